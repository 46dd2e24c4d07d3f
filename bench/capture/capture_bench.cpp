// The capture filter's throughput: a large job through scrivener via
// xpspipeline, against cp of the same file in the same run, and the pipeline's
// peak resident memory.
//
//   bench_capture [size in MB, default 200] [runs, default 5]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/PrinterFolder.h"

namespace fs = std::filesystem;

namespace {

struct Measure {
  double seconds = 0;
  long peakKb = 0;
  int status = -1;
};

Measure RunChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stderr);  // progress lines
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKb = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  testsupport::ScratchFolder scratch;
  testsupport::PrinterFolder printer("Bench Capture", {testsupport::ScrivenerFilter()},
                                     "[Debug]\nLogOutput = " + (scratch.Path() / "capture.xps").string() + "\n");
  const fs::path input = scratch.Path() / "job.bin";
  {
    const std::string block = testsupport::PatternBytes(1 << 20);
    std::FILE* f = std::fopen(input.c_str(), "wb");
    for (std::size_t i = 0; i < megabytes; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  const double mb = static_cast<double>(megabytes);
  Measure bestCp, bestPipeline;
  bestCp.seconds = bestPipeline.seconds = 1e30;
  for (int i = 0; i < runs; ++i) {
    const Measure cp = RunChild({"/bin/cp", input.string(), (scratch.Path() / "copy.bin").string()});
    const Measure pipeline = RunChild({XPSPIPELINE_EXE, "run", "--printer", printer.Path().string(), input.string(),
                                       "-o", (scratch.Path() / "out.bin").string()});
    if (cp.status != 0 || pipeline.status != 0) {
      std::fprintf(stderr, "a run failed: cp %d, xpspipeline %d\n", cp.status, pipeline.status);
      return 1;
    }
    if (cp.seconds < bestCp.seconds) bestCp = cp;
    if (pipeline.seconds < bestPipeline.seconds) bestPipeline = pipeline;
    if (pipeline.peakKb > bestPipeline.peakKb) bestPipeline.peakKb = pipeline.peakKb;
  }
  const double ratio = bestCp.seconds / bestPipeline.seconds;
  const double peakMb = bestPipeline.peakKb / 1024.0;
  std::printf("job: %zu MB, best of %d runs\n", megabytes, runs);
  std::printf("cp:          %8.1f MB/s\n", mb / bestCp.seconds);
  std::printf("xpspipeline: %8.1f MB/s (capture written and read back, output written)\n", mb / bestPipeline.seconds);
  std::printf("ratio pipeline/cp: %.2f (target >= 0.40): %s\n", ratio, ratio >= 0.4 ? "ok" : "BELOW TARGET");
  std::printf("pipeline peak resident memory: %.1f MB (target < 64 MB): %s\n", peakMb, peakMb < 64 ? "ok" : "ABOVE TARGET");
  return 0;
}
