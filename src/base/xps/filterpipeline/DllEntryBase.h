#pragma once

#include <new>

#include "base/logging/Log.h"
#include "base/xps/filterpipeline/ModuleObjectCount.h"

namespace base {
namespace xps {
namespace filterpipeline {

// The class-object entry of a module that serves the one class Clsid through
// the factory class TFactory. A module's DllGetClassObject returns GetClassObject.
template <class TFactory, const CLSID& Clsid>
struct DllEntryBase {
  static HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    using base::logging::LogWithErrorId;
    if (!ppv) {
      LogWithErrorId(base::logging::LogLevelError, __FILE__, __LINE__, E_POINTER, "ppv is null.");
      return E_POINTER;
    }
    *ppv = nullptr;
    if (!IsEqualCLSID(rclsid, Clsid)) {
      LogWithErrorId(base::logging::LogLevelError, __FILE__, __LINE__, CLASS_E_CLASSNOTAVAILABLE,
                     "invalid rclsid is specified.");
      return CLASS_E_CLASSNOTAVAILABLE;
    }
    try {
      LogWithErrorId(base::logging::LogLevelInformation, __FILE__, __LINE__, 0, "Instantiating class factory");
    } catch (...) {
      // A log line that cannot be written does not refuse the class object.
    }
    TFactory* factory = new (std::nothrow) TFactory();
    if (!factory) {
      LogWithErrorId(base::logging::LogLevelError, __FILE__, __LINE__, E_OUTOFMEMORY, "pFactory is null.");
      return E_OUTOFMEMORY;
    }
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    if (FAILED(hr)) {
      LogWithErrorId(base::logging::LogLevelError, __FILE__, __LINE__, hr, "QueryInterface failed.");
    }
    factory->Release();
    return hr;
  }
};

}  // namespace filterpipeline
}  // namespace xps
}  // namespace base
