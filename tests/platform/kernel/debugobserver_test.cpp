#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/debugobserver.h"
#include "platform/kernel.h"

namespace {

// What a host learns of the debugger output: its own thread's texts, narrow
// and wide alike, while it observes; nothing of other threads.
TEST(DebugOutputObserver, SeesItsOwnThreadsTextsWhileSet) {
  std::vector<std::string> seen;
  platform::SetThreadDebugOutputObserver([&seen](const std::string& text) { seen.push_back(text); });
  ::OutputDebugStringA("narrow\n");
  ::OutputDebugStringW(L"wide \u00e9\n");
  std::thread other([] { ::OutputDebugStringA("another thread\n"); });
  other.join();
  platform::SetThreadDebugOutputObserver(nullptr);
  ::OutputDebugStringA("after\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"narrow\n", "wide \xc3\xa9\n"}));
}

TEST(DebugOutputObserver, AnObserverThatLogsOrThrowsLosesOnlyItsOwnCall) {
  std::vector<std::string> seen;
  platform::SetThreadDebugOutputObserver([&seen](const std::string& text) {
    seen.push_back(text);
    ::OutputDebugStringA("from the observer\n");  // not observed again
    if (text == "throw\n") throw std::runtime_error("observer failed");
  });
  ::OutputDebugStringA("throw\n");
  ::OutputDebugStringA("next\n");
  platform::SetThreadDebugOutputObserver(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"throw\n", "next\n"}));
}

}  // namespace
