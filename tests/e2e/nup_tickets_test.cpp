// PrintTickets from any producer through the N-up printer: a document ticket
// of thousands of features, tickets written with other prefixes, custom media
// sizes outside the printer's range, and complement files that cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "support/Files.h"
#include "support/ScratchFolder.h"
#include "support/XpsFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

#define FW "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
#define KW "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords"
#define XS "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
#define PRIVATE "http://schemas.xpspipeline.example/printing/private/2026"

using Entries = std::map<std::string, std::string>;

// The entries of a package that make its sheets (pages, documents, resources);
// tickets left out.
Entries Sheets(const fs::path& file) {
  Entries entries;
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
  if (!archive) return entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
    const std::string name = stat.name;
    if (name.find("_PT") != std::string::npos || name.find("PrintTicket") != std::string::npos) continue;
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    if (zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) {
      zip_fread(entry, bytes.data(), stat.size);
      zip_fclose(entry);
    }
    entries[name] = bytes;
  }
  zip_close(archive);
  return entries;
}

std::string Names(const Entries& entries) {
  std::string names;
  for (const auto& e : entries) names += e.first + " ";
  return names;
}

std::size_t SheetCount(const Entries& sheets) {
  std::size_t n = 0;
  auto endsWith = [](const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  };
  for (const auto& e : sheets) n += endsWith(e.first, ".xaml") || endsWith(e.first, ".fpage");
  return n;
}

// A3 media in a ticket whose framework prefix is f (empty: the default
// namespace) and keywords prefix k.
std::string MediaFeature(const std::string& f, const std::string& k) {
  auto scored = [&](const std::string& name, const std::string& value) {
    return "<" + f + "ScoredProperty name=\"" + k + name + "\"><" + f + "Value xsi:type=\"xsd:integer\">" + value +
           "</" + f + "Value></" + f + "ScoredProperty>";
  };
  return "<" + f + "Feature name=\"" + k + "PageMediaSize\"><" + f + "Option name=\"" + k + "ISOA3\">" +
         scored("MediaSizeWidth", "297000") + scored("MediaSizeHeight", "420000") + "</" + f + "Option></" + f +
         "Feature>";
}

// Private features of no meaning to the filter.
std::string PrivateFeatures(const std::string& f, int count) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "ns0000:Setting%05d", i);
    body += "<" + f + "Feature name=\"" + name + "\"><" + f + "Option name=\"ns0000:On\"/></" + f + "Feature>";
  }
  return body;
}

// A PrintTicket whose root declares the framework under f ("" for the default
// namespace) and the keywords under k.
std::string TicketWith(const std::string& f, const std::string& k, const std::string& body) {
  const std::string fp = f.empty() ? "" : f + ":";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + fp + "PrintTicket " +
         (f.empty() ? "xmlns=\"" FW "\"" : "xmlns:" + f + "=\"" FW "\"") + " xmlns:" + k + "=\"" KW "\" " XS
         " xmlns:ns0000=\"" PRIVATE "\" version=\"1\">" + body + "</" + fp + "PrintTicket>";
}

// The minimal package, both pages portrait, with a document ticket.
void WriteJob(const fs::path& path, const std::string& documentTicket) {
  ZipEntries entries = MinimalXps();
  Remove(entries, "Documents/1/Pages/2.fpage/[0].piece");
  Remove(entries, "Documents/1/Pages/2.fpage/[1].last.piece");
  Replace(entries, "Documents/1/Pages/2.fpage", PageMarkup(816, 1056, "#00FF00"));
  Replace(entries, "[Content_Types].xml",
          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"FDSEQ\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
          "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
          "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
          "<Default Extension=\"odttf\" ContentType=\"application/vnd.ms-package.obfuscated-opentype\"/>"
          "<Default Extension=\"png\" ContentType=\"image/png\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/vnd.ms-printing.printticket+xml\"/>"
          "</Types>");
  Replace(entries, "Documents/1/_rels/FixedDocument.fdoc.rels", Rels({{kTicketRel, "Metadata/Document_PT.xml"}}));
  Replace(entries, "Documents/1/Metadata/Document_PT.xml", documentTicket);
  WriteZip(path, entries);
}

class NupTickets : public ::testing::Test {
 protected:
  NupTickets() : m_printer(m_scratch.Path() / "printer") {
    fs::copy(fs::path(EXAMPLES_DIR) / "printers" / "nup", m_printer, fs::copy_options::recursive);
  }

  // Names the complement file in the driver INI.
  void SetComplement(const std::string& pt) {
    const fs::path ini = m_printer / "driver" / "nup.ini";
    WriteAll(ini, ReadAll(ini) + "[FileInfo]\nPt = " + pt + "\n");
  }

  // Runs the job with a document ticket; the result, the output in out.
  CommandResult Run(const std::string& name, const std::string& documentTicket, const std::string& args = "",
                    const std::string& wrapper = "") {
    const fs::path input = m_scratch.Path() / (name + ".xps");
    WriteJob(input, documentTicket);
    return RunCommand(wrapper + Quote(XPSPIPELINE_EXE) + " run --printer " + Quote(m_printer) + " --module-dir " +
                          Quote(XPS_MODULE_DIR) + " --nup 2 --debug-log " + Quote(Log(name)) + " " + args + " " +
                          Quote(input) + " -o " + Quote(Output(name)),
                      m_scratch.Path());
  }
  fs::path Output(const std::string& name) const { return m_scratch.Path() / (name + "-out.xps"); }
  fs::path Log(const std::string& name) const { return m_scratch.Path() / (name + ".log"); }

  ScratchFolder m_scratch;
  fs::path m_printer;
};

// A document ticket of 2000 features merges in linear time and gives the
// sheets the ticket gives without them.
TEST_F(NupTickets, ADocumentTicketOfThousandsOfFeaturesGivesTheSameSheets) {
  const CommandResult small = Run("small", TicketWith("psf", "psk", MediaFeature("psf:", "psk:")));
  ASSERT_EQ(small.status, 0) << small.err;
  const CommandResult large =
      Run("large", TicketWith("psf", "psk", MediaFeature("psf:", "psk:") + PrivateFeatures("psf:", 2000)));
  ASSERT_EQ(large.status, 0) << large.err;
  const Entries sheets = Sheets(Output("small"));
  EXPECT_EQ(SheetCount(sheets), 1u) << Names(sheets);
  EXPECT_EQ(Sheets(Output("large")), sheets);
}

// A ticket written with the framework as default namespace, or under other
// prefixes, gives the sheets the psf:/psk: ticket gives.
TEST_F(NupTickets, TicketsWithOtherPrefixesGiveTheSameSheets) {
  const std::string features = PrivateFeatures("psf:", 3);
  const CommandResult reference = Run("psf", TicketWith("psf", "psk", MediaFeature("psf:", "psk:") + features));
  ASSERT_EQ(reference.status, 0) << reference.err;
  const Entries sheets = Sheets(Output("psf"));
  ASSERT_EQ(SheetCount(sheets), 1u);
  // The ticket decides the sheets: without its media they differ.
  const CommandResult plain = Run("plain", TicketWith("psf", "psk", features));
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(Sheets(Output("plain")), sheets);
  const struct {
    const char* name;
    std::string ticket;
  } cases[] = {
      {"default", TicketWith("", "psk", MediaFeature("", "psk:") + PrivateFeatures("", 3))},
      {"pf", TicketWith("pf", "psk", MediaFeature("pf:", "psk:") + PrivateFeatures("pf:", 3))},
      {"keywords", TicketWith("pf", "k", MediaFeature("pf:", "k:") + PrivateFeatures("pf:", 3))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult r = Run(c.name, c.ticket);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Sheets(Output(c.name)), sheets);
  }
}

// A complement file whose root uses another prefix is merged into every ticket.
TEST_F(NupTickets, AComplementWithAnotherRootPrefixIsUsed) {
  WriteAll(m_printer / "driver" / "complement.xml",
           TicketWith("pf", "k", "<pf:Feature name=\"ns0000:JobMarker\"><pf:Option name=\"ns0000:Kept\"/></pf:Feature>"));
  SetComplement("complement.xml");
  const CommandResult r = Run("complement", TicketWith("psf", "psk", MediaFeature("psf:", "psk:")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(SheetCount(Sheets(Output("complement"))), 1u);
  EXPECT_NE(ReadAll(Log("complement")).find("ns0000:Kept"), std::string::npos);
}

// A complement file that cannot be used (it would block, is too large, or lies
// outside the driver folder) is never opened: the job runs as with the built-in
// complement, and the debug log says why.
TEST_F(NupTickets, AnUnusableComplementFileGivesTheBuiltInOneAndALogLine) {
  const std::string document = TicketWith("psf", "psk", MediaFeature("psf:", "psk:"));
  const CommandResult reference = Run("reference", document);
  ASSERT_EQ(reference.status, 0) << reference.err;
  const Entries sheets = Sheets(Output("reference"));
  const fs::path driver = m_printer / "driver";
  ASSERT_EQ(::mkfifo((driver / "fifo.xml").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", driver / "device.xml");
  fs::create_directories(driver / "folder.xml");
  WriteAll(driver / "large.xml", TicketWith("psf", "psk", ""));
  fs::resize_file(driver / "large.xml", (16u << 20) + 1);
  WriteAll(m_printer / "outside.xml", TicketWith("psf", "psk", "<!-- secret of the printer folder -->"));
  const struct {
    const char* name;
    const char* pt;
    const char* why;
  } cases[] = {
      {"fifo", "fifo.xml", "is not a regular file"},
      {"device", "device.xml", "lies outside the driver folder"},
      {"folder", "folder.xml", "is not a regular file"},
      {"large", "large.xml", "is larger than 16777216 bytes"},
      {"outside", "../outside.xml", "lies outside the driver folder"},
  };
  const std::string ini = ReadAll(driver / "nup.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(driver / "nup.ini", ini + "[FileInfo]\nPt = " + c.pt + "\n");
    // A job that waited on the file would be stopped here and fail.
    const CommandResult r = Run(c.name, document, "", "timeout 60 ");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Sheets(Output(c.name)), sheets);
    const std::string log = ReadAll(Log(c.name));
    EXPECT_NE(log.find(c.why), std::string::npos) << log;
    EXPECT_NE(log.find("the built-in complement is used"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos);
  }
}

// A failing read of the feature data ends the job: pages per sheet of -1 in
// the user's ticket.
TEST_F(NupTickets, ANegativePagesPerSheetEndsTheJob) {
  std::string ticket = ReadAll(fs::path(EXAMPLES_DIR) / "printers" / "nup" / "default-ticket.xml");
  const std::string one = "<psf:Value xsi:type=\"xsd:integer\">1</psf:Value>";
  const std::size_t at = ticket.find(one, ticket.find("psk:JobNUpAllDocumentsContiguously"));
  ASSERT_NE(at, std::string::npos);
  ticket.replace(at, one.size(), "<psf:Value xsi:type=\"xsd:integer\">-1</psf:Value>");
  const fs::path file = m_scratch.Path() / "negative-ticket.xml";
  WriteAll(file, ticket);
  const fs::path input = fs::path(EXAMPLES_DIR) / "jobs" / "sample.xps";
  const CommandResult r = RunCommand(Quote(XPSPIPELINE_EXE) + " run --printer " + Quote(m_printer) + " --module-dir " +
                                         Quote(XPS_MODULE_DIR) + " --ticket " + Quote(file) + " --debug-log " +
                                         Quote(Log("negative")) + " " + Quote(input) + " -o " + Quote(Output("negative")),
                                     m_scratch.Path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_FALSE(fs::exists(Output("negative")));
  EXPECT_NE(ReadAll(Log("negative")).find("PagesPerSheet is negative. invalid printticket format."), std::string::npos)
      << ReadAll(Log("negative"));
}

// The user's ticket asking for a custom media size through parameters.
std::string CustomSizeTicket(const std::string& width, const std::string& height) {
  auto ref = [](const std::string& name) {
    return "<psf:ScoredProperty name=\"psk:MediaSize" + name + "\"><psf:ParameterRef name=\"psk:PageMediaSizeMediaSize" +
           name + "\"/></psf:ScoredProperty>";
  };
  auto init = [](const std::string& name, const std::string& value) {
    return "<psf:ParameterInit name=\"psk:PageMediaSizeMediaSize" + name + "\"><psf:Value xsi:type=\"xsd:integer\">" +
           value + "</psf:Value></psf:ParameterInit>";
  };
  return TicketWith("psf", "psk",
                    "<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:CustomMediaSize\">" + ref("Width") +
                        ref("Height") + "</psf:Option></psf:Feature>" + init("Width", width) + init("Height", height));
}

// A custom width below the printer's range takes the parameter's default: the
// job succeeds with the sheets of the default width, and the debug log says
// what the provider resolved.
TEST_F(NupTickets, ACustomWidthOutOfRangeTakesTheDefault) {
  const std::string document = TicketWith("psf", "psk", "");
  auto run = [&](const std::string& name, const std::string& width) {
    const fs::path ticket = m_scratch.Path() / (name + "-ticket.xml");
    WriteAll(ticket, CustomSizeTicket(width, "297000"));
    const CommandResult r = Run(name, document, "--ticket " + Quote(ticket));
    EXPECT_EQ(r.status, 0) << r.err;
    return Sheets(Output(name));
  };
  const Entries narrow = run("narrow", "5000");
  const Entries byDefault = run("default", "210000");
  ASSERT_EQ(SheetCount(byDefault), 1u);
  EXPECT_EQ(narrow, byDefault);
  EXPECT_NE(run("other", "150000"), byDefault);  // the custom width does decide the sheets
  EXPECT_NE(ReadAll(Log("narrow")).find("the parameter psk:PageMediaSizeMediaSizeWidth value \"5000\" is below its "
                                        "minimum 76200; set to its default 210000"),
            std::string::npos)
      << ReadAll(Log("narrow"));
}

}  // namespace
