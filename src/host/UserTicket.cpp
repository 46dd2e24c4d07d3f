#include "host/UserTicket.h"

#include "host/HostError.h"
#include "platform/objidl.h"
#include "platform/prntvpt.h"
#include "platform/security.h"
#include "platform/utf8.h"

namespace host {

namespace {

// An issued token the calling thread impersonates while the object lives.
class Impersonation {
 public:
  explicit Impersonation(const std::wstring& userName) : m_token(platform::IssueUserToken(userName)) {
    m_active = ::SetThreadToken(nullptr, m_token) != FALSE;
  }
  ~Impersonation() {
    if (m_active) ::SetThreadToken(nullptr, nullptr);
    platform::RevokeUserToken(m_token);
  }
  Impersonation(const Impersonation&) = delete;
  Impersonation& operator=(const Impersonation&) = delete;
  bool Active() const { return m_active; }

 private:
  HANDLE m_token;
  bool m_active = false;
};

// A memory stream holding bytes, at its start.
HRESULT MakeStream(const std::vector<BYTE>& bytes, IStream** stream) {
  HRESULT hr = ::CreateStreamOnHGlobal(nullptr, TRUE, stream);
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = (*stream)->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  LARGE_INTEGER start = {};
  if (SUCCEEDED(hr)) hr = (*stream)->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) {
    (*stream)->Release();
    *stream = nullptr;
  }
  return hr;
}

}  // namespace

void CheckUserTicket(const std::string& printerName, const std::vector<BYTE>& ticket, const std::string& source,
                     const std::wstring& userName) {
  if (ticket.empty()) return;
  Impersonation user(userName);
  if (!user.Active()) return;
  HPTPROVIDER provider = nullptr;
  if (FAILED(::PTOpenProvider(platform::FromUtf8(printerName).c_str(), 1, &provider))) return;
  IStream* base = nullptr;
  IStream* result = nullptr;
  BSTR error = nullptr;
  HRESULT hr = MakeStream(ticket, &base);
  if (SUCCEEDED(hr)) hr = ::CreateStreamOnHGlobal(nullptr, TRUE, &result);
  if (SUCCEEDED(hr)) hr = ::PTMergeAndValidatePrintTicket(provider, base, nullptr, kPTJobScope, result, &error);
  const std::string text = error ? platform::ToUtf8(error) : std::string();
  ::SysFreeString(error);
  if (result) result->Release();
  if (base) base->Release();
  ::PTCloseProvider(provider);
  if (FAILED(hr)) {
    throw HostError(hr, source + ": the printer's PrintTicket provider refuses the PrintTicket" +
                            (text.empty() ? std::string() : ": " + text));
  }
}

}  // namespace host
