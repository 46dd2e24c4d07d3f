// Documents and small helpers shared by the print schema tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/exception/HresultError.h"
#include "base/xml/XmlUtility.h"
#include "base/xps/printschema/PrivatePrefix.h"
#include "platform/windows.h"

namespace printschematest {

constexpr const wchar_t* kFw = L"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
constexpr const wchar_t* kKw = L"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";

inline CComPtr<IXMLDOMDocument2> LoadFixture(const std::string& name) {
  const std::string path = std::string(PRINTSCHEMA_TEST_DATA) + "/" + name;
  return base::xml::XmlUtility::LoadFile(std::wstring(path.begin(), path.end()));
}

inline CComPtr<IXMLDOMDocument2> LoadXml(const std::wstring& xml) { return base::xml::XmlUtility::LoadXml(xml); }

// A PrintTicket with the usual psf, psk, xsi and xsd prefixes around body.
inline CComPtr<IXMLDOMDocument2> Ticket(const std::wstring& body) {
  return LoadXml(std::wstring(L"<psf:PrintTicket xmlns:psf=\"") + kFw + L"\" xmlns:psk=\"" + kKw +
                 L"\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                 L" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" version=\"1\">" +
                 body + L"</psf:PrintTicket>");
}

// A feature holding a named option and optional content under the option.
inline std::wstring Feature(const std::wstring& name, const std::wstring& option, const std::wstring& inner = L"") {
  return L"<psf:Feature name=\"" + name + L"\"><psf:Option name=\"" + option + L"\">" + inner +
         L"</psf:Option></psf:Feature>";
}

inline std::wstring IntegerProperty(const std::wstring& name, const std::wstring& value) {
  return L"<psf:ScoredProperty name=\"" + name + L"\"><psf:Value xsi:type=\"xsd:integer\">" + value +
         L"</psf:Value></psf:ScoredProperty>";
}

inline std::wstring Str(BSTR s) { return s ? std::wstring(s, ::SysStringLen(s)) : std::wstring(); }

inline std::wstring Xml(IXMLDOMNode* node) {
  CComBSTR s;
  EXPECT_EQ(node->get_xml(&s), S_OK);
  return Str(s);
}

// The number of nodes a query selects, under the prefixes the document binds.
inline long Count(IXMLDOMDocument2* doc, const std::wstring& query) {
  CComPtr<IXMLDOMNodeList> list;
  EXPECT_EQ(doc->selectNodes(CComBSTR(query.c_str()), &list), S_OK);
  LONG n = -1;
  if (list) list->get_length(&n);
  return n;
}

// The qualified name and "name" attribute of the document element's last child.
inline std::wstring LastChildOfRoot(IXMLDOMDocument2* doc) {
  CComPtr<IXMLDOMElement> root;
  EXPECT_EQ(doc->get_documentElement(&root), S_OK);
  CComPtr<IXMLDOMNodeList> children;
  EXPECT_EQ(root->get_childNodes(&children), S_OK);
  LONG n = 0;
  children->get_length(&n);
  CComPtr<IXMLDOMNode> last;
  children->get_item(n - 1, &last);
  CComPtr<IXMLDOMNamedNodeMap> attributes;
  last->get_attributes(&attributes);
  CComPtr<IXMLDOMNode> name;
  attributes->getNamedItem(CComBSTR(L"name"), &name);
  CComBSTR nodeName;
  last->get_nodeName(&nodeName);
  CComBSTR text;
  if (name) name->get_text(&text);
  return Str(nodeName) + L" " + Str(text);
}

template <class F>
HRESULT HresultOf(F&& f) {
  try {
    f();
  } catch (const base::exception::HresultError& e) {
    return e.GetHresult();
  }
  return S_OK;
}

// Every test starts from the driver-private prefix a driver without Ns gets.
class PrintSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override { base::xps::printschema::SetPrivatePrefix(L"ns0000"); }
};

}  // namespace printschematest
