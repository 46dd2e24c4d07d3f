#include "base/xps/printschema/PrivatePrefix.h"

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include "base/utility/HeapWString.h"
#include "platform/windows.h"

namespace base {
namespace xps {
namespace printschema {

namespace {

// A BSTR owned by the store, freed when the module unloads.
class StoredText {
 public:
  StoredText() noexcept = default;
  StoredText(const StoredText&) = delete;
  StoredText& operator=(const StoredText&) = delete;
  ~StoredText() { ::SysFreeString(m_text); }

  void Set(const wchar_t* prefix) noexcept {
    base::utility::HeapWString text(prefix);
    text.Append(L":");
    ::SysFreeString(m_text);
    m_text = nullptr;
    // A text without its ':' means the heap refused a block on the way.
    const std::size_t length = text.GetLength();
    if (length > 0 && text.GetString()[length - 1] == L':') m_text = ::SysAllocString(text.GetString());
    text.Free();
  }
  std::wstring Get() const { return m_text ? std::wstring(m_text, ::SysStringLen(m_text)) : std::wstring(); }

 private:
  BSTR m_text = nullptr;
};

// Built in this order, destroyed in the reverse one.
boost::mutex PrefixMutex;
StoredText PrivatePrefix;
StoredText DefaultPrivatePrefix;

void SetStored(StoredText& store, const wchar_t* prefix) noexcept {
  try {
    boost::lock_guard<boost::mutex> lock(PrefixMutex);
    store.Set(prefix);
  } catch (...) {
    // Only the lock can throw (a system resource failure); the store stays as it was.
  }
}

std::wstring GetStored(const StoredText& store) {
  boost::lock_guard<boost::mutex> lock(PrefixMutex);
  return store.Get();
}

}  // namespace

void SetPrivatePrefix(const wchar_t* prefix) noexcept { SetStored(PrivatePrefix, prefix); }
std::wstring GetPrivatePrefix() { return GetStored(PrivatePrefix); }
void SetDefaultPrivatePrefix(const wchar_t* prefix) noexcept { SetStored(DefaultPrivatePrefix, prefix); }
std::wstring GetDefaultPrivatePrefix() { return GetStored(DefaultPrivatePrefix); }

}  // namespace printschema
}  // namespace xps
}  // namespace base
