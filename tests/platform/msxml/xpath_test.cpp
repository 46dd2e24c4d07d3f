#include <gtest/gtest.h>

#include "msxml_test_util.h"

using namespace msxmltest;

namespace {

// The document's own prefixes (f, k) differ from the ones the queries bind (psf, psk).
const wchar_t kTicket[] =
    L"<f:PrintTicket xmlns:f=\"urn:f\" xmlns:k=\"urn:k\">"
    L"<f:Feature name=\"k:PageMediaSize\">"
    L"<f:ScoredProperty name=\"k:OptionName\"><f:Value>A4</f:Value></f:ScoredProperty>"
    L"<f:Option name=\"k:ISOA4\"/>"
    L"</f:Feature>"
    L"<f:Feature name=\"k:PageOrientation\"><f:Option name=\"k:Portrait\"/></f:Feature>"
    L"<f:ParameterInit name=\"k:Copies\"><f:Value>2</f:Value></f:ParameterInit>"
    L"</f:PrintTicket>";

TEST(DomXPath, UnionsComeInDocumentOrderUnderTheSelectionBindings) {
  CComPtr<IXMLDOMDocument2> doc = Parse(kTicket);
  SetNamespaces(doc, L"xmlns:psf='urn:f' xmlns:psk=\"urn:k\"");
  const wchar_t* query =
      L"//psf:Feature[@name = \"k:PageMediaSize\"]/psf:Option | "
      L"//psf:Feature[@name = \"k:PageMediaSize\"]/psf:ScoredProperty[@name = \"k:OptionName\"]/psf:Value";
  CComPtr<IXMLDOMNodeList> list;
  ASSERT_EQ(doc->selectNodes(CComBSTR(query), &list), S_OK);
  EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"f:Value", L"f:Option"}));
  EXPECT_EQ(Name(One(doc, query)), L"f:Value");

  // Relative to a node, and selecting attributes.
  CComPtr<IXMLDOMNode> feature = One(doc, L"//psf:Feature[2]");
  EXPECT_EQ(Text(One(feature, L"psf:Option/@name")), L"k:Portrait");
  EXPECT_EQ(Value(One(feature, L"@name")), L"k:PageOrientation");
}

TEST(DomXPath, RefusedAndEmptySelections) {
  CComPtr<IXMLDOMDocument2> doc = Parse(kTicket);
  SetNamespaces(doc, L"xmlns:psf='urn:f'");
  const struct {
    const wchar_t* query;
    HRESULT single;
  } cases[] = {
      {L"//f:Feature", E_FAIL},           // the document's own prefix is not bound
      {L"count(//psf:Feature)", E_FAIL},  // not a node-set
      {L"//psf:Feature[", E_FAIL},        // not XPath
      {L"//psf:Nothing", S_FALSE},
  };
  for (const auto& c : cases) {
    CComPtr<IXMLDOMNode> n;
    EXPECT_EQ(doc->selectSingleNode(CComBSTR(c.query), &n), c.single) << platform::ToUtf8(c.query);
    EXPECT_EQ(n.p, nullptr);
    CComPtr<IXMLDOMNodeList> list;
    const HRESULT hr = doc->selectNodes(CComBSTR(c.query), &list);
    if (c.single == S_FALSE) {
      ASSERT_EQ(hr, S_OK);
      LONG length = -1;
      ASSERT_EQ(list->get_length(&length), S_OK);
      EXPECT_EQ(length, 0);
      CComPtr<IXMLDOMNode> none;
      EXPECT_EQ(list->nextNode(&none), S_FALSE);
      EXPECT_EQ(list->get_item(0, &none), S_FALSE);
    } else {
      EXPECT_EQ(hr, c.single);
    }
  }
}

TEST(DomXPath, SelectionProperties) {
  CComPtr<IXMLDOMDocument2> doc = Parse(kTicket);
  EXPECT_EQ(doc->setProperty(CComBSTR(L"SelectionLanguage"), CComVariant(L"XPath")), S_OK);
  EXPECT_EQ(doc->setProperty(CComBSTR(L"SelectionLanguage"), CComVariant(L"XSLPattern")), E_FAIL);
  EXPECT_EQ(doc->setProperty(CComBSTR(L"NoSuchProperty"), CComVariant(L"x")), E_FAIL);
  for (const wchar_t* bad : {L"xmlns:psf=urn:f", L"xmlns:psf='urn:f", L"xmns:psf='urn:f'", L"xmlns:='u'",
                             L"xmlns:a='u'xmlns:b='v'"}) {
    EXPECT_EQ(doc->setProperty(CComBSTR(L"SelectionNamespaces"), CComVariant(bad)), E_FAIL) << platform::ToUtf8(bad);
  }
  EXPECT_EQ(doc->setProperty(CComBSTR(L"SelectionNamespaces"), CComVariant(7)), E_FAIL);
  const wchar_t* good = L" xmlns:psf='urn:f'\n xmlns:q=\"urn:&amp;\" xmlns='urn:default' ";
  ASSERT_EQ(doc->setProperty(CComBSTR(L"SelectionNamespaces"), CComVariant(good)), S_OK);
  CComVariant value;
  ASSERT_EQ(doc->getProperty(CComBSTR(L"SelectionNamespaces"), &value), S_OK);
  ASSERT_EQ(value.vt, VT_BSTR);
  EXPECT_EQ(Str(value.bstrVal), good);
  CComVariant language;
  ASSERT_EQ(doc->getProperty(CComBSTR(L"SelectionLanguage"), &language), S_OK);
  EXPECT_EQ(Str(language.bstrVal), L"XPath");
  EXPECT_EQ(Text(One(doc, L"//psf:ParameterInit")), L"2");
  // A new setting replaces the bindings.
  SetNamespaces(doc, L"xmlns:other='urn:f'");
  CComPtr<IXMLDOMNode> n;
  EXPECT_EQ(doc->selectSingleNode(CComBSTR(L"//psf:Feature"), &n), E_FAIL);
  EXPECT_EQ(doc->selectSingleNode(CComBSTR(L"//other:Feature"), &n), S_OK);
}

TEST(DomXPath, ASelectionIsASnapshotThatSurvivesRemovals) {
  CComPtr<IXMLDOMDocument2> doc = Parse(kTicket);
  SetNamespaces(doc, L"xmlns:psf='urn:f'");
  CComPtr<IXMLDOMNodeList> features;
  ASSERT_EQ(doc->selectNodes(CComBSTR(L"//psf:Feature"), &features), S_OK);
  CComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(Root(doc)->get_childNodes(&children), S_OK);
  LONG before = 0;
  ASSERT_EQ(children->get_length(&before), S_OK);
  EXPECT_EQ(before, 3);

  ASSERT_EQ(features->reset(), S_OK);
  for (;;) {
    CComPtr<IXMLDOMNode> f;
    if (features->nextNode(&f) != S_OK) break;
    CComPtr<IXMLDOMNode> parent;
    ASSERT_EQ(f->get_parentNode(&parent), S_OK);
    CComPtr<IXMLDOMNode> removed;
    ASSERT_EQ(parent->removeChild(f, &removed), S_OK);
    EXPECT_EQ(removed.p, f.p);
  }
  LONG length = 0;
  ASSERT_EQ(features->get_length(&length), S_OK);
  EXPECT_EQ(length, 2);
  // The removed nodes are still whole; the live child list has followed.
  auto removed = Items(features);
  EXPECT_EQ(Text(One(removed[0], L"psf:Option/@name")), L"k:ISOA4");
  LONG after = 0;
  ASSERT_EQ(children->get_length(&after), S_OK);
  EXPECT_EQ(after, 1);
  CComPtr<IXMLDOMNode> none;
  EXPECT_EQ(doc->selectSingleNode(CComBSTR(L"//psf:Feature"), &none), S_FALSE);
  EXPECT_EQ(Xml(Root(doc)),
            L"<f:PrintTicket xmlns:f=\"urn:f\" xmlns:k=\"urn:k\">"
            L"<f:ParameterInit name=\"k:Copies\"><f:Value>2</f:Value></f:ParameterInit></f:PrintTicket>");
  // A removed node that goes back is written under the document's declarations.
  ASSERT_EQ(Root(doc)->appendChild(removed[1], nullptr), S_OK);
  EXPECT_TRUE(Contains(Xml(Root(doc)), L"<f:Feature name=\"k:PageOrientation\"><f:Option name=\"k:Portrait\"/></f:Feature>"));
}

}  // namespace
