// SAXXMLReader60 over libxml2's push parser. The stream is read in blocks, so a
// page never sits in memory as a whole; names are converted once per parse and
// attribute values into one reused buffer per element.
#include <libxml/SAX2.h>
#include <libxml/parser.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../com/comobject.h"
#include "dom.h"
#include "parser.h"
#include "platform/atl.h"
#include "platform/msxml6.h"
#include "strings.h"

namespace platform {
namespace msxml {

namespace {

const wchar_t kXmlnsNamespace[] = L"http://www.w3.org/2000/xmlns/";
constexpr int kXmlnsNamespaceLength = static_cast<int>(sizeof(kXmlnsNamespace) / sizeof(wchar_t)) - 1;

// Appends UTF-8 text (valid: libxml2 checked it) as wide characters.
void AppendWide(std::vector<wchar_t>& out, const xmlChar* p, std::size_t n) {
  const xmlChar* end = p + n;
  out.reserve(out.size() + n);
  while (p < end) {
    const unsigned c = *p;
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      ++p;
      continue;
    }
    unsigned cp;
    int extra;
    if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      out.push_back(L'\uFFFD');
      ++p;
      continue;
    }
    if (end - p <= extra) {
      out.push_back(L'\uFFFD');
      break;
    }
    for (int i = 1; i <= extra; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    out.push_back(static_cast<wchar_t>(cp));
    p += extra + 1;
  }
}

// An attribute value as libxml2 reports it: without entity replacement (which
// stays off) it keeps every ampersand as the reference "&#38;", all other
// references being replaced already.
void AppendValue(std::vector<wchar_t>& out, const xmlChar* p, std::size_t n) {
  static const xmlChar kAmp[] = "&#38;";
  const xmlChar* end = p + n;
  for (;;) {
    const xmlChar* amp = static_cast<const xmlChar*>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
    if (!amp) break;
    AppendWide(out, p, static_cast<std::size_t>(amp - p));
    out.push_back(L'&');
    p = amp + ((end - amp >= 5 && std::memcmp(amp, kAmp, 5) == 0) ? 5 : 1);
  }
  AppendWide(out, p, static_cast<std::size_t>(end - p));
}

struct Counted {
  const wchar_t* text = nullptr;
  int length = 0;
};

// The attributes of the element being started. Valid during startElement only.
class Attributes final : public com::ComObject<ISAXAttributes> {
 public:
  struct Entry {
    Counted uri;
    Counted local;
    Counted qname;
    Counted value;
  };

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return com::AnswerInterface<ISAXAttributes>(this, riid, ppv);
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
    const Entry& e = m_entries[static_cast<std::size_t>(nIndex)];
    *ppwchValue = e.value.text;
    *pcchValue = e.value.length;
    return S_OK;
  }

  std::vector<Entry> m_entries;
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

struct PairHash {
  std::size_t operator()(const std::pair<const void*, const void*>& p) const noexcept {
    return std::hash<const void*>()(p.first) * 31u ^ std::hash<const void*>()(p.second);
  }
};

struct QName {
  std::wstring text;
  int localOffset = 0;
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
    auto it = m_names.find(s);
    if (it == m_names.end()) it = m_names.emplace(s, Wide(s)).first;
    return it->second;
  }
  const QName& Qualified(const xmlChar* prefix, const xmlChar* local) {
    auto key = std::make_pair(static_cast<const void*>(prefix), static_cast<const void*>(local));
    auto it = m_qnames.find(key);
    if (it == m_qnames.end()) {
      QName q;
      if (prefix) {
        q.text = Wide(prefix) + L":";
        q.localOffset = static_cast<int>(q.text.size());
      }
      q.text += Wide(local);
      it = m_qnames.emplace(key, std::move(q)).first;
    }
    return it->second;
  }
  const std::wstring& DeclarationName(const xmlChar* prefix) {
    auto key = std::make_pair(static_cast<const void*>(&m_names), static_cast<const void*>(prefix));
    auto it = m_qnames.find(key);
    if (it == m_qnames.end()) {
      QName q;
      q.text = prefix ? L"xmlns:" + Wide(prefix) : L"xmlns";
      it = m_qnames.emplace(key, std::move(q)).first;
    }
    return it->second.text;
  }

  static Counted Span(const std::wstring& s) { return {s.data(), static_cast<int>(s.size())}; }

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

    // Values go into one buffer; its pointers are taken once it stops growing.
    std::vector<Attributes::Entry>& entries = p.m_attributes->m_entries;
    entries.clear();
    p.m_values.clear();
    p.m_valueSpans.clear();
    for (int i = 0; i < nbAttributes; ++i) {
      const xmlChar** a = attributes + 5 * i;
      const QName& q = p.Qualified(a[1], a[0]);
      Attributes::Entry e;
      e.uri = Span(p.Name(a[2]));
      e.qname = Span(q.text);
      e.local = {q.text.data() + q.localOffset, static_cast<int>(q.text.size()) - q.localOffset};
      const std::size_t start = p.m_values.size();
      AppendValue(p.m_values, a[3], static_cast<std::size_t>(a[4] - a[3]));
      p.m_valueSpans.emplace_back(start, p.m_values.size() - start);
      entries.push_back(e);
    }
    // With the namespace-prefixes feature on (MSXML 6's default) declarations are
    // attributes too, after the others.
    for (int i = 0; i < nbNamespaces; ++i) {
      Attributes::Entry e;
      e.uri = {kXmlnsNamespace, kXmlnsNamespaceLength};
      e.local = {L"", 0};
      e.qname = Span(p.DeclarationName(namespaces[2 * i]));
      e.value = Span(p.Name(namespaces[2 * i + 1]));
      entries.push_back(e);
    }
    for (std::size_t i = 0; i < p.m_valueSpans.size(); ++i) {
      entries[i].value = {p.m_values.data() + p.m_valueSpans[i].first, static_cast<int>(p.m_valueSpans[i].second)};
    }

    const std::wstring& ns = p.Name(uri);
    const QName& q = p.Qualified(prefix, localname);
    p.Check(p.m_handler->startElement(ns.data(), static_cast<int>(ns.size()), q.text.data() + q.localOffset,
                                      static_cast<int>(q.text.size()) - q.localOffset, q.text.data(),
                                      static_cast<int>(q.text.size()), p.m_attributes));
    entries.clear();
  }

  static void EndElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
    Parse& p = Of(ctx);
    if (!p.Running()) return;
    p.LeaveElement();
    const int declared = p.m_declared.empty() ? 0 : p.m_declared.back();
    if (!p.m_declared.empty()) p.m_declared.pop_back();
    if (p.m_handler) {
      const std::wstring& ns = p.Name(uri);
      const QName& q = p.Qualified(prefix, localname);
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
    p.m_text.clear();
    AppendWide(p.m_text, ch, static_cast<std::size_t>(len));
    p.Check(p.m_handler->characters(p.m_text.data(), static_cast<int>(p.m_text.size())));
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
  std::unordered_map<const xmlChar*, std::wstring> m_names;
  std::unordered_map<std::pair<const void*, const void*>, QName, PairHash> m_qnames;
  std::vector<wchar_t> m_values;
  std::vector<std::pair<std::size_t, std::size_t>> m_valueSpans;
  std::vector<wchar_t> m_text;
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
    const VARIANT* v = &input;
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    CComPtr<ISequentialStream> stream;
    if (v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) {
      if (!v->punkVal) return E_INVALIDARG;
      CComPtr<IStream> full;
      if (SUCCEEDED(v->punkVal->QueryInterface(IID_IStream, reinterpret_cast<void**>(&full)))) {
        stream = full;
      } else if (FAILED(v->punkVal->QueryInterface(IID_ISequentialStream, reinterpret_cast<void**>(&stream)))) {
        return E_INVALIDARG;
      }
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
