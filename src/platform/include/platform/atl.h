// The ATL wrappers the system uses: CComPtr, CComQIPtr, CComBSTR, CComVariant and
// ATL's exception. CAtlException is deliberately not a std::exception, as in ATL.
#pragma once

#include <cwchar>
#include <memory>
#include <utility>

#include "platform/oleaut.h"

namespace ATL {

class CAtlException {
 public:
  CAtlException() noexcept : m_hr(E_FAIL) {}
  explicit CAtlException(HRESULT hr) noexcept : m_hr(hr) {}
  operator HRESULT() const noexcept { return m_hr; }
  HRESULT m_hr;
};

[[noreturn]] inline void AtlThrow(HRESULT hr) { throw CAtlException(hr); }

template <class T>
class CComPtr {
 public:
  CComPtr() noexcept : p(nullptr) {}
  CComPtr(T* lp) noexcept : p(lp) {  // NOLINT(google-explicit-constructor): ATL's implicit form
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
  CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
  ~CComPtr() {
    if (p) p->Release();
  }
  CComPtr& operator=(T* lp) noexcept {
    if (lp != p) {
      if (lp) lp->AddRef();
      T* old = p;
      p = lp;
      if (old) old->Release();
    }
    return *this;
  }
  CComPtr& operator=(const CComPtr& other) noexcept { return *this = other.p; }
  CComPtr& operator=(CComPtr&& other) noexcept {
    if (this != std::addressof(other)) {
      Release();
      p = other.p;
      other.p = nullptr;
    }
    return *this;
  }

  operator T*() const noexcept { return p; }
  T& operator*() const noexcept { return *p; }
  T* operator->() const noexcept { return p; }
  // The address of the held pointer, for out-parameters; the pointer must be empty.
  T** operator&() noexcept { return &p; }
  bool operator!() const noexcept { return p == nullptr; }

  void Release() noexcept {
    T* old = p;
    if (old) {
      p = nullptr;
      old->Release();
    }
  }
  void Attach(T* lp) noexcept {
    if (p) p->Release();
    p = lp;
  }
  T* Detach() noexcept {
    T* old = p;
    p = nullptr;
    return old;
  }
  HRESULT CopyTo(T** ppT) const noexcept {
    if (!ppT) return E_POINTER;
    *ppT = p;
    if (p) p->AddRef();
    return S_OK;
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) const noexcept {
    if (!pp) return E_POINTER;
    if (!p) return E_POINTER;
    return p->QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(pp));
  }

  T* p;
};

template <class T>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() noexcept = default;
  CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}  // NOLINT(google-explicit-constructor)
  explicit CComQIPtr(IUnknown* lp) noexcept {
    if (lp) lp->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(&this->p));
  }
  CComQIPtr& operator=(T* lp) noexcept {
    CComPtr<T>::operator=(lp);
    return *this;
  }
};

class CComBSTR {
 public:
  CComBSTR() noexcept : m_str(nullptr) {}
  CComBSTR(LPCOLESTR src) : m_str(nullptr) {  // NOLINT(google-explicit-constructor)
    if (src) {
      m_str = ::SysAllocString(src);
      if (!m_str) AtlThrow(E_OUTOFMEMORY);
    }
  }
  CComBSTR(int nSize, LPCOLESTR src) : m_str(nullptr) {
    if (nSize < 0) AtlThrow(E_INVALIDARG);
    m_str = ::SysAllocStringLen(src, static_cast<UINT>(nSize));
    if (!m_str) AtlThrow(E_OUTOFMEMORY);
  }
  CComBSTR(const CComBSTR& src) : m_str(src.Copy()) {
    if (src.m_str && !m_str) AtlThrow(E_OUTOFMEMORY);
  }
  CComBSTR(CComBSTR&& src) noexcept : m_str(src.m_str) { src.m_str = nullptr; }
  ~CComBSTR() { ::SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& src) {
    if (m_str != src.m_str) {
      BSTR fresh = src.Copy();
      if (src.m_str && !fresh) AtlThrow(E_OUTOFMEMORY);
      ::SysFreeString(m_str);
      m_str = fresh;
    }
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& src) noexcept {
    if (this != std::addressof(src)) {
      ::SysFreeString(m_str);
      m_str = src.m_str;
      src.m_str = nullptr;
    }
    return *this;
  }
  CComBSTR& operator=(LPCOLESTR src) {
    if (src != m_str) {
      BSTR fresh = nullptr;
      if (src) {
        fresh = ::SysAllocString(src);
        if (!fresh) AtlThrow(E_OUTOFMEMORY);
      }
      ::SysFreeString(m_str);
      m_str = fresh;
    }
    return *this;
  }

  operator BSTR() const noexcept { return m_str; }
  BSTR* operator&() noexcept { return &m_str; }
  bool operator!() const noexcept { return m_str == nullptr; }
  unsigned int Length() const noexcept { return ::SysStringLen(m_str); }
  BSTR Copy() const noexcept {
    return m_str ? ::SysAllocStringLen(m_str, ::SysStringLen(m_str)) : nullptr;
  }
  HRESULT CopyTo(BSTR* pbstr) const noexcept {
    if (!pbstr) return E_POINTER;
    *pbstr = Copy();
    return (m_str && !*pbstr) ? E_OUTOFMEMORY : S_OK;
  }
  void Attach(BSTR src) noexcept {
    if (m_str != src) {
      ::SysFreeString(m_str);
      m_str = src;
    }
  }
  BSTR Detach() noexcept {
    BSTR s = m_str;
    m_str = nullptr;
    return s;
  }
  void Empty() noexcept {
    ::SysFreeString(m_str);
    m_str = nullptr;
  }
  HRESULT Append(LPCOLESTR lpsz) noexcept { return lpsz ? Append(lpsz, static_cast<int>(std::wcslen(lpsz))) : S_OK; }
  HRESULT Append(LPCOLESTR lpsz, int nLen) noexcept {
    if (nLen < 0) return E_INVALIDARG;
    const UINT cur = Length();
    BSTR fresh = ::SysAllocStringLen(nullptr, cur + static_cast<UINT>(nLen));
    if (!fresh) return E_OUTOFMEMORY;
    if (cur) std::wmemcpy(fresh, m_str, cur);
    if (nLen) std::wmemcpy(fresh + cur, lpsz, static_cast<std::size_t>(nLen));
    ::SysFreeString(m_str);
    m_str = fresh;
    return S_OK;
  }
  HRESULT Append(const CComBSTR& other) noexcept { return Append(other.m_str, static_cast<int>(other.Length())); }
  CComBSTR& operator+=(LPCOLESTR lpsz) {
    HRESULT hr = Append(lpsz);
    if (FAILED(hr)) AtlThrow(hr);
    return *this;
  }

  // ATL compares with VarBstrCmp under the user's default locale.
  bool operator<(const CComBSTR& other) const noexcept {
    return ::VarBstrCmp(m_str, other.m_str, LOCALE_USER_DEFAULT, 0) == VARCMP_LT;
  }
  bool operator==(const CComBSTR& other) const noexcept {
    return ::VarBstrCmp(m_str, other.m_str, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
  }
  bool operator!=(const CComBSTR& other) const noexcept { return !(*this == other); }
  bool operator==(LPCOLESTR other) const noexcept {
    if (!m_str || !other) return (!m_str || !*m_str) && (!other || !*other);
    return std::wcscmp(m_str, other) == 0 && std::wcslen(other) == Length();
  }
  bool operator!=(LPCOLESTR other) const noexcept { return !(*this == other); }

  BSTR m_str;
};

class CComVariant : public VARIANT {
 public:
  CComVariant() noexcept { ::VariantInit(this); }
  ~CComVariant() { Clear(); }
  CComVariant(const VARIANT& src) {  // NOLINT(google-explicit-constructor)
    ::VariantInit(this);
    HRESULT hr = ::VariantCopy(this, &src);
    if (FAILED(hr)) AtlThrow(hr);
  }
  CComVariant(const CComVariant& src) : CComVariant(static_cast<const VARIANT&>(src)) {}
  CComVariant(LPCOLESTR src) {  // NOLINT(google-explicit-constructor)
    ::VariantInit(this);
    vt = VT_BSTR;
    bstrVal = ::SysAllocString(src ? src : L"");
    if (!bstrVal) {
      vt = VT_EMPTY;
      AtlThrow(E_OUTOFMEMORY);
    }
  }
  CComVariant(IUnknown* src) noexcept {  // NOLINT(google-explicit-constructor)
    ::VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = src;
    if (punkVal) punkVal->AddRef();
  }
  CComVariant(bool src) noexcept {  // NOLINT(google-explicit-constructor)
    ::VariantInit(this);
    vt = VT_BOOL;
    boolVal = src ? VARIANT_TRUE : VARIANT_FALSE;
  }
  CComVariant(int src, VARTYPE type = VT_I4) noexcept {  // NOLINT(google-explicit-constructor)
    ::VariantInit(this);
    vt = type == VT_INT ? VT_INT : VT_I4;
    lVal = src;
  }
  CComVariant(LONGLONG src) noexcept {  // NOLINT(google-explicit-constructor)
    ::VariantInit(this);
    vt = VT_I8;
    llVal = src;
  }

  CComVariant& operator=(const CComVariant& src) {
    if (this != std::addressof(src)) {
      HRESULT hr = ::VariantCopy(this, &src);
      if (FAILED(hr)) AtlThrow(hr);
    }
    return *this;
  }
  CComVariant& operator=(const VARIANT& src) {
    if (static_cast<const VARIANT*>(this) != &src) {
      HRESULT hr = ::VariantCopy(this, &src);
      if (FAILED(hr)) AtlThrow(hr);
    }
    return *this;
  }
  CComVariant& operator=(LPCOLESTR src) {
    CComVariant fresh(src);
    std::swap(static_cast<VARIANT&>(*this), static_cast<VARIANT&>(fresh));
    return *this;
  }

  HRESULT Clear() noexcept { return ::VariantClear(this); }
  HRESULT Copy(const VARIANT* src) noexcept { return ::VariantCopy(this, src); }
  HRESULT Detach(VARIANT* dest) noexcept {
    if (!dest) return E_POINTER;
    HRESULT hr = ::VariantClear(dest);
    if (FAILED(hr)) return hr;
    *dest = *this;
    ::VariantInit(this);
    return S_OK;
  }
};

}  // namespace ATL

using ATL::AtlThrow;
using ATL::CAtlException;
using ATL::CComBSTR;
using ATL::CComPtr;
using ATL::CComQIPtr;
using ATL::CComVariant;
