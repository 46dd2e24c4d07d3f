// Reference counting and QueryInterface for the host's COM objects, which may
// answer several interfaces.
#pragma once

#include <atomic>
#include <tuple>
#include <utility>

#include "platform/comguard.h"
#include "platform/windows.h"

namespace host {

template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
    } else {
      (TryInterface<Interfaces>(riid, ppv) || ...);
    }
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = --m_refs;
    if (count == 0) delete this;
    return count;
  }

 private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  template <class I>
  bool TryInterface(REFIID riid, void** ppv) {
    if (IsEqualIID(riid, uuidof<I>())) {
      *ppv = static_cast<I*>(this);
      return true;
    }
    return false;
  }

  std::atomic<ULONG> m_refs{1};
};

// Creates a host object with its creator's reference held by the returned pointer.
template <class T, class... Args>
CComPtr<T> MakeCom(Args&&... args) {
  CComPtr<T> p;
  p.Attach(new T(std::forward<Args>(args)...));
  return p;
}

}  // namespace host
