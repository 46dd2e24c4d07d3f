#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/xps/printschema/KeywordTables.h"
#include "base/xps/printschema/MediaSizeTable.h"
#include "support/LogRecorder.h"

using namespace base::xps::printschema;

namespace {

// One keyword table seen through plain ints.
struct TableView {
  std::vector<Qname> qnames;
  std::set<int> namespaces;
  std::function<int(int, const wchar_t*)> getId;
  std::function<Qname(int)> getQname;
};

template <class T>
TableView AsView() {
  const T& table = T::Instance();
  using E = decltype(table.GetId(0, L""));
  return {table.GetQnames(), table.GetNamespaces(),
          [&table](int ns, const wchar_t* name) { return static_cast<int>(table.GetId(ns, name)); },
          [&table](int id) { return table.GetQname(static_cast<E>(id)); }};
}

struct ExpectedTable {
  const char* name;
  TableView (*view)();
  std::vector<Qname> entries;  // in enum order
};

// The keyword tables as published, but for the media size options (checked
// against the media size table below).
const ExpectedTable kExpectedTables[] = {
    {"CollateFeature", &AsView<CollateFeature>, {{0, L"JobCollateAllDocuments"}, {0, L"DocumentCollate"}}},
    {"CollateOption", &AsView<CollateOption>, {{0, L"Collated"}, {0, L"Uncollated"}}},
    {"CopiesFeature",
     &AsView<CopiesFeature>,
     {{0, L"JobCopiesAllDocuments"}, {0, L"DocumentCopiesAllPages"}, {0, L"PageCopies"}}},
    {"DlutContentTypeFeature", &AsView<DlutContentTypeFeature>, {{2, L"JobDlutContentType"}}},
    {"DlutContentTypeOption", &AsView<DlutContentTypeOption>, {{2, L"DlutIndex"}}},
    {"DuplexFeature", &AsView<DuplexFeature>, {{0, L"JobDuplexAllDocumentsContiguously"}, {0, L"DocumentDuplex"}}},
    {"DuplexOption", &AsView<DuplexOption>, {{0, L"OneSided"}, {0, L"TwoSidedShortEdge"}, {0, L"TwoSidedLongEdge"}}},
    {"KeslTypeFeature", &AsView<KeslTypeFeature>, {{2, L"JobKeslType"}}},
    {"KeslTypeOption",
     &AsView<KeslTypeOption>,
     {{2, L"Type1"},
      {2, L"Type2"},
      {2, L"Type3"},
      {2, L"Type4"},
      {2, L"Type5"},
      {2, L"Type6"},
      {2, L"Type7"},
      {2, L"Type9"}}},
    {"KeslVersionFeature", &AsView<KeslVersionFeature>, {{2, L"JobKeslVersion"}}},
    {"KeslVersionOption", &AsView<KeslVersionOption>, {{2, L"Version1"}, {2, L"Version2"}}},
    {"IcmModeFeature", &AsView<IcmModeFeature>, {{2, L"JobIcmMode"}}},
    {"IcmModeOption", &AsView<IcmModeOption>, {{2, L"None"}, {2, L"OpAcct"}}},
    {"InputBinFeature",
     &AsView<InputBinFeature>,
     {{0, L"JobInputBin"}, {0, L"DocumentInputBin"}, {0, L"PageInputBin"}}},
    {"InputBinOption",
     &AsView<InputBinOption>,
     {{0, L"AutoSelect"},
      {0, L"Manual"},
      {0, L"Cassette"},
      {0, L"Tractor"},
      {0, L"AutoSheetFeeder"},
      {0, L"Tray1"},
      {0, L"Tray2"},
      {0, L"Tray3"},
      {0, L"Tray4"},
      {0, L"Tray5"}}},
    {"InputBinFeedDirection", &AsView<InputBinFeedDirection>, {{0, L"LongEdgeFirst"}, {0, L"ShortEdgeFirst"}}},
    {"MediaSizeFeature", &AsView<MediaSizeFeature>, {{0, L"PageMediaSize"}}},
    {"NupDirectionFeature", &AsView<NupDirectionFeature>, {{3, L"JobNUpContiguouslyPresentationOrder"}}},
    {"NupDirectionOption",
     &AsView<NupDirectionOption>,
     {{3, L"RightorBottom"},
      {3, L"LeftorTop"},
      {3, L"RightBottom"},
      {3, L"BottomRight"},
      {3, L"LeftBottom"},
      {3, L"BottomLeft"},
      {3, L"RightTop"},
      {3, L"TopRight"},
      {3, L"LeftTop"},
      {3, L"TopLeft"}}},
    {"NupFeature", &AsView<NupFeature>, {{0, L"JobNUpAllDocumentsContiguously"}, {0, L"DocumentNUp"}}},
    {"OptionalPjlJobAttributesFeature",
     &AsView<OptionalPjlJobAttributesFeature>,
     {{2, L"JobOptionalPjlJobAttributes"}}},
    {"OptionalPjlJobAttributesOption", &AsView<OptionalPjlJobAttributesOption>, {{2, L"ImageParameters"}}},
    {"OrientationFeature", &AsView<OrientationFeature>, {{0, L"PageOrientation"}}},
    {"OrientationOption",
     &AsView<OrientationOption>,
     {{0, L"Landscape"}, {0, L"Portrait"}, {0, L"ReverseLandscape"}, {0, L"ReversePortrait"}}},
    {"OutputColorFeature", &AsView<OutputColorFeature>, {{0, L"PageOutputColor"}}},
    {"OutputColorOption", &AsView<OutputColorOption>, {{0, L"Color"}, {0, L"Grayscale"}, {0, L"Monochrome"}}},
    {"ResolutionFeature", &AsView<ResolutionFeature>, {{0, L"PageResolution"}}},
    {"ResolutionOption", &AsView<ResolutionOption>, {{2, L"DPI300"}, {2, L"DPI600"}, {2, L"DPI1200"}}},
    {"ScalingFeature", &AsView<ScalingFeature>, {{0, L"PageScaling"}}},
    {"ScalingOption",
     &AsView<ScalingOption>,
     {{0, L"Custom"},
      {0, L"CustomSquare"},
      {0, L"FitApplicationBleedSizeToPageImageableSize"},
      {0, L"FitApplicationContentSizeToPageImageableSize"},
      {0, L"FitApplicationMediaSizeToPageImageableSize"},
      {0, L"FitApplicationMediaSizeToPageMediaSize"},
      {0, L"None"},
      {2, L"FitApplicationImageableSizeToImageableSize"}}},
};

TEST(KeywordTables, HoldThePublishedKeywordsInEnumOrder) {
  ASSERT_EQ(std::size(kExpectedTables), 30u);
  for (const ExpectedTable& expected : kExpectedTables) {
    SCOPED_TRACE(expected.name);
    const TableView table = expected.view();
    EXPECT_EQ(table.qnames, expected.entries);
    std::set<int> namespaces;
    for (std::size_t i = 0; i < expected.entries.size(); ++i) {
      const Qname& entry = expected.entries[i];
      namespaces.insert(entry.ns);
      EXPECT_EQ(table.getId(entry.ns, entry.localName.c_str()), static_cast<int>(i)) << i;
      EXPECT_EQ(table.getQname(static_cast<int>(i)), entry) << i;
    }
    EXPECT_EQ(table.namespaces, namespaces);
    EXPECT_EQ(table.namespaces.size(), std::string(expected.name) == "ScalingOption" ? 2u : 1u);
  }
}

TEST(KeywordTables, MediaSizeOptionsAreTheMediaSizeRowsZeroTo171) {
  const MediaSizeOption& options = MediaSizeOption::Instance();
  ASSERT_EQ(options.GetQnames().size(), 172u);
  for (int id = 0; id < 172; ++id) {
    SCOPED_TRACE(id);
    const MediaSize& row = GetMediaSizeById(id);
    EXPECT_EQ(options.GetQname(static_cast<MediaSizeSchema::eOption>(id)), (Qname{0, row.name}));
    EXPECT_EQ(options.GetId(0, row.name), id);
  }
  EXPECT_EQ(options.GetQname(MediaSizeSchema::ISOA4), (Qname{0, L"ISOA4"}));
  EXPECT_EQ(options.GetQname(MediaSizeSchema::CreditCard), (Qname{0, L"CreditCard"}));
  EXPECT_EQ(options.GetId(0, L"OptionUnknown"), MediaSizeSchema::OptionUnknown);
  EXPECT_EQ(options.GetNamespaces(), std::set<int>{0});
  EXPECT_EQ(MediaSizeFeature::Instance().GetId(0, L"PageMediaSize"), MediaSizeSchema::PageMediaSize);
}

TEST(KeywordTables, LookupsAreExactAndNamespaceBound) {
  const OrientationOption& orientation = OrientationOption::Instance();
  EXPECT_EQ(orientation.GetId(0, L"Portrait"), OrientationSchema::Portrait);
  EXPECT_EQ(orientation.GetId(0, L"portrait"), -1);
  EXPECT_EQ(orientation.GetId(2, L"Portrait"), -1);
  EXPECT_EQ(orientation.GetId(0, L"psk:Portrait"), -1);
  EXPECT_EQ(orientation.GetId(0, L"Portrait "), -1);
  EXPECT_EQ(orientation.GetId(0, L""), -1);
  EXPECT_EQ(orientation.GetQname(OrientationSchema::ReversePortrait), (Qname{0, L"ReversePortrait"}));
  // The three forms of GetId agree.
  EXPECT_EQ(orientation.GetId(Qname{0, L"Landscape"}), OrientationSchema::Landscape);
  EXPECT_EQ(orientation.GetId(0, std::wstring(L"ReverseLandscape")), OrientationSchema::ReverseLandscape);
  EXPECT_EQ(orientation.GetId(Qname{2, L"Landscape"}), -1);

  const ScalingOption& scaling = ScalingOption::Instance();
  EXPECT_EQ(scaling.GetId(2, L"FitApplicationImageableSizeToImageableSize"), 7);
  EXPECT_EQ(scaling.GetId(0, L"FitApplicationImageableSizeToImageableSize"), -1);
  EXPECT_EQ(scaling.GetNamespaces(), (std::set<int>{0, 2}));

  EXPECT_EQ(KeslTypeOption::Instance().GetId(2, L"Type9"), KeslTypeSchema::Type9);
  EXPECT_EQ(KeslTypeSchema::Type9, 7);
  EXPECT_EQ(KeslTypeOption::Instance().GetId(2, L"Type8"), -1);

  // "None" is a keyword of two tables, under different namespace ids.
  EXPECT_EQ(IcmModeOption::Instance().GetId(0, L"None"), -1);
  EXPECT_EQ(IcmModeOption::Instance().GetId(2, L"None"), IcmModeSchema::None);
  EXPECT_EQ(scaling.GetId(0, L"None"), ScalingSchema::None);
  EXPECT_EQ(ScalingSchema::None, 6);

  const NupDirectionOption& direction = NupDirectionOption::Instance();
  EXPECT_EQ(direction.GetQname(NupDirectionSchema::RightBottom), (Qname{3, L"RightBottom"}));
  EXPECT_EQ(direction.GetId(3, L"RightorBottom"), 0);
  EXPECT_EQ(direction.GetId(3, L"RightOrBottom"), -1);
}

// Runs f, which must throw E with the error idiom's text for message, logged once at level 2.
template <class E, class F>
void ExpectLoggedError(F f, const std::string& message) {
  testsupport::LogRecorder log;
  try {
    f();
    ADD_FAILURE() << "no exception for " << message;
  } catch (const E& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("SchemaBase.h("), std::string::npos) << text;
    EXPECT_NE(text.find(") : " + message + "\n"), std::string::npos) << text;
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 2u);
    EXPECT_EQ(lines[0].text, text);
  }
}

class EmptyTable : public SchemaBase<OrientationSchema::eOption> {};

class TestTable : public SchemaBase<OrientationSchema::eOption> {
 public:
  TestTable() {
    AddQname(2, L"A");
    AddQname(0, L"B");
    AddQname(2, L"C");
  }
};

TEST(KeywordTables, ErrorsFollowTheErrorIdiom) {
  const std::string outOfRange = "The index you specified is out of range.";
  const OrientationOption& orientation = OrientationOption::Instance();
  const MediaSizeOption& media = MediaSizeOption::Instance();
  ExpectLoggedError<std::invalid_argument>([&] { orientation.GetQname(static_cast<OrientationSchema::eOption>(-1)); },
                                           outOfRange);
  ExpectLoggedError<std::invalid_argument>([&] { orientation.GetQname(static_cast<OrientationSchema::eOption>(4)); },
                                           outOfRange);
  ExpectLoggedError<std::invalid_argument>([&] { media.GetQname(static_cast<MediaSizeSchema::eOption>(172)); },
                                           outOfRange);
  ExpectLoggedError<std::invalid_argument>([&] { media.GetQname(MediaSizeSchema::OptionUnknown); }, outOfRange);
  ExpectLoggedError<std::invalid_argument>([&] { orientation.GetId(0, static_cast<const wchar_t*>(nullptr)); },
                                           "pName is null.");
  ExpectLoggedError<std::invalid_argument>([&] { orientation.FindId(orientation.GetQnames(), 0, nullptr); },
                                           "pTarget is null.");
  const EmptyTable empty;
  ExpectLoggedError<std::logic_error>([&] { empty.GetNamespaces(); },
                                      "namespaces should be initialized in constructor through AddQname().");
  EXPECT_EQ(empty.GetId(0, L"Portrait"), -1);
}

TEST(KeywordTables, NamespaceSetHoldsEachIdOnceInAscendingOrder) {
  const TestTable table;
  EXPECT_EQ(table.GetNamespaces(), (std::set<int>{0, 2}));
  EXPECT_EQ(table.GetId(2, L"C"), 2);
  // FindId searches the vector it is given.
  const std::vector<Qname> other = {{0, L"X"}, {2, L"C"}};
  EXPECT_EQ(table.FindId(other, 2, L"C"), 1);
  EXPECT_EQ(table.FindId(other, 0, L"A"), -1);
}

}  // namespace
