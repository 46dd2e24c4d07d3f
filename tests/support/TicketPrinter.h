// A printer the PrintTicket provider knows for one test, and the job's user: the
// printer's PrintCapabilities registered under its name, and a token issued for
// the user. Both go again with the object. Also small PrintTicket texts.
#pragma once

#include <string>

#include "platform/prntvpt.h"
#include "platform/security.h"

namespace testsupport {

#define TESTSUPPORT_PSF "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
#define TESTSUPPORT_PSK "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords"
#define TESTSUPPORT_XSI_XSD \
  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""

// A4 (the default) and Letter; Portrait (the default) and Landscape; 1, 2 or 4
// pages per sheet; 4 mm margins.
inline const char* TicketPrinterCapabilities() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<psf:PrintCapabilities xmlns:psf=")" TESTSUPPORT_PSF R"(" xmlns:psk=")" TESTSUPPORT_PSK R"(" )" TESTSUPPORT_XSI_XSD R"(
    xmlns:ns0000="http://example.com/printers/test" version="1">
  <psf:Feature name="psk:PageMediaSize">
    <psf:Option name="psk:ISOA4">
      <psf:ScoredProperty name="psk:MediaSizeWidth"><psf:Value xsi:type="xsd:integer">210000</psf:Value></psf:ScoredProperty>
      <psf:ScoredProperty name="psk:MediaSizeHeight"><psf:Value xsi:type="xsd:integer">297000</psf:Value></psf:ScoredProperty>
    </psf:Option>
    <psf:Option name="psk:NorthAmericaLetter">
      <psf:ScoredProperty name="psk:MediaSizeWidth"><psf:Value xsi:type="xsd:integer">215900</psf:Value></psf:ScoredProperty>
      <psf:ScoredProperty name="psk:MediaSizeHeight"><psf:Value xsi:type="xsd:integer">279400</psf:Value></psf:ScoredProperty>
    </psf:Option>
  </psf:Feature>
  <psf:Feature name="psk:PageOrientation">
    <psf:Option name="psk:Portrait"/>
    <psf:Option name="psk:Landscape"/>
  </psf:Feature>
  <psf:Feature name="psk:DocumentNUp">
    <psf:Option><psf:ScoredProperty name="psk:PagesPerSheet"><psf:Value xsi:type="xsd:integer">1</psf:Value></psf:ScoredProperty></psf:Option>
    <psf:Option><psf:ScoredProperty name="psk:PagesPerSheet"><psf:Value xsi:type="xsd:integer">2</psf:Value></psf:ScoredProperty></psf:Option>
    <psf:Option><psf:ScoredProperty name="psk:PagesPerSheet"><psf:Value xsi:type="xsd:integer">4</psf:Value></psf:ScoredProperty></psf:Option>
  </psf:Feature>
  <psf:Property name="ns0000:PageMargins">
    <psf:Property name="ns0000:Left"><psf:Value xsi:type="xsd:integer">4000</psf:Value></psf:Property>
    <psf:Property name="ns0000:Top"><psf:Value xsi:type="xsd:integer">4000</psf:Value></psf:Property>
    <psf:Property name="ns0000:Right"><psf:Value xsi:type="xsd:integer">4000</psf:Value></psf:Property>
    <psf:Property name="ns0000:Bottom"><psf:Value xsi:type="xsd:integer">4000</psf:Value></psf:Property>
  </psf:Property>
</psf:PrintCapabilities>
)";
}

// A PrintTicket holding body. It declares the printer's private prefix
// "ns0000", as a driver's tickets do: the complement ticket's private names
// rely on the declaration of the ticket they are merged into.
inline std::string TicketXml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psf:PrintTicket xmlns:psf=\"" TESTSUPPORT_PSF
         "\" xmlns:psk=\"" TESTSUPPORT_PSK "\" " TESTSUPPORT_XSI_XSD
         " xmlns:ns0000=\"http://example.com/printers/test\" version=\"1\">" +
         body + "</psf:PrintTicket>";
}

// A feature with one named option.
inline std::string FeatureXml(const std::string& name, const std::string& option) {
  return "<psf:Feature name=\"" + name + "\"><psf:Option name=\"" + option + "\"/></psf:Feature>";
}

// An A4 portrait ticket.
inline std::string UserTicketXml() {
  return TicketXml(FeatureXml("psk:PageMediaSize", "psk:ISOA4") + FeatureXml("psk:PageOrientation", "psk:Portrait"));
}

class TicketPrinter {
 public:
  explicit TicketPrinter(std::wstring name, const std::wstring& user = L"alice") : m_name(std::move(name)) {
    platform::RegisterPrintCapabilities(m_name, TicketPrinterCapabilities());
    m_token = platform::IssueUserToken(user);
  }
  ~TicketPrinter() {
    platform::RevokeUserToken(m_token);
    platform::UnregisterPrintCapabilities(m_name);
  }
  TicketPrinter(const TicketPrinter&) = delete;
  TicketPrinter& operator=(const TicketPrinter&) = delete;

  const std::wstring& Name() const { return m_name; }
  HANDLE Token() const { return m_token; }

 private:
  std::wstring m_name;
  HANDLE m_token = nullptr;
};

}  // namespace testsupport
