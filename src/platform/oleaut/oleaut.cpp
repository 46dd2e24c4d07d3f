#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "platform/kernel.h"
#include "platform/oleaut.h"

namespace {

// Block layout: [4 bytes padding][4-byte byte length][characters][terminator].
// The padding keeps the characters 8-byte aligned like the Windows allocator does.
constexpr std::size_t kPrefix = 8;

BSTR AllocBytes(const void* src, std::size_t bytes) {
  if (bytes > 0xFFFFFFF0u) return nullptr;
  auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  const std::uint32_t len = static_cast<std::uint32_t>(bytes);
  std::memcpy(block + 4, &len, 4);
  char* chars = block + kPrefix;
  if (src) {
    std::memcpy(chars, src, bytes);
  } else {
    std::memset(chars, 0, bytes);
  }
  std::memset(chars + bytes, 0, sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(chars);
}

std::uint32_t ByteLength(BSTR s) {
  std::uint32_t len;
  std::memcpy(&len, reinterpret_cast<const char*>(s) - 4, 4);
  return len;
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  return AllocBytes(psz, std::wcslen(psz) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  return AllocBytes(strIn, static_cast<std::size_t>(ui) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocBytes(psz, len); }

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  BSTR fresh = SysAllocString(psz ? psz : L"");
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

void SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(reinterpret_cast<char*>(bstrString) - kPrefix);
}

UINT SysStringLen(BSTR pbstr) { return pbstr ? ByteLength(pbstr) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR bstr) { return bstr ? ByteLength(bstr) : 0; }

void VariantInit(VARIANTARG* pvarg) {
  if (!pvarg) return;
  std::memset(pvarg, 0, sizeof(*pvarg));
  pvarg->vt = VT_EMPTY;
}

static bool KnownType(VARTYPE vt) {
  if (vt & VT_BYREF) return true;  // the variant does not own what a reference points at
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1:
    case VT_UI2: case VT_UI4: case VT_UI8: case VT_INT: case VT_UINT: case VT_R4: case VT_R8:
    case VT_BOOL: case VT_ERROR: case VT_BSTR: case VT_UNKNOWN: case VT_DISPATCH: case VT_INT_PTR:
    case VT_UINT_PTR:
      return true;
    default:
      return false;
  }
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  if (!KnownType(pvarg->vt)) return DISP_E_BADVARTYPE;
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (pvarg->punkVal) pvarg->punkVal->Release();
      break;
    default:
      break;
  }
  VariantInit(pvarg);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (!KnownType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (pvargDest == pvargSrc) return S_OK;
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) return hr;
  VARIANT copy = *pvargSrc;
  if (copy.vt == VT_BSTR && pvargSrc->bstrVal) {
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal), SysStringByteLen(pvargSrc->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if ((copy.vt == VT_UNKNOWN || copy.vt == VT_DISPATCH) && copy.punkVal) {
    copy.punkVal->AddRef();
  }
  *pvargDest = copy;
  return S_OK;
}

HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID, ULONG dwFlags) {
  const UINT ll = SysStringLen(bstrLeft);
  const UINT rl = SysStringLen(bstrRight);
  const UINT n = ll < rl ? ll : rl;
  for (UINT i = 0; i < n; ++i) {
    wint_t a = static_cast<wint_t>(bstrLeft[i]);
    wint_t b = static_cast<wint_t>(bstrRight[i]);
    if (dwFlags & NORM_IGNORECASE) {
      a = std::towlower(a);
      b = std::towlower(b);
    }
    if (a != b) return a < b ? VARCMP_LT : VARCMP_GT;
  }
  if (ll == rl) return VARCMP_EQ;
  return ll < rl ? VARCMP_LT : VARCMP_GT;
}

}  // extern "C"
