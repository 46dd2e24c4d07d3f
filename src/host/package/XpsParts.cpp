#include "host/package/XpsParts.h"

#include <map>
#include <thread>

#include "host/files/FileStreams.h"
#include "host/package/PartNames.h"
#include "host/files/Spool.h"
#include "platform/utf8.h"

namespace host {

namespace {

HRESULT HandOutString(const std::string& text, BSTR* out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  return platform::ComGuard([&] {
    *out = ::SysAllocString(platform::FromUtf8(text).c_str());
    return *out ? S_OK : E_OUTOFMEMORY;
  });
}

template <class I>
HRESULT HandOut(I* object, I** out) {
  if (!out) return E_POINTER;
  *out = object;
  if (!object) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  object->AddRef();
  return S_OK;
}

thread_local std::string* t_readingPart = nullptr;

// A part's stream opened by a filter: every read notes the part for the thread that reads.
class NotingReadStream : public ComObject<IPrintReadStream> {
 public:
  NotingReadStream(IPrintReadStream* stream, std::string name) : m_stream(stream), m_name(std::move(name)) {}

  HRESULT STDMETHODCALLTYPE Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) override {
    ReadingPartRecord::Note(m_name);
    return m_stream->Seek(dlibMove, dwOrigin, plibNewPosition);
  }
  HRESULT STDMETHODCALLTYPE ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) override {
    ReadingPartRecord::Note(m_name);
    return m_stream->ReadBytes(pvBuffer, cbRequested, pcbRead, pbEndOfFile);
  }

 private:
  CComPtr<IPrintReadStream> m_stream;
  const std::string m_name;
};

class MemoryPartContent : public PartContent {
 public:
  explicit MemoryPartContent(std::vector<BYTE> bytes)
      : m_bytes(std::make_shared<const std::vector<BYTE>>(std::move(bytes))) {}
  HRESULT Open(IPrintReadStream** stream) const override {
    if (!stream) return E_POINTER;
    *stream = MakeCom<MemoryReadStream>(m_bytes).Detach();
    return S_OK;
  }

 private:
  std::shared_ptr<const std::vector<BYTE>> m_bytes;
};

// IPartBase over a PartState, for a part interface I derived from IPartBase.
// QueryInterface also answers IPartBase, which ComObject does not see.
template <class I>
class PartObject : public ComObject<I>, public PartState {
 public:
  using PartState::PartState;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv && IsEqualIID(riid, IID_IPartBase)) {
      *ppv = static_cast<IPartBase*>(static_cast<I*>(this));
      this->AddRef();
      return S_OK;
    }
    return ComObject<I>::QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE GetUri(BSTR* uri) override { return HandOutString(Name(), uri); }
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) override {
    return platform::ComGuard([&] { return OpenStream(ppStream); });
  }
  HRESULT STDMETHODCALLTYPE GetPartCompression(EXpsCompressionOptions* pCompression) override {
    if (!pCompression) return E_POINTER;
    *pCompression = Compression();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPartCompression(EXpsCompressionOptions compression) override {
    if (compression < Compression_NotCompressed || compression > Compression_Fast) return E_INVALIDARG;
    SetCompression(compression);
    return S_OK;
  }

 protected:
  // The Set*Content calls: the part's content type becomes the one given.
  HRESULT ReplaceContentType(BSTR contentType) {
    if (!contentType) return E_POINTER;
    return platform::ComGuard([&] { this->SetContentType(platform::ToUtf8(contentType)); });
  }
};

class PlainPart : public PartObject<IPartBase> {
 public:
  using PartObject::PartObject;
};
class PrintTicketPart : public PartObject<IPartPrintTicket> {
 public:
  using PartObject::PartObject;
};
class ResourceDictionaryPart : public PartObject<IPartResourceDictionary> {
 public:
  using PartObject::PartObject;
};
class ColorProfilePart : public PartObject<IPartColorProfile> {
 public:
  using PartObject::PartObject;
};

class FontPart : public PartObject<IPartFont> {
 public:
  using PartObject::PartObject;
  HRESULT STDMETHODCALLTYPE GetFontProperties(BSTR* pContentType, EXpsFontOptions* pFontOptions) override {
    if (!pContentType || !pFontOptions) return E_POINTER;
    return platform::ComGuard([&] {
      const std::string type = ContentType();
      *pFontOptions = type == content_type::kObfuscatedFont ? Font_Obfuscate : Font_Normal;
      return HandOutString(type, pContentType);
    });
  }
  HRESULT STDMETHODCALLTYPE SetFontContent(BSTR pContentType) override { return ReplaceContentType(pContentType); }
  // The bytes are kept as given: obfuscation only changes how the part is labelled.
  HRESULT STDMETHODCALLTYPE SetFontOptions(EXpsFontOptions options) override {
    if (options != Font_Normal && options != Font_Obfuscate) return E_INVALIDARG;
    return platform::ComGuard(
        [&] { SetContentType(options == Font_Obfuscate ? content_type::kObfuscatedFont : content_type::kFont); });
  }
};

class ImagePart : public PartObject<IPartImage> {
 public:
  using PartObject::PartObject;
  HRESULT STDMETHODCALLTYPE GetImageProperties(BSTR* pContentType) override {
    return platform::ComGuard([&] { return HandOutString(ContentType(), pContentType); });
  }
  HRESULT STDMETHODCALLTYPE SetImageContent(BSTR pContentType) override { return ReplaceContentType(pContentType); }
};

class ThumbnailPart : public PartObject<IPartThumbnail> {
 public:
  using PartObject::PartObject;
  HRESULT STDMETHODCALLTYPE GetThumbnailProperties(BSTR* pContentType) override {
    return platform::ComGuard([&] { return HandOutString(ContentType(), pContentType); });
  }
  HRESULT STDMETHODCALLTYPE SetThumbnailContent(BSTR pContentType) override { return ReplaceContentType(pContentType); }
};

// The content of a part whose writing failed: every read fails with the write's error.
class FailedContent : public PartContent {
 public:
  explicit FailedContent(HRESULT hr) : m_hr(hr) {}
  HRESULT Open(IPrintReadStream** stream) const override {
    if (stream) *stream = nullptr;
    return m_hr;
  }

 private:
  HRESULT m_hr;
};

class SpoolContent : public PartContent {
 public:
  explicit SpoolContent(std::shared_ptr<const Spool> spool) : m_spool(std::move(spool)) {}
  HRESULT Open(IPrintReadStream** stream) const override {
    if (!stream) return E_POINTER;
    *stream = OpenSpool(m_spool).Detach();
    return S_OK;
  }

 private:
  std::shared_ptr<const Spool> m_spool;
};

// Collects what a filter writes (in memory, past a few MB in a private
// temporary file) and makes it the part's content at Close. A write costs a
// copy: the stream is one filter's, so an atomic flag, not a lock, keeps two
// threads from writing at once. A failed write sticks: the part's content then
// fails every read, and the consumers refuse to send the part.
class PartWriteStream : public ComObject<IPrintWriteStream> {
 public:
  PartWriteStream(IUnknown* part, PartState* state, const PartFault& fault)
      : m_part(part), m_state(state), m_spool(std::make_shared<Spool>()) {
    if (FAILED(fault.hr)) m_spool->InjectFault(fault.offset, fault.hr);
  }

  HRESULT STDMETHODCALLTYPE WriteBytes(const void* pvBuffer, ULONG cbBuffer, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pvBuffer && cbBuffer) return E_POINTER;
    if (m_busy.test_and_set(std::memory_order_acquire)) return E_UNEXPECTED;  // another thread writes
    HRESULT hr = E_UNEXPECTED;
    if (!m_closed) {
      hr = m_spool->Append(pvBuffer, cbBuffer);
      if (FAILED(hr)) {
        m_state->SetWriteFailure(hr);
      } else if (pcbWritten) {
        *pcbWritten = cbBuffer;
      }
    }
    m_busy.clear(std::memory_order_release);
    return hr;
  }
  void STDMETHODCALLTYPE Close() override {
    while (m_busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    if (!m_closed) {
      m_closed = true;
      const HRESULT hr = m_spool->Seal();
      if (FAILED(hr)) {
        m_state->SetWriteFailure(hr);
        m_state->SetContent(std::make_shared<FailedContent>(hr));
      } else {
        m_state->SetContent(std::make_shared<SpoolContent>(std::move(m_spool)));
      }
    }
    m_busy.clear(std::memory_order_release);
  }

 private:
  CComPtr<IUnknown> m_part;  // keeps m_state alive
  PartState* m_state;
  std::shared_ptr<Spool> m_spool;
  std::atomic_flag m_busy = ATOMIC_FLAG_INIT;
  bool m_closed = false;
};

// A snapshot of a page's resources.
class PartIterator : public ComObject<IXpsPartIterator> {
 public:
  explicit PartIterator(std::vector<std::pair<std::string, CComPtr<IUnknown>>> parts) : m_parts(std::move(parts)) {}
  void STDMETHODCALLTYPE Reset() override { m_index = 0; }
  HRESULT STDMETHODCALLTYPE Current(BSTR* pUri, IUnknown** ppXpsPart) override {
    if (!pUri || !ppXpsPart) return E_POINTER;
    *pUri = nullptr;
    *ppXpsPart = nullptr;
    if (m_index >= m_parts.size()) return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    const HRESULT hr = HandOutString(m_parts[m_index].first, pUri);
    if (FAILED(hr)) return hr;
    return m_parts[m_index].second.CopyTo(ppXpsPart);
  }
  BOOL STDMETHODCALLTYPE IsDone() override { return m_index >= m_parts.size() ? TRUE : FALSE; }
  void STDMETHODCALLTYPE Next() override {
    if (m_index < m_parts.size()) ++m_index;
  }

 private:
  std::vector<std::pair<std::string, CComPtr<IUnknown>>> m_parts;
  std::size_t m_index = 0;
};

// The PrintTicket of a sequence, document or page.
template <class I>
class TicketedPart : public PartObject<I> {
 public:
  TicketedPart(std::string name, std::string contentType, std::shared_ptr<PartContent> content,
               IPartPrintTicket* ticket)
      : PartObject<I>(std::move(name), std::move(contentType), std::move(content)), m_ticket(ticket) {}

  HRESULT STDMETHODCALLTYPE GetPrintTicket(IPartPrintTicket** ppPrintTicket) override {
    std::lock_guard<std::mutex> lock(this->m_mutex);
    return HandOut<IPartPrintTicket>(m_ticket, ppPrintTicket);
  }
  HRESULT STDMETHODCALLTYPE SetPrintTicket(IPartPrintTicket* pPrintTicket) override {
    std::lock_guard<std::mutex> lock(this->m_mutex);
    m_ticket = pPrintTicket;  // null removes the ticket
    return S_OK;
  }

 private:
  CComPtr<IPartPrintTicket> m_ticket;
};

class FixedDocumentSequencePart : public TicketedPart<IFixedDocumentSequence> {
 public:
  using TicketedPart::TicketedPart;
};
class FixedDocumentPart : public TicketedPart<IFixedDocument> {
 public:
  using TicketedPart::TicketedPart;
};

class FixedPagePart : public TicketedPart<IFixedPage> {
 public:
  using TicketedPart::TicketedPart;

  HRESULT STDMETHODCALLTYPE GetPagePart(const wchar_t* uri, IUnknown** ppUnk) override {
    if (!uri || !ppUnk) return E_POINTER;
    *ppUnk = nullptr;
    return platform::ComGuard([&] {
      std::lock_guard<std::mutex> lock(m_mutex);
      const auto found = Find(platform::ToUtf8(uri));
      if (found == m_resources.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
      return found->second.CopyTo(ppUnk);
    });
  }
  HRESULT STDMETHODCALLTYPE GetWriteStream(IPrintWriteStream** ppWriteStream) override {
    if (!ppWriteStream) return E_POINTER;
    *ppWriteStream = nullptr;
    return platform::ComGuard([&] {
      *ppWriteStream = MakeCom<PartWriteStream>(static_cast<IFixedPage*>(this), this, PartFault()).Detach();
    });
  }
  HRESULT STDMETHODCALLTYPE SetPagePart(IUnknown* pUnk) override {
    if (!pUnk) return E_POINTER;
    return platform::ComGuard([&] {
      const std::string name = PartNameOf(pUnk);
      if (name.empty()) return E_INVALIDARG;
      std::lock_guard<std::mutex> lock(m_mutex);
      const auto found = Find(name);
      if (found != m_resources.end()) {
        found->second = pUnk;  // a part of the same name replaces the old one
      } else {
        m_resources.emplace_back(name, pUnk);
      }
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE DeleteResource(const wchar_t* uri) override {
    if (!uri) return E_POINTER;
    return platform::ComGuard([&] {
      std::lock_guard<std::mutex> lock(m_mutex);
      const auto found = Find(platform::ToUtf8(uri));
      if (found == m_resources.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
      m_resources.erase(found);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetXpsPartIterator(IXpsPartIterator** pXpsPartIt) override {
    if (!pXpsPartIt) return E_POINTER;
    *pXpsPartIt = nullptr;
    return platform::ComGuard([&] {
      std::lock_guard<std::mutex> lock(m_mutex);
      *pXpsPartIt = MakeCom<PartIterator>(m_resources).Detach();
    });
  }

 private:
  using Resources = std::vector<std::pair<std::string, CComPtr<IUnknown>>>;
  Resources::iterator Find(const std::string& name) {
    const std::string key = PartNameKey(name);
    for (auto it = m_resources.begin(); it != m_resources.end(); ++it) {
      if (PartNameKey(it->first) == key) return it;
    }
    return m_resources.end();
  }
  Resources m_resources;
};

class XpsDocumentPart : public ComObject<IXpsDocument> {
 public:
  explicit XpsDocumentPart(IPartThumbnail* thumbnail) : m_thumbnail(thumbnail) {}
  HRESULT STDMETHODCALLTYPE GetThumbnail(IPartThumbnail** ppThumbnail) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    return HandOut<IPartThumbnail>(m_thumbnail, ppThumbnail);
  }
  HRESULT STDMETHODCALLTYPE SetThumbnail(IPartThumbnail* pThumbnail) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_thumbnail = pThumbnail;
    return S_OK;
  }

 private:
  std::mutex m_mutex;
  CComPtr<IPartThumbnail> m_thumbnail;
};

template <class T, class I>
CComPtr<I> Make(const std::string& name, const std::string& contentType, std::shared_ptr<PartContent> content) {
  CComPtr<T> part = MakeCom<T>(name, contentType, std::move(content));
  return CComPtr<I>(part.p);
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The empty part and its PartState, by interface.
template <class T, class I>
HRESULT NewPart(const std::string& name, const std::string& contentType, void** part, IPrintWriteStream** stream,
                const PartFault& fault) {
  CComPtr<T> made = MakeCom<T>(name, contentType, MemoryContent({}));
  *stream = MakeCom<PartWriteStream>(static_cast<I*>(made.p), static_cast<PartState*>(made.p), fault).Detach();
  *part = static_cast<I*>(made.Detach());
  return S_OK;
}

}  // namespace

std::string ContentTypeForExtension(const std::string& extension) {
  static const std::map<std::string, std::string> kTypes = {
      {"fdseq", content_type::kFixedDocumentSequence},
      {"fdoc", content_type::kFixedDocument},
      {"fpage", content_type::kFixedPage},
      {"xaml", content_type::kFixedPage},
      {"dict", content_type::kResourceDictionary},
      {"rels", content_type::kRelationships},
      {"odttf", content_type::kObfuscatedFont},
      {"ttf", content_type::kFont},
      {"otf", content_type::kFont},
      {"icc", content_type::kColorProfile},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"wdp", "image/vnd.ms-photo"},
      {"jxr", "image/vnd.ms-photo"},
  };
  const auto found = kTypes.find(extension);
  return found == kTypes.end() ? std::string() : found->second;
}

std::shared_ptr<PartContent> MemoryContent(std::vector<BYTE> bytes) {
  return std::make_shared<MemoryPartContent>(std::move(bytes));
}

PartState::PartState(std::string name, std::string contentType, std::shared_ptr<PartContent> content)
    : m_name(std::move(name)), m_contentType(std::move(contentType)), m_content(std::move(content)) {}

std::string PartState::ContentType() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_contentType;
}
void PartState::SetContentType(std::string contentType) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_contentType = std::move(contentType);
}
void PartState::SetContent(std::shared_ptr<PartContent> content) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_content = std::move(content);
}
HRESULT PartState::OpenStream(IPrintReadStream** stream) const {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  std::shared_ptr<PartContent> content;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    content = m_content;
  }
  const HRESULT hr = content ? content->Open(stream) : MemoryContent({})->Open(stream);
  if (FAILED(hr) || !*stream || !ReadingPartRecord::OnThisThread()) return hr;
  CComPtr<IPrintReadStream> opened;
  opened.Attach(*stream);
  *stream = nullptr;
  *stream = MakeCom<NotingReadStream>(opened.p, m_name).Detach();
  return hr;
}
EXpsCompressionOptions PartState::Compression() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_compression;
}
void PartState::SetCompression(EXpsCompressionOptions compression) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_compression = compression;
}

PartState* HostPartState(IUnknown* part) { return part ? dynamic_cast<PartState*>(part) : nullptr; }

ReadingPartRecord::ReadingPartRecord(std::string& record) { t_readingPart = &record; }
ReadingPartRecord::~ReadingPartRecord() { t_readingPart = nullptr; }
bool ReadingPartRecord::OnThisThread() { return t_readingPart != nullptr; }
void ReadingPartRecord::Note(const std::string& name) noexcept {
  try {
    if (t_readingPart && *t_readingPart != name) *t_readingPart = name;
  } catch (...) {  // out of memory: the part stays unnamed, the read goes on
  }
}
void ReadingPartRecord::NoteHanded(IUnknown* part) noexcept {
  if (!t_readingPart || !part) return;
  try {
    const std::string name = PartNameOf(part);
    if (!name.empty()) Note(name);
  } catch (...) {
  }
}

std::string PartNameOf(IUnknown* part) {
  if (PartState* state = HostPartState(part)) return state->Name();
  CComQIPtr<IPartBase> base(part);
  BSTR uri = nullptr;
  if (!base || FAILED(base->GetUri(&uri)) || !uri) return "";
  std::string name = platform::ToUtf8(uri);
  ::SysFreeString(uri);
  return name;
}

std::string ContentTypeOf(IUnknown* part) {
  if (PartState* state = HostPartState(part)) return state->ContentType();
  BSTR type = nullptr;
  std::string result;
  auto take = [&](HRESULT hr) {
    if (SUCCEEDED(hr) && type) result = platform::ToUtf8(type);
    ::SysFreeString(type);
    type = nullptr;
  };
  if (CComQIPtr<IFixedPage>(part)) return content_type::kFixedPage;
  if (CComQIPtr<IPartPrintTicket>(part)) return content_type::kPrintTicket;
  if (CComQIPtr<IPartResourceDictionary>(part)) return content_type::kResourceDictionary;
  if (CComQIPtr<IPartColorProfile>(part)) return content_type::kColorProfile;
  if (CComQIPtr<IPartFont> font{part}) {
    EXpsFontOptions options = Font_Normal;
    take(font->GetFontProperties(&type, &options));
  } else if (CComQIPtr<IPartImage> image{part}) {
    take(image->GetImageProperties(&type));
  } else if (CComQIPtr<IPartThumbnail> thumbnail{part}) {
    take(thumbnail->GetThumbnailProperties(&type));
  }
  if (result.empty()) result = ContentTypeForExtension(PartExtension(PartNameOf(part)));
  return result.empty() ? content_type::kOctetStream : result;
}

CComPtr<IUnknown> MakeResourcePart(const std::string& name, const std::string& contentType,
                                   std::shared_ptr<PartContent> content) {
  if (contentType == content_type::kPrintTicket) {
    return CComPtr<IUnknown>(MakePrintTicketPart(name, std::move(content)).p);
  }
  if (contentType == content_type::kResourceDictionary) {
    return Make<ResourceDictionaryPart, IUnknown>(name, contentType, std::move(content));
  }
  if (contentType == content_type::kColorProfile) {
    return Make<ColorProfilePart, IUnknown>(name, contentType, std::move(content));
  }
  if (StartsWith(contentType, "image/")) return Make<ImagePart, IUnknown>(name, contentType, std::move(content));
  if (contentType.find("font") != std::string::npos || contentType.find("opentype") != std::string::npos) {
    return Make<FontPart, IUnknown>(name, contentType, std::move(content));
  }
  return Make<PlainPart, IUnknown>(name, contentType, std::move(content));
}

CComPtr<IPartPrintTicket> MakePrintTicketPart(const std::string& name, std::shared_ptr<PartContent> content) {
  return Make<PrintTicketPart, IPartPrintTicket>(name, content_type::kPrintTicket, std::move(content));
}

CComPtr<IPartThumbnail> MakeThumbnailPart(const std::string& name, const std::string& contentType,
                                          std::shared_ptr<PartContent> content) {
  return Make<ThumbnailPart, IPartThumbnail>(name, contentType, std::move(content));
}

CComPtr<IFixedPage> MakeFixedPagePart(const std::string& name, std::shared_ptr<PartContent> markup,
                                      IPartPrintTicket* ticket, const std::vector<CComPtr<IUnknown>>& resources) {
  CComPtr<FixedPagePart> page = MakeCom<FixedPagePart>(name, content_type::kFixedPage, std::move(markup), ticket);
  for (const auto& resource : resources) page->SetPagePart(resource);
  return CComPtr<IFixedPage>(page.p);
}

CComPtr<IFixedDocument> MakeFixedDocumentPart(const std::string& name, std::shared_ptr<PartContent> markup,
                                              IPartPrintTicket* ticket) {
  return CComPtr<IFixedDocument>(
      MakeCom<FixedDocumentPart>(name, content_type::kFixedDocument, std::move(markup), ticket).p);
}

CComPtr<IFixedDocumentSequence> MakeFixedDocumentSequencePart(const std::string& name,
                                                              std::shared_ptr<PartContent> markup,
                                                              IPartPrintTicket* ticket) {
  return CComPtr<IFixedDocumentSequence>(
      MakeCom<FixedDocumentSequencePart>(name, content_type::kFixedDocumentSequence, std::move(markup), ticket).p);
}

CComPtr<IXpsDocument> MakeXpsDocumentPart(IPartThumbnail* thumbnail) {
  return CComPtr<IXpsDocument>(MakeCom<XpsDocumentPart>(thumbnail).p);
}

HRESULT CreateEmptyPart(const std::string& name, REFIID riid, void** part, IPrintWriteStream** stream,
                        const PartFault& fault) {
  if (!part || !stream) return E_POINTER;
  *part = nullptr;
  *stream = nullptr;
  const std::string byExtension = ContentTypeForExtension(PartExtension(name));
  auto typeOr = [&](const char* fallback) { return byExtension.empty() ? std::string(fallback) : byExtension; };
  if (IsEqualIID(riid, IID_IFixedPage)) {
    CComPtr<FixedPagePart> page = MakeCom<FixedPagePart>(name, content_type::kFixedPage, MemoryContent({}), nullptr);
    *stream = MakeCom<PartWriteStream>(static_cast<IFixedPage*>(page.p), static_cast<PartState*>(page.p), fault).Detach();
    *part = static_cast<IFixedPage*>(page.Detach());
    return S_OK;
  }
  if (IsEqualIID(riid, IID_IFixedDocument)) {
    // The host writes a document's markup from the pages sent after it; the bytes written here only show in GetStream.
    CComPtr<FixedDocumentPart> document =
        MakeCom<FixedDocumentPart>(name, content_type::kFixedDocument, MemoryContent({}), nullptr);
    *stream = MakeCom<PartWriteStream>(static_cast<IFixedDocument*>(document.p), static_cast<PartState*>(document.p), fault).Detach();
    *part = static_cast<IFixedDocument*>(document.Detach());
    return S_OK;
  }
  if (IsEqualIID(riid, IID_IPartPrintTicket)) {
    return NewPart<PrintTicketPart, IPartPrintTicket>(name, content_type::kPrintTicket, part, stream, fault);
  }
  if (IsEqualIID(riid, IID_IPartFont)) return NewPart<FontPart, IPartFont>(name, typeOr(content_type::kFont), part, stream, fault);
  if (IsEqualIID(riid, IID_IPartImage)) return NewPart<ImagePart, IPartImage>(name, typeOr(""), part, stream, fault);
  if (IsEqualIID(riid, IID_IPartThumbnail)) return NewPart<ThumbnailPart, IPartThumbnail>(name, typeOr(""), part, stream, fault);
  if (IsEqualIID(riid, IID_IPartResourceDictionary)) {
    return NewPart<ResourceDictionaryPart, IPartResourceDictionary>(name, content_type::kResourceDictionary, part,
                                                                    stream, fault);
  }
  if (IsEqualIID(riid, IID_IPartColorProfile)) {
    return NewPart<ColorProfilePart, IPartColorProfile>(name, content_type::kColorProfile, part, stream, fault);
  }
  return E_NOINTERFACE;
}

}  // namespace host
