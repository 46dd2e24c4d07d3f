#include "platform/utf8.h"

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
  AppendUtf8(out, text);
  return out;
}

std::wstring FromUtf8(std::string_view text) {
  std::wstring out(text.size(), L'\0');
  out.resize(DecodeUtf8(text, out.data()));
  return out;
}

std::wstring FromFileSystemName(std::string_view name) {
  std::wstring out;
  out.reserve(name.size());
  std::size_t start = 0;
  while (start < name.size()) {
    // A well-formed run decodes as usual; a U+FFFD that does not stand for
    // itself in the name marks the one byte that did not decode.
    wchar_t piece[4];
    std::size_t length = 1;
    const auto first = static_cast<unsigned char>(name[start]);
    if (first >= 0xC0) length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
    if (start + length > name.size()) length = 1;
    const std::string_view sequence = name.substr(start, length);
    if (first < 0x80 || (DecodeUtf8(sequence, piece) == 1 && ToUtf8(std::wstring_view(piece, 1)) == sequence)) {
      out.push_back(first < 0x80 ? static_cast<wchar_t>(first) : piece[0]);
      start += length;
    } else {
      out.push_back(static_cast<wchar_t>(0xDC00 + first));
      ++start;
    }
  }
  return out;
}

bool ToFileSystemName(std::wstring_view name, std::string& out) {
  std::string bytes;
  bytes.reserve(name.size());
  for (wchar_t c : name) {
    const auto cp = static_cast<char32_t>(c);
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF && (cp < 0xDC80 || cp > 0xDCFF))) return false;
    if (cp >= 0xDC80 && cp <= 0xDCFF) bytes.push_back(static_cast<char>(cp - 0xDC00));
    else AppendUtf8(bytes, cp);
  }
  out = std::move(bytes);
  return true;
}

}  // namespace platform
