// Real XPS documents through the N-up printers: Ghostscript's output of
// Debian's PDFs, the sample job, and the XPS documents of the
// shared test data when that folder is there. At one page per sheet every part
// passes unchanged; at N the documents get their sheet counts, and every
// output renders as well as its input does.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/Documents.h"
#include "support/Files.h"
#include "support/ScratchFolder.h"
#include "support/PackageEntries.h"
#include "support/XpsFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;
using e2e::SharedTestData;
using e2e::XpsFilesIn;

using Entries = PackageEntries;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The pages of each fixed document, in the order of the documents' names.
std::vector<std::size_t> PagesPerDocument(const Entries& package) {
  static const std::regex kPage("<PageContent[\\s>/]");
  std::vector<std::size_t> counts;
  for (const auto& entry : package) {
    if (!EndsWith(entry.first, ".fdoc")) continue;
    const auto& text = entry.second;
    counts.push_back(static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), kPage), std::sregex_iterator())));
  }
  return counts;
}

std::vector<fs::path> AllDocuments() {
  std::vector<fs::path> documents = XpsFilesIn(E2E_DOCUMENTS);
  for (const auto& d : XpsFilesIn(SharedTestData())) documents.push_back(d);
  documents.push_back(fs::path(EXAMPLES_DIR) / "jobs" / "sample.xps");
  return documents;
}

// The printer's default ticket asking for pages per sheet.
std::string TicketFor(unsigned pages) {
  std::string ticket = ReadAll(fs::path(EXAMPLES_DIR) / "printers" / "nup" / "default-ticket.xml");
  const std::string one = "<psf:Value xsi:type=\"xsd:integer\">1</psf:Value>";
  const std::string n = "<psf:Value xsi:type=\"xsd:integer\">" + std::to_string(pages) + "</psf:Value>";
  for (std::size_t at = ticket.find(one); at != std::string::npos; at = ticket.find(one, at + n.size())) {
    ticket.replace(at, one.size(), n);
  }
  return ticket;
}

// The render errors xpstopng reports for a package (its stderr), or "failed".
std::string RenderErrors(const fs::path& package, const fs::path& scratch) {
  const fs::path out = scratch / ("render-" + package.stem().string());
  const CommandResult r = RunCommand("xpstopng -r 8 " + Quote(package) + " " + Quote(out), scratch);
  return r.status == 0 ? r.err : "failed: " + r.err;
}

class NupDocuments : public ::testing::Test {
 protected:
  void SetUp() override {
    m_documents = AllDocuments();
    m_render = RunCommand("command -v xpstopng", m_scratch.Path()).status == 0;
  }

  // Runs the documents through the printer with pages per sheet; the outputs'
  // folder, or an empty path when the run failed.
  fs::path Run(const std::string& printer, unsigned pages) {
    const fs::path out = m_scratch.Path() / (printer + "-" + std::to_string(pages));
    fs::create_directories(out);
    const fs::path ticket = m_scratch.Path() / ("ticket-" + std::to_string(pages) + ".xml");
    WriteAll(ticket, TicketFor(pages));
    // From the scratch folder, where the capture printer's relative captures go.
    std::string line = "cd " + Quote(m_scratch.Path()) + " && " + Quote(XPSPIPELINE_EXE) + " run --printer " + Quote(fs::path(EXAMPLES_DIR) / "printers" / printer) +
                       " --module-dir " + Quote(XPS_MODULE_DIR) + " --ticket " + Quote(ticket);
    for (const auto& d : m_documents) line += " " + Quote(d);
    line += " -o " + Quote(out);
    const CommandResult r = RunCommand(line, m_scratch.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    return r.status == 0 ? out : fs::path();
  }

  // Every output renders without an error its input does not have.
  void ExpectRenders(const fs::path& out) {
    if (!m_render) return;
    for (const auto& d : m_documents) {
      SCOPED_TRACE(d.filename().string());
      const std::string input = RenderErrors(d, m_scratch.Path());
      const std::string output = RenderErrors(out / d.filename(), m_scratch.Path());
      EXPECT_EQ(output.rfind("failed", 0), std::string::npos) << output;
      if (input.find("Error") == std::string::npos) {
        EXPECT_EQ(output.find("Error"), std::string::npos) << output;
      }
    }
  }

  ScratchFolder m_scratch;
  std::vector<fs::path> m_documents;
  bool m_render = false;
};

TEST_F(NupDocuments, OneUpPassesEveryPageAndResourceUnchanged) {
  const fs::path out = Run("nup", 1);
  ASSERT_FALSE(out.empty());
  for (const auto& d : m_documents) {
    SCOPED_TRACE(d.filename().string());
    const Entries input = ReadPackage(d);
    const Entries output = ReadPackage(out / d.filename());
    ASSERT_FALSE(input.empty());
    EXPECT_EQ(PagesPerDocument(output), PagesPerDocument(input));
    std::size_t compared = 0;
    for (const auto& entry : input) {
      // The package's own structure (relationships, content types, sequence and
      // document markup) is written anew; the pages and resources are not.
      const std::string& name = entry.first;
      if (EndsWith(name, ".rels") || EndsWith(name, ".fdseq") || EndsWith(name, ".fdoc") ||
          name == "[Content_Types].xml" || EndsWith(name, "/")) {
        continue;
      }
      const auto found = output.find(name);
      if (found == output.end()) {
        // Parts no page refers to (a thumbnail, a document's PrintTicket) may go.
        EXPECT_FALSE(EndsWith(name, ".fpage")) << name << " is missing";
        continue;
      }
      EXPECT_TRUE(found->second == entry.second) << name;
      ++compared;
    }
    EXPECT_GT(compared, 0u);
  }
  ExpectRenders(out);
}

TEST_F(NupDocuments, NupGivesEachDocumentItsSheetCount) {
  for (unsigned n : {2u, 4u, 9u}) {
    SCOPED_TRACE(n);
    const fs::path out = Run("nup", n);
    ASSERT_FALSE(out.empty());
    for (const auto& d : m_documents) {
      SCOPED_TRACE(d.filename().string());
      std::vector<std::size_t> expected;
      for (std::size_t k : PagesPerDocument(ReadPackage(d))) expected.push_back(std::max<std::size_t>(1, (k + n - 1) / n));
      EXPECT_EQ(PagesPerDocument(ReadPackage(out / d.filename())), expected);
    }
    ExpectRenders(out);
  }
}

TEST_F(NupDocuments, NupThenCaptureStoresTheSheets) {
  const fs::path out = Run("nup-capture", 4);
  ASSERT_FALSE(out.empty());
  for (std::size_t i = 0; i < m_documents.size(); ++i) {
    SCOPED_TRACE(m_documents[i].filename().string());
    const std::string output = ReadAll(out / m_documents[i].filename());
    char name[32];
    std::snprintf(name, sizeof(name), "nup%04zu.xps", i + 1);
    EXPECT_TRUE(ReadAll(m_scratch.Path() / "captures" / name) == output) << name;
    std::vector<std::size_t> expected;
    for (std::size_t k : PagesPerDocument(ReadPackage(m_documents[i]))) expected.push_back(std::max<std::size_t>(1, (k + 3) / 4));
    EXPECT_EQ(PagesPerDocument(ReadPackage(out / m_documents[i].filename())), expected);
  }
  ExpectRenders(out);
}

// A 1 x 1 PNG.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00,
    0x0c, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9,
    0xfe, 0x92, 0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The sheets live in another folder than the pages: relative references must
// still reach the pages' resources, and the text stays well-formed.
TEST(NupRelativeReferences, SheetsStillFindThePagesResources) {
  ScratchFolder scratch;
  if (RunCommand("command -v xpstopng", scratch.Path()).status != 0) GTEST_SKIP() << "xpstopng is not installed";
  const fs::path font = SystemTrueTypeFont();
  if (font.empty()) GTEST_SKIP() << "no TrueType font under /usr/share/fonts";
  const fs::path input = scratch.Path() / "relative.xps";
  WriteZip(input, RelativeReferencePackage(ReadAll(font), std::string(reinterpret_cast<const char*>(kPng), sizeof kPng)));
  ASSERT_EQ(RenderErrors(input, scratch.Path()), "");

  const fs::path ticket = scratch.Path() / "ticket.xml";
  WriteAll(ticket, TicketFor(2));
  const fs::path output = scratch.Path() / "out.xps";
  const CommandResult r = RunCommand(Quote(XPSPIPELINE_EXE) + " run --printer " +
                                         Quote(fs::path(EXAMPLES_DIR) / "printers" / "nup") + " --module-dir " +
                                         Quote(XPS_MODULE_DIR) + " --ticket " + Quote(ticket) + " " + Quote(input) +
                                         " -o " + Quote(output),
                                     scratch.Path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(PagesPerDocument(ReadPackage(output)), std::vector<std::size_t>{1});
  EXPECT_EQ(RenderErrors(output, scratch.Path()), "");
}


// The command line's shorthand through the N-up printer: pages per sheet and the
// media size reach the filter through the user's ticket, and the sheets are the
// numbered parts of the N-up filter, one process counting from 1.
TEST(NupCli, ShorthandChoosesPagesPerSheetAndMediaAndNamesTheSheets) {
  ScratchFolder scratch;
  const fs::path sample = fs::path(EXAMPLES_DIR) / "jobs" / "sample.xps";
  auto run = [&](const std::string& options, const fs::path& input, const fs::path& out) {
    const CommandResult r = RunCommand(Quote(XPSPIPELINE_EXE) + " run --printer " +
                                           Quote(fs::path(EXAMPLES_DIR) / "printers" / "nup") + " --module-dir " +
                                           Quote(XPS_MODULE_DIR) + " " + options + " " + Quote(input) + " -o " + Quote(out),
                                       scratch.Path());
    EXPECT_EQ(r.status, 0) << options << "\n" << r.err;
    return ReadPackage(out);
  };
  struct Case {
    std::string options;
    const char* header;
  } cases[] = {
      {"--nup 2", "<FixedPage Width=\"793.70\" Height=\"1122.52\" "},
      {"--nup 2 --media isoa3", "<FixedPage Width=\"1122.52\" Height=\"1587.40\" "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const Entries out = run(c.options, sample, scratch.Path() / "sample-2up.xps");
    EXPECT_EQ(PagesPerDocument(out), std::vector<std::size_t>{2});
    for (const char* sheet : {"Generated/tessera__1.xaml", "Generated/tessera__2.xaml"}) {
      const auto found = out.find(sheet);
      ASSERT_NE(found, out.end()) << sheet;
      EXPECT_NE(found->second.find(c.header), std::string::npos) << found->second.substr(0, 200);
    }
  }
  // A ticket of the user's own that does not declare the driver's private prefix,
  // under which the filter merges the driver's names.
  const fs::path ticket = scratch.Path() / "ticket.xml";
  WriteAll(ticket, R"(<?xml version="1.0" encoding="UTF-8"?>
<psf:PrintTicket version="1" xmlns:psf="http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
    xmlns:psk="http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords"
    xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema">
  <psf:Feature name="psk:JobNUpAllDocumentsContiguously"><psf:Option>
    <psf:ScoredProperty name="psk:PagesPerSheet"><psf:Value xsi:type="xsd:integer">4</psf:Value></psf:ScoredProperty>
  </psf:Option></psf:Feature>
</psf:PrintTicket>)");
  EXPECT_EQ(PagesPerDocument(run("--ticket " + Quote(ticket), sample, scratch.Path() / "own.xps")),
            std::vector<std::size_t>{1});
  // The pages-per-sheet values the end-to-end runs above leave out.
  const fs::path spec = fs::path(E2E_DOCUMENTS) / "shared-mime-info-spec.xps";
  for (const fs::path& input : {sample, spec}) {
    if (!fs::exists(input)) continue;
    const std::vector<std::size_t> pages = PagesPerDocument(ReadPackage(input));
    for (unsigned n : {6u, 8u, 16u}) {
      SCOPED_TRACE(input.filename().string() + " " + std::to_string(n));
      std::vector<std::size_t> expected;
      for (std::size_t k : pages) expected.push_back(std::max<std::size_t>(1, (k + n - 1) / n));
      EXPECT_EQ(PagesPerDocument(run("--nup " + std::to_string(n), input, scratch.Path() / "out.xps")), expected);
    }
  }
}

}  // namespace
