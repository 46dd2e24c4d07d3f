// Building blocks of the platform's own COM objects (not part of the public headers).
#pragma once

#include <new>
#include <tuple>
#include <utility>

#include "platform/comguard.h"
#include "platform/kernel.h"
#include "platform/objidl.h"

namespace platform {
namespace com {

// Reference counting for an object whose main interface (or class) is Base: the
// count starts at 1, the object deletes itself at 0. QueryInterface is the
// derived class's.
template <class Base>
class ComObject : public Base {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;

  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&m_refs)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG count = ::InterlockedDecrement(&m_refs);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

 private:
  volatile LONG m_refs = 1;
};

// Answers ppv with p (AddRef'd) when riid is one of the listed interfaces.
template <class... Interfaces, class Object>
HRESULT AnswerInterface(Object* p, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<IUnknown*>(static_cast<typename std::tuple_element<0, std::tuple<Interfaces...>>::type*>(p));
  } else {
    const bool found = ((IsEqualIID(riid, uuidof<Interfaces>()) ? (*ppv = static_cast<Interfaces*>(p), true) : false) || ...);
    if (!found) return E_NOINTERFACE;
  }
  p->AddRef();
  return S_OK;
}

// Runs f at a COM boundary (the platform's shared guard).
template <class F>
HRESULT Guard(F&& f) noexcept {
  return ComGuard(std::forward<F>(f));
}

// The creation functions of the platform's class table.
using CreateFunction = HRESULT (*)(REFIID riid, void** ppv);

}  // namespace com

namespace msxml {
HRESULT CreateDOMDocument60(REFIID riid, void** ppv);
HRESULT CreateSAXXMLReader60(REFIID riid, void** ppv);
}  // namespace msxml

}  // namespace platform
