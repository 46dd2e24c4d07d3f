#include "platform/loader.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/kernel.h"
#include "platform/unknwn.h"
#include "platform/utf8.h"

namespace {

struct LoadedModule {
  void* dl = nullptr;
  std::string path;
  LONG loads = 0;
  PFN_DllMain dllMain = nullptr;
};

// One lock for the table and for DllMain calls, as the Windows loader lock does.
std::recursive_mutex& LoaderLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}
std::map<void*, LoadedModule*>& Modules() {
  static auto* modules = new std::map<void*, LoadedModule*>;
  return *modules;
}

thread_local std::string t_loaderError;

HMODULE ToHandle(LoadedModule* m) { return reinterpret_cast<HMODULE>(m); }

LoadedModule* Find(HMODULE h) {
  for (auto& entry : Modules()) {
    if (ToHandle(entry.second) == h) return entry.second;
  }
  return nullptr;
}

void Unload(LoadedModule* m) {
  if (m->dllMain) m->dllMain(ToHandle(m), DLL_PROCESS_DETACH, nullptr);
  Modules().erase(m->dl);
  dlclose(m->dl);
  delete m;
}

}  // namespace

extern "C" HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) {
    t_loaderError = "no module path given";
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  void* dl = dlopen(lpLibFileName, RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* why = dlerror();
    t_loaderError = why ? why : "dlopen failed";
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto it = Modules().find(dl);
  if (it != Modules().end()) {
    dlclose(dl);  // the table's handle keeps it open
    ++it->second->loads;
    return ToHandle(it->second);
  }
  auto* m = new LoadedModule;
  m->dl = dl;
  m->path = lpLibFileName;
  m->loads = 1;
  m->dllMain = reinterpret_cast<PFN_DllMain>(dlsym(dl, "DllMain"));
  Modules()[dl] = m;
  if (m->dllMain && !m->dllMain(ToHandle(m), DLL_PROCESS_ATTACH, nullptr)) {
    Unload(m);
    t_loaderError = std::string("DllMain of ") + lpLibFileName + " refused DLL_PROCESS_ATTACH";
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return ToHandle(m);
}

extern "C" HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
  if (!lpLibFileName) return LoadLibraryA(nullptr);
  std::string name;
  if (!platform::ToFileSystemName(lpLibFileName, name)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  return LoadLibraryA(name.c_str());
}

extern "C" FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  LoadedModule* m = Find(hModule);
  if (!m || !lpProcName) {
    t_loaderError = m ? "no procedure name given" : "unknown module handle";
    SetLastError(m ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  dlerror();
  void* sym = dlsym(m->dl, lpProcName);
  if (!sym) {
    t_loaderError = std::string(lpProcName) + " is not exported by " + m->path;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

extern "C" BOOL FreeLibrary(HMODULE hLibModule) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  LoadedModule* m = Find(hLibModule);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--m->loads == 0) Unload(m);
  return TRUE;
}

extern "C" BOOL DisableThreadLibraryCalls(HMODULE hLibModule) {
  // No thread notifications are ever sent here; the call only checks the handle.
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  if (!Find(hLibModule)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace platform {

HRESULT FreeLibraryIfUnused(HMODULE hModule) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  LoadedModule* m = Find(hModule);
  if (!m) return E_HANDLE;
  auto canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(dlsym(m->dl, "DllCanUnloadNow"));
  if (canUnload && canUnload() != S_OK) return S_FALSE;
  FreeLibrary(hModule);
  return S_OK;
}

std::string LastLoaderErrorText() { return t_loaderError; }

bool IsLoadedModule(HMODULE hModule) {
  std::lock_guard<std::recursive_mutex> lock(LoaderLock());
  return Find(hModule) != nullptr;
}

}  // namespace platform
