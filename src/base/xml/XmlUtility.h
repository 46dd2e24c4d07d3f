// Creating MSXML 6 documents, loading them from text or a file, and writing one
// into a string. Documents made here are synchronous and belong to the caller.
#pragma once

#include <string>

#include "platform/windows.h"

namespace base {
namespace xml {

class XmlUtility {
 public:
  // A new DOMDocument60 in out, async off. Throws HresultError; on a failed
  // put_async the document stays in out.
  static void CreateDom(CComPtr<IXMLDOMDocument2>& out);

  // A new document parsed from xml (up to its first zero character). Throws
  // HresultError: the load's failure, or E_FAIL for text that does not parse;
  // CAtlException for a copy that cannot be allocated. Nothing is logged.
  static CComPtr<IXMLDOMDocument2> LoadXml(const std::wstring& xml);
  static CComPtr<IXMLDOMDocument2>& LoadXml(CComPtr<IXMLDOMDocument2>& out, const std::wstring& xml);

  // The same from a file.
  static CComPtr<IXMLDOMDocument2> LoadFile(const std::wstring& path);
  static CComPtr<IXMLDOMDocument2>& LoadFile(CComPtr<IXMLDOMDocument2>& out, const std::wstring& path);

  // The bytes that IXMLDOMDocument::save writes (UTF-8); a failed save gives a short
  // or empty text. Throws std::invalid_argument (logged) for a null document.
  static std::string ToString(IXMLDOMDocument* pDom);
};

}  // namespace xml
}  // namespace base
