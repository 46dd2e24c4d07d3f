#include "base/xps/printschema/PrintTicketManager.h"

#include <atomic>
#include <new>

#include "base/io/PrintReadStreamToIStream.h"
#include "base/logging/Log.h"
#include "base/xml/XmlMarger.h"
#include "base/xml/XmlUtility.h"
#include "base/xps/io/PrintReadStreamToSeqStream.h"
#include "base/xps/printschema/PrintTicketStructureComparator.h"

namespace base {
namespace xps {
namespace printschema {

namespace {

#define PTM_WIDEN2(text) L##text
#define PTM_WIDEN(text) PTM_WIDEN2(text)

void ReleaseField(IXMLDOMDocument2*& field) {
  if (field) {
    IXMLDOMDocument2* old = field;
    field = nullptr;
    old->Release();
  }
}

// Stores ticket (adding a reference) in field, releasing the old one.
void StoreField(IXMLDOMDocument2*& field, IXMLDOMDocument2* ticket) {
  if (field == ticket) return;
  if (ticket) ticket->AddRef();
  IXMLDOMDocument2* old = field;
  field = ticket;
  if (old) old->Release();
}

HRESULT CreateDocument(CComPtr<IXMLDOMDocument2>& out) {
  return ::CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                            reinterpret_cast<void**>(&out));
}

// Two log lines at level 4: the header, then the ticket's XML.
void Dump(const char* header, IXMLDOMDocument2* ticket) {
  base::logging::Log(base::logging::LogLevelInformation, header);
  const std::string xml = base::xml::XmlUtility::ToString(ticket);
  base::logging::LogWithErrorId(base::logging::LogLevelInformation, __FILE__, __LINE__, 0, "%s", xml.c_str());
}

void MergeStructurally(IXMLDOMDocument2* into, IXMLDOMDocument2* other) {
  PrintTicketStructureComparator comparator;
  base::xml::XmlMarger marger(comparator);
  marger.Merge(into, other);
}

const wchar_t* TextOrEmpty(BSTR text) { return text ? text : L""; }

// Page ticket stamps are unique in the process, so a reader that moves to
// another manager never meets a number it has seen.
std::uint64_t NewStamp() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

// A deep copy of a document in memory, without writing it out and parsing it
// again: the same text as a copy through the document's stream.
HRESULT CopyDocument(IXMLDOMDocument2* source, IXMLDOMDocument2** out) {
  CComPtr<IXMLDOMNode> copy;
  HRESULT hr = source->cloneNode(VARIANT_TRUE, &copy);
  if (FAILED(hr)) return hr;
  if (!copy) return E_FAIL;
  return copy->QueryInterface(IID_IXMLDOMDocument2, reinterpret_cast<void**>(out));
}

}  // namespace

PrintTicketManager::PrintTicketManager()
    : m_pBaseTicket(nullptr),
      m_pJobTicket(nullptr),
      m_pDocumentTicket(nullptr),
      m_pPageTicket(nullptr),
      m_pRebuiltPage(nullptr),
      m_rebuiltWithComplement(false),
      m_rebuiltStamp(0),
      m_pageStamp(0),
      m_hProvider(nullptr),
      m_hUserToken(INVALID_HANDLE_VALUE) {}

PrintTicketManager::~PrintTicketManager() {
  if (m_hProvider) {
    ::PTCloseProvider(m_hProvider);
    m_hProvider = nullptr;
  }
  ReleaseField(m_pRebuiltPage);
  ReleaseField(m_pPageTicket);
  ReleaseField(m_pDocumentTicket);
  ReleaseField(m_pJobTicket);
  ReleaseField(m_pBaseTicket);
}

template <class Call>
HRESULT PrintTicketManager::Impersonated(Call call) {
  if (!::SetThreadToken(nullptr, m_hUserToken)) return HRESULT_FROM_WIN32(::GetLastError());
  HRESULT hr = E_UNEXPECTED;
  try {
    hr = call();
  } catch (...) {
    ::SetThreadToken(nullptr, nullptr);
    throw;
  }
  ::SetThreadToken(nullptr, nullptr);
  return hr;
}

HRESULT PrintTicketManager::Initialize(IPrintReadStream* pPerUserTicket, BSTR printerName, HANDLE userToken) {
  m_hUserToken = userToken;
  if (m_hProvider) {
    ::PTCloseProvider(m_hProvider);
    m_hProvider = nullptr;
  }
  if (!pPerUserTicket) return E_POINTER;
  if (::SysStringLen(printerName) == 0) return E_INVALIDARG;

  return Impersonated([&]() -> HRESULT {
    HPTPROVIDER provider = nullptr;
    HRESULT hr = ::PTOpenProvider(printerName, 1, &provider);
    if (FAILED(hr)) return hr;
    m_hProvider = provider;
    IStream* wrapper = nullptr;
    try {
      wrapper = new base::io::PrintReadStreamToIStream(pPerUserTicket);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (const base::exception::HresultError& e) {
      return e.GetHresult();
    }
    hr = ReloadBase(wrapper);
    wrapper->Release();
    return hr;
  });
}

HRESULT PrintTicketManager::ReloadBase(IStream* stream) {
  ReleaseField(m_pBaseTicket);
  ReleaseField(m_pJobTicket);
  ReleaseField(m_pDocumentTicket);
  ReleaseField(m_pPageTicket);
  if (!stream) return E_POINTER;
  return LoadDom(stream, &m_pBaseTicket);
}

HRESULT PrintTicketManager::LoadDom(IStream* stream, IXMLDOMDocument2** out) {
  if (!stream || !out) return E_POINTER;
  *out = nullptr;
  CComPtr<IXMLDOMDocument2> document;
  HRESULT hr = CreateDocument(document);
  if (FAILED(hr)) return hr;
  LARGE_INTEGER start{};
  hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  hr = document->put_async(VARIANT_FALSE);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  hr = document->load(CComVariant(static_cast<IUnknown*>(stream)), &loaded);
  if (FAILED(hr)) return hr;
  if (loaded == VARIANT_TRUE) {
    *out = document.Detach();
    return hr;
  }
  CComPtr<IXMLDOMParseError> error;
  if (SUCCEEDED(document->get_parseError(&error)) && error) {
    LONG code = 0;
    error->get_errorCode(&code);
    if (code != 0) {
      LONG line = 0;
      LONG linepos = 0;
      CComBSTR reason;
      CComBSTR source;
      error->get_line(&line);
      error->get_linepos(&linepos);
      error->get_reason(&reason);
      error->get_srcText(&source);
      base::logging::LogWithErrorIdW(base::logging::LogLevelError, PTM_WIDEN(__FILE__), __LINE__, code,
                                     L"(%d,%d) %s \n %s", static_cast<int>(line), static_cast<int>(linepos),
                                     TextOrEmpty(reason), TextOrEmpty(source));
    }
  }
  return E_FAIL;
}

HRESULT PrintTicketManager::CloneDom(IXMLDOMDocument2* source, IXMLDOMDocument2** out) {
  if (!source) return E_POINTER;
  CComPtr<IStream> stream;
  const HRESULT hr = source->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream));
  if (FAILED(hr)) return hr;
  return LoadDom(stream, out);
}

HRESULT PrintTicketManager::BuildChain(EPrintTicketScope scope) {
  if (!m_pBaseTicket) return E_PENDING;
  const int s = static_cast<int>(scope);
  HRESULT hr = S_OK;
  if (s <= 2 && !m_pJobTicket) {
    hr = CloneDom(m_pBaseTicket, &m_pJobTicket);
    if (FAILED(hr)) return hr;
  }
  if (s <= 1 && !m_pDocumentTicket) {
    hr = CloneDom(m_pJobTicket, &m_pDocumentTicket);
    if (FAILED(hr)) return hr;
  }
  if (s == 0 && !m_pPageTicket) hr = CloneDom(m_pDocumentTicket, &m_pPageTicket);
  return hr;
}

HRESULT PrintTicketManager::GetTicket(EPrintTicketScope scope, IXMLDOMDocument2** out) {
  if (!out) return E_POINTER;
  const HRESULT hr = BuildChain(scope);
  if (FAILED(hr)) return hr;
  *out = nullptr;
  IXMLDOMDocument2* ticket = nullptr;
  switch (static_cast<int>(scope)) {
    case 0: ticket = m_pPageTicket; break;
    case 1: ticket = m_pDocumentTicket; break;
    case 2: ticket = m_pJobTicket; break;
    default: return E_FAIL;
  }
  if (!ticket) return E_FAIL;
  *out = ticket;
  return S_OK;
}

HRESULT PrintTicketManager::SetBase(IXMLDOMDocument2* ticket) {
  if (!ticket) return E_POINTER;
  CComPtr<IStream> stream;
  HRESULT hr = ticket->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream));
  if (FAILED(hr)) return hr;
  ReleaseField(m_pBaseTicket);
  return LoadDom(stream, &m_pBaseTicket);
}

std::uint64_t PrintTicketManager::GetPageTicketStamp(IXMLDOMDocument2* ticket) {
  if (!ticket || ticket != m_pPageTicket) return 0;
  // A page ticket not stamped yet: one made by a merge with the page's own
  // ticket or by building the chain. The stamped one is held, so the current
  // ticket cannot be a new document at its address.
  if (m_stampedPage != m_pPageTicket) {
    m_stampedPage = m_pPageTicket;
    m_pageStamp = NewStamp();
  }
  return m_pageStamp;
}

HRESULT PrintTicketManager::GetBase(IXMLDOMDocument2** out) {
  if (!out) return E_POINTER;
  *out = m_pBaseTicket;
  return S_OK;
}

HRESULT PrintTicketManager::GetPrintCapabilities(IXMLDOMDocument2* ticket, IXMLDOMDocument2** out) {
  if (!ticket || !out) return E_POINTER;
  *out = nullptr;
  CComPtr<IXMLDOMDocument2> capabilities;
  HRESULT hr = CreateDocument(capabilities);
  if (FAILED(hr)) return hr;
  CComPtr<IStream> ticketStream;
  hr = ticket->QueryInterface(IID_IStream, reinterpret_cast<void**>(&ticketStream));
  if (FAILED(hr)) return hr;
  CComPtr<IStream> capabilitiesStream;
  hr = capabilities->QueryInterface(IID_IStream, reinterpret_cast<void**>(&capabilitiesStream));
  if (FAILED(hr)) return hr;

  return Impersonated([&]() -> HRESULT {
    CComBSTR errorText;
    HRESULT result = ::PTGetPrintCapabilities(m_hProvider, ticketStream, capabilitiesStream, &errorText);
    if (SUCCEEDED(result)) {
      LARGE_INTEGER start{};
      result = capabilitiesStream->Seek(start, STREAM_SEEK_SET, nullptr);
      if (SUCCEEDED(result)) *out = capabilities.Detach();
    }
    return result;
  });
}

// --- Merges ---------------------------------------------------------------

template <class Part>
HRESULT PrintTicketManager::MergePart(EPrintTicketScope scope, Part* part, IXMLDOMDocument2* complement) {
  if (!part) return E_POINTER;
  CComPtr<IPartPrintTicket> partTicket;
  const HRESULT hr = part->GetPrintTicket(&partTicket);
  if (SUCCEEDED(hr)) return MergePartTicket(scope, partTicket, complement);
  if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) return RebuildWithoutTicket(scope, complement);
  return hr;
}

HRESULT PrintTicketManager::MergeJob(IFixedDocumentSequence* part, IXMLDOMDocument2* complement) {
  return MergePart(kPTJobScope, part, complement);
}

HRESULT PrintTicketManager::MergeDocument(IFixedDocument* part, IXMLDOMDocument2* complement) {
  return MergePart(kPTDocumentScope, part, complement);
}

HRESULT PrintTicketManager::MergePage(IFixedPage* part, IXMLDOMDocument2* complement) {
  return MergePart(kPTPageScope, part, complement);
}

HRESULT PrintTicketManager::RebuildWithoutTicket(EPrintTicketScope scope, IXMLDOMDocument2* complement) {
  const int s = static_cast<int>(scope);
  ReleaseField(m_pPageTicket);
  if (s >= 1) ReleaseField(m_pDocumentTicket);
  if (s >= 2) ReleaseField(m_pJobTicket);
  if (!m_pBaseTicket) return E_PENDING;

  HRESULT hr = S_OK;
  if (!m_pJobTicket) hr = CloneDom(m_pBaseTicket, &m_pJobTicket);
  if (SUCCEEDED(hr) && s <= 1 && !m_pDocumentTicket) hr = CloneDom(m_pJobTicket, &m_pDocumentTicket);
  if (SUCCEEDED(hr) && s == 0) return RebuildPageWithoutTicket(complement);

  IXMLDOMDocument2* own = s == 0 ? m_pPageTicket : s == 1 ? m_pDocumentTicket : m_pJobTicket;
  if (complement && own) MergeStructurally(own, complement);
  return hr;
}

HRESULT PrintTicketManager::RebuildPageWithoutTicket(IXMLDOMDocument2* complement) {
  std::string complementText = complement ? base::xml::XmlUtility::ToString(complement) : std::string();
  if (m_pRebuiltPage && m_rebuiltDocument == m_pDocumentTicket && m_rebuiltWithComplement == (complement != nullptr) &&
      m_rebuiltComplement == complementText) {
    const HRESULT hr = CopyDocument(m_pRebuiltPage, &m_pPageTicket);
    if (SUCCEEDED(hr)) {
      m_stampedPage = m_pPageTicket;
      m_pageStamp = m_rebuiltStamp;
    }
    return hr;
  }

  ReleaseField(m_pRebuiltPage);
  m_rebuiltDocument.Release();
  const HRESULT hr = CloneDom(m_pDocumentTicket, &m_pPageTicket);
  if (FAILED(hr)) return hr;
  if (complement) MergeStructurally(m_pPageTicket, complement);
  // Kept only when a copy of it can be made; else every page is rebuilt.
  if (SUCCEEDED(CopyDocument(m_pPageTicket, &m_pRebuiltPage))) {
    m_rebuiltDocument = m_pDocumentTicket;
    m_rebuiltWithComplement = complement != nullptr;
    m_rebuiltComplement = std::move(complementText);
    m_rebuiltStamp = NewStamp();
    m_stampedPage = m_pPageTicket;
    m_pageStamp = m_rebuiltStamp;
  }
  return hr;
}

HRESULT PrintTicketManager::MergePartTicket(EPrintTicketScope scope, IPartPrintTicket* partTicket,
                                            IXMLDOMDocument2* complement) {
  if (!partTicket) return E_POINTER;
  CComPtr<IXMLDOMDocument2> delta;
  HRESULT hr = CreateDocument(delta);
  if (FAILED(hr)) return hr;
  CComPtr<IPrintReadStream> stream;
  hr = partTicket->GetStream(&stream);
  if (FAILED(hr)) return hr;
  if (!stream) return E_POINTER;
  CComPtr<ISequentialStream> wrapper;
  try {
    wrapper.Attach(new tsl::PrintReadStreamToSeqStream(stream));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  hr = delta->put_async(VARIANT_FALSE);
  if (FAILED(hr)) return hr;
  VARIANT_BOOL loaded = VARIANT_FALSE;
  hr = delta->load(CComVariant(static_cast<IUnknown*>(wrapper.p)), &loaded);
  if (FAILED(hr)) return hr;
  if (loaded != VARIANT_TRUE) return E_FAIL;
  return Merge(scope, delta, complement);
}

HRESULT PrintTicketManager::Merge(EPrintTicketScope scope, IXMLDOMDocument2* delta, IXMLDOMDocument2* complement) {
  if (!delta) return E_POINTER;
  HRESULT hr = S_OK;
  CComPtr<IXMLDOMDocument2> parent;
  switch (static_cast<int>(scope)) {
    case 0: parent = m_pDocumentTicket; break;
    case 1: parent = m_pJobTicket; break;
    case 2: parent = m_pBaseTicket; break;
    default: hr = E_INVALIDARG; break;
  }
  if (parent) Dump("Base:\n", parent);
  Dump("Delta:\n", delta);
  if (hr == E_INVALIDARG) return hr;
  if (!parent) return E_PENDING;

  CComPtr<IXMLDOMDocument2> result;
  hr = MergeAndValidate(scope, delta, parent, &result);
  if (FAILED(hr)) return hr;
  MergeStructurally(result, delta);
  if (complement) {
    Dump("Complement:\n", complement);
    MergeStructurally(result, complement);
  }
  switch (static_cast<int>(scope)) {
    case 0: StoreField(m_pPageTicket, result); break;
    case 1: StoreField(m_pDocumentTicket, result); break;
    default: StoreField(m_pJobTicket, result); break;
  }
  Dump("Result:\n", result);
  return hr;
}

HRESULT PrintTicketManager::MergeAndValidate(EPrintTicketScope scope, IXMLDOMDocument2* delta,
                                             IXMLDOMDocument2* parent, IXMLDOMDocument2** out) {
  if (!m_hProvider) return E_PENDING;
  if (!out || !delta || !parent) return E_POINTER;
  *out = nullptr;
  CComPtr<IStream> resultStream;
  HRESULT hr = ::CreateStreamOnHGlobal(nullptr, TRUE, &resultStream);
  if (FAILED(hr)) return hr;
  CComPtr<IStream> parentStream;
  hr = parent->QueryInterface(IID_IStream, reinterpret_cast<void**>(&parentStream));
  if (FAILED(hr)) return hr;
  CComPtr<IStream> deltaStream;
  hr = delta->QueryInterface(IID_IStream, reinterpret_cast<void**>(&deltaStream));
  if (FAILED(hr)) return hr;

  return Impersonated([&]() -> HRESULT {
    CComBSTR errorText;
    HRESULT result =
        ::PTMergeAndValidatePrintTicket(m_hProvider, parentStream, deltaStream, scope, resultStream, &errorText);
    if (FAILED(result)) return result;
    IXMLDOMDocument2* document = nullptr;
    const HRESULT loaded = LoadDom(resultStream, &document);
    if (FAILED(loaded)) return loaded;
    *out = document;
    return loaded;  // the load's S_OK, also when the provider resolved a conflict
  });
}

HRESULT PrintTicketManager::Update(EPrintTicketScope scope, IXMLDOMDocument2* delta, IXMLDOMDocument2* complement) {
  const int s = static_cast<int>(scope);
  if (s >= 0) ReleaseField(m_pPageTicket);
  if (s >= 1) ReleaseField(m_pDocumentTicket);
  if (s >= 2) ReleaseField(m_pJobTicket);
  const HRESULT hr = BuildChain(scope);
  if (FAILED(hr) || !delta) return hr;
  return Merge(scope, delta, complement);
}

}  // namespace printschema
}  // namespace xps
}  // namespace base
