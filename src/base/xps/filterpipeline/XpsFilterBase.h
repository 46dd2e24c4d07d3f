// The one implementation of the pipeline's IPrintPipelineFilter: it keeps the
// three interfaces the pipeline hands over, turns the pipeline's calls into the
// hooks Run, OnRunFinished and OnShutdown, maps every exception to an HRESULT,
// builds the driver information on demand, and gives filters their reader and
// writer.
#pragma once

#include <boost/shared_ptr.hpp>
#include <stdexcept>

#include "base/exception/ErrorIdiom.h"
#include "base/utility/DriverInfo.h"
#include "base/utility/UnknownBase.h"
#include "platform/windows.h"

namespace base {
namespace xps {
namespace filterpipeline {

class XpsFilterBase : public base::utility::UnknownBase<IPrintPipelineFilter> {
 public:
  // E_FAIL for a null argument (nothing changes). Stores the three interfaces,
  // builds the driver information and stores the driver's private prefix; a
  // failure there is logged and its HRESULT returned, the interfaces stay stored.
  HRESULT STDMETHODCALLTYPE InitializeFilter(IInterFilterCommunicator* pINegotiation,
                                             IPrintPipelinePropertyBag* pIPropertyBag,
                                             IPrintPipelineManagerControl* pIPipelineControl) override;
  // OnShutdown, then FilterFinished when a manager control is held; E_FAIL when
  // either failed, else S_OK. Logs nothing.
  HRESULT STDMETHODCALLTYPE ShutdownOperation() override;
  // Run, then OnRunFinished, each under the exception mapping; a failure is
  // passed to the pipeline as a shutdown request and returned. E_FAIL, with no
  // hook run, before InitializeFilter.
  HRESULT STDMETHODCALLTYPE StartOperation() override;

  ~XpsFilterBase() override;

  // The driver information, built from the "PrinterHandle" property at the first
  // call and held for the filter's life. Throws std::logic_error (logged) without
  // a property bag, HresultError when the property cannot be read, and what the
  // DriverInfo constructor throws (the next call then tries again).
  virtual base::utility::DriverInfo* GetDriverInfo();

 protected:
  XpsFilterBase() = default;

  // The hooks. Run does the filter's whole work and reports failures by
  // throwing. OnRunFinished follows Run whether it returned or threw. OnShutdown
  // runs at ShutdownOperation, also for a filter that never started.
  virtual void Run() = 0;
  virtual void OnRunFinished() = 0;
  virtual void OnShutdown() = 0;

  // Asks the pipeline to stop with reason; HresultError when it refuses. Does
  // nothing without a manager control.
  void RequestShutdown(HRESULT reason);
  // The pipeline's reader or writer, with a reference for the caller. Throw
  // std::logic_error before InitializeFilter and HresultError when the pipeline
  // fails.
  void RequestReader(void** reader);
  void RequestWriter(void** writer);
  // The property bag InitializeFilter stored, or null before it; no reference is added.
  IPrintPipelinePropertyBag* GetPropertyBag() const { return m_pPrintPipelinePropertyBag; }

  // The reader (writer) as T, with one reference the caller owns, or null when
  // it does not answer T: the shutdown has then been requested with the failed
  // check's HRESULT, and Run must end with a failure.
  template <class T>
  void GetReader(T** reader) {
    if (!reader) BASE_THROW_LOGGED(std::invalid_argument, "ppStream is null.");
    *reader = nullptr;
    void* given = nullptr;
    RequestReader(&given);
    *reader = CheckInterface<T>(given);
  }
  template <class T>
  void GetWriter(T** writer) {
    if (!writer) BASE_THROW_LOGGED(std::invalid_argument, "ppStream is null.");
    *writer = nullptr;
    void* given = nullptr;
    RequestWriter(&given);
    *writer = CheckInterface<T>(given);
  }

 private:
  // Takes over the pipeline's reference of given and gives it as T, or releases
  // it, requests the shutdown and gives null.
  template <class T>
  T* CheckInterface(void* given) {
    IUnknown* unknown = static_cast<IUnknown*>(given);
    if (!unknown) {
      // A pipeline that answers success with no object: nothing to work on.
      RequestShutdown(E_POINTER);
      return nullptr;
    }
    T* checked = nullptr;
    const HRESULT hr = unknown->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(&checked));
    // The pointer handed out is the one the check gave: the pipeline's may be
    // another interface of the same object.
    unknown->Release();
    if (SUCCEEDED(hr) && checked) return checked;
    RequestShutdown(FAILED(hr) ? hr : E_NOINTERFACE);
    return nullptr;
  }

  CComPtr<IInterFilterCommunicator> m_pInterFilterCommunicator;
  CComPtr<IPrintPipelinePropertyBag> m_pPrintPipelinePropertyBag;
  CComPtr<IPrintPipelineManagerControl> m_pPrintPipelineManagerControl;
  // Declared last, so it is released first.
  boost::shared_ptr<base::utility::DriverInfo> m_pDriverInfo;
};

}  // namespace filterpipeline
}  // namespace xps
}  // namespace base
