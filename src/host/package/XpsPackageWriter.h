// Writes the parts a filter sends as an XPS package, streamed: each part goes
// into the zip (ZipWriter: deflate level 1 on worker threads, entries in the
// order sent) as soon as it arrives, so memory holds only names. The host
// writes new sequence and document markup that references the parts sent,
// their relationships and the content types.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/core/ComObject.h"
#include "host/core/JobControl.h"
#include "host/package/PackageNames.h"
#include "host/package/PartConsumer.h"
#include "host/package/ZipWriter.h"

namespace host {

class XpsPackageWriter {
 public:
  // Writes into out; the stream is not closed by the writer. workers: the
  // threads that compress parts (0: the caller compresses each as it comes).
  explicit XpsPackageWriter(IPrintWriteStream* out, unsigned workers = 0);
  ~XpsPackageWriter();
  XpsPackageWriter(const XpsPackageWriter&) = delete;
  XpsPackageWriter& operator=(const XpsPackageWriter&) = delete;

  // Each throws HostError naming the part at fault.
  void AddXpsDocument(IXpsDocument* document);
  void AddSequence(IFixedDocumentSequence* sequence);
  void AddDocument(IFixedDocument* document);
  void AddPage(IFixedPage* page);
  // Writes the markup still open, the package relationships and the content
  // types, and ends the zip.
  void Finish();

  // For tests: the entry numbered index (from 0) fails on its worker with hr.
  void InjectFault(std::size_t index, HRESULT hr) { m_zip->InjectFault(index, hr); }

 private:
  void EndDocument();
  // Writes a part under name, which what (the part, for messages) claims.
  void WritePart(IUnknown* part, const std::string& name, const std::string& contentType, const std::string& what);
  // Writes a part that several may share (resource, ticket, thumbnail) once and
  // gives the name it is under in the package (see PackageNames::PlaceShared).
  std::string WriteShared(IUnknown* part, const std::string& name, const std::string& contentType,
                          const std::string& what, bool movable);
  void WriteBytes(const std::string& name, const std::string& contentType, const std::string& bytes,
                  const std::string& what);
  // Claims the name and notes its content type; the bytes go to the zip writer.
  void BeginEntry(const std::string& name, const std::string& contentType, const std::string& what);
  void WriteTicket(IUnknown* ticketOwner, std::vector<std::pair<std::string, std::string>>* relationships);
  [[noreturn]] void Fail(const std::string& name, const std::string& what);

  CComPtr<IPrintWriteStream> m_out;
  std::unique_ptr<ZipWriter> m_zip;
  bool m_finished = false;
  PackageNames m_names;
  std::map<std::string, std::string> m_defaults;  // extension -> content type
  std::vector<std::pair<std::string, std::string>> m_overrides;
  std::string m_sequence;
  std::vector<std::pair<std::string, std::string>> m_sequenceRelationships;
  std::vector<std::string> m_documents;
  std::string m_document;  // the document open for pages, empty when none
  std::vector<std::pair<std::string, std::string>> m_documentRelationships;
  std::vector<std::string> m_pages;
  std::string m_thumbnail;
};

// The IXpsDocumentConsumer that writes a package into out, which CloseSender
// closes; the pipeline runs it behind the part queue of the last XPS-part
// stage (or of one that feeds a byte stream). workers: as XpsPackageWriter's.
class PackageConsumer : public ConsumerBase {
 public:
  PackageConsumer(IPrintWriteStream* out, std::shared_ptr<JobControl> job, unsigned workers = 0);
  ~PackageConsumer() override;

  // For tests: the entry numbered index (from 0) fails on its worker with hr.
  void InjectWorkerFault(std::size_t index, HRESULT hr) { m_fault = {index, hr}; }

 protected:
  HRESULT Accept(PartKind kind, IUnknown* part) override;
  HRESULT Finish() override;

 private:
  HRESULT Guard(const std::function<void()>& work);

  CComPtr<IPrintWriteStream> m_out;
  std::shared_ptr<JobControl> m_job;
  std::unique_ptr<XpsPackageWriter> m_writer;
  unsigned m_workers;
  struct {
    std::size_t index = ~std::size_t(0);
    HRESULT hr = S_OK;
  } m_fault;
  HRESULT m_failure = S_OK;
};

}  // namespace host
