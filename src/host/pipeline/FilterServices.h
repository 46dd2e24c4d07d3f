// What the host hands each filter at InitializeFilter: its communicator (reader
// and writer) and its manager control.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "host/core/ComObject.h"
#include "host/core/JobControl.h"

namespace host {

// Gives the filter its reader and writer, as the interfaces that the pipeline
// configuration names for its input and output.
class Communicator : public ComObject<IInterFilterCommunicator> {
 public:
  Communicator(IUnknown* reader, IUnknown* writer) : m_reader(reader), m_writer(writer) {}

  HRESULT STDMETHODCALLTYPE RequestReader(void** ppIReader) override { return Hand(m_reader, ppIReader); }
  HRESULT STDMETHODCALLTYPE RequestWriter(void** ppIWriter) override { return Hand(m_writer, ppIWriter); }

 private:
  static HRESULT Hand(IUnknown* object, void** out) {
    if (!out) return E_POINTER;
    *out = object;
    if (!object) return E_NOINTERFACE;
    object->AddRef();
    return S_OK;
  }
  CComPtr<IUnknown> m_reader;
  CComPtr<IUnknown> m_writer;
};

// One filter's view of the pipeline manager: a shutdown request cancels the job.
class ManagerControl : public ComObject<IPrintPipelineManagerControl> {
 public:
  ManagerControl(std::shared_ptr<JobControl> job, std::string filterName)
      : m_job(std::move(job)), m_filterName(std::move(filterName)) {}

  HRESULT STDMETHODCALLTYPE RequestShutdown(HRESULT hrReason, IImgErrorInfo*) override {
    return platform::ComGuard([&] { m_job->Cancel(hrReason, m_filterName); });
  }
  HRESULT STDMETHODCALLTYPE FilterFinished() override {
    m_finished = true;
    return S_OK;
  }

  bool Finished() const { return m_finished; }

 private:
  std::shared_ptr<JobControl> m_job;
  std::string m_filterName;
  std::atomic<bool> m_finished{false};
};

}  // namespace host
