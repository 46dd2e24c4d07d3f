#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/files/FileAccess.h"
#include "host/core/HostError.h"
#include "host/printer/ModuleCache.h"
#include "host/printer/PipelineConfig.h"
#include "host/printer/PrinterDefinition.h"
#include "support/HostErrors.h"

namespace {

namespace fs = std::filesystem;
using host::HostError;
using host::PipelineConfig;
using testsupport::FailsWith;

const char* kTwoFilters = R"(<?xml version="1.0" encoding="utf-8"?>
<Filters>
  <Filter dll="libscrivener.so" clsid="{c2fd3ce2-12f9-444a-8f44-a042174de3af}" name="capture">
    <Input guid="{4d47a67c-66cc-4430-850e-daf466fe5bc4}" comment="IPrintReadStream"/>
    <Output guid="{65bb7f1b-371e-4571-8ac7-912f510c1a38}" comment="IPrintWriteStream"/>
  </Filter>
  <!-- a comment between filters -->
  <Filter dll="libtessera.so" clsid="{C79DDDC0-26CF-4258-917F-BB47725DADB2}">
    <Input guid="{b8cf8530-5562-47c4-ab67-b1f69ecf961e}"/>
    <Output guid="{4368d8a2-4181-4a9f-b295-3d9a38bb9ba0}"/>
  </Filter>
</Filters>)";

TEST(PipelineConfig, ReadsTheFiltersInOrder) {
  PipelineConfig config = PipelineConfig::Parse(kTwoFilters, "pipeline.xml");
  ASSERT_EQ(config.filters.size(), 2u);
  EXPECT_EQ(config.filters[0].dll, "libscrivener.so");
  EXPECT_EQ(config.filters[0].name, "capture");
  EXPECT_EQ(config.filters[0].clsid.Data1, 0xc2fd3ce2u);
  EXPECT_TRUE(IsEqualIID(config.filters[0].input, IID_IPrintReadStream));
  EXPECT_TRUE(IsEqualIID(config.filters[0].output, IID_IPrintWriteStream));
  EXPECT_EQ(config.filters[1].name, "libtessera.so");  // no name: the module names it
  EXPECT_EQ(host::KindOf(config.filters[1].input), host::StreamKind::Parts);
}

TEST(PipelineConfig, RefusesBadConfigurationsWithAClearMessage) {
  struct Case {
    const char* xml;
    const char* message;
  } cases[] = {
      {"<Filters>", "pipeline.xml:1"},
      {"<Pipeline/>", "the root element must be Filters"},
      {"<Filters/>", "the pipeline has no filter"},
      {R"(<Filters><Filter clsid="{c2fd3ce2-12f9-444a-8f44-a042174de3af}"/></Filters>)", "names no dll"},
      {R"(<Filters><Filter dll="../evil.so" clsid="{c2fd3ce2-12f9-444a-8f44-a042174de3af}"/></Filters>)",
       "dll must be a file name, not a path"},
      {R"(<Filters><Filter dll="/tmp/evil.so" clsid="{c2fd3ce2-12f9-444a-8f44-a042174de3af}"/></Filters>)",
       "dll must be a file name"},
      {R"(<Filters><Filter dll="a.so" clsid="c2fd3ce2"/></Filters>)", "is not a GUID in braces"},
      {R"(<Filters><Filter dll="a.so" clsid="{c2fd3ce2-12f9-444a-8f44-a042174de3af}"><Input guid="{4d47a67c-66cc-4430-850e-daf466fe5bc4}"/></Filter></Filters>)",
       "needs an Input and an Output"},
      {R"(<Filters><Filter dll="a.so" clsid="{c2fd3ce2-12f9-444a-8f44-a042174de3af}"><Input guid="{65bb7f1b-371e-4571-8ac7-912f510c1a38}"/><Output guid="{65bb7f1b-371e-4571-8ac7-912f510c1a38}"/></Filter></Filters>)",
       "input IPrintWriteStream is not"},
      {R"(<!DOCTYPE Filters [<!ENTITY x "y">]><Filters/>)", "document type declaration is not allowed"},
  };
  for (const Case& c : cases) {
    const auto e = FailsWith([&] { PipelineConfig::Parse(c.xml, "pipeline.xml"); }, c.message, c.xml);
    if (e) {
      EXPECT_TRUE(FAILED(e->Hresult()));
    }
  }
}

// A value past libxml2's limit fails on its first error, not on the ones that follow from it.
TEST(PipelineConfig, ReportsTheParsersFirstError) {
  const std::string xml = "<Filters><Filter dll=\"" + std::string(10'500'000, 'a') + "\"/></Filters>";
  FailsWith([&] { PipelineConfig::Parse(xml, "pipeline.xml"); }, "pipeline.xml:1: AttValue length too long",
            "a 10 MB attribute");
}

// The configuration is opened without blocking, must be a regular file and is read only up to its limit.
TEST(PipelineConfig, LoadRefusesWhatIsNotASmallRegularFile) {
  const fs::path dir = fs::temp_directory_path() / ("xps-config-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ASSERT_EQ(::mkfifo((dir / "fifo.xml").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.xml");
  std::ofstream(dir / "big.xml") << "<Filters>" << std::string(host::kConfigFileLimit, ' ') << "</Filters>";
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"fifo.xml", "is not a regular file"},
      {"zero.xml", "is not a regular file"},
      {"big.xml", "is larger than 1048576 bytes"},
      {"missing.xml", "cannot open"},
  };
  for (const Case& c : cases) {
    const auto e = FailsWith([&] { PipelineConfig::Load((dir / c.name).string()); }, c.message, c.name);
    if (e) {
      EXPECT_NE(std::string(e->what()).find(c.name), std::string::npos) << e->what();
    }
  }
  fs::remove_all(dir);
}

class PrinterFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("xps-printer-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir / "driver");
    std::ofstream(m_dir / "driver" / "b.ini") << "";
    std::ofstream(m_dir / "driver" / "a.xml") << "";
  }
  void TearDown() override { fs::remove_all(m_dir); }
  void WriteIni(const std::string& text) { std::ofstream(m_dir / "printer.ini") << text; }
  fs::path m_dir;
};

TEST_F(PrinterFolder, ReadsTheDefinitionWithDefaults) {
  WriteIni("[printer]\nname = Test Printer\n");
  auto def = host::PrinterDefinition::Load(m_dir.string());
  EXPECT_EQ(def.name, "Test Printer");
  EXPECT_EQ(def.driverFolder, (m_dir / "driver").string());
  EXPECT_EQ(def.pipelineConfig, (m_dir / "driver" / "pipeline.xml").string());
  // Without a list, the dependent files are the driver folder's files by name.
  EXPECT_EQ(def.dependentFiles,
            (std::vector<std::string>{(m_dir / "driver" / "a.xml").string(), (m_dir / "driver" / "b.ini").string()}));
  EXPECT_TRUE(def.defaultTicket.empty());
}

TEST_F(PrinterFolder, KeepsTheListedOrderOfDependentFiles) {
  WriteIni("[printer]\nname=P\n[driver]\ndependent_files = b.ini a.xml\npipeline = a.xml\n[tickets]\ndefault_ticket = t.xml\n");
  auto def = host::PrinterDefinition::Load(m_dir.string());
  EXPECT_EQ(def.dependentFiles,
            (std::vector<std::string>{(m_dir / "driver" / "b.ini").string(), (m_dir / "driver" / "a.xml").string()}));
  EXPECT_EQ(def.defaultTicket, (m_dir / "t.xml").string());
}

TEST_F(PrinterFolder, RefusesBadDefinitions) {
  struct Case {
    const char* ini;
    const char* message;
  } cases[] = {
      {"[driver]\nfolder = driver\n", "name is missing"},
      {"[printer]\nname = P\n[driver]\nfolder = ../elsewhere\n", "leaves its folder"},
      {"[printer]\nname = P\n[driver]\nfolder = /etc\n", "must be a relative path"},
      {"[printer]\nname = P\n[driver]\nfolder = nothere\n", "driver folder"},
      {"[printer]\nname = P\n[tickets]\ndefault_ticket = ../../etc/passwd\n", "leaves its folder"},
      {"[printer\nname = P\n", "bad printer definition"},
  };
  for (const Case& c : cases) {
    WriteIni(c.ini);
    FailsWith([&] { host::PrinterDefinition::Load(m_dir.string()); }, c.message, c.ini);
  }
  fs::remove(m_dir / "printer.ini");
  EXPECT_THROW(host::PrinterDefinition::Load(m_dir.string()), HostError);
}

// Every file the definition names is checked where it leads, symbolic links followed.
TEST_F(PrinterFolder, RefusesFilesThatLeadOutsideThroughSymbolicLinks) {
  const fs::path outside = m_dir.string() + "-outside";
  fs::create_directories(outside / "driver");
  std::ofstream(outside / "secret") << "secret";
  std::ofstream(outside / "driver" / "pipeline.xml") << "<Filters/>";
  fs::create_symlink(outside / "driver", m_dir / "driverlink");
  fs::create_symlink(outside / "secret", m_dir / "ticketlink.xml");
  fs::create_symlink(outside / "secret", m_dir / "driver" / "inilink.ini");
  fs::create_symlink("../../" + outside.filename().string() + "/secret", m_dir / "driver" / "relative.xml");
  fs::create_symlink(outside / "nothing", m_dir / "driver" / "dangling.xml");
  struct Case {
    const char* ini;
    const char* message;
  } cases[] = {
      {"[printer]\nname = P\n[driver]\nfolder = driverlink\n", "[driver] folder driverlink leads outside"},
      {"[printer]\nname = P\n[driver]\npipeline = relative.xml\n", "[driver] pipeline relative.xml leads outside"},
      {"[printer]\nname = P\n[driver]\ndependent_files = b.ini inilink.ini\n", "inilink.ini leads outside"},
      {"[printer]\nname = P\n[driver]\ndriver_path = relative.xml\n", "relative.xml leads outside"},
      {"[printer]\nname = P\n[driver]\ndependent_files = b.ini\n[tickets]\ndefault_ticket = ticketlink.xml\n",
       "ticketlink.xml leads outside"},
      {"[printer]\nname = P\n[driver]\ndependent_files = b.ini\n[tickets]\ncapabilities = ticketlink.xml\n",
       "ticketlink.xml leads outside"},
      {"[printer]\nname = P\n[driver]\npipeline = dangling.xml\n", "dangling symbolic link"},
      // Without a list, the driver folder's files are its dependent files: a link among them counts too.
      {"[printer]\nname = P\n", "leads outside"},
  };
  for (const Case& c : cases) {
    WriteIni(c.ini);
    FailsWith([&] { host::PrinterDefinition::Load(m_dir.string()); }, c.message, c.ini);
  }
  // printer.ini itself.
  fs::remove(m_dir / "printer.ini");
  fs::create_symlink(outside / "secret", m_dir / "printer.ini");
  EXPECT_THROW(host::PrinterDefinition::Load(m_dir.string()), HostError);
  fs::remove_all(outside);
}

// A link inside the folder to a file inside it is fine: the definition names the file it leads to.
TEST_F(PrinterFolder, FollowsLinksThatStayInside) {
  fs::create_symlink(m_dir / "driver" / "a.xml", m_dir / "driver" / "pipe.xml");
  WriteIni("[printer]\nname = P\n[driver]\npipeline = pipe.xml\ndependent_files = b.ini\n");
  EXPECT_EQ(host::PrinterDefinition::Load(m_dir.string()).pipelineConfig, (m_dir / "driver" / "a.xml").string());
}

TEST_F(PrinterFolder, APrinterIniThatIsNotARegularFileIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((m_dir / "printer.ini").c_str(), 0600), 0);
  FailsWith([&] { host::PrinterDefinition::Load(m_dir.string()); }, "is not a regular file", "a FIFO");
}

// The driver's own module is looked up in the driver folder: a link there to a file elsewhere is not loaded.
TEST_F(PrinterFolder, AModuleLinkLeadingOutsideTheDriverFolderIsRefused) {
  const fs::path outside = m_dir.string() + "-outside";
  fs::create_directories(outside);
  std::ofstream(outside / "libevil.so") << "not a module";
  fs::create_symlink(outside / "libevil.so", m_dir / "driver" / "libevil.so");
  host::FilterSpec spec{"libevil.so", CLSID{}, "evil", IID_IPrintReadStream, IID_IPrintWriteStream};
  host::ModuleCache modules({});
  FailsWith([&] { modules.GetFactory(spec, (m_dir / "driver").string()); }, "libevil.so leads outside",
            "a module linked from outside");
  fs::remove_all(outside);
}

// The printer's capabilities and default ticket are read without blocking and within the tickets' limit.
TEST_F(PrinterFolder, TicketFilesMustBeSmallRegularFiles) {
  ASSERT_EQ(::mkfifo((m_dir / "fifo.xml").c_str(), 0600), 0);
  std::ofstream(m_dir / "big.xml") << std::string(host::kTicketFileLimit + 1, ' ');
  struct Case {
    const char* tickets;
    const char* message;
  } cases[] = {
      {"capabilities = fifo.xml\n", "fifo.xml is not a regular file"},
      {"default_ticket = fifo.xml\n", "fifo.xml is not a regular file"},
      {"capabilities = big.xml\n", "big.xml is larger than 16777216 bytes"},
      {"default_ticket = big.xml\n", "big.xml is larger than 16777216 bytes"},
  };
  for (const Case& c : cases) {
    WriteIni(std::string("[printer]\nname = P\n[driver]\ndependent_files = b.ini\n[tickets]\n") + c.tickets);
    FailsWith([&] { host::RegisteredPrinter printer(host::PrinterDefinition::Load(m_dir.string())); }, c.message,
              c.tickets);
  }
}

TEST_F(PrinterFolder, RefusesPathsHoldingANulCharacter) {
  // The system would read each path only up to the NUL.
  using namespace std::string_literals;
  const std::string cases[] = {
      "[printer]\nname = P\n[driver]\nfolder = ..\0x\n"s,
      "[printer]\nname = P\n[driver]\ndriver_path = a.so\0/x\n"s,
      "[printer]\nname = P\n[driver]\ndependent_files = b.ini\0x a.xml\n"s,
      "[printer]\nname = P\n[tickets]\ndefault_ticket = t\0.xml\n"s,
  };
  for (const std::string& ini : cases) {
    WriteIni(ini);
    try {
      host::PrinterDefinition::Load(m_dir.string());
      ADD_FAILURE() << "accepted: " << ini;
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find("holds a NUL character"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
