// The DOM calls the print schema code makes, in the sequences it makes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msxml_test_util.h"
#include "support/FakeStreams.h"

using namespace msxmltest;

namespace {

using testsupport::StringStream;

const wchar_t kPsf[] = L"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
const wchar_t kPsk[] = L"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
const wchar_t kXsi[] = L"http://www.w3.org/2001/XMLSchema-instance";

std::wstring TicketText(const std::wstring& rootAttributes, const std::wstring& body) {
  return L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psf:PrintTicket " + rootAttributes + L">\n" + body +
         L"\n</psf:PrintTicket>\n";
}

std::wstring StandardRoot() {
  return std::wstring(L"xmlns:psf=\"") + kPsf + L"\" xmlns:psk=\"" + kPsk + L"\" xmlns:xsi=\"" + kXsi +
         L"\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" version=\"1\"";
}

// The name of the first attribute of element whose value is uri, walking the
// map with reset and nextNode and reading get_nodeValue; empty when none.
std::wstring FirstAttributeHolding(IXMLDOMNode* element, const wchar_t* uri) {
  CComPtr<IXMLDOMNamedNodeMap> map;
  EXPECT_EQ(element->get_attributes(&map), S_OK);
  EXPECT_EQ(map->reset(), S_OK);
  for (;;) {
    CComPtr<IXMLDOMNode> item;
    if (map->nextNode(&item) != S_OK) return L"";
    CComVariant value;
    EXPECT_EQ(item->get_nodeValue(&value), S_OK);
    EXPECT_EQ(value.vt, VT_BSTR);
    if (Str(value.bstrVal) == uri) return Name(item);
  }
}

TEST(PrintSchemaUsage, FindingTheRootsPrefixes) {
  const struct {
    std::wstring root;
    const wchar_t* framework;  // the first attribute holding the framework URI
  } cases[] = {
      {StandardRoot(), L"xmlns:psf"},
      {std::wstring(L"xmlns=\"") + kPsf + L"\" xmlns:psf=\"" + kPsf + L"\"", L"xmlns"},
      {std::wstring(L"xmlns:psf=\"") + kPsf + L"\" xmlns=\"" + kPsf + L"\"", L"xmlns:psf"},
      {std::wstring(L"note=\"") + kPsf + L"\" xmlns:psf=\"" + kPsf + L"\"", L"note"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.root));
    CComPtr<IXMLDOMDocument2> doc = Parse(TicketText(c.root, L"").c_str());
    ASSERT_EQ(doc->setProperty(CComBSTR(L"SelectionLanguage"), CComVariant(L"XPath")), S_OK);
    ASSERT_EQ(doc->setProperty(CComBSTR(L"SelectionNamespaces"),
                               CComVariant((std::wstring(L"xmlns:psf='") + kPsf + L"'").c_str())),
              S_OK);
    EXPECT_EQ(FirstAttributeHolding(One(doc, L"//psf:PrintTicket"), kPsf), c.framework);
  }
  // The document's own prefix is bound next; the earlier binding is gone.
  CComPtr<IXMLDOMDocument2> doc =
      Parse((std::wstring(L"<ns1:PrintTicket xmlns:ns1=\"") + kPsf + L"\"><ns1:Feature name=\"a\"/></ns1:PrintTicket>").c_str());
  ASSERT_EQ(doc->setProperty(CComBSTR(L"SelectionNamespaces"),
                             CComVariant((std::wstring(L"xmlns:psf='") + kPsf + L"'").c_str())),
            S_OK);
  EXPECT_EQ(FirstAttributeHolding(One(doc, L"//psf:PrintTicket"), kPsf), L"xmlns:ns1");
  ASSERT_EQ(doc->setProperty(CComBSTR(L"SelectionNamespaces"),
                             CComVariant((std::wstring(L"xmlns:ns1='") + kPsf + L"'").c_str())),
            S_OK);
  EXPECT_EQ(Name(One(doc, L"ns1:PrintTicket/ns1:Feature")), L"ns1:Feature");
  CComPtr<IXMLDOMNode> none;
  EXPECT_EQ(doc->selectSingleNode(CComBSTR(L"//psf:Feature"), &none), E_FAIL);
}

TEST(PrintSchemaUsage, BuildingAScoredPropertyAndAppendingItToTheRoot) {
  for (bool rootDeclaresXsi : {true, false}) {
    SCOPED_TRACE(rootDeclaresXsi ? "xsi declared on the root" : "xsi not declared");
    const std::wstring root = rootDeclaresXsi
                                  ? StandardRoot()
                                  : std::wstring(L"xmlns:psf=\"") + kPsf + L"\" xmlns:psk=\"" + kPsk + L"\"";
    CComPtr<IXMLDOMDocument2> doc = Parse(TicketText(root, L"<psf:Feature name=\"psk:A\"/>").c_str());
    SetNamespaces(doc, (std::wstring(L"xmlns:psf='") + kPsf + L"'").c_str());

    auto element = [&](const wchar_t* name) {
      CComPtr<IXMLDOMNode> node;
      EXPECT_EQ(doc->createNode(CComVariant(static_cast<int>(NODE_ELEMENT)), CComBSTR(name), CComBSTR(kPsf), &node),
                S_OK);
      CComPtr<IXMLDOMElement> e;
      EXPECT_EQ(node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&e)), S_OK);
      return e;
    };
    auto setAttribute = [&](IXMLDOMElement* e, const wchar_t* name, const wchar_t* uri, const wchar_t* value) {
      CComPtr<IXMLDOMNode> node;
      ASSERT_EQ(doc->createNode(CComVariant(static_cast<int>(NODE_ATTRIBUTE)), CComBSTR(name), uri ? CComBSTR(uri) : nullptr,
                                &node),
                S_OK);
      CComPtr<IXMLDOMAttribute> attribute;
      ASSERT_EQ(node->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(&attribute)), S_OK);
      ASSERT_EQ(attribute->put_value(CComVariant(value)), S_OK);
      ASSERT_EQ(e->setAttributeNode(attribute, nullptr), S_OK);
    };
    CComPtr<IXMLDOMElement> property = element(L"psf:ScoredProperty");
    setAttribute(property, L"name", nullptr, L"psk:MediaSizeWidth");
    CComPtr<IXMLDOMElement> value = element(L"psf:Value");
    setAttribute(value, L"xsi:type", kXsi, L"xsd:integer");
    ASSERT_EQ(value->put_text(CComBSTR(L"210000")), S_OK);
    ASSERT_EQ(property->appendChild(value, nullptr), S_OK);
    // Unattached, it has no parent to be removed from.
    CComPtr<IXMLDOMNode> parent;
    EXPECT_EQ(property->get_parentNode(&parent), S_FALSE);
    EXPECT_EQ(parent.p, nullptr);

    ASSERT_EQ(One(doc, L"psf:PrintTicket")->appendChild(property, nullptr), S_OK);
    // The markup of the subtree alone declares what it uses from above.
    EXPECT_EQ(Xml(property), std::wstring(L"<psf:ScoredProperty xmlns:psf=\"") + kPsf +
                                 L"\" name=\"psk:MediaSizeWidth\"><psf:Value xmlns:xsi=\"" + kXsi +
                                 L"\" xsi:type=\"xsd:integer\">210000</psf:Value></psf:ScoredProperty>");

    // Saved and loaded again, the value reads back through the query the readers use.
    StringStream out("");
    ASSERT_EQ(doc->save(CComVariant(static_cast<IUnknown*>(&out))), S_OK);
    EXPECT_EQ(out.written.find("<?xml", 1), std::string::npos);  // one declaration
    // The document declares xsi once: on the root, or where it is used.
    const std::size_t xsi = out.written.find("xmlns:xsi=");
    ASSERT_NE(xsi, std::string::npos);
    EXPECT_EQ(out.written.find("xmlns:xsi=", xsi + 1), std::string::npos);
    EXPECT_EQ(out.written.find("<psf:Value xmlns:xsi=") != std::string::npos, !rootDeclaresXsi);
    CComPtr<IXMLDOMDocument2> again = NewDocument();
    StringStream in(out.written);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(again->put_async(VARIANT_FALSE), S_OK);
    ASSERT_EQ(again->load(CComVariant(static_cast<IUnknown*>(&in)), &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    SetNamespaces(again, (std::wstring(L"xmlns:psf='") + kPsf + L"' xmlns:xsi='" + kXsi + L"'").c_str());
    CComPtr<IXMLDOMNode> scored = One(again, L"//psf:ScoredProperty[@name = \"psk:MediaSizeWidth\"]");
    CComVariant typed;
    ASSERT_EQ(One(scored, L"psf:Value")->get_nodeTypedValue(&typed), S_OK);
    ASSERT_EQ(typed.vt, VT_BSTR);
    EXPECT_EQ(Str(typed.bstrVal), L"210000");
    EXPECT_EQ(Text(One(scored, L"psf:Value/@xsi:type")), L"xsd:integer");
  }
}

TEST(PrintSchemaUsage, ReadingValuesThroughParameterInitsAndRemovingThem) {
  CComPtr<IXMLDOMDocument2> doc = Parse(TicketText(StandardRoot(),
                                                   L"<psf:Feature name=\"psk:PageMediaSize\">"
                                                   L"<psf:Option name=\"psk:ISOA4\">"
                                                   L"<psf:ScoredProperty name=\"psk:MediaSizeWidth\">"
                                                   L"<psf:ParameterRef name=\"psk:Width\"/></psf:ScoredProperty>"
                                                   L"<psf:ScoredProperty name=\"psk:Empty\"><psf:Value/></psf:ScoredProperty>"
                                                   L"</psf:Option></psf:Feature>"
                                                   L"<psf:ParameterInit><psf:Value>1</psf:Value></psf:ParameterInit>"
                                                   L"<psf:ParameterInit name=\"psk:Width\"><psf:Value>210000</psf:Value></psf:ParameterInit>")
                                            .c_str());
  SetNamespaces(doc, (std::wstring(L"xmlns:psf='") + kPsf + L"'").c_str());
  // The option query's union comes in document order.
  CComPtr<IXMLDOMNode> option = One(doc,
                                    L"//psf:Feature[@name = \"psk:PageMediaSize\"]/psf:Option | "
                                    L"//psf:Feature[@name = \"psk:PageMediaSize\"]/psf:ScoredProperty"
                                    L"[@name = \"psk:OptionName\"]/psf:Value");
  EXPECT_EQ(Text(One(option, L"@name")), L"psk:ISOA4");

  // An empty Value: the typed value is an empty text, get_text says S_FALSE.
  CComPtr<IXMLDOMNode> empty = One(doc, L"//psf:ScoredProperty[@name = \"psk:Empty\"]");
  CComVariant typed;
  ASSERT_EQ(One(empty, L"psf:Value")->get_nodeTypedValue(&typed), S_OK);
  EXPECT_EQ(Str(typed.bstrVal), L"");
  CComBSTR text;
  EXPECT_EQ(One(empty, L"psf:Value")->get_text(&text), S_FALSE);

  // The reference's name, then the walk over the ParameterInits.
  CComPtr<IXMLDOMNode> ref = One(doc, L"//psf:ScoredProperty[@name = \"psk:MediaSizeWidth\"]/psf:ParameterRef");
  CComPtr<IXMLDOMNamedNodeMap> refAttributes;
  ASSERT_EQ(ref->get_attributes(&refAttributes), S_OK);
  CComPtr<IXMLDOMNode> refName;
  ASSERT_EQ(refAttributes->getNamedItem(CComBSTR(L"name"), &refName), S_OK);
  EXPECT_EQ(Text(refName), L"psk:Width");
  CComPtr<IXMLDOMNodeList> inits;
  ASSERT_EQ(doc->selectNodes(CComBSTR(L"//psf:ParameterInit"), &inits), S_OK);
  ASSERT_EQ(inits->reset(), S_OK);
  std::vector<std::wstring> names;
  for (;;) {
    CComPtr<IXMLDOMNode> init;
    if (inits->nextNode(&init) != S_OK) break;
    CComPtr<IXMLDOMNamedNodeMap> attributes;
    ASSERT_EQ(init->get_attributes(&attributes), S_OK);
    CComPtr<IXMLDOMNode> name;
    const HRESULT hr = attributes->getNamedItem(CComBSTR(L"name"), &name);
    names.push_back(hr == S_OK ? Text(name) : L"(none)");
  }
  EXPECT_EQ(names, (std::vector<std::wstring>{L"(none)", L"psk:Width"}));

  // Removing every element of the list by index, through each one's parent.
  LONG length = 0;
  ASSERT_EQ(inits->get_length(&length), S_OK);
  for (LONG i = 0; i < length; ++i) {
    CComPtr<IXMLDOMNode> init;
    ASSERT_EQ(inits->get_item(i, &init), S_OK);
    CComPtr<IXMLDOMNode> parent;
    ASSERT_EQ(init->get_parentNode(&parent), S_OK);
    CComPtr<IXMLDOMNode> removed;
    ASSERT_EQ(parent->removeChild(init, &removed), S_OK);
    EXPECT_EQ(removed.p, init.p);
  }
  CComPtr<IXMLDOMNodeList> left;
  ASSERT_EQ(doc->selectNodes(CComBSTR(L"//psf:ParameterInit"), &left), S_OK);
  EXPECT_EQ(Items(left).size(), 0u);
}

TEST(PrintSchemaUsage, TheStructureComparatorsCallsOnDeclarationsAndElements) {
  CComPtr<IXMLDOMDocument2> a = Parse(TicketText(StandardRoot(), L"").c_str());
  CComPtr<IXMLDOMDocument2> b = Parse(TicketText(StandardRoot(), L"").c_str());
  CComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(a->get_childNodes(&children), S_OK);
  CComPtr<IXMLDOMNode> declaration;
  ASSERT_EQ(children->get_item(0, &declaration), S_OK);
  // A declaration has a name and no attribute map, as a text node has none.
  EXPECT_EQ(Name(declaration), L"xml");
  CComPtr<IXMLDOMNamedNodeMap> map;
  EXPECT_EQ(declaration->get_attributes(&map), S_FALSE);
  EXPECT_EQ(map.p, nullptr);
  VARIANT_BOOL has = VARIANT_TRUE;
  EXPECT_EQ(declaration->hasChildNodes(&has), S_FALSE);
  EXPECT_EQ(has, VARIANT_FALSE);
  // The roots have maps without a "name" attribute.
  CComPtr<IXMLDOMNamedNodeMap> rootMap;
  ASSERT_EQ(Root(b)->get_attributes(&rootMap), S_OK);
  CComPtr<IXMLDOMNode> name;
  EXPECT_EQ(rootMap->getNamedItem(CComBSTR(L"name"), &name), S_FALSE);
  EXPECT_EQ(name.p, nullptr);
}

TEST(PrintSchemaUsage, LoadingATicketThatDoesNotParseGivesTheParseError) {
  const std::string bad = "<?xml version=\"1.0\"?>\n<psf:PrintTicket xmlns:psf=\"urn:f\">\n  <psf:Feature>\n</psf:PrintTicket>\n";
  CComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(stream->Write(bad.data(), static_cast<ULONG>(bad.size()), nullptr), S_OK);
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  CComPtr<IXMLDOMDocument2> doc = NewDocument();
  ASSERT_EQ(doc->put_async(VARIANT_FALSE), S_OK);
  VARIANT_BOOL ok = VARIANT_TRUE;
  EXPECT_EQ(doc->load(CComVariant(static_cast<IUnknown*>(stream.p)), &ok), S_FALSE);
  EXPECT_EQ(ok, VARIANT_FALSE);
  CComPtr<IXMLDOMParseError> error;
  ASSERT_EQ(doc->get_parseError(&error), S_OK);
  LONG code = 0, line = 0, linepos = 0;
  ASSERT_EQ(error->get_errorCode(&code), S_OK);
  ASSERT_EQ(error->get_line(&line), S_OK);
  ASSERT_EQ(error->get_linepos(&linepos), S_OK);
  EXPECT_NE(code, 0);
  EXPECT_EQ(line, 4);
  EXPECT_GT(linepos, 0);
  CComBSTR reason, src;
  ASSERT_EQ(error->get_reason(&reason), S_OK);
  ASSERT_EQ(error->get_srcText(&src), S_OK);
  EXPECT_FALSE(Str(reason).empty());
  EXPECT_EQ(Str(src), L"</psf:PrintTicket>");
}

}  // namespace
