#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/HostError.h"
#include "host/printer/PrinterDefinition.h"
#include "host/printer/UserTicket.h"
#include "platform/prntvpt.h"
#include "platform/security.h"
#include "platform/utf8.h"
#include "platform/winspool.h"
#include "support/MemoryStream.h"
#include "support/HostErrors.h"
#include "support/PrinterFolder.h"

namespace {

using testsupport::Contents;
using testsupport::FailsWith;
using testsupport::MakeStream;
using testsupport::Stream;

namespace fs = std::filesystem;

std::string ReadExample(const std::string& name) {
  std::ifstream in(fs::path(EXAMPLES_DIR) / "printers" / "capture" / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A printer folder with the capture example's tickets, or the given texts.
class TicketPrinter {
 public:
  TicketPrinter(const std::string& capabilities, const std::string& ticket)
      : m_folder("Ticket Printer", {testsupport::ScrivenerFilter()}, "") {
    std::ofstream(m_folder.Path() / "printer.ini", std::ios::app)
        << "[tickets]\ncapabilities = capabilities.xml\ndefault_ticket = default-ticket.xml\n";
    std::ofstream(m_folder.Path() / "capabilities.xml", std::ios::binary) << capabilities;
    std::ofstream(m_folder.Path() / "default-ticket.xml", std::ios::binary) << ticket;
  }
  host::PrinterDefinition Load() const { return host::PrinterDefinition::Load(m_folder.Path().string()); }
  fs::path Path() const { return m_folder.Path(); }

 private:
  testsupport::PrinterFolder m_folder;
};

// Opens a provider for the printer while impersonating a user; the result of PTOpenProvider.
HRESULT OpenProvider(const std::wstring& printer, HPTPROVIDER* provider) {
  HANDLE token = platform::IssueUserToken(L"alice");
  SetThreadToken(nullptr, token);
  const HRESULT hr = PTOpenProvider(printer.c_str(), 1, provider);
  SetThreadToken(nullptr, nullptr);
  platform::RevokeUserToken(token);
  return hr;
}

// Impersonates a user for as long as it lives.
class Impersonation {
 public:
  Impersonation() : m_token(platform::IssueUserToken(L"alice")) { SetThreadToken(nullptr, m_token); }
  ~Impersonation() {
    SetThreadToken(nullptr, nullptr);
    platform::RevokeUserToken(m_token);
  }
  Impersonation(const Impersonation&) = delete;
  Impersonation& operator=(const Impersonation&) = delete;

 private:
  HANDLE m_token;
};

TEST(RegisteredPrinter, RegistersThePrintCapabilitiesForAsLongAsItLives) {
  TicketPrinter folder(ReadExample("capabilities.xml"), ReadExample("default-ticket.xml"));
  HPTPROVIDER provider = nullptr;
  {
    host::RegisteredPrinter printer(folder.Load());
    ASSERT_EQ(OpenProvider(L"Ticket Printer", &provider), S_OK);
    // The example's default ticket is A4 portrait, its margins 4 mm.
    Stream ticket = MakeStream(ReadExample("default-ticket.xml"));
    Stream capabilities = MakeStream();
    {
      Impersonation alice;
      EXPECT_EQ(PTGetPrintCapabilities(provider, ticket.get(), capabilities.get(), nullptr), S_OK);
    }
    const std::string answer = Contents(capabilities.get());
    for (const char* value : {"ImageableSizeWidth\"><psf:Value xsi:type=\"xsd:integer\">210000<",
                              "ImageableSizeHeight\"><psf:Value xsi:type=\"xsd:integer\">297000<",
                              "OriginWidth\"><psf:Value xsi:type=\"xsd:integer\">4000<",
                              "OriginHeight\"><psf:Value xsi:type=\"xsd:integer\">4000<",
                              "ExtentWidth\"><psf:Value xsi:type=\"xsd:integer\">202000<",
                              "ExtentHeight\"><psf:Value xsi:type=\"xsd:integer\">289000<"}) {
      EXPECT_NE(answer.find(value), std::string::npos) << value;
    }
    EXPECT_EQ(PTCloseProvider(provider), S_OK);
  }
  EXPECT_EQ(OpenProvider(L"Ticket Printer", &provider), HRESULT_FROM_WIN32(ERROR_INVALID_PRINTER_NAME));
  EXPECT_EQ(platform::GetPrinterHandle(L"Ticket Printer"), nullptr);
}

// Every setting the N-up printers will ask for is one the example capabilities offer.
TEST(RegisteredPrinter, TheExampleCapabilitiesOfferWhatTheFiltersAskFor) {
  for (const char* example : {"capture", "capture-temp"}) {
    SCOPED_TRACE(example);
    const fs::path dir = fs::path(EXAMPLES_DIR) / "printers" / example;
    host::RegisteredPrinter printer(host::PrinterDefinition::Load(dir.string()));
    HPTPROVIDER provider = nullptr;
    ASSERT_EQ(OpenProvider(printer.Name(), &provider), S_OK);
    const std::string base = ReadExample("default-ticket.xml");
    const std::string head = base.substr(0, base.find("<psf:Feature"));
    std::vector<std::string> deltas;
    for (int pages : {1, 2, 4, 6, 8, 9, 16}) {
      for (const char* feature : {"psk:JobNUpAllDocumentsContiguously", "psk:DocumentNUp"}) {
        deltas.push_back(
            std::string("<psf:Feature name=\"") + feature +
            "\"><psf:Option><psf:ScoredProperty name=\"psk:PagesPerSheet\"><psf:Value xsi:type=\"xsd:integer\">" +
            std::to_string(pages) + "</psf:Value></psf:ScoredProperty></psf:Option></psf:Feature>");
      }
    }
    for (const char* order : {"RightBottom", "BottomRight", "LeftBottom", "BottomLeft", "RightTop", "TopRight",
                              "LeftTop", "TopLeft", "RightorBottom", "LeftorTop"}) {
      deltas.push_back(
          std::string("<psf:Feature name=\"ns0000:JobNUpContiguouslyPresentationOrder\"><psf:Option name=\"ns0000:") +
          order + "\"/></psf:Feature>");
    }
    for (const char* media : {"ISOA4", "ISOA3", "ISOA5", "NorthAmericaLetter", "NorthAmericaLegal", "ISODLEnvelope",
                              "NorthAmericaNumber10Envelope"}) {
      deltas.push_back(std::string("<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:") + media +
                       "\"/></psf:Feature>");
    }
    deltas.push_back("<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Landscape\"/></psf:Feature>");
    deltas.push_back("");  // the default ticket alone
    Impersonation alice;
    for (const std::string& body : deltas) {
      Stream b = MakeStream(base), d = MakeStream(head + body + "</psf:PrintTicket>"), result = MakeStream();
      EXPECT_EQ(PTMergeAndValidatePrintTicket(provider, b.get(), d.get(), kPTJobScope, result.get(), nullptr),
                S_PT_NO_CONFLICT)
          << body;
    }
    PTCloseProvider(provider);
  }
}

TEST(RegisteredPrinter, WithoutCapabilitiesThereIsNoProvider) {
  testsupport::PrinterFolder folder("Plain Printer", {testsupport::ScrivenerFilter()}, "");
  host::RegisteredPrinter printer(host::PrinterDefinition::Load(folder.Path().string()));
  HPTPROVIDER provider = nullptr;
  EXPECT_EQ(OpenProvider(L"Plain Printer", &provider), HRESULT_FROM_WIN32(ERROR_INVALID_PRINTER_NAME));
}

TEST(RegisteredPrinter, UnusableTicketFilesFailTheLoadNamingTheFile) {
  const std::string capabilities = ReadExample("capabilities.xml");
  const std::string ticket = ReadExample("default-ticket.xml");
  std::string noMargins = capabilities;
  noMargins.replace(noMargins.find("name=\"ns0000:PageMargins\""), 25, "name=\"ns0000:PageBorders\"");
  const struct {
    const char* name;
    std::string capabilities;
    std::string ticket;
    const char* file;
    const char* reason;
  } cases[] = {
      {"capabilities cut short", capabilities.substr(0, 400), ticket, "capabilities.xml", "not well-formed"},
      {"capabilities empty", "", ticket, "capabilities.xml", "not well-formed"},
      {"capabilities without margins", noMargins, ticket, "capabilities.xml", "margins"},
      {"a ticket for capabilities", ticket, ticket, "capabilities.xml", "root element"},
      {"ticket cut short", capabilities, ticket.substr(0, 300), "default-ticket.xml", "not well-formed"},
      {"capabilities as the ticket", capabilities, capabilities, "default-ticket.xml", "root element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TicketPrinter folder(c.capabilities, c.ticket);
    const auto e = FailsWith([&] { host::RegisteredPrinter printer(folder.Load()); }, c.reason, c.name);
    if (e) {
      EXPECT_NE(std::string(e->what()).find((folder.Path() / c.file).string()), std::string::npos) << e->what();
      EXPECT_TRUE(FAILED(e->Hresult()));
    }
    // Nothing is left registered: the printer loads once its files are mended.
    EXPECT_EQ(platform::GetPrinterHandle(L"Ticket Printer"), nullptr);
    HPTPROVIDER provider = nullptr;
    EXPECT_EQ(OpenProvider(L"Ticket Printer", &provider), HRESULT_FROM_WIN32(ERROR_INVALID_PRINTER_NAME));
  }
  TicketPrinter missing(capabilities, ticket);
  fs::remove(missing.Path() / "capabilities.xml");
  FailsWith([&] { host::RegisteredPrinter printer(missing.Load()); }, "capabilities.xml",
            "a printer without its capabilities file");
}

}  // namespace

namespace {

// The user's ticket is checked by the registered printer's provider, as the
// job's user; the thread impersonates no one afterwards.
TEST(UserTicket, TheProviderRefusesWhatItCannotValidate) {
  TicketPrinter folder(ReadExample("capabilities.xml"), ReadExample("default-ticket.xml"));
  const host::PrinterDefinition definition = folder.Load();
  host::RegisteredPrinter printer(definition);
  const auto bytes = [](const std::string& text) { return std::vector<BYTE>(text.begin(), text.end()); };
  std::string refused = ReadExample("default-ticket.xml");
  const std::string name = "name=\"psk:PageMediaSize\"";
  ASSERT_NE(refused.find(name), std::string::npos);
  refused.replace(refused.find(name), name.size(), "name=\"nowhere:PageMediaSize\"");

  host::CheckUserTicket(definition.name, bytes(ReadExample("default-ticket.xml")), "ticket.xml", L"alice");
  host::CheckUserTicket(definition.name, {}, "empty.xml", L"alice");
  EXPECT_FALSE(platform::IsImpersonating());
  const auto e = FailsWith(
      [&] { host::CheckUserTicket(definition.name, bytes(refused), "refused.xml", L"alice"); },
      "refused.xml: the printer's PrintTicket provider refuses the PrintTicket: The base PrintTicket is not valid: ",
      "a name with an undeclared prefix");
  if (e) {
    EXPECT_EQ(e->Hresult(), E_PRINTTICKET_FORMAT);
    EXPECT_NE(std::string(e->what()).find("\"nowhere:PageMediaSize\""), std::string::npos) << e->what();
  }
  EXPECT_FALSE(platform::IsImpersonating());
  // psk: names that are not Print Schema keywords, at the root or further in;
  // the keywords under a prefix of another name are fine.
  const std::string keywords = "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
  std::string elsewhere = ReadExample("default-ticket.xml");
  const std::string feature = "<psf:Feature name=\"psk:PageMediaSize\">";
  ASSERT_NE(elsewhere.find(feature), std::string::npos);
  elsewhere.replace(elsewhere.find(feature), feature.size(),
                    "<psf:Feature xmlns:psk=\"urn:other\" name=\"psk:PageMediaSize\">");
  FailsWith([&] { host::CheckUserTicket(definition.name, bytes(elsewhere), "inner.xml", L"alice"); },
            "inner.xml: the PrintTicket binds the prefix psk to \"urn:other\" (line ", "psk rebound on a feature");
  std::string renamed = ReadExample("default-ticket.xml");
  for (std::size_t at; (at = renamed.find("psk:")) != std::string::npos;) renamed.replace(at, 4, "pk:");
  const std::string declaration = "xmlns:psk=";
  ASSERT_NE(renamed.find(declaration), std::string::npos);
  renamed.replace(renamed.find(declaration), declaration.size(), "xmlns:pk=");
  host::CheckUserTicket(definition.name, bytes(renamed), "renamed.xml", L"alice");
  // A printer without a provider has nothing to check against.
  host::CheckUserTicket("No Such Printer", bytes(refused), "refused.xml", L"alice");
}

}  // namespace
