// The complement PrintTicket: driver-private settings merged structurally into
// every job, document and page ticket. The driver names its own in the INI
// file's Pt key; without a usable file the built-in one is used.
#pragma once

#include <cstdint>

#include "base/utility/DriverInfo.h"
#include "base/xml/XmlUtility.h"
#include "platform/windows.h"

namespace base {
namespace xps {
namespace printschema {

// The built-in complement ticket, a complete PrintTicket document.
extern const wchar_t* const DefaultComplementPrintTicket;

// The largest complement file that is read, as for PrintTickets.
constexpr std::uintmax_t kComplementFileLimit = 16u << 20;

// The driver's complement file (DriverInfo::GetPrintTicketFile) when it exists
// and loads, else the built-in ticket. A file that exists but cannot be used
// (outside the driver folder once symbolic links are followed, not a regular
// file, over the size limit) is not opened and a warning says why; a file that
// does not load as XML falls back silently. Throws what the file system's
// existence test throws, and HresultError when the built-in ticket cannot be
// loaded.
CComPtr<IXMLDOMDocument2>& LoadComplementPrintTicket(CComPtr<IXMLDOMDocument2>& out,
                                                     base::utility::DriverInfo* driverInfo);
// The built-in ticket as a new document. Throws HresultError.
CComPtr<IXMLDOMDocument2>& LoadDefaultComplementPrintTicket(CComPtr<IXMLDOMDocument2>& out);

}  // namespace printschema
}  // namespace xps
}  // namespace base
