// SAXXMLReader60 over libxml2's push parser. The stream is read in blocks, so a
// page never sits in memory as a whole; names are converted once per parse and
// attribute values into one reused buffer per element.
#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../com/comobject.h"
#include "dom.h"
#include "parser.h"
#include "platform/atl.h"
#include "platform/msxml6.h"
#include "platform/saxutf8.h"
#include "strings.h"

namespace platform {
namespace msxml {

namespace {

const wchar_t kXmlnsNamespace[] = L"http://www.w3.org/2000/xmlns/";
constexpr int kXmlnsNamespaceLength = static_cast<int>(sizeof(kXmlnsNamespace) / sizeof(wchar_t)) - 1;

// A growable wide-character buffer that does not initialise what it is about to
// overwrite (the conversions below write every character they reserve).
class WideBuffer {
 public:
  void Clear() { m_size = 0; }
  std::size_t Size() const { return m_size; }
  const wchar_t* Data() const { return m_data.get(); }
  // Room for n more characters; returns where they go.
  wchar_t* Reserve(std::size_t n) {
    if (m_size + n > m_capacity) {
      std::size_t capacity = m_capacity ? m_capacity * 2 : 4096;
      while (capacity < m_size + n) capacity *= 2;
      std::unique_ptr<wchar_t[]> grown(new wchar_t[capacity]);
      if (m_size) std::memcpy(grown.get(), m_data.get(), m_size * sizeof(wchar_t));
      m_data = std::move(grown);
      m_capacity = capacity;
    }
    return m_data.get() + m_size;
  }
  void CommitTo(const wchar_t* end) { m_size = static_cast<std::size_t>(end - m_data.get()); }

 private:
  std::unique_ptr<wchar_t[]> m_data;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

// Widens UTF-8 text into w; returns the end.
inline wchar_t* Widen(wchar_t* w, const xmlChar* p, const xmlChar* end) {
  const std::string_view text(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p));
  return w + platform::DecodeUtf8(text, w);
}

// Appends UTF-8 text as wide characters.
void AppendWide(WideBuffer& buffer, const xmlChar* p, std::size_t n) {
  wchar_t* w = buffer.Reserve(n);  // never more characters than bytes
  buffer.CommitTo(Widen(w, p, p + n));
}

// An attribute value as the parser reports it. libxml2 reports values with every
// ampersand as the reference "&#38;" while entity replacement stays off (all
// other references are replaced already), so that reference stands for '&'. A
// value without one is the parser's own bytes; one with one is resolved into
// out, which has room for it (the result is never longer).
std::string_view ResolveValue(const xmlChar* p, std::size_t n, char*& out) {
  const char* text = reinterpret_cast<const char*>(p);
  const char* end = text + n;
  const auto* amp = static_cast<const char*>(std::memchr(text, '&', n));
  if (!amp) return std::string_view(text, n);
  char* start = out;
  for (;;) {
    std::memcpy(out, text, static_cast<std::size_t>(amp - text));
    out += amp - text;
    *out++ = '&';
    text = amp + ((end - amp >= 5 && std::memcmp(amp, "&#38;", 5) == 0) ? 5 : 1);
    amp = static_cast<const char*>(std::memchr(text, '&', static_cast<std::size_t>(end - text)));
    if (!amp) break;
  }
  std::memcpy(out, text, static_cast<std::size_t>(end - text));
  out += end - text;
  return std::string_view(start, static_cast<std::size_t>(out - start));
}

// A direct-mapped cache in front of a map keyed by pointer pairs: libxml2 interns
// names during a parse, so a name's pointer identifies it and one probe usually
// answers.
template <class Value>
class PointerCache {
 public:
  template <class Make>
  const Value& Get(const void* a, const void* b, Make make) {
    // Fibonacci hashing spreads nearby heap addresses over the slots.
    constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
    const std::uint64_t h =
        ((static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(a)) * kGolden) ^
         static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(b))) * kGolden;
    Slot& slot = m_slots[h >> (64 - kSlotBits)];
    if (slot.value && slot.a == a && slot.b == b) return *slot.value;
    auto key = std::make_pair(a, b);
    auto it = m_map.find(key);
    if (it == m_map.end()) it = m_map.emplace(key, make()).first;
    slot = {a, b, &it->second};  // map nodes do not move
    return it->second;
  }

 private:
  struct Hash {
    std::size_t operator()(const std::pair<const void*, const void*>& p) const noexcept {
      return std::hash<const void*>()(p.first) * 31u ^ std::hash<const void*>()(p.second);
    }
  };
  struct Slot {
    const void* a = nullptr;
    const void* b = nullptr;
    const Value* value = nullptr;
  };
  static constexpr unsigned kSlotBits = 10;
  static constexpr std::size_t kSlots = std::size_t(1) << kSlotBits;
  Slot m_slots[kSlots];
  std::unordered_map<std::pair<const void*, const void*>, Value, Hash> m_map;
};

struct Counted {
  const wchar_t* text = nullptr;
  int length = 0;
};

struct CountedUtf8 {
  const char* text = nullptr;
  int length = 0;
};

// The attributes of the element being started. Valid during startElement only.
// Values are kept in UTF-8 and widened when getValue first asks for them, so a
// handler that reads them in UTF-8 never pays for the wide form.
class Attributes final : public com::ComObject<ISAXAttributesUtf8> {
 public:
  struct Entry {
    Counted uri;
    Counted local;
    Counted qname;
    Counted value;  // text null until widened
    CountedUtf8 localUtf8;
    CountedUtf8 qnameUtf8;
    CountedUtf8 valueUtf8;
    std::size_t slot = 0;  // where in the wide buffer the widened value goes
  };

  // Makes room for the wide values of the entries (never more characters than
  // their UTF-8 has bytes), so the pointers getValue hands out stay valid.
  void PrepareValues() {
    std::size_t total = 0;
    for (Entry& e : m_entries) {
      if (e.value.text) continue;
      e.slot = total;
      total += static_cast<std::size_t>(e.valueUtf8.length);
    }
    m_wide.Clear();
    m_wide.Reserve(total);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return com::AnswerInterface<ISAXAttributes, ISAXAttributesUtf8>(this, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE getLength(int* pnLength) override {
    if (!pnLength) return E_POINTER;
    *pnLength = static_cast<int>(m_entries.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getName(int nIndex, const wchar_t** ppwchUri, int* pcchUri, const wchar_t** ppwchLocalName,
                                    int* pcchLocalName, const wchar_t** ppwchQName, int* pcchQName) override {
    if (!ppwchUri || !pcchUri || !ppwchLocalName || !pcchLocalName || !ppwchQName || !pcchQName) return E_POINTER;
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_entries.size()) return E_INVALIDARG;
    const Entry& e = m_entries[static_cast<std::size_t>(nIndex)];
    *ppwchUri = e.uri.text;
    *pcchUri = e.uri.length;
    *ppwchLocalName = e.local.text;
    *pcchLocalName = e.local.length;
    *ppwchQName = e.qname.text;
    *pcchQName = e.qname.length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getValue(int nIndex, const wchar_t** ppwchValue, int* pcchValue) override {
    if (!ppwchValue || !pcchValue) return E_POINTER;
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_entries.size()) return E_INVALIDARG;
    Entry& e = m_entries[static_cast<std::size_t>(nIndex)];
    if (!e.value.text) {
      wchar_t* w = const_cast<wchar_t*>(m_wide.Data()) + e.slot;
      const std::size_t n =
          platform::DecodeUtf8(std::string_view(e.valueUtf8.text, static_cast<std::size_t>(e.valueUtf8.length)), w);
      e.value = {w ? w : L"", static_cast<int>(n)};
    }
    *ppwchValue = e.value.text;
    *pcchValue = e.value.length;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getUtf8(int nIndex, const char** ppQName, int* pcbQName, const char** ppLocalName,
                                    int* pcbLocalName, const char** ppValue, int* pcbValue) override {
    if (!ppQName || !pcbQName || !ppLocalName || !pcbLocalName || !ppValue || !pcbValue) return E_POINTER;
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_entries.size()) return E_INVALIDARG;
    const Entry& e = m_entries[static_cast<std::size_t>(nIndex)];
    *ppQName = e.qnameUtf8.text;
    *pcbQName = e.qnameUtf8.length;
    *ppLocalName = e.localUtf8.text;
    *pcbLocalName = e.localUtf8.length;
    *ppValue = e.valueUtf8.text;
    *pcbValue = e.valueUtf8.length;
    return S_OK;
  }

  std::vector<Entry> m_entries;

 private:
  WideBuffer m_wide;
};

class Locator final : public com::ComObject<ISAXLocator> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return com::AnswerInterface<ISAXLocator>(this, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE getColumnNumber(int* pnColumn) override {
    if (!pnColumn) return E_POINTER;
    *pnColumn = m_ctxt ? xmlSAX2GetColumnNumber(m_ctxt) : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getLineNumber(int* pnLine) override {
    if (!pnLine) return E_POINTER;
    *pnLine = m_ctxt ? xmlSAX2GetLineNumber(m_ctxt) : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getPublicId(const wchar_t** ppwchPublicId) override {
    if (!ppwchPublicId) return E_POINTER;
    *ppwchPublicId = L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getSystemId(const wchar_t** ppwchSystemId) override {
    if (!ppwchSystemId) return E_POINTER;
    *ppwchSystemId = L"";
    return S_OK;
  }

  xmlParserCtxtPtr m_ctxt = nullptr;
};

// A qualified name, wide and in UTF-8; the local name is its tail.
struct QName {
  std::wstring text;
  int localOffset = 0;
  std::string utf8;
  int utf8LocalOffset = 0;
};

// One parse: the handler, the reused buffers and the name caches. libxml2 interns
// names during a parse, so a name's pointer identifies it.
class Parse : public ParseState {
 public:
  explicit Parse(ISAXContentHandler* handler) : m_handler(handler) {
    m_attributes.Attach(new Attributes());
    m_locator.Attach(new Locator());
  }

  xmlParserCtxtPtr m_ctxt = nullptr;
  HRESULT m_handlerResult = S_OK;

  static Parse& Of(void* ctx) { return *static_cast<Parse*>(ParseState::Of(ctx)); }

  // False when the parse has to stop (after an error or a failing handler).
  bool Running() {
    if (Failed() || FAILED(m_handlerResult)) {
      xmlStopParser(m_ctxt);
      return false;
    }
    return true;
  }
  void Check(HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(m_handlerResult)) {
      m_handlerResult = hr;
      xmlStopParser(m_ctxt);
    }
  }

  const std::wstring& Name(const xmlChar* s) {
    static const std::wstring kEmpty;
    if (!s) return kEmpty;
    return m_names.Get(s, nullptr, [s] { return Wide(s); });
  }
  const QName& Qualified(const xmlChar* prefix, const xmlChar* local) {
    return m_qnames.Get(prefix, local, [prefix, local] {
      QName q;
      if (prefix) {
        q.utf8 = std::string(View(prefix)) + ":";
        q.utf8LocalOffset = static_cast<int>(q.utf8.size());
      }
      q.utf8 += View(local);
      q.text = platform::FromUtf8(q.utf8);
      q.localOffset = prefix ? static_cast<int>(q.text.find(L':')) + 1 : 0;
      return q;
    });
  }
  // "xmlns" or "xmlns:p"; its local name is empty.
  const QName& DeclarationName(const xmlChar* prefix) {
    // Keyed apart from element and attribute names by a pointer no name has.
    return m_declarationNames.Get(this, prefix, [prefix] {
      QName q;
      q.utf8 = prefix ? "xmlns:" + std::string(View(prefix)) : std::string("xmlns");
      q.text = platform::FromUtf8(q.utf8);
      q.localOffset = static_cast<int>(q.text.size());
      q.utf8LocalOffset = static_cast<int>(q.utf8.size());
      return q;
    });
  }

  static Counted Span(const std::wstring& s) { return {s.data(), static_cast<int>(s.size())}; }
  static CountedUtf8 Span(std::string_view s) { return {s.data(), static_cast<int>(s.size())}; }

  // Callbacks.
  static void StartDocument(void* ctx) {
    Parse& p = Of(ctx);
    if (!p.Running() || !p.m_handler) return;
    p.Check(p.m_handler->putDocumentLocator(p.m_locator));
    if (p.Running()) p.Check(p.m_handler->startDocument());
  }

  static void EndDocument(void* ctx) {
    Parse& p = Of(ctx);
    if (!p.Running() || !p.m_handler) return;
    p.Check(p.m_handler->endDocument());
  }

  static void StartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                           int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int,
                           const xmlChar** attributes) {
    Parse& p = Of(ctx);
    if (!p.Running()) return;
    if (!p.EnterElement(p.m_ctxt)) {
      xmlStopParser(p.m_ctxt);
      return;
    }
    p.m_declared.push_back(nbNamespaces);
    for (int i = 0; i < nbNamespaces; ++i) p.m_prefixes.push_back(namespaces[2 * i]);
    if (!p.m_handler) return;
    for (int i = 0; i < nbNamespaces && p.Running(); ++i) {
      const std::wstring& pre = p.Name(namespaces[2 * i]);
      const std::wstring& ns = p.Name(namespaces[2 * i + 1]);
      p.Check(p.m_handler->startPrefixMapping(pre.data(), static_cast<int>(pre.size()), ns.data(),
                                              static_cast<int>(ns.size())));
    }
    if (!p.Running()) return;

    // Values stay in the parser's bytes; those holding "&#38;" are resolved into
    // one buffer, sized first so its pointers stay valid.
    std::vector<Attributes::Entry>& entries = p.m_attributes->m_entries;
    entries.clear();
    std::size_t valueBytes = 0;
    for (int i = 0; i < nbAttributes; ++i) {
      valueBytes += static_cast<std::size_t>(attributes[5 * i + 4] - attributes[5 * i + 3]);
    }
    if (p.m_resolved.size() < valueBytes) p.m_resolved.resize(valueBytes);
    char* resolved = p.m_resolved.data();
    for (int i = 0; i < nbAttributes; ++i) {
      const xmlChar** a = attributes + 5 * i;
      const QName& q = p.Qualified(a[1], a[0]);
      Attributes::Entry e;
      e.uri = Span(p.Name(a[2]));
      e.qname = Span(q.text);
      e.local = {q.text.data() + q.localOffset, static_cast<int>(q.text.size()) - q.localOffset};
      e.qnameUtf8 = Span(q.utf8);
      e.localUtf8 = Span(std::string_view(q.utf8).substr(static_cast<std::size_t>(q.utf8LocalOffset)));
      e.valueUtf8 = Span(ResolveValue(a[3], static_cast<std::size_t>(a[4] - a[3]), resolved));
      entries.push_back(e);
    }
    // With the namespace-prefixes feature on (MSXML 6's default) declarations are
    // attributes too, after the others.
    for (int i = 0; i < nbNamespaces; ++i) {
      const QName& q = p.DeclarationName(namespaces[2 * i]);
      Attributes::Entry e;
      e.uri = {kXmlnsNamespace, kXmlnsNamespaceLength};
      e.local = {L"", 0};
      e.qname = Span(q.text);
      e.value = Span(p.Name(namespaces[2 * i + 1]));
      e.qnameUtf8 = Span(q.utf8);
      e.localUtf8 = {"", 0};
      e.valueUtf8 = Span(View(namespaces[2 * i + 1]));
      entries.push_back(e);
    }
    p.m_attributes->PrepareValues();

    const std::wstring& ns = p.Name(uri);
    const QName& q = p.Qualified(prefix, localname);
    p.m_open.push_back({&ns, &q});
    p.Check(p.m_handler->startElement(ns.data(), static_cast<int>(ns.size()), q.text.data() + q.localOffset,
                                      static_cast<int>(q.text.size()) - q.localOffset, q.text.data(),
                                      static_cast<int>(q.text.size()), p.m_attributes));
    entries.clear();
  }

  static void EndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    Parse& p = Of(ctx);
    if (!p.Running()) return;
    p.LeaveElement();
    const int declared = p.m_declared.empty() ? 0 : p.m_declared.back();
    if (!p.m_declared.empty()) p.m_declared.pop_back();
    if (p.m_handler && !p.m_open.empty()) {
      const std::wstring& ns = *p.m_open.back().uri;
      const QName& q = *p.m_open.back().qname;
      p.m_open.pop_back();
      p.Check(p.m_handler->endElement(ns.data(), static_cast<int>(ns.size()), q.text.data() + q.localOffset,
                                      static_cast<int>(q.text.size()) - q.localOffset, q.text.data(),
                                      static_cast<int>(q.text.size())));
      for (int i = 0; i < declared && p.Running(); ++i) {
        const std::wstring& pre = p.Name(p.m_prefixes[p.m_prefixes.size() - 1 - static_cast<std::size_t>(i)]);
        p.Check(p.m_handler->endPrefixMapping(pre.data(), static_cast<int>(pre.size())));
      }
    }
    p.m_prefixes.resize(p.m_prefixes.size() - static_cast<std::size_t>(declared));
  }

  static void Characters(void* ctx, const xmlChar* ch, int len) {
    Parse& p = Of(ctx);
    if (!p.Running() || !p.m_handler || len <= 0) return;
    p.m_text.Clear();
    AppendWide(p.m_text, ch, static_cast<std::size_t>(len));
    p.Check(p.m_handler->characters(p.m_text.Data(), static_cast<int>(p.m_text.Size())));
  }

  static void ProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
    Parse& p = Of(ctx);
    if (!p.Running() || !p.m_handler) return;
    const std::wstring t = Wide(target);
    const std::wstring d = Wide(data);
    p.Check(p.m_handler->processingInstruction(t.data(), static_cast<int>(t.size()), d.data(),
                                               static_cast<int>(d.size())));
  }

  ISAXContentHandler* m_handler;
  CComPtr<Attributes> m_attributes;
  CComPtr<Locator> m_locator;

 private:
  PointerCache<std::wstring> m_names;
  PointerCache<QName> m_qnames;
  PointerCache<QName> m_declarationNames;
  std::vector<char> m_resolved;  // values with "&#38;" resolved
  WideBuffer m_text;
  struct OpenElement {
    const std::wstring* uri;
    const QName* qname;
  };
  std::vector<OpenElement> m_open;  // the names of the elements started, to end them
  std::vector<int> m_declared;
  std::vector<const xmlChar*> m_prefixes;
};

struct ContextFree {
  void operator()(xmlParserCtxtPtr ctxt) const {
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
  }
};

class SaxReader final : public com::ComObject<ISAXXMLReader> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return com::AnswerInterface<ISAXXMLReader>(this, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE getContentHandler(ISAXContentHandler** ppHandler) override {
    if (!ppHandler) return E_POINTER;
    return m_handler.CopyTo(ppHandler);
  }
  HRESULT STDMETHODCALLTYPE putContentHandler(ISAXContentHandler* pHandler) override {
    m_handler = pHandler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE parse(VARIANT varInput) override {
    return Guard([&] { return Run(varInput); });
  }

 private:
  HRESULT Run(const VARIANT& input) {
    const VARIANT* v = &Deref(input);
    CComPtr<ISequentialStream> stream;
    if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
      stream = StreamOf(v->punkVal);
      if (!stream) return E_INVALIDARG;
    } else if (v->vt != VT_BSTR) {
      return E_INVALIDARG;
    }
    // The handler stays alive for the parse even if it is replaced meanwhile.
    CComPtr<ISAXContentHandler> handler = m_handler;
    Parse p(handler);
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof(sax));
    sax.startDocument = Parse::StartDocument;
    sax.endDocument = Parse::EndDocument;
    sax.startElementNs = Parse::StartElement;
    sax.endElementNs = Parse::EndElement;
    sax.characters = Parse::Characters;
    sax.ignorableWhitespace = Parse::Characters;
    sax.cdataBlock = Parse::Characters;
    sax.processingInstruction = Parse::ProcessingInstruction;
    std::unique_ptr<xmlParserCtxt, ContextFree> ctxt(CreateSecureParser(sax, &p, v->vt == VT_BSTR, true));
    if (!ctxt) return E_OUTOFMEMORY;
    p.m_ctxt = ctxt.get();
    p.m_locator->m_ctxt = ctxt.get();

    HRESULT readResult = S_OK;
    if (v->vt == VT_BSTR) {
      const std::string text = Utf8(v->bstrVal);
      PushBytes(ctxt.get(), p, text.data(), text.size(), true);
    } else {
      std::vector<char> block(kParseBlockSize);
      bool going = true;
      while (going) {
        ULONG n = 0;
        const HRESULT hr = stream->Read(block.data(), kParseBlockSize, &n);
        if (FAILED(hr)) {
          readResult = hr;
          break;
        }
        if (n > kParseBlockSize) n = kParseBlockSize;
        const bool last = n == 0 || hr == S_FALSE;
        going = PushBytes(ctxt.get(), p, block.data(), n, last) && !last;
      }
    }
    p.m_locator->m_ctxt = nullptr;
    if (FAILED(p.m_handlerResult)) return p.m_handlerResult;
    if (p.Failed()) return p.Error().code;
    if (FAILED(readResult)) return readResult;
    if (!ctxt->wellFormed) {
      const xmlError* err = xmlCtxtGetLastError(ctxt.get());
      return kParseErrorBase | ((err ? err->code : XML_ERR_DOCUMENT_EMPTY) & 0xFFFF);
    }
    return S_OK;
  }

  CComPtr<ISAXContentHandler> m_handler;
};

}  // namespace

HRESULT CreateSAXXMLReader60(REFIID riid, void** ppv) {
  return Guard([&] {
    EnsureLibxml();
    CComPtr<ISAXXMLReader> reader;
    reader.Attach(new SaxReader());
    return reader->QueryInterface(riid, ppv);
  });
}

}  // namespace msxml
}  // namespace platform
