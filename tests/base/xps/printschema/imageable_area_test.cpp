#include <gtest/gtest.h>

#include <string>

#include "PrintSchemaTestSupport.h"
#include "base/xps/printschema/ImageableAreaHandler.h"
#include "base/xps/printschema/MediaSizeData.h"
#include "base/xps/printschema/PrintTicketManager.h"
#include "platform/prntvpt.h"
#include "platform/security.h"
#include "support/FakeStreams.h"
#include "support/Files.h"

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

// A manager whose page ticket and PrintCapabilities the test gives; it keeps
// the ticket the capabilities are asked for.
class RecordingManager : public PrintTicketManager {
 public:
  HRESULT GetTicket(EPrintTicketScope scope, IXMLDOMDocument2** out) override {
    EXPECT_EQ(scope, kPTPageScope);
    *out = page;
    return ticketResult;
  }
  HRESULT GetPrintCapabilities(IXMLDOMDocument2* ticket, IXMLDOMDocument2** out) override {
    asked = LoadXml(Xml(ticket));
    if (FAILED(capabilitiesResult)) return capabilitiesResult;
    return capabilities.CopyTo(out);
  }

  CComPtr<IXMLDOMDocument2> page = LoadFixture("ticket-a5.xml");
  CComPtr<IXMLDOMDocument2> capabilities = LoadFixture("capabilities-imageable.xml");
  CComPtr<IXMLDOMDocument2> asked;
  HRESULT ticketResult = S_OK;
  HRESULT capabilitiesResult = S_OK;
};

TEST_F(ImageableAreaTest, TheCapabilitiesAreAskedForACopyWithTheMediaSize) {
  struct Case {
    const char* what;
    MediaSize media;
    int option;
    MediaSizeValue size;
  } cases[] = {
      {"a named size", GetMediaSizeById(9), 9, {210000, 297000}},
      {"a named id sharing an earlier row's size", GetMediaSizeById(26), 25, {250000, 353000}},
      {"a custom size", MediaSize{0, L"CustomMediaSize", 0, {123456, 654321}}, 0, {123456, 654321}},
      {"a PostScript custom size", MediaSize{0, L"PSCustomMediaSize", 1, {123456, 654321}}, 1, {123456, 654321}},
      {"no id and an unknown size", MediaSize{0, L"OptionUnknown", -1, {123456, 654321}}, 0, {123456, 654321}},
      {"a named id with a size of its own", MediaSize{0, L"ISOA4", 9, {100000, 100000}}, 0, {100000, 100000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingManager manager;
    const std::wstring before = Xml(manager.page);
    ImageableArea area = kBefore;
    ImageableAreaHandler(&manager).GetImageableArea(c.media, area);
    EXPECT_EQ(area, (ImageableArea{210000, 297000, 4000, 4000, 206000, 293000}));
    EXPECT_EQ(Xml(manager.page), before);
    ASSERT_TRUE(manager.asked);
    MediaSizeData asked(0, -1);
    asked.Read(manager.asked);  // binds the document's prefixes for Count too
    EXPECT_EQ(Count(manager.asked, L"//psf:Feature[@name = \"psk:PageMediaSize\"]"), 1);
    EXPECT_EQ(asked.GetOptionId(), c.option);
    EXPECT_EQ(asked.GetWidth(), c.size.width);
    EXPECT_EQ(asked.GetHeight(), c.size.height);
    EXPECT_EQ(Count(manager.asked, L"//psf:Feature[@name = \"psk:PageOrientation\"]"), 1);
  }
}

TEST_F(ImageableAreaTest, FailuresOfTheManagerAreThrown) {
  {
    RecordingManager manager;
    manager.ticketResult = E_PENDING;
    ImageableArea area = kBefore;
    EXPECT_EQ(HresultOf([&] { ImageableAreaHandler(&manager).GetImageableArea(GetMediaSizeById(9), area); }),
              E_PENDING);
    EXPECT_EQ(area, kBefore);
  }
  {
    RecordingManager manager;
    manager.page.Release();
    ImageableArea area = kBefore;
    EXPECT_EQ(HresultOf([&] { ImageableAreaHandler(&manager).GetImageableArea(GetMediaSizeById(9), area); }),
              E_POINTER);
  }
  {
    RecordingManager manager;
    manager.capabilitiesResult = E_PRINTCAPABILITIES_FORMAT;
    ImageableArea area = kBefore;
    EXPECT_EQ(HresultOf([&] { ImageableAreaHandler(&manager).GetImageableArea(GetMediaSizeById(9), area); }),
              E_PRINTCAPABILITIES_FORMAT);
    EXPECT_EQ(area, kBefore);
  }
  ImageableArea area = kBefore;
  EXPECT_EQ(HresultOf([&] { ImageableAreaHandler(nullptr).GetImageableArea(GetMediaSizeById(9), area); }), E_POINTER);
  PrintTicketManager empty;
  EXPECT_EQ(HresultOf([&] { ImageableAreaHandler(&empty).GetImageableArea(GetMediaSizeById(9), area); }), E_PENDING);
  EXPECT_EQ(area, kBefore);
}

TEST_F(ImageableAreaTest, TheProviderGivesTheAreaOfTheAskedMedia) {
  const std::wstring printer = L"imageable area test printer";
  platform::RegisterPrintCapabilities(
      printer, testsupport::ReadAll(std::string(PRINTSCHEMA_TEST_DATA) + "/provider-capabilities.xml"));
  HANDLE token = platform::IssueUserToken(L"imageable-area-user");
  testsupport::FakeReadStream ticket(testsupport::ReadAll(std::string(PRINTSCHEMA_TEST_DATA) + "/ticket-a5.xml"));
  {
    PrintTicketManager manager;
    ASSERT_EQ(manager.Initialize(&ticket, CComBSTR(printer.c_str()), token), S_OK);
    IXMLDOMDocument2* page = nullptr;
    ASSERT_EQ(manager.GetTicket(kPTPageScope, &page), S_OK);
    ASSERT_NE(page, nullptr);
    const std::wstring before = Xml(page);

    ImageableArea area{};
    ImageableAreaHandler(&manager).GetImageableArea(GetMediaSizeById(MediaSizeSchema::ISOA4), area);
    EXPECT_EQ(area, (ImageableArea{210000, 297000, 4000, 4000, 206000, 293000}));
    ImageableAreaHandler(&manager).GetImageableArea(GetMediaSizeById(MediaSizeSchema::ISOA5), area);
    EXPECT_EQ(area, (ImageableArea{148000, 210000, 4000, 4000, 144000, 206000}));

    IXMLDOMDocument2* after = nullptr;
    ASSERT_EQ(manager.GetTicket(kPTPageScope, &after), S_OK);
    EXPECT_EQ(after, page);
    EXPECT_EQ(Xml(after), before);
    EXPECT_FALSE(platform::IsImpersonating());
  }
  platform::RevokeUserToken(token);
  platform::UnregisterPrintCapabilities(printer);
}

}  // namespace
