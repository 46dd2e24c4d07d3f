#include <gtest/gtest.h>

#include <string>

#include "PrintSchemaTestSupport.h"
#include "base/xps/printschema/PrintSchemaHandler.h"
#include "base/xps/printschema/PrintTicketQueryBuilder.h"

namespace {

using namespace base::xps::printschema;
using namespace printschematest;

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

class PrintSchemaHandlerTest : public PrintSchemaTest {};

TEST_F(PrintSchemaHandlerTest, ReadsThePrefixesTheRootDeclares) {
  struct Case {
    const char* fixture;
    const wchar_t *psf, *psk, *xsi, *xsd;
  } cases[] = {
      {"ticket-usual.xml", L"psf:", L"psk:", L"xsi:", L"xsd:"},
      {"ticket-other-prefixes.xml", L"ns1:", L"ns2:", L"ns3:", L"ns4:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    CComPtr<IXMLDOMDocument2> doc = LoadFixture(c.fixture);
    PrintTicketHandler handler(doc);
    EXPECT_STREQ(handler.GetPsfPrefix(), c.psf);
    EXPECT_STREQ(handler.GetPskPrefix(), c.psk);
    EXPECT_STREQ(handler.GetXsiPrefix(), c.xsi);
    EXPECT_STREQ(handler.GetXsdPrefix(), c.xsd);
    EXPECT_STREQ(handler.GetRootName(), L"PrintTicket");
    // Queries are spelled with the document's own framework prefix.
    CComPtr<IXMLDOMNode> node;
    EXPECT_EQ(handler.SelectSingleNode((std::wstring(c.psf) + L"PrintTicket").c_str(), &node), S_OK);
    EXPECT_EQ(GetDefaultPrivatePrefix(), L"ns0000:");
  }
}

TEST_F(PrintSchemaHandlerTest, ConstructionFailures) {
  const std::wstring fw(kFw);
  struct Case {
    const char* what;
    std::wstring xml;
    HRESULT hr;
  } cases[] = {
      {"framework only as the default namespace", L"", E_FAIL},
      {"default declaration ahead of a prefixed one",
       L"<PrintTicket xmlns=\"" + fw + L"\" xmlns:p=\"" + fw + L"\"/>", E_FAIL},
      {"prefixed declaration ahead of the default one",
       L"<p:PrintTicket xmlns:p=\"" + fw + L"\" xmlns=\"" + fw + L"\"/>", S_OK},
      {"a PrintCapabilities document", L"<psf:PrintCapabilities xmlns:psf=\"" + fw + L"\"/>", E_FAIL},
      {"a root of another namespace", L"<psf:PrintTicket xmlns:psf=\"urn:other\"/>", E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IXMLDOMDocument2> doc = c.xml.empty() ? LoadFixture("ticket-default-namespace.xml") : LoadXml(c.xml);
    EXPECT_EQ(HresultOf([&] { PrintTicketHandler handler(doc); }), c.hr);
  }
  EXPECT_EQ(HresultOf([] { PrintTicketHandler handler(nullptr); }), E_PENDING);
}

// MSXML walks an element's attributes in source order, namespace declarations
// among them, so an ordinary attribute holding the framework URI ahead of the
// declaration is the match, and it names no prefix.
// A root that declares the keywords namespace only as the default namespace
// names no keywords prefix: construction fails as for the framework.
TEST_F(PrintSchemaHandlerTest, KeywordsOnlyAsTheDefaultNamespaceFailConstruction) {
  const std::wstring fw(kFw);
  const std::wstring kw(kKw);
  CComPtr<IXMLDOMDocument2> doc = LoadXml(L"<psf:PrintTicket xmlns:psf=\"" + fw + L"\" xmlns=\"" + kw + L"\"/>");
  EXPECT_EQ(HresultOf([&] { PrintTicketHandler handler(doc); }), E_FAIL);
  // Declared under a prefix as well (ahead of the default), it is found.
  CComPtr<IXMLDOMDocument2> both =
      LoadXml(L"<psf:PrintTicket xmlns:psf=\"" + fw + L"\" xmlns:k=\"" + kw + L"\" xmlns=\"" + kw + L"\"/>");
  PrintTicketHandler handler(both);
  EXPECT_STREQ(handler.GetPskPrefix(), L"k:");
}

// Building a handler sets the driver-private prefix only while it is empty (the
// fixed private prefix always): one already set stays.
TEST_F(PrintSchemaHandlerTest, ConstructionKeepsAPrivatePrefixAlreadySet) {
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-usual.xml");
  SetPrivatePrefix(L"drv");
  { PrintTicketHandler handler(doc); }
  EXPECT_EQ(GetPrivatePrefix(), L"drv:");
  EXPECT_EQ(GetDefaultPrivatePrefix(), L"ns0000:");
}

TEST_F(PrintSchemaHandlerTest, AnOrdinaryAttributeHoldingTheUriAheadOfTheDeclarationFails) {
  const std::wstring fw(kFw);
  CComPtr<IXMLDOMDocument2> doc = LoadXml(L"<psf:PrintTicket foo=\"" + fw + L"\" xmlns:psf=\"" + fw + L"\"/>");
  EXPECT_EQ(HresultOf([&] { PrintTicketHandler handler(doc); }), E_FAIL);
}

TEST_F(PrintSchemaHandlerTest, TheDeclarationAheadOfAnOrdinaryAttributeHoldingTheUriIsFound) {
  const std::wstring fw(kFw);
  CComPtr<IXMLDOMDocument2> doc =
      LoadXml(L"<psf:PrintTicket xmlns:psf=\"" + fw + L"\" xmlns:psk=\"" + kKw + L"\" foo=\"" + fw + L"\"/>");
  PrintTicketHandler handler(doc);
  EXPECT_STREQ(handler.GetPsfPrefix(), L"psf:");
}

TEST_F(PrintSchemaHandlerTest, GetPrefixOfEachNamespaceId) {
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-other-prefixes.xml");
  PrintTicketHandler handler(doc);
  SetPrivatePrefix(L"drv");
  EXPECT_EQ(handler.GetPrefix(0), L"ns2:");
  EXPECT_EQ(handler.GetPrefix(1), L"ns1:");
  EXPECT_EQ(handler.GetPrefix(2), L"drv:");
  EXPECT_EQ(handler.GetPrefix(3), L"ns0000:");
  for (int id : {4, -1}) EXPECT_EQ(HresultOf([&] { handler.GetPrefix(id); }), E_INVALIDARG) << id;
}

TEST_F(PrintSchemaHandlerTest, GetPrefixIsUnexpectedWithoutKeywordsPrefix) {
  CComPtr<IXMLDOMDocument2> doc = LoadXml(std::wstring(L"<psf:PrintTicket xmlns:psf=\"") + kFw + L"\"/>");
  PrintTicketHandler handler(doc);
  EXPECT_STREQ(handler.GetPskPrefix(), L"");
  for (int id : {0, 1, 2, 3, 4}) EXPECT_EQ(HresultOf([&] { handler.GetPrefix(id); }), E_UNEXPECTED) << id;
}

TEST_F(PrintSchemaHandlerTest, ValuesResolveThroughParameterRefs) {
  const std::wstring ref =
      L"<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:ISOA4\">"
      L"<psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:ParameterRef name=\"psk:PageMediaSizeMediaSizeWidth\"/>"
      L"</psf:ScoredProperty></psf:Option></psf:Feature>";
  const std::wstring init =
      L"<psf:ParameterInit name=\"psk:PageMediaSizeMediaSizeWidth\"><psf:Value>210000</psf:Value></psf:ParameterInit>";
  const std::wstring other = L"<psf:ParameterInit name=\"psk:Other\"><psf:Value>5</psf:Value></psf:ParameterInit>";
  const std::wstring nameless = L"<psf:ParameterInit><psf:Value>7</psf:Value></psf:ParameterInit>";
  struct Case {
    const char* what;
    std::wstring body;
    HRESULT hr;
    int value;
  } cases[] = {
      {"matching initialiser", ref + other + init, S_OK, 210000},
      {"no initialiser of that name", ref + other, kNotFound, -1},
      {"a nameless initialiser ahead of the match", ref + nameless + init, kNotFound, -1},
      {"a nameless initialiser after the match", ref + init + nameless, S_OK, 210000},
  };
  const wchar_t* query = L"//psf:ScoredProperty[@name = \"psk:MediaSizeWidth\"]";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IXMLDOMDocument2> doc = Ticket(c.body);
    PrintTicketHandler handler(doc);
    int value = -1;
    EXPECT_EQ(handler.GetIntegerValue(query, &value), c.hr);
    EXPECT_EQ(value, c.value);
  }
}

// A scored property that carries both a Value and a ParameterRef is read from
// its Value, whichever comes first.
TEST_F(PrintSchemaHandlerTest, AValueWinsOverAParameterRefBesideIt) {
  const std::wstring value = L"<psf:Value xsi:type=\"xsd:integer\">150000</psf:Value>";
  const std::wstring ref = L"<psf:ParameterRef name=\"psk:PageMediaSizeMediaSizeWidth\"/>";
  const std::wstring init =
      L"<psf:ParameterInit name=\"psk:PageMediaSizeMediaSizeWidth\"><psf:Value>210000</psf:Value></psf:ParameterInit>";
  for (const std::wstring& inner : {value + ref, ref + value}) {
    CComPtr<IXMLDOMDocument2> doc =
        Ticket(L"<psf:Feature name=\"psk:PageMediaSize\"><psf:Option><psf:ScoredProperty name=\"psk:MediaSizeWidth\">" +
               inner + L"</psf:ScoredProperty></psf:Option></psf:Feature>" + init);
    PrintTicketHandler handler(doc);
    int width = -1;
    EXPECT_EQ(handler.GetIntegerValue(L"//psf:ScoredProperty[@name = \"psk:MediaSizeWidth\"]", &width), S_OK);
    EXPECT_EQ(width, 150000);
  }
}

TEST_F(PrintSchemaHandlerTest, ValueTextOfMissingAndEmptyValues) {
  CComPtr<IXMLDOMDocument2> doc =
      Ticket(L"<psf:Property name=\"psk:Empty\"><psf:Value></psf:Value></psf:Property>");
  PrintTicketHandler handler(doc);
  CComBSTR text(L"stale");
  EXPECT_EQ(handler.GetValueText(L"//psf:Property[@name = \"psk:Missing\"]", &text), S_FALSE);
  EXPECT_EQ(text.m_str, nullptr);
  int value = 9;
  EXPECT_EQ(handler.GetIntegerValue(L"//psf:Property[@name = \"psk:Missing\"]", &value), kNotFound);
  EXPECT_EQ(handler.GetValueText(L"//psf:Property[@name = \"psk:Empty\"]", &text), S_OK);
  EXPECT_EQ(text.m_str, nullptr);
  EXPECT_EQ(handler.GetIntegerValue(L"//psf:Property[@name = \"psk:Empty\"]", &value), E_INVALIDARG);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(handler.GetValueText(L"", &text), E_INVALIDARG);
  EXPECT_EQ(handler.GetValueText(L"//psf:Property", nullptr), E_POINTER);
  EXPECT_EQ(handler.GetIntegerValue(L"//psf:Property", nullptr), E_POINTER);
}

TEST_F(PrintSchemaHandlerTest, IntegerValuesConvertAsWcstol) {
  struct Case {
    const wchar_t* text;
    int value;
  } cases[] = {
      {L"12abc", 12},         {L"abc", 0},           {L"-3", -3},
      {L"+8", 8},             {L"2147483647", 2147483647}, {L"2147483648", 2147483647},
      {L"99999999999999999999999", 2147483647}, {L"-2147483649", -2147483647 - 1},
      {L"-99999999999999999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    CComPtr<IXMLDOMDocument2> doc =
        Ticket(std::wstring(L"<psf:Property name=\"psk:P\"><psf:Value>") + c.text + L"</psf:Value></psf:Property>");
    PrintTicketHandler handler(doc);
    int value = 1234;
    EXPECT_EQ(handler.GetIntegerValue(L"//psf:Property", &value), S_OK) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  EXPECT_EQ(PrintSchemaHandler::ToInteger(L"  \t42 "), 42);
}

TEST_F(PrintSchemaHandlerTest, NodeOperations) {
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-usual.xml");
  PrintTicketHandler handler(doc);
  CComPtr<IXMLDOMNodeList> list;
  EXPECT_EQ(handler.SelectNodes(L"", &list), E_FAIL);
  EXPECT_EQ(handler.SelectNodes(L"Feature", nullptr), E_POINTER);
  ASSERT_EQ(handler.SelectNodes(L"Feature", &list), S_OK);
  LONG n = 0;
  list->get_length(&n);
  EXPECT_EQ(n, 7);

  CComPtr<IXMLDOMNode> node;
  EXPECT_EQ(handler.SelectSingleNode(L"", &node), E_INVALIDARG);
  EXPECT_EQ(handler.SelectSingleNode(L"//psf:Nothing", &node), S_FALSE);
  EXPECT_EQ(node.p, nullptr);

  CComPtr<IXMLDOMElement> unattached;
  ASSERT_EQ(handler.CreateElement(L"psf:Feature", kFw, &unattached), S_OK);
  EXPECT_EQ(handler.RemoveNode(unattached), S_FALSE);
  EXPECT_EQ(handler.RemoveNode(nullptr), E_POINTER);

  ASSERT_EQ(handler.SelectSingleNode(L"//psf:Feature[@name = \"psk:PageOrientation\"]", &node), S_OK);
  CComBSTR name;
  EXPECT_EQ(handler.GetAttributeText(node, L"name", &name), S_OK);
  EXPECT_EQ(Str(name), L"psk:PageOrientation");
  CComBSTR untouched(L"kept");
  EXPECT_EQ(handler.GetAttributeText(node, L"absent", &untouched), S_FALSE);
  EXPECT_EQ(Str(untouched), L"kept");
  EXPECT_EQ(handler.GetAttributeText(node, L"", &untouched), E_INVALIDARG);
  EXPECT_EQ(handler.RemoveNode(node), S_OK);
  EXPECT_EQ(Count(doc, L"//psf:Feature[@name = \"psk:PageOrientation\"]"), 0);
}

TEST_F(PrintSchemaHandlerTest, CreatesScoredPropertiesWithTheDocumentsPrefixes) {
  struct Case {
    const char* fixture;
    std::wstring xml;
  } cases[] = {
      {"ticket-usual.xml",
       L"<psf:ScoredProperty xmlns:psf=\"" + std::wstring(kFw) +
           L"\" name=\"psk:MediaSizeWidth\"><psf:Value xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           L"xsi:type=\"xsd:integer\">210000</psf:Value></psf:ScoredProperty>"},
      {"ticket-other-prefixes.xml",
       L"<ns1:ScoredProperty xmlns:ns1=\"" + std::wstring(kFw) +
           L"\" name=\"ns2:MediaSizeWidth\"><ns1:Value xmlns:ns3=\"http://www.w3.org/2001/XMLSchema-instance\" "
           L"ns3:type=\"ns4:integer\">210000</ns1:Value></ns1:ScoredProperty>"},
  };
  for (const Case& c : cases) {
    CComPtr<IXMLDOMDocument2> doc = LoadFixture(c.fixture);
    PrintTicketHandler handler(doc);
    CComPtr<IXMLDOMElement> property;
    ASSERT_EQ(handler.CreateIntegerScoredProperty(L"MediaSizeWidth", 210000, &property), S_OK);
    EXPECT_EQ(Xml(property), c.xml);
  }
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-usual.xml");
  PrintTicketHandler handler(doc);
  CComPtr<IXMLDOMElement> negative;
  ASSERT_EQ(handler.CreateIntegerScoredProperty(L"X", -5, &negative), S_OK);
  CComBSTR text;
  negative->get_text(&text);
  EXPECT_EQ(Str(text), L"-5");
  CComPtr<IXMLDOMElement> e;
  EXPECT_EQ(handler.CreateIntegerScoredProperty(L"", 1, &e), E_INVALIDARG);
  EXPECT_EQ(handler.CreateIntegerScoredProperty(L"X", 1, nullptr), E_POINTER);
  EXPECT_EQ(handler.CreateScoredPropertyValue(L"X", L"integer", L"", &e), E_INVALIDARG);
  EXPECT_EQ(handler.SetAttribute(nullptr, L"name", nullptr, L"v"), E_INVALIDARG);
  EXPECT_EQ(handler.CreateElement(nullptr, kFw, &e), E_INVALIDARG);
}

TEST(PrintTicketQueryBuilder, SpellsTheQueries) {
  {
    PrintTicketQueryBuilder b(L"psf:");
    ASSERT_EQ(b.AppendFeature(L"psk:", L"PageMediaSize"), S_OK);
    ASSERT_EQ(b.AppendScoredProperty(L"psk:", L"MediaSizeWidth"), S_OK);
    EXPECT_STREQ(b.GetQueryText(),
                 L"//psf:Feature[@name = \"psk:PageMediaSize\"]//psf:ScoredProperty[@name = \"psk:MediaSizeWidth\"]");
  }
  {
    PrintTicketQueryBuilder b(L"psf:");
    ASSERT_EQ(b.AppendFeature(L"psk:", L"PageMediaSize"), S_OK);
    ASSERT_EQ(b.AppendOption(L"psk:"), S_OK);
    CComBSTR query;
    ASSERT_EQ(b.GetQuery(&query), S_OK);
    EXPECT_EQ(Str(query),
              L"//psf:Feature[@name = \"psk:PageMediaSize\"]/psf:Option | //psf:Feature[@name = "
              L"\"psk:PageMediaSize\"]/psf:ScoredProperty[@name = \"psk:OptionName\"]/psf:Value");
  }
  {
    PrintTicketQueryBuilder base(L"ns1:");
    ASSERT_EQ(base.AppendProperty(L"", L"PageImageableSize"), S_OK);
    PrintTicketQueryBuilder b(L"ns1:", base.GetQueryText());
    ASSERT_EQ(b.AppendProperty(L"ns2:", L"ImageableArea"), S_OK);
    EXPECT_STREQ(b.GetQueryText(),
                 L"//ns1:Property[@name = \"PageImageableSize\"]//ns1:Property[@name = \"ns2:ImageableArea\"]");
  }
  PrintTicketQueryBuilder empty(L"");
  EXPECT_EQ(empty.AppendFeature(L"psk:", L"X"), E_FAIL);
  EXPECT_EQ(empty.AppendProperty(L"psk:", L"X"), E_FAIL);
  EXPECT_EQ(empty.AppendScoredProperty(L"psk:", L"X"), E_FAIL);
  EXPECT_EQ(empty.AppendOption(L"psk:"), E_FAIL);
  EXPECT_STREQ(empty.GetQueryText(), L"");
}

}  // namespace
