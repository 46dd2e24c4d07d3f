// Hostile packages through xpspipeline and the N-up printer, at one and at four
// pages per sheet: a package whose parts take the package's own names, or whose
// page list names a part that is not a page, fails the job naming the part and
// leaves no output; a sheet named like a page's image keeps the image. A page
// or ticket the N-up filter cannot parse fails the job naming that part.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/Files.h"
#include "support/ScratchFolder.h"
#include "support/XpsFiles.h"

namespace {

using namespace testsupport;
namespace fs = std::filesystem;

CommandResult RunNup(const fs::path& input, const fs::path& output, int pagesPerSheet, const fs::path& scratch,
                     const fs::path& printer = fs::path(EXAMPLES_DIR) / "printers" / "nup") {
  return RunCommand(Quote(XPSPIPELINE_EXE) + " run --printer " + Quote(printer) + " --module-dir " +
                        Quote(XPS_MODULE_DIR) + " --nup " + std::to_string(pagesPerSheet) + " " + Quote(input) +
                        " -o " + Quote(output),
                    scratch);
}

// The N-up printer with the pass-through part filter before the N-up filter,
// so that the N-up filter's parts come from the filter before it.
fs::path NupAfterPassThrough(const fs::path& folder) {
  fs::copy(fs::path(EXAMPLES_DIR) / "printers" / "nup", folder, fs::copy_options::recursive);
  const fs::path pipeline = folder / "driver" / "pipeline.xml";
  std::string xml = ReadAll(pipeline);
  xml.replace(xml.find("  <Filter "), 0,
              "  <Filter dll=\"libe2e_passthrough.so\" clsid=\"{3e8f2a61-94c7-4b0d-a53e-710c9b2d46e8}\" "
              "name=\"passthrough\">\n    <Input guid=\"{b8cf8530-5562-47c4-ab67-b1f69ecf961e}\"/>\n"
              "    <Output guid=\"{4368d8a2-4181-4a9f-b295-3d9a38bb9ba0}\"/>\n  </Filter>\n");
  WriteAll(pipeline, xml);
  return folder;
}

std::string WithPage(const std::string& source) {
  return "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><PageContent Source=\"" + source +
         "\"/><PageContent Source=\"Pages/2.fpage\"/></FixedDocument>";
}

TEST(HostilePackages, PartsUnderThePackagesOwnNamesOrPagesThatAreNotPagesFailTheJob) {
  const struct {
    const char* what;
    const char* entry;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"a resource named the content types", "Documents/1/Pages/_rels/1.fpage.rels",
       Rels({{kResourceRel, "/[Content_Types].xml"}}), "'/[Content_Types].xml' has a name that the package keeps"},
      {"a resource named the package relationships", "Documents/1/Pages/_rels/1.fpage.rels",
       Rels({{kResourceRel, "/_rels/.rels"}}), "'/_rels/.rels' has a name that the package keeps"},
      {"a page named the package relationships", "Documents/1/FixedDocument.fdoc", WithPage("/_rels/.rels"),
       "the fixed page '/_rels/.rels' has a name that the package keeps"},
      {"a page that is the fixed document", "Documents/1/FixedDocument.fdoc", WithPage("FixedDocument.fdoc"),
       "the part '/Documents/1/FixedDocument.fdoc' that a page of '/Documents/1/FixedDocument.fdoc' names is not a fixed page"},
      {"a page that is the sequence", "Documents/1/FixedDocument.fdoc", WithPage("/FixedDocumentSequence.fdseq"),
       "'/FixedDocumentSequence.fdseq' that a page of '/Documents/1/FixedDocument.fdoc' names is not a fixed page"},
  };
  ScratchFolder scratch;
  for (const auto& c : cases) {
    ZipEntries entries = MinimalXps();
    Replace(entries, c.entry, c.bytes);
    const fs::path input = scratch.Path() / "in.xps";
    WriteZip(input, entries);
    for (int n : {1, 4}) {
      const fs::path output = scratch.Path() / ("out-" + std::to_string(n) + ".xps");
      const CommandResult r = RunNup(input, output, n, scratch.Path());
      EXPECT_EQ(r.status, 1) << c.what << " at " << n << "-up: " << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << " at " << n << "-up: " << r.err;
      EXPECT_FALSE(fs::exists(output)) << c.what << " at " << n << "-up";
    }
  }
}

TEST(HostilePackages, APartTheFilterCannotParseIsNamedWithTheErrorsText) {
  const struct {
    const char* what;
    const char* entry;
    std::string bytes;
    const char* part;
    const char* hresult;
  } cases[] = {
      {"a malformed page", "Documents/1/Pages/1.fpage",
       "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\"><Path>",
       "/Documents/1/Pages/1.fpage", "0xC00C0005"},
      {"an attribute over the parser's limit", "Documents/1/Pages/1.fpage",
       PageMarkup(816, 1056, "#FF0000").insert(std::string("<FixedPage ").size(),
                                               "Name=\"" + std::string(11 << 20, 'a') + "\" "),
       "/Documents/1/Pages/1.fpage", "0xC00C0001"},
      {"markup nested too deep", "Documents/1/Pages/1.fpage",
       PageMarkup(816, 1056, "#FF0000").insert(PageMarkup(816, 1056, "#FF0000").find("<Path"),
                                               [] {
                                                 std::string nested;
                                                 for (int i = 0; i < 300; ++i) nested = "<Canvas>" + nested + "</Canvas>";
                                                 return nested;
                                               }()),
       "/Documents/1/Pages/1.fpage", "0xC00CF002"},
      {"an empty page ticket", "Documents/1/Metadata/Page1_PT.xml", "", "/Documents/1/Metadata/Page1_PT.xml",
       "0x80004005"},
  };
  ScratchFolder scratch;
  const fs::path chained = NupAfterPassThrough(scratch.Path() / "chained");
  for (const auto& c : cases) {
    ZipEntries entries = MinimalXps();
    Replace(entries, c.entry, c.bytes);
    const fs::path input = scratch.Path() / "in.xps";
    WriteZip(input, entries, /*store=*/true);  // a long run of one byte would pass for a zip bomb
    // The N-up filter reads the package, or the parts the filter before it sends.
    for (const fs::path& printer : {fs::path(EXAMPLES_DIR) / "printers" / "nup", chained}) {
      const fs::path output = scratch.Path() / "out.xps";
      const CommandResult r = RunNup(input, output, 4, scratch.Path(), printer);
      const std::regex expected("xpspipeline: error: .*in\\.xps: the job was stopped by filter 'nup' while reading " +
                                std::string(c.part) + ": " + c.hresult + " \\([^)]+.*\\)\n");
      EXPECT_EQ(r.status, 1) << c.what << " through " << printer << ": " << r.err;
      EXPECT_TRUE(std::regex_match(r.err, expected)) << c.what << " through " << printer << ": " << r.err;
      EXPECT_FALSE(fs::exists(output)) << c.what << " through " << printer;
    }
  }
}

TEST(HostilePackages, ASheetNamedLikeAnImageOfItsPagesLeavesTheImageInPlace) {
  // At 2-up the two pages share the first sheet; the image that page 2 uses
  // carries the name the filter gives its first sheet.
  ScratchFolder scratch;
  ZipEntries entries = MinimalXps();
  const std::string image("\x89PNG the sheet's namesake", 25);
  Replace(entries, "Generated/tessera__1.xaml", image);
  Replace(entries, "Documents/1/Pages/_rels/2.fpage.rels", Rels({{kResourceRel, "/Generated/tessera__1.xaml"}}));
  const fs::path input = scratch.Path() / "in.xps";
  WriteZip(input, entries);
  const fs::path output = scratch.Path() / "out.xps";
  const CommandResult r = RunNup(input, output, 2, scratch.Path());
  ASSERT_EQ(r.status, 0) << r.err;
  int error = 0;
  zip_t* zip = zip_open(output.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  ASSERT_TRUE(zip) << error;
  zip_stat_t st;
  ASSERT_EQ(zip_stat(zip, "Generated/tessera__1.xaml", 0, &st), 0);
  EXPECT_EQ(st.size, image.size());  // the image, not the sheet
  zip_discard(zip);
  const CommandResult info = RunCommand(Quote(XPSPIPELINE_EXE) + " info " + Quote(output), scratch.Path());
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("page 1: /Generated/tessera__1_2.xaml"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(": /Generated/tessera__1.xaml\n"), std::string::npos) << info.out;  // listed as its resource
}

}  // namespace
