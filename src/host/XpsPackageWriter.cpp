#include "host/XpsPackageWriter.h"

#include "host/HostError.h"
#include "host/PartNames.h"
#include "host/XpsParts.h"
#include "host/ZipWriter.h"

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

void XpsPackageWriter::BeginEntry(const std::string& name, const std::string& contentType) {
  if (m_finished) Fail(name, "the package is already finished");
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

void XpsPackageWriter::WriteBytes(const std::string& name, const std::string& contentType, const std::string& bytes) {
  BeginEntry(name, contentType);
  m_zip->Add(ZipEntryName(name), name, bytes, false);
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
  BeginEntry(name, contentType);
  // A part may ask to be stored; every other is deflated fast (level 1), on a worker.
  m_zip->Add(ZipEntryName(name), name, std::move(stream), compression == Compression_NotCompressed);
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
