#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "base/xps/printschema/MediaSizeTable.h"
#include "base/xps/printschema/SchemaEnums.h"
#include "support/LogRecorder.h"

using namespace base::xps::printschema;

namespace {

struct ExpectedRow {
  int id;
  const wchar_t* name;
  int width;
  int height;
};

// The media size table as published, in id order.
const ExpectedRow kExpectedRows[] = {
    {-1, L"OptionUnknown", -1, -1},
    {0, L"CustomMediaSize", 0, 0},
    {1, L"PSCustomMediaSize", 0, 0},
    {2, L"ISOA0", 841000, 1189000},
    {3, L"ISOA1", 594000, 841000},
    {4, L"ISOA10", 26000, 37000},
    {5, L"ISOA2", 420000, 594000},
    {6, L"ISOA3", 297000, 420000},
    {7, L"ISOA3Rotated", 420000, 297000},
    {8, L"ISOA3Extra", 322000, 445000},
    {9, L"ISOA4", 210000, 297000},
    {10, L"ISOA4Rotated", 297000, 210000},
    {11, L"ISOA4Extra", 235500, 322300},
    {12, L"ISOA5", 148000, 210000},
    {13, L"ISOA5Rotated", 210000, 148000},
    {14, L"ISOA5Extra", 174000, 235000},
    {15, L"ISOA6", 105000, 148000},
    {16, L"ISOA6Rotated", 148000, 105000},
    {17, L"ISOA7", 74000, 105000},
    {18, L"ISOA8", 52000, 74000},
    {19, L"ISOA9", 37000, 52000},
    {20, L"ISOB0", 1000000, 1414000},
    {21, L"ISOB1", 707000, 1000000},
    {22, L"ISOB10", 31000, 44000},
    {23, L"ISOB2", 500000, 707000},
    {24, L"ISOB3", 353000, 500000},
    {25, L"ISOB4", 250000, 353000},
    {26, L"ISOB4Envelope", 250000, 353000},
    {27, L"ISOB5Envelope", 176000, 250000},
    {28, L"ISOB5Extra", 201000, 276000},
    {29, L"ISOB7", 88000, 125000},
    {30, L"ISOB8", 62000, 88000},
    {31, L"ISOB9", 44000, 62000},
    {32, L"ISOC0", 917000, 1297000},
    {33, L"ISOC1", 648000, 917000},
    {34, L"ISOC10", 28000, 40000},
    {35, L"ISOC2", 458000, 648000},
    {36, L"ISOC3", 324000, 458000},
    {37, L"ISOC3Envelope", 324000, 458000},
    {38, L"ISOC4", 229000, 324000},
    {39, L"ISOC4Envelope", 229000, 324000},
    {40, L"ISOC5", 162000, 229000},
    {41, L"ISOC5Envelope", 162000, 229000},
    {42, L"ISOC6", 114000, 162000},
    {43, L"ISOC6Envelope", 114000, 162000},
    {44, L"ISOC6C5Envelope", 114000, 229000},
    {45, L"ISOC7", 81000, 114000},
    {46, L"ISOC8", 57000, 81000},
    {47, L"ISOC9", 40000, 57000},
    {48, L"ISODLEnvelope", 110000, 220000},
    {49, L"ISODLEnvelopeRotated", 220000, 110000},
    {50, L"ISOSRA3", 320000, 450000},
    {51, L"JapanQuadrupleHagakiPostcard", 200000, 296000},
    {52, L"JISB0", 1030000, 1456000},
    {53, L"JISB1", 728000, 1030000},
    {54, L"JISB10", 32000, 45000},
    {55, L"JISB2", 515000, 728000},
    {56, L"JISB3", 364000, 515000},
    {57, L"JISB4", 257000, 364000},
    {58, L"JISB4Rotated", 364000, 257000},
    {59, L"JISB5", 182000, 257000},
    {60, L"JISB5Rotated", 257000, 182000},
    {61, L"JISB6", 128000, 182000},
    {62, L"JISB6Rotated", 182000, 128000},
    {63, L"JISB7", 91000, 128000},
    {64, L"JISB8", 64000, 91000},
    {65, L"JISB9", 45000, 64000},
    {66, L"JapanChou3Envelope", 120000, 235000},
    {67, L"JapanChou3EnvelopeRotated", 235000, 120000},
    {68, L"JapanChou4Envelope", 90000, 205000},
    {69, L"JapanChou4EnvelopeRotated", 205000, 90000},
    {70, L"JapanHagakiPostcard", 100000, 148000},
    {71, L"JapanHagakiPostcardRotated", 148000, 100000},
    {72, L"JapanKaku2Envelope", 240000, 332000},
    {73, L"JapanKaku2EnvelopeRotated", 332000, 240000},
    {74, L"JapanKaku3Envelope", 216000, 277000},
    {75, L"JapanKaku3EnvelopeRotated", 277000, 216000},
    {76, L"JapanYou4Envelope", 105000, 235000},
    {77, L"NorthAmerica10x11", 254000, 279400},
    {78, L"NorthAmerica10x14", 254000, 355600},
    {79, L"NorthAmerica11x17", 279400, 431800},
    {80, L"NorthAmerica9x11", 228600, 279400},
    {81, L"NorthAmericaArchitectureASheet", 228600, 304800},
    {82, L"NorthAmericaArchitectureBSheet", 304800, 457200},
    {83, L"NorthAmericaArchitectureCSheet", 457200, 609600},
    {84, L"NorthAmericaArchitectureDSheet", 609600, 914400},
    {85, L"NorthAmericaArchitectureESheet", 914400, 1219200},
    {86, L"NorthAmericaCSheet", 431800, 558800},
    {87, L"NorthAmericaDSheet", 558800, 863600},
    {88, L"NorthAmericaESheet", 863600, 1117600},
    {89, L"NorthAmericaExecutive", 184150, 266700},
    {90, L"NorthAmericaGermanLegalFanfold", 215900, 330200},
    {91, L"NorthAmericaGermanStandardFanfold", 215900, 304800},
    {92, L"NorthAmericaLegal", 215900, 355600},
    {93, L"NorthAmericaLegalExtra", 241300, 381000},
    {94, L"NorthAmericaLetter", 215900, 279400},
    {95, L"NorthAmericaLetterRotated", 279400, 215900},
    {96, L"NorthAmericaLetterExtra", 241300, 304800},
    {97, L"NorthAmericaLetterPlus", 215900, 322326},
    {98, L"NorthAmericaMonarchEnvelope", 98425, 177800},
    {99, L"NorthAmericaNote", 215900, 279400},
    {100, L"NorthAmericaNumber10Envelope", 104775, 241300},
    {101, L"NorthAmericaNumber10EnvelopeRotated", 241300, 104775},
    {102, L"NorthAmericaNumber9Envelope", 98425, 225425},
    {103, L"NorthAmericaNumber11Envelope", 114300, 263525},
    {104, L"NorthAmericaNumber12Envelope", 120650, 279400},
    {105, L"NorthAmericaNumber14Envelope", 127000, 292100},
    {106, L"NorthAmericaPersonalEnvelope", 92075, 165100},
    {107, L"NorthAmericaQuarto", 215000, 275000},
    {108, L"NorthAmericaStatement", 139700, 215900},
    {109, L"NorthAmericaSuperA", 227000, 356000},
    {110, L"NorthAmericaSuperB", 305000, 487000},
    {111, L"NorthAmericaTabloid", 279400, 431800},
    {112, L"NorthAmericaTabloidExtra", 296926, 457200},
    {113, L"OtherMetricA4Plus", 210000, 330000},
    {114, L"OtherMetricA3Plus", 329000, 483000},
    {115, L"OtherMetricFolio", 215900, 330200},
    {116, L"OtherMetricInviteEnvelope", 220000, 220000},
    {117, L"OtherMetricItalianEnvelope", 110000, 230000},
    {118, L"PRC1Envelope", 102000, 165000},
    {119, L"PRC1EnvelopeRotated", 165000, 102000},
    {120, L"PRC10Envelope", 324000, 458000},
    {121, L"PRC10EnvelopeRotated", 458000, 324000},
    {122, L"PRC16K", 146000, 215000},
    {123, L"PRC16KRotated", 215000, 146000},
    {124, L"PRC2Envelope", 102000, 176000},
    {125, L"PRC2EnvelopeRotated", 176000, 102000},
    {126, L"PRC32K", 97000, 151000},
    {127, L"PRC32KRotated", 151000, 97000},
    {128, L"PRC32KBig", 97000, 151000},
    {129, L"PRC3Envelope", 125000, 176000},
    {130, L"PRC3EnvelopeRotated", 176000, 125000},
    {131, L"PRC4Envelope", 110000, 208000},
    {132, L"PRC4EnvelopeRotated", 208000, 110000},
    {133, L"PRC5Envelope", 110000, 220000},
    {134, L"PRC5EnvelopeRotated", 220000, 110000},
    {135, L"PRC6Envelope", 120000, 230000},
    {136, L"PRC6EnvelopeRotated", 230000, 120000},
    {137, L"PRC7Envelope", 160000, 230000},
    {138, L"PRC7EnvelopeRotated", 230000, 160000},
    {139, L"PRC8Envelope", 120000, 309000},
    {140, L"PRC8EnvelopeRotated", 309000, 120000},
    {141, L"PRC9Envelope", 229000, 324000},
    {142, L"PRC9EnvelopeRotated", 324000, 229000},
    {143, L"Roll04Inch", 101600, 0},
    {144, L"Roll06Inch", 152400, 0},
    {145, L"Roll08Inch", 203200, 0},
    {146, L"Roll12Inch", 304800, 0},
    {147, L"Roll15Inch", 381000, 0},
    {148, L"Roll18Inch", 457200, 0},
    {149, L"Roll22Inch", 558800, 0},
    {150, L"Roll24Inch", 609600, 0},
    {151, L"Roll30Inch", 762000, 0},
    {152, L"Roll36Inch", 914400, 0},
    {153, L"Roll54Inch", 1371600, 0},
    {154, L"JapanDoubleHagakiPostcard", 200000, 148000},
    {155, L"JapanDoubleHagakiPostcardRotated", 148000, 200000},
    {156, L"JapanLPhoto", 89000, 127000},
    {157, L"Japan2LPhoto", 127000, 178000},
    {158, L"JapanYou1Envelope", 120000, 176000},
    {159, L"JapanYou2Envelope", 114000, 162000},
    {160, L"JapanYou3Envelope", 98000, 148000},
    {161, L"JapanYou4EnvelopeRotated", 235000, 105000},
    {162, L"JapanYou6Envelope", 98000, 190000},
    {163, L"JapanYou6EnvelopeRotated", 190000, 98000},
    {164, L"NorthAmerica4x6", 101600, 152400},
    {165, L"NorthAmerica4x8", 101600, 203200},
    {166, L"NorthAmerica5x7", 127000, 177800},
    {167, L"NorthAmerica8x10", 203200, 254000},
    {168, L"NorthAmerica10x12", 254000, 304800},
    {169, L"NorthAmerica14x17", 355600, 431800},
    {170, L"BusinessCard", 55000, 91000},
    {171, L"CreditCard", 54000, 86000},
};

TEST(MediaSizeTable, HoldsExactlyThePublishedRows) {
  const MediaSizeMap& table = GetMediaSizeTable();
  ASSERT_EQ(table.size(), std::size(kExpectedRows));
  auto row = table.begin();
  for (const ExpectedRow& expected : kExpectedRows) {
    SCOPED_TRACE(expected.id);
    ASSERT_NE(row, table.end());
    EXPECT_EQ(row->first, expected.id);
    EXPECT_EQ(row->second->id, expected.id);
    EXPECT_EQ(row->second->ns, 0);
    EXPECT_EQ(row->second->name, expected.name);
    EXPECT_EQ(row->second->size.width, expected.width);
    EXPECT_EQ(row->second->size.height, expected.height);

    const MediaSize& byId = GetMediaSizeById(expected.id);
    EXPECT_EQ(&byId, row->second.get());
    ++row;
  }
}

TEST(MediaSizeTable, EnumeratorsAreTheRowIds) {
  EXPECT_EQ(MediaSizeSchema::OptionUnknown, -1);
  EXPECT_EQ(MediaSizeSchema::CustomMediaSize, 0);
  EXPECT_EQ(MediaSizeSchema::ISOA10, 4);
  EXPECT_EQ(MediaSizeSchema::ISOA4, 9);
  EXPECT_EQ(MediaSizeSchema::Japan2LPhoto, 157);
  EXPECT_EQ(MediaSizeSchema::CreditCard, 171);
}

TEST(MediaSizeTable, LookupByIdFallsBackToOptionUnknown) {
  const MediaSize& a4 = GetMediaSizeById(9);
  EXPECT_EQ(a4.name, L"ISOA4");
  EXPECT_EQ(a4.size.width, 210000);
  EXPECT_EQ(a4.size.height, 297000);
  for (int id : {-1, -5, 172, 1000}) {
    SCOPED_TRACE(id);
    const MediaSize& row = GetMediaSizeById(id);
    EXPECT_EQ(row.id, -1);
    EXPECT_EQ(row.name, L"OptionUnknown");
    EXPECT_EQ(row.size.width, -1);
    EXPECT_EQ(row.size.height, -1);
  }
}

TEST(MediaSizeTable, LookupBySizeGivesTheFirstRowOfExactlyThatSize) {
  struct Case {
    int width;
    int height;
    int id;
  } cases[] = {
      {250000, 353000, 25},  // ISOB4, not ISOB4Envelope
      {215900, 279400, 94},  // NorthAmericaLetter, not NorthAmericaNote
      {0, 0, 0},             // CustomMediaSize
      {-1, -1, -1},          // OptionUnknown itself
      {210000, 297001, -1},  // a miss
      {101600, 0, 143},      // Roll04Inch
      {297000, 210000, 10},  // orientation matters: ISOA4Rotated
      {210000, 297000, 9},
      {324000, 458000, 36},  // ISOC3, ISOC3Envelope, PRC10Envelope
      {229000, 324000, 38},  // ISOC4, ISOC4Envelope, PRC9Envelope
      {162000, 229000, 40},
      {114000, 162000, 42},  // ISOC6, ISOC6Envelope, JapanYou2Envelope
      {110000, 220000, 48},
      {220000, 110000, 49},
      {279400, 431800, 79},  // NorthAmerica11x17, NorthAmericaTabloid
      {215900, 330200, 90},
      {97000, 151000, 126},  // PRC32K, PRC32KBig
      {0, 297000, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    EXPECT_EQ(GetMediaSizeBySize(MediaSizeValue{c.width, c.height}).id, c.id);
  }

  // Every row's size finds the lowest id of that size.
  std::map<std::pair<int, int>, int> first;
  for (const ExpectedRow& row : kExpectedRows) first.emplace(std::make_pair(row.width, row.height), row.id);
  for (const ExpectedRow& row : kExpectedRows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(GetMediaSizeBySize(MediaSizeValue{row.width, row.height}).id,
              first.at(std::make_pair(row.width, row.height)));
  }
}

TEST(MediaSizeTable, AddMediaSizeRefusesATextWithoutTheEnumScope) {
  testsupport::LogRecorder log;
  const std::size_t rows = GetMediaSizeTable().size();
  for (const wchar_t* text :
       {static_cast<const wchar_t*>(L"ISOA4"), static_cast<const wchar_t*>(L"MediaSizeSchema:ISOA4"),
        static_cast<const wchar_t*>(L""), static_cast<const wchar_t*>(nullptr)}) {
    try {
      AddMediaSize(text, 300, MediaSizeValue{1, 2});
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "Encounterd unexpect state.");
    }
  }
  EXPECT_EQ(GetMediaSizeTable().size(), rows);
  EXPECT_EQ(GetMediaSizeById(300).id, -1);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(MediaSizeTable, AddMediaSizeAddsOrReplacesAndInitializeRebuildsTheTable) {
  AddMediaSize(L"MediaSizeSchema::TestSheet", 300, MediaSizeValue{1000, 2000});
  AddMediaSize(L"MediaSizeSchema::Replaced", 9, MediaSizeValue{3, 4});
  // The name is what follows the enum scope, wherever the scope stands.
  AddMediaSize(L"x MediaSizeSchema::Odd", 301, MediaSizeValue{5, 6});
  EXPECT_EQ(GetMediaSizeById(301).name, L"Odd");
  EXPECT_EQ(GetMediaSizeTable().size(), std::size(kExpectedRows) + 2);
  const MediaSize& added = GetMediaSizeById(300);
  EXPECT_EQ(added.name, L"TestSheet");
  EXPECT_EQ(added.ns, 0);
  EXPECT_EQ(GetMediaSizeBySize(MediaSizeValue{1000, 2000}).id, 300);
  EXPECT_EQ(GetMediaSizeById(9).name, L"Replaced");
  EXPECT_EQ(GetMediaSizeBySize(MediaSizeValue{210000, 297000}).id, -1);

  InitializeMediaSizeTable();
  EXPECT_EQ(GetMediaSizeTable().size(), std::size(kExpectedRows));
  EXPECT_EQ(GetMediaSizeById(300).id, -1);
  EXPECT_EQ(GetMediaSizeById(301).id, -1);
  EXPECT_EQ(GetMediaSizeById(9).name, L"ISOA4");
}

}  // namespace
