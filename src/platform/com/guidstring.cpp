#include <cwchar>
#include <cwctype>

#include "platform/unknwn.h"

namespace {
int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits at s[pos].
bool ReadHex(const wchar_t* s, std::size_t pos, int digits, std::uint64_t* out) {
  std::uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    const int h = HexValue(s[pos + i]);
    if (h < 0) return false;
    v = (v << 4) | static_cast<std::uint64_t>(h);
  }
  *out = v;
  return true;
}
}  // namespace

extern "C" HRESULT CLSIDFromString(const wchar_t* lpsz, CLSID* pclsid) {
  if (!pclsid) return E_INVALIDARG;
  if (!lpsz || std::wcslen(lpsz) != 38 || lpsz[0] != L'{' || lpsz[37] != L'}' || lpsz[9] != L'-' ||
      lpsz[14] != L'-' || lpsz[19] != L'-' || lpsz[24] != L'-') {
    return CO_E_CLASSSTRING;
  }
  std::uint64_t d1, d2, d3, b;
  if (!ReadHex(lpsz, 1, 8, &d1) || !ReadHex(lpsz, 10, 4, &d2) || !ReadHex(lpsz, 15, 4, &d3)) return CO_E_CLASSSTRING;
  GUID g;
  g.Data1 = static_cast<std::uint32_t>(d1);
  g.Data2 = static_cast<std::uint16_t>(d2);
  g.Data3 = static_cast<std::uint16_t>(d3);
  static const std::size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(lpsz, kBytePos[i], 2, &b)) return CO_E_CLASSSTRING;
    g.Data4[i] = static_cast<std::uint8_t>(b);
  }
  *pclsid = g;
  return S_OK;
}

extern "C" HRESULT IIDFromString(const wchar_t* lpsz, IID* lpiid) { return CLSIDFromString(lpsz, lpiid); }

extern "C" int StringFromGUID2(REFGUID g, wchar_t* lpsz, int cchMax) {
  if (!lpsz || cchMax < 39) return 0;
  std::swprintf(lpsz, static_cast<std::size_t>(cchMax), L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3),
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return 39;
}
