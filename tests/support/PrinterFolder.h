// A printer definition folder written for one test: printer.ini, a driver
// folder with the driver INI and the pipeline configuration.
#pragma once

#include <string>
#include <vector>

#include "support/ScratchFolder.h"

namespace testsupport {

struct PipelineFilter {
  std::string dll;
  std::string clsid;
  std::string name;
  std::string input = "{4d47a67c-66cc-4430-850e-daf466fe5bc4}";   // IPrintReadStream
  std::string output = "{65bb7f1b-371e-4571-8ac7-912f510c1a38}";  // IPrintWriteStream
};

inline PipelineFilter ScrivenerFilter() {
  return {"libscrivener.so", "{c2fd3ce2-12f9-444a-8f44-a042174de3af}", "capture"};
}
inline PipelineFilter StopperFilter() {
  return {"libe2e_stopper.so", "{5b0e6c1d-7a42-4f3e-9c11-2d6a8e4f0177}", "stopper"};
}
// Reads XPS parts (IXpsDocumentProvider) and sends them on (IXpsDocumentConsumer).
inline PipelineFilter PassThroughFilter(const std::string& name = "passthrough") {
  return {"libe2e_passthrough.so", "{3e8f2a61-94c7-4b0d-a53e-710c9b2d46e8}", name,
          "{b8cf8530-5562-47c4-ab67-b1f69ecf961e}", "{4368d8a2-4181-4a9f-b295-3d9a38bb9ba0}"};
}

class PrinterFolder {
 public:
  // iniText is the driver INI's content; an empty name leaves the INI out.
  PrinterFolder(const std::string& printerName, const std::vector<PipelineFilter>& filters,
                const std::string& iniText, const std::string& iniName = "driver.ini") {
    std::filesystem::create_directories(m_folder.Path() / "driver");
    std::string dependent = "pipeline.xml";
    if (!iniName.empty()) {
      m_folder.Write("driver/" + iniName, iniText);
      dependent = iniName + " " + dependent;
    }
    m_folder.Write("printer.ini", "[printer]\nname = " + printerName + "\n[driver]\nfolder = driver\n" +
                                      "driver_path = driver.dll\ndependent_files = " + dependent + "\n");
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Filters>\n";
    for (const auto& f : filters) {
      xml += "  <Filter dll=\"" + f.dll + "\" clsid=\"" + f.clsid + "\" name=\"" + f.name + "\">\n" +
             "    <Input guid=\"" + f.input + "\"/>\n    <Output guid=\"" + f.output + "\"/>\n  </Filter>\n";
    }
    m_folder.Write("driver/pipeline.xml", xml + "</Filters>\n");
  }

  std::filesystem::path Path() const { return m_folder.Path(); }
  // A folder beside the printer for the test's files.
  std::filesystem::path Work() const {
    std::filesystem::create_directories(m_folder.Path() / "work");
    return m_folder.Path() / "work";
  }

 private:
  ScratchFolder m_folder;
};

}  // namespace testsupport
