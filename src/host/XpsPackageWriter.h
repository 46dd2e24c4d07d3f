// Writes the parts a filter sends as an XPS package, streamed: each part goes
// into the zip (libarchive, deflate level 1) as soon as it arrives, so memory
// holds only names. The host writes new sequence and document markup that
// references the parts sent, their relationships and the content types.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/ComObject.h"
#include "host/JobControl.h"
#include "host/PackageNames.h"
#include "host/PartChannel.h"

struct archive;

namespace host {

class XpsPackageWriter {
 public:
  // Writes into out; the stream is not closed by the writer.
  explicit XpsPackageWriter(IPrintWriteStream* out);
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
  void BeginEntry(const std::string& name, const std::string& contentType, const std::string& what,
                  EXpsCompressionOptions compression = Compression_Normal);
  void EndEntry(const std::string& name);
  void WriteTicket(IUnknown* ticketOwner, std::vector<std::pair<std::string, std::string>>* relationships);
  void CheckOutput(const std::string& name);
  [[noreturn]] void Fail(const std::string& name, const std::string& what);

  static ssize_t ArchiveWrite(struct archive*, void* self, const void* buffer, std::size_t size);

  CComPtr<IPrintWriteStream> m_out;
  HRESULT m_outFailure = S_OK;
  struct archive* m_archive = nullptr;
  bool m_finished = false;
  bool m_storing = false;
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

// The IXpsDocumentConsumer of the last XPS-part stage (or of one that feeds a
// byte stream): the parts go into a package written into out, which CloseSender closes.
class PackageConsumer : public ConsumerBase {
 public:
  PackageConsumer(IPrintWriteStream* out, std::shared_ptr<JobControl> job);
  ~PackageConsumer() override;

 protected:
  HRESULT Accept(PartKind kind, IUnknown* part) override;
  HRESULT Finish() override;

 private:
  HRESULT Guard(const std::function<void()>& work);

  CComPtr<IPrintWriteStream> m_out;
  std::shared_ptr<JobControl> m_job;
  std::unique_ptr<XpsPackageWriter> m_writer;
  HRESULT m_failure = S_OK;
};

}  // namespace host
