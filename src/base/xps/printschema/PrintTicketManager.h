// The chain of PrintTickets a filter reads its settings from: the base ticket
// (the user's PrintTicket handed over by the pipeline) and the job, document and
// page tickets derived from it, each an MSXML document of its own. A narrower
// ticket is derived from the one a step wider: page from document, document
// from job, job from base. Parts' own tickets are merged into the chain through
// the PrintTicket API, and every PrintTicket API call but PTCloseProvider runs
// while the thread impersonates the job's user.
//
// Not thread-safe: one pipeline thread makes all calls.
#pragma once

#include <cstdint>
#include <string>

#include "platform/prntvpt.h"
#include "platform/windows.h"

namespace base {
namespace xps {
namespace printschema {

class PrintTicketManager {
 public:
  PrintTicketManager();
  PrintTicketManager(const PrintTicketManager&) = delete;
  PrintTicketManager& operator=(const PrintTicketManager&) = delete;
  // Closes the provider (without impersonating), then releases the page,
  // document, job and base tickets. The token is not closed.
  virtual ~PrintTicketManager();

  // Stores the token, closes a provider that is open, opens one for the printer
  // and loads the base ticket from the stream (the chain is cleared). E_POINTER
  // for a null stream, E_INVALIDARG for an empty printer name. A failed load
  // leaves the provider open and the chain empty.
  virtual HRESULT Initialize(IPrintReadStream* pPerUserTicket, BSTR printerName, HANDLE userToken);
  // Replaces the base ticket by a copy of ticket; the narrower tickets stay.
  virtual HRESULT SetBase(IXMLDOMDocument2* ticket);
  // Clears the tickets down to the scope, builds the chain and, with a delta,
  // merges it at that scope.
  virtual HRESULT Update(EPrintTicketScope scope, IXMLDOMDocument2* delta, IXMLDOMDocument2* complement);
  // Derive the page, document or job ticket for a part: its own ticket merged
  // with the parent through the PrintTicket API, then the part's ticket and the
  // complement (may be null) merged structurally into the result. A part
  // without a ticket gets a copy of its parent with the complement merged in.
  virtual HRESULT MergePage(IFixedPage* part, IXMLDOMDocument2* complement);
  virtual HRESULT MergeDocument(IFixedDocument* part, IXMLDOMDocument2* complement);
  virtual HRESULT MergeJob(IFixedDocumentSequence* part, IXMLDOMDocument2* complement);
  // The base ticket, borrowed (null when there is none); always S_OK.
  virtual HRESULT GetBase(IXMLDOMDocument2** out);
  // The ticket of a scope, borrowed (valid until the manager replaces it),
  // building missing tickets first. E_PENDING without a base ticket, E_FAIL for
  // a scope other than 0, 1 and 2.
  virtual HRESULT GetTicket(EPrintTicketScope scope, IXMLDOMDocument2** out);
  // A new PrintCapabilities document for the ticket; the caller owns it.
  virtual HRESULT GetPrintCapabilities(IXMLDOMDocument2* ticket, IXMLDOMDocument2** out);

  // A number for what the current page ticket holds: the pages that the manager
  // gives copies of one rebuild without a ticket (one document ticket, one
  // complement text) share it, every other page ticket gets a number of its
  // own, never used before in the process. 0 when ticket is not the current
  // page ticket. Readers use it to skip reading a page ticket that reads as
  // the one before; they read the tickets they borrow and write into none.
  std::uint64_t GetPageTicketStamp(IXMLDOMDocument2* ticket);

  // Clears the chain and loads a new base ticket from stream.
  HRESULT ReloadBase(IStream* stream);
  // A new document parsed from the whole stream (read from its start); the
  // caller owns it. E_FAIL, with the parse error logged, for text that does
  // not parse.
  static HRESULT LoadDom(IStream* stream, IXMLDOMDocument2** out);
  // A deep, independent copy of a ticket.
  static HRESULT CloneDom(IXMLDOMDocument2* source, IXMLDOMDocument2** out);
  // Creates the missing tickets down to the scope; an existing one is kept.
  HRESULT BuildChain(EPrintTicketScope scope);

  // Reads the part's ticket and merges it at the scope.
  HRESULT MergePartTicket(EPrintTicketScope scope, IPartPrintTicket* partTicket, IXMLDOMDocument2* complement);
  // The merge of one scope, logging the tickets involved at level 4.
  HRESULT Merge(EPrintTicketScope scope, IXMLDOMDocument2* delta, IXMLDOMDocument2* complement);
  // The PrintTicket API's merge and validation of delta into parent; the
  // caller owns the result.
  HRESULT MergeAndValidate(EPrintTicketScope scope, IXMLDOMDocument2* delta, IXMLDOMDocument2* parent,
                           IXMLDOMDocument2** out);

 private:
  // Runs call while the thread impersonates m_hUserToken and always ends the
  // impersonation; HRESULT_FROM_WIN32 of the last error, without running call,
  // when the token cannot be set.
  template <class Call>
  HRESULT Impersonated(Call call);

  // The part-ticket path shared by the three part merges.
  template <class Part>
  HRESULT MergePart(EPrintTicketScope scope, Part* part, IXMLDOMDocument2* complement);
  // The no-ticket path: the scope's ticket rebuilt as a copy of its parent with
  // the complement merged in.
  HRESULT RebuildWithoutTicket(EPrintTicketScope scope, IXMLDOMDocument2* complement);
  // That path at page scope, whose parent is the document ticket. Pages without
  // a ticket mostly follow one document ticket and one complement, so the last
  // rebuild is kept and copied while the document ticket is the same one (the
  // manager replaces it, never writes into it) and the complement, the
  // caller's document, reads the same.
  HRESULT RebuildPageWithoutTicket(IXMLDOMDocument2* complement);

  IXMLDOMDocument2* m_pBaseTicket;
  IXMLDOMDocument2* m_pJobTicket;
  IXMLDOMDocument2* m_pDocumentTicket;
  IXMLDOMDocument2* m_pPageTicket;
  IXMLDOMDocument2* m_pRebuiltPage;  // the last page rebuilt without a ticket
  // What it was rebuilt from: the document ticket (held, so that no later
  // ticket can take its address) and the complement's text, if one was given.
  CComPtr<IXMLDOMDocument2> m_rebuiltDocument;
  bool m_rebuiltWithComplement;
  std::string m_rebuiltComplement;
  std::uint64_t m_rebuiltStamp;
  // The page ticket that m_pageStamp names (held for the same reason).
  CComPtr<IXMLDOMDocument2> m_stampedPage;
  std::uint64_t m_pageStamp;
  HPTPROVIDER m_hProvider;
  HANDLE m_hUserToken;
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
