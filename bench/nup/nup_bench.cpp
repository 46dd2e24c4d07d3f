// Throughput of tessera through xpspipeline, 4-up and 1-up, against a bare
// libxml2 pipeline doing the work no N-up filter can avoid (the 4-up rewrite), in
// the same run: pages per second, and the ratios to the bare pipeline in wall and
// in CPU time. Two documents: one Ghostscript makes from pages.ps, and one it makes
// from a real PDF with text and pictures (a manual a Debian package ships). The
// cores each run used (CPU over wall time) beside the cores the run could use;
// CUPS's pdftopdf with number-up=4 on the first document as PDF for context; the
// peak resident memory of each, and tessera's for a job four times as long.
//
//   bench_nup [pages, default 500] [runs, default 5] [--pdf FILE] [--pdf-pages N, default 508]
//   bench_nup --baseline IN.xps OUT.xps     (the bare pipeline, run as a child)
//
// The documents are made by Ghostscript at the first run and kept in the build
// folder (bench/nup-documents).
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// tessera 4-up against the bare pipeline in pages per second: on the document
// made from pages.ps, and on the real one.
constexpr double kTarget = 1.0;
constexpr double kRealTarget = 0.95;
constexpr unsigned kLongJobFactor = 4;
constexpr unsigned kRealPages = 508;
// Real PDFs with text and pictures that Debian packages ship, the first found
// is taken: the Octave manual (octave-doc).
const char* const kRealPdfs[] = {"/usr/share/doc/octave/octave.pdf"};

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
// sheet for every perSheet pages.
bool CheckSheets(const char* label, const fs::path& out, unsigned pages, unsigned perSheet = 4) {
  const std::size_t expected = (pages + perSheet - 1) / perSheet;
  try {
    const std::size_t sheets = nupbench::ListPages(out).size();
    if (sheets == expected) return true;
    std::printf("%s: WRONG OUTPUT: %zu sheets, expected %zu\n", label, sheets, expected);
  } catch (const std::exception& e) {
    std::printf("%s: WRONG OUTPUT: %s\n", label, e.what());
  }
  return false;
}

// The cores this process may run on.
int CoresAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
  return CPU_COUNT(&set);
}

void PrintHeader() {
  std::printf("%-22s %8s %7s %7s %6s %8s %11s %10s\n", "", "pages/s", "wall s", "cpu s", "cores", "peak MB",
              "wall ratio", "cpu ratio");
}

// One row: the figures, the cores used (CPU over wall time) and the ratios to
// the bare pipeline (above 1: faster, or less CPU, than the bare pipeline).
void PrintFigure(const char* label, unsigned pages, const Measure& m, const Measure& bare) {
  std::printf("%-22s %8.1f %7.2f %7.2f %6.2f %8.1f %11.2f %10.2f\n", label, pages / m.seconds, m.seconds,
              m.cpuSeconds, m.cpuSeconds / m.seconds, Mb(m.peakKb), bare.seconds / m.seconds,
              bare.cpuSeconds / m.cpuSeconds);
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

// Runs the bare pipeline, tessera 4-up and 1-up (and pdftopdf when asked) on one
// document in turns, and prints their figures. False when the bare pipeline fails.
bool BenchDocument(const char* title, const nupbench::Document& doc, int runs, double target, bool withCups,
                   const fs::path& scratch, bool longJob) {
  std::printf("\n%s: %u pages, A4 -> A4 sheets, XPS %.1f MB; best of %d runs, taken in turns\n", title, doc.pages,
              fs::file_size(doc.xps) / 1048576.0, runs);
  const fs::path bareOut = scratch / "bare.xps";
  const fs::path fourOut = scratch / "tessera-4.xps";
  const fs::path oneOut = scratch / "tessera-1.xps";
  const fs::path cupsOut = scratch / "pdftopdf.pdf";
  const fs::path printer = NUP_BENCH_PRINTER;
  const fs::path module = NUP_BENCH_MODULE;
  const fs::path pdftopdf = "/usr/lib/cups/filter/pdftopdf";
  const auto tesseraCommand = [&](const fs::path& in, const fs::path& out, unsigned nup) {
    return std::vector<std::string>{XPSPIPELINE_EXE, "run", "--printer", printer.string(), "--nup",
                                    std::to_string(nup), in.string(), "-o", out.string()};
  };

  Contender bare{"bare pipeline 4-up",
                 {SelfPath().string(), "--baseline", doc.xps.string(), bareOut.string()},
                 nupbench::ChildOptions{{}, true, {}, {}},
                 {},
                 0,
                 false};
  Contender four{"tessera 4-up", tesseraCommand(doc.xps, fourOut, 4), {}, {}, 0, false};
  Contender one{"tessera 1-up", tesseraCommand(doc.xps, oneOut, 1), {}, {}, 0, false};
  Contender cups{"pdftopdf 4-up (PDF)",
                 nupbench::PdftopdfCommand(pdftopdf, doc.pdf),
                 nupbench::PdftopdfEnvironment(cupsOut),
                 {},
                 0,
                 false};
  std::vector<Contender*> contenders{&bare};
  const bool haveTessera = fs::is_directory(printer) && fs::is_regular_file(module);
  if (haveTessera) {
    contenders.push_back(&four);
    contenders.push_back(&one);
  }
  const bool haveCups = withCups && !doc.pdf.empty() && ::access(pdftopdf.c_str(), X_OK) == 0;
  if (haveCups) contenders.push_back(&cups);
  RunRounds(contenders, runs);

  if (bare.failed) {
    std::fprintf(stderr, "the bare pipeline failed (status %d)\n", bare.best.status);
    return false;
  }
  if (!CheckSheets("bare pipeline", bareOut, doc.pages)) return false;
  PrintHeader();
  PrintFigure(bare.label.c_str(), doc.pages, bare.best, bare.best);

  if (!haveTessera) {
    std::printf("tessera: skipped: %s missing (the N-up printer and module are not built yet)\n",
                (!fs::is_directory(printer) ? printer : module).c_str());
  } else {
    bool fourOk = false;
    bool oneOk = false;
    for (Contender* c : {&four, &one}) {
      const unsigned perSheet = c == &four ? 4 : 1;
      if (c->failed) {
        std::printf("%s: FAILED (xpspipeline exit status %d; run it by hand to see why: %s run --printer %s --nup %u %s "
                    "-o out.xps)\n",
                    c->label.c_str(), c->best.status, XPSPIPELINE_EXE, printer.c_str(), perSheet, doc.xps.c_str());
      } else if (CheckSheets(c->label.c_str(), c == &four ? fourOut : oneOut, doc.pages, perSheet)) {
        PrintFigure(c->label.c_str(), doc.pages, c->best, bare.best);
        (c == &four ? fourOk : oneOk) = true;
      }
    }
    if (haveCups && !cups.failed && testsupport::ReadAll(cupsOut).compare(0, 5, "%PDF-") == 0) {
      PrintFigure(cups.label.c_str(), doc.pages, cups.best, bare.best);
    } else if (haveCups) {
      std::printf("pdftopdf: FAILED (exit status %d) or not a PDF\n", cups.best.status);
    }
    if (fourOk) {
      const double ratio = bare.best.seconds / four.best.seconds;
      std::printf("tessera 4-up: %.2f of the bare pipeline's pages/s (target >= %.2f): %s; %.2f in peak memory\n",
                  ratio, target, ratio >= target ? "meets target" : "BELOW TARGET",
                  static_cast<double>(four.best.peakKb) / static_cast<double>(bare.best.peakKb));
    }
    if (oneOk) {
      std::printf("tessera 1-up: %.2f of the bare 4-up pipeline's pages/s: %s\n", bare.best.seconds / one.best.seconds,
                  one.best.seconds < bare.best.seconds ? "faster than the bare 4-up" : "SLOWER than the bare 4-up");
    }
  }
  if (withCups && !haveCups) {
    std::printf("pdftopdf: skipped: %s is not installed (Debian package cups-filters)\n", pdftopdf.c_str());
  }

  if (longJob && haveTessera && !four.failed) {
    nupbench::Document longDoc;
    try {
      longDoc = nupbench::MakeDocument(NUP_BENCH_CACHE_DIR, NUP_BENCH_PROGRAM, doc.pages, kLongJobFactor);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "cannot make the long document: %s\n", e.what());
      return true;
    }
    const fs::path longOut = scratch / "tessera-long.xps";
    const Measure longRun = nupbench::RunChild(tesseraCommand(longDoc.xps, longOut, 4));
    if (longRun.status != 0) {
      std::printf("tessera 4-up on %u pages: FAILED (xpspipeline exit status %d)\n", longDoc.pages, longRun.status);
    } else if (CheckSheets("tessera (long job)", longOut, longDoc.pages)) {
      std::printf("tessera 4-up peak memory: %u pages %.1f MB, %u pages %.1f MB, ratio %.2f (flat: near 1); "
                  "cpu %.2f ms a page against %.2f ms\n",
                  doc.pages, Mb(four.best.peakKb), longDoc.pages, Mb(longRun.peakKb),
                  static_cast<double>(longRun.peakKb) / static_cast<double>(four.best.peakKb),
                  1000 * longRun.cpuSeconds / longDoc.pages, 1000 * four.best.cpuSeconds / doc.pages);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--baseline") return RunBaselineChild(argv[2], argv[3]);
  std::vector<std::string> positional;
  fs::path realPdf;
  unsigned realPages = kRealPages;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--pdf" || arg == "--pdf-pages") && i + 1 < argc) {
      if (arg == "--pdf") {
        realPdf = argv[++i];
      } else {
        realPages = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      }
    } else {
      positional.push_back(arg);
    }
  }
  const unsigned pages = positional.size() > 0 ? static_cast<unsigned>(std::strtoul(positional[0].c_str(), nullptr, 10))
                                               : 500;
  const int runs = positional.size() > 1 ? std::atoi(positional[1].c_str()) : 5;
  if (pages == 0 || runs <= 0 || realPages == 0 || positional.size() > 2) {
    std::fprintf(stderr, "usage: bench_nup [pages > 0] [runs > 0] [--pdf FILE] [--pdf-pages N > 0]\n");
    return 2;
  }
  if (realPdf.empty()) realPdf = nupbench::FirstExisting({std::begin(kRealPdfs), std::end(kRealPdfs)});

  nupbench::Document doc;
  nupbench::Document real;
  try {
    std::printf("documents: %s (made at the first run)\n", NUP_BENCH_CACHE_DIR);
    doc = nupbench::MakeDocument(NUP_BENCH_CACHE_DIR, NUP_BENCH_PROGRAM, pages);
    if (!realPdf.empty()) real = nupbench::MakeDocumentFromPdf(NUP_BENCH_CACHE_DIR, realPdf, realPages);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot make the documents: %s\n", e.what());
    return 1;
  }
  std::printf("cores this run may use: %d; each run's cores used are its CPU time over its wall time\n",
              CoresAvailable());

  testsupport::ScratchFolder scratch;
  if (!BenchDocument("Ghostscript document from pages.ps", doc, runs, kTarget, true, scratch.Path(), true)) return 1;
  if (real.xps.empty()) {
    std::printf("\nreal PDF document: skipped: none of the PDFs it is made from is installed (Debian package "
                "octave-doc), and no --pdf FILE was given\n");
  } else {
    const std::string title = "Ghostscript document from " + realPdf.string();
    if (!BenchDocument(title.c_str(), real, runs, kRealTarget, false, scratch.Path(), false)) return 1;
  }
  return 0;
}
