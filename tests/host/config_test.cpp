#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/HostError.h"
#include "host/PipelineConfig.h"
#include "host/PrinterDefinition.h"

namespace {

namespace fs = std::filesystem;
using host::HostError;
using host::PipelineConfig;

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
    try {
      PipelineConfig::Parse(c.xml, "pipeline.xml");
      ADD_FAILURE() << "accepted: " << c.xml;
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_TRUE(FAILED(e.Hresult()));
    }
  }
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
    try {
      host::PrinterDefinition::Load(m_dir.string());
      ADD_FAILURE() << "accepted: " << c.ini;
    } catch (const HostError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  fs::remove(m_dir / "printer.ini");
  EXPECT_THROW(host::PrinterDefinition::Load(m_dir.string()), HostError);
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
