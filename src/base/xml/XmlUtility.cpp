#include "base/xml/XmlUtility.h"

#include <sstream>
#include <stdexcept>

#include "base/exception/ErrorIdiom.h"
#include "base/io/StlWriteStreamBase.h"

namespace base {
namespace xml {

namespace {

// A new document filled by load(doc, &loaded). Throws the load's failure, or
// E_FAIL when the content does not parse (a parse error answers S_FALSE).
template <class Load>
CComPtr<IXMLDOMDocument2> LoadNew(Load load) {
  CComPtr<IXMLDOMDocument2> doc;
  XmlUtility::CreateDom(doc);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  BASE_THROW_IF_FAILED(load(doc.p, &loaded));
  if (loaded == VARIANT_FALSE) BASE_THROW_HRESULT(E_FAIL);
  return doc;
}

}  // namespace

void XmlUtility::CreateDom(CComPtr<IXMLDOMDocument2>& out) {
  out.Release();
  BASE_THROW_IF_FAILED(::CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                                          reinterpret_cast<void**>(&out)));
  BASE_THROW_IF_FAILED(out->put_async(VARIANT_FALSE));
}

CComPtr<IXMLDOMDocument2> XmlUtility::LoadXml(const std::wstring& xml) {
  return LoadNew([&](IXMLDOMDocument2* doc, VARIANT_BOOL* loaded) {
    const CComBSTR text(xml.c_str());
    return doc->loadXML(text, loaded);
  });
}

CComPtr<IXMLDOMDocument2>& XmlUtility::LoadXml(CComPtr<IXMLDOMDocument2>& out, const std::wstring& xml) {
  out = LoadXml(xml);
  return out;
}

CComPtr<IXMLDOMDocument2> XmlUtility::LoadFile(const std::wstring& path) {
  return LoadNew([&](IXMLDOMDocument2* doc, VARIANT_BOOL* loaded) {
    const CComVariant source(path.c_str());
    return doc->load(source, loaded);
  });
}

CComPtr<IXMLDOMDocument2>& XmlUtility::LoadFile(CComPtr<IXMLDOMDocument2>& out, const std::wstring& path) {
  out = LoadFile(path);
  return out;
}

std::string XmlUtility::ToString(IXMLDOMDocument* pDom) {
  if (!pDom) BASE_THROW_LOGGED(std::invalid_argument, "pDom is null.");
  std::ostringstream text;
  base::io::StlWriteStreamBase<char> adapter(text);
  {
    CComVariant destination(static_cast<IUnknown*>(&adapter));
    pDom->save(destination);  // the text holds whatever save wrote
  }  // the variant lets the adapter go before it leaves scope
  return text.str();
}

}  // namespace xml
}  // namespace base
