#include "host/printer/ModuleCache.h"

#include <filesystem>

#include "host/files/FileAccess.h"
#include "host/core/HostError.h"
#include "platform/loader.h"

namespace host {

namespace fs = std::filesystem;

ModuleCache::~ModuleCache() { UnloadUnused(); }

std::string ModuleCache::Locate(const std::string& dll, const std::string& driverFolder) const {
  std::error_code ec;
  std::vector<std::string> folders{driverFolder};
  folders.insert(folders.end(), m_searchFolders.begin(), m_searchFolders.end());
  std::string tried;
  for (const auto& folder : folders) {
    const fs::path candidate = fs::path(folder) / dll;
    if (fs::is_regular_file(candidate, ec)) {
      // The driver's own module must not lead out of the driver folder.
      if (folder == driverFolder) return ResolveInside(ResolvePath(driverFolder), dll, "filter module", driverFolder);
      return fs::canonical(candidate, ec).string();
    }
    tried += (tried.empty() ? "" : ", ") + folder;
  }
  throw HostError(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), "filter module " + dll + " not found in " + tried);
}

CComPtr<IClassFactory> ModuleCache::GetFactory(const FilterSpec& filter, const std::string& driverFolder) {
  const std::string path = Locate(filter.dll, driverFolder);
  HMODULE module;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_modules.find(path);
    if (it == m_modules.end()) {
      module = ::LoadLibraryA(path.c_str());
      if (!module) {
        throw HostError(HRESULT_FROM_WIN32(::GetLastError()),
                        "cannot load filter module " + path + ": " + platform::LastLoaderErrorText());
      }
      m_modules[path] = module;
    } else {
      module = it->second;
    }
  }
  auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(::GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) {
    throw HostError(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), path + " does not export DllGetClassObject");
  }
  CComPtr<IClassFactory> factory;
  const HRESULT hr = getClassObject(filter.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || !factory) {
    throw HostError(FAILED(hr) ? hr : E_POINTER,
                    path + " has no class factory for filter " + filter.name);
  }
  return factory;
}

std::size_t ModuleCache::UnloadUnused() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::size_t freed = 0;
  for (auto it = m_modules.begin(); it != m_modules.end();) {
    if (platform::FreeLibraryIfUnused(it->second) == S_OK) {
      it = m_modules.erase(it);
      ++freed;
    } else {
      ++it;
    }
  }
  return freed;
}

}  // namespace host
