// The state one job's filters share: whether the job was cancelled, and why.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/windows.h"

namespace host {

class JobControl {
 public:
  // Cancels the job with reason (a failing HRESULT); the first reason stays.
  // Every registered waker runs so blocked reads and writes return. Answers
  // whether this call cancelled the job.
  bool Cancel(HRESULT reason, const std::string& who);
  bool IsCancelled() const { return FAILED(m_reason.load()); }
  HRESULT Reason() const { return m_reason.load(); }
  std::string CancelledBy() const;
  // Cancels the job as the host itself, with a message saying what failed (a
  // damaged part of the package, say); the first reason and its message stay.
  void Fail(HRESULT reason, const std::string& message);
  std::string Message() const;

  // Wakers are called (without the job's lock) when the job is cancelled.
  void AddWaker(std::function<void()> waker);

 private:
  bool Stop(HRESULT reason, const std::string& who, const std::string& message);

  std::atomic<HRESULT> m_reason{S_OK};
  mutable std::mutex m_mutex;
  std::string m_who;
  std::string m_message;
  std::vector<std::function<void()>> m_wakers;
};

// Runs work for a stage of the job whose first failure sticks in failure: answers
// that failure, or the job's reason once it is cancelled, without running work.
// What work throws fails the job: a HostError with its own HRESULT and message,
// anything else as E_FAIL with its text after prefix.
HRESULT RunForJob(JobControl& job, HRESULT& failure, const std::string& prefix, const std::function<void()>& work);

}  // namespace host
