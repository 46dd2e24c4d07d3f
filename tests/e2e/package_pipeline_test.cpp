// XPS-part pipelines end to end: real documents through the pass-through part
// filter, alone and mixed with the byte-stream capture filter, must come out
// with the same pages, resources and tickets and render the same; damaged
// packages fail the job naming the part and leave no output behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "e2e/Documents.h"
#include "host/pipeline/Pipeline.h"
#include "support/Files.h"
#include "support/PrinterFolder.h"
#include "support/XpsFiles.h"
#include "support/XpsSummary.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

std::vector<fs::path> Documents() {
  std::vector<fs::path> files = e2e::XpsFilesIn(E2E_DOCUMENTS);
  for (const auto& d : e2e::XpsFilesIn(e2e::SharedTestData())) files.push_back(d);
  std::sort(files.begin(), files.end());
  return files;
}

// Every page of every document rendered by libgxps, by file name.
std::map<std::string, std::string> Render(const fs::path& xps, const fs::path& folder) {
  fs::create_directories(folder);
  const std::size_t documents = host::XpsPackageReader(xps.string()).DocumentNames().size();
  std::map<std::string, std::string> pages;
  for (std::size_t d = 1; d <= documents; ++d) {
    RunCommand("xpstopng -r 12 -d " + std::to_string(d) + " " + Quote(xps) + " " +
                   Quote(folder / ("d" + std::to_string(d))),
               folder);
  }
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".png") pages[entry.path().filename().string()] = ReadAll(entry.path());
  }
  return pages;
}

class PackagePipeline : public ::testing::Test {
 protected:
  host::JobResult RunJob(const std::vector<PipelineFilter>& filters, const fs::path& input, const fs::path& output) {
    PrinterFolder printer("E2E Parts", filters,
                          "[Debug]\nLogOutput = " + (m_scratch.Path() / "cap%d.xps").string() + "\n");
    host::PipelineHost pipeline(printer.Path().string(), {XPS_MODULE_DIR});
    host::JobOptions job;
    job.input = input.string();
    job.output = output.string();
    return pipeline.Run(job);
  }
  // The output holds what the input held and renders the same.
  void ExpectSameDocument(const fs::path& input, const fs::path& output) {
    const JobSummary in = Summarise(input.string());
    EXPECT_EQ(Summarise(output.string()), in) << input;
    EXPECT_FALSE(in.pages.empty()) << input;
    const std::string name = output.filename().string();
    const auto expected = Render(input, m_scratch.Path() / ("render-in-" + name));
    const auto actual = Render(output, m_scratch.Path() / ("render-out-" + name));
    EXPECT_FALSE(expected.empty()) << input;
    EXPECT_EQ(actual.size(), expected.size()) << input;
    for (const auto& [page, image] : expected) {
      const auto found = actual.find(page);
      ASSERT_NE(found, actual.end()) << input << ": " << page;
      EXPECT_TRUE(found->second == image) << input << ": " << page << " renders differently";
    }
  }
  ScratchFolder m_scratch;
};

TEST_F(PackagePipeline, PassThroughKeepsEveryDocument) {
  const auto documents = Documents();
  if (documents.empty()) GTEST_SKIP() << "no XPS documents: Ghostscript missing and no shared test data";
  if (documents.size() < 6) std::cout << "shared test data missing: only Ghostscript's documents are checked\n";
  for (const fs::path& input : documents) {
    const fs::path output = m_scratch.Path() / ("pt-" + input.filename().string());
    const host::JobResult r = RunJob({PassThroughFilter()}, input, output);
    ASSERT_TRUE(r.Succeeded()) << input << ": " << r.message;
    EXPECT_TRUE(r.outputClosedByFilter);
    ExpectSameDocument(input, output);
  }
}

TEST_F(PackagePipeline, MixedPipelinesConvertBetweenPartsAndBytes) {
  const auto documents = Documents();
  if (documents.empty()) GTEST_SKIP() << "no XPS documents: Ghostscript missing and no shared test data";
  struct Case {
    const char* what;
    std::vector<PipelineFilter> filters;
  } cases[] = {
      {"parts to parts", {PassThroughFilter("first"), PassThroughFilter("second")}},
      {"bytes to parts", {ScrivenerFilter(), PassThroughFilter()}},
      {"parts to bytes", {PassThroughFilter(), ScrivenerFilter()}},
      {"parts to bytes to parts", {PassThroughFilter("first"), ScrivenerFilter(), PassThroughFilter("second")}},
  };
  const fs::path spool = m_scratch.Path() / "tmp";
  fs::create_directories(spool);
  ::setenv("TMPDIR", spool.c_str(), 1);
  int n = 0;
  for (const Case& c : cases) {
    for (const fs::path& input : {documents.front(), documents.back()}) {
      const fs::path output = m_scratch.Path() / ("mixed" + std::to_string(++n) + "-" + input.filename().string());
      const host::JobResult r = RunJob(c.filters, input, output);
      ASSERT_TRUE(r.Succeeded()) << c.what << ": " << r.message;
      ExpectSameDocument(input, output);
      EXPECT_TRUE(fs::is_empty(spool)) << c.what << ": a spool file was left";
    }
  }
  ::unsetenv("TMPDIR");
}

TEST_F(PackagePipeline, DamagedPackagesFailTheJobAndLeaveNoOutput) {
  struct Case {
    const char* what;
    std::function<void(ZipEntries&)> damage;
    const char* message;
  } cases[] = {
      {"missing resource", [](ZipEntries& e) { Remove(e, "Resources/Image.png"); }, "'/Resources/Image.png'"},
      {"bad document markup", [](ZipEntries& e) { Replace(e, "Documents/1/FixedDocument.fdoc", "<x"); },
       "'/Documents/1/FixedDocument.fdoc' is not well-formed XML"},
      {"escaping target",
       [](ZipEntries& e) { Replace(e, "Documents/1/Pages/_rels/1.fpage.rels", Rels({{kResourceRel, "../../../../x.png"}})); },
       "escapes the package"},
      {"not a zip", [](ZipEntries& e) { e = {}; }, "not a readable XPS package"},
  };
  const fs::path spool = m_scratch.Path() / "tmp";
  fs::create_directories(spool);
  ::setenv("TMPDIR", spool.c_str(), 1);
  const std::vector<std::vector<PipelineFilter>> pipelines = {{PassThroughFilter()},
                                                              {ScrivenerFilter(), PassThroughFilter()}};
  int n = 0;
  for (const Case& c : cases) {
    ZipEntries entries = MinimalXps();
    c.damage(entries);
    const fs::path input = m_scratch.Path() / ("bad" + std::to_string(++n) + ".xps");
    if (entries.empty()) {
      WriteAll(input, "PK not really a zip");
    } else {
      WriteZip(input, entries);
    }
    for (const auto& filters : pipelines) {
      const fs::path outFolder = m_scratch.Path() / ("out" + std::to_string(n) + "-" + std::to_string(filters.size()));
      fs::create_directories(outFolder);
      const host::JobResult r = RunJob(filters, input, outFolder / "out.xps");
      EXPECT_FALSE(r.Succeeded()) << c.what;
      EXPECT_EQ(r.hr, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)) << c.what << ": " << r.message;
      EXPECT_NE(r.message.find(c.message), std::string::npos) << c.what << ": " << r.message;
      EXPECT_TRUE(fs::is_empty(outFolder)) << c.what << ": output left behind";
      EXPECT_TRUE(fs::is_empty(spool)) << c.what << ": a spool file was left";
    }
  }
  ::unsetenv("TMPDIR");
}

TEST_F(PackagePipeline, ProgressOfAPartJobEndsAtTheWholeInput) {
  const fs::path input = m_scratch.Path() / "two-pages.xps";
  WriteZip(input, MinimalXps());
  PrinterFolder printer("E2E Progress", {PassThroughFilter()}, "");
  host::PipelineHost pipeline(printer.Path().string(), {XPS_MODULE_DIR});
  host::JobOptions job;
  job.input = input.string();
  job.output = (m_scratch.Path() / "out.xps").string();
  std::vector<std::pair<ULONGLONG, ULONGLONG>> calls;
  job.progress = [&](ULONGLONG done, ULONGLONG total) { calls.emplace_back(done, total); };
  const host::JobResult r = pipeline.Run(job);
  ASSERT_TRUE(r.Succeeded()) << r.message;
  ASSERT_FALSE(calls.empty());
  const ULONGLONG size = fs::file_size(input);
  EXPECT_EQ(calls.back(), std::make_pair(size, size));
  for (const auto& [done, total] : calls) {
    EXPECT_EQ(total, size);
    EXPECT_LE(done, total);
  }
}

TEST_F(PackagePipeline, TheHostEndsThePackageOfAFilterThatDoesNotClose) {
  const fs::path input = m_scratch.Path() / "two-pages.xps";
  WriteZip(input, MinimalXps());
  ::setenv("XPS_TEST_NO_CLOSE", "1", 1);
  for (const auto& filters : {std::vector<PipelineFilter>{PassThroughFilter()},
                              std::vector<PipelineFilter>{PassThroughFilter("first"), PassThroughFilter("second")},
                              std::vector<PipelineFilter>{PassThroughFilter(), ScrivenerFilter()}}) {
    const fs::path output = m_scratch.Path() / ("unclosed" + std::to_string(filters.size()) + filters.back().name + ".xps");
    const host::JobResult r = RunJob(filters, input, output);
    ASSERT_TRUE(r.Succeeded()) << r.message;
    if (filters.back().name != "capture") {
      EXPECT_FALSE(r.outputClosedByFilter);
    }
    EXPECT_EQ(Summarise(output.string()), Summarise(input.string()));
  }
  ::unsetenv("XPS_TEST_NO_CLOSE");
}

TEST_F(PackagePipeline, AShutdownDownstreamStopsThePartFilter) {
  const auto documents = Documents();
  if (documents.empty()) GTEST_SKIP() << "no XPS documents: Ghostscript missing and no shared test data";
  ::setenv("XPS_TEST_STOP_AFTER", "1000", 1);
  const fs::path out = m_scratch.Path() / "stopped" / "out.xps";
  fs::create_directories(out.parent_path());
  const host::JobResult r = RunJob({PassThroughFilter(), StopperFilter()}, documents.front(), out);
  ::unsetenv("XPS_TEST_STOP_AFTER");
  EXPECT_EQ(r.hr, E_ABORT) << r.message;
  EXPECT_NE(r.message.find("stopper"), std::string::npos) << r.message;
  EXPECT_TRUE(fs::is_empty(out.parent_path()));
  ASSERT_EQ(r.filters.size(), 2u);
  EXPECT_TRUE(r.filters[0].filterFinished);
}

TEST_F(PackagePipeline, InfoCommandDescribesAPackage) {
  const fs::path input = m_scratch.Path() / "two-pages.xps";
  WriteZip(input, MinimalXps());
  const CommandResult ok = RunCommand(std::string(XPSPIPELINE_EXE) + " info " + Quote(input), m_scratch.Path());
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_NE(ok.out.find("  page 2: /Documents/1/Pages/2.fpage, 1056 x 816 (279.4 x 215.9 mm), ticket none\n"),
            std::string::npos)
      << ok.out;
  EXPECT_NE(ok.out.find("1 document, 2 pages\n"), std::string::npos) << ok.out;

  WriteAll(m_scratch.Path() / "not.xps", "plain text");
  const CommandResult bad =
      RunCommand(std::string(XPSPIPELINE_EXE) + " info " + Quote(m_scratch.Path() / "not.xps"), m_scratch.Path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("not a readable XPS package"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("0x8007000D"), std::string::npos) << bad.err;
  const CommandResult usage = RunCommand(std::string(XPSPIPELINE_EXE) + " info", m_scratch.Path());
  EXPECT_EQ(usage.status, 2);
}

}  // namespace
