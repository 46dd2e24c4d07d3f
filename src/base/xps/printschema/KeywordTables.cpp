#include "base/xps/printschema/KeywordTables.h"

#include "base/xps/printschema/MediaSizeTable.h"

namespace base {
namespace xps {
namespace printschema {

CollateFeature::CollateFeature() {
  AddQname(SchemaNamespaceKeywords, L"JobCollateAllDocuments");
  AddQname(SchemaNamespaceKeywords, L"DocumentCollate");
}

CollateOption::CollateOption() {
  AddQname(SchemaNamespaceKeywords, L"Collated");
  AddQname(SchemaNamespaceKeywords, L"Uncollated");
}

CopiesFeature::CopiesFeature() {
  AddQname(SchemaNamespaceKeywords, L"JobCopiesAllDocuments");
  AddQname(SchemaNamespaceKeywords, L"DocumentCopiesAllPages");
  AddQname(SchemaNamespaceKeywords, L"PageCopies");
}

DlutContentTypeFeature::DlutContentTypeFeature() {
  AddQname(SchemaNamespacePrivate, L"JobDlutContentType");
}

DlutContentTypeOption::DlutContentTypeOption() {
  AddQname(SchemaNamespacePrivate, L"DlutIndex");
}

DuplexFeature::DuplexFeature() {
  AddQname(SchemaNamespaceKeywords, L"JobDuplexAllDocumentsContiguously");
  AddQname(SchemaNamespaceKeywords, L"DocumentDuplex");
}

DuplexOption::DuplexOption() {
  AddQname(SchemaNamespaceKeywords, L"OneSided");
  AddQname(SchemaNamespaceKeywords, L"TwoSidedShortEdge");
  AddQname(SchemaNamespaceKeywords, L"TwoSidedLongEdge");
}

KeslTypeFeature::KeslTypeFeature() {
  AddQname(SchemaNamespacePrivate, L"JobKeslType");
}

KeslTypeOption::KeslTypeOption() {
  AddQname(SchemaNamespacePrivate, L"Type1");
  AddQname(SchemaNamespacePrivate, L"Type2");
  AddQname(SchemaNamespacePrivate, L"Type3");
  AddQname(SchemaNamespacePrivate, L"Type4");
  AddQname(SchemaNamespacePrivate, L"Type5");
  AddQname(SchemaNamespacePrivate, L"Type6");
  AddQname(SchemaNamespacePrivate, L"Type7");
  AddQname(SchemaNamespacePrivate, L"Type9");
}

KeslVersionFeature::KeslVersionFeature() {
  AddQname(SchemaNamespacePrivate, L"JobKeslVersion");
}

KeslVersionOption::KeslVersionOption() {
  AddQname(SchemaNamespacePrivate, L"Version1");
  AddQname(SchemaNamespacePrivate, L"Version2");
}

IcmModeFeature::IcmModeFeature() {
  AddQname(SchemaNamespacePrivate, L"JobIcmMode");
}

IcmModeOption::IcmModeOption() {
  AddQname(SchemaNamespacePrivate, L"None");
  AddQname(SchemaNamespacePrivate, L"OpAcct");
}

InputBinFeature::InputBinFeature() {
  AddQname(SchemaNamespaceKeywords, L"JobInputBin");
  AddQname(SchemaNamespaceKeywords, L"DocumentInputBin");
  AddQname(SchemaNamespaceKeywords, L"PageInputBin");
}

InputBinOption::InputBinOption() {
  AddQname(SchemaNamespaceKeywords, L"AutoSelect");
  AddQname(SchemaNamespaceKeywords, L"Manual");
  AddQname(SchemaNamespaceKeywords, L"Cassette");
  AddQname(SchemaNamespaceKeywords, L"Tractor");
  AddQname(SchemaNamespaceKeywords, L"AutoSheetFeeder");
  AddQname(SchemaNamespaceKeywords, L"Tray1");
  AddQname(SchemaNamespaceKeywords, L"Tray2");
  AddQname(SchemaNamespaceKeywords, L"Tray3");
  AddQname(SchemaNamespaceKeywords, L"Tray4");
  AddQname(SchemaNamespaceKeywords, L"Tray5");
}

InputBinFeedDirection::InputBinFeedDirection() {
  AddQname(SchemaNamespaceKeywords, L"LongEdgeFirst");
  AddQname(SchemaNamespaceKeywords, L"ShortEdgeFirst");
}

MediaSizeFeature::MediaSizeFeature() {
  AddQname(SchemaNamespaceKeywords, L"PageMediaSize");
}

NupDirectionFeature::NupDirectionFeature() {
  AddQname(SchemaNamespaceFixedPrivate, L"JobNUpContiguouslyPresentationOrder");
}

NupDirectionOption::NupDirectionOption() {
  AddQname(SchemaNamespaceFixedPrivate, L"RightorBottom");
  AddQname(SchemaNamespaceFixedPrivate, L"LeftorTop");
  AddQname(SchemaNamespaceFixedPrivate, L"RightBottom");
  AddQname(SchemaNamespaceFixedPrivate, L"BottomRight");
  AddQname(SchemaNamespaceFixedPrivate, L"LeftBottom");
  AddQname(SchemaNamespaceFixedPrivate, L"BottomLeft");
  AddQname(SchemaNamespaceFixedPrivate, L"RightTop");
  AddQname(SchemaNamespaceFixedPrivate, L"TopRight");
  AddQname(SchemaNamespaceFixedPrivate, L"LeftTop");
  AddQname(SchemaNamespaceFixedPrivate, L"TopLeft");
}

NupFeature::NupFeature() {
  AddQname(SchemaNamespaceKeywords, L"JobNUpAllDocumentsContiguously");
  AddQname(SchemaNamespaceKeywords, L"DocumentNUp");
}

OptionalPjlJobAttributesFeature::OptionalPjlJobAttributesFeature() {
  AddQname(SchemaNamespacePrivate, L"JobOptionalPjlJobAttributes");
}

OptionalPjlJobAttributesOption::OptionalPjlJobAttributesOption() {
  AddQname(SchemaNamespacePrivate, L"ImageParameters");
}

OrientationFeature::OrientationFeature() {
  AddQname(SchemaNamespaceKeywords, L"PageOrientation");
}

OrientationOption::OrientationOption() {
  AddQname(SchemaNamespaceKeywords, L"Landscape");
  AddQname(SchemaNamespaceKeywords, L"Portrait");
  AddQname(SchemaNamespaceKeywords, L"ReverseLandscape");
  AddQname(SchemaNamespaceKeywords, L"ReversePortrait");
}

OutputColorFeature::OutputColorFeature() {
  AddQname(SchemaNamespaceKeywords, L"PageOutputColor");
}

OutputColorOption::OutputColorOption() {
  AddQname(SchemaNamespaceKeywords, L"Color");
  AddQname(SchemaNamespaceKeywords, L"Grayscale");
  AddQname(SchemaNamespaceKeywords, L"Monochrome");
}

ResolutionFeature::ResolutionFeature() {
  AddQname(SchemaNamespaceKeywords, L"PageResolution");
}

ResolutionOption::ResolutionOption() {
  AddQname(SchemaNamespacePrivate, L"DPI300");
  AddQname(SchemaNamespacePrivate, L"DPI600");
  AddQname(SchemaNamespacePrivate, L"DPI1200");
}

ScalingFeature::ScalingFeature() {
  AddQname(SchemaNamespaceKeywords, L"PageScaling");
}

ScalingOption::ScalingOption() {
  AddQname(SchemaNamespaceKeywords, L"Custom");
  AddQname(SchemaNamespaceKeywords, L"CustomSquare");
  AddQname(SchemaNamespaceKeywords, L"FitApplicationBleedSizeToPageImageableSize");
  AddQname(SchemaNamespaceKeywords, L"FitApplicationContentSizeToPageImageableSize");
  AddQname(SchemaNamespaceKeywords, L"FitApplicationMediaSizeToPageImageableSize");
  AddQname(SchemaNamespaceKeywords, L"FitApplicationMediaSizeToPageMediaSize");
  AddQname(SchemaNamespaceKeywords, L"None");
  AddQname(SchemaNamespacePrivate, L"FitApplicationImageableSizeToImageableSize");
}

// The media size options are the rows 0 to 171 of the media size table, in id
// order, so that an option's value is its media size id.
MediaSizeOption::MediaSizeOption() {
  for (int id = 0; id <= 171; ++id) {
    const MediaSize& row = GetMediaSizeById(id);
    AddQname(row.ns, row.name.c_str());
  }
}

const CollateFeature& CollateFeature::Instance() {
  static const CollateFeature instance;
  return instance;
}

const CollateOption& CollateOption::Instance() {
  static const CollateOption instance;
  return instance;
}

const CopiesFeature& CopiesFeature::Instance() {
  static const CopiesFeature instance;
  return instance;
}

const DlutContentTypeFeature& DlutContentTypeFeature::Instance() {
  static const DlutContentTypeFeature instance;
  return instance;
}

const DlutContentTypeOption& DlutContentTypeOption::Instance() {
  static const DlutContentTypeOption instance;
  return instance;
}

const DuplexFeature& DuplexFeature::Instance() {
  static const DuplexFeature instance;
  return instance;
}

const DuplexOption& DuplexOption::Instance() {
  static const DuplexOption instance;
  return instance;
}

const KeslTypeFeature& KeslTypeFeature::Instance() {
  static const KeslTypeFeature instance;
  return instance;
}

const KeslTypeOption& KeslTypeOption::Instance() {
  static const KeslTypeOption instance;
  return instance;
}

const KeslVersionFeature& KeslVersionFeature::Instance() {
  static const KeslVersionFeature instance;
  return instance;
}

const KeslVersionOption& KeslVersionOption::Instance() {
  static const KeslVersionOption instance;
  return instance;
}

const IcmModeFeature& IcmModeFeature::Instance() {
  static const IcmModeFeature instance;
  return instance;
}

const IcmModeOption& IcmModeOption::Instance() {
  static const IcmModeOption instance;
  return instance;
}

const InputBinFeature& InputBinFeature::Instance() {
  static const InputBinFeature instance;
  return instance;
}

const InputBinOption& InputBinOption::Instance() {
  static const InputBinOption instance;
  return instance;
}

const InputBinFeedDirection& InputBinFeedDirection::Instance() {
  static const InputBinFeedDirection instance;
  return instance;
}

const MediaSizeFeature& MediaSizeFeature::Instance() {
  static const MediaSizeFeature instance;
  return instance;
}

const MediaSizeOption& MediaSizeOption::Instance() {
  static const MediaSizeOption instance;
  return instance;
}

const NupDirectionFeature& NupDirectionFeature::Instance() {
  static const NupDirectionFeature instance;
  return instance;
}

const NupDirectionOption& NupDirectionOption::Instance() {
  static const NupDirectionOption instance;
  return instance;
}

const NupFeature& NupFeature::Instance() {
  static const NupFeature instance;
  return instance;
}

const OptionalPjlJobAttributesFeature& OptionalPjlJobAttributesFeature::Instance() {
  static const OptionalPjlJobAttributesFeature instance;
  return instance;
}

const OptionalPjlJobAttributesOption& OptionalPjlJobAttributesOption::Instance() {
  static const OptionalPjlJobAttributesOption instance;
  return instance;
}

const OrientationFeature& OrientationFeature::Instance() {
  static const OrientationFeature instance;
  return instance;
}

const OrientationOption& OrientationOption::Instance() {
  static const OrientationOption instance;
  return instance;
}

const OutputColorFeature& OutputColorFeature::Instance() {
  static const OutputColorFeature instance;
  return instance;
}

const OutputColorOption& OutputColorOption::Instance() {
  static const OutputColorOption instance;
  return instance;
}

const ResolutionFeature& ResolutionFeature::Instance() {
  static const ResolutionFeature instance;
  return instance;
}

const ResolutionOption& ResolutionOption::Instance() {
  static const ResolutionOption instance;
  return instance;
}

const ScalingFeature& ScalingFeature::Instance() {
  static const ScalingFeature instance;
  return instance;
}

const ScalingOption& ScalingOption::Instance() {
  static const ScalingOption instance;
  return instance;
}

namespace {

// Builds every table while the module loads, before DllMain runs, so that the
// tables are only read afterwards, from any thread. They are destroyed at
// unload in the reverse order.
struct LoadTimeTables {
  LoadTimeTables() {
    CollateFeature::Instance();
    CollateOption::Instance();
    CopiesFeature::Instance();
    DlutContentTypeFeature::Instance();
    DlutContentTypeOption::Instance();
    DuplexFeature::Instance();
    DuplexOption::Instance();
    KeslTypeFeature::Instance();
    KeslTypeOption::Instance();
    KeslVersionFeature::Instance();
    KeslVersionOption::Instance();
    IcmModeFeature::Instance();
    IcmModeOption::Instance();
    InputBinFeature::Instance();
    InputBinOption::Instance();
    InputBinFeedDirection::Instance();
    GetMediaSizeTable();
    MediaSizeFeature::Instance();
    MediaSizeOption::Instance();
    NupDirectionFeature::Instance();
    NupDirectionOption::Instance();
    NupFeature::Instance();
    OptionalPjlJobAttributesFeature::Instance();
    OptionalPjlJobAttributesOption::Instance();
    OrientationFeature::Instance();
    OrientationOption::Instance();
    OutputColorFeature::Instance();
    OutputColorOption::Instance();
    ResolutionFeature::Instance();
    ResolutionOption::Instance();
    ScalingFeature::Instance();
    ScalingOption::Instance();
  }
};
const LoadTimeTables g_loadTimeTables;

}  // namespace

}  // namespace printschema
}  // namespace xps
}  // namespace base
