#include <gtest/gtest.h>

#include <string>

#include "PrintSchemaTestSupport.h"
#include "base/xps/printschema/ImageableAreaHandler.h"

namespace {

using namespace base::xps::printschema;
using namespace printschematest;

class ImageableAreaTest : public PrintSchemaTest {};

const ImageableArea kBefore{1, 2, 3, 4, 5, 6};

std::wstring Value(const std::wstring& name, const std::wstring& value) {
  return L"<psf:Property name=\"psk:" + name + L"\"><psf:Value xsi:type=\"xsd:integer\">" + value +
         L"</psf:Value></psf:Property>";
}

// A PrintCapabilities whose PageImageableSize holds the given children.
CComPtr<IXMLDOMDocument2> Capabilities(const std::wstring& inner) {
  return LoadXml(std::wstring(L"<psf:PrintCapabilities xmlns:psf=\"") + kFw + L"\" xmlns:psk=\"" + kKw +
                 L"\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                 L" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><psf:Property name=\"psk:PageImageableSize\">" +
                 inner + L"</psf:Property></psf:PrintCapabilities>");
}

std::wstring Area(const std::wstring& ow, const std::wstring& oh, const std::wstring& ew, const std::wstring& eh) {
  return L"<psf:Property name=\"psk:ImageableArea\">" + Value(L"OriginWidth", ow) + Value(L"OriginHeight", oh) +
         Value(L"ExtentWidth", ew) + Value(L"ExtentHeight", eh) + L"</psf:Property>";
}

TEST_F(ImageableAreaTest, ParsesPageImageableSize) {
  ImageableArea area = kBefore;
  ImageableAreaHandler(nullptr).ParseImageableArea(LoadFixture("capabilities-imageable.xml"), area);
  EXPECT_EQ(area, (ImageableArea{210000, 297000, 4000, 4000, 206000, 293000}));
}

TEST_F(ImageableAreaTest, IncompleteOrOddCapabilities) {
  const std::wstring sizes = Value(L"ImageableSizeWidth", L"210000") + Value(L"ImageableSizeHeight", L"297000");
  struct Case {
    const char* what;
    CComPtr<IXMLDOMDocument2> doc;
    ImageableArea area;
  } cases[] = {
      {"no ImageableArea", Capabilities(sizes), kBefore},
      {"no extent height",
       Capabilities(sizes + L"<psf:Property name=\"psk:ImageableArea\">" + Value(L"OriginWidth", L"1") +
                    Value(L"OriginHeight", L"1") + Value(L"ExtentWidth", L"1") + L"</psf:Property>"),
       kBefore},
      {"no sizes", Capabilities(Area(L"1", L"2", L"3", L"4")), kBefore},
      {"an empty value", Capabilities(sizes + Area(L"1", L"2", L"", L"4")), kBefore},
      {"values that are not numbers read as 0", Capabilities(sizes + Area(L"abc", L"2", L"3x", L"4")),
       {210000, 297000, 0, 2, 3, 6}},
      {"saturated values", Capabilities(sizes + Area(L"-99999999999", L"0", L"99999999999", L"0")),
       {210000, 297000, -2147483647 - 1, 0, -1, 0}},
      {"an edge beyond the int32 range", Capabilities(sizes + Area(L"2147483000", L"0", L"1000", L"0")), kBefore},
      {"no PageImageableSize",
       LoadXml(std::wstring(L"<psf:PrintCapabilities xmlns:psf=\"") + kFw + L"\" xmlns:psk=\"" + kKw + L"\"/>"),
       kBefore},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageableArea area = kBefore;
    ImageableAreaHandler(nullptr).ParseImageableArea(c.doc, area);
    EXPECT_EQ(area, c.area);
  }
}

TEST_F(ImageableAreaTest, ADocumentThatIsNoPrintCapabilitiesIsAnError) {
  ImageableArea area = kBefore;
  EXPECT_EQ(HresultOf([&] { ImageableAreaHandler(nullptr).ParseImageableArea(LoadFixture("ticket-usual.xml"), area); }),
            E_FAIL);
  EXPECT_EQ(HresultOf([&] { ImageableAreaHandler(nullptr).ParseImageableArea(nullptr, area); }), E_PENDING);
  EXPECT_EQ(area, kBefore);
}

}  // namespace
