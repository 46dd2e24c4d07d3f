#include "host/printer/UserTicket.h"

#include "host/core/HostError.h"
#include "host/core/XmlParse.h"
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

// The prefixes the filters and their complement ticket write and compare as
// text, with the namespaces they stand for there.
struct WellKnownPrefix {
  const char* prefix;
  const char* uri;
  const char* what;
};
constexpr WellKnownPrefix kWellKnownPrefixes[] = {
    {"psf", "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework", "Print Schema framework"},
    {"psk", "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords", "Print Schema keywords"},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "XML Schema instance"},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "XML Schema"},
};

// A declaration in the ticket that binds a well-known prefix to another
// namespace, as a message; empty when there is none.
std::string RebindsAWellKnownPrefix(const xmlNode* node) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    for (const xmlNs* ns = node->nsDef; ns; ns = ns->next) {
      if (!ns->prefix) continue;
      const std::string prefix = reinterpret_cast<const char*>(ns->prefix);
      const std::string uri = ns->href ? reinterpret_cast<const char*>(ns->href) : "";
      for (const WellKnownPrefix& known : kWellKnownPrefixes) {
        if (prefix == known.prefix && uri != known.uri) {
          return std::string("the PrintTicket binds the prefix ") + known.prefix + " to \"" + uri + "\" (line " +
                 std::to_string(xmlGetLineNo(node)) + "), not to the " + known.what + " namespace " + known.uri +
                 ": the filters would read its " + known.prefix + ": names as " + known.what + " names";
        }
      }
    }
    const std::string inner = RebindsAWellKnownPrefix(node->children);
    if (!inner.empty()) return inner;
  }
  return std::string();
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
  // The provider takes prefixes as XML does; the filters' merges compare the
  // features' qualified names as text, so a ticket whose psk: means something
  // else would lose its settings to the printer's defaults unseen.
  const XmlParse parsed = ParseXml(ticket.data(), ticket.size());
  if (!parsed.doc) return;
  const std::string rebound = RebindsAWellKnownPrefix(xmlDocGetRootElement(parsed.doc.get()));
  if (!rebound.empty()) throw HostError(E_PRINTTICKET_FORMAT, source + ": " + rebound);
}

}  // namespace host
