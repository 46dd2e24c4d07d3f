#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/utility/SafeGdiplus.h"

using base::utility::SafeGdiplus;

namespace {

struct Delta {
  long startups;
  long shutdowns;
};

class SafeGdiplusTest : public ::testing::Test {
 protected:
  void SetUp() override { m_before = platform::GetGdiplusState(); }
  void TearDown() override { platform::SetGdiplusStartupFault(Gdiplus::Ok); }
  Delta Changes() const {
    const platform::GdiplusState now = platform::GetGdiplusState();
    return {static_cast<long>(now.startups - m_before.startups), static_cast<long>(now.shutdowns - m_before.shutdowns)};
  }
  static bool MatrixWorks() {
    Gdiplus::Matrix matrix;
    matrix.SetElements(1, 0, 0, 1, 0, 0);
    return matrix.GetLastStatus() == Gdiplus::Ok;
  }
  platform::GdiplusState m_before{};
};

TEST_F(SafeGdiplusTest, NestedInstancesStartAndShutDownOnce) {
  EXPECT_FALSE(MatrixWorks());
  {
    SafeGdiplus outer;
    EXPECT_EQ(Changes().startups, 1);
    EXPECT_TRUE(MatrixWorks());
    {
      SafeGdiplus inner;
      EXPECT_EQ(Changes().startups, 1);
    }
    EXPECT_EQ(Changes().shutdowns, 0);
    EXPECT_TRUE(MatrixWorks());
  }
  EXPECT_EQ(Changes().shutdowns, 1);
  EXPECT_FALSE(MatrixWorks());
  {
    SafeGdiplus third;
    EXPECT_EQ(Changes().startups, 2);
    EXPECT_TRUE(MatrixWorks());
  }
  EXPECT_EQ(Changes().shutdowns, 2);
  EXPECT_EQ(platform::GetGdiplusState().liveTokens, m_before.liveTokens);
}

TEST_F(SafeGdiplusTest, FailedStartupIsNotShutDownAndIsRetriedOnceTheCountIsZero) {
  platform::SetGdiplusStartupFault(Gdiplus::Win32Error);
  {
    SafeGdiplus first;
    SafeGdiplus second;  // no retry while the count is above 0
    EXPECT_FALSE(MatrixWorks());
    platform::SetGdiplusStartupFault(Gdiplus::Ok);
    SafeGdiplus third;
    EXPECT_FALSE(MatrixWorks());
  }
  EXPECT_EQ(Changes().startups, 0);
  EXPECT_EQ(Changes().shutdowns, 0);
  {
    SafeGdiplus retry;
    EXPECT_TRUE(MatrixWorks());
  }
  EXPECT_EQ(Changes().startups, 1);
  EXPECT_EQ(Changes().shutdowns, 1);
}

// Every thread builds and destroys instances in a loop and uses GDI+ inside each.
int RunThreads(int threads, int rounds) {
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&failures, rounds] {
      for (int i = 0; i < rounds; ++i) {
        SafeGdiplus gdiplus;
        Gdiplus::Matrix matrix;
        matrix.Rotate(90);
        if (matrix.GetLastStatus() != Gdiplus::Ok) ++failures;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  return failures.load();
}

TEST_F(SafeGdiplusTest, ThreadsUnderAnOuterInstanceNeverRestartGdiplus) {
  auto outer = std::make_unique<SafeGdiplus>();
  EXPECT_EQ(RunThreads(8, 500), 0);
  EXPECT_EQ(Changes().startups, 1);
  EXPECT_EQ(Changes().shutdowns, 0);
  outer.reset();
  EXPECT_EQ(Changes().shutdowns, 1);
}

TEST_F(SafeGdiplusTest, ConcurrentInstancesAlwaysFindGdiplusStarted) {
  EXPECT_EQ(RunThreads(8, 2000), 0);
  const Delta changes = Changes();
  EXPECT_GE(changes.startups, 1);
  EXPECT_EQ(changes.startups, changes.shutdowns);
  EXPECT_EQ(platform::GetGdiplusState().liveTokens, m_before.liveTokens);
}

}  // namespace
