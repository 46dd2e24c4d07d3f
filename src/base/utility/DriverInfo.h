// What a filter knows of its printer's driver: the driver folder, the INI and
// EXE files among the dependent files, and the INI's settings for the filters.
// Read once, in the constructor; only read afterwards.
#pragma once

#include <boost/format.hpp>
#include <boost/shared_array.hpp>
#include <string>

#include "platform/windows.h"

namespace base {
namespace utility {

// The log output pattern of a driver without INI file: "log%d.xps" in the
// temporary folder of GetTempPathW, the counterpart of Windows' c:\temp\.
std::wstring DefaultLogOutputPattern();

// A path in generic form: every backslash turned into a forward slash (a null path is empty).
std::wstring ToGenericPath(const wchar_t* path);

class DriverInfo {
 public:
  // Reads the driver record of printer and the driver's INI file. Throws
  // std::runtime_error "GetPrinterDriver was failed." (logged) when the spooler
  // cannot give the record, and Boost.Format's error for a LogOutput value that
  // is no valid pattern.
  explicit DriverInfo(HANDLE printer);
  DriverInfo(const DriverInfo&) = delete;
  DriverInfo& operator=(const DriverInfo&) = delete;
  virtual ~DriverInfo();

  // Paths are in generic form: every backslash turned into a forward slash.
  virtual const std::wstring& GetDriverDirectory() const;
  // The driver folder joined with the INI's FileInfo/Pt; empty without one.
  virtual const std::wstring& GetPrintTicketFile() const;
  virtual const std::wstring& GetExeFile() const;
  // Config/Ns of the INI ("ns0000" when the key is missing); empty, never null,
  // when the driver has no INI file.
  virtual const wchar_t* GetNamespacePrefix() const;
  // Debug/LogOutput parsed as a Boost.Format pattern, with no argument fed; a
  // driver without INI file has "log%d.xps" in the temporary folder. Callers that
  // feed arguments copy it first.
  virtual const boost::wformat& GetLogOutputFormat() const;

 private:
  boost::shared_array<BYTE> m_driverRecord;
  std::wstring m_driverDirectory;
  std::wstring m_iniFile;
  std::wstring m_printTicketFile;
  std::wstring m_exeFile;
  boost::wformat m_logOutputFormat;
  std::wstring m_namespacePrefix;
};

}  // namespace utility
}  // namespace base
