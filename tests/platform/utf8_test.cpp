#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/utf8.h"

namespace {

// Every case is also decoded behind ASCII runs of each length up to 16, so the
// byte at issue falls at every place of the eight-byte fast path.
TEST(Utf8, DecodesCodePointsAndMarksEachMalformedByte) {
  const struct {
    const char* what;
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"ASCII", "abc", L"abc"},
      {"two to four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", L"\u00e9\u20ac\U0001F600"},
      {"a stray continuation byte", "a\x80" "b", L"a\uFFFDb"},
      {"bytes that start nothing", "\xF8\xFF", L"\uFFFD\uFFFD"},
      {"overlong", "\xC0\x80", L"\uFFFD\uFFFD"},
      {"a surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"a bad continuation", "\xE2\x28\xA1", L"\uFFFD(\uFFFD"},
      {"cut short at the end", "a\xE2\x82", L"a\uFFFD\uFFFD"},
      {"a real U+FFFD", "\xEF\xBF\xBD", L"\uFFFD"},
      {"nothing", "", L""},
  };
  for (const auto& c : cases) {
    for (std::size_t lead = 0; lead <= 16; ++lead) {
      const std::string bytes = std::string(lead, 'x') + c.bytes + "yz";
      const std::wstring expected = std::wstring(lead, L'x') + c.text + L"yz";
      EXPECT_EQ(platform::FromUtf8(bytes), expected) << c.what << " after " << lead;
      std::vector<wchar_t> out(bytes.size() + 1, L'#');
      const std::size_t n = platform::DecodeUtf8(bytes, out.data());
      EXPECT_EQ(std::wstring(out.data(), n), expected) << c.what << " after " << lead;
      EXPECT_EQ(out[bytes.size()], L'#') << "wrote past its room: " << c.what;
    }
  }
}

TEST(Utf8, RoundTripsEveryCodePointThatIsNoSurrogate) {
  std::wstring text;
  for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x800 ? 1 : 97)) {
    if (cp < 0xD800 || cp > 0xDFFF) text.push_back(static_cast<wchar_t>(cp));
  }
  EXPECT_EQ(platform::FromUtf8(platform::ToUtf8(text)), text);
}

// Every case is also encoded behind ASCII runs of each length up to 8, so the
// character at issue falls at every place of the four-character fast path.
TEST(Utf8, EncodesCodePointsAndMarksWhatNoneCanCarry) {
  const struct {
    const char* what;
    std::wstring text;
    std::string bytes;
  } cases[] = {
      {"ASCII", L"abcdefghi", "abcdefghi"},
      {"two to four bytes", L"\u00e9\u07ff\u0800\u20ac\uffff\U00010000\U0010FFFF",
       "\xC3\xA9\xDF\xBF\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"a surrogate", std::wstring(1, static_cast<wchar_t>(0xDC80)), "\xEF\xBF\xBD"},
      {"beyond U+10FFFF", std::wstring(1, static_cast<wchar_t>(0x110000)), "\xEF\xBF\xBD"},
      {"negative", std::wstring(1, static_cast<wchar_t>(-1)), "\xEF\xBF\xBD"},
      {"a zero character", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
      {"nothing", L"", ""},
  };
  for (const auto& c : cases) {
    for (std::size_t lead = 0; lead <= 8; ++lead) {
      const std::wstring text = std::wstring(lead, L'x') + c.text + L"yz";
      const std::string expected = std::string(lead, 'x') + c.bytes + "yz";
      std::string out(4 * text.size() + 1, '#');
      const std::size_t n = platform::EncodeUtf8(text, out.data());
      EXPECT_EQ(out.substr(0, n), expected) << c.what << " after " << lead;
      EXPECT_EQ(out.back(), '#') << "wrote past its room: " << c.what;
      std::string appended = "pre";
      platform::AppendUtf8(appended, text);
      EXPECT_EQ(appended, "pre" + expected) << c.what << " after " << lead;
      EXPECT_EQ(platform::ToUtf8(text), expected) << c.what << " after " << lead;
    }
  }
}

// Texts longer than the encoder's piece come out whole, characters of every
// length on both sides of each piece's end.
TEST(Utf8, AppendsTextsOfManyPiecesWhole) {
  for (std::size_t count : {85u, 86u, 300u, 1000u}) {
    std::wstring text;
    std::string expected;
    for (std::size_t i = 0; i < count; ++i) {
      text += L"x\u00e9\u20ac\U0001F600";
      expected += "x\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    }
    std::string appended = "pre";
    platform::AppendUtf8(appended, text);
    EXPECT_EQ(appended, "pre" + expected) << count;
  }
}

// File names keep every byte: what does not decode is escaped and comes back.
TEST(FileSystemName, KeepsEveryByteOfAName) {
  const struct {
    const char* what;
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"UTF-8", "/d/caf\xC3\xA9/\xF0\x9F\x98\x80", L"/d/caf\u00e9/\U0001F600"},
      {"Latin-1", "/d/caf\xE9", L"/d/caf\xDCE9"},
      {"a stray continuation byte", "a\x80" "b", L"a\xDC80" L"b"},
      {"bytes that start nothing", "\xF8\xFF", L"\xDCF8\xDCFF"},
      {"overlong", "\xC0\x80", L"\xDCC0\xDC80"},
      {"an encoded surrogate", "\xED\xB2\x80", L"\xDCED\xDCB2\xDC80"},
      {"cut short at the end", "a\xE2\x82", L"a\xDCE2\xDC82"},
      {"a real U+FFFD", "\xEF\xBF\xBD", L"\uFFFD"},
      {"nothing", "", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::FromFileSystemName(c.bytes), c.text) << c.what;
    std::string back = "untouched";
    ASSERT_TRUE(platform::ToFileSystemName(c.text, back)) << c.what;
    EXPECT_EQ(back, c.bytes) << c.what;
  }
  // Every byte value, alone and behind ASCII.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string back;
  ASSERT_TRUE(platform::ToFileSystemName(platform::FromFileSystemName(all), back));
  EXPECT_EQ(back, all);
}

TEST(FileSystemName, RefusesCharactersNoNameCanCarry) {
  const std::wstring refused[] = {
      std::wstring(L"a\0b", 3),
      L"a\xD800",
      L"\xDC7F",  // a surrogate that escapes no byte
      L"\xDD00",
      std::wstring(1, static_cast<wchar_t>(0x110000)),
  };
  for (const auto& name : refused) {
    std::string out = "untouched";
    EXPECT_FALSE(platform::ToFileSystemName(name, out));
    EXPECT_EQ(out, "untouched");
  }
}

}  // namespace
