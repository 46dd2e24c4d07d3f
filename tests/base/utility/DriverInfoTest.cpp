#include <gtest/gtest.h>

#include <boost/format.hpp>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/utility/DriverInfo.h"
#include "platform/utf8.h"
#include "support/LogRecorder.h"
#include "support/TestPrinter.h"

namespace {

using base::utility::DriverInfo;
using testsupport::LogRecorder;
using testsupport::TestPrinter;

const char kNoIniWarning[] = "ini file couldnt find in driver info.";

std::string Narrow(const std::wstring& s) { return platform::ToUtf8(s); }

std::wstring TempFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  return std::wstring(buffer, n);
}

// The pattern's output with the argument 7 when it expects one, else as it is.
std::wstring Formatted(const boost::wformat& pattern) {
  boost::wformat copy(pattern);
  if (copy.expected_args() == 1) copy % 7;
  return copy.str();
}

class DriverInfoTest : public ::testing::Test {
 protected:
  // A driver whose one INI file holds text.
  std::unique_ptr<DriverInfo> WithIni(const std::string& text) {
    m_printer.Driver().dependentFiles = {m_printer.WriteFile("driver.ini", text)};
    return std::make_unique<DriverInfo>(m_printer.Register());
  }

  LogRecorder m_log;
  TestPrinter m_printer{L"DriverInfo Test Printer"};
};

TEST_F(DriverInfoTest, TheWalkTakesTheLastIniAndExeUntilBothAreSeen) {
  // Each INI names its own prefix, so the prefix tells which one was read.
  m_printer.Driver().dependentFiles = {
      m_printer.WriteFile("A.INI", "[Config]\nNs=from-A\n"),
      m_printer.WriteFile("b.ini", "[Config]\nNs=from-b\n"),
      m_printer.PathOf("c.exe"),
      m_printer.WriteFile("D.INI", "[Config]\nNs=from-D\n"),
      m_printer.PathOf("e.exe"),
  };
  DriverInfo info(m_printer.Register());
  EXPECT_STREQ(info.GetNamespacePrefix(), L"from-b");
  EXPECT_EQ(info.GetExeFile(), m_printer.PathOf("c.exe"));
  EXPECT_FALSE(m_log.Contains(kNoIniWarning));
}

TEST_F(DriverInfoTest, WithoutIniTheWarningAndTheDefaults) {
  m_printer.Driver().dependentFiles = {m_printer.PathOf("x.exe"), m_printer.PathOf("y.exe")};
  DriverInfo info(m_printer.Register());
  EXPECT_EQ(m_log.Count(kNoIniWarning, 3), 1u);
  EXPECT_TRUE(m_log.Contains("ErrorID:0(0x0) ini file couldnt find in driver info.\n"));
  EXPECT_EQ(info.GetExeFile(), m_printer.PathOf("y.exe"));
  ASSERT_NE(info.GetNamespacePrefix(), nullptr);
  EXPECT_STREQ(info.GetNamespacePrefix(), L"");
  EXPECT_EQ(info.GetPrintTicketFile(), L"");
  EXPECT_EQ(info.GetDriverDirectory(), m_printer.DriverFolderW());
  // The counterpart of c:\temp\log%d.xps: the same name in the temporary folder.
  EXPECT_EQ(info.GetLogOutputFormat().expected_args(), 1);
  EXPECT_EQ(Formatted(info.GetLogOutputFormat()), TempFolder() + L"log7.xps");
}

TEST_F(DriverInfoTest, ADriverWithoutDependentFilesHasNoIni) {
  m_printer.Driver().dependentFiles.clear();
  DriverInfo info(m_printer.Register());
  EXPECT_EQ(m_log.Count(kNoIniWarning, 3), 1u);
  EXPECT_EQ(info.GetExeFile(), L"");
  EXPECT_STREQ(info.GetNamespacePrefix(), L"");
}

TEST_F(DriverInfoTest, OnlyTheLastElementsLastDotMakesTheExtension) {
  struct Case {
    const char* name;
    bool isIni;
  } cases[] = {
      {"Name.Ini", true},      {"plain.iNI", true},   {"name.ini.bak", false}, {"INI", false},
      {"name.ini.", false},    {"nameini", false},    {".ini", true},
  };
  for (const Case& c : cases) {
    LogRecorder log;
    m_printer.Driver().dependentFiles = {m_printer.WriteFile(c.name, "[Config]\nNs=found\n")};
    DriverInfo info(m_printer.Register());
    EXPECT_EQ(std::wstring(info.GetNamespacePrefix()), c.isIni ? L"found" : L"") << c.name;
    EXPECT_EQ(log.Contains(kNoIniWarning), !c.isIni) << c.name;
  }
  // A dot in a folder's name is not the file's extension.
  std::filesystem::create_directories(m_printer.DriverFolder() / "conf.ini");
  m_printer.Driver().dependentFiles = {m_printer.WriteFile("conf.ini/settings", "[Config]\nNs=found\n")};
  DriverInfo info(m_printer.Register());
  EXPECT_STREQ(info.GetNamespacePrefix(), L"");
}

TEST_F(DriverInfoTest, TheDriverFolderIsTheParentOfTheDriverPathInGenericForm) {
  struct Case {
    const wchar_t* driverPath;
    const wchar_t* folder;
  } cases[] = {
      {L"C:\\Windows\\System32\\spool\\DRIVERS\\x64\\3\\drv.dll", L"C:/Windows/System32/spool/DRIVERS/x64/3"},
      {L"C:\\drv.dll", L"C:/"},
      {L"/opt/drivers/drv.so", L"/opt/drivers"},
      {L"/opt//drivers//drv.so", L"/opt//drivers"},
      {L"/drv.so", L"/"},
      {L"drv.so", L""},
      {L"", L""},  // no driver path at all: the record's pointer is null
  };
  for (const Case& c : cases) {
    m_printer.Driver().driverPath = c.driverPath;
    DriverInfo info(m_printer.Register());
    EXPECT_EQ(info.GetDriverDirectory(), c.folder) << Narrow(c.driverPath);
  }
}

TEST_F(DriverInfoTest, DependentFilesAreHeldInGenericForm) {
  const std::wstring ini = m_printer.WriteFile("driver.ini", "[Config]\nNs=generic\n");
  m_printer.Driver().dependentFiles = {ini, L"C:\\drivers\\tool.exe"};
  DriverInfo info(m_printer.Register());
  EXPECT_STREQ(info.GetNamespacePrefix(), L"generic");
  EXPECT_EQ(info.GetExeFile(), L"C:/drivers/tool.exe");
}

TEST_F(DriverInfoTest, ThePrintTicketFileJoinsTheDriverFolderAndPt) {
  const std::wstring folder = m_printer.DriverFolderW();
  struct Case {
    const char* ini;
    std::wstring expected;
  } cases[] = {
      {"[FileInfo]\nPt=pt\\job.xml\n", folder + L"/pt/job.xml"},
      {"[FileInfo]\nPt=pt/job.xml\n", folder + L"/pt/job.xml"},
      {"[FileInfo]\nPt=\\abs\\pt.xml\n", folder + L"/abs/pt.xml"},  // still inside the folder
      {"[FileInfo]\nPt=/abs/pt.xml\n", folder + L"/abs/pt.xml"},
      {"[FileInfo]\nPt=\n", L""},
      {"[FileInfo]\n", L""},
      {"[Config]\nPt=elsewhere.xml\n", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(WithIni(c.ini)->GetPrintTicketFile(), c.expected) << c.ini;

  // A folder that ends in its root's separator gets no second one.
  m_printer.Driver().driverPath = L"C:\\drv.dll";
  EXPECT_EQ(WithIni("[FileInfo]\nPt=x\\pt.xml\n")->GetPrintTicketFile(), L"C:/x/pt.xml");
  // Without a driver folder there is no complement PrintTicket file.
  m_printer.Driver().driverPath = L"";
  EXPECT_EQ(WithIni("[FileInfo]\nPt=x\\pt.xml\n")->GetPrintTicketFile(), L"");
}

TEST_F(DriverInfoTest, TheNamespacePrefixDefaultsOnlyForAMissingKey) {
  struct Case {
    const char* ini;
    const wchar_t* prefix;
  } cases[] = {
      {"[Config]\nNs=abc\n", L"abc"},  // no ':' is added here
      {"[Config]\nNs=\n", L""},
      {"[Config]\nOther=1\n", L"ns0000"},
      {"[FileInfo]\nNs=wrong section\n", L"ns0000"},
      {"", L"ns0000"},
  };
  for (const Case& c : cases) EXPECT_STREQ(WithIni(c.ini)->GetNamespacePrefix(), c.prefix) << c.ini;

  // An INI file that is named but missing gives the defaults, unreported.
  LogRecorder log;
  m_printer.Driver().dependentFiles = {m_printer.PathOf("missing.ini")};
  DriverInfo info(m_printer.Register());
  EXPECT_STREQ(info.GetNamespacePrefix(), L"ns0000");
  EXPECT_EQ(info.GetPrintTicketFile(), L"");
  EXPECT_EQ(Formatted(info.GetLogOutputFormat()), L"");
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(DriverInfoTest, TheLogOutputPatternIsParsedByBoostFormat) {
  {
    auto info = WithIni("[Config]\nNs=x\n");
    EXPECT_EQ(info->GetLogOutputFormat().expected_args(), 0);
    EXPECT_EQ(Formatted(info->GetLogOutputFormat()), L"");
  }
  {
    auto info = WithIni("[Debug]\nLogOutput=\n");
    EXPECT_EQ(Formatted(info->GetLogOutputFormat()), L"");
  }
  {
    auto info = WithIni("[Debug]\nLogOutput=d:\\logs\\job%d.xps\n");
    EXPECT_EQ(info->GetLogOutputFormat().expected_args(), 1);
    EXPECT_EQ(Formatted(info->GetLogOutputFormat()), L"d:\\logs\\job7.xps");
    // The held pattern has had no argument fed: it can be copied and fed again.
    EXPECT_EQ(Formatted(info->GetLogOutputFormat()), L"d:\\logs\\job7.xps");
  }
  {
    auto info = WithIni("[Debug]\nLogOutput=/var/log/capture.xps\n");
    EXPECT_EQ(info->GetLogOutputFormat().expected_args(), 0);
    EXPECT_EQ(Formatted(info->GetLogOutputFormat()), L"/var/log/capture.xps");
  }
}

TEST_F(DriverInfoTest, AnUnparsableLogOutputMakesTheConstructorThrow) {
  for (const char* value : {"d:\\logs\\job%", "job%1%-%d.xps"}) {
    LogRecorder log;
    EXPECT_THROW(WithIni(std::string("[Debug]\nLogOutput=") + value + "\n"), boost::io::bad_format_string) << value;
    EXPECT_TRUE(log.Lines().empty()) << value;
  }
}

TEST_F(DriverInfoTest, DirectivesBoostFormatMishandlesAreRefusedAsABadPattern) {
  // Numbers above 9999: Boost.Format would overflow an int reading them, or pad a
  // name to that width. A '%' as the fill of a "T" tabulation: its count of the
  // directives misses one, and parsing writes past them.
  for (const char* value : {"job%88888888888d.xps", "job%12345d.xps", "job%.99999d.xps", "job%|123456t|.xps",
                            "job%123456%.xps", "job%1$012345d.xps", "%2T%%2", "%T%%d", "%|5T%|%%d", "%LT%%%a", "%hhT%%d", "%I64T%%d"}) {
    EXPECT_THROW(WithIni(std::string("[Debug]\nLogOutput=") + value + "\n"), boost::io::bad_format_string) << value;
  }
  // Numbers up to 9999 in directives, and any digits in the literal text, stay.
  const struct {
    const char* value;
    const wchar_t* formatted;
  } kept[] = {
      {"job%04d.xps", L"job0007.xps"},
      {"job%9999%.xps", nullptr},
      {"job123456789%d.xps", L"job1234567897.xps"},
      {"100%%123456-%d", L"100%123456-7"},
      {"%d_%|8t|x", L"7_      x"},
      {"%d%8T-x", L"7-------x"},
      {"%d%|8T||x", L"7|||||||x"},
      {"job%I64d.xps", L"job7.xps"},
      {"job%ld.xps", L"job7.xps"},
  };
  for (const auto& k : kept) {
    auto info = WithIni(std::string("[Debug]\nLogOutput=") + k.value + "\n");
    if (k.formatted) {
      EXPECT_EQ(Formatted(info->GetLogOutputFormat()), k.formatted) << k.value;
    }
  }
}

TEST_F(DriverInfoTest, IniValuesAreCutTo259Characters) {
  const std::string longValue(300, 'p');
  auto info = WithIni("[Config]\nNs=" + longValue + "\n[FileInfo]\nPt=" + longValue + "\n");
  EXPECT_EQ(std::wstring(info->GetNamespacePrefix()), std::wstring(259, L'p'));
  EXPECT_EQ(info->GetPrintTicketFile(), m_printer.DriverFolderW() + L"/" + std::wstring(259, L'p'));
}

TEST_F(DriverInfoTest, APercentInTheTemporaryFolderIsLiteralText) {
  const char* old = std::getenv("TMPDIR");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TMPDIR", "/scratch/100%d/", 1);
  m_printer.Driver().dependentFiles.clear();
  std::optional<std::wstring> formatted;
  try {
    DriverInfo info(m_printer.Register());
    formatted = Formatted(info.GetLogOutputFormat());
  } catch (...) {
  }
  if (saved) ::setenv("TMPDIR", saved->c_str(), 1);
  else ::unsetenv("TMPDIR");
  ASSERT_TRUE(formatted.has_value()) << "the pattern did not parse";
  EXPECT_EQ(*formatted, L"/scratch/100%d/log7.xps");
}

// The error text of the idiom: "path(line) : GetPrinterDriver was failed.\n".
int ErrorLine(const std::string& what) {
  const std::size_t open = what.find('(');
  EXPECT_NE(what.find("DriverInfo"), std::string::npos) << what;
  EXPECT_NE(what.find(") : GetPrinterDriver was failed.\n"), std::string::npos) << what;
  return open == std::string::npos ? -1 : std::atoi(what.c_str() + open + 1);
}

TEST_F(DriverInfoTest, SpoolerFailuresGiveGetPrinterDriverWasFailed) {
  int firstLine = 0;
  for (HANDLE bad : {static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(0xBAD0)}) {
    m_log.Clear();
    try {
      DriverInfo info(bad);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      firstLine = ErrorLine(e.what());
      EXPECT_EQ(m_log.Count("GetPrinterDriver was failed.", 2), 1u);
      EXPECT_TRUE(m_log.Contains(e.what()));
    }
  }

  // The second call fails when the driver grows between the two calls.
  m_printer.Driver().dependentFiles.clear();
  const HANDLE handle = m_printer.Register();
  int calls = 0;
  platform::SetGetPrinterDriverHook([&](HANDLE) {
    if (++calls == 2) {
      m_printer.Driver().helpFile = L"/a/help/file/that/makes/the/record/longer.hlp";
      m_printer.Register();
    }
  });
  m_log.Clear();
  try {
    DriverInfo info(handle);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(ErrorLine(e.what()), firstLine) << "reported from its own line";
    EXPECT_EQ(m_log.Count("GetPrinterDriver was failed.", 2), 1u);
  }
  platform::SetGetPrinterDriverHook(nullptr);
  EXPECT_EQ(calls, 2);
}

}  // namespace
