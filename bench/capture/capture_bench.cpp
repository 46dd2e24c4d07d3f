// The capture filter's throughput: a large job through scrivener via
// xpspipeline, against cp of the same file in the same run, and the pipeline's
// peak resident memory. A capture job moves the job twice (into the capture
// file, then from it to the output), so the target is set against the same file
// work done by cp: cp input capture, then cp capture output.
//
// Three captures, each with an output of a fresh name:
//   - a named capture under a fresh name (the capture removed before each run);
//   - a named capture over an existing capture (the previous run's), which the
//     finished job replaces; on ext4 a rename over an existing file writes the
//     new file's data out first;
//   - the temporary-file printer (LogOutput empty), whose capture is the
//     system's new kesXXXX.tmp file, deleted when the job ends.
// Given another xpspipeline (a build of another revision), the same runs are
// measured with it too, so two revisions compare in one run.
//
//   bench_capture [size in MB, default 1024] [runs, default 3] [other xpspipeline]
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

using benchsupport::ChildOptions;
using benchsupport::Measure;
using benchsupport::RunChild;

struct Best {
  Measure best;
  long peakKb = 0;
  bool failed = false;
  Best() { best.seconds = 1e30; }
  void Add(const Measure& m) {
    if (m.status != 0) failed = true;
    if (m.seconds < best.seconds) best = m;
    if (m.peakKb > peakKb) peakKb = m.peakKb;
  }
};

void Remove(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// Every run starts with nothing waiting to be written, so one run's data does
// not slow the next.
void Settle() { ::sync(); }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::vector<std::string> programs = {XPSPIPELINE_EXE};
  if (argc > 3) programs.push_back(argv[3]);

  testsupport::ScratchFolder scratch;
  const fs::path capture = scratch.Path() / "named" / "capture.xps";
  const fs::path tmp = scratch.Path() / "tmp";
  fs::create_directories(capture.parent_path());
  fs::create_directories(tmp);
  testsupport::PrinterFolder named("Bench Capture", {testsupport::ScrivenerFilter()},
                                   "[Debug]\nLogOutput = " + capture.string() + "\n");
  testsupport::PrinterFolder temporary("Bench Capture Temp", {testsupport::ScrivenerFilter()},
                                       "[Debug]\nLogOutput =\n");
  const fs::path input = scratch.Path() / "job.bin";
  {
    const std::string block = testsupport::PatternBytes(1 << 20);
    std::FILE* f = std::fopen(input.c_str(), "wb");
    for (std::size_t i = 0; i < megabytes; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  const fs::path output = scratch.Path() / "out.bin";
  const fs::path copy = scratch.Path() / "copy.bin";
  const fs::path copyOut = scratch.Path() / "copy-out.bin";
  ChildOptions tmpdir;
  tmpdir.setEnv["TMPDIR"] = tmp.string();

  enum { kFresh, kOver, kTemporary, kKinds };
  const char* const labels[kKinds] = {"named capture, fresh name", "named capture over an existing one",
                                      "temporary-file printer"};
  Best cp;
  std::vector<std::vector<Best>> pipeline(programs.size(), std::vector<Best>(kKinds));
  for (int i = 0; i < runs; ++i) {
    Remove(copy);
    Remove(copyOut);
    Settle();
    const Measure one = RunChild({"/bin/cp", input.string(), copy.string()});
    Measure two = RunChild({"/bin/cp", copy.string(), copyOut.string()});
    two.seconds += one.seconds;
    if (one.status != 0) two.status = one.status;
    cp.Add(two);
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const auto run = [&](const testsupport::PrinterFolder& printer, const ChildOptions& options) {
        Remove(output);
        Settle();
        return RunChild({programs[p], "run", "--printer", printer.Path().string(), input.string(), "-o",
                         output.string()},
                        options);
      };
      Remove(capture);
      pipeline[p][kFresh].Add(run(named, {}));
      // The capture of the run before is there now.
      pipeline[p][kOver].Add(run(named, {}));
      pipeline[p][kTemporary].Add(run(temporary, tmpdir));
    }
  }
  Remove(output);
  Remove(copy);
  Remove(copyOut);

  const double mb = static_cast<double>(megabytes);
  std::printf("job: %zu MB, best of %d runs, outputs under fresh names\n", megabytes, runs);
  std::printf("cp, cp (input to capture, capture to output): %7.2f s %8.1f MB/s\n", cp.best.seconds,
              mb / cp.best.seconds);
  bool failed = cp.failed;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::printf("%s:\n", p == 0 ? "xpspipeline (this build)" : programs[p].c_str());
    for (int k = 0; k < kKinds; ++k) {
      const Best& b = pipeline[p][k];
      failed |= b.failed;
      std::printf("  %-36s %7.2f s %8.1f MB/s  ratio to cp, cp %.2f  peak %.1f MB\n", labels[k], b.best.seconds,
                  mb / b.best.seconds, cp.best.seconds / b.best.seconds, b.peakKb / 1024.0);
    }
    const double over = pipeline[p][kOver].best.seconds / pipeline[p][kFresh].best.seconds;
    const double temp = pipeline[p][kTemporary].best.seconds / pipeline[p][kFresh].best.seconds;
    std::printf("  time against the fresh name: over an existing capture %.2f, temporary-file printer %.2f\n", over,
                temp);
  }
  if (programs.size() > 1) {
    for (int k = 0; k < kKinds; ++k) {
      std::printf("this build against the other, %s: %.2f of its time\n", labels[k],
                  pipeline[0][k].best.seconds / pipeline[1][k].best.seconds);
    }
  }
  const double ratio = cp.best.seconds / pipeline[0][kFresh].best.seconds;
  std::printf("ratio pipeline/(cp, cp), fresh name: %.2f (target >= 0.80): %s\n", ratio,
              ratio >= 0.8 ? "ok" : "BELOW TARGET");
  const double peakMb = pipeline[0][kFresh].peakKb / 1024.0;
  std::printf("pipeline peak resident memory: %.1f MB (target < 64 MB): %s\n", peakMb, peakMb < 64 ? "ok" : "ABOVE TARGET");
  if (failed) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  return 0;
}
