// Reads an XPS package with libzip and hands out its parts in job order: the
// XPS document, the fixed document sequence, then each fixed document followed
// by its pages. Only the structure (content types, relationships, the sequence
// and the current document's page list) is parsed ahead; every part's bytes
// stream from the zip when a filter asks for them.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/core/ComObject.h"
#include "host/core/JobControl.h"

namespace host {

class ZipPackage;
class ReferenceReader;

struct Relationship {
  std::string type;
  std::string target;  // the resolved part name
};

class XpsPackageReader {
 public:
  // Opens the package and reads its content types, start part and sequence.
  // removeWhenDone: the file is a spool of the host's and goes with the last
  // part that reads it. Throws HostError naming the part at fault.
  explicit XpsPackageReader(const std::string& path, bool removeWhenDone = false);
  ~XpsPackageReader();

  // The next part in job order, null at the end. Throws HostError.
  CComPtr<IUnknown> Next();

  // The package's structure, for a person reading it (xpspipeline info).
  const std::string& SequenceName() const { return m_sequenceName; }
  const std::vector<std::string>& DocumentNames() const { return m_documents; }
  std::vector<Relationship> RelationshipsOf(const std::string& part);
  std::string ContentTypeOf(const std::string& part) const;
  // The whole of a small part (markup, relationships), at most limit bytes.
  std::vector<BYTE> ReadPart(const std::string& part, std::size_t limit);

  // Called with the HRESULT and a message naming the part when a part's bytes
  // turn out damaged while a filter reads them.
  void OnDamage(std::function<void(HRESULT, const std::string&)> callback);
  // Adds the compressed size of every zip entry once it has been read to its end.
  void CountReads(std::shared_ptr<std::atomic<ULONGLONG>> counter);
  // The compressed size of all the package's entries.
  ULONGLONG CompressedSize() const;

 private:
  CComPtr<IUnknown> MakePage(const std::string& name);
  CComPtr<IPartPrintTicket> TicketOf(const std::vector<Relationship>& relationships);

  std::shared_ptr<ZipPackage> m_zip;
  std::string m_sequenceName;
  std::string m_thumbnail;
  std::vector<std::string> m_documents;
  // Job order: the document, the sequence, then document i and its pages.
  int m_step = 0;
  std::size_t m_document = 0;
  std::unique_ptr<ReferenceReader> m_pages;  // the open document's pages, streamed from its markup
  // The resource and PrintTicket objects handed out, by zip entry (see MakePage).
  std::map<const void*, CComPtr<IUnknown>> m_shared;
};

// IXpsDocumentProvider over a package: the job's input file, or the byte
// stream of the filter before, spooled to a private temporary file at the
// first GetXpsPart. A damaged package fails the job with a message naming the part.
class PackageProvider : public ComObject<IXpsDocumentProvider> {
 public:
  PackageProvider(const std::string& path, std::shared_ptr<JobControl> job);
  PackageProvider(IPrintReadStream* stream, std::shared_ptr<JobControl> job);
  ~PackageProvider() override;

  HRESULT STDMETHODCALLTYPE GetXpsPart(IUnknown** ppIXpsPart) override;
  // The compressed bytes of the package that the job's filters have read (for progress).
  // Both 0 until the package is open; shared parts read twice count twice, so
  // the count is capped at the total.
  ULONGLONG BytesRead() const { return std::min(m_bytesRead->load(), BytesTotal()); }
  ULONGLONG BytesTotal() const { return m_bytesTotal->load(); }

 private:
  void Open();

  std::string m_path;
  CComPtr<IPrintReadStream> m_stream;
  std::shared_ptr<JobControl> m_job;
  std::unique_ptr<XpsPackageReader> m_reader;
  HRESULT m_failure = S_OK;
  std::shared_ptr<std::atomic<ULONGLONG>> m_bytesRead = std::make_shared<std::atomic<ULONGLONG>>(0);
  std::shared_ptr<std::atomic<ULONGLONG>> m_bytesTotal = std::make_shared<std::atomic<ULONGLONG>>(0);
};

// Copies a stream into a new private temporary file and gives its path. Throws HostError.
std::string SpoolToTemporaryFile(IPrintReadStream* stream);

}  // namespace host
