#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msxml_test_util.h"
#include "support/FakeStreams.h"

using namespace msxmltest;

namespace {

using testsupport::StringStream;

CComPtr<IXMLDOMNamedNodeMap> MapOf(IXMLDOMNode* element) {
  CComPtr<IXMLDOMNamedNodeMap> map;
  EXPECT_EQ(element->get_attributes(&map), S_OK);
  return map;
}

// The names of the map's items by index, checked against nextNode and getNamedItem.
std::vector<std::wstring> MapNames(IXMLDOMNamedNodeMap* map) {
  std::vector<std::wstring> byIndex;
  LONG length = 0;
  EXPECT_EQ(map->get_length(&length), S_OK);
  for (LONG i = 0; i < length; ++i) {
    CComPtr<IXMLDOMNode> item;
    EXPECT_EQ(map->get_item(i, &item), S_OK);
    byIndex.push_back(Name(item));
    CComPtr<IXMLDOMNode> named;
    EXPECT_EQ(map->getNamedItem(CComBSTR(byIndex.back().c_str()), &named), S_OK);
    EXPECT_EQ(Value(named), Value(item));
  }
  CComPtr<IXMLDOMNode> past;
  EXPECT_EQ(map->get_item(length, &past), S_FALSE);
  EXPECT_EQ(map->reset(), S_OK);
  std::vector<std::wstring> walked;
  for (;;) {
    CComPtr<IXMLDOMNode> item;
    if (map->nextNode(&item) != S_OK) break;
    walked.push_back(Name(item));
  }
  EXPECT_EQ(walked, byIndex);
  return byIndex;
}

using Names = std::vector<std::wstring>;

TEST(DomAttributeOrder, TheMapListsAttributesAndDeclarationsInSourceOrder) {
  const struct {
    const char* xml;
    Names names;
  } cases[] = {
      {"<psf:PrintTicket foo=\"x\" xmlns:psf=\"urn:f\"/>", {L"foo", L"xmlns:psf"}},
      {"<psf:PrintTicket xmlns:psf=\"urn:f\" foo=\"x\"/>", {L"xmlns:psf", L"foo"}},
      {"<r a='1' xmlns='urn:d' b=\"x>y/'\" xmlns:p=\"urn:p\" p:c='2'><q xmlns:p='urn:q' z='&lt;' p:y='3'/></r>",
       {L"a", L"xmlns", L"b", L"xmlns:p", L"p:c"}},
      {"<r\n\tb = '2'\r\n\txmlns:p\t=\t\"urn:p\"\n\ta='1'\n/>", {L"b", L"xmlns:p", L"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    // Loaded whole, and a byte at a time from a stream.
    CComPtr<IXMLDOMDocument2> whole = Parse(platform::FromUtf8(c.xml).c_str());
    EXPECT_EQ(MapNames(MapOf(Root(whole))), c.names);
    CComPtr<IXMLDOMDocument2> trickled = NewDocument();
    StringStream in(c.xml, 1);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(trickled->load(CComVariant(static_cast<IUnknown*>(&in)), &ok), S_OK);
    EXPECT_EQ(MapNames(MapOf(Root(trickled))), c.names);
    // A copy keeps the order.
    CComPtr<IXMLDOMNode> copy;
    ASSERT_EQ(Root(whole)->cloneNode(VARIANT_FALSE, &copy), S_OK);
    EXPECT_EQ(MapNames(MapOf(copy)), c.names);
  }
  CComPtr<IXMLDOMDocument2> nested = Parse(L"<r a='1' xmlns:p='urn:p'><q xmlns:p='urn:q' z='&lt;' p:y='3'/></r>");
  EXPECT_EQ(MapNames(MapOf(One(nested, L"/r/*"))), (Names{L"xmlns:p", L"z", L"p:y"}));
}

TEST(DomAttributeOrder, AddedItemsComeLastAndChangedOnesKeepTheirPlace) {
  CComPtr<IXMLDOMDocument2> doc = Parse(L"<r a='1' xmlns:p='urn:p' b='2'/>");
  CComPtr<IXMLDOMElement> root = Root(doc);
  CComPtr<IXMLDOMNamedNodeMap> map = MapOf(root);

  CComPtr<IXMLDOMAttribute> declaration;
  ASSERT_EQ(doc->createAttribute(CComBSTR(L"xmlns:q"), &declaration), S_OK);
  ASSERT_EQ(declaration->put_value(CComVariant(L"urn:q")), S_OK);
  ASSERT_EQ(map->setNamedItem(declaration, nullptr), S_OK);
  CComPtr<IXMLDOMAttribute> c;
  ASSERT_EQ(doc->createAttribute(CComBSTR(L"c"), &c), S_OK);
  ASSERT_EQ(root->setAttributeNode(c, nullptr), S_OK);
  EXPECT_EQ(MapNames(map), (Names{L"a", L"xmlns:p", L"b", L"xmlns:q", L"c"}));

  // A new value leaves the item where it stands.
  CComPtr<IXMLDOMNode> p;
  ASSERT_EQ(map->getNamedItem(CComBSTR(L"xmlns:p"), &p), S_OK);
  ASSERT_EQ(p->put_text(CComBSTR(L"urn:p2")), S_OK);
  CComPtr<IXMLDOMNode> a;
  ASSERT_EQ(map->getNamedItem(CComBSTR(L"a"), &a), S_OK);
  ASSERT_EQ(a->put_text(CComBSTR(L"9")), S_OK);
  EXPECT_EQ(MapNames(map), (Names{L"a", L"xmlns:p", L"b", L"xmlns:q", L"c"}));
  CComPtr<IXMLDOMNode> second;
  ASSERT_EQ(map->get_item(1, &second), S_OK);
  EXPECT_EQ(Value(second), L"urn:p2");

  // An attribute replaced by a new one of the same name: the new one is added last.
  CComPtr<IXMLDOMAttribute> b;
  ASSERT_EQ(doc->createAttribute(CComBSTR(L"b"), &b), S_OK);
  ASSERT_EQ(b->put_value(CComVariant(L"3")), S_OK);
  CComPtr<IXMLDOMNode> old;
  ASSERT_EQ(map->setNamedItem(b, &old), S_OK);
  EXPECT_EQ(Value(old), L"2");
  EXPECT_EQ(MapNames(map), (Names{L"a", L"xmlns:p", L"xmlns:q", L"c", L"b"}));

  // Moved into another document, the element keeps its order.
  CComPtr<IXMLDOMDocument2> other = NewDocument();
  ASSERT_EQ(other->appendChild(root, nullptr), S_OK);
  EXPECT_EQ(MapNames(MapOf(Root(other))), (Names{L"a", L"xmlns:p", L"xmlns:q", L"c", L"b"}));
}

}  // namespace
