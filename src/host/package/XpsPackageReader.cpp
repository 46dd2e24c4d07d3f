#include "host/package/XpsPackageReader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>
#include <stdlib.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>

#include "host/core/HostError.h"
#include "host/core/XmlParse.h"
#include "host/package/PartNames.h"
#include "host/package/XpsParts.h"

namespace host {

namespace {

const HRESULT kBadPackage = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

constexpr const char* kStartPart = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
constexpr const char* kStartPartOpenXps = "http://schemas.openxps.org/oxps/v1.0/fixedrepresentation";
constexpr const char* kPrintTicketRel = "http://schemas.microsoft.com/xps/2005/06/printticket";
constexpr const char* kPrintTicketRelOpenXps = "http://schemas.openxps.org/oxps/v1.0/printticket";
constexpr const char* kRequiredResource = "http://schemas.microsoft.com/xps/2005/06/required-resource";
constexpr const char* kRequiredResourceOpenXps = "http://schemas.openxps.org/oxps/v1.0/required-resource";
constexpr const char* kThumbnailRel = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";

// Limits that keep a hostile package from exhausting memory: markup the host
// parses itself is read whole, and an entry over the floor may not expand more
// than the ratio (deflate itself stays near 1:1000 at most; real parts stay far below).
constexpr std::size_t kMarkupLimit = 64u << 20;
constexpr zip_uint64_t kRatioFloor = 1u << 20;
constexpr zip_uint64_t kMaxRatio = 200;
// The same bound over the whole package, so that many small entries cannot add up to a bomb.
constexpr zip_uint64_t kPackageRatioFloor = 16u << 20;

[[noreturn]] void Bad(const std::string& message) { throw HostError(kBadPackage, message); }

bool IsRequiredType(const std::string& type) {
  return type == kStartPart || type == kStartPartOpenXps || type == kPrintTicketRel || type == kPrintTicketRelOpenXps ||
         type == kRequiredResource || type == kRequiredResourceOpenXps;
}
bool IsTicketType(const std::string& type) { return type == kPrintTicketRel || type == kPrintTicketRelOpenXps; }
bool IsResourceType(const std::string& type) { return type == kRequiredResource || type == kRequiredResourceOpenXps; }

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A parsed XML part; DTDs and network access are refused.
class XmlDocument {
 public:
  XmlDocument(const std::string& part, const std::vector<BYTE>& bytes) {
    XmlParse parsed = ParseXml(bytes.data(), bytes.size());
    if (parsed.hasDtd) Bad("the part '" + part + "' holds a DTD, which XPS markup may not");
    if (!parsed.doc) {
      Bad("the part '" + part + "' is not well-formed XML (line " + std::to_string(parsed.line) + ": " +
          (parsed.message.empty() ? "unreadable" : parsed.message) + ")");
    }
    m_doc = std::move(parsed.doc);
  }
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  xmlNodePtr Root() const { return xmlDocGetRootElement(m_doc.get()); }

 private:
  XmlDocPtr m_doc;
};

std::string LocalName(xmlNodePtr node) { return node && node->name ? reinterpret_cast<const char*>(node->name) : ""; }

std::string Attribute(xmlNodePtr node, const char* name) {
  xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return "";
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// A reference of a markup part, resolved; a bad one is reported with the part that holds it.
std::string ResolveIn(const std::string& part, const std::string& reference) {
  try {
    return ResolvePartName(part, reference);
  } catch (const HostError& e) {
    throw HostError(e.Hresult(), "in '" + part + "', " + e.what());
  }
}

// A part the package hands out as a page, resource, PrintTicket or thumbnail
// may not carry a name the package keeps for its own structure: written out, it
// would stand beside (or in place of) the package's own part of that name.
void CheckNotReserved(const std::string& name, const std::string& what) {
  if (IsReservedPartName(name)) Bad(what + " '" + name + "' has a name that the package keeps for its own structure");
}

// The fixed page content type of XPS and its OpenXPS counterpart both end so.
bool IsFixedPageType(const std::string& type) {
  const std::string lower = Lower(type);
  const std::string ending = "fixedpage+xml";
  return lower.size() > ending.size() && lower.compare(lower.size() - ending.size(), ending.size(), ending) == 0;
}

template <class F>
void ForEachChildElement(xmlNodePtr parent, const char* name, F&& f) {
  for (xmlNodePtr child = parent ? parent->children : nullptr; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && LocalName(child) == name) f(child);
  }
}

}  // namespace

// The zip file of a package: its entries by part name (interleaved pieces joined),
// its content types, and the lock every libzip call takes.
class ZipPackage {
 public:
  struct Entry {
    std::string name;  // the part name
    std::vector<zip_uint64_t> indices;
    zip_uint64_t size = 0;
  };

  ZipPackage(const std::string& path, bool removeWhenDone) : m_path(path), m_remove(removeWhenDone) {
    int code = 0;
    m_zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!m_zip) {
      zip_error_t error;
      zip_error_init_with_code(&error, code);
      const std::string reason = zip_error_strerror(&error);
      zip_error_fini(&error);
      if (m_remove) ::unlink(path.c_str());
      Bad("the file is not a readable XPS package (zip: " + reason + ")");
    }
    try {
      Index();
    } catch (...) {
      Close();
      throw;
    }
  }
  ~ZipPackage() { Close(); }

  const Entry* Find(const std::string& part) const {
    const auto found = m_entries.find(PartNameKey(part));
    return found == m_entries.end() ? nullptr : &found->second;
  }
  std::string ContentTypeOf(const std::string& part) const {
    const auto found = m_overrides.find(PartNameKey(part));
    if (found != m_overrides.end()) return found->second;
    const auto byExtension = m_defaults.find(PartExtension(part));
    return byExtension == m_defaults.end() ? std::string() : byExtension->second;
  }
  void SetContentTypes(std::map<std::string, std::string> defaults, std::map<std::string, std::string> overrides) {
    m_defaults = std::move(defaults);
    m_overrides = std::move(overrides);
  }

  HRESULT Damage(const std::string& message) {
    std::function<void(HRESULT, const std::string&)> callback;
    {
      std::lock_guard<std::mutex> lock(m_callbackMutex);
      callback = m_onDamage;
    }
    if (callback) callback(kBadPackage, message);
    return kBadPackage;
  }
  void OnDamage(std::function<void(HRESULT, const std::string&)> callback) {
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_onDamage = std::move(callback);
  }

  void CountReads(std::shared_ptr<std::atomic<ULONGLONG>> counter) { m_readCounter = std::move(counter); }
  zip_uint64_t CompressedTotal() const { return m_compressedTotal; }
  // A piece read to its end counts with its compressed size (called under Mutex()).
  void PieceRead(zip_uint64_t index) {
    zip_stat_t st;
    if (m_readCounter && zip_stat_index(m_zip, index, 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_SIZE)) {
      *m_readCounter += st.comp_size;
    }
  }

  std::mutex& Mutex() { return m_mutex; }
  zip_t* Zip() { return m_zip; }

 private:
  void Close() {
    if (m_zip) zip_discard(m_zip);
    m_zip = nullptr;
    if (m_remove) ::unlink(m_path.c_str());
  }

  void Index() {
    static const std::regex kPiece(R"(^(.*)/\[([0-9]{1,9})\](\.last)?\.piece$)", std::regex::icase);
    struct Piece {
      zip_uint64_t index;
      bool last;
      zip_uint64_t size;
    };
    std::map<std::string, std::pair<std::string, std::map<long, Piece>>> pieces;
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t st;
      if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
        Bad("the zip entry " + std::to_string(i) + " cannot be read");
      }
      const std::string raw = st.name;
      if (!raw.empty() && raw.back() == '/') continue;  // a folder entry
      std::string name;
      try {
        name = ResolvePartName("/", "/" + raw);
      } catch (const HostError&) {
        Bad("the zip entry '" + raw + "' has a name that escapes the package");
      }
      if (raw.empty() || raw[0] == '/' || name != "/" + raw) {
        Bad("the zip entry '" + raw + "' has a name that escapes the package");
      }
      if ((st.valid & ZIP_STAT_SIZE) && (st.valid & ZIP_STAT_COMP_SIZE) && st.size > kRatioFloor &&
          st.size / std::max<zip_uint64_t>(st.comp_size, 1) > kMaxRatio) {
        Bad("the zip entry '" + raw + "' claims to expand " + std::to_string(st.size) + " bytes from " +
            std::to_string(st.comp_size) + " (refused as a zip bomb)");
      }
      std::smatch match;
      if (std::regex_match(name, match, kPiece)) {
        auto& group = pieces[PartNameKey(match[1].str())];
        group.first = match[1].str();
        const long number = std::stol(match[2].str());
        if (!group.second.emplace(number, Piece{static_cast<zip_uint64_t>(i), match[3].matched, st.size}).second) {
          Bad("the interleaved part '" + group.first + "' has the piece " + std::to_string(number) + " twice");
        }
        continue;
      }
      Add(name, {static_cast<zip_uint64_t>(i)}, st.size);
    }
    zip_uint64_t expanded = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
      zip_stat_t st;
      if (zip_stat_index(m_zip, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_COMP_SIZE)) {
        m_compressedTotal += st.comp_size;
        expanded += st.size;
      }
    }
    if (expanded > kPackageRatioFloor && expanded / std::max<zip_uint64_t>(m_compressedTotal, 1) > kMaxRatio) {
      Bad("the package claims to expand " + std::to_string(expanded) + " bytes from " +
          std::to_string(m_compressedTotal) + " (refused as a zip bomb)");
    }
    for (auto& [key, group] : pieces) {
      std::vector<zip_uint64_t> indices;
      zip_uint64_t size = 0;
      long expected = 0;
      bool ended = false;
      for (const auto& [number, piece] : group.second) {
        if (number != expected++ || ended) Bad("the interleaved part '" + group.first + "' is missing pieces");
        indices.push_back(piece.index);
        size += piece.size;
        ended = piece.last;
      }
      if (!ended) Bad("the interleaved part '" + group.first + "' has no last piece");
      Add(group.first, std::move(indices), size);
    }
  }

  void Add(const std::string& name, std::vector<zip_uint64_t> indices, zip_uint64_t size) {
    if (!m_entries.emplace(PartNameKey(name), Entry{name, std::move(indices), size}).second) {
      Bad("the part '" + name + "' appears twice in the package");
    }
  }

  std::string m_path;
  bool m_remove;
  zip_t* m_zip = nullptr;
  std::mutex m_mutex;
  std::map<std::string, Entry> m_entries;
  std::map<std::string, std::string> m_defaults;   // by lower-case extension
  std::map<std::string, std::string> m_overrides;  // by part name key
  std::mutex m_callbackMutex;
  std::function<void(HRESULT, const std::string&)> m_onDamage;
  std::shared_ptr<std::atomic<ULONGLONG>> m_readCounter;
  zip_uint64_t m_compressedTotal = 0;
};

namespace {

// Reads one part from the zip, piece after piece; the declared sizes are checked
// against what the entries really hold.
class ZipEntryStream : public ComObject<IPrintReadStream> {
 public:
  ZipEntryStream(std::shared_ptr<ZipPackage> zip, const ZipPackage::Entry* entry)
      : m_zip(std::move(zip)), m_entry(entry) {}
  ~ZipEntryStream() override { CloseFile(); }

  HRESULT STDMETHODCALLTYPE Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) override {
    LONGLONG target = dlibMove;
    if (dwOrigin == STREAM_SEEK_CUR) {
      target += static_cast<LONGLONG>(m_position);
    } else if (dwOrigin == STREAM_SEEK_END) {
      target += static_cast<LONGLONG>(m_entry->size);
    } else if (dwOrigin != STREAM_SEEK_SET) {
      return STG_E_INVALIDFUNCTION;
    }
    if (target < 0) return STG_E_INVALIDFUNCTION;
    if (static_cast<ULONGLONG>(target) < m_position) {  // back to the start, then forward
      CloseFile();
      m_piece = 0;
      m_position = 0;
    }
    BYTE scratch[16384];
    while (m_position < static_cast<ULONGLONG>(target)) {
      ULONG read = 0;
      BOOL end = FALSE;
      const ULONGLONG left = static_cast<ULONGLONG>(target) - m_position;
      const HRESULT hr = ReadBytes(scratch, static_cast<ULONG>(std::min<ULONGLONG>(sizeof scratch, left)), &read, &end);
      if (FAILED(hr)) return hr;
      if (read == 0) break;  // past the end: stay at the end
    }
    if (plibNewPosition) *plibNewPosition = m_position;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) override {
    if (pcbRead) *pcbRead = 0;
    if (pbEndOfFile) *pbEndOfFile = FALSE;
    if (!pvBuffer || !pcbRead || !pbEndOfFile) return E_POINTER;
    if (FAILED(m_failure)) return m_failure;
    BYTE* out = static_cast<BYTE*>(pvBuffer);
    ULONG done = 0;
    while (done < cbRequested && m_piece < m_entry->indices.size()) {
      std::string error;
      zip_int64_t n = 0;
      {
        std::lock_guard<std::mutex> lock(m_zip->Mutex());
        if (!m_file) m_file = zip_fopen_index(m_zip->Zip(), m_entry->indices[m_piece], 0);
        if (!m_file) {
          error = std::string("cannot be opened (zip: ") + zip_strerror(m_zip->Zip()) + ")";
        } else {
          n = zip_fread(m_file, out + done, cbRequested - done);
          if (n < 0) error = std::string("is damaged (zip: ") + zip_file_strerror(m_file) + ")";
          if (n == 0) {
            zip_fclose(m_file);
            m_file = nullptr;
            m_zip->PieceRead(m_entry->indices[m_piece]);
            ++m_piece;
            continue;
          }
        }
      }
      if (!error.empty()) return Fail(error);
      done += static_cast<ULONG>(n);
      m_position += static_cast<ULONGLONG>(n);
      if (m_position > m_entry->size) return Fail("holds more bytes than its declared size");
    }
    if (m_piece >= m_entry->indices.size() && m_position != m_entry->size) {
      return Fail("holds fewer bytes than its declared size");
    }
    *pcbRead = done;
    *pbEndOfFile = m_piece >= m_entry->indices.size() ? TRUE : FALSE;
    return S_OK;
  }

 private:
  HRESULT Fail(const std::string& what) {
    CloseFile();
    m_failure = m_zip->Damage("the part '" + m_entry->name + "' " + what);
    return m_failure;
  }
  void CloseFile() {
    if (m_file) {
      std::lock_guard<std::mutex> lock(m_zip->Mutex());
      zip_fclose(m_file);
      m_file = nullptr;
    }
  }

  std::shared_ptr<ZipPackage> m_zip;
  const ZipPackage::Entry* m_entry;
  std::size_t m_piece = 0;
  zip_file_t* m_file = nullptr;
  ULONGLONG m_position = 0;
  HRESULT m_failure = S_OK;
};

class ZipEntryContent : public PartContent {
 public:
  ZipEntryContent(std::shared_ptr<ZipPackage> zip, const ZipPackage::Entry* entry)
      : m_zip(std::move(zip)), m_entry(entry) {}
  HRESULT Open(IPrintReadStream** stream) const override {
    if (!stream) return E_POINTER;
    *stream = MakeCom<ZipEntryStream>(m_zip, m_entry).Detach();
    return S_OK;
  }

 private:
  std::shared_ptr<ZipPackage> m_zip;
  const ZipPackage::Entry* m_entry;
};

}  // namespace

// Streams the Source attributes of a markup part's references (a document's
// PageContent elements), so that a document of any length is never held whole.
class ReferenceReader {
 public:
  ReferenceReader(CComPtr<IPrintReadStream> stream, std::string part, const char* root, const char* child)
      : m_stream(std::move(stream)), m_part(std::move(part)), m_root(root), m_child(child) {
    m_reader = xmlReaderForIO(&ReferenceReader::Read, nullptr, this, m_part.c_str(), nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!m_reader) throw HostError(E_OUTOFMEMORY, "the part '" + m_part + "' cannot be read");
    xmlTextReaderSetStructuredErrorHandler(m_reader, &ReferenceReader::OnError, this);
  }
  ~ReferenceReader() { xmlFreeTextReader(m_reader); }
  ReferenceReader(const ReferenceReader&) = delete;
  ReferenceReader& operator=(const ReferenceReader&) = delete;

  // The next reference's Source; false at the end of the markup. Throws HostError.
  bool Next(std::string* source) {
    for (;;) {
      const int status = xmlTextReaderRead(m_reader);
      if (status == 0) {
        if (!m_sawRoot) Bad("the part '" + m_part + "' is not a " + Describe());
        return false;
      }
      if (status < 0) {
        if (FAILED(m_readFailure)) throw HostError(m_readFailure, "the part '" + m_part + "' cannot be read");
        Bad("the part '" + m_part + "' is not well-formed XML (" + (m_error.empty() ? "unreadable" : m_error) + ")");
      }
      const int type = xmlTextReaderNodeType(m_reader);
      if (type == XML_READER_TYPE_DOCUMENT_TYPE) Bad("the part '" + m_part + "' holds a DTD, which XPS markup may not");
      if (type != XML_READER_TYPE_ELEMENT) continue;
      const std::string name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(m_reader));
      const int depth = xmlTextReaderDepth(m_reader);
      if (depth == 0) {
        if (name != m_root) Bad("the part '" + m_part + "' is not a " + Describe());
        m_sawRoot = true;
      } else if (depth == 1 && name == m_child) {
        xmlChar* value = xmlTextReaderGetAttribute(m_reader, reinterpret_cast<const xmlChar*>("Source"));
        *source = value ? reinterpret_cast<const char*>(value) : "";
        xmlFree(value);
        return true;
      }
    }
  }

 private:
  std::string Describe() const { return m_root == std::string("FixedDocument") ? "fixed document" : m_root; }
  static int Read(void* context, char* buffer, int size) {
    auto* self = static_cast<ReferenceReader*>(context);
    ULONG read = 0;
    BOOL end = FALSE;
    const HRESULT hr = self->m_stream->ReadBytes(buffer, static_cast<ULONG>(size), &read, &end);
    if (FAILED(hr)) {
      self->m_readFailure = hr;
      return -1;
    }
    return static_cast<int>(read);
  }
  static void OnError(void* context, xmlErrorPtr error) {
    auto* self = static_cast<ReferenceReader*>(context);
    if (!self->m_error.empty() || !error || !error->message) return;
    self->m_error = "line " + std::to_string(error->line) + ": " + error->message;
    while (!self->m_error.empty() && (self->m_error.back() == '\n' || self->m_error.back() == ' ')) self->m_error.pop_back();
  }

  CComPtr<IPrintReadStream> m_stream;
  std::string m_part;
  const char* m_root;
  const char* m_child;
  xmlTextReaderPtr m_reader = nullptr;
  bool m_sawRoot = false;
  std::string m_error;
  HRESULT m_readFailure = S_OK;
};

XpsPackageReader::XpsPackageReader(const std::string& path, bool removeWhenDone)
    : m_zip(std::make_shared<ZipPackage>(path, removeWhenDone)) {
  // Content types.
  const std::string typesPart = "/[Content_Types].xml";
  if (!m_zip->Find(typesPart)) Bad("the package has no content types part '" + typesPart + "'");
  {
    XmlDocument types(typesPart, ReadPart(typesPart, kMarkupLimit));
    if (LocalName(types.Root()) != "Types") Bad("the part '" + typesPart + "' is not a content types part");
    std::map<std::string, std::string> defaults, overrides;
    ForEachChildElement(types.Root(), "Default", [&](xmlNodePtr node) {
      defaults[Lower(Attribute(node, "Extension"))] = Attribute(node, "ContentType");
    });
    ForEachChildElement(types.Root(), "Override", [&](xmlNodePtr node) {
      overrides[PartNameKey(Attribute(node, "PartName"))] = Attribute(node, "ContentType");
    });
    m_zip->SetContentTypes(std::move(defaults), std::move(overrides));
  }

  // The start part: the fixed document sequence.
  for (const Relationship& r : RelationshipsOf("/")) {
    if ((r.type == kStartPart || r.type == kStartPartOpenXps) && m_sequenceName.empty()) m_sequenceName = r.target;
    if (r.type == kThumbnailRel && m_thumbnail.empty() && m_zip->Find(r.target)) m_thumbnail = r.target;
  }
  if (m_sequenceName.empty()) Bad("the package names no fixed document sequence in '/_rels/.rels'");
  if (!m_zip->Find(m_sequenceName)) Bad("the start part '" + m_sequenceName + "' is missing from the package");

  XmlDocument sequence(m_sequenceName, ReadPart(m_sequenceName, kMarkupLimit));
  if (LocalName(sequence.Root()) != "FixedDocumentSequence") {
    Bad("the start part '" + m_sequenceName + "' is not a fixed document sequence");
  }
  ForEachChildElement(sequence.Root(), "DocumentReference", [&](xmlNodePtr node) {
    const std::string document = ResolveIn(m_sequenceName, Attribute(node, "Source"));
    if (!m_zip->Find(document)) {
      Bad("the fixed document '" + document + "' that '" + m_sequenceName + "' names is missing");
    }
    m_documents.push_back(document);
  });
}

XpsPackageReader::~XpsPackageReader() = default;

void XpsPackageReader::OnDamage(std::function<void(HRESULT, const std::string&)> callback) {
  m_zip->OnDamage(std::move(callback));
}

void XpsPackageReader::CountReads(std::shared_ptr<std::atomic<ULONGLONG>> counter) {
  m_zip->CountReads(std::move(counter));
}

ULONGLONG XpsPackageReader::CompressedSize() const { return m_zip->CompressedTotal(); }

std::string XpsPackageReader::ContentTypeOf(const std::string& part) const { return m_zip->ContentTypeOf(part); }

std::vector<BYTE> XpsPackageReader::ReadPart(const std::string& part, std::size_t limit) {
  const ZipPackage::Entry* entry = m_zip->Find(part);
  if (!entry) Bad("the part '" + part + "' is missing from the package");
  if (entry->size > limit) Bad("the part '" + part + "' is too large to read (" + std::to_string(entry->size) + " bytes)");
  CComPtr<IPrintReadStream> stream;
  stream.Attach(MakeCom<ZipEntryStream>(m_zip, entry).Detach());
  std::vector<BYTE> bytes(static_cast<std::size_t>(entry->size));
  std::size_t done = 0;
  BOOL end = FALSE;
  while (!end) {
    BYTE scratch[16384];
    ULONG read = 0;
    const HRESULT hr = stream->ReadBytes(scratch, sizeof scratch, &read, &end);
    if (FAILED(hr)) throw HostError(hr, "the part '" + part + "' cannot be read");
    if (done + read > bytes.size()) Bad("the part '" + part + "' holds more bytes than its declared size");
    std::copy(scratch, scratch + read, bytes.begin() + static_cast<std::ptrdiff_t>(done));
    done += read;
  }
  bytes.resize(done);
  return bytes;
}

std::vector<Relationship> XpsPackageReader::RelationshipsOf(const std::string& part) {
  std::vector<Relationship> result;
  const std::string relsPart = RelationshipsPartName(part);
  if (!m_zip->Find(relsPart)) return result;
  XmlDocument rels(relsPart, ReadPart(relsPart, kMarkupLimit));
  if (LocalName(rels.Root()) != "Relationships") Bad("the part '" + relsPart + "' is not a relationships part");
  ForEachChildElement(rels.Root(), "Relationship", [&](xmlNodePtr node) {
    const std::string type = Attribute(node, "Type");
    const std::string target = Attribute(node, "Target");
    if (Attribute(node, "TargetMode") == "External") {
      if (IsRequiredType(type)) Bad("the relationship of '" + part + "' to '" + target + "' points outside the package");
      return;
    }
    std::string resolved;
    try {
      resolved = ResolvePartName(part == "/" ? "/" : part, target);
    } catch (const HostError& e) {
      if (!IsRequiredType(type)) return;  // what the host does not follow cannot hurt
      Bad("in '" + relsPart + "', " + e.what());
    }
    result.push_back({type, resolved});
  });
  return result;
}

CComPtr<IPartPrintTicket> XpsPackageReader::TicketOf(const std::vector<Relationship>& relationships) {
  for (const Relationship& r : relationships) {
    if (!IsTicketType(r.type)) continue;
    const ZipPackage::Entry* entry = m_zip->Find(r.target);
    if (!entry) Bad("the PrintTicket '" + r.target + "' is missing from the package");
    CheckNotReserved(entry->name, "the PrintTicket");
    CComPtr<IUnknown>& ticket = m_shared[entry];
    if (!ticket) ticket = MakePrintTicketPart(entry->name, std::make_shared<ZipEntryContent>(m_zip, entry)).p;
    return CComQIPtr<IPartPrintTicket>(ticket.p);
  }
  return nullptr;
}

CComPtr<IUnknown> XpsPackageReader::MakePage(const std::string& name) {
  const ZipPackage::Entry* entry = m_zip->Find(name);
  if (!entry) Bad("the fixed page '" + name + "' is missing from the package");
  CheckNotReserved(entry->name, "the fixed page");
  std::string pageType = m_zip->ContentTypeOf(entry->name);
  if (pageType.empty()) pageType = ContentTypeForExtension(PartExtension(entry->name));
  if (!IsFixedPageType(pageType)) {
    Bad("the part '" + entry->name + "' that a page of '" + m_documents[m_document] + "' names is not a fixed page (" +
        (pageType.empty() ? std::string("no content type") : "content type " + pageType) + ")");
  }
  const std::vector<Relationship> relationships = RelationshipsOf(entry->name);
  std::vector<CComPtr<IUnknown>> resources;
  for (const Relationship& r : relationships) {
    if (!IsResourceType(r.type)) continue;
    const ZipPackage::Entry* resource = m_zip->Find(r.target);
    if (!resource) Bad("the resource '" + r.target + "' of the page '" + entry->name + "' is missing");
    CheckNotReserved(resource->name, "the resource of the page '" + entry->name + "' named");
    // One part object per entry, whichever pages use it: the writer then knows
    // a shared resource by its object and writes it once without reading it again.
    CComPtr<IUnknown>& part = m_shared[resource];
    if (!part) {
      std::string type = m_zip->ContentTypeOf(resource->name);
      if (type.empty()) type = ContentTypeForExtension(PartExtension(resource->name));
      part = MakeResourcePart(resource->name, type, std::make_shared<ZipEntryContent>(m_zip, resource));
    }
    resources.push_back(part);
  }
  CComPtr<IPartPrintTicket> ticket = TicketOf(relationships);
  return CComPtr<IUnknown>(
      MakeFixedPagePart(entry->name, std::make_shared<ZipEntryContent>(m_zip, entry), ticket, resources).p);
}

CComPtr<IUnknown> XpsPackageReader::Next() {
  if (m_step == 0) {
    m_step = 1;
    CComPtr<IPartThumbnail> thumbnail;
    if (!m_thumbnail.empty()) {
      const ZipPackage::Entry* entry = m_zip->Find(m_thumbnail);
      CheckNotReserved(entry->name, "the thumbnail");
      std::string type = m_zip->ContentTypeOf(entry->name);
      if (type.empty()) type = ContentTypeForExtension(PartExtension(entry->name));
      thumbnail = MakeThumbnailPart(entry->name, type, std::make_shared<ZipEntryContent>(m_zip, entry));
    }
    return CComPtr<IUnknown>(MakeXpsDocumentPart(thumbnail).p);
  }
  if (m_step == 1) {
    m_step = 2;
    const ZipPackage::Entry* entry = m_zip->Find(m_sequenceName);
    return CComPtr<IUnknown>(MakeFixedDocumentSequencePart(entry->name, std::make_shared<ZipEntryContent>(m_zip, entry),
                                                           TicketOf(RelationshipsOf(entry->name)))
                                 .p);
  }
  while (m_step == 2 && m_document < m_documents.size()) {
    const std::string& name = m_documents[m_document];
    if (!m_pages) {
      const ZipPackage::Entry* entry = m_zip->Find(name);
      CComPtr<IPrintReadStream> markup;
      markup.Attach(MakeCom<ZipEntryStream>(m_zip, entry).Detach());
      m_pages = std::make_unique<ReferenceReader>(markup, entry->name, "FixedDocument", "PageContent");
      return CComPtr<IUnknown>(MakeFixedDocumentPart(entry->name, std::make_shared<ZipEntryContent>(m_zip, entry),
                                                     TicketOf(RelationshipsOf(entry->name)))
                                   .p);
    }
    std::string source;
    if (m_pages->Next(&source)) return MakePage(ResolveIn(name, source));
    m_pages.reset();
    ++m_document;
  }
  m_step = 3;
  return nullptr;
}

std::string SpoolToTemporaryFile(IPrintReadStream* stream) {
  std::string pattern = (std::filesystem::temp_directory_path() / "xpspipeline-spool-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());  // mode 0600, created exclusively
  if (fd < 0) throw HostError(HresultFromErrno(errno), "cannot create a temporary file to spool the package");
  std::vector<BYTE> buffer(1 << 16);
  HRESULT failure = S_OK;
  BOOL end = FALSE;
  while (!end && SUCCEEDED(failure)) {
    ULONG read = 0;
    failure = stream->ReadBytes(buffer.data(), static_cast<ULONG>(buffer.size()), &read, &end);
    for (ULONG done = 0; SUCCEEDED(failure) && done < read;) {
      const ssize_t n = ::write(fd, buffer.data() + done, read - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = HresultFromErrno(errno);
      } else {
        done += static_cast<ULONG>(n);
      }
    }
  }
  ::close(fd);
  if (FAILED(failure)) {
    ::unlink(pattern.c_str());
    throw HostError(failure, "cannot spool the package to a temporary file");
  }
  return pattern;
}

PackageProvider::PackageProvider(const std::string& path, std::shared_ptr<JobControl> job)
    : m_path(path), m_job(std::move(job)) {}

PackageProvider::PackageProvider(IPrintReadStream* stream, std::shared_ptr<JobControl> job)
    : m_stream(stream), m_job(std::move(job)) {}

PackageProvider::~PackageProvider() = default;

void PackageProvider::Open() {
  const bool spooled = m_stream != nullptr;
  const std::string path = spooled ? SpoolToTemporaryFile(m_stream) : m_path;
  m_stream.Release();
  m_reader = std::make_unique<XpsPackageReader>(path, spooled);
  m_reader->CountReads(m_bytesRead);
  *m_bytesTotal = m_reader->CompressedSize();
  std::weak_ptr<JobControl> job = m_job;
  m_reader->OnDamage([job](HRESULT hr, const std::string& message) {
    if (auto j = job.lock()) j->Fail(hr, message);
  });
}

HRESULT STDMETHODCALLTYPE PackageProvider::GetXpsPart(IUnknown** ppIXpsPart) {
  if (!ppIXpsPart) return E_POINTER;
  *ppIXpsPart = nullptr;
  return RunForJob(*m_job, m_failure, "the XPS package cannot be read: ", [&] {
    if (!m_reader) Open();
    *ppIXpsPart = m_reader->Next().Detach();
    ReadingPartRecord::NoteHanded(*ppIXpsPart);
  });
}

}  // namespace host
