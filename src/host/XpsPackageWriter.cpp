#include "host/XpsPackageWriter.h"

#include <archive.h>
#include <archive_entry.h>

#include "host/HostError.h"
#include "host/PartNames.h"
#include "host/XpsParts.h"

namespace host {

namespace {

constexpr const char* kXpsNamespace = "http://schemas.microsoft.com/xps/2005/06";
constexpr const char* kRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kContentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr const char* kStartPart = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
constexpr const char* kPrintTicketRel = "http://schemas.microsoft.com/xps/2005/06/printticket";
constexpr const char* kRequiredResource = "http://schemas.microsoft.com/xps/2005/06/required-resource";
constexpr const char* kThumbnailRel = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail";
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

using Relationships = std::vector<std::pair<std::string, std::string>>;  // type, target

std::string RelationshipsXml(const Relationships& relationships) {
  std::string xml = std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + kRelationshipsNamespace + "\">\n";
  int id = 0;
  for (const auto& [type, target] : relationships) {
    xml += "  <Relationship Id=\"R" + std::to_string(++id) + "\" Type=\"" + type + "\" Target=\"" +
           XmlAttributeText(target) + "\"/>\n";
  }
  return xml + "</Relationships>\n";
}

}  // namespace

XpsPackageWriter::XpsPackageWriter(IPrintWriteStream* out) : m_out(out) {
  m_archive = archive_write_new();
  if (!m_archive) throw HostError(E_OUTOFMEMORY, "cannot start the XPS package writer");
  if (archive_write_set_format_zip(m_archive) != ARCHIVE_OK ||
      archive_write_set_options(m_archive, "zip:compression=deflate,zip:compression-level=1") != ARCHIVE_OK ||
      archive_write_set_bytes_per_block(m_archive, 0) != ARCHIVE_OK ||
      archive_write_open2(m_archive, this, nullptr, &XpsPackageWriter::ArchiveWrite, nullptr, nullptr) != ARCHIVE_OK) {
    const std::string reason = archive_error_string(m_archive) ? archive_error_string(m_archive) : "unknown error";
    archive_write_free(m_archive);
    m_archive = nullptr;
    throw HostError(E_FAIL, "cannot start the XPS package writer: " + reason);
  }
}

XpsPackageWriter::~XpsPackageWriter() {
  if (m_archive) archive_write_free(m_archive);  // an unfinished package stays unfinished
}

ssize_t XpsPackageWriter::ArchiveWrite(struct archive*, void* self, const void* buffer, std::size_t size) {
  // A failed output is reported by the writer's own calls, never to libarchive:
  // an archive in its fatal state would not free its buffers.
  auto* writer = static_cast<XpsPackageWriter*>(self);
  if (FAILED(writer->m_outFailure)) return static_cast<ssize_t>(size);
  const BYTE* bytes = static_cast<const BYTE*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size - done, 1u << 30));
    ULONG written = 0;
    const HRESULT hr = writer->m_out->WriteBytes(bytes + done, chunk, &written);
    if (FAILED(hr) || written == 0) {
      writer->m_outFailure = FAILED(hr) ? hr : E_FAIL;
      break;
    }
    done += written;
  }
  return static_cast<ssize_t>(size);
}

void XpsPackageWriter::Fail(const std::string& name, const std::string& what) {
  const HRESULT hr = FAILED(m_outFailure) ? m_outFailure : E_FAIL;
  std::string reason = what;
  if (m_archive && archive_error_string(m_archive)) reason += std::string(": ") + archive_error_string(m_archive);
  throw HostError(hr, "cannot write the part '" + name + "' of the output package (" + reason + ")");
}

void XpsPackageWriter::BeginEntry(const std::string& name, const std::string& contentType,
                                  EXpsCompressionOptions compression) {
  if (m_finished) Fail(name, "the package is already finished");
  // A part may ask to be stored; every other is deflated fast (level 1).
  const bool store = compression == Compression_NotCompressed;
  if (store != m_storing) {
    const int status = store ? archive_write_zip_set_compression_store(m_archive)
                             : archive_write_zip_set_compression_deflate(m_archive);
    if (status != ARCHIVE_OK) Fail(name, "the compression cannot be set");
    m_storing = store;
  }
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname_utf8(entry, ZipEntryName(name).c_str());
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_entry_set_mtime(entry, 315532800, 0);  // 1980-01-01: the output does not depend on when it ran
  const int status = archive_write_header(m_archive, entry);
  archive_entry_free(entry);
  if (status != ARCHIVE_OK) Fail(name, "the entry cannot be started");
  m_written.insert(PartNameKey(name));
  if (contentType.empty()) return;
  const std::string extension = PartExtension(name);
  const auto found = m_defaults.find(extension);
  if (!extension.empty() && found == m_defaults.end()) {
    m_defaults.emplace(extension, contentType);
  } else if (extension.empty() || found->second != contentType) {
    m_overrides.emplace_back(name, contentType);
  }
}

void XpsPackageWriter::EndEntry(const std::string& name) {
  if (archive_write_finish_entry(m_archive) != ARCHIVE_OK) Fail(name, "the entry cannot be ended");
  CheckOutput(name);
}

void XpsPackageWriter::CheckOutput(const std::string& name) {
  if (FAILED(m_outFailure)) Fail(name, "the output cannot be written: " + DescribeHresult(m_outFailure));
}

void XpsPackageWriter::WriteBytes(const std::string& name, const std::string& contentType, const std::string& bytes) {
  BeginEntry(name, contentType);
  if (!bytes.empty() && archive_write_data(m_archive, bytes.data(), bytes.size()) < 0) Fail(name, "write failed");
  EndEntry(name);
}

bool XpsPackageWriter::WritePart(IUnknown* part, const std::string& name, const std::string& contentType) {
  if (m_written.count(PartNameKey(name))) return false;
  CComQIPtr<IPartBase> base(part);
  CComPtr<IPrintReadStream> stream;
  HRESULT hr = base ? base->GetStream(&stream) : E_NOINTERFACE;
  if (FAILED(hr) || !stream) {
    throw HostError(FAILED(hr) ? hr : E_POINTER, "the part '" + name + "' has no content to write: " + DescribeHresult(hr));
  }
  EXpsCompressionOptions compression = Compression_Normal;
  if (FAILED(base->GetPartCompression(&compression))) compression = Compression_Normal;
  BeginEntry(name, contentType, compression);
  std::vector<BYTE> buffer(1 << 16);
  BOOL end = FALSE;
  while (!end) {
    ULONG read = 0;
    hr = stream->ReadBytes(buffer.data(), static_cast<ULONG>(buffer.size()), &read, &end);
    if (FAILED(hr)) throw HostError(hr, "the part '" + name + "' cannot be read: " + DescribeHresult(hr));
    if (read > 0 && archive_write_data(m_archive, buffer.data(), read) < 0) Fail(name, "write failed");
    CheckOutput(name);
    if (read == 0 && !end) {
      // A stream that neither gives bytes nor ends would loop forever.
      throw HostError(E_UNEXPECTED, "the part '" + name + "' stream stalled");
    }
  }
  EndEntry(name);
  return true;
}

std::string XpsPackageWriter::UniqueName(const std::string& name) {
  if (!m_written.count(PartNameKey(name))) return name;
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  const std::size_t cut = dot == std::string::npos || dot < slash ? name.size() : dot;
  for (unsigned n = 2;; ++n) {
    const std::string candidate = name.substr(0, cut) + "_" + std::to_string(n) + name.substr(cut);
    if (!m_written.count(PartNameKey(candidate))) return candidate;
  }
}

void XpsPackageWriter::WriteTicket(IUnknown* owner, Relationships* relationships) {
  CComPtr<IPartPrintTicket> ticket;
  HRESULT hr = E_NOINTERFACE;
  if (CComQIPtr<IFixedPage> page{owner}) {
    hr = page->GetPrintTicket(&ticket);
  } else if (CComQIPtr<IFixedDocument> document{owner}) {
    hr = document->GetPrintTicket(&ticket);
  } else if (CComQIPtr<IFixedDocumentSequence> sequence{owner}) {
    hr = sequence->GetPrintTicket(&ticket);
  }
  if (FAILED(hr) || !ticket) return;  // no ticket
  const std::string name = PartNameOf(ticket);
  if (name.empty()) throw HostError(E_INVALIDARG, "a PrintTicket of '" + PartNameOf(owner) + "' has no part name");
  WritePart(ticket, name, content_type::kPrintTicket);
  relationships->emplace_back(kPrintTicketRel, name);
}

void XpsPackageWriter::AddXpsDocument(IXpsDocument* document) {
  CComPtr<IPartThumbnail> thumbnail;
  if (FAILED(document->GetThumbnail(&thumbnail)) || !thumbnail) return;
  const std::string name = PartNameOf(thumbnail);
  if (name.empty()) return;
  WritePart(thumbnail, name, ContentTypeOf(thumbnail));
  m_thumbnail = name;
}

void XpsPackageWriter::AddSequence(IFixedDocumentSequence* sequence) {
  if (!m_sequence.empty()) return;  // one sequence per package; later ones add their documents to it
  m_sequence = PartNameOf(sequence);
  if (m_sequence.empty()) m_sequence = "/FixedDocumentSequence.fdseq";
  m_written.insert(PartNameKey(m_sequence));
  WriteTicket(sequence, &m_sequenceRelationships);
}

void XpsPackageWriter::AddDocument(IFixedDocument* document) {
  EndDocument();
  std::string name = PartNameOf(document);
  if (name.empty()) name = "/Documents/" + std::to_string(m_documents.size() + 1) + "/FixedDocument.fdoc";
  m_document = UniqueName(name);
  m_written.insert(PartNameKey(m_document));
  WriteTicket(document, &m_documentRelationships);
}

void XpsPackageWriter::AddPage(IFixedPage* page) {
  if (m_document.empty()) {
    m_document = UniqueName("/Documents/" + std::to_string(m_documents.size() + 1) + "/FixedDocument.fdoc");
    m_written.insert(PartNameKey(m_document));
  }
  std::string name = PartNameOf(page);
  if (name.empty()) throw HostError(E_INVALIDARG, "a fixed page sent has no part name");
  name = UniqueName(name);
  WritePart(page, name, content_type::kFixedPage);
  m_pages.push_back(name);

  Relationships relationships;
  CComPtr<IXpsPartIterator> resources;
  const HRESULT hr = page->GetXpsPartIterator(&resources);
  if (FAILED(hr)) throw HostError(hr, "the resources of the page '" + name + "' cannot be listed");
  for (resources->Reset(); resources && !resources->IsDone(); resources->Next()) {
    BSTR uri = nullptr;
    CComPtr<IUnknown> resource;
    const HRESULT current = resources->Current(&uri, &resource);
    ::SysFreeString(uri);
    if (FAILED(current)) throw HostError(current, "a resource of the page '" + name + "' cannot be read");
    const std::string resourceName = PartNameOf(resource);
    if (resourceName.empty()) throw HostError(E_INVALIDARG, "a resource of the page '" + name + "' has no part name");
    WritePart(resource, resourceName, ContentTypeOf(resource));
    relationships.emplace_back(kRequiredResource, resourceName);
  }
  WriteTicket(page, &relationships);
  if (!relationships.empty()) {
    WriteBytes(RelationshipsPartName(name), content_type::kRelationships, RelationshipsXml(relationships));
  }
}

void XpsPackageWriter::EndDocument() {
  if (m_document.empty()) return;
  std::string xml = std::string(kXmlDeclaration) + "<FixedDocument xmlns=\"" + kXpsNamespace + "\">\n";
  for (const std::string& page : m_pages) xml += "  <PageContent Source=\"" + XmlAttributeText(page) + "\"/>\n";
  xml += "</FixedDocument>\n";
  m_written.erase(PartNameKey(m_document));
  WriteBytes(m_document, content_type::kFixedDocument, xml);
  if (!m_documentRelationships.empty()) {
    WriteBytes(RelationshipsPartName(m_document), content_type::kRelationships, RelationshipsXml(m_documentRelationships));
  }
  m_documents.push_back(m_document);
  m_document.clear();
  m_documentRelationships.clear();
  m_pages.clear();
}

void XpsPackageWriter::Finish() {
  if (m_finished) return;
  EndDocument();
  if (m_sequence.empty()) m_sequence = "/FixedDocumentSequence.fdseq";
  std::string xml = std::string(kXmlDeclaration) + "<FixedDocumentSequence xmlns=\"" + kXpsNamespace + "\">\n";
  for (const std::string& document : m_documents) {
    xml += "  <DocumentReference Source=\"" + XmlAttributeText(document) + "\"/>\n";
  }
  xml += "</FixedDocumentSequence>\n";
  m_written.erase(PartNameKey(m_sequence));
  WriteBytes(m_sequence, content_type::kFixedDocumentSequence, xml);
  if (!m_sequenceRelationships.empty()) {
    WriteBytes(RelationshipsPartName(m_sequence), content_type::kRelationships, RelationshipsXml(m_sequenceRelationships));
  }
  Relationships package = {{kStartPart, m_sequence}};
  if (!m_thumbnail.empty()) package.emplace_back(kThumbnailRel, m_thumbnail);
  WriteBytes("/_rels/.rels", content_type::kRelationships, RelationshipsXml(package));

  std::string types = std::string(kXmlDeclaration) + "<Types xmlns=\"" + kContentTypesNamespace + "\">\n";
  for (const auto& [extension, type] : m_defaults) {
    types += "  <Default Extension=\"" + XmlAttributeText(extension) + "\" ContentType=\"" + XmlAttributeText(type) + "\"/>\n";
  }
  for (const auto& [name, type] : m_overrides) {
    types += "  <Override PartName=\"" + XmlAttributeText(name) + "\" ContentType=\"" + XmlAttributeText(type) + "\"/>\n";
  }
  types += "</Types>\n";
  WriteBytes("/[Content_Types].xml", "", types);
  m_finished = true;
  if (archive_write_close(m_archive) != ARCHIVE_OK) Fail("/[Content_Types].xml", "the package cannot be ended");
  CheckOutput("/[Content_Types].xml");
}

PackageConsumer::PackageConsumer(IPrintWriteStream* out, std::shared_ptr<JobControl> job)
    : ConsumerBase(job), m_out(out), m_job(std::move(job)) {}

PackageConsumer::~PackageConsumer() = default;

HRESULT PackageConsumer::Guard(const std::function<void()>& work) {
  return RunForJob(*m_job, m_failure, "cannot write the output package: ", [&] {
    if (!m_writer) m_writer = std::make_unique<XpsPackageWriter>(m_out);
    work();
  });
}

namespace {

// Hands part to add when it answers the interface add takes; other parts are passed over.
template <class I>
void AddAs(XpsPackageWriter& writer, void (XpsPackageWriter::*add)(I*), IUnknown* part) {
  if (CComQIPtr<I> typed{part}) (writer.*add)(typed);
}

}  // namespace

HRESULT PackageConsumer::Accept(PartKind kind, IUnknown* part) {
  return Guard([&] {
    switch (kind) {
      case PartKind::XpsDocument:
        return AddAs(*m_writer, &XpsPackageWriter::AddXpsDocument, part);
      case PartKind::Sequence:
        return AddAs(*m_writer, &XpsPackageWriter::AddSequence, part);
      case PartKind::Document:
        return AddAs(*m_writer, &XpsPackageWriter::AddDocument, part);
      case PartKind::Page:
        return AddAs(*m_writer, &XpsPackageWriter::AddPage, part);
      case PartKind::Unknown:
        break;  // a package holds only what its structure names
    }
  });
}

HRESULT PackageConsumer::Finish() {
  const HRESULT hr = Guard([&] { m_writer->Finish(); });
  m_out->Close();
  return hr;
}

}  // namespace host
