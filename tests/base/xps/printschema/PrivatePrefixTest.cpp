#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/xps/printschema/PrivatePrefix.h"
#include "support/LogRecorder.h"

namespace {

using namespace base::xps::printschema;

// Runs first in its own process under ctest; run alone it checks the same.
TEST(PrivatePrefix, NothingIsStoredBeforeTheFirstSet) {
  if (!GetPrivatePrefix().empty() || !GetDefaultPrivatePrefix().empty()) {
    GTEST_SKIP() << "an earlier test of this process has set the store";
  }
  EXPECT_EQ(GetPrivatePrefix(), L"");
  EXPECT_EQ(GetDefaultPrivatePrefix(), L"");
}

TEST(PrivatePrefix, StoresThePrefixWithItsColon) {
  testsupport::LogRecorder log;
  struct Case {
    const wchar_t* prefix;
    const wchar_t* stored;
  } cases[] = {
      {L"ns0001", L"ns0001:"}, {L"", L":"}, {nullptr, L":"}, {L"a:", L"a::"}, {L"abc", L"abc:"},
  };
  for (const Case& c : cases) {
    SetPrivatePrefix(c.prefix);
    EXPECT_EQ(GetPrivatePrefix(), c.stored);
  }
  EXPECT_TRUE(log.Lines().empty());
}

TEST(PrivatePrefix, TheDefaultPrefixIsStoredApart) {
  SetPrivatePrefix(L"drv");
  SetDefaultPrivatePrefix(L"ns0000");
  EXPECT_EQ(GetDefaultPrivatePrefix(), L"ns0000:");
  SetDefaultPrivatePrefix(L"ns0000");
  EXPECT_EQ(GetDefaultPrivatePrefix(), L"ns0000:");
  EXPECT_EQ(GetPrivatePrefix(), L"drv:");
  SetPrivatePrefix(L"other");
  EXPECT_EQ(GetDefaultPrivatePrefix(), L"ns0000:");
}

TEST(PrivatePrefix, AGetterHandsOutACopy) {
  SetPrivatePrefix(L"first");
  const std::wstring held = GetPrivatePrefix();
  SetPrivatePrefix(L"second");
  EXPECT_EQ(held, L"first:");
  EXPECT_EQ(GetPrivatePrefix(), L"second:");
}

TEST(PrivatePrefix, ThreadsSettingAtOnceLeaveOneWholeText) {
  const std::wstring a(200, L'a');  // long enough that a torn copy would show
  const std::wstring b(150, L'b');
  const std::set<std::wstring> whole = {a + L":", b + L":"};
  std::atomic<bool> go{false};
  std::atomic<int> torn{0};
  auto setter = [&](const std::wstring& prefix) {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) SetPrivatePrefix(prefix.c_str());
  };
  auto reader = [&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
      if (!whole.count(GetPrivatePrefix())) ++torn;
    }
  };
  SetPrivatePrefix(a.c_str());
  std::vector<std::thread> threads;
  threads.emplace_back(setter, a);
  threads.emplace_back(setter, b);
  threads.emplace_back(reader);
  threads.emplace_back(reader);
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(whole.count(GetPrivatePrefix()), 1u);
}

}  // namespace
