// The keyword table of one family of Print Schema names. The enum value of a
// name is its position in the table; -1 stands for a name the table lacks.
#pragma once

#include <cstddef>
#include <cwchar>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/exception/ErrorIdiom.h"
#include "base/xps/printschema/Qname.h"

namespace base {
namespace xps {
namespace printschema {

// E is the family's enum; its underlying type must hold -1.
template <class E>
class SchemaBase {
 public:
  SchemaBase(const SchemaBase&) = delete;
  SchemaBase& operator=(const SchemaBase&) = delete;

  // The entries in enum order.
  virtual const std::vector<Qname>& GetQnames() const { return m_qnames; }

  // Every namespace id used by an entry, ascending.
  virtual const std::set<int>& GetNamespaces() const {
    if (m_qnames.empty()) {
      BASE_THROW_LOGGED(std::logic_error, "namespaces should be initialized in constructor through AddQname().");
    }
    return m_namespaces;
  }

  virtual const Qname& GetQname(E id) const {
    // A negative id widens to a huge unsigned value and fails like one past the end.
    if (static_cast<std::size_t>(static_cast<std::ptrdiff_t>(id)) >= m_qnames.size()) {
      BASE_THROW_LOGGED(std::invalid_argument, "The index you specified is out of range.");
    }
    return m_qnames[static_cast<std::size_t>(id)];
  }

  virtual E GetId(const Qname& qname) const { return GetId(qname.ns, qname.localName.c_str()); }

  virtual E GetId(int ns, const std::wstring& name) const { return FindId(GetQnames(), ns, name.c_str()); }

  virtual E GetId(int ns, const wchar_t* pName) const {
    if (!pName) BASE_THROW_LOGGED(std::invalid_argument, "pName is null.");
    return FindId(GetQnames(), ns, pName);
  }

  // The index of the first entry with exactly this namespace id and local name
  // (case-sensitive, no prefix handling), or -1.
  E FindId(const std::vector<Qname>& qnames, int ns, const wchar_t* pTarget) const {
    if (!pTarget) BASE_THROW_LOGGED(std::invalid_argument, "pTarget is null.");
    for (std::size_t i = 0; i < qnames.size(); ++i) {
      if (std::wcscmp(pTarget, qnames[i].localName.c_str()) == 0 && qnames[i].ns == ns) {
        return static_cast<E>(i);
      }
    }
    return static_cast<E>(-1);
  }

 protected:
  SchemaBase() = default;
  ~SchemaBase() = default;

  // Called by the derived constructors, once per keyword in enum order.
  void AddQname(int ns, const wchar_t* name) {
    m_qnames.push_back(Qname{ns, name});
    m_namespaces.insert(ns);
  }

 private:
  std::set<int> m_namespaces;
  std::vector<Qname> m_qnames;
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
