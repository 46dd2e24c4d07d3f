#include "host/package/PackageNames.h"

#include <algorithm>

#include "host/core/HostError.h"
#include "host/package/PartNames.h"

namespace host {

namespace {

const HRESULT kNameTaken = HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS);

CComPtr<IUnknown> Identity(IUnknown* part) {
  CComPtr<IUnknown> identity;
  if (part) part->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
  return identity;
}

// Reads a part's stream, each buffer filled whole until the part ends.
class PartReader {
 public:
  explicit PartReader(IUnknown* part) {
    CComQIPtr<IPartBase> base(part);
    if (!base || FAILED(base->GetStream(&m_stream)) || !m_stream) m_failed = true;
  }
  bool Failed() const { return m_failed; }
  // The next bytes of the part: size of them, fewer only at its end.
  std::size_t Next(BYTE* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size && !m_end && !m_failed) {
      ULONG read = 0;
      const HRESULT hr = m_stream->ReadBytes(buffer + done, static_cast<ULONG>(size - done), &read, &m_end);
      if (FAILED(hr) || (read == 0 && !m_end)) m_failed = true;
      done += read;
    }
    return done;
  }

 private:
  CComPtr<IPrintReadStream> m_stream;
  BOOL m_end = FALSE;
  bool m_failed = false;
};

}  // namespace

void PackageNames::Claim(const std::string& name, const std::string& what) {
  const auto [at, added] = m_written.emplace(PartNameKey(name), what);
  if (!added) {
    throw HostError(kNameTaken, "the output package would hold the name '" + name + "' twice: " + at->second +
                                    " and " + what);
  }
}

bool PackageNames::Taken(const std::string& name) const { return m_written.count(PartNameKey(name)) != 0; }

std::string PackageNames::Unique(const std::string& name, const std::set<std::string>& avoid) {
  const std::string key = PartNameKey(name);
  const auto taken = [&](const std::string& k) { return m_written.count(k) != 0 || avoid.count(k) != 0; };
  if (!taken(key)) return name;
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  const std::size_t cut = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? name.size() : dot;
  unsigned& next = m_nextSuffix.emplace(key, 2u).first->second;
  for (;; ++next) {
    const std::string candidate = name.substr(0, cut) + "_" + std::to_string(next) + name.substr(cut);
    if (!taken(PartNameKey(candidate))) {
      ++next;
      return candidate;
    }
  }
}

PackageNames::Placement PackageNames::PlaceShared(IUnknown* part, const std::string& name, const std::string& what,
                                                  bool movable) {
  const auto found = m_shared.find(PartNameKey(name));
  if (found != m_shared.end()) {
    const CComPtr<IUnknown> identity = Identity(part);
    for (const Shared& shared : found->second) {
      if (std::find(shared.parts.begin(), shared.parts.end(), identity) != shared.parts.end()) return {shared.name, true};
    }
    for (Shared& shared : found->second) {
      if (SamePartBytes(shared.parts.front(), part)) {
        shared.parts.push_back(identity);
        return {shared.name, true};
      }
    }
  }
  if (!Taken(name)) return {name, false};
  if (movable) return {Unique(name), false};
  throw HostError(kNameTaken, "two different parts are named '" + name + "': " + m_written[PartNameKey(name)] +
                                  " and " + what + " (the second cannot be renamed, the markup names it)");
}

void PackageNames::AddShared(IUnknown* part, const std::string& given, const std::string& written) {
  m_shared[PartNameKey(given)].push_back({written, {Identity(part)}});
}

bool SamePartBytes(IUnknown* a, IUnknown* b) {
  PartReader first(a), second(b);
  std::vector<BYTE> x(1 << 16), y(1 << 16);
  for (;;) {
    const std::size_t n = first.Next(x.data(), x.size());
    const std::size_t m = second.Next(y.data(), y.size());
    if (first.Failed() || second.Failed() || n != m) return false;
    if (n == 0) return true;
    if (!std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin())) return false;
  }
}

}  // namespace host
