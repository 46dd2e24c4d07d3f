#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "base/utility/StringUtility.h"
#include "support/LogRecorder.h"

namespace {

using base::utility::StringUtility;

TEST(StringUtility, ToUtf8ConvertsCodePoints) {
  struct Case {
    std::wstring text;
    std::string bytes;
  } cases[] = {
      {L"", ""},
      {L"<Canvas>", "<Canvas>"},
      {L"\u00e9", "\xC3\xA9"},
      {L"\u65e5\u672c", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},  // beyond U+FFFF: one character, four bytes
      {std::wstring(L"ab\0cd", 5), "ab"},  // the conversion stops at a zero character
  };
  for (const Case& c : cases) EXPECT_EQ(StringUtility::ToUtf8(c.text), c.bytes);
}

TEST(StringUtility, WideCharToUtf8MeasuresAndWrites) {
  EXPECT_EQ(StringUtility::WideCharToUtf8(L"", nullptr, 0), 1);  // the terminating zero byte
  EXPECT_EQ(StringUtility::WideCharToUtf8(L"\u00e9", nullptr, 0), 3);
  char out[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(StringUtility::WideCharToUtf8(L"\u00e9", out, 4), 3);
  EXPECT_EQ(std::string(out, 4), std::string("\xC3\xA9\0#", 4));
  EXPECT_EQ(StringUtility::WideCharToUtf8(L"\u00e9", out, 2), 0);  // does not fit
}

TEST(StringUtility, ANullTextIsLoggedAndThrown) {
  testsupport::LogRecorder log;
  try {
    StringUtility::WideCharToUtf8(nullptr, nullptr, 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("StringUtility"), std::string::npos) << what;
    EXPECT_NE(what.find(") : pWideCharStr is null.\n"), std::string::npos) << what;
    EXPECT_EQ(log.Count(what, 2), 1u);
  }
}

}  // namespace
