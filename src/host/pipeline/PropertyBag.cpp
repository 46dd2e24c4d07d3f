#include "host/pipeline/PropertyBag.h"

namespace host {

PropertyBag::~PropertyBag() {
  for (auto& entry : m_values) ::VariantClear(&entry.second);
}

HRESULT PropertyBag::AddProperty(const wchar_t* pszName, const VARIANT* pVar) {
  if (!pszName || !pVar) return E_POINTER;
  VARIANT copy;
  ::VariantInit(&copy);
  const HRESULT hr = ::VariantCopy(&copy, pVar);
  if (FAILED(hr)) return hr;
  const HRESULT stored = platform::ComGuard([&] {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_values.find(pszName);
    if (it != m_values.end()) {
      ::VariantClear(&it->second);
      it->second = copy;
    } else {
      m_values.emplace(pszName, copy);
    }
  });
  if (FAILED(stored)) ::VariantClear(&copy);
  return stored;
}

HRESULT PropertyBag::GetProperty(const wchar_t* pszName, VARIANT* pVar) {
  if (!pszName || !pVar) return E_POINTER;
  ::VariantInit(pVar);
  return platform::ComGuard([&] {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_values.find(pszName);
    if (it == m_values.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return ::VariantCopy(pVar, &it->second);
  });
}

BOOL PropertyBag::DeleteProperty(const wchar_t* pszName) {
  if (!pszName) return FALSE;
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_values.find(pszName);
  if (it == m_values.end()) return FALSE;
  ::VariantClear(&it->second);
  m_values.erase(it);
  return TRUE;
}

void PropertyBag::SetHandle(const wchar_t* name, HANDLE handle) {
  VARIANT v;
  ::VariantInit(&v);
  v.vt = VT_BYREF;
  v.byref = handle;
  AddProperty(name, &v);
}

void PropertyBag::SetString(const wchar_t* name, const std::wstring& value) {
  CComVariant v(value.c_str());
  AddProperty(name, &v);
}

void PropertyBag::SetObject(const wchar_t* name, IUnknown* object) {
  CComVariant v(object);
  AddProperty(name, &v);
}

std::wstring PropertyBag::GetString(const wchar_t* name) {
  CComVariant v;
  if (FAILED(GetProperty(name, &v)) || v.vt != VT_BSTR || !v.bstrVal) return std::wstring();
  return std::wstring(v.bstrVal, ::SysStringLen(v.bstrVal));
}

}  // namespace host

namespace host {

std::map<std::wstring, std::wstring> PropertyBag::Strings() {
  std::map<std::wstring, std::wstring> strings;
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const auto& entry : m_values) {
    if (entry.second.vt == VT_BSTR && entry.second.bstrVal) {
      strings[entry.first].assign(entry.second.bstrVal, ::SysStringLen(entry.second.bstrVal));
    }
  }
  return strings;
}

}  // namespace host
