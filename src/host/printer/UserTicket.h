// The user's PrintTicket checked before a job runs: the filters hand it to the
// printer's PrintTicket provider, and one the provider refuses would make them
// fall back to other settings (or fail with a bare code) instead of printing
// what the user asked for.
#pragma once

#include <string>
#include <vector>

#include "platform/windows.h"

namespace host {

// Validates ticket (the job's base ticket, as the filters read it) with the
// provider of the registered printer printerName, as the user userName.
// Throws HostError with the provider's HRESULT and error text, naming source
// (the ticket's file), when the provider refuses it, and E_PRINTTICKET_FORMAT
// when the ticket binds one of the prefixes psf, psk, xsi or xsd to another
// namespace than the one the filters write it for (their merges compare names
// as text). An empty ticket, or a printer without a provider (no
// PrintCapabilities), is not checked.
void CheckUserTicket(const std::string& printerName, const std::vector<BYTE>& ticket, const std::string& source,
                     const std::wstring& userName);

}  // namespace host
