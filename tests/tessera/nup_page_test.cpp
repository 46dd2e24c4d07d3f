#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "NupSheetSupport.h"
#include "base/exception/HresultError.h"
#include "support/FakeParts.h"
#include "support/Files.h"
#include "support/LogRecorder.h"
#include "tessera/NupLayouts.h"
#include "tessera/NupPage.h"
#include "tessera/NupSaxHandler.h"

using base::xps::printschema::MediaSize;
using tessera::NupArea;
using tessera::NupLayouts;
using tessera::NupPage;
using testsupport::FakeFixedPage;

namespace {

const std::string kA4Header =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><FixedPage Width=\"793.70\" Height=\"1122.52\" xml:lang=\"en-US\" "
    "xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";

MediaSize Media(int width, int height) { return MediaSize{1, L"Custom", 0, {width, height}}; }
const MediaSize kA4 = Media(210000, 297000);
const NupArea kWholeA4{0, 0, 210000, 297000};

// A sheet of pages per sheet n over the whole A4 sheet, begun.
struct Sheet {
  explicit Sheet(unsigned short n, int direction = 2, const MediaSize& media = kA4, const NupArea& area = kWholeA4)
      : page(media, area, direction, NupLayouts::Get(n)) {
    page.Begin(out);
  }
  // Places a source page with that markup and part name.
  void Add(const std::string& markup, const std::string& name = "/Documents/1/Pages/1.fpage") {
    FakeFixedPage source(name, markup);
    page.AddPage(&source, out);
  }
  std::string Body() const { return out.str().substr(kA4Header.size()); }

  std::ostringstream out;
  NupPage page;
};

TEST(NupPage, AnEmptySheetIsTheHeaderAndTheEndTag) {
  Sheet sheet(4);
  sheet.page.End(sheet.out);
  EXPECT_EQ(sheet.out.str(), kA4Header + "</FixedPage>");
  EXPECT_EQ(sheet.page.GetState(), tessera::NupPageClosed);
}

TEST(NupPage, TheHeaderTakesTheMediaSizeNotTheImageableArea) {
  NupPage page(Media(100000, 200000), NupArea{1000, 1000, 5000, 5000}, 2, NupLayouts::Get(2));
  EXPECT_NE(page.GetHeader().find("<FixedPage Width=\"377.95\" Height=\"755.91\" "), std::string::npos)
      << page.GetHeader();
}

TEST(NupPage, CallsOutOfOrderAreRefused) {
  const auto sequence = "Invalid operation sequence.";
  {
    Sheet sheet(2);
    nuptest::ExpectLogicError([&] { sheet.page.Begin(sheet.out); }, "NupPage.cpp", sequence);
    sheet.Add(nuptest::A4Page());
    nuptest::ExpectLogicError([&] { sheet.page.Begin(sheet.out); }, "NupPage.cpp", sequence);
    sheet.Add(nuptest::A4Page());
    nuptest::ExpectLogicError([&] { sheet.Add(nuptest::A4Page()); }, "NupPage.cpp", "Invalid operation.");
    sheet.page.End(sheet.out);
    nuptest::ExpectLogicError([&] { sheet.page.End(sheet.out); }, "NupPage.cpp", sequence);
  }
  NupPage closed(kA4, kWholeA4, 2, NupLayouts::Get(2));
  std::ostringstream out;
  FakeFixedPage source("/p.fpage", nuptest::A4Page());
  nuptest::ExpectLogicError([&] { closed.AddPage(&source, out); }, "NupPage.cpp", sequence);
  nuptest::ExpectLogicError([&] { closed.End(out); }, "NupPage.cpp", sequence);
  EXPECT_EQ(out.str(), "");
}

TEST(NupPage, WritesTheWorkedTransforms) {
  struct Case {
    unsigned short n;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {4,
       {"0.5000,0.0000,0.0000,0.5000,0.0000,0.0000", "0.5000,0.0000,0.0000,0.5000,396.8504,0.0000", "0.5000,0.0000,0.0000,0.5000,0.0000,561.2598",
        "0.5000,0.0000,0.0000,0.5000,396.8504,561.2598"}},
      {2, {"0.0000,-0.7070,0.7070,0.0000,0.0000,1122.4624", "0.0000,-0.7070,0.7070,0.0000,0.0000,561.2026"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    Sheet sheet(c.n);
    for (std::size_t i = 0; i < c.expected.size(); ++i) sheet.Add(nuptest::A4Page());
    sheet.page.End(sheet.out);
    EXPECT_EQ(nuptest::Transforms(sheet.out.str()), c.expected);
    EXPECT_TRUE(nuptest::WellFormed(sheet.out.str())) << sheet.out.str();
  }
}

TEST(NupPage, PagesOnLandscapeMediaStayOnTheSheet) {
  // 2-up on A4 turned: side by side and upright, not one above the other past the bottom edge.
  // (An area reported for a Landscape ticket reaches the sheet turned back by its document.)
  for (const NupArea& area : {NupArea{0, 0, 297000, 210000}}) {
    NupPage page(Media(297000, 210000), area, 2, NupLayouts::Get(2));
    std::ostringstream out;
    page.Begin(out);
    for (int i = 0; i < 2; ++i) {
      FakeFixedPage source("/p.fpage", nuptest::A4Page());
      page.AddPage(&source, out);
    }
    EXPECT_EQ(nuptest::Transforms(out.str()),
              (std::vector<std::string>{"0.7070,0.0000,0.0000,0.7070,0.0573,0.0000", "0.7070,0.0000,0.0000,0.7070,561.3170,0.0000"}))
        << area.right << " x " << area.bottom;
  }
}

TEST(NupPage, TheRootBecomesACanvasWithTheTransformFirstAndTheOtherAttributesByName) {
  Sheet sheet(4);
  sheet.Add(
      "<FixedPage xml:lang=\"de-DE\" Name=\"P1\" Height=\"1122.519685\" Width=\"793.7007874\" "
      "BleedBox=\"-5,-5,800,1130\" ContentBox=\"10,10,780,1110\" "
      "xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><FixedPage.Resources/><Path Data=\"M 0,0 L 1,1\"/>"
      "<!-- comment --><?pi data?>text</FixedPage>");
  // BleedBox and ContentBox are not Canvas attributes; the Clip is the page's box.
  EXPECT_EQ(sheet.Body(),
            "<Canvas RenderTransform=\"0.5000,0.0000,0.0000,0.5000,0.0000,0.0000\" "
            "Clip=\"M 0,0 L 793.7008,0 793.7008,1122.5197 0,1122.5197 Z\" Name=\"P1\" xml:lang=\"de-DE\" "
            "xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><Canvas.Resources></Canvas.Resources>"
            "<Path Data=\"M 0,0 L 1,1\"></Path></Canvas>");
}

TEST(NupPage, APageWithoutSizeCollapsesToNothing) {
  Sheet sheet(4);
  sheet.Add("<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\"/>");
  EXPECT_EQ(nuptest::Transforms(sheet.Body()), std::vector<std::string>{"0.0000,0.0000,0.0000,0.0000,0.0000,0.0000"});
  // Without a box there is nothing to clip to.
  EXPECT_EQ(sheet.Body().find("Clip="), std::string::npos) << sheet.Body();
}

// The copied markup must stay well-formed and its references must reach the
// page's resources from wherever the sheet part lives.
TEST(NupPage, EscapesValuesAndResolvesRelativeReferencesAgainstThePage) {
  Sheet sheet(4);
  sheet.Add(testsupport::ReadAll(TESSERA_TEST_DATA "/relative.fpage"), "/Documents/1/Pages/2.fpage");
  sheet.page.End(sheet.out);
  const std::string canvas = "<Canvas RenderTransform=\"0.4863,0.0000,0.0000,0.4863,0.0000,0.0000\" "
                             "Clip=\"M 0,0 L 816,0 816,1056 0,1056 Z\" xml:lang=\"en-US\" "
                             "xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
                             "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">";
  const std::string brush = "Viewbox=\"0,0,10,10\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,10,10\" "
                            "ViewportUnits=\"Absolute\"></ImageBrush></Path.Fill></Path>";
  const std::string expected =
      canvas +
      "<Canvas.Resources><ResourceDictionary Source=\"/Documents/1/Resources/dict.dict\"></ResourceDictionary>"
      "</Canvas.Resources>"
      "<Glyphs FontUri=\"/Documents/1/Resources/Fonts/font.odttf\" FontRenderingEmSize=\"12\" OriginX=\"10\" "
      "OriginY=\"20\" UnicodeString=\"Tom &amp; Jerry &lt;3 &quot;q&quot;\" Fill=\"#FF000000\"></Glyphs>"
      "<Path Data=\"M 0,0 L 10,0 10,10 Z\"><Path.Fill><ImageBrush ImageSource=\"/Documents/1/Pages/images/photo.png\" " +
      brush +
      "<Path Data=\"M 0,0 L 5,5\" Stroke=\"ContextColor /Documents/1/Profiles/p.icc 1.0,0.5,0.5,0.5\"><Path.Fill>"
      "<ImageBrush ImageSource=\"{ColorConvertedBitmap /Documents/1/Images/a.tif /Documents/1/Profiles/p.icc}\" "
      "Viewbox=\"0,0,1,1\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,1,1\" ViewportUnits=\"Absolute\"></ImageBrush>"
      "</Path.Fill></Path>"
      "<Glyphs FontUri=\"/Resources/abs.ttf\" FontRenderingEmSize=\"12\" OriginX=\"1\" OriginY=\"2\" "
      "UnicodeString=\"x\"></Glyphs></Canvas></FixedPage>";
  EXPECT_EQ(sheet.Body(), expected);
  EXPECT_TRUE(nuptest::WellFormed(sheet.out.str()));
}

// Of the colour attributes only ContextColor values name a part; plain colours
// and colour-like text in other attributes are copied as they stand.
TEST(NupPage, ContextColorProfilesAreResolvedInEveryColourAttribute) {
  Sheet sheet(2);
  sheet.Add(nuptest::A4Page(
                "<Path Fill=\"ContextColor ../p.icc 1,0,0,0\" Stroke=\"#FF000000\" Name=\"ContextColor ../n.icc 1\">"
                "<Path.OpacityMask><SolidColorBrush Color=\"ContextColor  ../c.icc 1,1\"/></Path.OpacityMask></Path>"),
            "/Documents/1/Pages/1.fpage");
  EXPECT_NE(sheet.Body().find("<Path Fill=\"ContextColor /Documents/1/p.icc 1,0,0,0\" Stroke=\"#FF000000\" "
                              "Name=\"ContextColor ../n.icc 1\"><Path.OpacityMask>"
                              "<SolidColorBrush Color=\"ContextColor  /Documents/1/c.icc 1,1\"></SolidColorBrush>"),
            std::string::npos)
      << sheet.Body();
}

TEST(NupPage, AnyAttributeHoldingSpecialCharactersStaysWellFormed) {
  Sheet sheet(2);
  sheet.Add(nuptest::A4Page("<Canvas Name=\"a\" x=\"&amp;&lt;&gt;&quot;&apos;\"><Glyphs UnicodeString=\"&amp;amp;\"/>"
                            "</Canvas>"));
  sheet.page.End(sheet.out);
  EXPECT_NE(sheet.Body().find("<Canvas Name=\"a\" x=\"&amp;&lt;&gt;&quot;&apos;\"><Glyphs "
                              "UnicodeString=\"&amp;amp;\"></Glyphs></Canvas>"),
            std::string::npos)
      << sheet.Body();
  EXPECT_TRUE(nuptest::WellFormed(sheet.out.str()));
}

// Tabs, line feeds and carriage returns given as character references survive
// the copy: a reader of the sheet gets the values the source page holds.
TEST(NupPage, CharacterReferencesForLineBreaksAndTabsRoundTrip) {
  const std::string glyphs =
      "<Glyphs Name=\"g\" UnicodeString=\"a&#9;b&#10;c&#13;d&#13;&#10; e\" Indices=\"1;&#9;2,&#10;3\" "
      "FontUri=\"/f.ttf\" FontRenderingEmSize=\"12\" OriginX=\"1\" OriginY=\"2\"/>";
  const std::string source = nuptest::A4Page(glyphs);
  Sheet sheet(2);
  sheet.Add(source);
  sheet.page.End(sheet.out);
  const auto attributes = [](const std::string& markup) {
    std::map<std::string, std::string> found;
    xmlDocPtr doc = xmlReadMemory(markup.data(), static_cast<int>(markup.size()), "page.xml", nullptr, XML_PARSE_NONET);
    EXPECT_NE(doc, nullptr);
    if (!doc) return found;
    std::vector<xmlNodePtr> pending{xmlDocGetRootElement(doc)};
    while (!pending.empty()) {
      xmlNodePtr node = pending.back();
      pending.pop_back();
      for (xmlNodePtr child = node->children; child; child = child->next) pending.push_back(child);
      if (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, BAD_CAST "Glyphs") != 0) continue;
      for (const char* name : {"UnicodeString", "Indices"}) {
        xmlChar* value = xmlGetProp(node, BAD_CAST name);
        if (value) found[name] = reinterpret_cast<const char*>(value);
        xmlFree(value);
      }
    }
    xmlFreeDoc(doc);
    return found;
  };
  const auto expected = attributes(source);
  ASSERT_EQ(expected.at("UnicodeString"), "a\tb\nc\rd\r\n e");
  EXPECT_EQ(attributes(sheet.out.str()), expected);
}

TEST(NupPage, UnreadablePagesFailWithTheirHresultAndLeaveTheCountAlone) {
  struct Case {
    const char* what;
    std::string markup;
    bool failStream;
  };
  const Case cases[] = {
      {"malformed", "<FixedPage Width=\"1\" Height=\"1\"><Path></FixedPage>", false},
      {"not xml", "%PDF-1.4", false},
      {"stream", nuptest::A4Page(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::LogRecorder log;
    Sheet sheet(2);
    FakeFixedPage source("/p.fpage", c.markup);
    source.failGetStream = c.failStream;
    EXPECT_THROW(sheet.page.AddPage(&source, sheet.out), base::exception::HresultError);
    EXPECT_EQ(sheet.page.GetState(), tessera::NupPageOpen);
    // The sheet still takes its two pages.
    sheet.Add(nuptest::A4Page());
    sheet.Add(nuptest::A4Page());
  }
}

TEST(NupPage, APlacementErrorInsideTheParseFailsThePage) {
  // Order 0 fills column 0 only: the third page of a 4-up sheet has no cell.
  testsupport::LogRecorder log;
  Sheet sheet(4, 0);
  sheet.Add(nuptest::A4Page());
  sheet.Add(nuptest::A4Page());
  FakeFixedPage third("/p.fpage", nuptest::A4Page("<Path/>"));
  try {
    sheet.page.AddPage(&third, sheet.out);
    FAIL() << "no exception";
  } catch (const base::exception::HresultError& e) {
    EXPECT_EQ(e.GetHresult(), E_FAIL);
  }
  EXPECT_TRUE(log.Contains("Unexpected pageIndex has been specified.", 2));
  // Nothing of the failed page's root was written, and no end tag for it.
  EXPECT_EQ(nuptest::Transforms(sheet.Body()).size(), 2u);
  EXPECT_EQ(sheet.Body().find("<Path"), std::string::npos);
}

TEST(NupSaxHandler, EndElementWithoutAnOpenElementFails) {
  std::ostringstream out;
  tessera::NupPlacement placement(2, NupLayouts::Get(4));
  auto* handler = new tessera::NupSaxHandler(out, &placement, 0, nuptest::kA4Portrait);
  EXPECT_EQ(handler->endElement(L"", 0, L"", 0, L"", 0), E_FAIL);
  void* unknown = nullptr;
  EXPECT_EQ(handler->QueryInterface(IID_ISAXContentHandler, &unknown), S_OK);
  handler->Release();
  handler->Release();
}

}  // namespace
