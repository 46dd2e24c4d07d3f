// Conversions between wide text (code points in wchar_t) and UTF-8. Linux-side
// helpers of the stand-ins; malformed UTF-8 bytes decode to U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {
std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
// Decodes text into out, which has room for text.size() characters (UTF-8 never
// gives more characters than it has bytes); returns how many it wrote. Each byte
// that does not start a well-formed sequence (overlong, surrogate, beyond
// U+10FFFF, cut short) gives one U+FFFD.
std::size_t DecodeUtf8(std::string_view text, wchar_t* out) noexcept;
// Appends the UTF-8 form of one code point; values beyond U+10FFFF and surrogates give U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);
}  // namespace platform
