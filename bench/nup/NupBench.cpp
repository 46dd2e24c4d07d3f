#include "NupBench.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <libxml/xmlreader.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>

#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace nupbench {

namespace {

fs::path FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t begin = 0;
  while (begin <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', begin), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(begin, end - begin)) / name;
    if (end > begin && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    begin = end + 1;
  }
  return {};
}

bool UpToDate(const fs::path& file, const fs::path& source) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) == 0) return false;
  return fs::last_write_time(file, ec) >= fs::last_write_time(source, ec);
}

// Moves a finished file into the cache; across file systems by a copy that is
// renamed into place, so the cache never holds half a file under its own name.
void Install(const fs::path& made, const fs::path& target) {
  std::error_code ec;
  fs::rename(made, target, ec);
  if (!ec) return;
  const fs::path partial = target.string() + ".partial";
  fs::copy_file(made, partial, fs::copy_options::overwrite_existing);
  fs::rename(partial, target);
}

void RunGhostscript(std::vector<std::string> args, const std::string& what) {
  const fs::path gs = FindProgram("gs");
  if (gs.empty()) throw std::runtime_error("Ghostscript (gs) is not installed: cannot make " + what);
  args.insert(args.begin(), {gs.string(), "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER"});
  ChildOptions options;
  options.keepStderr = true;
  const Measure m = RunChild(args, options);
  if (m.status != 0)
    throw std::runtime_error("Ghostscript failed (status " + std::to_string(m.status) + ") making " + what);
}

}  // namespace

Document MakeDocument(const fs::path& cacheDir, const fs::path& program, unsigned pages, unsigned repeat) {
  if (!fs::is_regular_file(program)) throw std::runtime_error("missing PostScript program " + program.string());
  if (pages == 0 || repeat == 0) throw std::invalid_argument("a document needs at least one page");
  fs::create_directories(cacheDir);
  const std::string stem = "pages-" + std::to_string(pages);
  Document doc;
  doc.pages = pages * repeat;
  const fs::path pdf = cacheDir / (stem + ".pdf");
  doc.xps = cacheDir / (repeat == 1 ? stem + ".xps" : stem + "x" + std::to_string(repeat) + ".xps");
  if (repeat == 1) doc.pdf = pdf;

  testsupport::ScratchFolder scratch;
  if (!UpToDate(pdf, program)) {
    const fs::path made = scratch.Path() / "doc.pdf";
    RunGhostscript(
        {"-dPages=" + std::to_string(pages), "-sDEVICE=pdfwrite", "-sOutputFile=" + made.string(), program.string()},
        pdf.string());
    Install(made, pdf);
  }
  if (!UpToDate(doc.xps, pdf)) {
    const fs::path made = scratch.Path() / "doc.xps";
    std::vector<std::string> args{"-sDEVICE=xpswrite", "-sOutputFile=" + made.string()};
    for (unsigned i = 0; i < repeat; ++i) args.push_back(pdf.string());
    RunGhostscript(args, doc.xps.string());
    Install(made, doc.xps);
  }
  return doc;
}

Document MakeDocumentFromPdf(const fs::path& cacheDir, const fs::path& pdf, unsigned pages) {
  if (!fs::is_regular_file(pdf)) throw std::runtime_error("missing PDF " + pdf.string());
  if (pages == 0) throw std::invalid_argument("a document needs at least one page");
  fs::create_directories(cacheDir);
  Document doc;
  doc.pdf = pdf;
  doc.xps = cacheDir / (pdf.stem().string() + "-" + std::to_string(pages) + ".xps");
  if (!UpToDate(doc.xps, pdf)) {
    testsupport::ScratchFolder scratch;
    const fs::path made = scratch.Path() / "doc.xps";
    RunGhostscript({"-sDEVICE=xpswrite", "-dFirstPage=1", "-dLastPage=" + std::to_string(pages),
                    "-sOutputFile=" + made.string(), pdf.string()},
                   doc.xps.string());
    Install(made, doc.xps);
  }
  doc.pages = static_cast<unsigned>(ListPages(doc.xps).size());
  return doc;
}

fs::path FirstExisting(const std::vector<fs::path>& candidates) {
  for (const fs::path& candidate : candidates) {
    if (::access(candidate.c_str(), R_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Reading the input package

namespace {

constexpr const char* kStartPartType = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
constexpr const char* kRequiredResourceType = "http://schemas.microsoft.com/xps/2005/06/required-resource";
constexpr const char* kRelationshipsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kXpsNs = "http://schemas.microsoft.com/xps/2005/06";

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

ZipPtr OpenZip(const fs::path& path) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!z) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    const std::string reason = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw std::runtime_error(path.string() + ": not a readable zip package (" + reason + ")");
  }
  return ZipPtr(z);
}

bool HasPart(zip_t* zip, const std::string& name) { return zip_name_locate(zip, name.c_str(), 0) >= 0; }

std::string ReadPart(zip_t* zip, const std::string& name) {
  zip_stat_t st;
  if (zip_stat(zip, name.c_str(), 0, &st) != 0) throw std::runtime_error("missing part /" + name);
  // Only the package's structure parts are read whole; pages are streamed.
  constexpr zip_uint64_t kMaxStructurePart = 64 << 20;
  if (st.size > kMaxStructurePart) throw std::runtime_error("part /" + name + " is too large");
  zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
  if (!f) throw std::runtime_error("cannot open part /" + name + ": " + zip_strerror(zip));
  std::string bytes(static_cast<std::size_t>(st.size), '\0');
  const zip_int64_t n = zip_fread(f, bytes.data(), bytes.size());
  zip_fclose(f);
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) throw std::runtime_error("cannot read part /" + name);
  return bytes;
}

// Resolves a relationship or markup target against the part that names it;
// the result is a zip entry name (no leading slash, no dot segments).
std::string ResolvePart(const std::string& source, const std::string& target) {
  if (target.empty()) throw std::runtime_error("empty target in /" + source);
  std::string joined;
  if (target[0] == '/') {
    joined = target.substr(1);
  } else {
    const std::size_t slash = source.rfind('/');
    joined = (slash == std::string::npos ? std::string() : source.substr(0, slash + 1)) + target;
  }
  std::vector<std::string> segments;
  std::size_t begin = 0;
  while (begin <= joined.size()) {
    const std::size_t end = std::min(joined.find('/', begin), joined.size());
    const std::string seg = joined.substr(begin, end - begin);
    if (seg == "..") {
      if (segments.empty()) throw std::runtime_error("target " + target + " in /" + source + " leaves the package");
      segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    begin = end + 1;
  }
  if (segments.empty()) throw std::runtime_error("target " + target + " in /" + source + " names no part");
  std::string name;
  for (const auto& s : segments) name += (name.empty() ? "" : "/") + s;
  return name;
}

std::string RelsPartOf(const std::string& part) {
  const std::size_t slash = part.rfind('/');
  if (slash == std::string::npos) return "_rels/" + part + ".rels";
  return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

// Collects the first error that a reader reports, for the message naming the part.
void CaptureError(void* arg, xmlErrorPtr error) {
  auto* message = static_cast<std::string*>(arg);
  if (message->empty() && error && error->message) {
    *message = error->message;
    while (!message->empty() && (message->back() == '\n' || message->back() == ' ')) message->pop_back();
  }
}

struct ReaderCloser {
  void operator()(xmlTextReaderPtr r) const { xmlFreeTextReader(r); }
};
using ReaderPtr = std::unique_ptr<xmlTextReader, ReaderCloser>;

std::string Attribute(xmlTextReaderPtr reader, const char* name) {
  xmlChar* value = xmlTextReaderGetAttribute(reader, BAD_CAST name);
  if (!value) return {};
  std::string s = reinterpret_cast<const char*>(value);
  xmlFree(value);
  return s;
}

// Calls onElement at every element start of a small part held in memory.
void ForEachElement(const std::string& xml, const std::string& part,
                    const std::function<void(xmlTextReaderPtr, const std::string& localName)>& onElement) {
  ReaderPtr reader(xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), part.c_str(), nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!reader) throw std::runtime_error("cannot parse part /" + part);
  std::string error;
  xmlTextReaderSetStructuredErrorHandler(reader.get(), CaptureError, &error);
  int ret;
  while ((ret = xmlTextReaderRead(reader.get())) == 1) {
    if (xmlTextReaderNodeType(reader.get()) != XML_READER_TYPE_ELEMENT) continue;
    onElement(reader.get(), reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader.get())));
  }
  if (ret < 0) throw std::runtime_error("part /" + part + " is not well-formed XML: " + error);
}

// Targets of the relationships of `type` that the relationships part of `part` holds.
std::vector<std::string> Relationships(zip_t* zip, const std::string& part, const std::string& type) {
  const std::string rels = part.empty() ? "_rels/.rels" : RelsPartOf(part);
  std::vector<std::string> targets;
  if (!part.empty() && !HasPart(zip, rels)) return targets;
  ForEachElement(ReadPart(zip, rels), rels, [&](xmlTextReaderPtr r, const std::string& name) {
    if (name != "Relationship") return;
    const xmlChar* ns = xmlTextReaderConstNamespaceUri(r);
    if (!ns || std::strcmp(reinterpret_cast<const char*>(ns), kRelationshipsNs) != 0) return;
    if (Attribute(r, "Type") != type) return;
    // Package-level targets resolve against the root, part-level ones against the part.
    targets.push_back(ResolvePart(part.empty() ? std::string() : part, Attribute(r, "Target")));
  });
  return targets;
}

std::vector<std::string> ListPages(zip_t* zip) {
  const auto starts = Relationships(zip, "", kStartPartType);
  if (starts.empty()) throw std::runtime_error("/_rels/.rels names no fixed document sequence");
  const std::string sequence = starts.front();
  std::vector<std::string> documents;
  ForEachElement(ReadPart(zip, sequence), sequence, [&](xmlTextReaderPtr r, const std::string& name) {
    if (name == "DocumentReference") documents.push_back(ResolvePart(sequence, Attribute(r, "Source")));
  });
  std::vector<std::string> pages;
  for (const auto& document : documents) {
    ForEachElement(ReadPart(zip, document), document, [&](xmlTextReaderPtr r, const std::string& name) {
      if (name == "PageContent") pages.push_back(ResolvePart(document, Attribute(r, "Source")));
    });
  }
  if (pages.empty()) throw std::runtime_error("the package holds no fixed page");
  return pages;
}

// ---------------------------------------------------------------------------
// Writing the output package

void AppendEscaped(std::string& out, const char* text, bool attribute) {
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        attribute ? out += "&quot;" : out += '"';
        break;
      case '\t':
        attribute ? out += "&#9;" : out += '\t';
        break;
      case '\n':
        attribute ? out += "&#10;" : out += '\n';
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += *p;
    }
  }
}

std::string ContentTypeOf(const std::string& extension) {
  static const std::map<std::string, std::string> types{
      {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
      {"fdseq", "application/vnd.ms-package.xps-fixeddocumentsequence+xml"},
      {"fdoc", "application/vnd.ms-package.xps-fixeddocument+xml"},
      {"fpage", "application/vnd.ms-package.xps-fixedpage+xml"},
      {"odttf", "application/vnd.ms-package.obfuscated-opentype"},
      {"ttf", "application/vnd.ms-opentype"},
      {"dict", "application/vnd.ms-package.xps-resourcedictionary+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"wdp", "image/vnd.ms-photo"},
      {"icc", "application/vnd.ms-color.iccprofile"},
  };
  const auto it = types.find(extension);
  return it == types.end() ? "application/octet-stream" : it->second;
}

std::string ExtensionOf(const std::string& part) {
  const std::size_t dot = part.rfind('.');
  const std::size_t slash = part.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = part.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

class PackageWriter {
 public:
  explicit PackageWriter(const fs::path& path) : m_path(path), m_archive(archive_write_new()) {
    if (!m_archive || archive_write_set_format_zip(m_archive) != ARCHIVE_OK ||
        archive_write_set_options(m_archive, "zip:compression=deflate,zip:compression-level=1") != ARCHIVE_OK ||
        archive_write_open_filename(m_archive, path.c_str()) != ARCHIVE_OK) {
      Fail("cannot create the package");
    }
  }
  ~PackageWriter() {
    if (m_archive) archive_write_free(m_archive);
  }
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  void Begin(const std::string& name) {
    m_extensions.insert(ExtensionOf(name));
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_mtime(entry, 315532800, 0);
    const int status = archive_write_header(m_archive, entry);
    archive_entry_free(entry);
    if (status != ARCHIVE_OK) Fail("cannot start entry " + name);
  }
  void Data(const char* bytes, std::size_t size) {
    if (size > 0 && archive_write_data(m_archive, bytes, size) < 0) Fail("write failed");
  }
  void End() {
    if (archive_write_finish_entry(m_archive) != ARCHIVE_OK) Fail("cannot end an entry");
  }
  void Entry(const std::string& name, const std::string& bytes) {
    Begin(name);
    Data(bytes.data(), bytes.size());
    End();
  }
  // Streams a part of the input into the package unchanged.
  void CopyPart(zip_t* zip, const std::string& name) {
    zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
    if (!f) throw std::runtime_error("missing part /" + name);
    Begin(name);
    char buffer[64 * 1024];
    zip_int64_t n;
    while ((n = zip_fread(f, buffer, sizeof buffer)) > 0) Data(buffer, static_cast<std::size_t>(n));
    zip_fclose(f);
    if (n < 0) throw std::runtime_error("cannot read part /" + name);
    End();
  }
  void Close() {
    std::string types =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    for (const auto& ext : m_extensions) {
      if (ext.empty() || ext == "xml") continue;
      types += "<Default Extension=\"" + ext + "\" ContentType=\"" + ContentTypeOf(ext) + "\"/>";
    }
    types += "</Types>";
    Entry("[Content_Types].xml", types);
    if (archive_write_close(m_archive) != ARCHIVE_OK) Fail("cannot end the package");
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    std::string reason = m_path.string() + ": " + what;
    if (m_archive && archive_error_string(m_archive))
      reason += std::string(" (") + archive_error_string(m_archive) + ")";
    throw std::runtime_error(reason);
  }

  fs::path m_path;
  archive* m_archive;
  std::set<std::string> m_extensions;
};

// A4 at 96 units to the inch, two columns by two rows.
constexpr double kSheetWidth = 210.0 / 25.4 * 96;
constexpr double kSheetHeight = 297.0 / 25.4 * 96;

struct PageStream {
  zip_file_t* file;
};

int ReadPageBytes(void* context, char* buffer, int length) {
  const zip_int64_t n = zip_fread(static_cast<PageStream*>(context)->file, buffer, static_cast<zip_uint64_t>(length));
  return n < 0 ? -1 : static_cast<int>(n);
}

// Rewrites one page into the sheet as a canvas placed in cell `cell`.
void WritePage(zip_t* zip, const std::string& page, unsigned cell, std::string& sheet) {
  PageStream stream{zip_fopen(zip, page.c_str(), 0)};
  if (!stream.file) throw std::runtime_error("missing part /" + page);
  ReaderPtr reader(xmlReaderForIO(ReadPageBytes, nullptr, &stream, page.c_str(), nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE));
  if (!reader) {
    zip_fclose(stream.file);
    throw std::runtime_error("cannot parse part /" + page);
  }
  std::string error;
  xmlTextReaderSetStructuredErrorHandler(reader.get(), CaptureError, &error);
  xmlTextReaderPtr r = reader.get();
  bool sawRoot = false;
  int ret;
  while ((ret = xmlTextReaderRead(r)) == 1) {
    const int type = xmlTextReaderNodeType(r);
    const int depth = xmlTextReaderDepth(r);
    if (type == XML_READER_TYPE_ELEMENT) {
      const bool empty = xmlTextReaderIsEmptyElement(r) == 1;
      const char* name = reinterpret_cast<const char*>(xmlTextReaderConstName(r));
      if (depth == 0) {
        const xmlChar* ns = xmlTextReaderConstNamespaceUri(r);
        if (std::strcmp(name, "FixedPage") != 0 || !ns || std::strcmp(reinterpret_cast<const char*>(ns), kXpsNs) != 0) {
          error = "the root element is not an XPS FixedPage";
          ret = -1;
          break;
        }
        const double width = std::atof(Attribute(r, "Width").c_str());
        const double height = std::atof(Attribute(r, "Height").c_str());
        if (!(width > 0) || !(height > 0)) {
          error = "the FixedPage has no valid Width and Height";
          ret = -1;
          break;
        }
        const double cellWidth = kSheetWidth / 2, cellHeight = kSheetHeight / 2;
        const double scale = std::min(cellWidth / width, cellHeight / height);
        const double x = (cell % 2) * cellWidth + (cellWidth - width * scale) / 2;
        const double y = (cell / 2) * cellHeight + (cellHeight - height * scale) / 2;
        char transform[160];
        std::snprintf(transform, sizeof transform, "<Canvas RenderTransform=\"%.6g,0,0,%.6g,%.6g,%.6g\"", scale, scale,
                      x, y);
        sheet += transform;
        // The page's own prefixes stay declared; its default namespace is the sheet's.
        while (xmlTextReaderMoveToNextAttribute(r) == 1) {
          const char* attr = reinterpret_cast<const char*>(xmlTextReaderConstName(r));
          if (std::strncmp(attr, "xmlns:", 6) != 0) continue;
          sheet += ' ';
          sheet += attr;
          sheet += "=\"";
          AppendEscaped(sheet, reinterpret_cast<const char*>(xmlTextReaderConstValue(r)), true);
          sheet += '"';
        }
        sheet += empty ? "/>" : ">";
        sawRoot = true;
        continue;
      }
      sheet += '<';
      sheet += (depth == 1 && std::strcmp(name, "FixedPage.Resources") == 0) ? "Canvas.Resources" : name;
      while (xmlTextReaderMoveToNextAttribute(r) == 1) {
        sheet += ' ';
        sheet += reinterpret_cast<const char*>(xmlTextReaderConstName(r));
        sheet += "=\"";
        AppendEscaped(sheet, reinterpret_cast<const char*>(xmlTextReaderConstValue(r)), true);
        sheet += '"';
      }
      sheet += empty ? "/>" : ">";
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      const char* name = reinterpret_cast<const char*>(xmlTextReaderConstName(r));
      sheet += "</";
      sheet += depth == 0                                                      ? "Canvas"
               : (depth == 1 && std::strcmp(name, "FixedPage.Resources") == 0) ? "Canvas.Resources"
                                                                               : name;
      sheet += '>';
    } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) {
      AppendEscaped(sheet, reinterpret_cast<const char*>(xmlTextReaderConstValue(r)), false);
    }
  }
  zip_fclose(stream.file);
  if (ret < 0 || !sawRoot) {
    throw std::runtime_error(
        "part /" + page + " is not a well-formed fixed page: " + (error.empty() ? std::string("no content") : error));
  }
}

std::string RelationshipsPart(const std::vector<std::pair<std::string, std::string>>& typeAndTarget) {
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
      "relationships\">";
  unsigned id = 0;
  for (const auto& [type, target] : typeAndTarget) {
    rels += "<Relationship Id=\"R" + std::to_string(++id) + "\" Type=\"" + type + "\" Target=\"";
    AppendEscaped(rels, target.c_str(), true);
    rels += "\"/>";
  }
  return rels + "</Relationships>";
}

}  // namespace

std::vector<std::string> ListPages(const fs::path& xps) { return ListPages(OpenZip(xps).get()); }

BaselineResult ImposeFourUp(const fs::path& in, const fs::path& out) {
  ZipPtr zip = OpenZip(in);
  const std::vector<std::string> pages = ListPages(zip.get());
  BaselineResult result;
  try {
    PackageWriter writer(out);
    std::set<std::string> written;
    std::vector<std::string> sheetNames;
    std::string sheet;
    std::set<std::string> sheetResources;
    char header[256];
    std::snprintf(header, sizeof header,
                  "<FixedPage xmlns=\"%s\" xmlns:x=\"%s/resourcedictionary-key\" Width=\"%.2f\" Height=\"%.2f\" "
                  "xml:lang=\"und\">",
                  kXpsNs, kXpsNs, kSheetWidth, kSheetHeight);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const std::string& page = pages[i];
      if (i % 4 == 0) {
        sheet.assign(header);
        sheetResources.clear();
      }
      for (const auto& resource : Relationships(zip.get(), page, kRequiredResourceType)) {
        sheetResources.insert(resource);
        if (written.insert(resource).second) {
          writer.CopyPart(zip.get(), resource);
          ++result.resources;
        }
      }
      WritePage(zip.get(), page, static_cast<unsigned>(i % 4), sheet);
      if (i % 4 == 3 || i + 1 == pages.size()) {
        sheet += "</FixedPage>";
        // Sheets live beside their first page, so the pages' relative URIs still hold.
        const std::size_t slash = pages[i - i % 4].rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : pages[i - i % 4].substr(0, slash + 1);
        const std::string name = folder + "sheet_" + std::to_string(sheetNames.size() + 1) + ".fpage";
        writer.Entry(name, sheet);
        if (!sheetResources.empty()) {
          std::vector<std::pair<std::string, std::string>> rels;
          for (const auto& resource : sheetResources) rels.emplace_back(kRequiredResourceType, "/" + resource);
          writer.Entry(RelsPartOf(name), RelationshipsPart(rels));
        }
        sheetNames.push_back(name);
      }
    }
    std::string document =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><FixedDocument xmlns=\"" + std::string(kXpsNs) + "\">";
    for (const auto& name : sheetNames) {
      char size[64];
      std::snprintf(size, sizeof size, "\" Width=\"%.2f\" Height=\"%.2f\"/>", kSheetWidth, kSheetHeight);
      document += "<PageContent Source=\"/" + name + size;
    }
    document += "</FixedDocument>";
    writer.Entry("Documents/1/FixedDocument.fdoc", document);
    writer.Entry("FixedDocumentSequence.fdseq",
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?><FixedDocumentSequence xmlns=\"" + std::string(kXpsNs) +
                     "\"><DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/></FixedDocumentSequence>");
    writer.Entry("_rels/.rels", RelationshipsPart({{kStartPartType, "/FixedDocumentSequence.fdseq"}}));
    writer.Close();
    result.pages = pages.size();
    result.sheets = sheetNames.size();
  } catch (...) {
    std::error_code ignored;
    fs::remove(out, ignored);  // an unfinished package is no output
    throw;
  }
  return result;
}

// ---------------------------------------------------------------------------
// CUPS's pdftopdf outside CUPS: the filter arguments are job, user, title,
// copies, options and the file; without a PPD it takes its settings from the
// options (PageSize, since media= needs a PPD to name a size) and the content
// types from the environment.

std::vector<std::string> PdftopdfCommand(const fs::path& filter, const fs::path& pdf) {
  return {filter.string(), "1", "bench", "nup-bench", "1", "number-up=4 PageSize=A4", pdf.string()};
}

ChildOptions PdftopdfEnvironment(const fs::path& outPdf) {
  ChildOptions options;
  options.stdoutFile = outPdf;
  options.unsetEnv = {"PPD"};
  options.setEnv = {{"CONTENT_TYPE", "application/pdf"}, {"FINAL_CONTENT_TYPE", "application/pdf"}};
  return options;
}

}  // namespace nupbench
