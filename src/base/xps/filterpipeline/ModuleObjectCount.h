#pragma once

#include "platform/windows.h"

namespace base {
namespace xps {
namespace filterpipeline {

// Live filters and factories of this module, plus one per locked factory.
// DllCanUnloadNow answers S_FALSE while it is not zero.
extern volatile LONG ModuleObjectCount;

}  // namespace filterpipeline
}  // namespace xps
}  // namespace base

// The module's unload query, exported by every filter module.
extern "C" XPS_MODULE_EXPORT HRESULT DllCanUnloadNow();
// The module's entry point: registers the module's log consumer at process
// attach and unregisters it at process detach.
extern "C" XPS_MODULE_EXPORT BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);
