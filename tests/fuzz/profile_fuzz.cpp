// GetPrivateProfileStringW over an INI file of arbitrary bytes: keys, sections
// and the enumerations, into buffers of several sizes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/utf8.h"
#include "platform/windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring file = platform::FromUtf8(fuzzsupport::WriteScratch("fuzz.ini", data, size).string());
  const struct {
    const wchar_t* section;
    const wchar_t* key;
  } reads[] = {
      {L"Debug", L"LogOutput"}, {L"Config", L"Ns"}, {L"FileInfo", L"Pt"}, {L"a", L"b"},
      {nullptr, nullptr},       {L"Debug", nullptr}, {L"", L""},
  };
  for (DWORD capacity : {1u, 2u, 3u, 16u, 260u, 4096u}) {
    // The buffer is guarded: a write past nSize lands in the sanitizer's red zone.
    std::vector<wchar_t> buffer(capacity);
    for (const auto& r : reads) {
      const DWORD n = GetPrivateProfileStringW(r.section, r.key, L"default  ", buffer.data(), capacity, file.c_str());
      if (n >= capacity && capacity > 0) __builtin_trap();  // the result counts what fits, terminator excluded
      if (buffer[n] != L'\0') __builtin_trap();
    }
  }
  return 0;
}
