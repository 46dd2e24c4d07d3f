#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/strsafe.h"
#include "platform/stringapiset.h"

namespace {

TEST(StringCchCopyNW, CopiesAtMostTheCountAndAlwaysTerminates) {
  struct Case {
    std::size_t dest;
    const wchar_t* src;
    std::size_t count;
    const wchar_t* result;
    HRESULT hr;
  } cases[] = {
      {10, L"abc", 3, L"abc", S_OK},
      {10, L"abc", 4, L"abc", S_OK},  // the count may include the terminator
      {10, L"abcdef", 2, L"ab", S_OK},
      {4, L"abc", 3, L"abc", S_OK},
      {4, L"abc", 4, L"abc", S_OK},
      {3, L"abc", 3, L"ab", STRSAFE_E_INSUFFICIENT_BUFFER},
      {3, L"abc", 2, L"ab", S_OK},
      {1, L"abc", 3, L"", STRSAFE_E_INSUFFICIENT_BUFFER},
      {1, L"", 1, L"", S_OK},
      {5, L"abc", 0, L"", S_OK},
      {5, nullptr, 3, L"", S_OK},
      {5, L"abc", STRSAFE_MAX_CCH + 1, L"", STRSAFE_E_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    std::vector<wchar_t> dest(c.dest + 1, L'#');
    EXPECT_EQ(StringCchCopyNW(dest.data(), c.dest, c.src, c.count), c.hr) << c.dest << "/" << c.count;
    EXPECT_STREQ(dest.data(), c.result) << c.dest << "/" << c.count;
    EXPECT_EQ(dest[c.dest], L'#') << "wrote past the destination";
  }
  wchar_t untouched = L'#';
  EXPECT_EQ(StringCchCopyNW(&untouched, 0, L"abc", 3), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(untouched, L'#');
  EXPECT_EQ(StringCchCopyNW(nullptr, 5, L"abc", 3), STRSAFE_E_INVALID_PARAMETER);
}

TEST(StringCchCopyNW, ReadsNoFurtherThanTheCount) {
  // The source has no terminator within reach: only the counted characters are read.
  const wchar_t src[3] = {L'x', L'y', L'z'};
  wchar_t dest[8];
  EXPECT_EQ(StringCchCopyNW(dest, 8, src, 3), S_OK);
  EXPECT_STREQ(dest, L"xyz");
}

std::string Utf8Of(const std::wstring& text, int cch = -1, DWORD flags = 0) {
  const wchar_t* p = text.c_str();
  const int n = WideCharToMultiByte(CP_UTF8, flags, p, cch, nullptr, 0, nullptr, nullptr);
  if (n == 0) return "<failed>";
  std::string out(static_cast<std::size_t>(n) + 1, '#');
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, flags, p, cch, out.data(), n, nullptr, nullptr), n);
  EXPECT_EQ(out.back(), '#') << "wrote past the buffer";
  out.pop_back();
  return out;
}

TEST(WideCharToMultiByte, ConvertsCodePointsToUtf8) {
  struct Case {
    std::wstring text;
    std::string bytes;  // with the terminator of a -1 length
  } cases[] = {
      {L"", std::string(1, '\0')},
      {L"abc", std::string("abc", 4)},
      {L"\u00e9", std::string("\xC3\xA9", 3)},
      {L"\u20ac", std::string("\xE2\x82\xAC", 4)},
      {L"\U0001F600", std::string("\xF0\x9F\x98\x80", 5)},  // one wchar_t, four bytes
      {L"\U0010FFFF", std::string("\xF4\x8F\xBF\xBF", 5)},
      {std::wstring(1, static_cast<wchar_t>(0xD800)), std::string("\xEF\xBF\xBD", 4)},  // lone surrogate
      {std::wstring(1, static_cast<wchar_t>(0x110000)), std::string("\xEF\xBF\xBD", 4)},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8Of(c.text), c.bytes);
  // An explicit length converts just those characters, with no terminator added.
  EXPECT_EQ(Utf8Of(L"\u00e9x", 1), "\xC3\xA9");
  EXPECT_EQ(Utf8Of(std::wstring(L"a\0b", 3), 3), std::string("a\0b", 3));
}

TEST(WideCharToMultiByte, ABufferWithRoomToSpareGetsTheSameBytes) {
  const std::wstring cases[] = {L"plain markup text", L"caf\u00e9 \u20ac \U0001F600",
                                std::wstring(1, static_cast<wchar_t>(0xD800)) + L"tail"};
  for (const std::wstring& text : cases) {
    const std::string expected = Utf8Of(text);
    std::string out(4 * (text.size() + 1) + 1, '#');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()),
                                      nullptr, nullptr);
    ASSERT_EQ(n, static_cast<int>(expected.size()));
    EXPECT_EQ(out.substr(0, expected.size()), expected);
    EXPECT_EQ(out.substr(expected.size()), std::string(out.size() - expected.size(), '#'));
  }
  // A character no UTF-8 carries still fails the strict conversion, buffer untouched.
  const std::wstring surrogate(1, static_cast<wchar_t>(0xD800));
  std::string out(16, '#');
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, surrogate.c_str(), -1, out.data(), 16, nullptr,
                                nullptr),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(out, std::string(16, '#'));
}

TEST(WideCharToMultiByte, RefusesWhatWindowsRefuses) {
  char buffer[8];
  BOOL used = FALSE;
  struct Case {
    UINT codePage;
    DWORD flags;
    const wchar_t* text;
    int cch;
    char* out;
    int size;
    const char* defaultChar;
    BOOL* usedDefault;
    DWORD error;
  } cases[] = {
      {CP_UTF8, 0, L"\u00e9", -1, buffer, 2, nullptr, nullptr, ERROR_INSUFFICIENT_BUFFER},
      {CP_ACP, 0, L"a", -1, buffer, 8, nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0x400, L"a", -1, buffer, 8, nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, L"a", -1, buffer, 8, "?", nullptr, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, L"a", -1, buffer, 8, nullptr, &used, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, nullptr, -1, buffer, 8, nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, L"a", 0, buffer, 8, nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, L"a", -2, buffer, 8, nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, L"a", -1, buffer, -1, nullptr, nullptr, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, L"a", -1, nullptr, 8, nullptr, nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WideCharToMultiByte(c.codePage, c.flags, c.text, c.cch, c.out, c.size, c.defaultChar, c.usedDefault), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
  const std::wstring surrogate(1, static_cast<wchar_t>(0xDC00));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, surrogate.c_str(), -1, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(MultiByteToWideChar, ConvertsUtf8ToCodePoints) {
  auto wide = [](const std::string& bytes, DWORD flags = 0) -> std::wstring {
    const int n = MultiByteToWideChar(CP_UTF8, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (n == 0) return L"<failed>";
    std::wstring out(static_cast<std::size_t>(n), L'#');
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
    return out;
  };
  EXPECT_EQ(wide("\xC3\xA9\xF0\x9F\x98\x80"), L"\u00e9\U0001F600");
  EXPECT_EQ(wide("a\xFF" "b"), L"a\uFFFDb");
  EXPECT_EQ(wide("\xEF\xBF\xBD", MB_ERR_INVALID_CHARS), L"\uFFFD");  // a real U+FFFD is valid
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC0\x80", 3, nullptr, 0), 0);  // overlong
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  wchar_t buffer[4];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, buffer, 4), 4);
  EXPECT_STREQ(buffer, L"abc");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", -1, buffer, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

}  // namespace
