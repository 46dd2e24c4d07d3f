#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrintSchemaTestSupport.h"
#include "base/xps/printschema/KeywordTables.h"
#include "base/xps/printschema/PrintSchemaHandler.h"

namespace {

using namespace base::xps::printschema;
using namespace printschematest;

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

class PrintSchemaFeaturesTest : public PrintSchemaTest {};

TEST_F(PrintSchemaFeaturesTest, FindFeatureOptionOfTheMediaSizeFamilies) {
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-usual.xml");
  PrintTicketHandler handler(doc);
  Qname feature{-1, L""};
  Qname option{-1, L""};
  ASSERT_TRUE(handler.FindFeatureOption(MediaSizeFeature::Instance().GetQnames(),
                                        MediaSizeOption::Instance().GetNamespaces(), feature, option));
  EXPECT_EQ(feature, (Qname{0, L"PageMediaSize"}));
  EXPECT_EQ(option, (Qname{0, L"ISOA4"}));
  EXPECT_TRUE(handler.HasFeatureOption(OrientationFeature::Instance().GetQnames(),
                                       OrientationOption::Instance().GetNamespaces()));
  EXPECT_FALSE(handler.HasFeatureOption(DuplexFeature::Instance().GetQnames(),
                                        DuplexOption::Instance().GetNamespaces()));
}

TEST_F(PrintSchemaFeaturesTest, TheEarliestFeatureOfTheFamilyWins) {
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-usual.xml");
  PrintTicketHandler handler(doc);
  Qname feature{-1, L""};
  Qname option{-1, L""};
  // The ticket carries DocumentCollate (Uncollated) after JobCollateAllDocuments (Collated).
  ASSERT_TRUE(handler.FindFeatureOption(CollateFeature::Instance().GetQnames(),
                                        CollateOption::Instance().GetNamespaces(), feature, option));
  EXPECT_EQ(feature, (Qname{0, L"JobCollateAllDocuments"}));
  EXPECT_EQ(option, (Qname{0, L"Collated"}));
  // Reversed family order: the other feature.
  std::vector<Qname> reversed(CollateFeature::Instance().GetQnames().rbegin(),
                              CollateFeature::Instance().GetQnames().rend());
  ASSERT_TRUE(handler.FindFeatureOption(reversed, {0}, feature, option));
  EXPECT_EQ(feature, (Qname{0, L"DocumentCollate"}));
  EXPECT_EQ(option, (Qname{0, L"Uncollated"}));
  // The lowest option namespace id is reported, whatever prefix the name had.
  ASSERT_TRUE(handler.FindFeatureOption({Qname{3, L"JobNUpContiguouslyPresentationOrder"}}, {0, 3}, feature, option));
  EXPECT_EQ(option, (Qname{0, L"TopLeft"}));
  // Nothing found leaves the outs alone.
  Qname untouched{7, L"x"};
  EXPECT_FALSE(handler.FindFeatureOption({Qname{0, L"PageDuplex"}}, {0}, untouched, untouched));
  EXPECT_EQ(untouched, (Qname{7, L"x"}));
}

TEST_F(PrintSchemaFeaturesTest, OptionNames) {
  struct Case {
    const char* what;
    std::wstring body;
    HRESULT hr;
    std::wstring name;
  } cases[] = {
      {"named option", Feature(L"psk:PageMediaSize", L"psk:ISOA4"), S_OK, L"ISOA4"},
      {"option without a name: its text",
       L"<psf:Feature name=\"psk:PageMediaSize\"><psf:Option>" + IntegerProperty(L"psk:MediaSizeWidth", L"1") +
           IntegerProperty(L"psk:MediaSizeHeight", L"2") + L"</psf:Option></psf:Feature>",
       S_OK, L"12"},
      {"OptionName value ahead of the option",
       L"<psf:Feature name=\"psk:PageMediaSize\"><psf:ScoredProperty name=\"psk:OptionName\"><psf:Value>psk:ISOA5"
       L"</psf:Value></psf:ScoredProperty><psf:Option name=\"psk:ISOA4\"/></psf:Feature>",
       S_OK, L"ISOA5"},
      {"option with the driver-private prefix", Feature(L"psk:PageMediaSize", L"ns0000:Own"), S_OK, L"Own"},
      {"empty option", L"<psf:Feature name=\"psk:PageMediaSize\"><psf:Option/></psf:Feature>", E_INVALIDARG, L""},
      {"feature without an option", L"<psf:Feature name=\"psk:PageMediaSize\"/>", kNotFound, L""},
      {"no such feature", Feature(L"psk:PageOrientation", L"psk:Portrait"), kNotFound, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IXMLDOMDocument2> doc = Ticket(c.body);
    PrintTicketHandler handler(doc);
    CComBSTR name;
    EXPECT_EQ(handler.GetOptionName(L"PageMediaSize", &name, 0, 0), c.hr);
    EXPECT_EQ(Str(name), c.name);
  }
  CComPtr<IXMLDOMDocument2> doc = Ticket(L"");
  PrintTicketHandler handler(doc);
  CComBSTR name;
  EXPECT_EQ(handler.GetOptionName(L"", &name, 0, 0), E_INVALIDARG);
  EXPECT_EQ(handler.GetOptionName(L"X", nullptr, 0, 0), E_POINTER);
}

TEST_F(PrintSchemaFeaturesTest, StripPrefixRemovesTheFirstKnownPrefixOnce) {
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-usual.xml");
  PrintTicketHandler handler(doc);
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"psk:ISOA4", L"ISOA4"},  {L"ns0000:RightBottom", L"RightBottom"}, {L"A4", L"A4"},
      {L"psf:psk:X", L"psf:X"},  {L"psf:Value", L"Value"},                {L"xpsk:Y", L"xY"},
      {L"psk:psk:Z", L"psk:Z"},
  };
  for (const Case& c : cases) {
    CComBSTR name(c.in);
    EXPECT_EQ(handler.StripPrefix(&name), S_OK) << c.in;
    EXPECT_EQ(Str(name), c.out);
  }
  CComBSTR empty(L"");
  EXPECT_EQ(handler.StripPrefix(&empty), E_INVALIDARG);
  EXPECT_EQ(handler.StripPrefix(nullptr), E_POINTER);
}

TEST_F(PrintSchemaFeaturesTest, KeywordFeaturesAndScoredPropertyValues) {
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-usual.xml");
  PrintTicketHandler handler(doc);
  EXPECT_EQ(handler.HasKeywordFeature(L"DocumentNUp"), S_OK);
  EXPECT_EQ(handler.HasKeywordFeature(L"PageDuplex"), kNotFound);
  EXPECT_EQ(handler.HasKeywordFeature(L""), E_INVALIDARG);

  CComBSTR value;
  EXPECT_EQ(handler.GetScoredPropertyValue(L"DocumentNUp", L"PagesPerSheet", &value, 0), S_OK);
  EXPECT_EQ(Str(value), L"2");
  EXPECT_EQ(handler.GetScoredPropertyValue(L"DocumentNUp", L"Missing", &value, 0), kNotFound);
  EXPECT_EQ(handler.GetScoredPropertyValue(L"", L"PagesPerSheet", &value, 0), E_INVALIDARG);
  EXPECT_EQ(handler.GetScoredPropertyValue(L"DocumentNUp", L"PagesPerSheet", nullptr, 0), E_POINTER);
  int number = -1;
  EXPECT_EQ(handler.GetScoredPropertyInteger(L"PageMediaSize", L"MediaSizeWidth", &number, 0), S_OK);
  EXPECT_EQ(number, 200000);  // through the ParameterRef
  number = -1;
  EXPECT_EQ(handler.GetScoredPropertyInteger(L"PageMediaSize", L"Missing", &number, 0), kNotFound);
  EXPECT_EQ(number, -1);

  CComPtr<IXMLDOMDocument2> empty =
      Ticket(Feature(L"psk:DocumentNUp", L"psk:X", L"<psf:ScoredProperty name=\"psk:PagesPerSheet\"><psf:Value/>"
                                                   L"</psf:ScoredProperty>"));
  PrintTicketHandler emptyHandler(empty);
  EXPECT_EQ(emptyHandler.GetScoredPropertyValue(L"DocumentNUp", L"PagesPerSheet", &value, 0), E_INVALIDARG);
  EXPECT_EQ(emptyHandler.GetScoredPropertyInteger(L"DocumentNUp", L"PagesPerSheet", &number, 0), E_INVALIDARG);
}

TEST_F(PrintSchemaFeaturesTest, HasKeywordFeatureWithoutKeywordsNamespaceLooksForTheBareName) {
  CComPtr<IXMLDOMDocument2> doc = LoadXml(std::wstring(L"<psf:PrintTicket xmlns:psf=\"") + kFw +
                                          L"\"><psf:Feature name=\"DocumentNUp\"/></psf:PrintTicket>");
  PrintTicketHandler handler(doc);
  EXPECT_EQ(handler.HasKeywordFeature(L"DocumentNUp"), S_OK);
  EXPECT_EQ(handler.HasKeywordFeature(L"JobNUpAllDocumentsContiguously"), kNotFound);
}

TEST_F(PrintSchemaFeaturesTest, RemoveFeatureRemovesEveryCopyAndUnreferencedInitializers) {
  const std::wstring widthRef =
      L"<psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:ParameterRef name=\"psk:PageMediaSizeMediaSizeWidth\"/>"
      L"</psf:ScoredProperty>";
  const std::wstring copiesRef =
      L"<psf:ScoredProperty name=\"psk:Copies\"><psf:ParameterRef name=\"psk:JobCopiesAllDocuments\"/>"
      L"</psf:ScoredProperty>";
  const std::wstring widthInit =
      L"<psf:ParameterInit name=\"psk:PageMediaSizeMediaSizeWidth\"><psf:Value>1</psf:Value></psf:ParameterInit>";
  const std::wstring copiesInit =
      L"<psf:ParameterInit name=\"psk:JobCopiesAllDocuments\"><psf:Value>2</psf:Value></psf:ParameterInit>";
  const std::wstring namelessInit = L"<psf:ParameterInit><psf:Value>3</psf:Value></psf:ParameterInit>";
  struct Case {
    const char* what;
    std::wstring body;
    long widthInitsLeft;
    long copiesInitsLeft;
    long namelessInitsLeft;
  } cases[] = {
      {"two copies, the width initialiser unreferenced afterwards",
       Feature(L"psk:PageMediaSize", L"psk:ISOA4", widthRef) + Feature(L"psk:PageMediaSize", L"psk:ISOA5") +
           Feature(L"psk:JobCopiesAllDocuments", L"psk:A", copiesRef) + widthInit + copiesInit + namelessInit,
       0, 1, 1},
      {"the width initialiser still referenced elsewhere",
       Feature(L"psk:PageMediaSize", L"psk:ISOA4", widthRef) + Feature(L"psk:Other", L"psk:A", widthRef) + widthInit,
       1, 0, 0},
      {"no reference left: every initialiser goes",
       Feature(L"psk:PageMediaSize", L"psk:ISOA4", widthRef) + widthInit + copiesInit + namelessInit, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IXMLDOMDocument2> doc = Ticket(c.body);
    PrintTicketHandler handler(doc);
    EXPECT_EQ(handler.RemoveFeature(L"PageMediaSize", 0), S_FALSE);
    EXPECT_EQ(Count(doc, L"//psf:Feature[@name = \"psk:PageMediaSize\"]"), 0);
    EXPECT_EQ(Count(doc, L"//psf:ParameterInit[@name = \"psk:PageMediaSizeMediaSizeWidth\"]"), c.widthInitsLeft);
    EXPECT_EQ(Count(doc, L"//psf:ParameterInit[@name = \"psk:JobCopiesAllDocuments\"]"), c.copiesInitsLeft);
    EXPECT_EQ(Count(doc, L"//psf:ParameterInit[not(@name)]"), c.namelessInitsLeft);
  }
  CComPtr<IXMLDOMDocument2> none = Ticket(Feature(L"psk:PageOrientation", L"psk:Portrait") + copiesInit);
  PrintTicketHandler handler(none);
  EXPECT_EQ(handler.RemoveFeature(L"PageMediaSize", 0), S_FALSE);
  EXPECT_EQ(Count(none, L"//psf:Feature"), 1);
  EXPECT_EQ(Count(none, L"//psf:ParameterInit"), 1);
  EXPECT_EQ(handler.RemoveFeature(L"", 0), E_INVALIDARG);
}

TEST_F(PrintSchemaFeaturesTest, RemoveFeaturesRemovesTheWholeFamily) {
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-usual.xml");
  PrintTicketHandler handler(doc);
  handler.RemoveFeatures(NupFeature::Instance().GetQnames());
  EXPECT_EQ(handler.HasKeywordFeature(L"JobNUpAllDocumentsContiguously"), kNotFound);
  EXPECT_EQ(handler.HasKeywordFeature(L"DocumentNUp"), kNotFound);
  EXPECT_EQ(handler.HasKeywordFeature(L"PageMediaSize"), S_OK);
  CComPtr<IXMLDOMNodeList> list;
  EXPECT_EQ(handler.RemoveAllParameterInits(nullptr), E_POINTER);
  EXPECT_EQ(handler.RemoveUnreferencedParameterInits(nullptr, nullptr), E_POINTER);
}

TEST_F(PrintSchemaFeaturesTest, CreatedFeatureIsAppendedAsTheRootsLastChild) {
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-other-prefixes.xml");
  PrintTicketHandler handler(doc);
  CComPtr<IXMLDOMElement> feature;
  CComPtr<IXMLDOMElement> option;
  ASSERT_EQ(handler.CreateFeatureOption(L"PageMediaSize", L"ISOA4", &feature, &option, 0, 0), S_OK);
  EXPECT_EQ(Xml(feature), L"<ns1:Feature xmlns:ns1=\"" + std::wstring(kFw) +
                              L"\" name=\"ns2:PageMediaSize\"><ns1:Option name=\"ns2:ISOA4\"/></ns1:Feature>");
  ASSERT_EQ(handler.AppendToRoot(L"PrintTicket", feature), S_OK);
  EXPECT_EQ(LastChildOfRoot(doc), L"ns1:Feature ns2:PageMediaSize");

  CComPtr<IXMLDOMElement> bare;
  CComPtr<IXMLDOMElement> bareOption;
  ASSERT_EQ(handler.CreateFeature(L"JobNUpContiguouslyPresentationOrder", &bare, &bareOption, 3), S_OK);
  EXPECT_EQ(Xml(bare), L"<ns1:Feature xmlns:ns1=\"" + std::wstring(kFw) +
                           L"\" name=\"ns0000:JobNUpContiguouslyPresentationOrder\"><ns1:Option/></ns1:Feature>");
  const long features = Count(doc, L"//ns1:Feature");
  EXPECT_EQ(handler.AppendToRoot(L"PrintCapabilities", bare), E_FAIL);
  EXPECT_EQ(Count(doc, L"//ns1:Feature"), features);
  EXPECT_EQ(handler.AppendToRoot(L"", bare), E_INVALIDARG);
  EXPECT_EQ(handler.AppendToRoot(L"PrintTicket", nullptr), E_POINTER);

  CComPtr<IXMLDOMElement> f;
  CComPtr<IXMLDOMElement> o;
  EXPECT_EQ(handler.CreateFeatureOption(L"PageMediaSize", L"", &f, &o, 0, 0), E_INVALIDARG);
  EXPECT_EQ(handler.CreateFeature(L"", &f, &o, 0), E_INVALIDARG);
  EXPECT_EQ(handler.CreateFeature(L"X", nullptr, &o, 0), E_POINTER);
  EXPECT_EQ(HresultOf([&] { handler.CreateFeature(L"X", &f, &o, 9); }), E_INVALIDARG);
}

}  // namespace
