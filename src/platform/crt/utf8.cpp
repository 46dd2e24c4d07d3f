#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

namespace platform {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string ToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t c : text) AppendUtf8(out, static_cast<char32_t>(c));
  return out;
}

std::size_t DecodeUtf8(std::string_view text, wchar_t* out) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  wchar_t* w = out;
  while (p < end) {
    // Markup is mostly ASCII: widen eight bytes at a time while they all are.
    while (end - p >= 8) {
      std::uint64_t block;
      std::memcpy(&block, p, 8);
      if (block & 0x8080808080808080ull) break;
      for (int i = 0; i < 8; ++i) w[i] = static_cast<wchar_t>(p[i]);
      w += 8;
      p += 8;
    }
    while (p < end && *p < 0x80) *w++ = static_cast<wchar_t>(*p++);
    if (p >= end) break;
    const unsigned char b = *p;
    char32_t cp;
    int extra;
    if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      extra = 3;
    } else {
      *w++ = L'\uFFFD';
      ++p;
      continue;
    }
    bool ok = end - p > extra;
    for (int i = 1; ok && i <= extra; ++i) {
      ok = (p[i] & 0xC0) == 0x80;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      *w++ = L'\uFFFD';
      ++p;
      continue;
    }
    *w++ = static_cast<wchar_t>(cp);
    p += extra + 1;
  }
  return static_cast<std::size_t>(w - out);
}

std::wstring FromUtf8(std::string_view text) {
  std::wstring out(text.size(), L'\0');
  out.resize(DecodeUtf8(text, out.data()));
  return out;
}

}  // namespace platform
