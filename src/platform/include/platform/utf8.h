// Conversions between wide text (code points in wchar_t) and UTF-8. Linux-side
// helpers of the stand-ins; malformed UTF-8 bytes decode to U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
// Appends the UTF-8 form of one code point; values beyond U+10FFFF and surrogates give U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// File names: the file system takes any bytes but '/' and NUL, so a name is
// decoded without loss: each byte that does not start a well-formed UTF-8
// sequence becomes the lone code point U+DC80 + (byte - 0x80), as Python's
// "surrogateescape" does, and goes back to that byte.
std::wstring FromFileSystemName(std::string_view name);
// The bytes of a wide file name; false (name untouched) when it holds a
// character no file name can carry: NUL, a surrogate that escapes no byte, or a
// value beyond U+10FFFF.
bool ToFileSystemName(std::wstring_view name, std::string& out);

// Decodes text into out, which has room for text.size() characters (UTF-8 never
// gives more characters than it has bytes); returns how many it wrote. Each byte
// that does not start a well-formed sequence (overlong, surrogate, beyond
// U+10FFFF, cut short) gives one U+FFFD. Always inlined: the SAX reader calls it
// for every short value, where a call through the library's PLT costs about as
// much as the work.
__attribute__((always_inline)) inline std::size_t DecodeUtf8(std::string_view text, wchar_t* out) noexcept {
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
    const char32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;  // shorter is overlong
    if (!ok || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      *w++ = L'\uFFFD';
      ++p;
      continue;
    }
    *w++ = static_cast<wchar_t>(cp);
    p += extra + 1;
  }
  return static_cast<std::size_t>(w - out);
}

// Writes the UTF-8 form of text to out, which has room for 4 * text.size()
// bytes; returns how many it wrote. Values beyond U+10FFFF and surrogates give
// U+FFFD, as AppendUtf8 does. Inlined for the same reason as DecodeUtf8.
__attribute__((always_inline)) inline std::size_t EncodeUtf8(std::wstring_view text, char* out) noexcept {
  const wchar_t* p = text.data();
  const wchar_t* end = p + text.size();
  char* o = out;
  while (p < end) {
    // Markup is mostly ASCII: narrow four characters at a time while they all are.
    while (end - p >= 4 && static_cast<std::uint32_t>(p[0] | p[1] | p[2] | p[3]) < 0x80) {
      o[0] = static_cast<char>(p[0]);
      o[1] = static_cast<char>(p[1]);
      o[2] = static_cast<char>(p[2]);
      o[3] = static_cast<char>(p[3]);
      o += 4;
      p += 4;
    }
    if (p >= end) break;
    auto cp = static_cast<char32_t>(*p++);
    if (cp < 0x80) {
      *o++ = static_cast<char>(cp);
      continue;
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return static_cast<std::size_t>(o - out);
}

// Appends the UTF-8 form of text to out. Encoded in pieces through a block on
// the stack: sizing out for the worst case first would zero-fill four bytes a
// character only to cut most of them off again. (A wchar_t holds a whole code
// point, so a piece never ends inside a character.)
inline void AppendUtf8(std::string& out, std::wstring_view text) {
  char block[1024];
  constexpr std::size_t kPiece = sizeof(block) / 4;
  while (!text.empty()) {
    const std::wstring_view piece = text.substr(0, kPiece);
    out.append(block, EncodeUtf8(piece, block));
    text.remove_prefix(piece.size());
  }
}

}  // namespace platform
