// Real XPS documents through the capture printer: Ghostscript's output of
// Debian's PDFs, the sample job, and the XPS documents of the
// shared test data when that folder is there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "e2e/Documents.h"
#include "support/Files.h"
#include "support/PrinterFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using e2e::SharedTestData;
using e2e::XpsFilesIn;

void CaptureEach(const std::vector<fs::path>& documents) {
  ScratchFolder scratch;
  PrinterFolder printer("E2E Documents", {ScrivenerFilter()},
                        "[Debug]\nLogOutput = " + (scratch.Path() / "cap%d.xps").string() + "\n");
  fs::create_directories(scratch.Path() / "out");
  std::string line = Quote(XPSPIPELINE_EXE) + " run --printer " + Quote(printer.Path());
  for (const auto& d : documents) line += " " + Quote(d);
  line += " -o " + Quote(scratch.Path() / "out");
  const CommandResult r = RunCommand(line, scratch.Path());
  ASSERT_EQ(r.status, 0) << r.err;
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::string original = ReadAll(documents[i]);
    EXPECT_EQ(ReadAll(scratch.Path() / "out" / documents[i].filename()), original) << documents[i];
    EXPECT_EQ(ReadAll(scratch.Path() / ("cap" + std::to_string(i + 1) + ".xps")), original) << documents[i];
  }
}

TEST(CaptureDocuments, GhostscriptDocumentsPassUnchanged) {
  const auto documents = XpsFilesIn(E2E_DOCUMENTS);
  if (documents.empty()) GTEST_SKIP() << "no documents made in " << E2E_DOCUMENTS << " (ghostscript or the PDFs missing)";
  CaptureEach(documents);
}

TEST(CaptureDocuments, TheSampleJobPassesUnchanged) {
  CaptureEach({fs::path(EXAMPLES_DIR) / "jobs" / "sample.xps"});
}

TEST(CaptureDocuments, SharedDocumentsPassUnchanged) {
  const auto documents = XpsFilesIn(SharedTestData());
  if (documents.empty()) GTEST_SKIP() << "shared test data not found in " << SharedTestData();
  CaptureEach(documents);
}

}  // namespace
