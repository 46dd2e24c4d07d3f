// The spooler: a registry of printers with their driver records, and the calls
// the system makes on a printer handle. The host registers each printer it runs
// a job for; the handle it gets back is what the pipeline hands the filters.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/wintypes.h"

using ACCESS_MASK = DWORD;
using LPHANDLE = HANDLE*;
struct DEVMODEW;  // never looked into here
using LPDEVMODEW = DEVMODEW*;

constexpr ACCESS_MASK PRINTER_ACCESS_ADMINISTER = 0x00000004;
constexpr ACCESS_MASK PRINTER_ACCESS_USE = 0x00000008;

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  LPDEVMODEW pDevMode;
  ACCESS_MASK DesiredAccess;
};
using LPPRINTER_DEFAULTSW = PRINTER_DEFAULTSW*;

// The driver record of level 3. The strings live in the same buffer, after the
// record; an empty field is a null pointer. pDependentFiles is a sequence of
// terminated names ended by an empty one (null when there are none; empty names
// the host gives are left out).
struct DRIVER_INFO_3W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  LPWSTR pDependentFiles;
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
};
using PDRIVER_INFO_3W = DRIVER_INFO_3W*;
using LPDRIVER_INFO_3W = DRIVER_INFO_3W*;

extern "C" {

// Opens a registered printer by name (names compare without regard to case).
// ERROR_INVALID_PRINTER_NAME for an unknown name. pDefault is accepted and not used.
BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
// Closes a handle of OpenPrinterW; ERROR_INVALID_HANDLE for any other.
BOOL ClosePrinter(HANDLE hPrinter);

// The printer's driver record at level 3 (the only level served). pEnvironment
// NULL means the local environment; another than the driver's gives
// ERROR_UNKNOWN_PRINTER_DRIVER. With a buffer too small (or none): FALSE,
// ERROR_INSUFFICIENT_BUFFER and *pcbNeeded the size needed; on any other failure
// *pcbNeeded is 0. ERROR_INVALID_HANDLE for a handle that names no printer.
BOOL GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                       LPDWORD pcbNeeded);

}  // extern "C"

namespace platform {

// The environment of the local machine's drivers.
constexpr const wchar_t* kLocalPrinterEnvironment = L"Windows x64";

// A driver record as the host describes it.
struct PrinterDriver {
  DWORD version = 3;
  std::wstring name;
  std::wstring environment = kLocalPrinterEnvironment;
  std::wstring driverPath;
  std::wstring dataFile;
  std::wstring configFile;
  std::wstring helpFile;
  std::vector<std::wstring> dependentFiles;
  std::wstring monitorName;
  std::wstring defaultDataType;
};

// Registers a printer and gives its handle, valid until the printer is
// unregistered. Throws std::invalid_argument for an empty name or a name already
// registered.
HANDLE RegisterPrinter(const std::wstring& printerName, const PrinterDriver& driver);
// Replaces the driver record of a registered printer; false for an unknown name.
bool UpdatePrinterDriver(const std::wstring& printerName, const PrinterDriver& driver);
// Removes a printer; its handle and every handle opened on it become invalid.
// False for an unknown name.
bool UnregisterPrinter(const std::wstring& printerName);
// The handle RegisterPrinter gave for the printer, or null.
HANDLE GetPrinterHandle(const std::wstring& printerName);

// Called at the start of every GetPrinterDriverW with its handle, outside the
// registry's lock (so it may update the driver). Tests use it to change a driver
// between the two calls of the buffer protocol. An empty function removes it.
void SetGetPrinterDriverHook(std::function<void(HANDLE)> hook);

}  // namespace platform
