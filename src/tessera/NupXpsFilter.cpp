#include "tessera/NupXpsFilter.h"

#include <stdexcept>

#include "base/exception/ErrorIdiom.h"
#include "base/xps/filterpipeline/ModuleObjectCount.h"
#include "tessera/NupLayouts.h"

namespace tessera {

NupXpsFilter::NupXpsFilter() : m_pWriter(nullptr) {
  ::InterlockedIncrement(&base::xps::filterpipeline::ModuleObjectCount);
}

NupXpsFilter::~NupXpsFilter() {
  try {
    m_pDocument.reset();
  } catch (...) {
  }
  if (m_pWriter) m_pWriter->Release();
  ::InterlockedDecrement(&base::xps::filterpipeline::ModuleObjectCount);
}

void NupXpsFilter::Run() {
  IXpsDocumentConsumer* writer = nullptr;
  GetWriter(&writer);
  {
    std::lock_guard<std::mutex> lock(m_outputLock);
    if (m_pWriter) m_pWriter->Release();
    m_pWriter = writer;
  }
  if (!writer) BASE_THROW_LOGGED(std::logic_error, "m_pWriter could not get.");
  XpsDocumentProviderFilterBase::Run();
}

HRESULT NupXpsFilter::OnXpsDocument(CComPtr<IXpsDocument>& document) {
  if (!document) BASE_THROW_LOGGED(std::invalid_argument, "pXpsDocument is null.");
  std::lock_guard<std::mutex> lock(m_outputLock);
  const HRESULT hr = m_pWriter->SendXpsDocument(document);
  BASE_THROW_IF_FAILED(hr);
  return hr;
}

HRESULT NupXpsFilter::OnFixedDocumentSequence(CComPtr<IFixedDocumentSequence>& sequence) {
  if (!sequence) BASE_THROW_LOGGED(std::invalid_argument, "pFixedDocSequence is null.");
  LoadPrintTicket(kPTJobScope);
  std::lock_guard<std::mutex> lock(m_outputLock);
  const HRESULT hr = m_pWriter->SendFixedDocumentSequence(sequence);
  BASE_THROW_IF_FAILED(hr);
  return hr;
}

HRESULT NupXpsFilter::OnFixedDocument(CComPtr<IFixedDocument>& document) {
  if (!document) BASE_THROW_LOGGED(std::invalid_argument, "pFixedDoc is null.");
  LoadPrintTicket(kPTDocumentScope);
  std::lock_guard<std::mutex> lock(m_outputLock);
  // The previous document's last sheet goes before this document's part.
  m_pDocument.reset();
  BASE_THROW_IF_FAILED(m_pWriter->SendFixedDocument(document));

  const base::xps::printschema::MediaSize media = m_params.GetMediaSizeData().GetMediaSize();
  const NupLayout& layout = NupLayouts::Get(m_params.GetNupData().m_pagesPerSheet);
  const int direction = m_params.GetNupDirectionData().GetOptionId();
  NupArea area = m_params.GetImageableArea();
  // The provider reported the area for the ticket's page orientation.
  base::xps::printschema::OrientationData& orientation = m_params.GetOrientationData();
  if (orientation.GetScope() != base::xps::printschema::FeatureScopeNone) area.orientation = orientation.GetOptionId();
  m_pDocument.reset(new NupDocument(media, area, direction, layout, m_pWriter));
  return S_OK;
}

HRESULT NupXpsFilter::OnFixedPage(CComPtr<IFixedPage>& page) {
  if (!page) BASE_THROW_LOGGED(std::invalid_argument, "pFixedPage is null.");
  LoadPrintTicket(kPTPageScope);
  std::lock_guard<std::mutex> lock(m_outputLock);
  // A page before the first fixed document, or after one that failed to start.
  if (!m_pDocument) BASE_THROW_LOGGED(std::logic_error, "a fixed page arrived with no fixed document to place it in.");
  return m_pDocument->AddPage(page);
}

HRESULT NupXpsFilter::OnUnknownPart(CComPtr<IUnknown>& part) {
  if (!part) BASE_THROW_LOGGED(std::invalid_argument, "pUnknown is null.");
  std::lock_guard<std::mutex> lock(m_outputLock);
  const HRESULT hr = m_pWriter->SendXpsUnknown(part);
  BASE_THROW_IF_FAILED(hr);
  return hr;
}

void NupXpsFilter::FinishOutput() {
  std::lock_guard<std::mutex> lock(m_outputLock);
  m_pDocument.reset();
  if (m_pWriter) BASE_THROW_IF_FAILED(m_pWriter->CloseSender());
}

void NupXpsFilter::LoadPrintTicket(EPrintTicketScope scope) {
  base::xps::printschema::PrintTicketManager* manager = GetPrintTicketManager().get();
  if (!manager) BASE_THROW_LOGGED(std::logic_error, "invalid function call sequence.");
  IXMLDOMDocument2* ticket = nullptr;
  BASE_THROW_IF_FAILED(manager->GetTicket(scope, &ticket));
  m_params.Load(ticket, manager);
}

}  // namespace tessera
