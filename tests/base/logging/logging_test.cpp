#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "base/logging/Log.h"
#include "support/LogRecorder.h"

namespace {

using namespace base::logging;
using testsupport::LogRecorder;

TEST(Log, WithoutConsumersWritesNothing) { EXPECT_NO_THROW(Log(4, "x")); }

TEST(Log, FormatsTheCallersFormatAndPassesTextsThrough) {
  LogRecorder log;
  Log(2, "100%%");
  Log(2, "%s", "50% done");
  Log(4, "%d pages, %S", 3, L"caf\u00e9");
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "100%");
  EXPECT_EQ(lines[0].level, 2u);
  EXPECT_EQ(lines[1].text, "50% done");
  EXPECT_EQ(lines[2].text, "3 pages, caf\xc3\xa9");
  EXPECT_EQ(lines[2].level, 4u);
}

TEST(LogWithErrorId, NamesFileLineAndTheIdTwice) {
  LogRecorder log;
  LogWithErrorId(2, "f", 12, E_POINTER, "invalid argument is specified in ppv.");
  LogWithErrorId(4, "g", 1, 0, "DLL_PROCESS_ATTACH");
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[0].text, "f(12) : ErrorID:-2147467261(0x80004003) invalid argument is specified in ppv.\n");
  EXPECT_EQ(log.Lines()[1].text, "g(1) : ErrorID:0(0x0) DLL_PROCESS_ATTACH\n");
}

TEST(LogWithErrorIdW, DeliversAWideLine) {
  LogRecorder log;
  LogWithErrorIdW(2, L"page.xml", 3, E_FAIL, L"%s at %d", L"bad \u00e9", 7);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].text, "page.xml(3) : ErrorID:-2147467259(0x80004005) bad \xc3\xa9 at 7\n");
}

TEST(Log, NullArgumentsAreReportedAndThrown) {
  LogRecorder log;
  EXPECT_THROW(Log(2, nullptr), std::invalid_argument);
  EXPECT_TRUE(log.Contains(") : pMessage is null\n", 2));
  log.Clear();
  EXPECT_THROW(LogWithErrorId(2, nullptr, 1, 0, "x"), std::invalid_argument);
  EXPECT_TRUE(log.Contains(") : pFileName is null.\n", 2));
  log.Clear();
  EXPECT_THROW(LogWithErrorId(2, "f", 1, 0, nullptr), std::invalid_argument);
  EXPECT_TRUE(log.Contains(") : pMessage is null.\n", 2));
  log.Clear();
  EXPECT_THROW(LogWithErrorIdW(2, nullptr, 1, 0, L"x"), std::invalid_argument);
  EXPECT_TRUE(log.Contains(") : pFileName is null.\n", 2));
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(Output, ANullFormatIsReportedWithoutWaitingOnTheRegistryLock) {
  LogRecorder log;
  EXPECT_THROW(Output(2, nullptr), std::invalid_argument);
  EXPECT_THROW(OutputW(2, nullptr), std::invalid_argument);
  EXPECT_EQ(log.Count(") : pMessage is null.\n", 2), 2u);
}

TEST(Log, AMessageOverTheLimitIsCutNotDropped) {
  LogRecorder log;
  const std::string huge(40000, 'x');
  Log(4, "%s", huge.c_str());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].text, std::string(32767, 'x'));
  log.Clear();
  const std::wstring wideHuge(40000, L'y');
  LogWithErrorIdW(4, L"f", 1, 0, L"%s", wideHuge.c_str());
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].text.size(), 32767u);
}

struct ThrowingConsumer : ILogConsumer {
  int calls = 0;
  void Consume(unsigned, const std::string&) override {
    ++calls;
    throw std::runtime_error("consumer failed");
  }
  void ConsumeW(unsigned, const std::wstring&) override {
    ++calls;
    throw 42;
  }
};

TEST(Output, AThrowingConsumerDoesNotStarveTheNext) {
  ThrowingConsumer first;
  RegisterLogConsumer(&first);
  {
    LogRecorder second;
    EXPECT_NO_THROW(Log(2, "line"));
    EXPECT_NO_THROW(LogWithErrorIdW(2, L"f", 1, 0, L"wide"));
    EXPECT_EQ(first.calls, 2);
    ASSERT_EQ(second.Lines().size(), 2u);
    EXPECT_EQ(second.Lines()[0].text, "line");
  }
  UnregisterLogConsumer(&first);
}

TEST(Registry, RefusesDoubleRegistrationAndUnknownConsumers) {
  LogRecorder log;
  try {
    RegisterLogConsumer(&log);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "the LogConsumer you specified is already registered.");
  }
  Log(4, "once");
  EXPECT_EQ(log.Count("once"), 1u);
  ThrowingConsumer stranger;
  try {
    UnregisterLogConsumer(&stranger);
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "the LogConsumer you specified is not registered.");
  }
  // The registry errors are bare and not logged.
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST(Registry, ConsumersAreServedInRegistrationOrder) {
  struct Ordered : ILogConsumer {
    std::vector<int>* order;
    int id;
    void Consume(unsigned, const std::string&) override { order->push_back(id); }
    void ConsumeW(unsigned, const std::wstring&) override {}
  };
  std::vector<int> order;
  Ordered a, b;
  a.order = b.order = &order;
  a.id = 1;
  b.id = 2;
  RegisterLogConsumer(&b);
  RegisterLogConsumer(&a);
  Log(4, "x");
  UnregisterLogConsumer(&b);
  Log(4, "y");
  UnregisterLogConsumer(&a);
  EXPECT_EQ(order, (std::vector<int>{2, 1, 1}));
}

TEST(Output, LinesOfConcurrentThreadsNeverInterleave) {
  LogRecorder log;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) LogWithErrorId(4, "thread", t, i, "message %d of %d", i, t);
    });
  }
  for (auto& th : threads) th.join();
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1600u);
  for (const auto& l : lines) {
    int t = -1, i = -1, i2 = -1, t2 = -1;
    ASSERT_EQ(std::sscanf(l.text.c_str(), "thread(%d) : ErrorID:%d(0x%*x) message %d of %d", &t, &i, &i2, &t2), 4)
        << l.text;
    EXPECT_EQ(t, t2);
    EXPECT_EQ(i, i2);
  }
}

}  // namespace
