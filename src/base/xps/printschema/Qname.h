// A Print Schema name: a namespace id and the keyword without prefix.
#pragma once

#include <string>

namespace base {
namespace xps {
namespace printschema {

struct Qname {
  int ns;
  std::wstring localName;
};

inline bool operator==(const Qname& a, const Qname& b) { return a.ns == b.ns && a.localName == b.localName; }
inline bool operator!=(const Qname& a, const Qname& b) { return !(a == b); }

}  // namespace printschema
}  // namespace xps
}  // namespace base
