#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/utility/HeapString.h"
#include "base/utility/HeapWString.h"

namespace {

using base::utility::HeapString;
using base::utility::HeapWString;

TEST(HeapWString, AnEmptyStringGetsItsFirstBufferWhenAsked) {
  HeapWString s;
  EXPECT_EQ(s.GetCapacity(), 0u);
  EXPECT_EQ(s.GetLength(), 0u);
  EXPECT_EQ(s.GetCapacity(), 128u);
  s.Free();
  EXPECT_EQ(s.GetCapacity(), 0u);
  s.Free();  // a second Free does nothing
  EXPECT_EQ(s.GetCapacity(), 0u);
  EXPECT_STREQ(s.GetString(), L"");
  EXPECT_EQ(s.GetCapacity(), 128u);
}

TEST(HeapWString, CapacityGrowsByDoublingAbove128) {
  struct Case {
    std::size_t first;
    std::size_t firstCapacity;
    std::size_t then;
    std::size_t thenCapacity;
  } cases[] = {
      {0, 128, 0, 128},       {127, 128, 127, 128},  {128, 256, 127, 256},  // a buffer never shrinks
      {1000, 1024, 1023, 1024}, {1024, 2048, 4095, 4096}, {200, 256, 1000, 1024},
  };
  for (const Case& c : cases) {
    HeapWString s;
    s.Reserve(c.first);
    EXPECT_EQ(s.GetCapacity(), c.firstCapacity) << c.first;
    EXPECT_STREQ(s.GetString(), L"");
    s.Reserve(c.then);
    EXPECT_EQ(s.GetCapacity(), c.thenCapacity) << c.first << " then " << c.then;
  }
}

TEST(HeapWString, GrowingKeepsTheText) {
  HeapWString s(L"kept");
  EXPECT_EQ(s.GetCapacity(), 128u);
  s.Reserve(5000);
  EXPECT_EQ(s.GetCapacity(), 8192u);
  EXPECT_STREQ(s.GetString(), L"kept");
}

TEST(HeapWString, ImpossibleSizesChangeNothing) {
  HeapWString s(L"stays");
  s.Reserve(static_cast<std::size_t>(-1));
  s.Reserve(static_cast<std::size_t>(-1) / sizeof(wchar_t));
  EXPECT_EQ(s.GetCapacity(), 128u);
  EXPECT_STREQ(s.GetString(), L"stays");
  HeapWString none;
  none.Reserve(static_cast<std::size_t>(-1));
  EXPECT_EQ(none.GetCapacity(), 0u);
}

TEST(HeapWString, ConstructionCopiesTheText) {
  HeapWString s(L"psf");
  EXPECT_STREQ(s.GetString(), L"psf");
  EXPECT_EQ(s.GetLength(), 3u);
  EXPECT_EQ(s.GetCapacity(), 128u);

  const std::wstring longText(128, L'y');
  HeapWString full(longText.c_str());
  EXPECT_EQ(full.GetCapacity(), 256u);
  EXPECT_EQ(std::wstring(full.GetString()), longText);

  HeapWString fromNull(nullptr);
  EXPECT_EQ(fromNull.GetCapacity(), 0u);
  HeapWString fromEmpty(L"");
  EXPECT_EQ(fromEmpty.GetCapacity(), 128u);  // room is made, nothing copied
  EXPECT_STREQ(fromEmpty.GetString(), L"");
}

TEST(HeapWString, FormatReplacesTheWholeText) {
  HeapWString s;
  const std::wstring twoHundred(200, L'x');
  EXPECT_EQ(s.Format(L"%s", twoHundred.c_str()), 200);
  EXPECT_EQ(s.GetCapacity(), 256u);
  EXPECT_EQ(std::wstring(s.GetString()), twoHundred);

  EXPECT_EQ(s.Format(L"xmlns:%s='%s'", L"psf", L"u"), 13);
  EXPECT_EQ(s.GetCapacity(), 256u);
  EXPECT_STREQ(s.GetString(), L"xmlns:psf='u'");
  EXPECT_EQ(s.GetLength(), 13u);

  EXPECT_EQ(s.Format(L"%d-%d", 12, 345), 6);
  EXPECT_STREQ(s.GetString(), L"12-345");
}

TEST(HeapWString, AFormatThatCannotBeMeasuredLeavesTheText) {
  HeapWString s(L"before");
  EXPECT_LT(s.Format(L"%n", nullptr), 0);
  EXPECT_STREQ(s.GetString(), L"before");
  EXPECT_LT(s.Format(nullptr), 0);
  EXPECT_STREQ(s.GetString(), L"before");
}

TEST(HeapWString, AppendAsksForRoomAboveTheResult) {
  HeapWString empty;
  empty.Append(L":");
  EXPECT_STREQ(empty.GetString(), L":");
  EXPECT_EQ(empty.GetCapacity(), 128u);

  // 126 characters and ":" would fit in 128, but Append asks for room above 128.
  const std::wstring text(126, L'a');
  HeapWString nearlyFull(text.c_str());
  EXPECT_EQ(nearlyFull.GetCapacity(), 128u);
  nearlyFull.Append(L":");
  EXPECT_EQ(nearlyFull.GetCapacity(), 256u);
  EXPECT_EQ(std::wstring(nearlyFull.GetString()), text + L":");

  HeapWString colon(L"a:");
  colon.Append(L":").Append(L"b");
  EXPECT_STREQ(colon.GetString(), L"a::b");
  colon.Append(nullptr);
  colon.Append(L"");
  EXPECT_STREQ(colon.GetString(), L"a::b");
}

TEST(HeapWString, EraseClampsItsArguments) {
  struct Case {
    int pos;
    int count;
    const wchar_t* result;
  } cases[] = {
      {0, 2, L"cdef"},  {-3, 2, L"cdef"}, {2, 0, L"abcdef"}, {2, -5, L"abcdef"}, {1, 3, L"aef"},
      {4, 2, L"abcd"},  {0, 6, L""},      {4, 10, L"abcd"},  {9, 1, L"abcdef"}, {-1, -1, L"abcdef"},
  };
  for (const Case& c : cases) {
    HeapWString s(L"abcdef");
    EXPECT_EQ(s.Erase(c.pos, c.count), std::wstring(c.result).size()) << c.pos << "," << c.count;
    EXPECT_STREQ(s.GetString(), c.result) << c.pos << "," << c.count;
  }
  HeapWString none;
  EXPECT_EQ(none.Erase(0, 3), 0u);
  EXPECT_EQ(none.GetCapacity(), 128u);
}

TEST(HeapWString, CopiesOwnTheirBlocksAndMovesHandThemOver) {
  HeapWString a(L"one");
  a.Reserve(300);
  HeapWString b(a);
  EXPECT_STREQ(b.GetString(), L"one");
  EXPECT_EQ(b.GetCapacity(), 512u);
  EXPECT_NE(static_cast<const wchar_t*>(a.GetString()), static_cast<const wchar_t*>(b.GetString()));
  b.Append(L"!");
  EXPECT_STREQ(a.GetString(), L"one");

  HeapWString c(std::move(b));
  EXPECT_STREQ(c.GetString(), L"one!");
  EXPECT_EQ(b.GetCapacity(), 0u);  // NOLINT(bugprone-use-after-move): moved-from is empty
  a = c;
  EXPECT_STREQ(a.GetString(), L"one!");
  a = std::move(c);
  EXPECT_STREQ(a.GetString(), L"one!");
  a.Free();  // owners may still free explicitly; the destructor then has nothing to do
}

TEST(HeapString, SharesTheGrowthRuleAndFormats) {
  HeapString s;
  EXPECT_EQ(s.GetCapacity(), 0u);
  s.Reserve(127);
  EXPECT_EQ(s.GetCapacity(), 128u);
  s.Reserve(128);
  EXPECT_EQ(s.GetCapacity(), 256u);

  HeapString f;
  const std::string twoHundred(200, 'z');
  EXPECT_EQ(f.Format("%s", twoHundred.c_str()), 200);
  EXPECT_EQ(f.GetCapacity(), 256u);
  EXPECT_EQ(f.Format("%s=%d", "n", 10), 4);
  EXPECT_STREQ(f.GetString(), "n=10");
  EXPECT_EQ(f.GetCapacity(), 256u);
  EXPECT_LT(f.Format("%n", nullptr), 0);
  EXPECT_STREQ(f.GetString(), "n=10");

  HeapString copy(f);
  EXPECT_STREQ(copy.GetString(), "n=10");
  f.Free();
  EXPECT_STREQ(copy.GetString(), "n=10");
  EXPECT_STREQ(f.GetString(), "");
}

}  // namespace
