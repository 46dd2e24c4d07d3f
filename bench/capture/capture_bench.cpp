// The capture filter's throughput: a large job through scrivener via
// xpspipeline, against cp of the same file in the same run, and the pipeline's
// peak resident memory. A capture job moves the job twice (into the capture
// file, then from it to the output), so the target is set against the same file
// work done by cp: cp input capture, then cp capture output.
//
//   bench_capture [size in MB, default 200] [runs, default 5]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "support/Files.h"
#include "support/PrinterFolder.h"

namespace fs = std::filesystem;

namespace {

using benchsupport::Measure;
using benchsupport::RunChild;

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
  Measure bestCp, bestTwoCopies, bestPipeline;
  bestCp.seconds = bestTwoCopies.seconds = bestPipeline.seconds = 1e30;
  const std::string copy = (scratch.Path() / "copy.bin").string();
  const std::string copyOut = (scratch.Path() / "copy-out.bin").string();
  for (int i = 0; i < runs; ++i) {
    const Measure cp = RunChild({"/bin/cp", input.string(), copy});
    const Measure cpBack = RunChild({"/bin/cp", copy, copyOut});
    const Measure pipeline = RunChild({XPSPIPELINE_EXE, "run", "--printer", printer.Path().string(), input.string(),
                                       "-o", (scratch.Path() / "out.bin").string()});
    if (cp.status != 0 || cpBack.status != 0 || pipeline.status != 0) {
      std::fprintf(stderr, "a run failed: cp %d, cp %d, xpspipeline %d\n", cp.status, cpBack.status, pipeline.status);
      return 1;
    }
    Measure twoCopies = cp;
    twoCopies.seconds = cp.seconds + cpBack.seconds;
    if (cp.seconds < bestCp.seconds) bestCp = cp;
    if (twoCopies.seconds < bestTwoCopies.seconds) bestTwoCopies = twoCopies;
    if (pipeline.seconds < bestPipeline.seconds) bestPipeline = pipeline;
    if (pipeline.peakKb > bestPipeline.peakKb) bestPipeline.peakKb = pipeline.peakKb;
  }
  const double ratioOne = bestCp.seconds / bestPipeline.seconds;
  const double ratioTwo = bestTwoCopies.seconds / bestPipeline.seconds;
  const double peakMb = bestPipeline.peakKb / 1024.0;
  std::printf("job: %zu MB, best of %d runs\n", megabytes, runs);
  std::printf("cp:          %8.1f MB/s (one copy)\n", mb / bestCp.seconds);
  std::printf("cp, cp:      %8.1f MB/s (input to capture, capture to output)\n", mb / bestTwoCopies.seconds);
  std::printf("xpspipeline: %8.1f MB/s (capture written and read back, output written)\n", mb / bestPipeline.seconds);
  std::printf("ratio pipeline/cp: %.2f (one copy, for reference)\n", ratioOne);
  std::printf("ratio pipeline/(cp, cp): %.2f (target >= 0.80): %s\n", ratioTwo,
              ratioTwo >= 0.8 ? "ok" : "BELOW TARGET");
  std::printf("pipeline peak resident memory: %.1f MB (target < 64 MB): %s\n", peakMb, peakMb < 64 ? "ok" : "ABOVE TARGET");
  return 0;
}
