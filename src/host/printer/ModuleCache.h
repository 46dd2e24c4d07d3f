// The filter modules a host has loaded. A module stays loaded across jobs (its
// globals, like a capture counter, live on) until UnloadUnused finds that its
// DllCanUnloadNow allows it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/printer/PipelineConfig.h"
#include "platform/windows.h"

namespace host {

class ModuleCache {
 public:
  // Modules are looked up in the driver folder first, then in these folders.
  explicit ModuleCache(std::vector<std::string> searchFolders) : m_searchFolders(std::move(searchFolders)) {}
  ~ModuleCache();
  ModuleCache(const ModuleCache&) = delete;
  ModuleCache& operator=(const ModuleCache&) = delete;

  // The class factory of the filter's class; throws HostError.
  CComPtr<IClassFactory> GetFactory(const FilterSpec& filter, const std::string& driverFolder);
  // Frees every module that answers S_OK to DllCanUnloadNow; returns how many.
  std::size_t UnloadUnused();

 private:
  std::string Locate(const std::string& dll, const std::string& driverFolder) const;

  std::vector<std::string> m_searchFolders;
  std::mutex m_mutex;
  std::map<std::string, HMODULE> m_modules;  // by resolved path
};

}  // namespace host
