#include <gtest/gtest.h>

#include "base/exception/HresultError.h"
#include "base/xps/XpsUtility.h"
#include "support/FakeConsumer.h"
#include "support/FakeParts.h"

using base::xps::XpsUtility;
using testsupport::FakeConsumer;
using testsupport::FakeFixedPage;
using testsupport::FakeResource;

namespace {

// The number the next part gets.
ULONG NextNumber() { return base::xps::FixedPagePartCounter + 1; }

TEST(CreateFixedPagePart, NamesPartsFromThePrefixAndARisingCounter) {
  FakeConsumer writer;
  const ULONG first = NextNumber();
  IFixedPage* page = nullptr;
  IPrintWriteStream* stream = nullptr;
  XpsUtility::CreateFixedPagePart(&writer, L"tessera_", &page, &stream);
  XpsUtility::CreateFixedPagePart(&writer, L"tessera_", &page, &stream);
  ASSERT_EQ(writer.created.size(), 2u);
  EXPECT_EQ(writer.created[0].name, L"tessera__" + std::to_wstring(first) + L".xaml");
  EXPECT_EQ(writer.created[1].name, L"tessera__" + std::to_wstring(first + 1) + L".xaml");
  EXPECT_TRUE(IsEqualIID(writer.requestedIid, IID_IFixedPage));
  // The caller gets the last part and its stream, each with its own reference.
  EXPECT_EQ(page, writer.created[1].page.get());
  EXPECT_EQ(stream, writer.created[1].stream.get());
  EXPECT_EQ(writer.created[1].page->refs, 2);
  EXPECT_EQ(writer.created[1].stream->refs, 2);
}

TEST(CreateFixedPagePart, AFailingWriterThrowsItsHresultAndTheCounterStaysAdvanced) {
  FakeConsumer writer;
  writer.failNewPartAt = 1;
  const ULONG number = NextNumber();
  IFixedPage* page = nullptr;
  IPrintWriteStream* stream = nullptr;
  try {
    XpsUtility::CreateFixedPagePart(&writer, L"p", &page, &stream);
    FAIL() << "no exception";
  } catch (const base::exception::HresultError& e) {
    EXPECT_EQ(e.GetHresult(), E_OUTOFMEMORY);
  }
  EXPECT_EQ(base::xps::FixedPagePartCounter, number);
}

TEST(CopyPageParts, AttachesEveryResourceInOrder) {
  FakeResource font(L"/Resources/a.ttf"), image(L"/Resources/b.png");
  FakeFixedPage source, target;
  source.AddResource(&font, font.name);
  source.AddResource(&image, image.name);
  EXPECT_EQ(XpsUtility::CopyPageParts(&source, &target), S_OK);
  ASSERT_EQ(target.attached.size(), 2u);
  EXPECT_EQ(target.attached[0], static_cast<IUnknown*>(&font));
  EXPECT_EQ(target.attached[1], static_cast<IUnknown*>(&image));
  // Every reference taken is given back, the iterator's included.
  EXPECT_EQ(font.refs, 1);
  EXPECT_EQ(image.refs, 1);
  EXPECT_EQ(source.iterator.refs, 1);
  EXPECT_EQ(source.iterator.resets, 1);
}

TEST(CopyPageParts, APageWithoutResourcesChangesNothing) {
  FakeFixedPage source, target;
  EXPECT_EQ(XpsUtility::CopyPageParts(&source, &target), S_OK);
  EXPECT_TRUE(target.attached.empty());
}

TEST(CopyPageParts, FailuresAreReturnedAndStopTheCopy) {
  FakeResource a(L"/a"), b(L"/b");
  struct Case {
    const char* what;
    void (*arrange)(FakeFixedPage& source, FakeFixedPage& target);
    HRESULT expected;
    std::size_t attached;
  };
  const Case cases[] = {
      {"iterator", [](FakeFixedPage& s, FakeFixedPage&) { s.iteratorResult = E_OUTOFMEMORY; }, E_OUTOFMEMORY, 0},
      {"current", [](FakeFixedPage& s, FakeFixedPage&) { s.iterator.failAt = 1; }, E_FAIL, 1},
      {"setpagepart",
       [](FakeFixedPage&, FakeFixedPage& t) {
         t.setPagePartResult = E_ACCESSDENIED;
       },
       E_ACCESSDENIED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFixedPage source, target;
    source.AddResource(&a, a.name);
    source.AddResource(&b, b.name);
    c.arrange(source, target);
    EXPECT_EQ(XpsUtility::CopyPageParts(&source, &target), c.expected);
    EXPECT_EQ(target.attached.size(), c.attached);
    EXPECT_EQ(source.iterator.refs, 1);
    EXPECT_EQ(a.refs, 1);
  }
  FakeFixedPage page;
  EXPECT_EQ(XpsUtility::CopyPageParts(nullptr, &page), E_POINTER);
  EXPECT_EQ(XpsUtility::CopyPageParts(&page, nullptr), E_POINTER);
}

}  // namespace

namespace {

TEST(ResolvePartUri, ResolvesRelativeReferencesAgainstThePartsFolder) {
  const std::wstring page = L"/Documents/1/Pages/2.fpage";
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"../Resources/f.odttf", L"/Documents/1/Resources/f.odttf"},
      {L"img.png", L"/Documents/1/Pages/img.png"},
      {L"./a/./b.png", L"/Documents/1/Pages/a/b.png"},
      {L"../../../../../x.ttf", L"/x.ttf"},
      {L"../R/f.odttf#2", L"/Documents/1/R/f.odttf#2"},
      {L"a b/\u00e9.png", L"/Documents/1/Pages/a b/\u00e9.png"},
      {L"../", L"/Documents/1/"},
      {L"/Resources/abs.ttf", L"/Resources/abs.ttf"},
      {L"http://example.org/f.ttf", L"http://example.org/f.ttf"},
      {L"pack://x/y", L"pack://x/y"},
      {L"#frag", L"#frag"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XpsUtility::ResolvePartUri(page, c.first), c.second) << std::string(c.first.begin(), c.first.end());
  }
  // Without an absolute base the reference stands as it is.
  EXPECT_EQ(XpsUtility::ResolvePartUri(L"", L"../f.ttf"), L"../f.ttf");
  EXPECT_EQ(XpsUtility::ResolvePartUri(L"page.fpage", L"../f.ttf"), L"../f.ttf");
  EXPECT_EQ(XpsUtility::ResolvePartUri(L"/1.fpage", L"f.ttf"), L"/f.ttf");
}

}  // namespace
