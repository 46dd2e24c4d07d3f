#pragma once

#include <new>

#include "base/exception/ErrorIdiom.h"
#include "base/utility/UnknownBase.h"
#include "base/xps/filterpipeline/ModuleObjectCount.h"

namespace base {
namespace xps {
namespace filterpipeline {

// The class factory of one filter class. TFilter is default-constructible,
// starts with one reference and counts itself in ModuleObjectCount.
template <class TFilter>
class XpsFilterFactoryBase : public base::utility::UnknownBase<IClassFactory> {
 public:
  XpsFilterFactoryBase() : m_lockCount(0) { ::InterlockedIncrement(&ModuleObjectCount); }
  ~XpsFilterFactoryBase() override { ::InterlockedDecrement(&ModuleObjectCount); }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    using base::logging::LogWithErrorId;
    if (pUnkOuter) {
      LogWithErrorId(base::logging::LogLevelError, __FILE__, __LINE__, CLASS_E_NOAGGREGATION, "pUnkOuter is not null.");
      return CLASS_E_NOAGGREGATION;
    }
    if (!ppvObject) {
      LogWithErrorId(base::logging::LogLevelError, __FILE__, __LINE__, E_POINTER, "ppvObject is null.");
      return E_POINTER;
    }
    *ppvObject = nullptr;
    TFilter* filter = nullptr;
    const HRESULT built = BASE_COM_BOUNDARY({
      LogWithErrorId(base::logging::LogLevelInformation, __FILE__, __LINE__, 0, "Instantiating filter");
      filter = new TFilter();
    });
    if (FAILED(built)) return built;
    const HRESULT hr = filter->QueryInterface(riid, ppvObject);
    if (FAILED(hr)) {
      LogWithErrorId(base::logging::LogLevelError, __FILE__, __LINE__, hr, "pFilter->QueryInterface");
    }
    filter->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
    if (fLock) {
      if (::InterlockedIncrement(&m_lockCount) == 1) ::InterlockedIncrement(&ModuleObjectCount);
    } else {
      if (::InterlockedDecrement(&m_lockCount) == 0) ::InterlockedDecrement(&ModuleObjectCount);
    }
    return S_OK;
  }

 private:
  volatile LONG m_lockCount;
};

}  // namespace filterpipeline
}  // namespace xps
}  // namespace base
