#include <gtest/gtest.h>

#include "msxml_test_util.h"

using namespace msxmltest;

namespace {

const wchar_t kTicket[] =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    L"<psf:PrintTicket xmlns:psf=\"urn:f\" xmlns:psk=\"urn:k\" version=\"1\">\n"
    L"  <psf:Feature name=\"psk:PageMediaSize\">\n"
    L"    <psf:Option name=\"psk:ISOA4\"/>\n"
    L"  </psf:Feature>\n"
    L"</psf:PrintTicket>\n";

TEST(DomNamespaces, DeclarationsAreAttributeNodesWalkedWithNextNode) {
  CComPtr<IXMLDOMDocument2> doc = Parse(kTicket);
  CComPtr<IXMLDOMElement> root = Root(doc);
  CComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(root->get_attributes(&map), S_OK);
  LONG length = 0;
  ASSERT_EQ(map->get_length(&length), S_OK);
  EXPECT_EQ(length, 3);

  const struct {
    const wchar_t* name;
    const wchar_t* value;
    const wchar_t* uri;
  } expected[] = {
      {L"xmlns:psf", L"urn:f", L"http://www.w3.org/2000/xmlns/"},
      {L"xmlns:psk", L"urn:k", L"http://www.w3.org/2000/xmlns/"},
      {L"version", L"1", L""},
  };
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(map->reset(), S_OK);
    for (const auto& e : expected) {
      CComPtr<IXMLDOMNode> attr;
      ASSERT_EQ(map->nextNode(&attr), S_OK);
      EXPECT_EQ(Name(attr), e.name);
      EXPECT_EQ(Value(attr), e.value);
      EXPECT_EQ(Text(attr), e.value);
      CComBSTR uri;
      ASSERT_EQ(attr->get_namespaceURI(&uri), S_OK);
      EXPECT_EQ(Str(uri), e.uri);
      DOMNodeType type;
      ASSERT_EQ(attr->get_nodeType(&type), S_OK);
      EXPECT_EQ(type, NODE_ATTRIBUTE);
    }
    CComPtr<IXMLDOMNode> end;
    EXPECT_EQ(map->nextNode(&end), S_FALSE);
    EXPECT_EQ(end.p, nullptr);
  }

  CComPtr<IXMLDOMNode> psk;
  ASSERT_EQ(map->getNamedItem(CComBSTR(L"xmlns:psk"), &psk), S_OK);
  EXPECT_EQ(Value(psk), L"urn:k");
  CComPtr<IXMLDOMNode> missing;
  EXPECT_EQ(map->getNamedItem(CComBSTR(L"xmlns:xsi"), &missing), S_FALSE);
  EXPECT_EQ(missing.p, nullptr);
  EXPECT_EQ(map->getNamedItem(CComBSTR(L"name"), &missing), S_FALSE);
}

TEST(DomNamespaces, DefaultDeclarationIsNamedXmlns) {
  CComPtr<IXMLDOMDocument2> doc = Parse(L"<r xmlns=\"urn:d\" xmlns:p=\"urn:d\"/>");
  CComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(Root(doc)->get_attributes(&map), S_OK);
  CComPtr<IXMLDOMNode> first;
  ASSERT_EQ(map->nextNode(&first), S_OK);
  EXPECT_EQ(Name(first), L"xmlns");
  CComBSTR base, prefix;
  ASSERT_EQ(first->get_baseName(&base), S_OK);
  ASSERT_EQ(first->get_prefix(&prefix), S_OK);
  EXPECT_EQ(Str(base), L"xmlns");
  EXPECT_EQ(Str(prefix), L"");
}

TEST(DomNamespaces, SetNamedItemDeclaresAPrefixUsableByNewNodesAndXPath) {
  CComPtr<IXMLDOMDocument2> doc = Parse(kTicket);
  CComPtr<IXMLDOMElement> root = Root(doc);
  CComPtr<IXMLDOMAttribute> decl;
  ASSERT_EQ(doc->createAttribute(CComBSTR(L"xmlns:ns0000"), &decl), S_OK);
  ASSERT_EQ(decl->put_value(CComVariant(L"urn:private")), S_OK);
  CComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(root->get_attributes(&map), S_OK);
  ASSERT_EQ(map->setNamedItem(decl, nullptr), S_OK);

  CComPtr<IXMLDOMNode> found;
  ASSERT_EQ(map->getNamedItem(CComBSTR(L"xmlns:ns0000"), &found), S_OK);
  EXPECT_EQ(Value(found), L"urn:private");
  EXPECT_TRUE(Contains(Xml(root), L"xmlns:ns0000=\"urn:private\""));

  // A node made in that namespace takes the declaration instead of repeating it.
  CComPtr<IXMLDOMNode> item;
  ASSERT_EQ(doc->createNode(CComVariant(NODE_ELEMENT), CComBSTR(L"ns0000:Item"), CComBSTR(L"urn:private"), &item),
            S_OK);
  ASSERT_EQ(root->appendChild(item, nullptr), S_OK);
  EXPECT_EQ(Xml(item), L"<ns0000:Item xmlns:ns0000=\"urn:private\"/>");  // a node's own markup stands alone
  EXPECT_TRUE(Contains(Xml(root), L"<ns0000:Item/>"));

  SetNamespaces(doc, L"xmlns:q='urn:private'");
  CComPtr<IXMLDOMNodeList> list;
  ASSERT_EQ(doc->selectNodes(CComBSTR(L"//q:Item"), &list), S_OK);
  EXPECT_EQ(Names(list), std::vector<std::wstring>{L"ns0000:Item"});
}

TEST(DomNamespaces, ChangingADeclarationKeepsTheNamespacesOfNodesBelow) {
  CComPtr<IXMLDOMDocument2> doc = Parse(L"<a:r xmlns:a=\"urn:a\" xmlns:p=\"urn:one\"><p:x/></a:r>");
  CComPtr<IXMLDOMElement> root = Root(doc);
  CComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(root->get_attributes(&map), S_OK);

  // The element's own prefix cannot be rebound.
  CComPtr<IXMLDOMAttribute> own;
  ASSERT_EQ(doc->createAttribute(CComBSTR(L"xmlns:a"), &own), S_OK);
  ASSERT_EQ(own->put_value(CComVariant(L"urn:other")), S_OK);
  EXPECT_EQ(map->setNamedItem(own, nullptr), E_FAIL);

  // The reserved prefixes cannot be declared; the refused declaration stays usable.
  CComPtr<IXMLDOMAttribute> reserved;
  ASSERT_EQ(doc->createAttribute(CComBSTR(L"xmlns:xml"), &reserved), S_OK);
  ASSERT_EQ(reserved->put_value(CComVariant(L"http://www.w3.org/XML/1998/namespace")), S_OK);
  EXPECT_EQ(map->setNamedItem(reserved, nullptr), E_FAIL);
  EXPECT_EQ(Value(reserved), L"http://www.w3.org/XML/1998/namespace");

  // Rebinding a prefix that only a child uses: the child stays in urn:one.
  CComPtr<IXMLDOMAttribute> rebind;
  ASSERT_EQ(doc->createAttribute(CComBSTR(L"xmlns:p"), &rebind), S_OK);
  ASSERT_EQ(rebind->put_value(CComVariant(L"urn:two")), S_OK);
  CComPtr<IXMLDOMNode> replaced;
  ASSERT_EQ(map->setNamedItem(rebind, &replaced), S_OK);
  ASSERT_NE(replaced.p, nullptr);
  EXPECT_EQ(Value(replaced), L"urn:one");
  CComPtr<IXMLDOMNode> now;
  ASSERT_EQ(map->getNamedItem(CComBSTR(L"xmlns:p"), &now), S_OK);
  EXPECT_EQ(Value(now), L"urn:two");

  CComPtr<IXMLDOMNode> child = One(doc, L"/*/*");
  CComBSTR uri;
  ASSERT_EQ(child->get_namespaceURI(&uri), S_OK);
  EXPECT_EQ(Str(uri), L"urn:one");
  // Written out, the child carries its own declaration again.
  CComPtr<IXMLDOMDocument2> reread = Parse(Xml(doc).c_str());
  SetNamespaces(reread, L"xmlns:one='urn:one'");
  CComPtr<IXMLDOMNode> again;
  EXPECT_EQ(reread->selectSingleNode(CComBSTR(L"/*/one:x"), &again), S_OK);
}

TEST(DomNames, NodeNameOfEachKind) {
  CComPtr<IXMLDOMDocument2> doc =
      Parse(L"<psf:R xmlns:psf=\"urn:f\" name=\"n\"><psf:E>text</psf:E><!--c--><?pi data?><![CDATA[x]]></psf:R>");
  const struct {
    const wchar_t* query;
    const wchar_t* name;
    DOMNodeType type;
  } cases[] = {
      {L"/*", L"psf:R", NODE_ELEMENT},
      {L"/*/@name", L"name", NODE_ATTRIBUTE},
      {L"/*/*/text()", L"#text", NODE_TEXT},
      {L"/*/comment()", L"#comment", NODE_COMMENT},
      {L"/*/processing-instruction()", L"pi", NODE_PROCESSING_INSTRUCTION},
  };
  SetNamespaces(doc, L"");
  for (const auto& c : cases) {
    CComPtr<IXMLDOMNode> n = One(doc, c.query);
    ASSERT_NE(n.p, nullptr) << platform::ToUtf8(c.query);
    EXPECT_EQ(Name(n), c.name);
    DOMNodeType type;
    ASSERT_EQ(n->get_nodeType(&type), S_OK);
    EXPECT_EQ(type, c.type);
  }
  EXPECT_EQ(Name(doc), L"#document");
  CComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(Root(doc)->get_childNodes(&children), S_OK);
  EXPECT_EQ(Names(children), (std::vector<std::wstring>{L"psf:E", L"#comment", L"pi", L"#cdata-section"}));

  CComVariant value;
  EXPECT_EQ(Root(doc)->get_nodeValue(&value), S_FALSE);
  EXPECT_EQ(value.vt, VT_NULL);
  CComBSTR prefix, base;
  ASSERT_EQ(Root(doc)->get_prefix(&prefix), S_OK);
  ASSERT_EQ(Root(doc)->get_baseName(&base), S_OK);
  EXPECT_EQ(Str(prefix), L"psf");
  EXPECT_EQ(Str(base), L"R");
}

TEST(DomWhitespace, WhitespaceOnlyTextIsDroppedOnLoad) {
  CComPtr<IXMLDOMDocument2> doc = Parse(
      L"<r>\n  <a>x</a>\n  <b> y </b>  <c>   </c>\n  <d xml:space=\"preserve\">  <e/> </d>\n</r>");
  CComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(Root(doc)->get_childNodes(&children), S_OK);
  EXPECT_EQ(Names(children), (std::vector<std::wstring>{L"a", L"b", L"c", L"d"}));
  VARIANT_BOOL has = VARIANT_TRUE;
  EXPECT_EQ(One(doc, L"/r/c")->hasChildNodes(&has), S_FALSE);
  EXPECT_EQ(has, VARIANT_FALSE);
  CComPtr<IXMLDOMNodeList> kept;
  ASSERT_EQ(One(doc, L"/r/d")->get_childNodes(&kept), S_OK);
  EXPECT_EQ(Names(kept), (std::vector<std::wstring>{L"#text", L"e", L"#text"}));
  // Text inside text nodes keeps its blanks.
  EXPECT_EQ(Value(One(doc, L"/r/b/text()")), L" y ");
}

TEST(DomText, JoinsPiecesWithOneBlankWhereWhitespaceWasDropped) {
  const struct {
    const wchar_t* xml;
    const wchar_t* text;
  } cases[] = {
      {L"<r><a>x</a> <b>y</b></r>", L"x y"},
      {L"<r><a>x</a><b>y</b></r>", L"xy"},
      {L"<r>\n <a>x</a>\n\n <b>y<c/>  </b>z\n</r>", L"x y z"},
      {L"<r> lead <!--c--> <a>x</a><?p d?>y </r>", L"lead xy"},
      {L"<r><![CDATA[ a ]]> <a/></r>", L"a"},
      {L"<r/>", L""},
  };
  for (const auto& c : cases) {
    CComPtr<IXMLDOMDocument2> doc = Parse(c.xml);
    EXPECT_EQ(Text(Root(doc)), c.text) << platform::ToUtf8(c.xml);
    CComVariant typed;
    ASSERT_EQ(Root(doc)->get_nodeTypedValue(&typed), S_OK);
    ASSERT_EQ(typed.vt, VT_BSTR);
    EXPECT_EQ(Str(typed.bstrVal), c.text);
  }
}

TEST(DomText, PutTextReplacesTheChildren) {
  CComPtr<IXMLDOMDocument2> doc = Parse(L"<r><a>x</a> <b/></r>");
  CComPtr<IXMLDOMNode> gone = One(doc, L"/r/a");
  ASSERT_EQ(Root(doc)->put_text(CComBSTR(L"1 < 2")), S_OK);
  EXPECT_EQ(Xml(Root(doc)), L"<r>1 &lt; 2</r>");
  EXPECT_EQ(Text(Root(doc)), L"1 < 2");
  // The node that was replaced lives on, detached.
  CComPtr<IXMLDOMNode> parent;
  EXPECT_EQ(gone->get_parentNode(&parent), S_FALSE);
  EXPECT_EQ(Text(gone), L"x");
}

TEST(DomTree, ParentsChildrenAndRefusedInsertions) {
  CComPtr<IXMLDOMDocument2> doc = Parse(L"<r><a><b/></a></r>");
  CComPtr<IXMLDOMElement> root = Root(doc);
  CComPtr<IXMLDOMNode> parent;
  ASSERT_EQ(root->get_parentNode(&parent), S_OK);
  EXPECT_EQ(Name(parent), L"#document");
  CComPtr<IXMLDOMNode> none;
  EXPECT_EQ(doc->get_parentNode(&none), S_FALSE);
  // Node objects keep their identity.
  CComPtr<IXMLDOMElement> again = Root(doc);
  EXPECT_EQ(static_cast<IXMLDOMNode*>(root.p), static_cast<IXMLDOMNode*>(again.p));

  CComPtr<IXMLDOMNode> a = One(doc, L"/r/a");
  CComPtr<IXMLDOMNode> b = One(doc, L"/r/a/b");
  EXPECT_EQ(b->appendChild(a, nullptr), E_FAIL);  // an ancestor
  EXPECT_EQ(a->appendChild(a, nullptr), E_FAIL);
  EXPECT_EQ(root->removeChild(b, nullptr), E_INVALIDARG);  // not a child
  EXPECT_EQ(root->appendChild(nullptr, nullptr), E_INVALIDARG);
  CComPtr<IXMLDOMElement> second;
  ASSERT_EQ(doc->createElement(CComBSTR(L"second"), &second), S_OK);
  EXPECT_EQ(doc->appendChild(second, nullptr), E_FAIL);  // one document element only
  CComPtr<IXMLDOMAttribute> plain;
  ASSERT_EQ(doc->createAttribute(CComBSTR(L"x"), &plain), S_OK);
  EXPECT_EQ(root->appendChild(plain, nullptr), E_FAIL);

  // A node moves to its new place.
  CComPtr<IXMLDOMNode> out;
  ASSERT_EQ(root->appendChild(b, &out), S_OK);
  EXPECT_EQ(out.p, b.p);
  EXPECT_EQ(Xml(root), L"<r><a/><b/></r>");
  CComPtr<IXMLDOMNode> removed;
  ASSERT_EQ(root->removeChild(a, &removed), S_OK);
  EXPECT_EQ(removed.p, a.p);
  EXPECT_EQ(Xml(root), L"<r><b/></r>");
  CComPtr<IXMLDOMNode> detachedParent;
  EXPECT_EQ(a->get_parentNode(&detachedParent), S_FALSE);
}

// Child lists, selections and attribute maps walk with the same cursor.
TEST(DomTree, EveryCollectionWalksWithNextNodeAndStartsOverAtReset) {
  CComPtr<IXMLDOMDocument2> doc = Parse(L"<r a=\"1\" b=\"2\"><x/><y/></r>");
  CComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(Root(doc)->get_childNodes(&children), S_OK);
  CComPtr<IXMLDOMNodeList> selected;
  ASSERT_EQ(doc->selectNodes(CComBSTR(L"/r/*"), &selected), S_OK);
  CComPtr<IXMLDOMNamedNodeMap> attributes;
  ASSERT_EQ(Root(doc)->get_attributes(&attributes), S_OK);
  auto walk = [](auto* collection) {
    std::vector<std::wstring> names;
    for (;;) {
      CComPtr<IXMLDOMNode> n;
      const HRESULT hr = collection->nextNode(&n);
      if (hr != S_OK) {
        EXPECT_EQ(hr, S_FALSE);
        EXPECT_EQ(n.p, nullptr);
        break;
      }
      names.push_back(Name(n));
    }
    return names;
  };
  auto check = [&](auto* collection, const std::vector<std::wstring>& expected) {
    EXPECT_EQ(walk(collection), expected);
    EXPECT_EQ(walk(collection), std::vector<std::wstring>{});  // stays at the end
    ASSERT_EQ(collection->reset(), S_OK);
    CComPtr<IXMLDOMNode> first;
    ASSERT_EQ(collection->nextNode(&first), S_OK);
    EXPECT_EQ(Name(first), expected.front());
    EXPECT_EQ(collection->nextNode(nullptr), E_INVALIDARG);
    CComPtr<IUnknown> unknown;
    EXPECT_EQ(collection->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    CComPtr<IXMLDOMDocument> notOne;
    EXPECT_EQ(collection->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&notOne)), E_NOINTERFACE);
  };
  check(children.p, {L"x", L"y"});
  check(selected.p, {L"x", L"y"});
  check(attributes.p, {L"a", L"b"});
}

TEST(DomTree, AppendingACloneFromAnotherDocumentAdoptsIt) {
  CComPtr<IXMLDOMDocument2> base = Parse(L"<psf:T xmlns:psf=\"urn:f\"><psf:F name=\"a\"/></psf:T>");
  CComPtr<IXMLDOMNode> copy;
  {
    CComPtr<IXMLDOMDocument2> other = Parse(
        L"<psf:T xmlns:psf=\"urn:f\" xmlns:x=\"urn:x\"><psf:F name=\"b\" x:k=\"v\"><psf:O/></psf:F></psf:T>");
    CComPtr<IXMLDOMNode> feature = One(other, L"/*/*");
    ASSERT_EQ(feature->cloneNode(VARIANT_TRUE, &copy), S_OK);
    CComPtr<IXMLDOMNode> parent;
    EXPECT_EQ(copy->get_parentNode(&parent), S_FALSE);
  }  // the other document is released while its clone lives on
  ASSERT_EQ(Root(base)->appendChild(copy, nullptr), S_OK);
  EXPECT_EQ(Xml(Root(base)),
            L"<psf:T xmlns:psf=\"urn:f\"><psf:F name=\"a\"/>"
            L"<psf:F xmlns:x=\"urn:x\" name=\"b\" x:k=\"v\"><psf:O/></psf:F></psf:T>");
  CComPtr<IXMLDOMNode> parent;
  ASSERT_EQ(copy->get_parentNode(&parent), S_OK);
  EXPECT_EQ(Name(parent), L"psf:T");
  SetNamespaces(base, L"xmlns:f='urn:f'");
  CComPtr<IXMLDOMNodeList> list;
  ASSERT_EQ(base->selectNodes(CComBSTR(L"//f:F/@name"), &list), S_OK);
  std::vector<std::wstring> names;
  for (auto& n : Items(list)) names.push_back(Text(n));
  EXPECT_EQ(names, (std::vector<std::wstring>{L"a", L"b"}));
}

TEST(DomTree, CloneShallowKeepsAttributesOnly) {
  CComPtr<IXMLDOMDocument2> doc = Parse(L"<r a=\"1\"><c/></r>");
  CComPtr<IXMLDOMNode> shallow, deep;
  ASSERT_EQ(Root(doc)->cloneNode(VARIANT_FALSE, &shallow), S_OK);
  ASSERT_EQ(Root(doc)->cloneNode(VARIANT_TRUE, &deep), S_OK);
  EXPECT_EQ(Xml(shallow), L"<r a=\"1\"/>");
  EXPECT_EQ(Xml(deep), L"<r a=\"1\"><c/></r>");
  CComPtr<IXMLDOMNode> docCopy;
  ASSERT_EQ(doc->cloneNode(VARIANT_TRUE, &docCopy), S_OK);
  CComQIPtr<IXMLDOMDocument2> copyDoc(static_cast<IUnknown*>(docCopy.p));
  ASSERT_NE(copyDoc.p, nullptr);
  ASSERT_EQ(Root(doc)->put_text(CComBSTR(L"changed")), S_OK);
  EXPECT_EQ(Xml(Root(copyDoc)), L"<r a=\"1\"><c/></r>");
}

TEST(DomCreate, ElementsAndAttributesInNamespacesAreWrittenWithTheirDeclarations) {
  // The way the print schema layer builds a scored property and appends it.
  CComPtr<IXMLDOMDocument2> doc = Parse(
      L"<psf:PrintTicket xmlns:psf=\"urn:f\" xmlns:xsi=\"urn:xsi\" xmlns:xsd=\"urn:xsd\"/>");
  CComPtr<IXMLDOMNode> value;
  ASSERT_EQ(doc->createNode(CComVariant(NODE_ELEMENT), CComBSTR(L"psf:Value"), CComBSTR(L"urn:f"), &value), S_OK);
  CComPtr<IXMLDOMNode> typeNode;
  ASSERT_EQ(doc->createNode(CComVariant(NODE_ATTRIBUTE), CComBSTR(L"xsi:type"), CComBSTR(L"urn:xsi"), &typeNode), S_OK);
  CComQIPtr<IXMLDOMAttribute> type(static_cast<IUnknown*>(typeNode.p));
  ASSERT_NE(type.p, nullptr);
  ASSERT_EQ(type->put_value(CComVariant(L"xsd:integer")), S_OK);
  CComQIPtr<IXMLDOMElement> valueElement(static_cast<IUnknown*>(value.p));
  ASSERT_NE(valueElement.p, nullptr);
  ASSERT_EQ(valueElement->setAttributeNode(type, nullptr), S_OK);
  ASSERT_EQ(value->put_text(CComBSTR(L"210000")), S_OK);
  // Unattached, its markup declares what it uses.
  EXPECT_EQ(Xml(value), L"<psf:Value xmlns:psf=\"urn:f\" xmlns:xsi=\"urn:xsi\" xsi:type=\"xsd:integer\">210000</psf:Value>");
  ASSERT_EQ(Root(doc)->appendChild(value, nullptr), S_OK);
  EXPECT_EQ(Xml(Root(doc)),
            L"<psf:PrintTicket xmlns:psf=\"urn:f\" xmlns:xsi=\"urn:xsi\" xmlns:xsd=\"urn:xsd\">"
            L"<psf:Value xsi:type=\"xsd:integer\">210000</psf:Value></psf:PrintTicket>");

  // Setting an attribute of the same name replaces it.
  CComPtr<IXMLDOMAttribute> other;
  ASSERT_EQ(doc->createAttribute(CComBSTR(L"name"), &other), S_OK);
  ASSERT_EQ(other->put_value(CComVariant(7)), S_OK);
  ASSERT_EQ(valueElement->setAttributeNode(other, nullptr), S_OK);
  CComPtr<IXMLDOMAttribute> second;
  ASSERT_EQ(doc->createAttribute(CComBSTR(L"name"), &second), S_OK);
  ASSERT_EQ(second->put_value(CComVariant(L"8")), S_OK);
  CComPtr<IXMLDOMAttribute> replaced;
  ASSERT_EQ(valueElement->setAttributeNode(second, &replaced), S_OK);
  ASSERT_NE(replaced.p, nullptr);
  EXPECT_EQ(Value(replaced), L"7");
  CComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(value->get_attributes(&map), S_OK);
  LONG length = 0;
  ASSERT_EQ(map->get_length(&length), S_OK);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(valueElement->setAttributeNode(second, nullptr), S_OK);  // already there
  CComPtr<IXMLDOMNode> elsewhere;
  ASSERT_EQ(doc->createNode(CComVariant(NODE_ELEMENT), CComBSTR(L"x"), nullptr, &elsewhere), S_OK);
  CComQIPtr<IXMLDOMElement> elsewhereElement(static_cast<IUnknown*>(elsewhere.p));
  EXPECT_EQ(elsewhereElement->setAttributeNode(second, nullptr), E_FAIL);  // in use

  CComPtr<IXMLDOMNode> badName;
  EXPECT_EQ(doc->createNode(CComVariant(NODE_ELEMENT), CComBSTR(L"a b"), nullptr, &badName), E_FAIL);
  EXPECT_EQ(doc->createNode(CComVariant(NODE_ELEMENT), CComBSTR(L"p:x"), nullptr, &badName), E_INVALIDARG);
}

TEST(DomStream, ReadingYieldsTheXmlAndWritingLoadsNewContent) {
  CComPtr<IXMLDOMDocument2> doc = Parse(kTicket);
  CComPtr<IStream> stream;
  ASSERT_EQ(doc->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream)), S_OK);
  std::string bytes;
  char buf[10];
  ULONG n = 0;
  while (stream->Read(buf, sizeof buf, &n) == S_OK && n > 0) bytes.append(buf, n);
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  EXPECT_NE(bytes.find("<psf:Option name=\"psk:ISOA4\"/>"), std::string::npos);
  // The stream is a view of the document.
  CComPtr<IUnknown> a, b;
  ASSERT_EQ(stream->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(doc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(a.p, b.p);

  // A copy through the stream, as the ticket manager makes one.
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  CComPtr<IXMLDOMDocument2> copy = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(copy->load(CComVariant(static_cast<IUnknown*>(stream.p)), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
  EXPECT_EQ(Xml(Root(copy)), Xml(Root(doc)));

  // Bytes written into a new document's stream become its content at the next use.
  CComPtr<IXMLDOMDocument2> target = NewDocument();
  CComPtr<IStream> in;
  ASSERT_EQ(target->QueryInterface(IID_IStream, reinterpret_cast<void**>(&in)), S_OK);
  const char part1[] = "<r><a>1</a>";
  const char part2[] = "<b>2</b></r>";
  ULONG written = 0;
  ASSERT_EQ(in->Write(part1, sizeof part1 - 1, &written), S_OK);
  EXPECT_EQ(written, sizeof part1 - 1);
  ASSERT_EQ(in->Write(part2, sizeof part2 - 1, nullptr), S_OK);
  ASSERT_EQ(in->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(Text(Root(target)), L"12");

  // Bytes that do not parse leave an empty document with the parse error.
  CComPtr<IStream> bad;
  ASSERT_EQ(target->QueryInterface(IID_IStream, reinterpret_cast<void**>(&bad)), S_OK);
  ASSERT_EQ(bad->Write("<r>", 3, nullptr), S_OK);
  CComPtr<IXMLDOMParseError> error;
  ASSERT_EQ(target->get_parseError(&error), S_OK);
  LONG code = 0;
  ASSERT_EQ(error->get_errorCode(&code), S_OK);
  EXPECT_LT(code, 0);
  CComPtr<IXMLDOMElement> root;
  EXPECT_EQ(target->get_documentElement(&root), S_FALSE);
}

TEST(DomStream, SaveWritesUtf8WithADeclaration) {
  CComPtr<IXMLDOMDocument2> doc = Parse(L"<r a=\"&#233;&amp;&lt;\">&amp;</r>");
  EXPECT_EQ(Value(One(doc, L"/r/@a")), L"\u00e9&<");
  CComPtr<IStream> out;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &out), S_OK);
  ASSERT_EQ(doc->save(CComVariant(static_cast<IUnknown*>(out.p))), S_OK);
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ASSERT_EQ(out->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  std::string bytes(256, '\0');
  ULONG n = 0;
  ASSERT_EQ(out->Read(&bytes[0], 256, &n), S_OK);
  bytes.resize(n);
  EXPECT_EQ(bytes, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"\xc3\xa9&amp;&lt;\">&amp;</r>\n");
  EXPECT_EQ(doc->save(CComVariant(42)), E_INVALIDARG);
}

TEST(DomText, ANodeWithoutTextAnswersSFalse) {
  CComPtr<IXMLDOMDocument2> doc = Parse(
      L"<r xmlns:p='urn:p' empty='' zero='0'><e/><c><!--note--><?pi data?></c><w>  </w><t>x</t>"
      L"<d xmlns=''/><?bare?></r>");
  SetNamespaces(doc, L"xmlns:p='urn:p'");
  CComPtr<IXMLDOMNode> text;
  ASSERT_EQ(doc->createNode(CComVariant(NODE_TEXT), nullptr, nullptr, &text), S_OK);
  CComPtr<IXMLDOMNode> emptyDeclaration;
  CComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(One(doc, L"/r/d")->get_attributes(&map), S_OK);
  ASSERT_EQ(map->getNamedItem(CComBSTR(L"xmlns"), &emptyDeclaration), S_OK);
  const struct {
    const char* what;
    CComPtr<IXMLDOMNode> node;
    HRESULT result;
    const wchar_t* text;
  } cases[] = {
      {"attribute with an empty value", One(doc, L"/r/@empty"), S_FALSE, L""},
      {"attribute \"0\"", One(doc, L"/r/@zero"), S_OK, L"0"},
      {"empty element", One(doc, L"/r/e"), S_FALSE, L""},
      {"element holding a comment and a processing instruction", One(doc, L"/r/c"), S_FALSE, L""},
      {"element holding dropped whitespace", One(doc, L"/r/w"), S_FALSE, L""},
      {"element with text", One(doc, L"/r/t"), S_OK, L"x"},
      {"processing instruction without data", One(doc, L"//processing-instruction('bare')"), S_FALSE, L""},
      {"processing instruction", One(doc, L"//processing-instruction('pi')"), S_OK, L"data"},
      {"new text node", text, S_FALSE, L""},
      {"empty default declaration", emptyDeclaration, S_FALSE, L""},
      {"a new document", CComPtr<IXMLDOMNode>(NewDocument()), S_FALSE, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.node.p, nullptr);
    CComBSTR s;
    EXPECT_EQ(c.node->get_text(&s), c.result);
    ASSERT_NE(s.m_str, nullptr);  // an empty string, never a null one
    EXPECT_EQ(Str(s), c.text);
    // The typed value is the text all the same.
    CComVariant typed;
    ASSERT_EQ(c.node->get_nodeTypedValue(&typed), S_OK);
    ASSERT_EQ(typed.vt, VT_BSTR);
    EXPECT_EQ(Str(typed.bstrVal), c.text);
  }
  EXPECT_EQ(Root(doc)->get_text(nullptr), E_INVALIDARG);
}

}  // namespace

namespace {

std::wstring ItemName(IXMLDOMNodeList* list, LONG index) {
  CComPtr<IXMLDOMNode> item;
  const HRESULT hr = list->get_item(index, &item);
  return hr == S_OK && item ? Name(item) : L"<none>";
}

}  // namespace

// A child list keeps its place for walks in order, and any change of the
// children (an append, a removal, put_text, a load, a move to another parent)
// shows at once, in whatever order the items are asked for.
TEST(DomTree, AChildListFollowsEveryChangeOfTheChildren) {
  CComPtr<IXMLDOMDocument2> doc = Parse(L"<r><a/><!--c--><b/>text<d/></r>");
  CComPtr<IXMLDOMElement> root = Root(doc);
  CComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(root->get_childNodes(&children), S_OK);
  LONG length = 0;
  ASSERT_EQ(children->get_length(&length), S_OK);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(ItemName(children, 2), L"b");
  EXPECT_EQ(ItemName(children, 3), L"#text");
  EXPECT_EQ(ItemName(children, 1), L"#comment");  // back before the kept place
  EXPECT_EQ(ItemName(children, 4), L"d");
  EXPECT_EQ(ItemName(children, 5), L"<none>");
  EXPECT_EQ(ItemName(children, -1), L"<none>");

  // A removal before the kept place shifts the items after it.
  CComPtr<IXMLDOMNode> a = One(doc, L"/r/a");
  ASSERT_EQ(root->removeChild(a, nullptr), S_OK);
  EXPECT_EQ(ItemName(children, 3), L"d");
  ASSERT_EQ(children->get_length(&length), S_OK);
  EXPECT_EQ(length, 4);
  // An append lengthens the list.
  ASSERT_EQ(root->appendChild(a, nullptr), S_OK);
  EXPECT_EQ(ItemName(children, 4), L"a");
  ASSERT_EQ(children->get_length(&length), S_OK);
  EXPECT_EQ(length, 5);
  // A child moved below another parent leaves this list.
  CComPtr<IXMLDOMNode> d = One(doc, L"/r/d");
  CComPtr<IXMLDOMNode> b = One(doc, L"/r/b");
  ASSERT_EQ(b->appendChild(d, nullptr), S_OK);
  EXPECT_EQ(ItemName(children, 3), L"a");
  CComPtr<IXMLDOMNodeList> belowB;
  ASSERT_EQ(b->get_childNodes(&belowB), S_OK);
  EXPECT_EQ(ItemName(belowB, 0), L"d");
  // put_text replaces the children.
  ASSERT_EQ(root->put_text(CComBSTR(L"only")), S_OK);
  EXPECT_EQ(ItemName(children, 0), L"#text");
  EXPECT_EQ(ItemName(children, 1), L"<none>");
  ASSERT_EQ(children->get_length(&length), S_OK);
  EXPECT_EQ(length, 1);
  // The document's own list sees a new load.
  CComPtr<IXMLDOMNodeList> top;
  ASSERT_EQ(doc->get_childNodes(&top), S_OK);
  EXPECT_EQ(ItemName(top, 0), L"r");
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(doc->loadXML(CComBSTR(L"<?xml version=\"1.0\"?><s/>"), &ok), S_OK);
  EXPECT_EQ(ItemName(top, 0), L"xml");
  EXPECT_EQ(ItemName(top, 1), L"s");
}

// An attribute's text is its value trimmed of white space at both ends; its
// value stays as written. Blanks only give empty text and S_FALSE.
TEST(DomText, AttributeTextIsTheValueTrimmed) {
  CComPtr<IXMLDOMDocument2> doc =
      Parse(L"<r a=\" psk:ISOA5\" b=\"psk:ISOA5&#10;\" c=\"&#9; in  side &#13;\" d=\"   \" e=\"\" f=\"plain\" "
            L"xmlns:p=\"urn:p\"/>");
  CComPtr<IXMLDOMNamedNodeMap> map;
  ASSERT_EQ(Root(doc)->get_attributes(&map), S_OK);
  const struct {
    const wchar_t* name;
    const wchar_t* text;
    const wchar_t* value;
  } cases[] = {
      {L"a", L"psk:ISOA5", L" psk:ISOA5"}, {L"b", L"psk:ISOA5", L"psk:ISOA5\n"}, {L"c", L"in  side", L"\t in  side \r"},
      {L"d", L"", L"   "},                {L"e", L"", L""},                    {L"f", L"plain", L"plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.name));
    CComPtr<IXMLDOMNode> attribute;
    ASSERT_EQ(map->getNamedItem(CComBSTR(c.name), &attribute), S_OK);
    EXPECT_EQ(Text(attribute), c.text);  // S_FALSE when empty
    EXPECT_EQ(Value(attribute), c.value);
    CComVariant typed;
    ASSERT_EQ(attribute->get_nodeTypedValue(&typed), S_OK);
    EXPECT_EQ(Str(typed.bstrVal), c.text);
  }
  CComPtr<IXMLDOMNode> declaration;
  ASSERT_EQ(map->getNamedItem(CComBSTR(L"xmlns:p"), &declaration), S_OK);
  EXPECT_EQ(Text(declaration), L"urn:p");
}
