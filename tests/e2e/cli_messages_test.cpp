// What xpspipeline tells its user, word for word: a file that cannot be
// opened, a filter's own reason for stopping a job, a printer without
// PrintCapabilities, a debug log that cannot be written; and what it refuses
// before any job runs: one-column orders beyond 2-up, media the printer does not
// offer. Short and PWG media names make the sheets the Print Schema names do.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/PackageEntries.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace testsupport;

class CliMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(fs::path(EXAMPLES_DIR) / "jobs" / "sample.xps", m_scratch.Path() / "sample.xps");
  }

  // xpspipeline with args, run in the scratch folder (so relative names stay as given).
  CommandResult Xps(const std::string& args) {
    return RunCommand("cd " + Quote(m_scratch.Path()) + " && " + Quote(XPSPIPELINE_EXE) + " " + args, m_scratch.Path());
  }
  std::string NupPrinter() const { return Quote(fs::path(EXAMPLES_DIR) / "printers" / "nup"); }
  fs::path Path(const std::string& name) const { return m_scratch.Path() / name; }

  ScratchFolder m_scratch;
};

// The program prints what its command line parser decided: help and version on
// standard output with status 0, a usage error as one line and the hint on
// standard error with status 2.
TEST_F(CliMessages, HelpVersionAndUsageErrorsThroughTheProgram) {
  const struct {
    std::string args;
    int status;
    std::string out;  // its start
    std::string err;
  } cases[] = {
      {"--version", 0, "xpspipeline ", ""},
      {"--help", 0, "xpspipeline runs print jobs", ""},
      {"run --help", 0, "Runs each INPUT as one job", ""},
      {"info --help", 0, "Lists what an XPS package holds", ""},
      {"", 2, "", "xpspipeline: no command given (the commands are run and info)\nTry 'xpspipeline --help'.\n"},
      {"run --printer " + NupPrinter() + " --nup=3 sample.xps -osample-3up.xps", 2, "",
       "xpspipeline: --nup 3 is not known; known values: 1, 2, 4, 6, 8, 9, 16\nTry 'xpspipeline --help'.\n"},
      {"run --printer " + NupPrinter() + " sample.xps", 2, "",
       "xpspipeline: --output is required\nTry 'xpspipeline --help'.\n"},
  };
  for (const auto& c : cases) {
    const CommandResult r = Xps(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out.compare(0, c.out.size(), c.out), 0) << c.args << "\n" << r.out;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  // Both spellings of the options run the same job.
  for (const std::string& options : {std::string("--printer=") + NupPrinter() + " --nup=2 -oout.xps -- sample.xps",
                                     "--printer " + NupPrinter() + " --nup 2 -o out.xps sample.xps"}) {
    const CommandResult r = Xps("run " + options);
    EXPECT_EQ(r.status, 0) << options << "\n" << r.err;
    EXPECT_EQ(ReadPackage(Path("out.xps")).count("Generated/tessera__2.xaml"), 1u) << options;
    fs::remove(Path("out.xps"));
  }
}

TEST_F(CliMessages, FilesThatCannotBeOpenedAreNamedOnceWithTheReason) {
  fs::create_directory(Path("folder"));
  const struct {
    std::string args;
    std::string err;
  } cases[] = {
      {"info missing.xps", "xpspipeline: error: cannot open missing.xps: No such file or directory\n"},
      {"info folder", "xpspipeline: error: cannot open folder: Is a directory\n"},
      {"run --printer " + NupPrinter() + " missing.xps -o out.xps",
       "xpspipeline: error: cannot open missing.xps: No such file or directory\n"},
      {"run --printer " + NupPrinter() + " folder -o out.xps", "xpspipeline: error: cannot open folder: Is a directory\n"},
  };
  for (const auto& c : cases) {
    const CommandResult r = Xps(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_FALSE(fs::exists(Path("out.xps"))) << c.args;
  }
}

TEST_F(CliMessages, AFilterThatStopsTheJobGivesItsOwnReasonBesideTheHresult) {
  // The one-column order at 4-up, from a ticket of the user's own: the filter
  // fails at the third page, which the message names.
  WriteAll(Path("ticket.xml"), R"(<psf:PrintTicket version="1"
    xmlns:psf="http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
    xmlns:psk="http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords"
    xmlns:ns0000="http://schemas.xpspipeline.example/printing/private/2026"
    xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:xsd="http://www.w3.org/2001/XMLSchema">
  <psf:Feature name="psk:JobNUpAllDocumentsContiguously"><psf:Option><psf:ScoredProperty name="psk:PagesPerSheet">
    <psf:Value xsi:type="xsd:integer">4</psf:Value></psf:ScoredProperty></psf:Option></psf:Feature>
  <psf:Feature name="ns0000:JobNUpContiguouslyPresentationOrder"><psf:Option name="ns0000:RightorBottom"/></psf:Feature>
</psf:PrintTicket>)");
  const CommandResult r =
      Xps("run --printer " + NupPrinter() + " --ticket ticket.xml --debug-log debug.log sample.xps -o out.xps");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "xpspipeline: error: sample.xps: the job was stopped by filter 'nup' while reading "
            "/Documents/1/Pages/3.fpage: Unexpected pageIndex has been specified. [0x80004005 (Unspecified error)]\n");
  EXPECT_NE(ReadAll(Path("debug.log")).find("Unexpected pageIndex has been specified."), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("out.xps")));
}

TEST_F(CliMessages, APrinterWithoutPrintCapabilitiesSaysSoAndWhichKeyNamesThem) {
  const fs::path printer = Path("no-capabilities");
  fs::copy(fs::path(EXAMPLES_DIR) / "printers" / "nup", printer, fs::copy_options::recursive);
  std::string ini = ReadAll(printer / "printer.ini");
  const std::string key = "capabilities = capabilities.xml\n";
  ASSERT_NE(ini.find(key), std::string::npos);
  ini.erase(ini.find(key), key.size());
  WriteAll(printer / "printer.ini", ini);
  const CommandResult r = Xps("run --printer no-capabilities --nup 4 sample.xps -o out.xps");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "xpspipeline: error: sample.xps: the job was stopped by filter 'nup': the printer 'Nup Printer' has no "
            "PrintCapabilities document: name one with capabilities = FILE under [tickets] in " +
                (fs::canonical(printer) / "printer.ini").string() + " [0x80070709 (The printer name is invalid.)]\n");
}

TEST_F(CliMessages, ADebugLogThatCannotBeOpenedRefusesTheRunBeforeAnyJob) {
  fs::create_directory(Path("folder"));
  // Opened as the sink opens it: a symbolic link is not followed, and a FIFO
  // nobody reads refuses at once instead of holding the run.
  WriteAll(Path("target.log"), "");
  fs::create_symlink(Path("target.log"), Path("link.log"));
  ASSERT_EQ(::mkfifo(Path("fifo.log").c_str(), 0600), 0);
  const struct {
    std::string log;
    std::string err;
  } cases[] = {
      {"no/such/debug.log", "xpspipeline: error: cannot open the debug log no/such/debug.log: No such file or directory\n"},
      {"folder", "xpspipeline: error: cannot open the debug log folder: Is a directory\n"},
      {"link.log",
       "xpspipeline: error: cannot open the debug log link.log: a symbolic link, which the debug log never follows\n"},
      {"fifo.log", "xpspipeline: error: cannot open the debug log fifo.log: not a regular file or a terminal\n"},
  };
  for (const auto& c : cases) {
    const CommandResult r = Xps("run --printer " + NupPrinter() + " --nup 2 --debug-log " + c.log + " sample.xps -o out.xps");
    EXPECT_EQ(r.status, 2) << c.log;
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(Path("out.xps"))) << "a job ran";
  }
  // A log that can be opened is created and gets the filters' lines.
  const CommandResult r = Xps("run --printer " + NupPrinter() + " --debug-log new.log sample.xps -o out.xps");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadAll(Path("new.log")).find("DLL_PROCESS_ATTACH"), std::string::npos);
}

TEST_F(CliMessages, OneColumnOrdersAreRefusedBeyondTwoUpAndFillTwoUpSheets) {
  for (const char* order : {"RightorBottom", "LeftorTop"}) {
    for (const char* n : {"4", "6", "8", "9", "16"}) {
      const CommandResult r = Xps("run --printer " + NupPrinter() + " --nup " + n + " --order " + order + " sample.xps -o out.xps");
      EXPECT_EQ(r.status, 2) << order << " " << n;
      EXPECT_EQ(r.err, std::string("xpspipeline: --order ") + order +
                           " fills one column of two cells, so it needs --nup 2, not --nup " + n +
                           "\nTry 'xpspipeline --help'.\n");
      EXPECT_FALSE(fs::exists(Path("out.xps")));
    }
    const CommandResult r = Xps("run --printer " + NupPrinter() + " --nup 2 --order " + order + " sample.xps -o out.xps");
    EXPECT_EQ(r.status, 0) << order << "\n" << r.err;
    const PackageEntries out = ReadPackage(Path("out.xps"));
    EXPECT_EQ(out.count("Generated/tessera__2.xaml"), 1u) << order << ": four pages make two sheets";
    fs::remove(Path("out.xps"));
  }
}

TEST_F(CliMessages, MediaThePrinterDoesNotOfferIsRefusedWithThePrintersList) {
  for (const char* media : {"ISOA0", "a0", "iso_a0_841x1189mm", "Executive"}) {
    const CommandResult r = Xps("run --printer " + NupPrinter() + " --nup 2 --media '" + media + "' sample.xps -o out.xps");
    EXPECT_EQ(r.status, 2) << media;
    const std::string name = std::string(media) == "Executive" ? "NorthAmericaExecutive" : "ISOA0";
    EXPECT_EQ(r.err, "xpspipeline: error: --media " + name +
                         ": the printer 'Nup Printer' does not offer it; it offers ISOA4, ISOA3, ISOA5, "
                         "NorthAmericaLetter, NorthAmericaLegal, NorthAmericaTabloid, ISODLEnvelope, "
                         "NorthAmericaNumber10Envelope\n");
    EXPECT_FALSE(fs::exists(Path("out.xps")));
  }
}

TEST_F(CliMessages, ShortAndPwgMediaNamesMakeTheSheetsOfThePrintSchemaNames) {
  const std::vector<std::vector<std::string>> groups = {
      {"ISOA4", "A4", "a4", "iso_a4_210x297mm"},
      {"ISOA3", "A3", "ISO_A3_297x420mm"},
      {"ISOA5", "A5", "iso_a5_148x210mm"},
      {"NorthAmericaLetter", "Letter", "na_letter_8.5x11in"},
      {"NorthAmericaLegal", "LEGAL", "na_legal_8.5x14in"},
      {"NorthAmericaTabloid", "Tabloid", "na_ledger_11x17in"},
      {"ISODLEnvelope", "DL", "iso_dl_110x220mm"},
      {"NorthAmericaNumber10Envelope", "#10", "na_number-10_4.125x9.5in"},
  };
  std::vector<std::string> firstSheets;
  for (const auto& names : groups) {
    PackageEntries expected;
    for (const std::string& media : names) {
      SCOPED_TRACE(media);
      const CommandResult r = Xps("run --printer " + NupPrinter() + " --nup 4 --media '" + media + "' sample.xps -o out.xps");
      ASSERT_EQ(r.status, 0) << r.err;
      const PackageEntries out = ReadPackage(Path("out.xps"));
      ASSERT_EQ(out.count("Generated/tessera__1.xaml"), 1u);
      if (expected.empty()) {
        expected = out;
        firstSheets.push_back(out.at("Generated/tessera__1.xaml"));
      } else {
        EXPECT_EQ(out, expected) << "differs from " << names.front();
      }
    }
  }
  // Each size has sheets of its own.
  for (std::size_t i = 0; i < firstSheets.size(); ++i) {
    for (std::size_t j = i + 1; j < firstSheets.size(); ++j) {
      EXPECT_NE(firstSheets[i], firstSheets[j]) << groups[i].front() << " and " << groups[j].front();
    }
  }
}

}  // namespace
