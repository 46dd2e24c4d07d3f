#pragma once

#include "base/logging/Log.h"
#include "platform/windows.h"

namespace base {
namespace utility {

// A reference-counted COM object implementing the one interface I. The count
// starts at 1 (the creator's reference); the object deletes itself at 0.
template <class I>
class UnknownBase : public I {
 public:
  UnknownBase() : m_refCount(1) {}
  UnknownBase(const UnknownBase&) = delete;
  UnknownBase& operator=(const UnknownBase&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) {
      base::logging::LogWithErrorId(base::logging::LogLevelError, __FILE__, __LINE__, E_POINTER,
                                    "invalid argument is specified in ppv.");
      return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, uuidof<I>())) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    base::logging::LogWithErrorId(base::logging::LogLevelError, __FILE__, __LINE__, E_NOINTERFACE,
                                  "QueryInterface cant provide the interface riid specified.");
    return E_NOINTERFACE;
  }

  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&m_refCount)); }

  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = ::InterlockedDecrement(&m_refCount);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

  virtual ~UnknownBase() = default;

 private:
  volatile LONG m_refCount;
};

}  // namespace utility
}  // namespace base
