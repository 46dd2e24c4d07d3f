// The PrintTicket API: a PrintTicket provider per registered printer, built from
// the printer's PrintCapabilities. On Windows the four calls come from
// prntvpt.dll by ordinal; here they are plain calls into the platform library.
// Every call but PTCloseProvider fails unless the calling thread impersonates
// the user the host issued the job's token for (SetThreadToken).
#pragma once

#include <functional>
#include <string>

#include "platform/objidl.h"
#include "platform/oleaut.h"
#include "platform/wintypes.h"

struct HPTPROVIDER__;
using HPTPROVIDER = HPTPROVIDER__*;

// The PrintTicket API's scope numbers.
enum EPrintTicketScope : int { kPTPageScope = 0, kPTDocumentScope = 1, kPTJobScope = 2 };

constexpr HRESULT S_PT_NO_CONFLICT = 0x00040001;
constexpr HRESULT S_PT_CONFLICT_RESOLVED = 0x00040002;
constexpr HRESULT E_PRINTTICKET_FORMAT = static_cast<HRESULT>(0x80040003);
constexpr HRESULT E_PRINTCAPABILITIES_FORMAT = static_cast<HRESULT>(0x80040004);
constexpr HRESULT E_DELTA_PRINTTICKET_FORMAT = static_cast<HRESULT>(0x80040005);

extern "C" {

// Opens a provider for a registered printer; dwVersion must be 1.
HRESULT PTOpenProvider(PCWSTR pszPrinterName, DWORD dwVersion, HPTPROVIDER* phProvider);
// Closes a provider of PTOpenProvider (no impersonation needed).
HRESULT PTCloseProvider(HPTPROVIDER hProvider);
// Merges the delta (may be null) into the base at the scope, validates the
// result against the printer's capabilities and writes it at pResultTicket's
// position. *pbstrErrorMessage (may be null) receives a text on a format error.
HRESULT PTMergeAndValidatePrintTicket(HPTPROVIDER hProvider, IStream* pBaseTicket, IStream* pDeltaTicket,
                                      EPrintTicketScope scope, IStream* pResultTicket, BSTR* pbstrErrorMessage);
// Writes the printer's PrintCapabilities for the ticket into pCapabilities.
HRESULT PTGetPrintCapabilities(HPTPROVIDER hProvider, IStream* pPrintTicket, IStream* pCapabilities,
                               BSTR* pbstrErrorMessage);

}  // extern "C"

namespace platform {

// The PrintTicket provider's view of a registered printer: its PrintCapabilities
// document, as UTF-8 XML text (features, options and their default options,
// media sizes, imageable margins). Replaces what the printer had. Throws
// std::invalid_argument with a message when the document is not well-formed or
// lacks what the provider needs.
void RegisterPrintCapabilities(const std::wstring& printerName, const std::string& capabilitiesXml);
// Forgets a printer's capabilities; false for a name never registered.
bool UnregisterPrintCapabilities(const std::wstring& printerName);
// Checks a PrintTicket document as the provider reads one (well-formed, root
// psf:PrintTicket, the framework's elements and names); throws
// std::invalid_argument with a message when it is not one.
void CheckPrintTicket(const std::string& ticketXml);

// Test hook: called at the end of every PrintTicket API call with the call's
// name, its result and whether the calling thread impersonated at the time. An
// empty function removes it.
void SetPrintTicketCallObserver(std::function<void(const char* call, HRESULT hr, bool impersonating)> observer);

}  // namespace platform
