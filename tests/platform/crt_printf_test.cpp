/*
 * Checks the Windows rules for printf formats, sizes and truncation. Variadic helpers pass their
 * arguments to the va_list functions and return a string, a length or a raw result, so a test can
 * compare the outcome directly. Bounded and measuring forms are tested separately, since they
 * report failure in different ways.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/crt.h"

namespace {

// Turns a negative result into a visible marker, so a refused format differs from empty output.
// Results must fit 255 characters.
std::string Narrow(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char buf[256];
  int n = vsprintf_s(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return n < 0 ? "<fail>" : std::string(buf);
}

// The size passed here counts wchar_t elements, not bytes.
std::wstring Wide(const wchar_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  wchar_t buf[256];
  int n = vswprintf_s(buf, 256, fmt, ap);
  va_end(ap);
  return n < 0 ? L"<fail>" : std::wstring(buf);
}

int Measure(const wchar_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = _vscwprintf(fmt, ap);
  va_end(ap);
  return n;
}

int MeasureNarrow(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = _vscprintf(fmt, ap);
  va_end(ap);
  return n;
}

TEST(WidePrintf, PercentSTakesAWideStringAsOnWindows) {
  EXPECT_EQ(Wide(L"[%s]", L"wide"), L"[wide]");
  // Capital S means the opposite width to the format string: narrow text in a wide format, wide
  // text in a narrow one.
  EXPECT_EQ(Wide(L"[%S]", "narrow"), L"[narrow]");
  EXPECT_EQ(Wide(L"[%hs|%ls|%ws]", "a", L"b", L"c"), L"[a|b|c]");
  EXPECT_EQ(Wide(L"[%c%C]", L'\u00e9', 'x'), L"[\u00e9x]");
  EXPECT_EQ(Wide(L"%-6s|%6s|%.2s", L"ab", L"cd", L"efgh"), L"ab    |    cd|ef");
  EXPECT_EQ(Wide(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)");
  // A character beyond the BMP is one wchar_t here and passes through unchanged.
  EXPECT_EQ(Wide(L"%s", L"\U0001F600"), L"\U0001F600");
  EXPECT_EQ(Wide(L"%S", "\xc3\xa9"), L"\u00e9");
}

TEST(NarrowPrintf, PercentCapitalSTakesAWideStringAsUtf8) {
  EXPECT_EQ(Narrow("[%s|%S|%ls]", "n", L"\u00e9", L"w"), "[n|\xc3\xa9|w]");
  EXPECT_EQ(Narrow("%c%C", 'a', L'\u00e9'), "a\xc3\xa9");
}

TEST(Printf, NumbersFollowTheWindowsSizePrefixes) {
  EXPECT_EQ(Narrow("%d(0x%x)", static_cast<LONG>(0x80004003), static_cast<LONG>(0x80004003)),
            "-2147467261(0x80004003)");
  EXPECT_EQ(Narrow("%I64d %I64x %lld", 1LL << 40, 1ULL << 40, -5LL), "1099511627776 10000000000 -5");
  EXPECT_EQ(Narrow("%Iu %zu", static_cast<size_t>(7), static_cast<size_t>(8)), "7 8");
  EXPECT_EQ(Narrow("%ld", static_cast<LONG>(-1)), "-1");  // 'l' is the 32-bit LONG
  EXPECT_EQ(Narrow("%05d|%-4d|%+d|%*d", 42, 7, 3, 4, 9), "00042|7   |+3|   9");
  // 1.005 has no exact binary form and is stored slightly below, so it rounds down to 1.00.
  EXPECT_EQ(Narrow("%.2f %g %e", 1.005, 0.5, 1.0), "1.00 0.5 1.000000e+00");
  // The values wrap to the given width: 70000 - 65536 is 4464, and 300 - 256 is 44.
  EXPECT_EQ(Narrow("%hd %hhu", 70000, 300), "4464 44");
  EXPECT_EQ(Narrow("100%%"), "100%");
  // Pointers print as 16 uppercase digits, zero-padded and without a prefix.
  EXPECT_EQ(Narrow("%p", reinterpret_cast<void*>(0x12FF7C)), "000000000012FF7C");
  EXPECT_EQ(Wide(L"%u-%X", 17u, 255u), L"17-FF");
}

TEST(Printf, BadFormatsAndPercentNAreRefused) {
  int n = 0;
  EXPECT_EQ(Narrow("%n", &n), "<fail>");
  EXPECT_EQ(Narrow("%k"), "<fail>");
  EXPECT_EQ(Narrow("trailing %"), "<fail>");
  EXPECT_EQ(MeasureNarrow("%n", &n), -1);
}

TEST(Printf, MeasureCountsWithoutTheTerminator) {
  EXPECT_EQ(Measure(L"%s-%d", L"abc", 12345), 9);
  EXPECT_EQ(MeasureNarrow("%S", L"\u00e9"), 2);  // two UTF-8 bytes
  EXPECT_EQ(MeasureNarrow(""), 0);
}

TEST(Printf, StrictFormsRefuseAResultThatDoesNotFit) {
  char buf[4] = "xyz";
  EXPECT_EQ(sprintf_s(buf, sizeof buf, "%s", "abc"), 3);
  EXPECT_STREQ(buf, "abc");
  // Three characters and the terminator fill the buffer. A fourth does not fit, and the buffer is
  // emptied rather than cut.
  EXPECT_EQ(sprintf_s(buf, sizeof buf, "%s", "abcd"), -1);
  EXPECT_STREQ(buf, "");
  wchar_t wbuf[3];
  EXPECT_EQ(swprintf_s(wbuf, 3, L"%d", 123), -1);
  EXPECT_EQ(wbuf[0], L'\0');
}

// size is the room in the buffer, while count limits the characters written; _TRUNCATE means as
// many as fit.
int Truncating(char* buf, size_t size, size_t count, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = _vsnprintf_s(buf, size, count, fmt, ap);
  va_end(ap);
  return n;
}

TEST(Printf, TruncatingFormCutsAndTerminates) {
  char buf[5];
  EXPECT_EQ(Truncating(buf, sizeof buf, _TRUNCATE, "%s", "abcdefgh"), -1);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(Truncating(buf, sizeof buf, _TRUNCATE, "%s", "ab"), 2);
  EXPECT_STREQ(buf, "ab");
  // The buffer has room for "abc", but the count of 2 cuts it, and -1 reports the loss.
  EXPECT_EQ(Truncating(buf, sizeof buf, 2, "%s", "abc"), -1);
  EXPECT_STREQ(buf, "ab");
}

}  // namespace
