#include "host/pipeline/PartChannel.h"

#include <algorithm>

namespace host {

PartChannel::PartChannel(std::shared_ptr<JobControl> job, std::size_t capacityParts)
    : m_job(std::move(job)), m_capacity(std::max<std::size_t>(capacityParts, 1)) {}

HRESULT PartChannel::Push(IUnknown* part) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_job->IsCancelled() || m_closed || m_abandoned || m_parts.size() < m_capacity; });
  if (m_job->IsCancelled()) return m_job->Reason();
  if (m_closed) return E_UNEXPECTED;
  if (m_abandoned) return S_OK;
  m_parts.emplace_back(part);
  m_changed.notify_all();
  return S_OK;
}

void PartChannel::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_closed = true;
  m_changed.notify_all();
}

void PartChannel::Abandon() {
  std::deque<CComPtr<IUnknown>> dropped;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_abandoned = true;
    dropped.swap(m_parts);
    m_changed.notify_all();
  }
}

HRESULT PartChannel::Pop(IUnknown** part) {
  if (!part) return E_POINTER;
  *part = nullptr;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_job->IsCancelled() || !m_parts.empty() || m_closed; });
  if (m_job->IsCancelled()) return m_job->Reason();
  if (m_parts.empty()) return S_OK;  // the end
  *part = m_parts.front().Detach();
  m_parts.pop_front();
  m_changed.notify_all();
  return S_OK;
}

void PartChannel::Wake() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_changed.notify_all();
}

std::size_t PartChannel::Queued() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_parts.size();
}

}  // namespace host
