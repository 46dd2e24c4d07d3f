// The pipeline host with the real libscrivener.so, in this process: what the
// filter writes, the property it publishes, and how failures end the job.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "host/pipeline/Pipeline.h"
#include "platform/utf8.h"
#include "support/Files.h"
#include "support/PrinterFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

class CapturePipeline : public ::testing::Test {
 protected:
  std::unique_ptr<host::PipelineHost> Host(const PrinterFolder& printer) {
    return std::make_unique<host::PipelineHost>(printer.Path().string(), std::vector<std::string>{XPS_MODULE_DIR});
  }
  host::JobResult RunJob(host::PipelineHost& pipeline, const fs::path& input, const fs::path& output,
                         bool record = true) {
    host::JobOptions job;
    job.input = input.string();
    job.output = output.string();
    job.recordOutputWrites = record;
    return pipeline.Run(job);
  }
  static std::string Capture(const host::JobResult& r) {
    auto it = r.properties.find(L"OP_TemporaryXpsFilename");
    return it == r.properties.end() ? std::string() : platform::ToUtf8(it->second);
  }
  ScratchFolder m_scratch;
};

TEST_F(CapturePipeline, ForwardsTheJobInBlocksOf102400Bytes) {
  PrinterFolder printer("E2E Blocks", {ScrivenerFilter()},
                        "[Debug]\nLogOutput = " + (m_scratch.Path() / "job%d.bin").string() + "\n");
  auto pipeline = Host(printer);
  struct Case {
    std::size_t size;
    std::vector<ULONG> writes;
  } cases[] = {
      {0, {0}},
      {204800, {102400, 102400, 0}},
      {250000, {102400, 102400, 45200}},
      {1, {1}},
  };
  unsigned job = 0;
  for (const Case& c : cases) {
    ++job;
    const fs::path in = m_scratch.Path() / ("in" + std::to_string(job));
    WriteAll(in, PatternBytes(c.size, job));
    const host::JobResult r = RunJob(*pipeline, in, m_scratch.Path() / ("out" + std::to_string(job)));
    ASSERT_TRUE(r.Succeeded()) << r.message;
    EXPECT_EQ(r.outputWrites, c.writes) << c.size;
    EXPECT_TRUE(r.outputClosedByFilter);
    // The property names the numbered capture, which holds the job.
    const std::string capture = (m_scratch.Path() / ("job" + std::to_string(job) + ".bin")).string();
    EXPECT_EQ(Capture(r), capture);
    EXPECT_EQ(ReadAll(capture), ReadAll(in));
    for (const auto& f : r.filters) {
      EXPECT_TRUE(f.filterFinished);
      EXPECT_FALSE(f.leftImpersonating);
      EXPECT_EQ(f.start, S_OK);
      EXPECT_EQ(f.shutdown, S_OK);
    }
  }
}

TEST_F(CapturePipeline, NumbersJobsPerLoadOfTheModule) {
  PrinterFolder printer("E2E Numbering", {ScrivenerFilter()},
                        "[Debug]\nLogOutput = " + (m_scratch.Path() / "n%d.bin").string() + "\n");
  auto pipeline = Host(printer);
  WriteAll(m_scratch.Path() / "in", "job");
  for (int expected = 1; expected <= 3; ++expected) {
    const host::JobResult r = RunJob(*pipeline, m_scratch.Path() / "in", m_scratch.Path() / "out");
    ASSERT_TRUE(r.Succeeded()) << r.message;
    EXPECT_EQ(Capture(r), (m_scratch.Path() / ("n" + std::to_string(expected) + ".bin")).string());
  }
  // Every object of the jobs is gone, so the module unloads; loaded again, it counts from 1.
  EXPECT_EQ(pipeline->Modules().UnloadUnused(), 1u);
  const host::JobResult again = RunJob(*pipeline, m_scratch.Path() / "in", m_scratch.Path() / "out");
  ASSERT_TRUE(again.Succeeded()) << again.message;
  EXPECT_EQ(Capture(again), (m_scratch.Path() / "n1.bin").string());
}

TEST_F(CapturePipeline, TemporaryCapturesAreDeletedAtShutdown) {
  PrinterFolder printer("E2E Temporary", {ScrivenerFilter()}, "[Debug]\nLogOutput =\n");
  auto pipeline = Host(printer);
  WriteAll(m_scratch.Path() / "in", PatternBytes(123456));
  const host::JobResult r = RunJob(*pipeline, m_scratch.Path() / "in", m_scratch.Path() / "out");
  ASSERT_TRUE(r.Succeeded()) << r.message;
  const std::string capture = Capture(r);
  EXPECT_NE(fs::path(capture).filename().string().find("kes"), std::string::npos) << capture;
  EXPECT_FALSE(fs::exists(capture));
  EXPECT_EQ(ReadAll(m_scratch.Path() / "out"), ReadAll(m_scratch.Path() / "in"));
}

TEST_F(CapturePipeline, AReadFailingHalfWayEndsTheJobWithItsHresult) {
  PrinterFolder printer("E2E Abort", {ScrivenerFilter()},
                        "[Debug]\nLogOutput = " + (m_scratch.Path() / "partial%d.bin").string() + "\n");
  auto pipeline = Host(printer);
  const std::string job = PatternBytes(500000);
  WriteAll(m_scratch.Path() / "in", job);
  host::JobOptions options;
  options.input = (m_scratch.Path() / "in").string();
  options.output = (m_scratch.Path() / "out").string();
  options.recordOutputWrites = true;
  options.inputFaultOffset = 250000;
  options.inputFaultHr = E_ABORT;
  const host::JobResult r = pipeline->Run(options);
  EXPECT_EQ(r.hr, E_ABORT);
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.filters[0].start, E_ABORT);
  EXPECT_TRUE(r.outputWrites.empty());     // the writer got nothing
  EXPECT_FALSE(r.outputClosedByFilter);    // and was not closed
  EXPECT_FALSE(fs::exists(m_scratch.Path() / "out"));
  // The partial capture stays in log-file mode, under a name that says it is
  // incomplete: the blocks read before the failure.
  EXPECT_FALSE(fs::exists(m_scratch.Path() / "partial1.bin"));
  EXPECT_EQ(ReadAll(m_scratch.Path() / "partial1.bin.incomplete"), job.substr(0, 204800));
  EXPECT_EQ(Capture(r), (m_scratch.Path() / "partial1.bin.incomplete").string());
}

TEST_F(CapturePipeline, AShutdownRequestFailsTheFilterWaitingOnIt) {
  // The stopper stops after the capture filter has started reading; the
  // capture filter's pending read fails with the request's HRESULT.
  PrinterFolder printer("E2E Stop", {StopperFilter(), ScrivenerFilter()},
                        "[Debug]\nLogOutput = " + (m_scratch.Path() / "s%d.bin").string() + "\n");
  auto pipeline = Host(printer);
  WriteAll(m_scratch.Path() / "in", PatternBytes(2 << 20));
  ::setenv("XPS_TEST_STOP_AFTER", "300000", 1);
  ::setenv("XPS_TEST_STOP_HR", "80070005", 1);
  const host::JobResult r = RunJob(*pipeline, m_scratch.Path() / "in", m_scratch.Path() / "out");
  ::unsetenv("XPS_TEST_STOP_AFTER");
  ::unsetenv("XPS_TEST_STOP_HR");
  EXPECT_EQ(r.hr, E_ACCESSDENIED);
  ASSERT_EQ(r.filters.size(), 2u);
  EXPECT_EQ(r.filters[0].start, S_OK);            // the stopper returned normally
  EXPECT_EQ(r.filters[1].start, E_ACCESSDENIED);  // the capture filter's read failed
  EXPECT_TRUE(r.outputWrites.empty());
  EXPECT_FALSE(fs::exists(m_scratch.Path() / "out"));
}

// The input is read to its end while the job still runs (here a filter after
// the capture is still busy): the progress reaches the end only with the job.
TEST_F(CapturePipeline, ProgressReachesTheEndOnlyWithTheJob) {
  PrinterFolder printer("E2E Progress", {ScrivenerFilter(), StopperFilter()},
                        "[Debug]\nLogOutput = " + (m_scratch.Path() / "p%d.bin").string() + "\n");
  auto pipeline = Host(printer);
  const std::string bytes = PatternBytes(1 << 20);
  WriteAll(m_scratch.Path() / "in", bytes);
  const fs::path mark = m_scratch.Path() / "stalled";
  ::setenv("XPS_TEST_STOP_AFTER", std::to_string(bytes.size()).c_str(), 1);
  ::setenv("XPS_TEST_STALL_MARK", mark.c_str(), 1);
  std::mutex mutex;
  std::vector<std::pair<ULONGLONG, ULONGLONG>> calls;
  host::JobOptions job;
  job.input = (m_scratch.Path() / "in").string();
  job.output = (m_scratch.Path() / "out").string();
  job.progress = [&](ULONGLONG done, ULONGLONG total) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.emplace_back(done, total);
  };
  host::JobResult result;
  std::thread run([&] { result = pipeline->Run(job); });
  auto count = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return calls.size();
  };
  while (!fs::exists(mark)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Two reports while the stopper holds the job, with the whole input read.
  const std::size_t before = count();
  while (count() < before + 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  fs::remove(mark);
  run.join();
  ::unsetenv("XPS_TEST_STOP_AFTER");
  ::unsetenv("XPS_TEST_STALL_MARK");
  ASSERT_TRUE(result.Succeeded()) << result.message;
  EXPECT_EQ(ReadAll(m_scratch.Path() / "out"), bytes);
  ASSERT_GE(calls.size(), 3u);
  for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
    EXPECT_LT(calls[i].first, calls[i].second) << "report " << i << " of " << calls.size();
  }
  EXPECT_EQ(calls.back(), std::make_pair(ULONGLONG(bytes.size()), ULONGLONG(bytes.size())));
}

}  // namespace
