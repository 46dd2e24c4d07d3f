// XPS parts between two filters of one job: a bounded queue of part objects
// (a slow consumer holds the producer back), the upstream filter's
// IXpsDocumentConsumer and the downstream filter's IXpsDocumentProvider.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "host/core/ComObject.h"
#include "host/core/JobControl.h"
#include "host/package/PartConsumer.h"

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
