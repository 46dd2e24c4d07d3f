// 4-up throughput of tessera through xpspipeline, in pages per second, against a
// bare libxml2 pipeline doing the work no N-up filter can avoid, in the same run;
// CUPS's pdftopdf with number-up=4 on the same document as PDF for context; the
// peak resident memory of each, and tessera's for a job four times as long.
//
//   bench_nup [pages, default 500] [runs, default 5]
//   bench_nup --baseline IN.xps OUT.xps     (the bare pipeline, run as a child)
//
// The documents are made by Ghostscript at the first run and kept in the build
// folder (bench/nup-documents).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "NupBench.h"
#include "support/Files.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;
using nupbench::Measure;

namespace {

constexpr double kTarget = 0.5;
constexpr unsigned kLongJobFactor = 4;

fs::path SelfPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self;
}

// One program measured: its command, and its best run so far.
struct Contender {
  std::string label;
  std::vector<std::string> argv;
  nupbench::ChildOptions options;
  Measure best;
  long peakKb = 0;  // the largest among the runs
  bool failed = false;
};

// Runs the contenders in turn, `runs` rounds, so that a change in the machine's
// load falls on all of them alike; each keeps its best time.
void RunRounds(std::vector<Contender*> contenders, int runs) {
  for (auto* c : contenders) c->best.seconds = 1e30;
  for (int i = 0; i < runs; ++i) {
    for (auto* c : contenders) {
      if (c->failed) continue;
      const Measure m = nupbench::RunChild(c->argv, c->options);
      if (m.status != 0) {
        c->failed = true;
        c->best = m;
        continue;
      }
      if (m.seconds < c->best.seconds) c->best = m;
      c->peakKb = std::max(c->peakKb, m.peakKb);
    }
  }
  for (auto* c : contenders) {
    if (!c->failed) c->best.peakKb = c->peakKb;
  }
}

double Mb(long kb) { return kb / 1024.0; }

// A fast run that wrote the wrong thing is no figure: the output must hold one
// sheet for every four pages.
bool CheckSheets(const char* label, const fs::path& out, unsigned pages) {
  const std::size_t expected = (pages + 3) / 4;
  try {
    const std::size_t sheets = nupbench::ListPages(out).size();
    if (sheets == expected) return true;
    std::printf("%s: WRONG OUTPUT: %zu sheets, expected %zu\n", label, sheets, expected);
  } catch (const std::exception& e) {
    std::printf("%s: WRONG OUTPUT: %s\n", label, e.what());
  }
  return false;
}

void PrintFigure(const char* label, unsigned pages, const Measure& m) {
  std::printf("%-31s %7.1f pages/s  (%.2f s, cpu %.2f s)  peak %6.1f MB\n", label, pages / m.seconds, m.seconds,
              m.cpuSeconds, Mb(m.peakKb));
}

int RunBaselineChild(const char* in, const char* out) {
  try {
    nupbench::ImposeFourUp(in, out);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_nup --baseline: %s\n", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--baseline") return RunBaselineChild(argv[2], argv[3]);
  const unsigned pages = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 500;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  if (pages == 0 || runs <= 0) {
    std::fprintf(stderr, "usage: bench_nup [pages > 0] [runs > 0]\n");
    return 2;
  }

  nupbench::Document doc;
  try {
    std::printf("documents: %s (made at the first run)\n", NUP_BENCH_CACHE_DIR);
    doc = nupbench::MakeDocument(NUP_BENCH_CACHE_DIR, NUP_BENCH_PROGRAM, pages);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot make the documents: %s\n", e.what());
    return 1;
  }
  std::printf(
      "document: %u pages, A4 -> 4-up on A4, XPS %.1f MB, PDF %.1f MB; "
      "best of %d runs, taken in turns\n",
      doc.pages, fs::file_size(doc.xps) / 1048576.0, fs::file_size(doc.pdf) / 1048576.0, runs);

  testsupport::ScratchFolder scratch;
  const fs::path bareOut = scratch.Path() / "bare.xps";
  const fs::path tesseraOut = scratch.Path() / "tessera.xps";
  const fs::path cupsOut = scratch.Path() / "pdftopdf.pdf";
  const fs::path printer = NUP_BENCH_PRINTER;
  const fs::path module = NUP_BENCH_MODULE;
  const fs::path pdftopdf = "/usr/lib/cups/filter/pdftopdf";
  const auto tesseraCommand = [&](const fs::path& in, const fs::path& out) {
    return std::vector<std::string>{XPSPIPELINE_EXE, "run", "--printer", printer.string(), "--nup", "4",
                                    in.string(),     "-o",  out.string()};
  };

  Contender bare{"bare libxml2 pipeline:",
                 {SelfPath().string(), "--baseline", doc.xps.string(), bareOut.string()},
                 nupbench::ChildOptions{{}, true, {}, {}},
                 {},
                 0,
                 false};
  Contender tessera{"tessera (xpspipeline --nup 4):", tesseraCommand(doc.xps, tesseraOut), {}, {}, 0, false};
  Contender cups{"pdftopdf number-up=4 (PDF):",
                 nupbench::PdftopdfCommand(pdftopdf, doc.pdf),
                 nupbench::PdftopdfEnvironment(cupsOut),
                 {},
                 0,
                 false};
  std::vector<Contender*> contenders{&bare};
  const bool haveTessera = fs::is_directory(printer) && fs::is_regular_file(module);
  if (haveTessera) contenders.push_back(&tessera);
  const bool haveCups = ::access(pdftopdf.c_str(), X_OK) == 0;
  if (haveCups) contenders.push_back(&cups);
  RunRounds(contenders, runs);

  if (bare.failed) {
    std::fprintf(stderr, "the bare pipeline failed (status %d)\n", bare.best.status);
    return 1;
  }
  if (!CheckSheets("bare pipeline", bareOut, doc.pages)) return 1;
  PrintFigure(bare.label.c_str(), doc.pages, bare.best);

  if (!haveTessera) {
    std::printf(
        "tessera: skipped: %s missing (the N-up printer and module are "
        "not built yet)\n",
        (!fs::is_directory(printer) ? printer : module).c_str());
  } else if (tessera.failed) {
    std::printf(
        "tessera: FAILED (xpspipeline exit status %d; run it by hand "
        "to see why: %s run --printer %s --nup 4 %s "
        "-o out.xps)\n",
        tessera.best.status, XPSPIPELINE_EXE, printer.c_str(), doc.xps.c_str());
  } else if (CheckSheets("tessera", tesseraOut, doc.pages)) {
    PrintFigure(tessera.label.c_str(), doc.pages, tessera.best);
    const double ratio = bare.best.seconds / tessera.best.seconds;
    std::printf(
        "ratio tessera/bare: %.2f in pages/s (target >= %.2f): %s; "
        "%.2f in peak memory\n",
        ratio, kTarget, ratio >= kTarget ? "meets target" : "BELOW TARGET",
        static_cast<double>(tessera.best.peakKb) / static_cast<double>(bare.best.peakKb));
    nupbench::Document longDoc;
    try {
      longDoc = nupbench::MakeDocument(NUP_BENCH_CACHE_DIR, NUP_BENCH_PROGRAM, pages, kLongJobFactor);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cannot make the long document: %s\n", e.what());
      return 1;
    }
    const fs::path longOut = scratch.Path() / "tessera-long.xps";
    const Measure longRun = nupbench::RunChild(tesseraCommand(longDoc.xps, longOut));
    if (longRun.status != 0) {
      std::printf("tessera on %u pages: FAILED (xpspipeline exit status %d)\n", longDoc.pages, longRun.status);
    } else if (CheckSheets("tessera (long job)", longOut, longDoc.pages)) {
      std::printf(
          "tessera peak memory: %u pages %.1f MB, %u pages %.1f MB, "
          "ratio %.2f (flat: near 1)\n",
          doc.pages, Mb(tessera.best.peakKb), longDoc.pages, Mb(longRun.peakKb),
          static_cast<double>(longRun.peakKb) / static_cast<double>(tessera.best.peakKb));
    }
  }

  if (!haveCups) {
    std::printf(
        "pdftopdf: skipped: %s is not installed (Debian package "
        "cups-filters)\n",
        pdftopdf.c_str());
  } else if (cups.failed) {
    std::printf("pdftopdf: FAILED (exit status %d)\n", cups.best.status);
  } else if (testsupport::ReadAll(cupsOut).compare(0, 5, "%PDF-") != 0) {
    std::printf("pdftopdf: WRONG OUTPUT: not a PDF\n");
  } else {
    PrintFigure(cups.label.c_str(), doc.pages, cups.best);
  }
  return 0;
}
