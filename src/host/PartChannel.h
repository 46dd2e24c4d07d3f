// XPS parts between two filters of one job: a bounded queue of part objects
// (a slow consumer holds the producer back), the upstream filter's
// IXpsDocumentConsumer and the downstream filter's IXpsDocumentProvider.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "host/ComObject.h"
#include "host/JobControl.h"
#include "host/XpsParts.h"

namespace host {

class PartChannel : public std::enable_shared_from_this<PartChannel> {
 public:
  PartChannel(std::shared_ptr<JobControl> job, std::size_t capacityParts);

  // Blocks while the queue is full; the job's reason once cancelled, E_UNEXPECTED after Close.
  HRESULT Push(IUnknown* part);
  // The end of the parts: the reader gets null once the queue is drained.
  void Close();
  // The reader is gone: later parts are dropped.
  void Abandon();
  // Blocks until a part, the end (null) or a cancellation.
  HRESULT Pop(IUnknown** part);
  void Wake();
  std::size_t Queued() const;
  const std::shared_ptr<JobControl>& Job() const { return m_job; }

 private:
  std::shared_ptr<JobControl> m_job;
  const std::size_t m_capacity;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<CComPtr<IUnknown>> m_parts;
  bool m_closed = false;
  bool m_abandoned = false;
};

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

class ChannelConsumer : public ConsumerBase {
 public:
  explicit ChannelConsumer(std::shared_ptr<PartChannel> channel)
      : ConsumerBase(channel->Job()), m_channel(std::move(channel)) {}

 protected:
  HRESULT Accept(PartKind, IUnknown* part) override { return m_channel->Push(part); }
  HRESULT Finish() override {
    m_channel->Close();
    return S_OK;
  }

 private:
  std::shared_ptr<PartChannel> m_channel;
};

class ChannelProvider : public ComObject<IXpsDocumentProvider> {
 public:
  explicit ChannelProvider(std::shared_ptr<PartChannel> channel) : m_channel(std::move(channel)) {}
  HRESULT STDMETHODCALLTYPE GetXpsPart(IUnknown** ppIXpsPart) override {
    return platform::ComGuard([&] {
      const HRESULT hr = m_channel->Pop(ppIXpsPart);
      if (SUCCEEDED(hr) && ppIXpsPart) ReadingPartRecord::NoteHanded(*ppIXpsPart);
      return hr;
    });
  }

 private:
  std::shared_ptr<PartChannel> m_channel;
};

}  // namespace host
