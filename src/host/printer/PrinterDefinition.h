// A printer definition folder:
//
//   printer.ini            [printer] name = ...
//                          [driver]  folder = driver            (relative to the printer folder)
//                                    driver_path = tessera.dll  (the driver's main file, in the driver folder)
//                                    dependent_files = a.ini pipeline.xml   (in order; default: every file
//                                                                            of the driver folder, by name)
//                                    pipeline = pipeline.xml    (in the driver folder)
//                          [tickets] capabilities = capabilities.xml      (optional, printer folder)
//                                    default_ticket = default-ticket.xml  (optional, printer folder)
//   driver/                the driver folder: the driver INI, the pipeline configuration, modules
#pragma once

#include <string>
#include <vector>

#include "platform/windows.h"

namespace host {

struct PrinterDefinition {
  std::string folder;             // the printer folder, absolute
  std::string name;
  std::string driverFolder;       // absolute
  std::string driverPath;         // absolute
  std::vector<std::string> dependentFiles;  // absolute, in order
  std::string pipelineConfig;     // absolute
  std::string capabilities;       // absolute, or empty
  std::string defaultTicket;      // absolute, or empty

  // Throws HostError naming the file and what is wrong with it.
  static PrinterDefinition Load(const std::string& folder);
};

// The printer registered with the spooler, and its PrintCapabilities with the
// PrintTicket provider, for as long as the object lives. Throws HostError naming
// the file when the capabilities or the default ticket cannot serve.
class RegisteredPrinter {
 public:
  explicit RegisteredPrinter(const PrinterDefinition& definition);
  ~RegisteredPrinter();
  RegisteredPrinter(const RegisteredPrinter&) = delete;
  RegisteredPrinter& operator=(const RegisteredPrinter&) = delete;

  HANDLE Handle() const { return m_handle; }
  const std::wstring& Name() const { return m_name; }

 private:
  HANDLE m_handle = nullptr;
  std::wstring m_name;
  bool m_hasCapabilities = false;
};

}  // namespace host
