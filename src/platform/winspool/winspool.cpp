#include "platform/winspool.h"

#include <cstdint>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

#include "platform/kernel.h"

namespace {

// Printer names compare without regard to case, as the spooler's do.
std::wstring FoldName(const std::wstring& name) {
  std::wstring folded(name);
  for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return folded;
}

struct Printer {
  std::wstring name;
  platform::PrinterDriver driver;
  HANDLE handle;
};

class Registry {
 public:
  static Registry& Instance() {
    static Registry* registry = new Registry();  // never destroyed: modules may call late at exit
    return *registry;
  }

  std::mutex mutex;
  std::map<std::wstring, std::shared_ptr<Printer>> byName;  // by folded name
  // Every live handle: the registration's own and those of OpenPrinterW.
  std::map<HANDLE, std::shared_ptr<Printer>> byHandle;
  std::set<HANDLE> opened;  // handles of OpenPrinterW
  std::function<void(HANDLE)> hook;
  std::uintptr_t nextHandle = 0x5000;

  HANDLE NewHandle() {
    nextHandle += 8;  // handles are never reused
    return reinterpret_cast<HANDLE>(nextHandle);
  }
};

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Bytes of one string in the record's buffer, terminator included; 0 for an empty field.
std::size_t StringBytes(const std::wstring& s) { return s.empty() ? 0 : (s.size() + 1) * sizeof(wchar_t); }

// An empty name would end the sequence early, so empty names are left out.
bool HasDependentFiles(const std::vector<std::wstring>& files) {
  for (const std::wstring& f : files) {
    if (!f.empty()) return true;
  }
  return false;
}

std::size_t DependentFilesBytes(const std::vector<std::wstring>& files) {
  if (!HasDependentFiles(files)) return 0;
  std::size_t n = sizeof(wchar_t);  // the closing empty name
  for (const std::wstring& f : files) n += StringBytes(f);
  return n;
}

std::size_t RecordBytes(const platform::PrinterDriver& d) {
  return sizeof(DRIVER_INFO_3W) + StringBytes(d.name) + StringBytes(d.environment) + StringBytes(d.driverPath) +
         StringBytes(d.dataFile) + StringBytes(d.configFile) + StringBytes(d.helpFile) +
         DependentFilesBytes(d.dependentFiles) + StringBytes(d.monitorName) + StringBytes(d.defaultDataType);
}

// Writes the record into buffer, which holds RecordBytes(d) bytes. Everything
// is copied bytewise: the caller's buffer need not be aligned.
void WriteRecord(const platform::PrinterDriver& d, BYTE* buffer) {
  BYTE* next = buffer + sizeof(DRIVER_INFO_3W);
  auto putChars = [&next](const std::wstring& s) {
    const wchar_t zero = 0;
    std::memcpy(next, s.data(), s.size() * sizeof(wchar_t));
    std::memcpy(next + s.size() * sizeof(wchar_t), &zero, sizeof zero);
    next += (s.size() + 1) * sizeof(wchar_t);
  };
  auto put = [&](const std::wstring& s) -> LPWSTR {
    if (s.empty()) return nullptr;
    auto* at = reinterpret_cast<wchar_t*>(next);
    putChars(s);
    return at;
  };
  DRIVER_INFO_3W info{};
  info.cVersion = d.version;
  info.pName = put(d.name);
  info.pEnvironment = put(d.environment);
  info.pDriverPath = put(d.driverPath);
  info.pDataFile = put(d.dataFile);
  info.pConfigFile = put(d.configFile);
  info.pHelpFile = put(d.helpFile);
  if (HasDependentFiles(d.dependentFiles)) {
    info.pDependentFiles = reinterpret_cast<wchar_t*>(next);
    for (const std::wstring& f : d.dependentFiles) {
      if (!f.empty()) putChars(f);
    }
    putChars(std::wstring());  // the closing empty name
  }
  info.pMonitorName = put(d.monitorName);
  info.pDefaultDataType = put(d.defaultDataType);
  std::memcpy(buffer, &info, sizeof info);
}

bool SameEnvironment(const wchar_t* asked, const std::wstring& driver) {
  return FoldName(asked) == FoldName(driver);
}

}  // namespace

extern "C" {

BOOL OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW) {
  if (!phPrinter) return Fail(ERROR_INVALID_PARAMETER);
  *phPrinter = nullptr;
  if (!pPrinterName) return Fail(ERROR_INVALID_PRINTER_NAME);
  try {
    Registry& r = Registry::Instance();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto found = r.byName.find(FoldName(pPrinterName));
    if (found == r.byName.end()) return Fail(ERROR_INVALID_PRINTER_NAME);
    HANDLE h = r.NewHandle();
    r.byHandle[h] = found->second;
    r.opened.insert(h);
    *phPrinter = h;
    return TRUE;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL ClosePrinter(HANDLE hPrinter) {
  Registry& r = Registry::Instance();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.opened.erase(hPrinter) == 0) return Fail(ERROR_INVALID_HANDLE);
  r.byHandle.erase(hPrinter);
  return TRUE;
}

BOOL GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                       LPDWORD pcbNeeded) {
  if (!pcbNeeded) return Fail(ERROR_INVALID_PARAMETER);
  *pcbNeeded = 0;
  try {
    Registry& r = Registry::Instance();
    std::function<void(HANDLE)> hook;
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      hook = r.hook;
    }
    if (hook) hook(hPrinter);

    platform::PrinterDriver driver;
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      auto found = r.byHandle.find(hPrinter);
      if (found == r.byHandle.end()) return Fail(ERROR_INVALID_HANDLE);
      driver = found->second->driver;
    }
    if (pEnvironment && !SameEnvironment(pEnvironment, driver.environment)) {
      return Fail(ERROR_UNKNOWN_PRINTER_DRIVER);
    }
    if (Level != 3) return Fail(ERROR_INVALID_LEVEL);
    const std::size_t needed = RecordBytes(driver);
    if (needed > 0xFFFFFFFFu) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    if (!pDriverInfo || cbBuf < needed) {
      *pcbNeeded = static_cast<DWORD>(needed);
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    WriteRecord(driver, pDriverInfo);
    *pcbNeeded = static_cast<DWORD>(needed);
    return TRUE;
  } catch (const std::bad_alloc&) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {  // a throwing hook
    return Fail(ERROR_INVALID_FUNCTION);
  }
}

}  // extern "C"

namespace platform {

HANDLE RegisterPrinter(const std::wstring& printerName, const PrinterDriver& driver) {
  if (printerName.empty()) throw std::invalid_argument("a printer needs a name");
  Registry& r = Registry::Instance();
  std::lock_guard<std::mutex> lock(r.mutex);
  const std::wstring key = FoldName(printerName);
  if (r.byName.count(key)) throw std::invalid_argument("the printer is already registered");
  auto printer = std::make_shared<Printer>(Printer{printerName, driver, r.NewHandle()});
  r.byName[key] = printer;
  r.byHandle[printer->handle] = printer;
  return printer->handle;
}

bool UpdatePrinterDriver(const std::wstring& printerName, const PrinterDriver& driver) {
  Registry& r = Registry::Instance();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto found = r.byName.find(FoldName(printerName));
  if (found == r.byName.end()) return false;
  found->second->driver = driver;
  return true;
}

bool UnregisterPrinter(const std::wstring& printerName) {
  Registry& r = Registry::Instance();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto found = r.byName.find(FoldName(printerName));
  if (found == r.byName.end()) return false;
  const std::shared_ptr<Printer> printer = found->second;
  r.byName.erase(found);
  for (auto it = r.byHandle.begin(); it != r.byHandle.end();) {
    if (it->second == printer) {
      r.opened.erase(it->first);
      it = r.byHandle.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

HANDLE GetPrinterHandle(const std::wstring& printerName) {
  Registry& r = Registry::Instance();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto found = r.byName.find(FoldName(printerName));
  return found == r.byName.end() ? nullptr : found->second->handle;
}

void SetGetPrinterDriverHook(std::function<void(HANDLE)> hook) {
  Registry& r = Registry::Instance();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.hook = std::move(hook);
}

}  // namespace platform
