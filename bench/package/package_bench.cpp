// XPS packages through the pipeline host: a 2000-page job and a 200-page job
// through the pass-through part filter (tests/e2e/modules) via xpspipeline, in
// the same run. Pages per second and peak resident memory of each; the memory
// of the long job against the short one shows that memory follows the zip
// directory (names), never the parts' bytes.
//
//   bench_package [pages of the long job, default 2000] [runs, default 3]
//
// With --page-memory, the peak resident memory of a job of one page of each
// size (MB, default 1 100 300) at 1-up and 4-up through tessera, against the
// 1 MB page at the same N: a part's bytes must not stay in memory, so the
// ratios stay near 1 whatever the page's size.
//
//   bench_package --page-memory [MB...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "support/Files.h"
#include "support/PrinterFolder.h"
#include "support/XpsFiles.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

using benchsupport::Measure;
using benchsupport::RunChild;

// A job of pages that each draw 200 paths, carry their own ticket and an image,
// and share one font.
void MakeJob(const fs::path& path, unsigned pages) { WriteZip(path, TicketedPagesJob(pages, 200, 200 << 10, 20 << 10)); }

// One page of about megabytes MB of paths, stored (not deflated) so that making it is quick.
void MakeBigPage(const fs::path& path, unsigned megabytes) {
  const std::string path1 = "<Path Data=\"M 10,10 L 100,10 100,100 Z\" Fill=\"#FF102030\"/>";
  std::string page = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\" "
                     "xml:lang=\"en\">";
  const std::size_t size = static_cast<std::size_t>(megabytes) << 20;
  page.reserve(size + 64);
  while (page.size() < size) page += path1;
  page += "</FixedPage>";
  WriteZip(path, OneDocumentPackage({std::move(page)}), true);
}

// Makes a file in a child, so that the memory of making it does not count in the
// peak of the pipeline runs forked from here.
bool MakeInChild(const std::function<void()>& make) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    make();
    std::_Exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int PageMemory(const std::vector<unsigned>& sizes) {
  ScratchFolder scratch;
  std::printf("peak resident memory of a one-page job through tessera, by page size\n");
  std::printf("%8s %5s %10s %10s %8s %10s\n", "page MB", "N-up", "peak MB", "wall s", "CPU s", "vs 1 MB");
  std::map<unsigned, long> baseline;  // N-up -> peak of the 1 MB page
  for (unsigned megabytes : sizes) {
    const fs::path job = scratch.Path() / ("page-" + std::to_string(megabytes) + ".xps");
    if (!MakeInChild([&] { MakeBigPage(job, megabytes); })) {
      std::fprintf(stderr, "cannot make %s\n", job.c_str());
      return 1;
    }
    for (unsigned nup : {1u, 4u}) {
      const Measure m = RunChild({XPSPIPELINE_EXE, "run", "--printer", (fs::path(EXAMPLES_DIR) / "printers" / "nup").string(),
                                  "--nup", std::to_string(nup), job.string(), "-o", (scratch.Path() / "out.xps").string()});
      if (m.status != 0) {
        std::fprintf(stderr, "xpspipeline failed on %s at %u-up: %d\n", job.c_str(), nup, m.status);
        return 1;
      }
      if (!baseline.count(nup)) baseline[nup] = m.peakKb;
      std::printf("%8u %5u %10.1f %10.2f %8.2f %10.2f\n", megabytes, nup, m.peakKb / 1024.0, m.seconds, m.cpuSeconds,
                  static_cast<double>(m.peakKb) / static_cast<double>(baseline[nup]));
    }
    fs::remove(job);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--page-memory") {
    std::vector<unsigned> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
    if (sizes.empty()) sizes = {1, 100, 300};
    return PageMemory(sizes);
  }
  const unsigned longPages = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 2000;
  const unsigned shortPages = longPages / 10;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  ScratchFolder scratch;
  PrinterFolder printer("Bench Package", {PassThroughFilter()}, "");
  const fs::path shortJob = scratch.Path() / "short.xps";
  const fs::path longJob = scratch.Path() / "long.xps";
  // Made in a child, so that the memory of making them does not count in the
  // peak of the pipeline runs forked from here.
  for (const auto& [job, pages] : {std::pair<fs::path, unsigned>{shortJob, shortPages}, {longJob, longPages}}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      MakeJob(job, pages);
      std::_Exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "cannot make %s\n", job.c_str());
      return 1;
    }
  }

  auto best = [&](const fs::path& job) {
    Measure result;
    result.seconds = 1e30;
    for (int i = 0; i < runs; ++i) {
      const Measure m = RunChild({XPSPIPELINE_EXE, "run", "--printer", printer.Path().string(), job.string(), "-o",
                                  (scratch.Path() / "out.xps").string()});
      if (m.status != 0) {
        std::fprintf(stderr, "xpspipeline failed on %s: %d\n", job.c_str(), m.status);
        std::exit(1);
      }
      if (m.seconds < result.seconds) result.seconds = m.seconds;
      if (m.peakKb > result.peakKb) result.peakKb = m.peakKb;
    }
    return result;
  };
  const Measure small = best(shortJob);
  const Measure large = best(longJob);
  const double memoryRatio = static_cast<double>(large.peakKb) / static_cast<double>(small.peakKb);
  std::printf("pass-through part filter, best of %d runs (input %.1f MB and %.1f MB)\n", runs,
              fs::file_size(shortJob) / 1e6, fs::file_size(longJob) / 1e6);
  std::printf("%5u pages: %8.0f pages/s, peak resident memory %6.1f MB\n", shortPages, shortPages / small.seconds,
              small.peakKb / 1024.0);
  std::printf("%5u pages: %8.0f pages/s, peak resident memory %6.1f MB\n", longPages, longPages / large.seconds,
              large.peakKb / 1024.0);
  // What may grow is the zip directories of the input and the output and the
  // part names (a few hundred bytes a zip entry); the parts' bytes must not.
  const double growthKbPerPage = static_cast<double>(large.peakKb - small.peakKb) / (longPages - shortPages);
  const double growthOfInput = static_cast<double>(large.peakKb - small.peakKb) * 1024 /
                               static_cast<double>(fs::file_size(longJob) - fs::file_size(shortJob));
  std::printf("peak memory %u/%u pages: %.2f; growth %.1f KB a page (target < 4 KB: directory entries only): %s; "
              "%.2f of the input's growth\n",
              longPages, shortPages, memoryRatio, growthKbPerPage, growthKbPerPage < 4 ? "ok" : "ABOVE TARGET",
              growthOfInput);
  std::printf("throughput %u/%u pages: %.2f\n", longPages, shortPages,
              (longPages / large.seconds) / (shortPages / small.seconds));
  return 0;
}
