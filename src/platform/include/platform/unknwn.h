// IUnknown, IClassFactory and the interface-id binding used by __uuidof-style lookups.
#pragma once

#include "platform/wintypes.h"

// Binds an interface to its IID: uuidof<IFoo>() gives IID_IFoo.
template <class I>
struct InterfaceId;

#define XPS_DECLARE_IID(Interface, IidName)                                   \
  template <>                                                                 \
  struct InterfaceId<Interface> {                                             \
    static const IID& Get() { return IidName; }                               \
  }

template <class I>
inline const IID& uuidof() {
  return InterfaceId<I>::Get();
}

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

  // Typed convenience form, as the Windows headers offer it.
  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
  }

 protected:
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;

 protected:
  ~IClassFactory() = default;
};

extern "C" {
extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;
extern const GUID GUID_NULL;
}

XPS_DECLARE_IID(IUnknown, IID_IUnknown);
XPS_DECLARE_IID(IClassFactory, IID_IClassFactory);

// Signatures of the COM server exports.
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID rclsid, REFIID riid, void** ppv);
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllMain = BOOL (*)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

// Marks the entry points a module exports; everything else in a module is hidden.
#define XPS_MODULE_EXPORT __attribute__((visibility("default")))

extern "C" {
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces required, any letter case) to a
// GUID; CO_E_CLASSSTRING for anything else.
HRESULT CLSIDFromString(const wchar_t* lpsz, CLSID* pclsid);
HRESULT IIDFromString(const wchar_t* lpsz, IID* lpiid);
// The braced upper-case form; returns the characters written with the terminator
// (39), or 0 when cchMax is too small.
int StringFromGUID2(REFGUID rguid, wchar_t* lpsz, int cchMax);
}
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
