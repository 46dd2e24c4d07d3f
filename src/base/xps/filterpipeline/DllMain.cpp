#include "base/logging/Log.h"
#include "base/xps/filterpipeline/ModuleObjectCount.h"

extern "C" XPS_MODULE_EXPORT BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID) {
  using namespace base::logging;
  // DllMain must never let an exception out; a failed registration only costs log lines.
  try {
    switch (fdwReason) {
      case DLL_PROCESS_ATTACH:
        ::DisableThreadLibraryCalls(hinstDLL);
        RegisterLogConsumer(&DefaultLogConsumer);
        LogWithErrorId(LogLevelInformation, __FILE__, __LINE__, 0, "DLL_PROCESS_ATTACH");
        break;
      case DLL_PROCESS_DETACH:
        LogWithErrorId(LogLevelInformation, __FILE__, __LINE__, 0, "DLL_PROCESS_DETACH");
        UnregisterLogConsumer(&DefaultLogConsumer);
        break;
      default:
        break;
    }
  } catch (...) {
  }
  return TRUE;
}
