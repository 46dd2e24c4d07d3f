// Helpers of the MSXML stand-in's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"
#include "platform/windows.h"

namespace msxmltest {

inline CComPtr<IXMLDOMDocument2> NewDocument() {
  CComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                             reinterpret_cast<void**>(&doc)),
            S_OK);
  return doc;
}

inline CComPtr<IXMLDOMDocument2> Parse(const wchar_t* xml) {
  CComPtr<IXMLDOMDocument2> doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  EXPECT_EQ(doc->loadXML(CComBSTR(xml), &ok), S_OK) << "loading " << platform::ToUtf8(xml);
  EXPECT_EQ(ok, VARIANT_TRUE);
  return doc;
}

inline std::wstring Str(BSTR s) { return std::wstring(s ? s : L"", SysStringLen(s)); }

// A text property of n, read with get.
inline std::wstring Property(IXMLDOMNode* n, HRESULT (STDMETHODCALLTYPE IXMLDOMNode::*get)(BSTR*)) {
  CComBSTR s;
  EXPECT_EQ((n->*get)(&s), S_OK);
  return Str(s);
}

inline std::wstring Name(IXMLDOMNode* n) { return Property(n, &IXMLDOMNode::get_nodeName); }
// get_text answers S_FALSE, with an empty string, for a node without text.
inline std::wstring Text(IXMLDOMNode* n) {
  CComBSTR s;
  const HRESULT hr = n->get_text(&s);
  EXPECT_NE(s.m_str, nullptr);
  EXPECT_EQ(hr, SysStringLen(s) ? S_OK : S_FALSE);
  return Str(s);
}
inline std::wstring Xml(IXMLDOMNode* n) { return Property(n, &IXMLDOMNode::get_xml); }

inline std::wstring Value(IXMLDOMNode* n) {
  CComVariant v;
  EXPECT_EQ(n->get_nodeValue(&v), S_OK);
  return v.vt == VT_BSTR ? Str(v.bstrVal) : std::wstring(L"<not text>");
}

inline CComPtr<IXMLDOMElement> Root(IXMLDOMDocument* doc) {
  CComPtr<IXMLDOMElement> root;
  EXPECT_EQ(doc->get_documentElement(&root), S_OK);
  return root;
}

inline CComPtr<IXMLDOMNode> One(IXMLDOMNode* at, const wchar_t* query) {
  CComPtr<IXMLDOMNode> n;
  EXPECT_EQ(at->selectSingleNode(CComBSTR(query), &n), S_OK) << platform::ToUtf8(query);
  return n;
}

inline std::vector<CComPtr<IXMLDOMNode>> Items(IXMLDOMNodeList* list) {
  std::vector<CComPtr<IXMLDOMNode>> out;
  LONG n = 0;
  EXPECT_EQ(list->get_length(&n), S_OK);
  for (LONG i = 0; i < n; ++i) {
    CComPtr<IXMLDOMNode> item;
    EXPECT_EQ(list->get_item(i, &item), S_OK);
    out.push_back(item);
  }
  return out;
}

inline std::vector<std::wstring> Names(IXMLDOMNodeList* list) {
  std::vector<std::wstring> out;
  for (auto& n : Items(list)) out.push_back(Name(n));
  return out;
}

inline void SetNamespaces(IXMLDOMDocument2* doc, const wchar_t* bindings) {
  ASSERT_EQ(doc->setProperty(CComBSTR(L"SelectionLanguage"), CComVariant(L"XPath")), S_OK);
  ASSERT_EQ(doc->setProperty(CComBSTR(L"SelectionNamespaces"), CComVariant(bindings)), S_OK);
}

inline bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

}  // namespace msxmltest
