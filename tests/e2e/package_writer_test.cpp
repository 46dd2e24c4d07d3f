// The output package of N-up jobs run in the host: the package is written
// behind the part queue, its entries compressed on worker threads, and a job
// whose writing fails anywhere (a sheet's stream, a worker) fails with that
// error and leaves no output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/pipeline/Pipeline.h"
#include "support/Files.h"
#include "support/PackageEntries.h"
#include "support/ScratchFolder.h"
#include "support/XpsFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

using Entries = PackageEntries;

// A job of pages that each draw paths, carry their own ticket and an image, and share a font.
void MakeJob(const fs::path& path, unsigned pages) { WriteZip(path, TicketedPagesJob(pages, 40, 50 << 10, 3000)); }

// The N-up printer's default ticket asking for pages per sheet.
std::vector<BYTE> TicketFor(unsigned pages) {
  std::string ticket = ReadAll(fs::path(EXAMPLES_DIR) / "printers" / "nup" / "default-ticket.xml");
  const std::string one = "<psf:Value xsi:type=\"xsd:integer\">1</psf:Value>";
  const std::string n = "<psf:Value xsi:type=\"xsd:integer\">" + std::to_string(pages) + "</psf:Value>";
  for (std::size_t at = ticket.find(one); at != std::string::npos; at = ticket.find(one, at + n.size())) {
    ticket.replace(at, one.size(), n);
  }
  return std::vector<BYTE>(ticket.begin(), ticket.end());
}

class PackageWriter : public ::testing::Test {
 protected:
  host::JobOptions Job(const fs::path& input, const fs::path& output, unsigned pagesPerSheet) {
    host::JobOptions job;
    job.input = input.string();
    job.output = output.string();
    job.userTicket = TicketFor(pagesPerSheet);
    return job;
  }
  host::JobResult Run(const host::JobOptions& job) {
    host::PipelineHost pipeline((fs::path(EXAMPLES_DIR) / "printers" / "nup").string(), {XPS_MODULE_DIR});
    return pipeline.Run(job);
  }
  fs::path Input(unsigned pages) {
    const fs::path input = m_scratch.Path() / ("job-" + std::to_string(pages) + ".xps");
    if (!fs::exists(input)) MakeJob(input, pages);
    return input;
  }

  ScratchFolder m_scratch;
};

TEST_F(PackageWriter, ASheetWhoseWriteFailedIsNeverSentAndFailsTheJob) {
  const HRESULT diskFull = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  for (unsigned pagesPerSheet : {2u, 4u, 9u}) {
    SCOPED_TRACE(std::to_string(pagesPerSheet) + "-up");
    const fs::path output = m_scratch.Path() / "out.xps";
    WriteAll(output, "the old output");
    host::JobOptions job = Job(Input(12), output, pagesPerSheet);
    // The stream of every new part fails half way through the first page's copy.
    job.partWriteFaultOffset = 3000;
    job.partWriteFaultHr = diskFull;
    const host::JobResult result = Run(job);
    EXPECT_EQ(result.hr, diskFull) << result.message;
    EXPECT_NE(result.message.find("tessera_"), std::string::npos) << result.message;
    EXPECT_NE(result.message.find("not written whole"), std::string::npos) << result.message;
    EXPECT_EQ(ReadAll(output), "the old output");
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(m_scratch.Path())) left += entry.path() != output && entry.path().extension() != ".xps";
    EXPECT_EQ(left, 0u) << "a temporary output was left behind";
  }
}

TEST_F(PackageWriter, TheOutputIsTheSameWhateverTheNumberOfWorkers) {
  const fs::path input = Input(200);
  for (unsigned pagesPerSheet : {4u, 1u}) {
    SCOPED_TRACE(std::to_string(pagesPerSheet) + "-up");
    Entries first;
    std::string firstBytes;
    for (unsigned workers : {0u, 1u, 3u, 8u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers");
      const fs::path output = m_scratch.Path() / ("out-" + std::to_string(workers) + ".xps");
      host::JobOptions job = Job(input, output, pagesPerSheet);
      job.compressionWorkers = workers;
      const host::JobResult result = Run(job);
      ASSERT_TRUE(result.Succeeded()) << result.message;
      const Entries entries = ReadPackage(output, true);
      ASSERT_FALSE(entries.empty()) << "the output cannot be opened";
      if (workers == 0) {
        first = entries;
        firstBytes = ReadAll(output);
        // 4-up: 50 sheets, each with its relationships; 1-up: every page.
        const std::size_t pages = std::count_if(entries.begin(), entries.end(), [&](const auto& e) {
          return e.first.find(pagesPerSheet == 1 ? ".fpage" : ".xaml") != std::string::npos &&
                 e.first.find(".rels") == std::string::npos;
        });
        EXPECT_EQ(pages, pagesPerSheet == 1 ? 200u : 50u);
        continue;
      }
      EXPECT_EQ(entries.size(), first.size());
      for (const auto& [name, bytes] : first) {
        const auto found = entries.find(name);
        ASSERT_NE(found, entries.end()) << name;
        EXPECT_TRUE(found->second == bytes) << name << " differs";
      }
      // The same deflate at the same level, entries in the order sent: the same file.
      EXPECT_TRUE(ReadAll(output) == firstBytes);
    }
  }
}

TEST_F(PackageWriter, AFailingWriteOnAWorkerFailsTheJobAndLeavesNoOutput) {
  const HRESULT diskFull = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  for (std::size_t entry : {0u, 37u, 150u}) {
    SCOPED_TRACE("entry " + std::to_string(entry));
    const fs::path output = m_scratch.Path() / "out.xps";
    WriteAll(output, "the old output");
    host::JobOptions job = Job(Input(200), output, 4);
    job.compressionWorkers = 4;
    job.workerFaultEntry = entry;
    job.workerFaultHr = diskFull;
    const host::JobResult result = Run(job);
    EXPECT_EQ(result.hr, diskFull) << result.message;
    EXPECT_NE(result.message.find("cannot write the part '/"), std::string::npos) << result.message;
    EXPECT_EQ(ReadAll(output), "the old output");
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // ASan reserves more address space than any limit here
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A 60 MB page at 4-up under an address-space limit: the job either fails and
// leaves no output, or succeeds with the whole sheet; never a sheet cut short
// reported as success (the sheet was once held in memory, and running out of
// memory cut it).
TEST_F(PackageWriter, LowMemoryNeverGivesACutSheet) {
  if (kSanitized) GTEST_SKIP() << "an address-space limit does not work under AddressSanitizer";
  const fs::path input = m_scratch.Path() / "big.xps";
  std::string page = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\">";
  const std::string path = "<Path Data=\"M 10,10 L 100,10 100,100 Z\" Fill=\"#FF102030\"/>";
  while (page.size() < (60u << 20)) page += path;
  page += "</FixedPage>";
  const std::size_t paths = (page.size() - 100) / path.size();
  ZipEntries entries = MinimalXps();
  Replace(entries, "Documents/1/Pages/1.fpage", page);
  WriteZip(input, entries, true);
  page.clear();
  // Near the edge (about 140 MB here) glibc's allocator crawls; these limits stay clear of it.
  for (unsigned limitMb : {110u, 250u}) {
    SCOPED_TRACE(std::to_string(limitMb) + " MB of address space");
    const fs::path output = m_scratch.Path() / "out.xps";
    const CommandResult r = RunCommand("ulimit -v " + std::to_string(limitMb * 1024) + " && " + Quote(XPSPIPELINE_EXE) +
                                           " run --printer " + Quote(fs::path(EXAMPLES_DIR) / "printers" / "nup") +
                                           " --module-dir " + Quote(XPS_MODULE_DIR) + " --nup 4 " + Quote(input) +
                                           " -o " + Quote(output),
                                       m_scratch.Path());
    if (r.status != 0) {
      EXPECT_FALSE(fs::exists(output)) << r.err;
      continue;
    }
    const Entries written = ReadPackage(output, true);
    std::size_t sheets = 0;
    for (const auto& [name, bytes] : written) {
      if (name.find(".xaml") == std::string::npos || name.find(".rels") != std::string::npos) continue;
      ++sheets;
      std::size_t copied = 0;
      for (std::size_t at = bytes.find("<Path "); at != std::string::npos; at = bytes.find("<Path ", at + 1)) ++copied;
      EXPECT_GE(copied, paths) << name << " was cut short";
      EXPECT_NE(bytes.rfind("</FixedPage>"), std::string::npos) << name;
    }
    EXPECT_EQ(sheets, 1u);
    fs::remove(output);
  }
}

}  // namespace
