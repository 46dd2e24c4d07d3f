// A COM object for tests whose references the test counts. The test owns it: it
// starts with the test's reference and never deletes itself.
#pragma once

#include "platform/windows.h"

namespace testsupport {

template <class I>
class Fake : public I {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, uuidof<I>())) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  virtual ~Fake() = default;

  int refs = 1;
};

}  // namespace testsupport
