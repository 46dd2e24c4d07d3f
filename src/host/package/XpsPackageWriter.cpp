#include "host/package/XpsPackageWriter.h"

#include <set>

#include "host/core/HostError.h"
#include "host/package/PartNames.h"
#include "host/package/XpsParts.h"
#include "host/package/ZipWriter.h"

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

XpsPackageWriter::XpsPackageWriter(IPrintWriteStream* out, unsigned workers)
    : m_out(out), m_zip(std::make_unique<ZipWriter>(out, workers)) {}

XpsPackageWriter::~XpsPackageWriter() = default;  // an unfinished package stays unfinished

void XpsPackageWriter::Fail(const std::string& name, const std::string& what) {
  throw HostError(E_FAIL, "cannot write the part '" + name + "' of the output package (" + what + ")");
}

void XpsPackageWriter::BeginEntry(const std::string& name, const std::string& contentType, const std::string& what) {
  if (m_finished) Fail(name, "the package is already finished");
  m_names.Claim(name, what);
  if (contentType.empty()) return;
  const std::string extension = PartExtension(name);
  const auto found = m_defaults.find(extension);
  if (!extension.empty() && found == m_defaults.end()) {
    m_defaults.emplace(extension, contentType);
  } else if (extension.empty() || found->second != contentType) {
    m_overrides.emplace_back(name, contentType);
  }
}

void XpsPackageWriter::WriteBytes(const std::string& name, const std::string& contentType, const std::string& bytes,
                                  const std::string& what) {
  BeginEntry(name, contentType, what);
  m_zip->Add(ZipEntryName(name), name, bytes, false);
}

void XpsPackageWriter::WritePart(IUnknown* part, const std::string& name, const std::string& contentType,
                                 const std::string& what) {
  CComQIPtr<IPartBase> base(part);
  CComPtr<IPrintReadStream> stream;
  HRESULT hr = base ? base->GetStream(&stream) : E_NOINTERFACE;
  if (FAILED(hr) || !stream) {
    throw HostError(FAILED(hr) ? hr : E_POINTER, "the part '" + name + "' has no content to write: " + DescribeHresult(hr));
  }
  EXpsCompressionOptions compression = Compression_Normal;
  if (FAILED(base->GetPartCompression(&compression))) compression = Compression_Normal;
  BeginEntry(name, contentType, what);
  // A part may ask to be stored; every other is deflated fast (level 1), on a worker.
  m_zip->Add(ZipEntryName(name), name, std::move(stream), compression == Compression_NotCompressed);
}

namespace {

// A name a filter gave may not be one the package keeps for its own structure.
void CheckSentName(const std::string& name, const std::string& what) {
  if (IsReservedPartName(name)) {
    throw HostError(HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
                    what + " has a name that the package keeps for its own structure");
  }
}

}  // namespace

std::string XpsPackageWriter::WriteShared(IUnknown* part, const std::string& name, const std::string& contentType,
                                          const std::string& what, bool movable) {
  CheckSentName(name, what);
  const PackageNames::Placement placement = m_names.PlaceShared(part, name, what, movable);
  if (placement.written) return placement.name;
  WritePart(part, placement.name, contentType, what);
  m_names.AddShared(part, name, placement.name);
  return placement.name;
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
  relationships->emplace_back(
      kPrintTicketRel, WriteShared(ticket, name, content_type::kPrintTicket,
                                   "the PrintTicket '" + name + "' of '" + PartNameOf(owner) + "'", true));
}

void XpsPackageWriter::AddXpsDocument(IXpsDocument* document) {
  CComPtr<IPartThumbnail> thumbnail;
  if (FAILED(document->GetThumbnail(&thumbnail)) || !thumbnail) return;
  const std::string name = PartNameOf(thumbnail);
  if (name.empty()) return;
  m_thumbnail = WriteShared(thumbnail, name, ContentTypeOf(thumbnail), "the thumbnail '" + name + "'", true);
}

void XpsPackageWriter::AddSequence(IFixedDocumentSequence* sequence) {
  if (!m_sequence.empty()) return;  // one sequence per package; later ones add their documents to it
  m_sequence = PartNameOf(sequence);
  if (m_sequence.empty()) m_sequence = "/FixedDocumentSequence.fdseq";
  CheckSentName(m_sequence, "the fixed document sequence '" + m_sequence + "'");
  WriteTicket(sequence, &m_sequenceRelationships);
}

void XpsPackageWriter::AddDocument(IFixedDocument* document) {
  EndDocument();
  std::string name = PartNameOf(document);
  if (name.empty()) name = "/Documents/" + std::to_string(m_documents.size() + 1) + "/FixedDocument.fdoc";
  CheckSentName(name, "the fixed document '" + name + "'");
  m_document = name;  // named uniquely when written, once its pages are known
  WriteTicket(document, &m_documentRelationships);
}

void XpsPackageWriter::AddPage(IFixedPage* page) {
  if (m_document.empty()) m_document = "/Documents/" + std::to_string(m_documents.size() + 1) + "/FixedDocument.fdoc";
  const std::string given = PartNameOf(page);
  if (given.empty()) throw HostError(E_INVALIDARG, "a fixed page sent has no part name");
  CheckSentName(given, "the page '" + given + "'");

  CComPtr<IXpsPartIterator> resources;
  const HRESULT hr = page->GetXpsPartIterator(&resources);
  if (FAILED(hr)) throw HostError(hr, "the resources of the page '" + given + "' cannot be listed");
  std::vector<std::pair<std::string, CComPtr<IUnknown>>> parts;
  std::set<std::string> pending;  // resource names not in the package yet: the page may not take one
  for (resources->Reset(); !resources->IsDone(); resources->Next()) {
    BSTR uri = nullptr;
    CComPtr<IUnknown> resource;
    const HRESULT current = resources->Current(&uri, &resource);
    ::SysFreeString(uri);
    if (FAILED(current)) throw HostError(current, "a resource of the page '" + given + "' cannot be read");
    const std::string resourceName = PartNameOf(resource);
    if (resourceName.empty()) throw HostError(E_INVALIDARG, "a resource of the page '" + given + "' has no part name");
    if (!m_names.Taken(resourceName)) pending.insert(PartNameKey(resourceName));
    parts.emplace_back(resourceName, resource);
  }
  const std::string name = m_names.Unique(given, pending);
  WritePart(page, name, content_type::kFixedPage, "the page '" + given + "'");
  m_pages.push_back(name);

  // A resource keeps its name, which the markup refers to.
  Relationships relationships;
  for (const auto& [resourceName, resource] : parts) {
    relationships.emplace_back(kRequiredResource,
                               WriteShared(resource, resourceName, ContentTypeOf(resource),
                                           "the resource '" + resourceName + "' of the page '" + name + "'", false));
  }
  WriteTicket(page, &relationships);
  if (!relationships.empty()) {
    WriteBytes(RelationshipsPartName(name), content_type::kRelationships, RelationshipsXml(relationships),
               "the relationships of the page '" + name + "'");
  }
}

void XpsPackageWriter::EndDocument() {
  if (m_document.empty()) return;
  std::string xml = std::string(kXmlDeclaration) + "<FixedDocument xmlns=\"" + kXpsNamespace + "\">\n";
  for (const std::string& page : m_pages) xml += "  <PageContent Source=\"" + XmlAttributeText(page) + "\"/>\n";
  xml += "</FixedDocument>\n";
  m_document = m_names.Unique(m_document);
  WriteBytes(m_document, content_type::kFixedDocument, xml, "the fixed document '" + m_document + "'");
  if (!m_documentRelationships.empty()) {
    WriteBytes(RelationshipsPartName(m_document), content_type::kRelationships, RelationshipsXml(m_documentRelationships),
               "the relationships of the fixed document '" + m_document + "'");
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
  m_sequence = m_names.Unique(m_sequence);
  WriteBytes(m_sequence, content_type::kFixedDocumentSequence, xml, "the fixed document sequence '" + m_sequence + "'");
  if (!m_sequenceRelationships.empty()) {
    WriteBytes(RelationshipsPartName(m_sequence), content_type::kRelationships, RelationshipsXml(m_sequenceRelationships),
               "the relationships of the fixed document sequence '" + m_sequence + "'");
  }
  Relationships package = {{kStartPart, m_sequence}};
  if (!m_thumbnail.empty()) package.emplace_back(kThumbnailRel, m_thumbnail);
  WriteBytes("/_rels/.rels", content_type::kRelationships, RelationshipsXml(package), "the package relationships");

  std::string types = std::string(kXmlDeclaration) + "<Types xmlns=\"" + kContentTypesNamespace + "\">\n";
  for (const auto& [extension, type] : m_defaults) {
    types += "  <Default Extension=\"" + XmlAttributeText(extension) + "\" ContentType=\"" + XmlAttributeText(type) + "\"/>\n";
  }
  for (const auto& [name, type] : m_overrides) {
    types += "  <Override PartName=\"" + XmlAttributeText(name) + "\" ContentType=\"" + XmlAttributeText(type) + "\"/>\n";
  }
  types += "</Types>\n";
  WriteBytes("/[Content_Types].xml", "", types, "the content types");
  m_finished = true;
  m_zip->Finish();
}

PackageConsumer::PackageConsumer(IPrintWriteStream* out, std::shared_ptr<JobControl> job, unsigned workers)
    : ConsumerBase(job), m_out(out), m_job(std::move(job)), m_workers(workers) {}

PackageConsumer::~PackageConsumer() = default;

HRESULT PackageConsumer::Guard(const std::function<void()>& work) {
  return RunForJob(*m_job, m_failure, "cannot write the output package: ", [&] {
    if (!m_writer) {
      m_writer = std::make_unique<XpsPackageWriter>(m_out, m_workers);
      if (FAILED(m_fault.hr)) m_writer->InjectFault(m_fault.index, m_fault.hr);
    }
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
