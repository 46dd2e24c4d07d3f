#include "base/utility/DriverInfo.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <cctype>
#include <locale>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/exception/ErrorIdiom.h"

namespace base {
namespace utility {

namespace {

// Every INI value is read into a buffer of this many characters, terminator
// included, so a longer value arrives cut to 259 characters.
constexpr DWORD kIniValueSize = 260;

// The length of the root of a generic path: "/", or a drive "X:/" (a record
// written for Windows), or nothing.
std::size_t RootLength(const std::wstring& path) {
  if (!path.empty() && path[0] == L'/') return 1;
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'/') return 3;
  return 0;
}

// Everything before the last element, without the separators that end it, but
// with the root's own separator: "C:/x/drv.dll" gives "C:/x", "/drv.dll" gives "/".
std::wstring ParentPath(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'/');
  if (slash == std::wstring::npos) return std::wstring();
  const std::size_t root = RootLength(path);
  std::size_t end = slash;
  while (end > root && path[end - 1] == L'/') --end;
  if (end < root) end = root;
  return path.substr(0, end);
}

// The last element's text from its last '.' on; empty without a '.'.
std::wstring Extension(const std::wstring& name) {
  const std::size_t slash = name.find_last_of(L"/\\");
  const std::size_t start = slash == std::wstring::npos ? 0 : slash + 1;
  const std::size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos || dot < start) return std::wstring();
  return name.substr(dot);
}

// ASCII letters compare without regard to case, as iequals does in the classic locale.
bool IsExtension(const std::wstring& extension, const wchar_t* wanted) {
  return boost::algorithm::iequals(extension, wanted, std::locale::classic());
}

std::wstring ReadIniValue(const wchar_t* section, const wchar_t* key, const wchar_t* def, const std::wstring& file) {
  wchar_t value[kIniValueSize] = {};
  ::GetPrivateProfileStringW(section, key, def, value, kIniValueSize, file.c_str());
  return value;
}

// Directives that Boost.Format mishandles, refused with the error it gives a bad
// pattern: a number above 9999 (argument position, width, precision), which it
// reads into an int without a bound and would pad a name to; and the fill
// character '%' of a "T" tabulation, which its count of the pattern's directives
// misses, so that parsing then writes past the directives it made room for.
void RefuseUnsafeDirectives(const std::wstring& pattern) {
  constexpr std::size_t kMaxDigits = 4;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != L'%') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == L'%') {
      ++i;
      continue;
    }
    const bool piped = i + 1 < pattern.size() && pattern[i + 1] == L'|';
    std::size_t j = i + (piped ? 2 : 1);
    std::size_t digits = 0;
    for (; j < pattern.size(); ++j) {
      const wchar_t c = pattern[j];
      if (c >= L'0' && c <= L'9') {
        if (++digits > kMaxDigits) throw boost::io::bad_format_string(i, pattern.size());
        continue;
      }
      digits = 0;
      // Argument type modifiers come before the conversion letter (I with 32 or 64).
      if (std::wstring_view(L"hljzLwI").find(c) != std::wstring_view::npos) continue;
      if (c == L'T') {
        if (j + 1 < pattern.size() && pattern[j + 1] == L'%') throw boost::io::bad_format_string(j, pattern.size());
        if (piped) {
          ++j;  // the fill character
          continue;
        }
      }
      // The directive ends at its conversion letter, at the '%' of "%N%", or at the closing '|'.
      if (piped ? c == L'|' : (c == L'%' || (c < 0x80 && std::isalpha(static_cast<int>(c))))) break;
    }
    i = j;
  }
}

}  // namespace

std::wstring ToGenericPath(const wchar_t* path) {
  return boost::algorithm::replace_all_copy(std::wstring(path ? path : L""), L"\\", L"/");
}

// A '%' of the temporary folder is literal text of the pattern.
std::wstring DefaultLogOutputPattern() {
  std::wstring folder;
  const DWORD needed = ::GetTempPathW(0, nullptr);
  if (needed > 0) {
    folder.resize(needed);
    const DWORD n = ::GetTempPathW(needed, &folder[0]);
    folder.resize(n < needed ? n : 0);
  }
  std::wstring pattern;
  for (wchar_t c : folder) {
    if (c == L'%') pattern += L'%';
    pattern += c;
  }
  return pattern + L"log%d.xps";
}

DriverInfo::DriverInfo(HANDLE printer) {
  // 1. The driver record, by the spooler's two-call protocol; the first call
  //    fails for want of a buffer and only tells the size.
  DWORD needed = 0;
  ::GetPrinterDriverW(printer, nullptr, 3, nullptr, 0, &needed);
  if (needed == 0) BASE_THROW_LOGGED(std::runtime_error, "GetPrinterDriver was failed.");
  // Zeroed and never smaller than the record itself, so that a spooler answering
  // a short size cannot make the fields below be read from outside the block.
  m_driverRecord.reset(new BYTE[needed < sizeof(DRIVER_INFO_3W) ? sizeof(DRIVER_INFO_3W) : needed]());
  if (!::GetPrinterDriverW(printer, nullptr, 3, m_driverRecord.get(), needed, &needed)) {
    BASE_THROW_LOGGED(std::runtime_error, "GetPrinterDriver was failed.");
  }
  const auto* record = reinterpret_cast<const DRIVER_INFO_3W*>(m_driverRecord.get());

  // 2. The driver folder.
  m_driverDirectory = ParentPath(ToGenericPath(record->pDriverPath));

  // 3. The INI and EXE files: the last of each kind until both have been seen.
  bool iniSeen = false;
  bool exeSeen = false;
  for (const wchar_t* name = record->pDependentFiles; name && *name; name += std::char_traits<wchar_t>::length(name) + 1) {
    const std::wstring extension = Extension(name);
    if (IsExtension(extension, L".INI")) {
      m_iniFile = ToGenericPath(name);
      iniSeen = true;
    }
    if (IsExtension(extension, L".EXE")) {
      m_exeFile = ToGenericPath(name);
      exeSeen = true;
    }
    if (iniSeen && exeSeen) break;
  }
  if (!iniSeen) {
    base::logging::LogWithErrorId(base::logging::LogLevelWarning, __FILE__, __LINE__, 0,
                                  "ini file couldnt find in driver info.");
    m_iniFile.clear();
  }

  // 4. The complement PrintTicket file, relative to the driver folder.
  if (!m_iniFile.empty() && !m_driverDirectory.empty()) {
    const std::wstring value = ToGenericPath(ReadIniValue(L"FileInfo", L"Pt", L"", m_iniFile).c_str());
    if (!value.empty()) {
      const wchar_t last = m_driverDirectory.back();
      const bool separated = last == L'/' || last == L':' || value[0] == L'/';
      m_printTicketFile = m_driverDirectory + (separated ? L"" : L"/") + value;
    }
  }

  // 5. The private namespace prefix; the default only for a missing key.
  if (!m_iniFile.empty()) m_namespacePrefix = ReadIniValue(L"Config", L"Ns", L"ns0000", m_iniFile);

  // 6. The log output pattern; Boost.Format reports a bad pattern by exception.
  if (m_iniFile.empty()) {
    m_logOutputFormat.parse(DefaultLogOutputPattern());
  } else {
    const std::wstring pattern = ReadIniValue(L"Debug", L"LogOutput", L"", m_iniFile);
    RefuseUnsafeDirectives(pattern);
    m_logOutputFormat.parse(pattern);
  }
}

DriverInfo::~DriverInfo() = default;

const std::wstring& DriverInfo::GetDriverDirectory() const { return m_driverDirectory; }
const std::wstring& DriverInfo::GetPrintTicketFile() const { return m_printTicketFile; }
const std::wstring& DriverInfo::GetExeFile() const { return m_exeFile; }
const wchar_t* DriverInfo::GetNamespacePrefix() const { return m_namespacePrefix.c_str(); }
const boost::wformat& DriverInfo::GetLogOutputFormat() const { return m_logOutputFormat; }

}  // namespace utility
}  // namespace base
