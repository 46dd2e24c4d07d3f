#include "base/xps/filterpipeline/XpsDocumentProviderFilterBase.h"

#include <stdexcept>

#include "base/exception/ErrorIdiom.h"
#include "base/xps/printschema/ComplementPrintTicket.h"

namespace base {
namespace xps {
namespace filterpipeline {

using base::xps::printschema::PrintTicketManager;

XpsDocumentProviderFilterBase::XpsDocumentProviderFilterBase()
    : m_pPrintTicketManager(new PrintTicketManager()), m_pReader(nullptr) {}

XpsDocumentProviderFilterBase::~XpsDocumentProviderFilterBase() {
  if (m_pReader) {
    m_pReader->Release();
    m_pReader = nullptr;
  }
  m_pPrintTicketManager.reset();
}

void XpsDocumentProviderFilterBase::Run() {
  InitializePrintTicketManager();

  if (m_pReader) {
    // A second run asks the pipeline again; the old reader is let go first.
    m_pReader->Release();
    m_pReader = nullptr;
  }
  GetReader(&m_pReader);
  if (!m_pReader) throw std::logic_error("m_pReader could not get.");

  CComPtr<IXMLDOMDocument2> complement;
  base::xps::printschema::LoadComplementPrintTicket(complement, GetDriverInfo());

  CComPtr<IUnknown> part;
  BASE_THROW_IF_FAILED(m_pReader->GetXpsPart(&part));
  while (part) {
    CComQIPtr<IXpsDocument> xpsDocument(part.p);
    CComQIPtr<IFixedDocumentSequence> sequence;
    CComQIPtr<IFixedDocument> document;
    CComQIPtr<IFixedPage> page;
    if (xpsDocument) {
      OnXpsDocument(xpsDocument);
    } else if ((sequence = CComQIPtr<IFixedDocumentSequence>(part.p))) {
      BASE_THROW_IF_FAILED(m_pPrintTicketManager->MergeJob(sequence, complement));
      OnFixedDocumentSequence(sequence);
    } else if ((document = CComQIPtr<IFixedDocument>(part.p))) {
      BASE_THROW_IF_FAILED(m_pPrintTicketManager->MergeDocument(document, complement));
      OnFixedDocument(document);
    } else if ((page = CComQIPtr<IFixedPage>(part.p))) {
      BASE_THROW_IF_FAILED(m_pPrintTicketManager->MergePage(page, complement));
      OnFixedPage(page);
    } else {
      OnUnknownPart(part);
    }
    part.Release();
    BASE_THROW_IF_FAILED(m_pReader->GetXpsPart(&part));
  }
}

void XpsDocumentProviderFilterBase::InitializePrintTicketManager() {
  IPrintPipelinePropertyBag* bag = GetPropertyBag();
  if (!bag) BASE_THROW_LOGGED(std::logic_error, "invalid function call sequence.");

  CComVariant perUserTicket;
  CComVariant printerName;
  CComVariant userToken;
  BASE_THROW_IF_FAILED(bag->GetProperty(L"PerUserPrintTicket", &perUserTicket));
  BASE_THROW_IF_FAILED(bag->GetProperty(L"PrinterName", &printerName));
  BASE_THROW_IF_FAILED(bag->GetProperty(L"UserSecurityToken", &userToken));

  // Only an object can be asked for the stream factory.
  if ((perUserTicket.vt != VT_UNKNOWN && perUserTicket.vt != VT_DISPATCH) || !perUserTicket.punkVal) {
    BASE_THROW_HRESULT(E_INVALIDARG);
  }
  // A name that is not a string counts as no name: the manager refuses it.
  const BSTR name = printerName.vt == VT_BSTR ? printerName.bstrVal : nullptr;

  CComPtr<IPrintReadStreamFactory> factory;
  BASE_THROW_IF_FAILED(perUserTicket.punkVal->QueryInterface(IID_IPrintReadStreamFactory,
                                                             reinterpret_cast<void**>(&factory)));
  CComPtr<IPrintReadStream> stream;
  BASE_THROW_IF_FAILED(factory->GetStream(&stream));
  BASE_THROW_IF_FAILED(m_pPrintTicketManager->Initialize(stream, name, static_cast<HANDLE>(userToken.byref)));
}

}  // namespace filterpipeline
}  // namespace xps
}  // namespace base
