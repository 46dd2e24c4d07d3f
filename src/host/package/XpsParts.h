// The XPS part objects the host hands to filters: fixed pages, documents and
// sequences, the package, and the resources and PrintTickets they point to.
// A part's bytes come from a PartContent (a zip entry of the job's package, or
// bytes a filter wrote), opened afresh at every GetStream, so reading a part
// never loads the package. Parts are safe to pass between filter threads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/core/ComObject.h"

namespace host {

namespace content_type {
constexpr const char* kFixedDocumentSequence = "application/vnd.ms-package.xps-fixeddocumentsequence+xml";
constexpr const char* kFixedDocument = "application/vnd.ms-package.xps-fixeddocument+xml";
constexpr const char* kFixedPage = "application/vnd.ms-package.xps-fixedpage+xml";
constexpr const char* kPrintTicket = "application/vnd.ms-printing.printticket+xml";
constexpr const char* kResourceDictionary = "application/vnd.ms-package.xps-resourcedictionary+xml";
constexpr const char* kColorProfile = "application/vnd.ms-color.iccprofile";
constexpr const char* kFont = "application/vnd.ms-opentype";
constexpr const char* kObfuscatedFont = "application/vnd.ms-package.obfuscated-opentype";
constexpr const char* kRelationships = "application/vnd.openxmlformats-package.relationships+xml";
constexpr const char* kOctetStream = "application/octet-stream";
}  // namespace content_type

// The content type that a part name's extension usually means ("" when unknown).
std::string ContentTypeForExtension(const std::string& extension);

// Where a part's bytes come from.
class PartContent {
 public:
  virtual ~PartContent() = default;
  // A new stream positioned at the start of the part.
  virtual HRESULT Open(IPrintReadStream** stream) const = 0;
};

std::shared_ptr<PartContent> MemoryContent(std::vector<BYTE> bytes);

// What the host keeps for each of its parts, whatever interface the part answers.
class PartState {
 public:
  PartState(std::string name, std::string contentType, std::shared_ptr<PartContent> content);
  virtual ~PartState() = default;

  const std::string& Name() const { return m_name; }
  std::string ContentType() const;
  void SetContentType(std::string contentType);
  void SetContent(std::shared_ptr<PartContent> content);
  HRESULT OpenStream(IPrintReadStream** stream) const;
  EXpsCompressionOptions Compression() const;
  void SetCompression(EXpsCompressionOptions compression);
  // The first failed write of the part's write stream (S_OK when none): such a
  // part holds only some of its bytes and is never sent.
  HRESULT WriteFailure() const { return m_writeFailure.load(); }
  void SetWriteFailure(HRESULT hr) {
    HRESULT none = S_OK;
    m_writeFailure.compare_exchange_strong(none, hr);
  }

 protected:
  mutable std::mutex m_mutex;

 private:
  const std::string m_name;
  std::string m_contentType;
  std::shared_ptr<PartContent> m_content;
  EXpsCompressionOptions m_compression = Compression_Normal;
  std::atomic<HRESULT> m_writeFailure{S_OK};
};

// The host's PartState behind a part object, or null for a part made elsewhere.
PartState* HostPartState(IUnknown* part);

// A part's name (its GetUri) and content type; the content type comes from the
// interface the part answers when the host did not make it.
std::string PartNameOf(IUnknown* part);
std::string ContentTypeOf(IUnknown* part);

// The part the filter running on a thread works on, so that a job it stops can
// name it: the last part the host handed it (GetXpsPart) or whose stream it
// read. While a ReadingPartRecord lives, its thread notes into it; the host's
// own threads (the package writer's) note nothing.
class ReadingPartRecord {
 public:
  explicit ReadingPartRecord(std::string& record);
  ~ReadingPartRecord();
  ReadingPartRecord(const ReadingPartRecord&) = delete;
  ReadingPartRecord& operator=(const ReadingPartRecord&) = delete;

  static bool OnThisThread();
  static void Note(const std::string& name) noexcept;
  // Notes a part handed to the filter, when it has a name.
  static void NoteHanded(IUnknown* part) noexcept;
};

// The part that content type calls for: a font, image, resource dictionary,
// colour profile, PrintTicket, or a plain part.
CComPtr<IUnknown> MakeResourcePart(const std::string& name, const std::string& contentType,
                                   std::shared_ptr<PartContent> content);
CComPtr<IPartPrintTicket> MakePrintTicketPart(const std::string& name, std::shared_ptr<PartContent> content);
CComPtr<IPartThumbnail> MakeThumbnailPart(const std::string& name, const std::string& contentType,
                                          std::shared_ptr<PartContent> content);

// A fixed page: its markup, its PrintTicket and its resources.
CComPtr<IFixedPage> MakeFixedPagePart(const std::string& name, std::shared_ptr<PartContent> markup,
                                      IPartPrintTicket* ticket, const std::vector<CComPtr<IUnknown>>& resources);
CComPtr<IFixedDocument> MakeFixedDocumentPart(const std::string& name, std::shared_ptr<PartContent> markup,
                                              IPartPrintTicket* ticket);
CComPtr<IFixedDocumentSequence> MakeFixedDocumentSequencePart(const std::string& name,
                                                              std::shared_ptr<PartContent> markup,
                                                              IPartPrintTicket* ticket);
CComPtr<IXpsDocument> MakeXpsDocumentPart(IPartThumbnail* thumbnail);

// For fault tests: a new part's write stream fails with hr once the part would pass offset bytes.
struct PartFault {
  ULONGLONG offset = ~0ull;
  HRESULT hr = S_OK;
};

// GetNewEmptyPart's part: an empty part of the kind riid names and the stream
// that fills it (the bytes become the part's content at Close). E_NOINTERFACE
// for an interface that names no part.
HRESULT CreateEmptyPart(const std::string& name, REFIID riid, void** part, IPrintWriteStream** stream,
                        const PartFault& fault = PartFault());

}  // namespace host
