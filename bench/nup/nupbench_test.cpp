// The N-up benchmark's pieces: document making, the bare 4-up pipeline and the
// pdftopdf command, on a small document made by Ghostscript at test time.
#include "NupBench.h"

#include <gtest/gtest.h>
#include <libxml/xmlreader.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kPages = 9;

std::string ReadEntry(const fs::path& package, const std::string& name) {
  int error = 0;
  zip_t* z = zip_open(package.c_str(), ZIP_RDONLY, &error);
  if (!z) return "<no zip>";
  std::string bytes;
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), 0, &st) == 0) {
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    bytes.resize(st.size);
    if (zip_fread(f, bytes.data(), st.size) != static_cast<zip_int64_t>(st.size)) bytes = "<short read>";
    zip_fclose(f);
  } else {
    bytes = "<missing>";
  }
  zip_discard(z);
  return bytes;
}

void WriteZip(const fs::path& path, const std::map<std::string, std::string>& entries) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, bytes] : entries) {
    zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// Element names of a document in order, with the RenderTransform of each Canvas.
struct Elements {
  std::vector<std::string> names;
  std::vector<std::string> transforms;  // of the sheet root's canvases
  bool wellFormed = false;
};

Elements ParseElements(const std::string& xml) {
  Elements e;
  xmlTextReaderPtr r = xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), "part", nullptr,
                                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  int ret;
  while ((ret = xmlTextReaderRead(r)) == 1) {
    if (xmlTextReaderNodeType(r) != XML_READER_TYPE_ELEMENT) continue;
    const std::string name = reinterpret_cast<const char*>(xmlTextReaderConstName(r));
    e.names.push_back(name);
    if (name == "Canvas" && xmlTextReaderDepth(r) == 1) {
      xmlChar* t = xmlTextReaderGetAttribute(r, BAD_CAST "RenderTransform");
      e.transforms.push_back(t ? reinterpret_cast<const char*>(t) : "");
      xmlFree(t);
    }
  }
  e.wellFormed = ret == 0;
  xmlFreeTextReader(r);
  return e;
}

long Count(const std::vector<std::string>& names, const std::string& name) {
  return std::count(names.begin(), names.end(), name);
}

std::string PdfInfo(const fs::path& pdf, const fs::path& scratch) {
  return testsupport::RunCommand("pdfinfo " + testsupport::Quote(pdf), scratch).out;
}

bool HasProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

class NupBenchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HasProgram("gs")) return;
    s_scratch = new testsupport::ScratchFolder;
    s_doc = nupbench::MakeDocument(s_scratch->Path() / "cache", NUP_BENCH_PROGRAM, kPages);
  }
  static void TearDownTestSuite() {
    delete s_scratch;
    s_scratch = nullptr;
  }
  void SetUp() override {
    if (!s_scratch) GTEST_SKIP() << "Ghostscript (gs) is not installed: no document to run on";
  }

  static testsupport::ScratchFolder* s_scratch;
  static nupbench::Document s_doc;
  testsupport::ScratchFolder m_scratch;
};
testsupport::ScratchFolder* NupBenchTest::s_scratch = nullptr;
nupbench::Document NupBenchTest::s_doc;

TEST_F(NupBenchTest, MakesTheDocumentInBothFormsAndKeepsItCached) {
  ASSERT_TRUE(fs::is_regular_file(s_doc.pdf));
  ASSERT_TRUE(fs::is_regular_file(s_doc.xps));
  EXPECT_EQ(s_doc.pages, kPages);
  const auto pages = nupbench::ListPages(s_doc.xps);
  ASSERT_EQ(pages.size(), kPages);
  EXPECT_EQ(pages.front(), "Documents/1/Pages/1.fpage");
  EXPECT_EQ(pages.back(), "Documents/1/Pages/9.fpage");
  if (HasProgram("pdfinfo")) {
    EXPECT_NE(PdfInfo(s_doc.pdf, m_scratch.Path()).find("Pages:           9\n"), std::string::npos);
  }
  // Pages differ (varied text and shapes), so a page repeated by mistake shows.
  EXPECT_NE(ReadEntry(s_doc.xps, pages[0]), ReadEntry(s_doc.xps, pages[1]));

  const auto pdfTime = fs::last_write_time(s_doc.pdf);
  const auto xpsTime = fs::last_write_time(s_doc.xps);
  const auto again = nupbench::MakeDocument(s_doc.xps.parent_path(), NUP_BENCH_PROGRAM, kPages);
  EXPECT_EQ(again.xps, s_doc.xps);
  EXPECT_EQ(fs::last_write_time(s_doc.pdf), pdfTime);
  EXPECT_EQ(fs::last_write_time(s_doc.xps), xpsTime);
}

TEST_F(NupBenchTest, RepeatedDocumentHoldsThePagesThatManyTimesAndReusesThePdf) {
  const auto pdfTime = fs::last_write_time(s_doc.pdf);
  const auto doc = nupbench::MakeDocument(s_doc.xps.parent_path(), NUP_BENCH_PROGRAM, kPages, 2);
  EXPECT_EQ(doc.pages, 2 * kPages);
  EXPECT_TRUE(doc.pdf.empty());
  EXPECT_NE(doc.xps, s_doc.xps);
  EXPECT_EQ(nupbench::ListPages(doc.xps).size(), 2 * kPages);
  EXPECT_EQ(fs::last_write_time(s_doc.pdf), pdfTime);
}

TEST_F(NupBenchTest, RemakesTheDocumentWhenTheProgramIsNewer) {
  const fs::path program = m_scratch.Path() / "pages.ps";
  fs::copy_file(NUP_BENCH_PROGRAM, program);
  const fs::path cache = m_scratch.Path() / "cache";
  const auto first = nupbench::MakeDocument(cache, program, 2);
  // The cached files become older than the program, as after an edit of it.
  const auto old = fs::last_write_time(program) - std::chrono::hours(2);
  fs::last_write_time(first.pdf, old);
  fs::last_write_time(first.xps, old);
  const auto second = nupbench::MakeDocument(cache, program, 2);
  EXPECT_GT(fs::last_write_time(second.pdf), old);
  EXPECT_GT(fs::last_write_time(second.xps), old);
  EXPECT_EQ(nupbench::ListPages(second.xps).size(), 2u);
}

TEST_F(NupBenchTest, MissingProgramIsAnError) {
  EXPECT_THROW(nupbench::MakeDocument(m_scratch.Path() / "cache", m_scratch.Path() / "none.ps", 2), std::runtime_error);
  EXPECT_FALSE(fs::exists(m_scratch.Path() / "cache" / "pages-2.pdf"));
}

// From a PDF of its own: the first pages asked for (all of them when it has
// fewer), kept while the PDF is not newer.
TEST_F(NupBenchTest, MakesADocumentFromTheFirstPagesOfAPdf) {
  const fs::path cache = m_scratch.Path() / "cache";
  const auto first = nupbench::MakeDocumentFromPdf(cache, s_doc.pdf, 4);
  EXPECT_EQ(first.pages, 4u);
  EXPECT_EQ(first.pdf, s_doc.pdf);
  EXPECT_EQ(ReadEntry(first.xps, nupbench::ListPages(first.xps)[3]), ReadEntry(s_doc.xps, "Documents/1/Pages/4.fpage"));
  const auto made = fs::last_write_time(first.xps);
  EXPECT_EQ(nupbench::MakeDocumentFromPdf(cache, s_doc.pdf, 4).xps, first.xps);
  EXPECT_EQ(fs::last_write_time(first.xps), made);

  EXPECT_EQ(nupbench::MakeDocumentFromPdf(cache, s_doc.pdf, 50).pages, kPages);
  EXPECT_THROW(nupbench::MakeDocumentFromPdf(cache, m_scratch.Path() / "none.pdf", 4), std::runtime_error);
  EXPECT_EQ(nupbench::FirstExisting({m_scratch.Path() / "none.pdf", s_doc.pdf}), s_doc.pdf);
  EXPECT_EQ(nupbench::FirstExisting({m_scratch.Path() / "none.pdf"}), fs::path());
}

TEST_F(NupBenchTest, BarePipelineWritesFourUpSheetsHoldingEveryPageMarkup) {
  const fs::path out = m_scratch.Path() / "bare.xps";
  const auto result = nupbench::ImposeFourUp(s_doc.xps, out);
  EXPECT_EQ(result.pages, kPages);
  EXPECT_EQ(result.sheets, 3u);

  // The output is a package whose start part leads to the sheets.
  const auto sheets = nupbench::ListPages(out);
  ASSERT_EQ(sheets.size(), 3u);
  const std::string types = ReadEntry(out, "[Content_Types].xml");
  EXPECT_NE(types.find("Extension=\"fpage\""), std::string::npos);
  EXPECT_NE(types.find("Extension=\"rels\""), std::string::npos);

  const auto pages = nupbench::ListPages(s_doc.xps);
  const std::vector<std::size_t> canvases{4, 4, 1};
  for (std::size_t s = 0; s < sheets.size(); ++s) {
    SCOPED_TRACE(sheets[s]);
    const Elements sheet = ParseElements(ReadEntry(out, sheets[s]));
    ASSERT_TRUE(sheet.wellFormed);
    EXPECT_EQ(sheet.names.front(), "FixedPage");
    EXPECT_EQ(Count(sheet.names, "FixedPage"), 1);
    ASSERT_EQ(sheet.transforms.size(), canvases[s]);
    // Every element of the placed pages is there: each page's root became a canvas.
    long sourceElements = 0;
    for (std::size_t p = 4 * s; p < std::min<std::size_t>(4 * s + 4, pages.size()); ++p) {
      const Elements page = ParseElements(ReadEntry(s_doc.xps, pages[p]));
      sourceElements += static_cast<long>(page.names.size());
      EXPECT_EQ(Count(page.names, "FixedPage"), 1);
    }
    EXPECT_EQ(static_cast<long>(sheet.names.size()) - 1, sourceElements);
    // A4 into a quarter of A4: half scale, one cell per quadrant, in reading order.
    for (std::size_t c = 0; c < sheet.transforms.size(); ++c) {
      double m11 = 0, m12 = 1, m21 = 1, m22 = 0, x = -1, y = -1;
      ASSERT_EQ(std::sscanf(sheet.transforms[c].c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &m11, &m12, &m21, &m22, &x, &y), 6);
      EXPECT_NEAR(m11, 0.5, 0.01);
      EXPECT_EQ(m12, 0);
      EXPECT_EQ(m21, 0);
      EXPECT_NEAR(m22, 0.5, 0.01);
      EXPECT_NEAR(x, (c % 2) * 396.85, 2.0) << c;
      EXPECT_NEAR(y, (c / 2) * 561.26, 2.0) << c;
    }
  }
}

TEST_F(NupBenchTest, BarePipelineOutputRendersInAnIndependentReader) {
  if (!HasProgram("xpstopng")) GTEST_SKIP() << "xpstopng (libgxps-utils) is not installed";
  const fs::path out = m_scratch.Path() / "bare.xps";
  nupbench::ImposeFourUp(s_doc.xps, out);
  const auto r = testsupport::RunCommand(
      "xpstopng -f 1 -l 3 -r 24 " + testsupport::Quote(out) + " " + testsupport::Quote(m_scratch.Path() / "sheet"),
      m_scratch.Path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(m_scratch.Path() / "sheet-1.png"));
  EXPECT_TRUE(fs::is_regular_file(m_scratch.Path() / "sheet-3.png"));
  EXPECT_FALSE(fs::exists(m_scratch.Path() / "sheet-4.png"));
}

// A damaged package fails with a message naming the part, and leaves no output.
TEST_F(NupBenchTest, BarePipelineRefusesDamagedPackages) {
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"R1\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
      "Target=\"/seq.fdseq\"/></Relationships>";
  const std::string seq =
      "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
      "<DocumentReference Source=\"doc.fdoc\"/></FixedDocumentSequence>";
  const auto doc = [](const std::string& source) {
    return "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><PageContent Source=\"" + source +
           "\"/></FixedDocument>";
  };
  const std::string goodPage =
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"100\" Height=\"100\"/>";
  struct Case {
    const char* name;
    std::map<std::string, std::string> entries;  // empty: the file is not a zip
    const char* message;
  };
  const std::vector<Case> cases{
      {"not a zip", {}, "not a readable zip package"},
      {"no package relationships", {{"seq.fdseq", seq}}, "missing part /_rels/.rels"},
      {"no start part",
       {{"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>"}},
       "names no fixed document sequence"},
      {"relationships not well-formed",
       {{"_rels/.rels", "<Relationships"}},
       "part /_rels/.rels is not well-formed XML"},
      {"missing document", {{"_rels/.rels", rels}, {"seq.fdseq", seq}}, "missing part /doc.fdoc"},
      {"no pages",
       {{"_rels/.rels", rels}, {"seq.fdseq", seq}, {"doc.fdoc", "<FixedDocument/>"}},
       "holds no fixed page"},
      {"page outside the package",
       {{"_rels/.rels", rels}, {"seq.fdseq", seq}, {"doc.fdoc", doc("../../p.fpage")}},
       "leaves the package"},
      {"missing page",
       {{"_rels/.rels", rels}, {"seq.fdseq", seq}, {"doc.fdoc", doc("p.fpage")}},
       "missing part /p.fpage"},
      {"page not well-formed",
       {{"_rels/.rels", rels}, {"seq.fdseq", seq}, {"doc.fdoc", doc("p.fpage")}, {"p.fpage", goodPage.substr(0, 40)}},
       "part /p.fpage is not a well-formed fixed page"},
      {"page root not a FixedPage",
       {{"_rels/.rels", rels}, {"seq.fdseq", seq}, {"doc.fdoc", doc("p.fpage")}, {"p.fpage", "<Canvas/>"}},
       "not an XPS FixedPage"},
      {"page without size",
       {{"_rels/.rels", rels},
        {"seq.fdseq", seq},
        {"doc.fdoc", doc("p.fpage")},
        {"p.fpage", "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\"/>"}},
       "no valid Width and Height"},
      {"missing required resource",
       {{"_rels/.rels", rels},
        {"seq.fdseq", seq},
        {"doc.fdoc", doc("p.fpage")},
        {"p.fpage", goodPage},
        {"_rels/p.fpage.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"R1\" "
         "Type=\"http://schemas.microsoft.com/xps/2005/06/required-resource\" "
         "Target=\"font.odttf\"/></Relationships>"}},
       "missing part /font.odttf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path in = m_scratch.Path() / "in.xps";
    const fs::path out = m_scratch.Path() / "out.xps";
    if (c.entries.empty()) {
      testsupport::WriteAll(in, "PK not really a zip");
    } else {
      WriteZip(in, c.entries);
    }
    try {
      nupbench::ImposeFourUp(in, out);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(NupBenchTest, BarePipelineCopiesEachRequiredResourceOnce) {
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"R1\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
      "Target=\"/seq.fdseq\"/></Relationships>";
  const std::string pageRels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"R1\" "
      "Type=\"http://schemas.microsoft.com/xps/2005/06/required-resource\" Target=\"../Resources/f.odttf\"/>"
      "</Relationships>";
  std::map<std::string, std::string> entries{
      {"_rels/.rels", rels},
      {"seq.fdseq",
       "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
       "<DocumentReference Source=\"Docs/doc.fdoc\"/></FixedDocumentSequence>"},
      {"Docs/doc.fdoc",
       "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
       "<PageContent Source=\"Pages/a.fpage\"/><PageContent Source=\"Pages/b.fpage\"/></FixedDocument>"},
      {"Docs/Pages/a.fpage",
       "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\">"
       "<Glyphs FontUri=\"../Resources/f.odttf\" UnicodeString=\"a &amp; &quot;b&quot; &lt;c&gt;\"/>"
       "</FixedPage>"},
      {"Docs/Pages/_rels/a.fpage.rels", pageRels},
      {"Docs/Pages/b.fpage",
       "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" Height=\"1056\">"
       "<FixedPage.Resources><ResourceDictionary/></FixedPage.Resources></FixedPage>"},
      {"Docs/Pages/_rels/b.fpage.rels", pageRels},
      {"Docs/Resources/f.odttf", "font bytes"},
  };
  const fs::path in = m_scratch.Path() / "in.xps";
  const fs::path out = m_scratch.Path() / "out.xps";
  WriteZip(in, entries);
  const auto result = nupbench::ImposeFourUp(in, out);
  EXPECT_EQ(result.sheets, 1u);
  EXPECT_EQ(result.resources, 1u);
  EXPECT_EQ(ReadEntry(out, "Docs/Resources/f.odttf"), "font bytes");
  const std::string sheet = ReadEntry(out, "Docs/Pages/sheet_1.fpage");
  EXPECT_NE(sheet.find("UnicodeString=\"a &amp; &quot;b&quot; &lt;c&gt;\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<Canvas.Resources><ResourceDictionary/></Canvas.Resources>"), std::string::npos) << sheet;
  EXPECT_NE(ReadEntry(out, "Docs/Pages/_rels/sheet_1.fpage.rels").find("Target=\"/Docs/Resources/f.odttf\""),
            std::string::npos);
  EXPECT_NE(ReadEntry(out, "[Content_Types].xml").find("Extension=\"odttf\""), std::string::npos);
}

TEST_F(NupBenchTest, PdftopdfPutsFourPagesOnEachA4Sheet) {
  const fs::path filter = "/usr/lib/cups/filter/pdftopdf";
  if (::access(filter.c_str(), X_OK) != 0) GTEST_SKIP() << filter << " is not installed (cups-filters)";
  if (!HasProgram("pdfinfo")) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
  const fs::path out = m_scratch.Path() / "out.pdf";
  const auto m = nupbench::RunChild(nupbench::PdftopdfCommand(filter, s_doc.pdf), nupbench::PdftopdfEnvironment(out));
  ASSERT_EQ(m.status, 0);
  const std::string info = PdfInfo(out, m_scratch.Path());
  EXPECT_NE(info.find("Pages:           3\n"), std::string::npos) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
}

TEST(NupBenchChildTest, RunsWithTheEnvironmentAndOutputAsked) {
  testsupport::ScratchFolder scratch;
  nupbench::ChildOptions options;
  options.stdoutFile = scratch.Path() / "env.txt";
  options.setEnv = {{"NUPBENCH_PROBE", "on"}};
  options.unsetEnv = {"HOME"};
  const auto m = nupbench::RunChild({"/usr/bin/env"}, options);
  EXPECT_EQ(m.status, 0);
  EXPECT_GT(m.peakKb, 0);
  const std::string env = "\n" + testsupport::ReadAll(options.stdoutFile);
  EXPECT_NE(env.find("\nNUPBENCH_PROBE=on\n"), std::string::npos);
  EXPECT_EQ(env.find("\nHOME="), std::string::npos);
  EXPECT_NE(env.find("\nPATH="), std::string::npos);

  // A child that computes shows its CPU time.
  const auto busy = nupbench::RunChild({"/bin/sh", "-c", "i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done"});
  EXPECT_EQ(busy.status, 0);
  EXPECT_GT(busy.cpuSeconds, 0);

  EXPECT_EQ(nupbench::RunChild({"/bin/false"}).status, 1);
  EXPECT_EQ(nupbench::RunChild({"/nonexistent/program"}).status, 127);
}

}  // namespace
