// GetPrivateProfileStringW over a file read anew at every call.
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwctype>
#include <new>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/utf8.h"

namespace {

struct Key {
  std::wstring name;
  std::wstring value;
  bool hasValue;  // a line without '=' names a key that has no value
};

struct Section {
  std::wstring name;
  std::vector<Key> keys;
};

// 0x1A is the old end-of-file mark that editors still leave at the end of INI files.
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f' || c == 0x1A; }

std::wstring Trim(const std::wstring& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

// An INI file larger than this is not read: the file is read anew at every call.
constexpr std::size_t kMaxProfileFile = 4u << 20;

// The file's bytes; false when it cannot be opened or read, or is too large (last error set).
bool ReadFileBytes(const wchar_t* fileName, std::string& bytes) {
  std::string path;
  if (!platform::ToFileSystemName(fileName, path)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // Opened without blocking: a FIFO would wait for a writer in open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(platform::Win32ErrorFromErrno(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (static_cast<std::size_t>(st.st_size) > kMaxProfileFile) {
    ::close(fd);
    SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  }
  char block[65536];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastError(platform::Win32ErrorFromErrno(errno));
      ::close(fd);
      return false;
    }
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxProfileFile) {  // it grew while read
      ::close(fd);
      bytes.clear();
      SetLastError(ERROR_FILE_TOO_LARGE);
      return false;
    }
    bytes.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

std::wstring DecodeUtf16(const std::string& bytes, std::size_t start, bool bigEndian) {
  std::wstring out;
  out.reserve((bytes.size() - start) / 2);
  auto unit = [&](std::size_t i) -> char32_t {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? static_cast<char32_t>((b0 << 8) | b1) : static_cast<char32_t>((b1 << 8) | b0);
  };
  std::size_t i = start;
  while (i + 1 < bytes.size()) {  // an odd last byte is no character
    char32_t cp = unit(i);
    i += 2;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 < bytes.size()) {
        const char32_t low = unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        } else {
          cp = 0xFFFD;
        }
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    out.push_back(static_cast<wchar_t>(cp));
  }
  return out;
}

std::wstring DecodeText(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    return DecodeUtf16(bytes, 2, false);
  }
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
    return DecodeUtf16(bytes, 2, true);
  }
  std::size_t start = 0;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  return platform::FromUtf8(std::string_view(bytes).substr(start));
}

const Section* FindSection(const std::vector<Section>& sections, const std::wstring& name) {
  for (const Section& s : sections) {
    if (SameName(s.name, name)) return &s;
  }
  return nullptr;
}

std::vector<Section> Parse(const std::wstring& text) {
  std::vector<Section> sections;
  constexpr std::size_t kNoSection = static_cast<std::size_t>(-1);
  std::size_t current = kNoSection;  // keys before the first section belong to none
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find_first_of(L"\r\n", pos);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (end < text.size() && text[end] == L'\r' && pos < text.size() && text[pos] == L'\n') ++pos;

    if (line.empty() || line[0] == L';') continue;
    if (line[0] == L'[') {
      const std::size_t close = line.find(L']');
      if (close == std::wstring::npos) continue;  // not a section header: ignored
      const std::wstring name = Trim(line.substr(1, close - 1));
      // Of repeated sections the first one counts; the keys of the others are ignored.
      if (FindSection(sections, name)) {
        current = kNoSection;
      } else {
        sections.push_back(Section{name, {}});
        current = sections.size() - 1;
      }
      continue;
    }
    if (current == kNoSection) continue;
    std::vector<Key>& keys = sections[current].keys;
    const std::size_t eq = line.find(L'=');
    if (eq == std::wstring::npos) {
      keys.push_back(Key{line, {}, false});
    } else {
      std::wstring value = Trim(line.substr(eq + 1));
      if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0]) {
        value = value.substr(1, value.size() - 2);
      }
      keys.push_back(Key{Trim(line.substr(0, eq)), value, true});
    }
  }
  return sections;
}

const Key* FindKey(const Section& section, const std::wstring& name) {
  for (const Key& k : section.keys) {
    if (SameName(k.name, name)) return &k;
  }
  return nullptr;
}

// Copies text, cut to size - 1 characters, and terminates it.
DWORD CopyValue(const std::wstring& text, LPWSTR out, DWORD size) {
  const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
  text.copy(out, n);
  out[n] = 0;
  return static_cast<DWORD>(n);
}

// Copies names each terminated, then one terminator more; when they do not fit,
// the last name, which fits only partly, is cut and two terminators close the buffer.
DWORD CopyNames(const std::vector<std::wstring>& names, LPWSTR out, DWORD size) {
  if (size < 2) {
    out[0] = 0;
    return 0;
  }
  std::size_t used = 0;
  for (const std::wstring& name : names) {
    if (used + name.size() + 1 > size - 1) {
      // A name that ended just short of the buffer's end leaves no room at all.
      const std::size_t room = used < size - 2 ? size - 2 - used : 0;
      name.copy(out + used, room);
      out[size - 2] = 0;
      out[size - 1] = 0;
      return size - 2;
    }
    name.copy(out + used, name.size());
    used += name.size();
    out[used++] = 0;
  }
  out[used] = 0;
  return static_cast<DWORD>(used);
}

DWORD CopyDefault(LPCWSTR def, LPWSTR out, DWORD size) {
  std::wstring text = def ? def : L"";
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.pop_back();
  SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyValue(text, out, size);
}

}  // namespace

extern "C" {

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    std::string bytes;
    if (!lpFileName || !ReadFileBytes(lpFileName, bytes)) {
      const DWORD why = lpFileName ? GetLastError() : ERROR_FILE_NOT_FOUND;
      const DWORD n = (!lpAppName || !lpKeyName) ? CopyNames({}, lpReturnedString, nSize)
                                                 : CopyDefault(lpDefault, lpReturnedString, nSize);
      SetLastError(why);
      return n;
    }
    const std::vector<Section> sections = Parse(DecodeText(bytes));

    if (!lpAppName) {
      std::vector<std::wstring> names;
      for (const Section& s : sections) names.push_back(s.name);
      return CopyNames(names, lpReturnedString, nSize);
    }
    const Section* section = FindSection(sections, Trim(lpAppName));
    if (!lpKeyName) {
      std::vector<std::wstring> names;
      if (section) {
        for (const Key& k : section->keys) {
          if (!k.name.empty()) names.push_back(k.name);
        }
      }
      return CopyNames(names, lpReturnedString, nSize);
    }
    const std::wstring keyName = Trim(lpKeyName);
    const Key* key = section && !keyName.empty() ? FindKey(*section, keyName) : nullptr;
    if (!key || !key->hasValue) return CopyDefault(lpDefault, lpReturnedString, nSize);
    return CopyValue(key->value, lpReturnedString, nSize);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    lpReturnedString[0] = 0;
    return 0;
  }
}

}  // extern "C"
