#include "host/core/JobControl.h"

#include <exception>

#include "host/core/HostError.h"
#include "platform/comguard.h"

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

namespace {

// Fails the job; without the message when even that cannot be allocated.
void Report(JobControl& job, HRESULT hr, const std::string& prefix, const char* what) noexcept {
  try {
    job.Fail(hr, prefix + what);
  } catch (...) {
    try {
      job.Cancel(hr, "");
    } catch (...) {
    }
  }
}

}  // namespace

HRESULT RunForJob(JobControl& job, HRESULT& failure, const std::string& prefix, const std::function<void()>& work) {
  if (FAILED(failure)) return failure;
  if (job.IsCancelled()) return job.Reason();
  try {
    work();
    return S_OK;
  } catch (const HostError& e) {
    failure = e.Hresult();
    Report(job, failure, "", e.what());
  } catch (const std::exception& e) {
    failure = platform::HresultOfCurrentException();  // E_OUTOFMEMORY for std::bad_alloc
    Report(job, failure, prefix, e.what());
  } catch (...) {
    failure = E_UNEXPECTED;
    Report(job, failure, prefix, "an unexpected exception");
  }
  return failure;
}

}  // namespace host
