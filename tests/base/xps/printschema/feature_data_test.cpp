#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "PrintSchemaTestSupport.h"
#include "base/exception/Error.h"
#include "base/xps/printschema/NupData.h"
#include "base/xps/printschema/NupDirectionData.h"
#include "base/xps/printschema/OrientationData.h"
#include "base/xps/printschema/PrintSchemaParamManager.h"
#include "support/LogRecorder.h"

namespace {

using namespace base::xps::printschema;
using namespace printschematest;
using base::exception::InvalidFeatureIdError;
using base::exception::InvalidOptionIdError;
using base::exception::NotImplementedException;
using base::exception::NotSupportedException;

class FeatureDataTest : public PrintSchemaTest {};

TEST_F(FeatureDataTest, OrientationReadsKnownOptionsOnly) {
  struct Case {
    const char* what;
    CComPtr<IXMLDOMDocument2> doc;
    int feature;
    int option;
  } cases[] = {
      {"Landscape", LoadFixture("ticket-usual.xml"), 0, 0},
      {"ReversePortrait under other prefixes", LoadFixture("ticket-other-prefixes.xml"), 0, 3},
      {"an option the table lacks", Ticket(Feature(L"psk:PageOrientation", L"psk:Sideways")), 0, 1},
      {"no orientation", Ticket(L""), 0, 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    OrientationData orientation(0, 1);
    orientation.Read(c.doc);
    EXPECT_EQ(orientation.GetFeatureId(), c.feature);
    EXPECT_EQ(orientation.GetOptionId(), c.option);
    EXPECT_EQ(orientation.GetScope(), FeatureScopePage);
  }
  OrientationData unset(-1, -1);
  CComPtr<IXMLDOMDocument2> doc = Ticket(Feature(L"psk:PageOrientation", L"psk:Unknown"));
  unset.Read(doc);  // the feature id stays unset too
  EXPECT_EQ(unset.GetScope(), FeatureScopeNone);
  // Exists asks for a readable option name, known to the table or not.
  EXPECT_TRUE(unset.Exists(doc));
  EXPECT_FALSE(unset.Exists(Ticket(L"")));
}

TEST_F(FeatureDataTest, NupReadsPagesPerSheet) {
  const auto nup = [](const std::wstring& feature, const std::wstring& pages) {
    return Feature(L"psk:" + feature, L"psk:X", IntegerProperty(L"psk:PagesPerSheet", pages));
  };
  struct Case {
    const char* what;
    CComPtr<IXMLDOMDocument2> doc;
    int feature;
    unsigned pages;
    FeatureScope scope;
  } cases[] = {
      {"DocumentNUp wins", LoadFixture("ticket-usual.xml"), 1, 2, FeatureScopeDocument},
      {"job N-up only", Ticket(nup(L"JobNUpAllDocumentsContiguously", L"4")), 0, 4, FeatureScopeJob},
      {"not a number", Ticket(nup(L"DocumentNUp", L"abc")), 1, 0, FeatureScopeDocument},
      {"beyond 16 bits", Ticket(nup(L"DocumentNUp", L"65537")), 1, 1, FeatureScopeDocument},
      {"beyond 32 bits", Ticket(nup(L"DocumentNUp", L"99999999999")), 1, 65535, FeatureScopeDocument},
      {"DocumentNUp without PagesPerSheet", Ticket(Feature(L"psk:DocumentNUp", L"psk:X")), 1, 3,
       FeatureScopeDocument},
      {"neither feature", Ticket(L""), 0, 3, FeatureScopeJob},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    NupData data(0, -1, 3);
    data.Read(c.doc);
    EXPECT_EQ(data.GetFeatureId(), c.feature);
    EXPECT_EQ(data.m_pagesPerSheet, c.pages);
    EXPECT_EQ(data.GetScope(), c.scope);
  }
}

TEST_F(FeatureDataTest, NegativePagesPerSheetIsLoggedAndThrown) {
  testsupport::LogRecorder log;
  CComPtr<IXMLDOMDocument2> doc =
      Ticket(Feature(L"psk:DocumentNUp", L"psk:X", IntegerProperty(L"psk:PagesPerSheet", L"-1")));
  NupData data(0, -1, 4);
  try {
    data.Read(doc);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("PagesPerSheet is negative. invalid printticket format."), std::string::npos);
  }
  EXPECT_EQ(log.Count("PagesPerSheet is negative. invalid printticket format.", 2), 1u);
  EXPECT_EQ(data.GetFeatureId(), 1);
  EXPECT_EQ(data.m_pagesPerSheet, 4);
}

TEST_F(FeatureDataTest, NupHasNoOption) {
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-usual.xml");
  NupData data(0, -1, 1);
  EXPECT_THROW(data.Exists(doc), NotImplementedException);
  EXPECT_THROW(data.GetOptionQname(), NotImplementedException);
  data.Write(doc, FeatureScopeJob);  // does nothing
  data.Write(doc);
  PrintTicketHandler handler(doc);
  EXPECT_EQ(handler.HasKeywordFeature(L"DocumentNUp"), S_OK);
  data.Remove(doc);
  EXPECT_EQ(handler.HasKeywordFeature(L"DocumentNUp"), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(handler.HasKeywordFeature(L"JobNUpAllDocumentsContiguously"), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
}

TEST_F(FeatureDataTest, NupDirectionIsWrittenAsTheRootsLastChildUnderTheFixedPrefix) {
  for (const char* fixture : {"ticket-usual.xml", "ticket-other-prefixes.xml"}) {
    SCOPED_TRACE(fixture);
    CComPtr<IXMLDOMDocument2> doc = LoadFixture(fixture);
    SetPrivatePrefix(L"drv");  // the driver-private prefix plays no part
    NupDirectionData direction(0, 2);
    direction.Write(doc, FeatureScopeJob);
    PrintTicketHandler handler(doc);
    const std::wstring psf = handler.GetPsfPrefix();
    EXPECT_EQ(Count(doc, L"//" + psf + L"Feature[@name = \"ns0000:JobNUpContiguouslyPresentationOrder\"]"), 1);
    EXPECT_EQ(LastChildOfRoot(doc), psf + L"Feature ns0000:JobNUpContiguouslyPresentationOrder");
    NupDirectionData read(-1, -1);
    read.Read(doc);
    EXPECT_EQ(read.GetOptionId(), 2);
    EXPECT_EQ(read.GetScope(), FeatureScopeJob);
  }
}

TEST_F(FeatureDataTest, UnsupportedScopesAndUnsetIds) {
  NupDirectionData direction(0, 2);
  OrientationData orientation(0, 1);
  NupData nup(0, -1, 1);
  for (FeatureScope s : {FeatureScopeDocument, FeatureScopePage}) {
    EXPECT_THROW(direction.GetFeatureIdForScope(s), NotSupportedException);
  }
  for (int s : {0, 4}) EXPECT_THROW(orientation.GetFeatureIdForScope(static_cast<FeatureScope>(s)), NotSupportedException);
  EXPECT_THROW(nup.GetFeatureIdForScope(FeatureScopePage), NotSupportedException);
  EXPECT_EQ(nup.GetFeatureIdForScope(FeatureScopeDocument), 1);

  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-usual.xml");
  const std::wstring before = Xml(doc);
  EXPECT_THROW(direction.Write(doc, FeatureScopePage), NotSupportedException);
  OrientationData unsetOption(0, -1);
  EXPECT_THROW(unsetOption.Write(doc, FeatureScopePage), InvalidOptionIdError);
  EXPECT_EQ(Xml(doc), before);

  testsupport::LogRecorder log;
  OrientationData unset(-1, 3);
  EXPECT_EQ(unset.GetScope(), FeatureScopeNone);
  EXPECT_EQ(log.Count("feature id has not set yet.", 2), 1u);
  EXPECT_THROW(unset.GetFeatureId(), InvalidFeatureIdError);
  EXPECT_THROW(unset.GetOptionId(), InvalidOptionIdError);
  EXPECT_EQ(log.Count("option id has not set yet or invalid feature id has set.", 2), 1u);
  unset.SetFeatureId(0);
  EXPECT_EQ(unset.GetOptionId(), 3);
  EXPECT_EQ(unset.GetOptionQname(), (Qname{0, L"ReversePortrait"}));
  EXPECT_EQ(unset.GetFeatureQname(), (Qname{0, L"PageOrientation"}));
}

TEST_F(FeatureDataTest, OrientationWriteReplacesTheFeature) {
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-usual.xml");
  OrientationData orientation(0, 3);
  orientation.Write(doc);
  EXPECT_EQ(Count(doc, L"//psf:Feature[@name = \"psk:PageOrientation\"]"), 1);
  EXPECT_EQ(LastChildOfRoot(doc), L"psf:Feature psk:PageOrientation");
  OrientationData read(0, 1);
  read.Read(doc);
  EXPECT_EQ(read.GetOptionId(), 3);
}

TEST_F(FeatureDataTest, ParamManagerReadsEachObjectOnce) {
  struct Counting : IPrintSchemaOperation {
    int reads = 0;
    bool Exists(IXMLDOMDocument2*) override { return false; }
    void Read(IXMLDOMDocument2*) override { ++reads; }
    void Write(IXMLDOMDocument2*, FeatureScope) override {}
    void Remove(IXMLDOMDocument2*) override {}
    void Write(IXMLDOMDocument2*) override {}
  } counting;
  OrientationData orientation(0, 1);
  NupData nup(0, -1, 1);
  PrintSchemaParamManager manager;
  manager.Add(&counting);
  manager.Add(&counting);
  manager.Add(&orientation);
  manager.Add(&nup);
  manager.ReadAll(LoadFixture("ticket-usual.xml"));
  EXPECT_EQ(counting.reads, 1);
  EXPECT_EQ(orientation.GetOptionId(), 0);
  EXPECT_EQ(nup.m_pagesPerSheet, 2);

  testsupport::LogRecorder log;
  EXPECT_THROW(manager.ReadAll(nullptr), std::invalid_argument);
  EXPECT_EQ(counting.reads, 1);
  EXPECT_EQ(log.Count("pPrintSchema is null.", 2), 1u);
  EXPECT_THROW(manager.Add(nullptr), std::invalid_argument);
  EXPECT_EQ(log.Count("pParam is null.", 2), 1u);
}

TEST_F(FeatureDataTest, AnUnknownPresentationOrderLeavesTheObjectAsItWas) {
  for (const wchar_t* option : {L"ns0000:Spiral", L"psk:RightBottomish", L""}) {
    CComPtr<IXMLDOMDocument2> doc = Ticket(Feature(L"ns0000:JobNUpContiguouslyPresentationOrder", option));
    NupDirectionData direction(0, 2);
    direction.Read(doc);
    EXPECT_EQ(direction.GetOptionId(), 2);
  }
}

// Runs in a process of its own under ctest, before anything set the store.
TEST(PrintSchemaHandlerPrivatePrefix, AHandlerSetsTheDefaultWhenNoDriverDid) {
  if (!GetPrivatePrefix().empty()) GTEST_SKIP() << "an earlier test of this process has set the prefix";
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-usual.xml");
  PrintTicketHandler handler(doc);
  EXPECT_EQ(GetPrivatePrefix(), L"ns0000:");
  EXPECT_EQ(handler.GetPrefix(2), L"ns0000:");
}

TEST_F(FeatureDataTest, AnUnresolvableTicketFailsBeforeAnythingIsRead) {
  OrientationData orientation(0, 1);
  EXPECT_EQ(HresultOf([&] { orientation.Read(LoadFixture("ticket-default-namespace.xml")); }), E_FAIL);
  EXPECT_EQ(HresultOf([&] { orientation.Read(LoadFixture("capabilities-imageable.xml")); }), E_FAIL);
  EXPECT_EQ(orientation.GetOptionId(), 1);
}

}  // namespace
