#include "host/JobControl.h"

namespace host {

bool JobControl::Cancel(HRESULT reason, const std::string& who) { return Stop(reason, who, ""); }

void JobControl::Fail(HRESULT reason, const std::string& message) { Stop(reason, "", message); }

std::string JobControl::Message() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_message;
}

bool JobControl::Stop(HRESULT reason, const std::string& who, const std::string& message) {
  if (SUCCEEDED(reason)) reason = E_ABORT;
  std::vector<std::function<void()>> wakers;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    HRESULT expected = S_OK;
    if (!m_reason.compare_exchange_strong(expected, reason)) return false;
    m_who = who;
    m_message = message;
    wakers = m_wakers;
  }
  for (auto& wake : wakers) wake();
  return true;
}

std::string JobControl::CancelledBy() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_who;
}

void JobControl::AddWaker(std::function<void()> waker) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_wakers.push_back(std::move(waker));
}

}  // namespace host
