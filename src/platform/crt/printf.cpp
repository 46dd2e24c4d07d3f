// The Windows CRT's printf conventions over glibc: the format is walked here so
// that string and character conversions follow the Windows rules whatever the
// locale; numbers and floating point are handed to glibc's snprintf one at a time.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>

#include "platform/crt.h"
#include "platform/utf8.h"

namespace {

struct Args {
  va_list ap;
};

enum class Size { None, Char, Short, Long32, LongLong, SizeT, IntMax, PtrDiff, LongDouble, Wide, Narrow };

template <class C>
void AppendAscii(std::basic_string<C>& out, const char* text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<C>(static_cast<unsigned char>(text[i])));
}

// Appends a piece of text with width and precision applied. Narrow pieces are
// UTF-8 and are decoded for a wide output; wide pieces are encoded for a narrow one.
template <class C>
void AppendPadded(std::basic_string<C>& out, const std::basic_string<C>& piece, int width, bool left) {
  std::size_t pad = width > 0 && static_cast<std::size_t>(width) > piece.size() ? width - piece.size() : 0;
  if (!left) out.append(pad, static_cast<C>(' '));
  out += piece;
  if (left) out.append(pad, static_cast<C>(' '));
}

std::string NarrowPiece(const char* s, int precision) {
  if (!s) s = "(null)";
  std::size_t n = std::strlen(s);
  if (precision >= 0 && static_cast<std::size_t>(precision) < n) n = precision;
  return std::string(s, n);
}

std::wstring WidePiece(const wchar_t* s, int precision) {
  if (!s) s = L"(null)";
  std::size_t n = std::wcslen(s);
  if (precision >= 0 && static_cast<std::size_t>(precision) < n) n = precision;
  return std::wstring(s, n);
}

template <class C>
std::basic_string<C> Convert(const std::string& narrow);
template <>
std::string Convert<char>(const std::string& narrow) { return narrow; }
template <>
std::wstring Convert<wchar_t>(const std::string& narrow) { return platform::FromUtf8(narrow); }

template <class C>
std::basic_string<C> ConvertWide(const std::wstring& wide);
template <>
std::string ConvertWide<char>(const std::wstring& wide) { return platform::ToUtf8(wide); }
template <>
std::wstring ConvertWide<wchar_t>(const std::wstring& wide) { return wide; }

template <class C>
bool Format(std::basic_string<C>& out, const C* fmt, Args& args) {
  constexpr bool kWideFormat = sizeof(C) == sizeof(wchar_t) && !std::is_same<C, char>::value;
  const C* p = fmt;
  while (*p) {
    if (*p != static_cast<C>('%')) {
      out.push_back(*p++);
      continue;
    }
    ++p;
    if (*p == static_cast<C>('%')) {
      out.push_back(*p++);
      continue;
    }
    std::string flags;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') flags.push_back(static_cast<char>(*p++));
    int width = -1;
    if (*p == '*') {
      width = va_arg(args.ap, int);
      if (width < 0) {
        flags.push_back('-');
        width = -width;
      }
      ++p;
    } else if (*p >= '0' && *p <= '9') {
      width = 0;
      while (*p >= '0' && *p <= '9') {
        width = width * 10 + (*p++ - '0');
        if (width > 1000000) return false;
      }
    }
    int precision = -1;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        precision = va_arg(args.ap, int);
        ++p;
      } else {
        precision = 0;
        while (*p >= '0' && *p <= '9') {
          precision = precision * 10 + (*p++ - '0');
          if (precision > 1000000) return false;
        }
      }
    }
    Size size = Size::None;
    switch (*p) {
      case 'h':
        ++p;
        if (*p == 'h') {
          ++p;
          size = Size::Char;
        } else {
          size = Size::Short;
        }
        break;
      case 'l':
        ++p;
        if (*p == 'l') {
          ++p;
          size = Size::LongLong;
        } else {
          size = Size::Long32;
        }
        break;
      case 'w':
        ++p;
        size = Size::Wide;
        break;
      case 'L':
        ++p;
        size = Size::LongDouble;
        break;
      case 'z':
        ++p;
        size = Size::SizeT;
        break;
      case 'j':
        ++p;
        size = Size::IntMax;
        break;
      case 't':
        ++p;
        size = Size::PtrDiff;
        break;
      case 'I':
        if (p[1] == '6' && p[2] == '4') {
          p += 3;
          size = Size::LongLong;
        } else if (p[1] == '3' && p[2] == '2') {
          p += 3;
          size = Size::None;
        } else {
          ++p;
          size = Size::SizeT;
        }
        break;
      default:
        break;
    }
    const bool left = flags.find('-') != std::string::npos;
    const C conv = *p;
    if (!conv) return false;
    ++p;
    switch (conv) {
      case 's':
      case 'S': {
        // Which kind of string the argument is: the Windows rules.
        bool wideArg;
        if (size == Size::Short) {
          wideArg = false;
        } else if (size == Size::Long32 || size == Size::Wide) {
          wideArg = true;
        } else {
          wideArg = (conv == 's') == kWideFormat;
        }
        std::basic_string<C> piece = wideArg ? ConvertWide<C>(WidePiece(va_arg(args.ap, const wchar_t*), precision))
                                             : Convert<C>(NarrowPiece(va_arg(args.ap, const char*), precision));
        AppendPadded(out, piece, width, left);
        break;
      }
      case 'c':
      case 'C': {
        bool wideArg;
        if (size == Size::Short) {
          wideArg = false;
        } else if (size == Size::Long32 || size == Size::Wide) {
          wideArg = true;
        } else {
          wideArg = (conv == 'c') == kWideFormat;
        }
        std::basic_string<C> piece;
        if (wideArg) {
          wchar_t w = static_cast<wchar_t>(va_arg(args.ap, wint_t));
          piece = ConvertWide<C>(std::wstring(1, w));
        } else {
          char ch = static_cast<char>(va_arg(args.ap, int));
          if (kWideFormat) {
            piece.push_back(static_cast<C>(static_cast<unsigned char>(ch)));
          } else {
            piece.push_back(static_cast<C>(ch));
          }
        }
        AppendPadded(out, piece, width, left);
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        const bool isSigned = conv == 'd' || conv == 'i';
        long long sv = 0;
        unsigned long long uv = 0;
        switch (size) {
          case Size::LongLong:
          case Size::IntMax:
            if (isSigned) sv = va_arg(args.ap, long long); else uv = va_arg(args.ap, unsigned long long);
            break;
          case Size::SizeT:
          case Size::PtrDiff:
            if (isSigned) sv = va_arg(args.ap, std::ptrdiff_t); else uv = va_arg(args.ap, std::size_t);
            break;
          case Size::Char:
            if (isSigned) sv = static_cast<signed char>(va_arg(args.ap, int));
            else uv = static_cast<unsigned char>(va_arg(args.ap, unsigned int));
            break;
          case Size::Short:
            if (isSigned) sv = static_cast<short>(va_arg(args.ap, int));
            else uv = static_cast<unsigned short>(va_arg(args.ap, unsigned int));
            break;
          default:  // int, and 'l' meaning the 32-bit LONG
            if (isSigned) sv = va_arg(args.ap, int); else uv = va_arg(args.ap, unsigned int);
            break;
        }
        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);
        spec += "ll";
        spec.push_back(static_cast<char>(conv));
        char buf[128];
        int n = isSigned ? std::snprintf(buf, sizeof buf, spec.c_str(), sv) : std::snprintf(buf, sizeof buf, spec.c_str(), uv);
        if (n < 0) return false;
        if (static_cast<std::size_t>(n) < sizeof buf) {
          AppendAscii(out, buf, n);
        } else {
          std::string big(n + 1, '\0');
          if (isSigned) std::snprintf(&big[0], big.size(), spec.c_str(), sv); else std::snprintf(&big[0], big.size(), spec.c_str(), uv);
          AppendAscii(out, big.data(), n);
        }
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);
        int n;
        std::string text;
        if (size == Size::LongDouble) {
          spec += "L";
          spec.push_back(static_cast<char>(conv));
          long double v = va_arg(args.ap, long double);
          n = std::snprintf(nullptr, 0, spec.c_str(), v);
          if (n < 0) return false;
          text.resize(n + 1);
          std::snprintf(&text[0], text.size(), spec.c_str(), v);
        } else {
          spec.push_back(static_cast<char>(conv));
          double v = va_arg(args.ap, double);
          n = std::snprintf(nullptr, 0, spec.c_str(), v);
          if (n < 0) return false;
          text.resize(n + 1);
          std::snprintf(&text[0], text.size(), spec.c_str(), v);
        }
        AppendAscii(out, text.data(), n);
        break;
      }
      case 'p': {
        // Windows prints a pointer as 16 upper-case hexadecimal digits.
        char buf[32];
        int n = std::snprintf(buf, sizeof buf, "%016llX",
                              static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(va_arg(args.ap, void*))));
        std::basic_string<C> piece;
        AppendAscii(piece, buf, n);
        AppendPadded(out, piece, width, left);
        break;
      }
      default:  // %n (refused, as by the Windows CRT) and unknown conversions
        return false;
    }
  }
  return true;
}

template <class C>
bool FormatList(std::basic_string<C>& out, const C* fmt, va_list ap) {
  if (!fmt) return false;
  Args args;
  va_copy(args.ap, ap);
  bool ok = Format(out, fmt, args);
  va_end(args.ap);
  return ok;
}

template <class C>
int Measure(const C* fmt, va_list ap) {
  std::basic_string<C> out;
  if (!FormatList(out, fmt, ap) || out.size() > 0x7FFFFFFF) return -1;
  return static_cast<int>(out.size());
}

template <class C>
int PrintStrict(C* buffer, std::size_t size, const C* fmt, va_list ap) {
  if (!buffer || size == 0) return -1;
  std::basic_string<C> out;
  if (!FormatList(out, fmt, ap) || out.size() >= size) {
    buffer[0] = 0;
    return -1;
  }
  std::copy(out.begin(), out.end(), buffer);
  buffer[out.size()] = 0;
  return static_cast<int>(out.size());
}

template <class C>
int PrintCounted(C* buffer, std::size_t size, std::size_t count, const C* fmt, va_list ap) {
  if (!buffer || size == 0) return -1;
  std::basic_string<C> out;
  if (!FormatList(out, fmt, ap)) {
    buffer[0] = 0;
    return -1;
  }
  const std::size_t limit = count == _TRUNCATE ? size - 1 : count;
  if (count != _TRUNCATE && count >= size && out.size() >= size) {
    // Neither the count nor the buffer holds the text: the Windows CRT refuses this.
    buffer[0] = 0;
    return -1;
  }
  const bool cut = out.size() > limit;
  const std::size_t n = cut ? limit : out.size();
  std::copy(out.begin(), out.begin() + n, buffer);
  buffer[n] = 0;
  return cut ? -1 : static_cast<int>(n);
}

}  // namespace

extern "C" {

int _vscprintf(const char* format, va_list args) { return Measure(format, args); }
int _vscwprintf(const wchar_t* format, va_list args) { return Measure(format, args); }

int vsprintf_s(char* buffer, std::size_t size, const char* format, va_list args) {
  return PrintStrict(buffer, size, format, args);
}
int vswprintf_s(wchar_t* buffer, std::size_t size, const wchar_t* format, va_list args) {
  return PrintStrict(buffer, size, format, args);
}
int _vswprintf_s(wchar_t* buffer, std::size_t size, const wchar_t* format, va_list args) {
  return PrintStrict(buffer, size, format, args);
}
int sprintf_s(char* buffer, std::size_t size, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = PrintStrict(buffer, size, format, ap);
  va_end(ap);
  return n;
}
int swprintf_s(wchar_t* buffer, std::size_t size, const wchar_t* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = PrintStrict(buffer, size, format, ap);
  va_end(ap);
  return n;
}
int _vsnprintf_s(char* buffer, std::size_t size, std::size_t count, const char* format, va_list args) {
  return PrintCounted(buffer, size, count, format, args);
}
int _vsnwprintf_s(wchar_t* buffer, std::size_t size, std::size_t count, const wchar_t* format, va_list args) {
  return PrintCounted(buffer, size, count, format, args);
}

}  // extern "C"
