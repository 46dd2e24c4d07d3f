// A printer registered with the spooler stand-in for one test: a driver folder
// in a scratch folder, the driver's dependent files, and an INI file written
// there. Unregistered again when the object goes.
#pragma once

#include <string>
#include <vector>

#include "platform/utf8.h"
#include "platform/winspool.h"
#include "support/ScratchFolder.h"

namespace testsupport {

class TestPrinter {
 public:
  // A driver whose driver path is drv.so in a fresh driver folder; registered by
  // Register once the test has set up the record and written its files.
  explicit TestPrinter(const std::wstring& name) : m_name(name) {
    std::filesystem::create_directories(DriverFolder());
    m_driver.name = L"Test Driver";
    m_driver.driverPath = Wide(DriverFolder() / "drv.so");
  }
  ~TestPrinter() {
    if (m_handle) platform::UnregisterPrinter(m_name);
  }
  TestPrinter(const TestPrinter&) = delete;
  TestPrinter& operator=(const TestPrinter&) = delete;

  std::filesystem::path DriverFolder() const { return m_folder.Path() / "driver"; }
  std::wstring DriverFolderW() const { return Wide(DriverFolder()); }
  // Writes a file into the driver folder and gives its full path.
  std::wstring WriteFile(const std::string& name, const std::string& bytes) const {
    return Wide(m_folder.Write("driver/" + name, bytes));
  }
  std::wstring PathOf(const std::string& name) const { return Wide(DriverFolder() / name); }

  platform::PrinterDriver& Driver() { return m_driver; }

  // Registers (or updates) the printer with the driver record as set up.
  HANDLE Register() {
    if (m_handle) {
      platform::UpdatePrinterDriver(m_name, m_driver);
    } else {
      m_handle = platform::RegisterPrinter(m_name, m_driver);
    }
    return m_handle;
  }
  HANDLE Handle() const { return m_handle; }

  static std::wstring Wide(const std::filesystem::path& p) { return platform::FromUtf8(p.string()); }

 private:
  ScratchFolder m_folder;
  std::wstring m_name;
  platform::PrinterDriver m_driver;
  HANDLE m_handle = nullptr;
};

}  // namespace testsupport
