// The N-up filter: passes the XPS document, the sequence, each fixed document
// and unknown parts on unchanged, reads the job, document and page PrintTickets,
// and hands each page to the NupDocument of its fixed document, which sends it
// on (one page per sheet) or lays it onto a sheet.
#pragma once

#include <boost/shared_ptr.hpp>
#include <mutex>

#include "base/xps/filterpipeline/XpsDocumentProviderFilterBase.h"
#include "platform/windows.h"
#include "tessera/NupDocument.h"
#include "tessera/PrintTicketParams.h"

namespace tessera {

class NupXpsFilter : public base::xps::filterpipeline::XpsDocumentProviderFilterBase {
 public:
  NupXpsFilter();
  ~NupXpsFilter() override;

 protected:
  // Obtains the writer, then runs the part loop. Throws std::logic_error when
  // the pipeline's writer is not an IXpsDocumentConsumer.
  void Run() override;
  void OnRunFinished() override { FinishOutput(); }
  void OnShutdown() override { FinishOutput(); }

  HRESULT OnUnknownPart(CComPtr<IUnknown>& part) override;
  // Throws std::logic_error when no fixed document is open to take the page.
  HRESULT OnFixedPage(CComPtr<IFixedPage>& page) override;
  HRESULT OnFixedDocument(CComPtr<IFixedDocument>& document) override;
  HRESULT OnFixedDocumentSequence(CComPtr<IFixedDocumentSequence>& sequence) override;
  HRESULT OnXpsDocument(CComPtr<IXpsDocument>& document) override;

  // Sends the open sheet, then closes the writer (again, at a shutdown after a run).
  void FinishOutput();
  void LoadPrintTicket(EPrintTicketScope scope);

 private:
  IXpsDocumentConsumer* m_pWriter;
  PrintTicketParams m_params;
  boost::shared_ptr<NupDocument> m_pDocument;
  // The pipeline may shut the filter down from another thread while the part
  // loop runs: the document and the writer are used under this lock only.
  std::mutex m_outputLock;
};

}  // namespace tessera
