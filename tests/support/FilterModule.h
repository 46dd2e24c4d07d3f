// A filter module loaded through the platform's module loader, with its two COM
// entry points (null when the load or the lookup failed). Unloading is the
// test's: it checks how the module goes.
#pragma once

#include "platform/loader.h"
#include "platform/windows.h"

namespace testsupport {

struct FilterModule {
  HMODULE handle = nullptr;
  PFN_DllGetClassObject getClassObject = nullptr;
  PFN_DllCanUnloadNow canUnloadNow = nullptr;

  explicit FilterModule(const char* path) {
    handle = LoadLibraryA(path);
    if (!handle) return;
    getClassObject = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(handle, "DllGetClassObject"));
    canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(handle, "DllCanUnloadNow"));
  }
};

}  // namespace testsupport
