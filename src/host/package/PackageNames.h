// The part names of a package being written: every name is written once, new
// names for parts that may move (pages, tickets, the writer's own markup) come
// from a per-name counter, and a shared part (a resource several pages use) is
// written once under its name while a different part under that name is never
// dropped.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/core/ComObject.h"

namespace host {

class PackageNames {
 public:
  // Records name as written by what ("the page '/a.fpage'"). Throws HostError
  // when the name was written before, naming both: a package may hold a name once.
  void Claim(const std::string& name, const std::string& what);
  bool Taken(const std::string& name) const;

  // name when it is free, else name with the first free "_n" before its
  // extension ("/a.fpage" -> "/a_2.fpage"). Each name keeps its next suffix, so
  // a name sent n times costs n look-ups, not n*n. A name in avoid (part name
  // keys of parts still to come) counts as taken.
  std::string Unique(const std::string& name, const std::set<std::string>& avoid = {});

  // Where a shared part goes. written: the same part (the same object, or the
  // same bytes) is in the package already under the name given. Otherwise the
  // name to write it under: its own when free; when a different part holds it,
  // a new one if movable (nothing but the writer's own relationships points at
  // the part), and else HostError naming both, since markup refers to a resource
  // by its name and a renamed resource would leave the markup on the wrong part.
  struct Placement {
    std::string name;
    bool written = false;
  };
  Placement PlaceShared(IUnknown* part, const std::string& name, const std::string& what, bool movable);
  // Records a shared part that came as given and was written (Claim) as written.
  void AddShared(IUnknown* part, const std::string& given, const std::string& written);

 private:
  struct Shared {
    std::string name;
    // The part written and every other object found to hold its bytes, so that
    // each object is compared once.
    std::vector<CComPtr<IUnknown>> parts;
  };
  std::map<std::string, std::string> m_written;       // name key -> what wrote it
  std::map<std::string, unsigned> m_nextSuffix;       // name key -> the next "_n" to try
  std::map<std::string, std::vector<Shared>> m_shared;  // the name a part came with -> where it went
};

// Whether two parts hold the same bytes (their streams read to the end).
bool SamePartBytes(IUnknown* a, IUnknown* b);

}  // namespace host
