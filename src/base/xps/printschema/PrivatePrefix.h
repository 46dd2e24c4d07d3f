// The process-wide store of the two private Print Schema prefixes, each kept
// with its ':' so that it can stand in front of a local name: the driver's
// configured prefix and the fixed default one. The last set wins for every
// filter of the process.
#pragma once

#include <string>

namespace base {
namespace xps {
namespace printschema {

// Stores prefix + ":" (a null prefix counts as empty, so ":" is stored). Neither
// throws nor logs; when memory runs out the store is left empty.
void SetPrivatePrefix(const wchar_t* prefix) noexcept;
// A copy of the stored text; empty while nothing is stored.
std::wstring GetPrivatePrefix();
void SetDefaultPrivatePrefix(const wchar_t* prefix) noexcept;
std::wstring GetDefaultPrivatePrefix();

}  // namespace printschema
}  // namespace xps
}  // namespace base
