// Module loading with the Windows loader's contract: a module is opened with
// dlopen(RTLD_LOCAL), so every module keeps its own globals, and its exported
// DllMain is told DLL_PROCESS_ATTACH after loading and DLL_PROCESS_DETACH
// before unloading. Loads of one module are counted.
#pragma once

#include <string>

#include "platform/wintypes.h"

extern "C" {
HMODULE LoadLibraryA(LPCSTR lpLibFileName);  // a UTF-8 path
HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);
}
constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;

namespace platform {
// Asks the module's DllCanUnloadNow and frees one load of it when it answers S_OK
// (a module without the export counts as unloadable). Returns S_OK when freed,
// S_FALSE when the module is still in use, E_HANDLE for an unknown handle.
HRESULT FreeLibraryIfUnused(HMODULE hModule);
// The loader's own text for the calling thread's last failed load or lookup.
std::string LastLoaderErrorText();
// Whether the handle names a loaded module.
bool IsLoadedModule(HMODULE hModule);
}  // namespace platform
