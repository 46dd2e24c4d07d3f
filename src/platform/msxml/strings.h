// String conversions between libxml2 (UTF-8), BSTRs and wide text.
#pragma once

#include <libxml/xmlstring.h>

#include <new>
#include <string>
#include <string_view>

#include "platform/oleaut.h"
#include "platform/utf8.h"

namespace platform {
namespace msxml {

inline std::string_view View(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}
inline const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

inline std::wstring Wide(const xmlChar* s) { return platform::FromUtf8(View(s)); }
inline std::wstring_view BstrView(BSTR s) { return std::wstring_view(s ? s : L"", ::SysStringLen(s)); }
inline std::string Utf8(BSTR s) { return platform::ToUtf8(BstrView(s)); }

// A new BSTR in *out; E_OUTOFMEMORY when it cannot be allocated.
inline HRESULT ReturnBstr(std::wstring_view text, BSTR* out) {
  *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}
inline HRESULT ReturnBstr(std::string_view utf8, BSTR* out) { return ReturnBstr(platform::FromUtf8(utf8), out); }

// A VT_BSTR variant in *out.
inline HRESULT ReturnVariantText(std::string_view utf8, VARIANT* out) {
  ::VariantInit(out);
  BSTR s = nullptr;
  const HRESULT hr = ReturnBstr(utf8, &s);
  if (FAILED(hr)) return hr;
  out->vt = VT_BSTR;
  out->bstrVal = s;
  return S_OK;
}

}  // namespace msxml
}  // namespace platform
