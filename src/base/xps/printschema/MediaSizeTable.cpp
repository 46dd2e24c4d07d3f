#include "base/xps/printschema/MediaSizeTable.h"

#include <memory>
#include <stdexcept>

#include "base/xps/printschema/SchemaEnums.h"
#include "base/xps/printschema/SchemaNamespace.h"

namespace base {
namespace xps {
namespace printschema {

namespace {

const wchar_t kEnumScope[] = L"MediaSizeSchema::";
constexpr std::size_t kEnumScopeLength = sizeof(kEnumScope) / sizeof(kEnumScope[0]) - 1;

// Destroyed at unload after the keyword tables built from it: it is first
// built by the load-time initialiser, after the tables that come before it.
std::unique_ptr<MediaSizeMap>& Storage() {
  static std::unique_ptr<MediaSizeMap> table;
  return table;
}

void AddRow(MediaSizeMap& table, const wchar_t* text, int id, const MediaSizeValue& size) {
  const std::wstring copy = text ? std::wstring(text) : std::wstring();
  const std::size_t scope = copy.find(kEnumScope);
  if (scope == std::wstring::npos) throw std::logic_error("Encounterd unexpect state.");
  // The name is what follows the enum scope (for the built-in rows the scope is
  // the start of the text).
  const std::wstring name = copy.substr(scope + kEnumScopeLength);
  table[id] = boost::shared_ptr<MediaSize>(new MediaSize{SchemaNamespaceKeywords, name, id, size});
}

// The id is the enumerator's value and the text its spelling, so the table and
// MediaSizeSchema::eOption cannot drift apart.
#define MEDIA_SIZE_ROW(enumerator, width, height) \
  AddRow(*table, L"" #enumerator, enumerator, MediaSizeValue{width, height})

std::unique_ptr<MediaSizeMap> BuildTable() {
  std::unique_ptr<MediaSizeMap> table(new MediaSizeMap);
  MEDIA_SIZE_ROW(MediaSizeSchema::OptionUnknown, -1, -1);
  MEDIA_SIZE_ROW(MediaSizeSchema::CustomMediaSize, 0, 0);
  MEDIA_SIZE_ROW(MediaSizeSchema::PSCustomMediaSize, 0, 0);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA0, 841000, 1189000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA1, 594000, 841000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA10, 26000, 37000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA2, 420000, 594000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA3, 297000, 420000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA3Rotated, 420000, 297000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA3Extra, 322000, 445000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA4, 210000, 297000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA4Rotated, 297000, 210000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA4Extra, 235500, 322300);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA5, 148000, 210000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA5Rotated, 210000, 148000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA5Extra, 174000, 235000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA6, 105000, 148000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA6Rotated, 148000, 105000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA7, 74000, 105000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA8, 52000, 74000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOA9, 37000, 52000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOB0, 1000000, 1414000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOB1, 707000, 1000000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOB10, 31000, 44000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOB2, 500000, 707000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOB3, 353000, 500000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOB4, 250000, 353000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOB4Envelope, 250000, 353000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOB5Envelope, 176000, 250000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOB5Extra, 201000, 276000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOB7, 88000, 125000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOB8, 62000, 88000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOB9, 44000, 62000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC0, 917000, 1297000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC1, 648000, 917000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC10, 28000, 40000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC2, 458000, 648000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC3, 324000, 458000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC3Envelope, 324000, 458000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC4, 229000, 324000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC4Envelope, 229000, 324000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC5, 162000, 229000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC5Envelope, 162000, 229000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC6, 114000, 162000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC6Envelope, 114000, 162000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC6C5Envelope, 114000, 229000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC7, 81000, 114000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC8, 57000, 81000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOC9, 40000, 57000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISODLEnvelope, 110000, 220000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISODLEnvelopeRotated, 220000, 110000);
  MEDIA_SIZE_ROW(MediaSizeSchema::ISOSRA3, 320000, 450000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanQuadrupleHagakiPostcard, 200000, 296000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JISB0, 1030000, 1456000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JISB1, 728000, 1030000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JISB10, 32000, 45000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JISB2, 515000, 728000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JISB3, 364000, 515000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JISB4, 257000, 364000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JISB4Rotated, 364000, 257000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JISB5, 182000, 257000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JISB5Rotated, 257000, 182000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JISB6, 128000, 182000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JISB6Rotated, 182000, 128000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JISB7, 91000, 128000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JISB8, 64000, 91000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JISB9, 45000, 64000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanChou3Envelope, 120000, 235000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanChou3EnvelopeRotated, 235000, 120000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanChou4Envelope, 90000, 205000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanChou4EnvelopeRotated, 205000, 90000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanHagakiPostcard, 100000, 148000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanHagakiPostcardRotated, 148000, 100000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanKaku2Envelope, 240000, 332000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanKaku2EnvelopeRotated, 332000, 240000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanKaku3Envelope, 216000, 277000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanKaku3EnvelopeRotated, 277000, 216000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanYou4Envelope, 105000, 235000);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmerica10x11, 254000, 279400);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmerica10x14, 254000, 355600);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmerica11x17, 279400, 431800);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmerica9x11, 228600, 279400);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaArchitectureASheet, 228600, 304800);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaArchitectureBSheet, 304800, 457200);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaArchitectureCSheet, 457200, 609600);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaArchitectureDSheet, 609600, 914400);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaArchitectureESheet, 914400, 1219200);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaCSheet, 431800, 558800);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaDSheet, 558800, 863600);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaESheet, 863600, 1117600);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaExecutive, 184150, 266700);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaGermanLegalFanfold, 215900, 330200);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaGermanStandardFanfold, 215900, 304800);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaLegal, 215900, 355600);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaLegalExtra, 241300, 381000);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaLetter, 215900, 279400);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaLetterRotated, 279400, 215900);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaLetterExtra, 241300, 304800);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaLetterPlus, 215900, 322326);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaMonarchEnvelope, 98425, 177800);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaNote, 215900, 279400);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaNumber10Envelope, 104775, 241300);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaNumber10EnvelopeRotated, 241300, 104775);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaNumber9Envelope, 98425, 225425);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaNumber11Envelope, 114300, 263525);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaNumber12Envelope, 120650, 279400);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaNumber14Envelope, 127000, 292100);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaPersonalEnvelope, 92075, 165100);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaQuarto, 215000, 275000);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaStatement, 139700, 215900);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaSuperA, 227000, 356000);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaSuperB, 305000, 487000);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaTabloid, 279400, 431800);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmericaTabloidExtra, 296926, 457200);
  MEDIA_SIZE_ROW(MediaSizeSchema::OtherMetricA4Plus, 210000, 330000);
  MEDIA_SIZE_ROW(MediaSizeSchema::OtherMetricA3Plus, 329000, 483000);
  MEDIA_SIZE_ROW(MediaSizeSchema::OtherMetricFolio, 215900, 330200);
  MEDIA_SIZE_ROW(MediaSizeSchema::OtherMetricInviteEnvelope, 220000, 220000);
  MEDIA_SIZE_ROW(MediaSizeSchema::OtherMetricItalianEnvelope, 110000, 230000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC1Envelope, 102000, 165000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC1EnvelopeRotated, 165000, 102000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC10Envelope, 324000, 458000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC10EnvelopeRotated, 458000, 324000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC16K, 146000, 215000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC16KRotated, 215000, 146000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC2Envelope, 102000, 176000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC2EnvelopeRotated, 176000, 102000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC32K, 97000, 151000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC32KRotated, 151000, 97000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC32KBig, 97000, 151000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC3Envelope, 125000, 176000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC3EnvelopeRotated, 176000, 125000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC4Envelope, 110000, 208000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC4EnvelopeRotated, 208000, 110000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC5Envelope, 110000, 220000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC5EnvelopeRotated, 220000, 110000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC6Envelope, 120000, 230000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC6EnvelopeRotated, 230000, 120000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC7Envelope, 160000, 230000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC7EnvelopeRotated, 230000, 160000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC8Envelope, 120000, 309000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC8EnvelopeRotated, 309000, 120000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC9Envelope, 229000, 324000);
  MEDIA_SIZE_ROW(MediaSizeSchema::PRC9EnvelopeRotated, 324000, 229000);
  MEDIA_SIZE_ROW(MediaSizeSchema::Roll04Inch, 101600, 0);
  MEDIA_SIZE_ROW(MediaSizeSchema::Roll06Inch, 152400, 0);
  MEDIA_SIZE_ROW(MediaSizeSchema::Roll08Inch, 203200, 0);
  MEDIA_SIZE_ROW(MediaSizeSchema::Roll12Inch, 304800, 0);
  MEDIA_SIZE_ROW(MediaSizeSchema::Roll15Inch, 381000, 0);
  MEDIA_SIZE_ROW(MediaSizeSchema::Roll18Inch, 457200, 0);
  MEDIA_SIZE_ROW(MediaSizeSchema::Roll22Inch, 558800, 0);
  MEDIA_SIZE_ROW(MediaSizeSchema::Roll24Inch, 609600, 0);
  MEDIA_SIZE_ROW(MediaSizeSchema::Roll30Inch, 762000, 0);
  MEDIA_SIZE_ROW(MediaSizeSchema::Roll36Inch, 914400, 0);
  MEDIA_SIZE_ROW(MediaSizeSchema::Roll54Inch, 1371600, 0);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanDoubleHagakiPostcard, 200000, 148000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanDoubleHagakiPostcardRotated, 148000, 200000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanLPhoto, 89000, 127000);
  MEDIA_SIZE_ROW(MediaSizeSchema::Japan2LPhoto, 127000, 178000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanYou1Envelope, 120000, 176000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanYou2Envelope, 114000, 162000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanYou3Envelope, 98000, 148000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanYou4EnvelopeRotated, 235000, 105000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanYou6Envelope, 98000, 190000);
  MEDIA_SIZE_ROW(MediaSizeSchema::JapanYou6EnvelopeRotated, 190000, 98000);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmerica4x6, 101600, 152400);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmerica4x8, 101600, 203200);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmerica5x7, 127000, 177800);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmerica8x10, 203200, 254000);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmerica10x12, 254000, 304800);
  MEDIA_SIZE_ROW(MediaSizeSchema::NorthAmerica14x17, 355600, 431800);
  MEDIA_SIZE_ROW(MediaSizeSchema::BusinessCard, 55000, 91000);
  MEDIA_SIZE_ROW(MediaSizeSchema::CreditCard, 54000, 86000);  return table;
}

#undef MEDIA_SIZE_ROW

const MediaSizeMap& EnsureTable() {
  // Once, also when the first lookups come from several threads.
  static const bool built = [] {
    if (!Storage()) InitializeMediaSizeTable();
    return true;
  }();
  (void)built;
  return *Storage();
}

}  // namespace

void InitializeMediaSizeTable() {
  // Built aside, so that a failure leaves no half-built table behind.
  std::unique_ptr<MediaSizeMap> table = BuildTable();
  Storage() = std::move(table);
}

void AddMediaSize(const wchar_t* text, int id, const MediaSizeValue& size) {
  EnsureTable();
  AddRow(*Storage(), text, id, size);
}

const MediaSize& GetMediaSizeById(int id) {
  const MediaSizeMap& table = EnsureTable();
  MediaSizeMap::const_iterator row = table.find(id);
  if (row == table.end()) row = table.find(MediaSizeSchema::OptionUnknown);
  return *row->second;
}

const MediaSize& GetMediaSizeBySize(const MediaSizeValue& size) {
  const MediaSizeMap& table = EnsureTable();
  for (const auto& row : table) {
    if (row.second->size.width == size.width && row.second->size.height == size.height) return *row.second;
  }
  return *table.find(MediaSizeSchema::OptionUnknown)->second;
}

const MediaSizeMap& GetMediaSizeTable() { return EnsureTable(); }

}  // namespace printschema
}  // namespace xps
}  // namespace base
