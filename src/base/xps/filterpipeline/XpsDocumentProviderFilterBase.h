// The filter base for filters that read the job as XPS parts: its Run prepares
// the PrintTicket manager from the property bag, obtains the reader, loads the
// driver's complement PrintTicket and hands the parts, in the reader's order,
// to the part hooks. A sequence, document or page first has its PrintTicket
// merged into the job, document or page ticket, so its hook can read the
// merged ticket at once.
#pragma once

#include <boost/shared_ptr.hpp>

#include "base/xps/filterpipeline/XpsFilterBase.h"
#include "base/xps/printschema/PrintTicketManager.h"
#include "platform/windows.h"

namespace base {
namespace xps {
namespace filterpipeline {

class XpsDocumentProviderFilterBase : public XpsFilterBase {
 public:
  ~XpsDocumentProviderFilterBase() override;

 protected:
  XpsDocumentProviderFilterBase();

  // The part loop. A failing platform call or merge throws HresultError; a
  // reader that is not an IXpsDocumentProvider ends it with std::logic_error.
  void Run() override;
  void OnRunFinished() override {}
  void OnShutdown() override {}

  // The part hooks. The loop owns the part and releases it after the hook; a
  // hook that keeps it adds a reference. The HRESULT is not looked at; a hook
  // reports a failure that must end the run by throwing.
  virtual HRESULT OnUnknownPart(CComPtr<IUnknown>& part) = 0;
  virtual HRESULT OnFixedPage(CComPtr<IFixedPage>& page) = 0;
  virtual HRESULT OnFixedDocument(CComPtr<IFixedDocument>& document) = 0;
  virtual HRESULT OnFixedDocumentSequence(CComPtr<IFixedDocumentSequence>& sequence) = 0;
  virtual HRESULT OnXpsDocument(CComPtr<IXpsDocument>& document) = 0;

  // Reads "PerUserPrintTicket", "PrinterName" and "UserSecurityToken" and
  // initialises the ticket manager with them. Throws HresultError.
  void InitializePrintTicketManager();

  const boost::shared_ptr<base::xps::printschema::PrintTicketManager>& GetPrintTicketManager() const {
    return m_pPrintTicketManager;
  }

 private:
  boost::shared_ptr<base::xps::printschema::PrintTicketManager> m_pPrintTicketManager;
  IXpsDocumentProvider* m_pReader;
};

}  // namespace filterpipeline
}  // namespace xps
}  // namespace base
