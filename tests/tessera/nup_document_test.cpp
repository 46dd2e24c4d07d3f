#include <gtest/gtest.h>

#include <memory>

#include "NupSheetSupport.h"
#include "base/exception/HresultError.h"
#include "base/xps/XpsUtility.h"
#include "support/FakeConsumer.h"
#include "support/FakeParts.h"
#include "support/LogRecorder.h"
#include "tessera/NupDocument.h"
#include "tessera/NupLayouts.h"

using base::xps::printschema::MediaSize;
using tessera::NupArea;
using tessera::NupDocument;
using tessera::NupLayouts;
using testsupport::FakeConsumer;
using testsupport::FakeFixedPage;
using testsupport::FakeResource;

namespace {

const MediaSize kA4{1, L"ISOA4", 9, {210000, 297000}};
const NupArea kWholeA4{0, 0, 210000, 297000};
const std::string kEmptyA4Sheet =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><FixedPage Width=\"793.70\" Height=\"1122.52\" xml:lang=\"en-US\" "
    "xmlns=\"http://schemas.microsoft.com/xps/2005/06\"></FixedPage>";

// k source pages, each of A4 size.
std::vector<std::unique_ptr<FakeFixedPage>> Pages(unsigned k) {
  std::vector<std::unique_ptr<FakeFixedPage>> pages;
  for (unsigned i = 1; i <= k; ++i) {
    pages.push_back(std::make_unique<FakeFixedPage>("/Documents/1/Pages/" + std::to_string(i) + ".fpage",
                                                    nuptest::A4Page("<Path Name=\"p" + std::to_string(i) + "\"/>")));
  }
  return pages;
}

TEST(OneUpDocument, SendsEveryPageUnchangedAndMakesNoPart) {
  FakeConsumer writer;
  auto pages = Pages(3);
  {
    NupDocument document(kA4, kWholeA4, 2, NupLayouts::Get(1), &writer);
    for (auto& page : pages) EXPECT_EQ(document.AddPage(page.get()), S_OK);
  }
  ASSERT_EQ(writer.sent.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(writer.sent[i].second, static_cast<IUnknown*>(pages[i].get()));
  EXPECT_TRUE(writer.created.empty());
  EXPECT_TRUE(pages[0]->streams.empty());  // not even read
}

TEST(TwoPlusUpDocument, MakesOneSheetPerNPagesAndAtLeastOne) {
  for (unsigned short n : {2, 4, 6, 8, 9, 16}) {
    for (unsigned k : {0u, 1u, n - 1u, unsigned(n), n + 1u, 2u * n, 2u * n + 1u}) {
      SCOPED_TRACE(std::to_string(n) + "-up, " + std::to_string(k) + " pages");
      FakeConsumer writer;
      auto pages = Pages(k);
      const ULONG first = base::xps::FixedPagePartCounter + 1;
      {
        NupDocument document(kA4, kWholeA4, 2, NupLayouts::Get(n), &writer);
        for (auto& page : pages) document.AddPage(page.get());
      }
      const std::size_t sheets = std::max<std::size_t>(1, (k + n - 1) / n);
      ASSERT_EQ(writer.created.size(), sheets);
      ASSERT_EQ(writer.sentSheets.size(), sheets);
      std::size_t placed = 0;
      for (std::size_t s = 0; s < sheets; ++s) {
        EXPECT_EQ(writer.created[s].name, L"tessera__" + std::to_wstring(first + s) + L".xaml");
        EXPECT_EQ(writer.sent[s].second, static_cast<IUnknown*>(writer.created[s].page.get()));
        EXPECT_TRUE(writer.sheetClosedWhenSent[s]);
        EXPECT_TRUE(nuptest::WellFormed(writer.sentSheets[s]));
        placed += nuptest::Transforms(writer.sentSheets[s]).size();
      }
      EXPECT_EQ(placed, k);
      if (k == 0) {
        EXPECT_EQ(writer.sentSheets[0], kEmptyA4Sheet);
      }
      // Every reference the document took is given back.
      for (const auto& part : writer.created) {
        EXPECT_EQ(part.page->refs, 1);
        EXPECT_EQ(part.stream->refs, 1);
      }
    }
  }
}

TEST(TwoPlusUpDocument, AFullSheetIsSentWhenTheNextPageArrivesAndTheLastOnRelease) {
  FakeConsumer writer;
  auto pages = Pages(5);
  auto document = std::make_unique<NupDocument>(kA4, kWholeA4, 2, NupLayouts::Get(4), &writer);
  EXPECT_EQ(writer.created.size(), 1u);  // opened before any page
  for (int i = 0; i < 4; ++i) document->AddPage(pages[i].get());
  EXPECT_TRUE(writer.sent.empty());
  document->AddPage(pages[4].get());
  ASSERT_EQ(writer.sentSheets.size(), 1u);
  EXPECT_EQ(nuptest::Transforms(writer.sentSheets[0]).size(), 4u);
  document.reset();
  ASSERT_EQ(writer.sentSheets.size(), 2u);
  EXPECT_EQ(nuptest::Transforms(writer.sentSheets[1]), std::vector<std::string>{"0.5000,0.0000,0.0000,0.5000,0.0000,0.0000"});
  EXPECT_NE(writer.sentSheets[1].find("<Path Name=\"p5\"></Path>"), std::string::npos);
}

TEST(TwoPlusUpDocument, AttachesEachPagesResourcesToItsSheet) {
  FakeConsumer writer;
  FakeResource font(L"/Resources/f.odttf"), image(L"/Resources/i.png");
  auto pages = Pages(3);
  pages[0]->AddResource(&font, font.name);
  pages[2]->AddResource(&image, image.name);
  {
    NupDocument document(kA4, kWholeA4, 2, NupLayouts::Get(2), &writer);
    for (auto& page : pages) document.AddPage(page.get());
  }
  ASSERT_EQ(writer.created.size(), 2u);
  EXPECT_EQ(writer.created[0].page->attached, std::vector<IUnknown*>{&font});
  EXPECT_EQ(writer.created[1].page->attached, std::vector<IUnknown*>{&image});
}

TEST(TwoPlusUpDocument, APageWhoseResourcesCannotBeAttachedFailsAfterItsMarkup) {
  testsupport::LogRecorder log;
  FakeConsumer writer;
  FakeResource font;
  auto pages = Pages(2);
  pages[0]->AddResource(&font, font.name);
  pages[0]->iterator.failAt = 0;
  pages[0]->iterator.currentFailure = E_ACCESSDENIED;
  {
    NupDocument document(kA4, kWholeA4, 2, NupLayouts::Get(2), &writer);
    try {
      document.AddPage(pages[0].get());
      FAIL() << "no exception";
    } catch (const base::exception::HresultError& e) {
      EXPECT_EQ(e.GetHresult(), E_ACCESSDENIED);
    }
    EXPECT_TRUE(writer.sent.empty());
  }
  // The page's markup is on the sheet, which is still ended and sent.
  ASSERT_EQ(writer.sentSheets.size(), 1u);
  EXPECT_NE(writer.sentSheets[0].find("<Path Name=\"p1\"></Path></Canvas></FixedPage>"), std::string::npos);
}

TEST(TwoPlusUpDocument, APartThatCannotBeMadeFailsTheDocumentOrThePage) {
  testsupport::LogRecorder log;
  {
    FakeConsumer writer;
    writer.failNewPartAt = 1;
    EXPECT_THROW(NupDocument(kA4, kWholeA4, 2, NupLayouts::Get(2), &writer), base::exception::HresultError);
    EXPECT_TRUE(writer.sent.empty());
  }
  FakeConsumer writer;
  writer.failNewPartAt = 2;
  auto pages = Pages(3);
  {
    NupDocument document(kA4, kWholeA4, 2, NupLayouts::Get(2), &writer);
    document.AddPage(pages[0].get());
    document.AddPage(pages[1].get());
    EXPECT_THROW(document.AddPage(pages[2].get()), base::exception::HresultError);
    // The full sheet went before the next part was asked for.
    EXPECT_EQ(writer.sentSheets.size(), 1u);
  }
  // No sheet was open, so releasing the document sends nothing more.
  EXPECT_EQ(writer.sentSheets.size(), 1u);
  EXPECT_EQ(writer.created[0].page->refs, 1);
}

}  // namespace
