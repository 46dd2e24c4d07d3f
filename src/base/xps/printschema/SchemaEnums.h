// The enums of the Print Schema keyword families. The value of an enumerator is
// the index of its keyword in the family's table; the media size options are the
// ids of the media size table.
#pragma once

namespace base {
namespace xps {
namespace printschema {

struct CollateSchema {
  enum eFeature : int {
    JobCollateAllDocuments = 0,
    DocumentCollate = 1,
  };
  enum eOption : int {
    Collated = 0,
    Uncollated = 1,
  };
};

struct CopiesSchema {
  enum eFeature : int {
    JobCopiesAllDocuments = 0,
    DocumentCopiesAllPages = 1,
    PageCopies = 2,
  };
};

struct DlutContentTypeSchema {
  enum eFeature : int {
    JobDlutContentType = 0,
  };
  enum eOption : int {
    DlutIndex = 0,
  };
};

struct DuplexSchema {
  enum eFeature : int {
    JobDuplexAllDocumentsContiguously = 0,
    DocumentDuplex = 1,
  };
  enum eOption : int {
    OneSided = 0,
    TwoSidedShortEdge = 1,
    TwoSidedLongEdge = 2,
  };
};

struct KeslTypeSchema {
  enum eFeature : int {
    JobKeslType = 0,
  };
  enum eOption : int {
    Type1 = 0,
    Type2 = 1,
    Type3 = 2,
    Type4 = 3,
    Type5 = 4,
    Type6 = 5,
    Type7 = 6,
    Type9 = 7,
  };
};

struct KeslVersionSchema {
  enum eFeature : int {
    JobKeslVersion = 0,
  };
  enum eOption : int {
    Version1 = 0,
    Version2 = 1,
  };
};

struct IcmModeSchema {
  enum eFeature : int {
    JobIcmMode = 0,
  };
  enum eOption : int {
    None = 0,
    OpAcct = 1,
  };
};

struct InputBinSchema {
  enum eFeature : int {
    JobInputBin = 0,
    DocumentInputBin = 1,
    PageInputBin = 2,
  };
  enum eOption : int {
    AutoSelect = 0,
    Manual = 1,
    Cassette = 2,
    Tractor = 3,
    AutoSheetFeeder = 4,
    Tray1 = 5,
    Tray2 = 6,
    Tray3 = 7,
    Tray4 = 8,
    Tray5 = 9,
  };
  enum eFeedDirection : int {
    LongEdgeFirst = 0,
    ShortEdgeFirst = 1,
  };
};

struct MediaSizeSchema {
  enum eFeature : int {
    PageMediaSize = 0,
  };
  enum eOption : int {
    OptionUnknown = -1,
    CustomMediaSize = 0,
    PSCustomMediaSize = 1,
    ISOA0 = 2,
    ISOA1 = 3,
    ISOA10 = 4,
    ISOA2 = 5,
    ISOA3 = 6,
    ISOA3Rotated = 7,
    ISOA3Extra = 8,
    ISOA4 = 9,
    ISOA4Rotated = 10,
    ISOA4Extra = 11,
    ISOA5 = 12,
    ISOA5Rotated = 13,
    ISOA5Extra = 14,
    ISOA6 = 15,
    ISOA6Rotated = 16,
    ISOA7 = 17,
    ISOA8 = 18,
    ISOA9 = 19,
    ISOB0 = 20,
    ISOB1 = 21,
    ISOB10 = 22,
    ISOB2 = 23,
    ISOB3 = 24,
    ISOB4 = 25,
    ISOB4Envelope = 26,
    ISOB5Envelope = 27,
    ISOB5Extra = 28,
    ISOB7 = 29,
    ISOB8 = 30,
    ISOB9 = 31,
    ISOC0 = 32,
    ISOC1 = 33,
    ISOC10 = 34,
    ISOC2 = 35,
    ISOC3 = 36,
    ISOC3Envelope = 37,
    ISOC4 = 38,
    ISOC4Envelope = 39,
    ISOC5 = 40,
    ISOC5Envelope = 41,
    ISOC6 = 42,
    ISOC6Envelope = 43,
    ISOC6C5Envelope = 44,
    ISOC7 = 45,
    ISOC8 = 46,
    ISOC9 = 47,
    ISODLEnvelope = 48,
    ISODLEnvelopeRotated = 49,
    ISOSRA3 = 50,
    JapanQuadrupleHagakiPostcard = 51,
    JISB0 = 52,
    JISB1 = 53,
    JISB10 = 54,
    JISB2 = 55,
    JISB3 = 56,
    JISB4 = 57,
    JISB4Rotated = 58,
    JISB5 = 59,
    JISB5Rotated = 60,
    JISB6 = 61,
    JISB6Rotated = 62,
    JISB7 = 63,
    JISB8 = 64,
    JISB9 = 65,
    JapanChou3Envelope = 66,
    JapanChou3EnvelopeRotated = 67,
    JapanChou4Envelope = 68,
    JapanChou4EnvelopeRotated = 69,
    JapanHagakiPostcard = 70,
    JapanHagakiPostcardRotated = 71,
    JapanKaku2Envelope = 72,
    JapanKaku2EnvelopeRotated = 73,
    JapanKaku3Envelope = 74,
    JapanKaku3EnvelopeRotated = 75,
    JapanYou4Envelope = 76,
    NorthAmerica10x11 = 77,
    NorthAmerica10x14 = 78,
    NorthAmerica11x17 = 79,
    NorthAmerica9x11 = 80,
    NorthAmericaArchitectureASheet = 81,
    NorthAmericaArchitectureBSheet = 82,
    NorthAmericaArchitectureCSheet = 83,
    NorthAmericaArchitectureDSheet = 84,
    NorthAmericaArchitectureESheet = 85,
    NorthAmericaCSheet = 86,
    NorthAmericaDSheet = 87,
    NorthAmericaESheet = 88,
    NorthAmericaExecutive = 89,
    NorthAmericaGermanLegalFanfold = 90,
    NorthAmericaGermanStandardFanfold = 91,
    NorthAmericaLegal = 92,
    NorthAmericaLegalExtra = 93,
    NorthAmericaLetter = 94,
    NorthAmericaLetterRotated = 95,
    NorthAmericaLetterExtra = 96,
    NorthAmericaLetterPlus = 97,
    NorthAmericaMonarchEnvelope = 98,
    NorthAmericaNote = 99,
    NorthAmericaNumber10Envelope = 100,
    NorthAmericaNumber10EnvelopeRotated = 101,
    NorthAmericaNumber9Envelope = 102,
    NorthAmericaNumber11Envelope = 103,
    NorthAmericaNumber12Envelope = 104,
    NorthAmericaNumber14Envelope = 105,
    NorthAmericaPersonalEnvelope = 106,
    NorthAmericaQuarto = 107,
    NorthAmericaStatement = 108,
    NorthAmericaSuperA = 109,
    NorthAmericaSuperB = 110,
    NorthAmericaTabloid = 111,
    NorthAmericaTabloidExtra = 112,
    OtherMetricA4Plus = 113,
    OtherMetricA3Plus = 114,
    OtherMetricFolio = 115,
    OtherMetricInviteEnvelope = 116,
    OtherMetricItalianEnvelope = 117,
    PRC1Envelope = 118,
    PRC1EnvelopeRotated = 119,
    PRC10Envelope = 120,
    PRC10EnvelopeRotated = 121,
    PRC16K = 122,
    PRC16KRotated = 123,
    PRC2Envelope = 124,
    PRC2EnvelopeRotated = 125,
    PRC32K = 126,
    PRC32KRotated = 127,
    PRC32KBig = 128,
    PRC3Envelope = 129,
    PRC3EnvelopeRotated = 130,
    PRC4Envelope = 131,
    PRC4EnvelopeRotated = 132,
    PRC5Envelope = 133,
    PRC5EnvelopeRotated = 134,
    PRC6Envelope = 135,
    PRC6EnvelopeRotated = 136,
    PRC7Envelope = 137,
    PRC7EnvelopeRotated = 138,
    PRC8Envelope = 139,
    PRC8EnvelopeRotated = 140,
    PRC9Envelope = 141,
    PRC9EnvelopeRotated = 142,
    Roll04Inch = 143,
    Roll06Inch = 144,
    Roll08Inch = 145,
    Roll12Inch = 146,
    Roll15Inch = 147,
    Roll18Inch = 148,
    Roll22Inch = 149,
    Roll24Inch = 150,
    Roll30Inch = 151,
    Roll36Inch = 152,
    Roll54Inch = 153,
    JapanDoubleHagakiPostcard = 154,
    JapanDoubleHagakiPostcardRotated = 155,
    JapanLPhoto = 156,
    Japan2LPhoto = 157,
    JapanYou1Envelope = 158,
    JapanYou2Envelope = 159,
    JapanYou3Envelope = 160,
    JapanYou4EnvelopeRotated = 161,
    JapanYou6Envelope = 162,
    JapanYou6EnvelopeRotated = 163,
    NorthAmerica4x6 = 164,
    NorthAmerica4x8 = 165,
    NorthAmerica5x7 = 166,
    NorthAmerica8x10 = 167,
    NorthAmerica10x12 = 168,
    NorthAmerica14x17 = 169,
    BusinessCard = 170,
    CreditCard = 171,
  };
};

struct NupDirectionSchema {
  enum eFeature : int {
    JobNUpContiguouslyPresentationOrder = 0,
  };
  enum eOption : int {
    RightorBottom = 0,
    LeftorTop = 1,
    RightBottom = 2,
    BottomRight = 3,
    LeftBottom = 4,
    BottomLeft = 5,
    RightTop = 6,
    TopRight = 7,
    LeftTop = 8,
    TopLeft = 9,
  };
};

struct NupSchema {
  enum eFeature : int {
    JobNUpAllDocumentsContiguously = 0,
    DocumentNUp = 1,
  };
  // No keyword table serves the N-up option; the enum exists for the N-up data object.
  enum eOption : int {};
};

struct OptionalPjlJobAttributesSchema {
  enum eFeature : int {
    JobOptionalPjlJobAttributes = 0,
  };
  enum eOption : int {
    ImageParameters = 0,
  };
};

struct OrientationSchema {
  enum eFeature : int {
    PageOrientation = 0,
  };
  enum eOption : int {
    Landscape = 0,
    Portrait = 1,
    ReverseLandscape = 2,
    ReversePortrait = 3,
  };
};

struct OutputColorSchema {
  enum eFeature : int {
    PageOutputColor = 0,
  };
  enum eOption : int {
    Color = 0,
    Grayscale = 1,
    Monochrome = 2,
  };
};

struct ResolutionSchema {
  enum eFeature : int {
    PageResolution = 0,
  };
  enum eOption : int {
    DPI300 = 0,
    DPI600 = 1,
    DPI1200 = 2,
  };
};

struct ScalingSchema {
  enum eFeature : int {
    PageScaling = 0,
  };
  enum eOption : int {
    Custom = 0,
    CustomSquare = 1,
    FitApplicationBleedSizeToPageImageableSize = 2,
    FitApplicationContentSizeToPageImageableSize = 3,
    FitApplicationMediaSizeToPageImageableSize = 4,
    FitApplicationMediaSizeToPageMediaSize = 5,
    None = 6,
    FitApplicationImageableSizeToImageableSize = 7,
  };
};
}  // namespace printschema
}  // namespace xps
}  // namespace base
