// DOMDocument60: loading, saving, creating nodes, properties and the document's
// own stream.
#include <libxml/tree.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "../com/bytesstream.h"
#include "dom.h"
#include "platform/kernel.h"
#include "strings.h"

// After the platform headers: <fcntl.h> defines macros named as their constants.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace msxml {

namespace {

HRESULT ErrnoResult(int err) { return HRESULT_FROM_WIN32(platform::Win32ErrorFromErrno(err)); }

// The largest file that load reads by path: the size limit the host sets for
// PrintTickets.
constexpr unsigned long long kMaxLoadFileSize = 16ull << 20;

// A path given to load or save, or an error for anything that would leave the
// machine: no URL but file: is followed.
bool LocalPath(std::wstring_view source, std::string* path) {
  constexpr std::wstring_view kFileScheme = L"file://";
  if (source.substr(0, kFileScheme.size()) == kFileScheme) {
    source.remove_prefix(kFileScheme.size());
  } else if (source.find(L"://") != std::wstring_view::npos) {
    return false;
  }
  // The name's bytes as they are on disk; a name no file can carry is refused.
  return platform::ToFileSystemName(source, *path) && !path->empty();
}

struct DescriptorCloser {
  int fd;
  ~DescriptorCloser() {
    if (fd >= 0) ::close(fd);
  }
};

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

// The document's IStream: reading yields the document's XML (as it was when the
// stream first read it); bytes written become the document's content when the
// document is next used. Each QueryInterface hands out a stream of its own.
class DocumentStream final : public com::BytesStream<DocumentStream> {
 public:
  explicit DocumentStream(Document* doc) : m_doc(doc) { m_doc->AddRef(); }
  ~DocumentStream() override { m_doc->Release(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, IID_ISequentialStream)) {
      *ppv = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    // The stream is a view of the document: everything else is the document's.
    return m_doc->QueryInterface(riid, ppv);
  }

  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    return Guard([&] {
      if (pcbWritten) *pcbWritten = 0;
      if (!pv && cb) return STG_E_INVALIDPOINTER;
      m_doc->AppendPending(pv, cb);
      m_position += cb;
      m_hasSnapshot = false;
      if (pcbWritten) *pcbWritten = cb;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
    if (ppstm) *ppstm = nullptr;
    return E_NOTIMPL;
  }

 private:
  friend class com::BytesStream<DocumentStream>;
  // What reading yields: the document's XML as it was when the stream first read
  // it, or as it is since bytes were last written through this stream.
  const std::string& Bytes() {
    m_doc->SyncPending();
    if (!m_hasSnapshot) {
      m_snapshot = m_doc->SaveToString();
      m_hasSnapshot = true;
    }
    return m_snapshot;
  }

  Document* m_doc;
  std::string m_snapshot;
  bool m_hasSnapshot = false;
};

bool NodeTypeOf(const VARIANT& v, int* type) {
  const VARIANT* p = &Deref(v);
  switch (p->vt) {
    case VT_I1:
      *type = p->cVal;
      return true;
    case VT_I2:
      *type = p->iVal;
      return true;
    case VT_I4:
    case VT_INT:
      *type = p->lVal;
      return true;
    case VT_UI1:
      *type = p->bVal;
      return true;
    case VT_UI2:
      *type = p->uiVal;
      return true;
    case VT_UI4:
    case VT_UINT:
      *type = static_cast<int>(p->ulVal);
      return true;
    case VT_BSTR: {
      const std::wstring_view name = BstrView(p->bstrVal);
      if (name == L"element") {
        *type = NODE_ELEMENT;
      } else if (name == L"attribute") {
        *type = NODE_ATTRIBUTE;
      } else if (name == L"text") {
        *type = NODE_TEXT;
      } else if (name == L"processinginstruction") {
        *type = NODE_PROCESSING_INSTRUCTION;
      } else {
        *type = NODE_INVALID;
      }
      return true;
    }
    default:
      return false;
  }
}

// Splits a qualified name; false when it is not one.
bool SplitQName(const std::string& qname, std::string* prefix, std::string* local) {
  if (qname.empty() || xmlValidateQName(X(qname), 0) != 0) return false;
  const std::size_t colon = qname.find(':');
  if (colon == std::string::npos) {
    prefix->clear();
    *local = qname;
  } else {
    *prefix = qname.substr(0, colon);
    *local = qname.substr(colon + 1);
  }
  return true;
}

}  // namespace

Document::Document() {
  EnsureLibxml();
  m_doc = xmlNewDoc(BAD_CAST "1.0");
  if (!m_doc) throw std::bad_alloc();
  m_doc->_private = this;
}

Document::~Document() {
  FreeOrphansOf(nullptr);
  xmlFreeDoc(m_doc);
  for (xmlDocPtr d : m_retired) xmlFreeDoc(d);
}

void Document::FreeOrphansOf(xmlDocPtr tree) {
  for (auto it = m_orphans.begin(); it != m_orphans.end();) {
    if (!tree || (*it)->doc == tree) {
      xmlFreeNode(*it);
      it = m_orphans.erase(it);
    } else {
      ++it;
    }
  }
}

HRESULT Document::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IXMLDOMNode) || IsEqualIID(riid, IID_IXMLDOMDocument) ||
      IsEqualIID(riid, IID_IXMLDOMDocument2)) {
    *ppv = static_cast<IXMLDOMDocument2*>(this);
    AddRef();
    return S_OK;
  }
  if (IsEqualIID(riid, IID_IStream) || IsEqualIID(riid, IID_ISequentialStream)) {
    auto* stream = new (std::nothrow) DocumentStream(this);
    if (!stream) return E_OUTOFMEMORY;
    *ppv = static_cast<IStream*>(stream);
    return S_OK;
  }
  return E_NOINTERFACE;
}

void Document::ReplaceTree(xmlDocPtr fresh) {
  if (!fresh) fresh = xmlNewDoc(BAD_CAST "1.0");
  if (!fresh) throw std::bad_alloc();
  try {
    m_retired.reserve(m_retired.size() + 1);
  } catch (...) {
    xmlFreeDoc(fresh);
    throw;
  }
  fresh->_private = this;
  // A children stamp of its own, so a child list kept for the old tree never
  // takes the new one for it, even at the same address.
  tree::ChildrenChanged(reinterpret_cast<xmlNodePtr>(fresh));
  xmlDocPtr old = m_doc;
  m_doc = fresh;
  if (m_liveWrappers == 0) {
    // Nothing points into the old tree any more.
    FreeOrphansOf(old);
    xmlFreeDoc(old);
  } else {
    m_retired.push_back(old);
  }
}

void Document::AppendPending(const void* data, ULONG size) {
  m_pending.append(static_cast<const char*>(data), size);
  m_hasPending = true;
}

void Document::SyncPending() {
  if (!m_hasPending) return;
  std::string bytes;
  bytes.swap(m_pending);
  m_hasPending = false;
  LoadBytes(bytes, false, nullptr);
}

std::string Document::SaveToString() { return tree::SerializeDocument(m_doc); }

HRESULT Document::CloneDocument(bool deep, IXMLDOMNode** out) {
  CComPtr<IXMLDOMDocument2> copyObject;
  auto* copy = new Document();
  copyObject.Attach(copy);
  copy->m_async = m_async;
  copy->m_selectionNs = m_selectionNs;
  copy->m_selectionNsText = m_selectionNsText;
  if (deep) {
    copy->m_doc->standalone = m_doc->standalone;
    for (xmlNodePtr c = m_doc->children; c; c = c->next) {
      xmlNodePtr n = tree::Clone(c, copy->m_doc, true, copy->m_pool);
      if (n) tree::LinkLastChild(reinterpret_cast<xmlNodePtr>(copy->m_doc), n);
    }
    tree::Resolve(reinterpret_cast<xmlNodePtr>(copy->m_doc), copy->m_pool);
  }
  *out = copyObject.Detach();
  return S_OK;
}

HRESULT Document::FinishLoad(TreeParser& parser, HRESULT readResult, VARIANT_BOOL* isSuccessful) {
  ParseErrorInfo error;
  xmlDocPtr fresh = parser.Finish(&error);
  if (fresh) {
    ReplaceTree(fresh);
    m_parseError = ParseErrorInfo();
    if (isSuccessful) *isSuccessful = VARIANT_TRUE;
    return S_OK;
  }
  ReplaceTree(nullptr);
  m_parseError = error;
  if (isSuccessful) *isSuccessful = VARIANT_FALSE;
  return FAILED(readResult) ? readResult : S_FALSE;
}

HRESULT Document::LoadBytes(const std::string& bytes, bool ignoreEncoding, VARIANT_BOOL* isSuccessful) {
  TreeParser parser(ignoreEncoding);
  parser.Feed(bytes.data(), bytes.size());
  return FinishLoad(parser, S_OK, isSuccessful);
}

HRESULT Document::LoadStream(ISequentialStream* stream, VARIANT_BOOL* isSuccessful) {
  TreeParser parser(false);
  std::vector<char> block(kParseBlockSize);
  HRESULT readResult = S_OK;
  for (;;) {
    ULONG n = 0;
    const HRESULT hr = stream->Read(block.data(), kParseBlockSize, &n);
    if (FAILED(hr)) {
      readResult = hr;
      parser.Abort(hr, "The stream could not be read.");
      break;
    }
    if (n > kParseBlockSize) n = kParseBlockSize;
    if (n == 0 || !parser.Feed(block.data(), n) || hr == S_FALSE) break;
  }
  return FinishLoad(parser, readResult, isSuccessful);
}

HRESULT Document::LoadFile(const std::wstring& source, VARIANT_BOOL* isSuccessful) {
  std::string path;
  TreeParser parser(false);
  HRESULT readResult = S_OK;
  if (!LocalPath(source, &path)) {
    parser.Abort(kErrorAccessDenied, "Access is denied.");
  } else {
    // Opened without blocking (a FIFO would wait for a writer in open), then
    // read only when it is a regular file within the size limit.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    const DescriptorCloser closer{fd};
    const std::string tooLarge = "The file is larger than " + std::to_string(kMaxLoadFileSize) + " bytes.";
    struct stat st {};
    if (fd < 0) {
      const int err = errno;
      if (err == ENOENT || err == ENOTDIR) {
        parser.Abort(kErrorObjectNotFound, "The system cannot locate the object specified.");
      } else {
        parser.Abort(ErrnoResult(err), std::strerror(err));
      }
    } else if (::fstat(fd, &st) != 0) {
      parser.Abort(ErrnoResult(errno), std::strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
      parser.Abort(kErrorAccessDenied, "Access is denied: the path does not name a regular file.");
    } else if (static_cast<unsigned long long>(st.st_size) > kMaxLoadFileSize) {
      parser.Abort(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), tooLarge.c_str());
    } else {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      std::vector<char> block(kParseBlockSize);
      unsigned long long total = 0;
      for (;;) {
        const ssize_t n = ::read(fd, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          parser.Abort(ErrnoResult(errno ? errno : EIO), "The file could not be read.");
          break;
        }
        if (n == 0) break;
        total += static_cast<unsigned long long>(n);
        if (total > kMaxLoadFileSize) {  // it grew while read
          parser.Abort(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), tooLarge.c_str());
          break;
        }
        if (!parser.Feed(block.data(), static_cast<std::size_t>(n))) break;
      }
    }
  }
  const HRESULT hr = FinishLoad(parser, readResult, isSuccessful);
  m_parseError.url = source;
  return hr;
}

HRESULT Document::load(VARIANT source, VARIANT_BOOL* isSuccessful) {
  return Guard([&]() -> HRESULT {
    if (isSuccessful) *isSuccessful = VARIANT_FALSE;
    // A load replaces whatever was written into the document's stream.
    m_pending.clear();
    m_hasPending = false;
    const VARIANT* v = &Deref(source);
    switch (v->vt) {
      case VT_BSTR:
        return LoadFile(std::wstring(BstrView(v->bstrVal)), isSuccessful);
      case VT_UNKNOWN:
      case VT_DISPATCH: {
        const CComPtr<ISequentialStream> stream = StreamOf(v->punkVal);
        return stream ? LoadStream(stream, isSuccessful) : E_INVALIDARG;
      }
      default:
        return E_INVALIDARG;
    }
  });
}

HRESULT Document::loadXML(BSTR xml, VARIANT_BOOL* isSuccessful) {
  return Guard([&] {
    if (isSuccessful) *isSuccessful = VARIANT_FALSE;
    m_pending.clear();
    m_hasPending = false;
    // The text is already characters: its encoding declaration does not apply.
    return LoadBytes(Utf8(xml), true, isSuccessful);
  });
}

HRESULT Document::save(VARIANT destination) {
  return Guard([&]() -> HRESULT {
    SyncPending();
    const VARIANT* v = &Deref(destination);
    switch (v->vt) {
      case VT_BSTR: {
        std::string path;
        if (!LocalPath(BstrView(v->bstrVal), &path)) return E_ACCESSDENIED;
        const std::string bytes = SaveToString();
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
        if (!file) return ErrnoResult(errno);
        if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return ErrnoResult(errno ? errno : EIO);
        if (std::fclose(file.release()) != 0) return ErrnoResult(errno ? errno : EIO);
        return S_OK;
      }
      case VT_UNKNOWN:
      case VT_DISPATCH: {
        const CComPtr<ISequentialStream> stream = StreamOf(v->punkVal);
        if (!stream) return E_INVALIDARG;
        const std::string bytes = SaveToString();
        std::size_t done = 0;
        while (done < bytes.size()) {
          const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
          ULONG written = 0;
          const HRESULT hr = stream->Write(bytes.data() + done, chunk, &written);
          if (FAILED(hr)) return hr;
          if (written == 0 || written > chunk) return E_FAIL;
          done += written;
        }
        return S_OK;
      }
      default:
        return E_INVALIDARG;
    }
  });
}

HRESULT Document::get_documentElement(IXMLDOMElement** element) {
  return Guard([&] {
    if (!element) return E_INVALIDARG;
    *element = nullptr;
    SyncPending();
    xmlNodePtr root = xmlDocGetRootElement(m_doc);
    return root ? WrapNodeAs(root, element) : S_FALSE;
  });
}

HRESULT Document::createElement(BSTR tagName, IXMLDOMElement** element) {
  return Guard([&] {
    if (!element) return E_INVALIDARG;
    *element = nullptr;
    SyncPending();
    const std::string name = Utf8(tagName);
    if (name.empty() || xmlValidateName(X(name), 0) != 0) return E_FAIL;
    xmlNodePtr n = xmlNewDocNode(m_doc, nullptr, X(name), nullptr);
    if (!n) throw std::bad_alloc();
    AddNewOrphan(n);
    return WrapNodeAs(n, element);
  });
}

HRESULT Document::createAttribute(BSTR name, IXMLDOMAttribute** attribute) {
  return Guard([&] {
    if (!attribute) return E_INVALIDARG;
    *attribute = nullptr;
    SyncPending();
    const std::string qname = Utf8(name);
    if (qname.empty() || xmlValidateName(X(qname), 0) != 0) return E_FAIL;
    if (qname == "xmlns" || qname.compare(0, 6, "xmlns:") == 0) {
      const std::string prefix = qname.size() > 6 ? qname.substr(6) : std::string();
      if (qname != "xmlns" && (xmlValidateNCName(X(prefix), 0) != 0 || prefix == "xmlns")) return E_FAIL;
      xmlNsPtr record = tree::NewDeclaration(qname == "xmlns" ? nullptr : X(prefix), BAD_CAST "");
      try {
        *attribute = new NamespaceObject(this, record);
      } catch (...) {
        xmlFreeNs(record);
        throw;
      }
      return S_OK;
    }
    xmlAttrPtr attr = xmlNewDocProp(m_doc, X(qname), nullptr);
    if (!attr) throw std::bad_alloc();
    AddNewOrphan(reinterpret_cast<xmlNodePtr>(attr));
    return WrapNodeAs(reinterpret_cast<xmlNodePtr>(attr), attribute);
  });
}

HRESULT Document::createNode(VARIANT type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) {
  return Guard([&]() -> HRESULT {
    if (!node) return E_INVALIDARG;
    *node = nullptr;
    SyncPending();
    int nodeType = NODE_INVALID;
    if (!NodeTypeOf(type, &nodeType)) return E_INVALIDARG;
    const std::string qname = Utf8(name);
    const std::string uri = Utf8(namespaceURI);
    std::string prefix;
    std::string local;
    xmlNodePtr created = nullptr;
    switch (nodeType) {
      case NODE_ELEMENT: {
        if (!SplitQName(qname, &prefix, &local) || prefix == "xmlns") return E_FAIL;
        if (uri.empty() && !prefix.empty()) return E_INVALIDARG;  // a prefix needs a namespace
        xmlNsPtr ns = uri.empty() ? nullptr : m_pool.Get(prefix.empty() ? nullptr : X(prefix), X(uri));
        created = xmlNewDocNode(m_doc, ns, X(local), nullptr);
        break;
      }
      case NODE_ATTRIBUTE: {
        if (!SplitQName(qname, &prefix, &local)) return E_FAIL;
        if (qname == "xmlns" || prefix == "xmlns") {
          CComPtr<IXMLDOMAttribute> declaration;
          const HRESULT hr = createAttribute(name, &declaration);
          if (FAILED(hr)) return hr;
          *node = declaration.Detach();
          return S_OK;
        }
        if (uri.empty() && !prefix.empty()) return E_INVALIDARG;
        xmlAttrPtr attr = xmlNewDocProp(m_doc, X(uri.empty() ? qname : local), nullptr);
        if (attr && !uri.empty()) {
          try {
            attr->ns = m_pool.Get(prefix.empty() ? nullptr : X(prefix), X(uri));
          } catch (...) {
            xmlFreeProp(attr);
            throw;
          }
        }
        created = reinterpret_cast<xmlNodePtr>(attr);
        break;
      }
      case NODE_TEXT:
        created = xmlNewDocText(m_doc, BAD_CAST "");
        break;
      case NODE_PROCESSING_INSTRUCTION:
        // The name is the target; the text is set afterwards.
        if (qname.empty() || xmlValidateName(X(qname), 0) != 0) return E_FAIL;
        created = xmlNewDocPI(m_doc, X(qname), nullptr);
        break;
      case NODE_CDATA_SECTION:
      case NODE_ENTITY_REFERENCE:
      case NODE_COMMENT:
      case NODE_DOCUMENT:
      case NODE_DOCUMENT_TYPE:
      case NODE_DOCUMENT_FRAGMENT:
        return E_NOTIMPL;  // nothing here creates these
      default:
        return E_INVALIDARG;
    }
    if (!created) throw std::bad_alloc();
    AddNewOrphan(created);
    return WrapNode(created, node);
  });
}

HRESULT Document::get_parseError(IXMLDOMParseError** error) {
  return Guard([&] {
    if (!error) return E_INVALIDARG;
    SyncPending();  // bytes written into the document's stream may have failed to parse
    *error = new ParseError(m_parseError);
    return S_OK;
  });
}

HRESULT Document::get_async(VARIANT_BOOL* isAsync) {
  if (!isAsync) return E_INVALIDARG;
  *isAsync = m_async;
  return S_OK;
}

HRESULT Document::put_async(VARIANT_BOOL isAsync) {
  m_async = isAsync ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT Document::setProperty(BSTR name, VARIANT value) {
  return Guard([&] {
    const std::wstring_view property = BstrView(name);
    const VARIANT* v = &Deref(value);
    if (property == L"SelectionLanguage") {
      // MSXML 6 selects with XPath only.
      return (v->vt == VT_BSTR && BstrView(v->bstrVal) == L"XPath") ? S_OK : E_FAIL;
    }
    if (property == L"SelectionNamespaces") {
      if (v->vt != VT_BSTR) return E_FAIL;
      std::vector<std::pair<std::string, std::string>> bindings;
      if (!ParseSelectionNamespaces(BstrView(v->bstrVal), &bindings)) return E_FAIL;
      m_selectionNs.swap(bindings);
      m_selectionNsText.assign(BstrView(v->bstrVal));
      return S_OK;
    }
    return E_FAIL;
  });
}

HRESULT Document::getProperty(BSTR name, VARIANT* value) {
  return Guard([&] {
    if (!value) return E_INVALIDARG;
    ::VariantInit(value);
    const std::wstring_view property = BstrView(name);
    BSTR text = nullptr;
    HRESULT hr = E_FAIL;
    if (property == L"SelectionLanguage") {
      hr = ReturnBstr(std::wstring_view(L"XPath"), &text);
    } else if (property == L"SelectionNamespaces") {
      hr = ReturnBstr(std::wstring_view(m_selectionNsText), &text);
    }
    if (FAILED(hr)) return hr;
    value->vt = VT_BSTR;
    value->bstrVal = text;
    return S_OK;
  });
}

HRESULT CreateDOMDocument60(REFIID riid, void** ppv) {
  return Guard([&] {
    CComPtr<IXMLDOMDocument2> doc;
    doc.Attach(new Document());
    return doc->QueryInterface(riid, ppv);
  });
}

}  // namespace msxml
}  // namespace platform
