// What every IXpsDocumentConsumer of the host shares (the part queue between
// two filters and the package writer alike).
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "host/core/ComObject.h"
#include "host/core/JobControl.h"
#include "host/package/XpsParts.h"

namespace host {

enum class PartKind { XpsDocument, Sequence, Document, Page, Unknown };

// What every IXpsDocumentConsumer of the host shares: the part checks, the
// close (a second CloseSender succeeds and changes nothing; a send after it
// fails with E_UNEXPECTED), and GetNewEmptyPart's names. A name without a
// folder goes into "/Generated/"; a name given twice in one job gets a "_2",
// "_3" ... before its extension. A part whose write stream failed is never
// sent: the send fails the job with the write's error.
class ConsumerBase : public ComObject<IXpsDocumentConsumer> {
 public:
  explicit ConsumerBase(std::shared_ptr<JobControl> job) : m_job(std::move(job)) {}

  HRESULT STDMETHODCALLTYPE SendXpsUnknown(IUnknown* pUnknown) override;
  HRESULT STDMETHODCALLTYPE SendXpsDocument(IXpsDocument* pIXpsDocument) override;
  HRESULT STDMETHODCALLTYPE SendFixedDocumentSequence(IFixedDocumentSequence* pIFixedDocumentSequence) override;
  HRESULT STDMETHODCALLTYPE SendFixedDocument(IFixedDocument* pIFixedDocument) override;
  HRESULT STDMETHODCALLTYPE SendFixedPage(IFixedPage* pIFixedPage) override;
  HRESULT STDMETHODCALLTYPE CloseSender() override;
  HRESULT STDMETHODCALLTYPE GetNewEmptyPart(const wchar_t* uri, REFIID riid, void** ppNewObject,
                                            IPrintWriteStream** ppWriteStream) override;

  bool ClosedBySender() const;
  // Closes for a filter that returned without CloseSender.
  HRESULT CloseForFilter();
  // For fault tests: the write streams of GetNewEmptyPart fail as fault says.
  void InjectWriteFault(const PartFault& fault) { m_fault = fault; }

 protected:
  virtual HRESULT Accept(PartKind kind, IUnknown* part) = 0;
  virtual HRESULT Finish() = 0;

 private:
  HRESULT Send(PartKind kind, IUnknown* part);
  HRESULT CheckWritten(PartKind kind, IUnknown* part);
  HRESULT NewEmptyPart(const wchar_t* uri, REFIID riid, void** ppNewObject, IPrintWriteStream** ppWriteStream);
  HRESULT Close(bool bySender);

  std::shared_ptr<JobControl> m_job;
  PartFault m_fault;
  mutable std::mutex m_mutex;
  bool m_closed = false;
  bool m_closedBySender = false;
  HRESULT m_closeResult = S_OK;
  std::set<std::string> m_names;  // keys of the names GetNewEmptyPart gave
};

}  // namespace host
