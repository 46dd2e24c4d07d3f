#include "base/xps/filterpipeline/XpsFilterBase.h"

#include <boost/make_shared.hpp>

#include "base/xps/printschema/PrivatePrefix.h"

namespace base {
namespace xps {
namespace filterpipeline {

XpsFilterBase::~XpsFilterBase() = default;

HRESULT STDMETHODCALLTYPE XpsFilterBase::InitializeFilter(IInterFilterCommunicator* pINegotiation,
                                                          IPrintPipelinePropertyBag* pIPropertyBag,
                                                          IPrintPipelineManagerControl* pIPipelineControl) {
  if (!pINegotiation || !pIPropertyBag || !pIPipelineControl) return E_FAIL;
  // Assigning the pointer already held changes nothing; another one is
  // referenced and the old one released.
  m_pInterFilterCommunicator = pINegotiation;
  m_pPrintPipelinePropertyBag = pIPropertyBag;
  m_pPrintPipelineManagerControl = pIPipelineControl;
  return BASE_COM_BOUNDARY({
    CComBSTR prefix(GetDriverInfo()->GetNamespacePrefix());
    base::xps::printschema::SetPrivatePrefix(prefix);
  });
}

HRESULT STDMETHODCALLTYPE XpsFilterBase::StartOperation() {
  if (!m_pInterFilterCommunicator || !m_pPrintPipelinePropertyBag || !m_pPrintPipelineManagerControl) return E_FAIL;
  HRESULT hr = BASE_COM_BOUNDARY(Run());
  const HRESULT finished = BASE_COM_BOUNDARY(OnRunFinished());
  if (SUCCEEDED(hr) && FAILED(finished)) hr = finished;
  if (FAILED(hr)) {
    // A refused shutdown request is logged by the mapping and changes nothing.
    BASE_COM_BOUNDARY(RequestShutdown(hr));
  }
  return hr;
}

HRESULT STDMETHODCALLTYPE XpsFilterBase::ShutdownOperation() {
  bool failed = false;
  try {
    OnShutdown();
  } catch (...) {
    failed = true;
  }
  if (m_pPrintPipelineManagerControl) {
    try {
      if (FAILED(m_pPrintPipelineManagerControl->FilterFinished())) failed = true;
    } catch (...) {
      failed = true;
    }
  }
  return failed ? E_FAIL : S_OK;
}

base::utility::DriverInfo* XpsFilterBase::GetDriverInfo() {
  if (!m_pPrintPipelinePropertyBag) BASE_THROW_LOGGED(std::logic_error, "invalid function call sequence.");
  if (!m_pDriverInfo) {
    CComVariant handle;  // cleared on every way out
    BASE_THROW_IF_FAILED(m_pPrintPipelinePropertyBag->GetProperty(L"PrinterHandle", &handle));
    // The handle is the variant's pointer-sized value, whatever its type says.
    m_pDriverInfo = boost::make_shared<base::utility::DriverInfo>(static_cast<HANDLE>(handle.byref));
  }
  return m_pDriverInfo.get();
}

void XpsFilterBase::RequestShutdown(HRESULT reason) {
  if (m_pPrintPipelineManagerControl) {
    BASE_THROW_IF_FAILED(m_pPrintPipelineManagerControl->RequestShutdown(reason, nullptr));
  }
}

void XpsFilterBase::RequestReader(void** reader) {
  if (!m_pInterFilterCommunicator) throw std::logic_error("This function must be called after SetUp() call.");
  BASE_THROW_IF_FAILED(m_pInterFilterCommunicator->RequestReader(reader));
}

void XpsFilterBase::RequestWriter(void** writer) {
  if (!m_pInterFilterCommunicator) throw std::logic_error("This function must be called after SetUp() call.");
  BASE_THROW_IF_FAILED(m_pInterFilterCommunicator->RequestWriter(writer));
}

}  // namespace filterpipeline
}  // namespace xps
}  // namespace base
