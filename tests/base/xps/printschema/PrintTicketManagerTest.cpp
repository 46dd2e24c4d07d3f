#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "base/xml/XmlUtility.h"
#include "base/xps/printschema/ComplementPrintTicket.h"
#include "base/xps/printschema/PrintTicketManager.h"
#include "support/FakeParts.h"
#include "support/FakeStreams.h"
#include "support/LogRecorder.h"
#include "support/TicketPrinter.h"

namespace {

using base::xml::XmlUtility;
using base::xps::printschema::PrintTicketManager;
using testsupport::FakeFixedDocument;
using testsupport::FakeFixedDocumentSequence;
using testsupport::FakeFixedPage;
using testsupport::FakePartPrintTicket;
using testsupport::FakeReadStream;
using testsupport::FeatureXml;
using testsupport::TicketXml;

std::string XmlOf(IXMLDOMDocument* doc) { return XmlUtility::ToString(doc); }

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Appends <marker/> to the document's root, so that copies made before and
// after can be told apart.
void Mark(IXMLDOMDocument2* doc) {
  CComPtr<IXMLDOMElement> root;
  ASSERT_EQ(doc->get_documentElement(&root), S_OK);
  CComPtr<IXMLDOMElement> marker;
  ASSERT_EQ(doc->createElement(CComBSTR(L"marker"), &marker), S_OK);
  ASSERT_EQ(root->appendChild(marker, nullptr), S_OK);
}
bool Marked(IXMLDOMDocument2* doc) { return XmlOf(doc).find("<marker/>") != std::string::npos; }

// A memory stream holding text, left at its end.
CComPtr<IStream> StreamAtEnd(const std::string& text) {
  CComPtr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ULONG written = 0;
  EXPECT_EQ(stream->Write(text.data(), static_cast<ULONG>(text.size()), &written), S_OK);
  return stream;
}

const std::string kLandscape = TicketXml(FeatureXml("psk:PageOrientation", "psk:Landscape"));

class PrintTicketManagerTest : public ::testing::Test {
 protected:
  struct Call {
    std::string name;
    HRESULT hr;
    bool impersonating;
  };

  PrintTicketManagerTest() {
    platform::SetPrintTicketCallObserver([this](const char* call, HRESULT hr, bool impersonating) {
      m_calls.push_back({call, hr, impersonating});
    });
    platform::SetThreadTokenObserver([this](HANDLE token) { m_tokens.push_back(token); });
  }
  ~PrintTicketManagerTest() override {
    platform::SetPrintTicketCallObserver(nullptr);
    platform::SetThreadTokenObserver(nullptr);
  }

  HRESULT Initialize(const std::string& userTicket = testsupport::UserTicketXml()) {
    FakeReadStream stream(userTicket);
    const HRESULT hr = m_manager.Initialize(&stream, CComBSTR(m_printer.Name().c_str()), m_printer.Token());
    EXPECT_EQ(stream.refs, 1);
    return hr;
  }
  IXMLDOMDocument2* Ticket(EPrintTicketScope scope) {
    IXMLDOMDocument2* ticket = nullptr;
    EXPECT_EQ(m_manager.GetTicket(scope, &ticket), S_OK);
    return ticket;
  }
  CComPtr<IXMLDOMDocument2> Complement() {
    CComPtr<IXMLDOMDocument2> complement;
    base::xps::printschema::LoadDefaultComplementPrintTicket(complement);
    return complement;
  }
  std::size_t ApiCalls() const {
    std::size_t n = 0;
    for (const Call& c : m_calls) n += c.name != "PTCloseProvider";
    return n;
  }
  // The texts of the level-4 lines, the headers as they are and the dumps cut
  // to their first characters.
  std::vector<std::string> Dumps() const {
    std::vector<std::string> out;
    for (const auto& line : m_log.Lines()) {
      if (line.level == 4) out.push_back(line.text.size() < 16 ? line.text : "dump");
    }
    return out;
  }

  testsupport::LogRecorder m_log;
  testsupport::TicketPrinter m_printer{L"Ticket Manager Printer"};
  std::vector<Call> m_calls;
  std::vector<HANDLE> m_tokens;
  PrintTicketManager m_manager;
};

TEST_F(PrintTicketManagerTest, BeforeInitializeNothingIsThere) {
  IXMLDOMDocument2* ticket = reinterpret_cast<IXMLDOMDocument2*>(1);
  for (int scope : {0, 1, 2}) EXPECT_EQ(m_manager.GetTicket(static_cast<EPrintTicketScope>(scope), &ticket), E_PENDING);
  EXPECT_EQ(m_manager.GetBase(&ticket), S_OK);
  EXPECT_EQ(ticket, nullptr);
  EXPECT_EQ(m_manager.GetTicket(kPTPageScope, nullptr), E_POINTER);

  // The initial token cannot be set: the API is not called.
  CComPtr<IXMLDOMDocument2> any = XmlUtility::LoadXml(L"<psf:PrintTicket xmlns:psf=\"" TESTSUPPORT_PSF L"\"/>");
  IXMLDOMDocument2* capabilities = reinterpret_cast<IXMLDOMDocument2*>(1);
  EXPECT_EQ(m_manager.GetPrintCapabilities(any, &capabilities), HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
  EXPECT_EQ(capabilities, nullptr);
  EXPECT_TRUE(m_calls.empty());
  EXPECT_TRUE(m_tokens.empty());
  EXPECT_FALSE(platform::IsImpersonating());
}

TEST_F(PrintTicketManagerTest, ADestroyedManagerThatWasNeverInitialisedClosesNothing) {
  { PrintTicketManager unused; }
  EXPECT_TRUE(m_calls.empty());
}

TEST_F(PrintTicketManagerTest, GetTicketOfThePageMakesThreeIndependentCopies) {
  ASSERT_EQ(Initialize(), S_OK);
  IXMLDOMDocument2* base = nullptr;
  ASSERT_EQ(m_manager.GetBase(&base), S_OK);
  ASSERT_TRUE(base);
  IXMLDOMDocument2* page = Ticket(kPTPageScope);
  IXMLDOMDocument2* document = Ticket(kPTDocumentScope);
  IXMLDOMDocument2* job = Ticket(kPTJobScope);
  ASSERT_TRUE(page && document && job);
  EXPECT_NE(page, document);
  EXPECT_NE(document, job);
  EXPECT_NE(job, base);
  EXPECT_EQ(XmlOf(page), XmlOf(base));
  EXPECT_NE(XmlOf(page).find("psk:ISOA4"), std::string::npos);

  Mark(page);
  EXPECT_TRUE(Marked(page));
  EXPECT_FALSE(Marked(document));
  EXPECT_FALSE(Marked(job));
  EXPECT_FALSE(Marked(base));
  // No copy is made a second time.
  EXPECT_EQ(Ticket(kPTDocumentScope), document);
  EXPECT_EQ(Ticket(kPTPageScope), page);
}

TEST_F(PrintTicketManagerTest, ScopesOutsideThePrintTicketScopes) {
  ASSERT_EQ(Initialize(), S_OK);
  IXMLDOMDocument2* base = nullptr;
  m_manager.GetBase(&base);
  IXMLDOMDocument2* ticket = reinterpret_cast<IXMLDOMDocument2*>(1);

  // 3 builds nothing: a job ticket made afterwards sees a later change of the base.
  EXPECT_EQ(m_manager.GetTicket(static_cast<EPrintTicketScope>(3), &ticket), E_FAIL);
  EXPECT_EQ(ticket, nullptr);
  Mark(base);
  EXPECT_TRUE(Marked(Ticket(kPTJobScope)));

  // -1 fails too, but builds the job, document and page tickets first.
  ASSERT_EQ(Initialize(), S_OK);
  m_manager.GetBase(&base);
  EXPECT_EQ(m_manager.GetTicket(static_cast<EPrintTicketScope>(-1), &ticket), E_FAIL);
  Mark(base);
  EXPECT_FALSE(Marked(Ticket(kPTJobScope)));
  EXPECT_FALSE(Marked(Ticket(kPTDocumentScope)));
}

TEST_F(PrintTicketManagerTest, InitializeRefusesBadArgumentsButKeepsTheTokenAndClosesTheProvider) {
  ASSERT_EQ(Initialize(), S_OK);
  m_calls.clear();
  m_tokens.clear();
  FakeReadStream stream(testsupport::UserTicketXml());
  HANDLE other = platform::IssueUserToken(L"alice");
  for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L""}) {
    EXPECT_EQ(m_manager.Initialize(&stream, CComBSTR(name), other), E_INVALIDARG);
  }
  EXPECT_EQ(m_manager.Initialize(nullptr, CComBSTR(m_printer.Name().c_str()), other), E_POINTER);
  ASSERT_EQ(m_calls.size(), 1u);
  EXPECT_EQ(m_calls[0].name, "PTCloseProvider");
  EXPECT_TRUE(m_tokens.empty());

  // The chain stays; the next API call runs under the new token, on no provider.
  IXMLDOMDocument2* job = Ticket(kPTJobScope);
  IXMLDOMDocument2* capabilities = nullptr;
  EXPECT_TRUE(FAILED(m_manager.GetPrintCapabilities(job, &capabilities)));
  EXPECT_EQ(capabilities, nullptr);
  EXPECT_EQ(m_tokens, (std::vector<HANDLE>{other, nullptr}));
  platform::RevokeUserToken(other);
}

TEST_F(PrintTicketManagerTest, LoadDomReadsTheWholeStreamFromItsStart) {
  CComPtr<IStream> stream = StreamAtEnd(testsupport::UserTicketXml());
  CComPtr<IXMLDOMDocument2> doc;
  ASSERT_EQ(PrintTicketManager::LoadDom(stream, &doc), S_OK);
  ASSERT_TRUE(doc);
  EXPECT_NE(XmlOf(doc).find("psk:Portrait"), std::string::npos);
  EXPECT_EQ(PrintTicketManager::LoadDom(nullptr, &doc.p), E_POINTER);
  EXPECT_EQ(PrintTicketManager::LoadDom(stream, nullptr), E_POINTER);
  EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(PrintTicketManagerTest, LoadDomOfMalformedXmlLogsTheParseErrorOnce) {
  CComPtr<IStream> stream = StreamAtEnd("<a>\n<b></a>");
  IXMLDOMDocument2* doc = reinterpret_cast<IXMLDOMDocument2*>(1);
  EXPECT_EQ(PrintTicketManager::LoadDom(stream, &doc), E_FAIL);
  EXPECT_EQ(doc, nullptr);
  const auto lines = m_log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 2u);
  const std::string& text = lines[0].text;
  // "file(line) : ErrorID:code(0xcode) (line,column) reason \n source\n"
  std::smatch match;
  ASSERT_TRUE(std::regex_match(text, match,
                               std::regex(R"(.*PrintTicketManager\.cpp\(\d+\) : ErrorID:(-?\d+)\(0x[0-9a-f]+\) )"
                                          R"(\((\d+),(\d+)\) [\s\S]+ \n [\s\S]*\n)")))
      << text;
  EXPECT_NE(match[1].str(), "0");
  EXPECT_EQ(match[2].str(), "2");  // the parser stops in the second line
}

TEST_F(PrintTicketManagerTest, AMalformedUserTicketLeavesTheChainEmpty) {
  EXPECT_EQ(Initialize("<not a ticket"), E_FAIL);
  EXPECT_EQ(m_log.Count("ErrorID:", 2), 1u);
  IXMLDOMDocument2* ticket = nullptr;
  EXPECT_EQ(m_manager.GetTicket(kPTJobScope, &ticket), E_PENDING);
  // The provider stays open: it is closed at the destruction.
  EXPECT_EQ(m_calls.back().name, "PTOpenProvider");
}

TEST_F(PrintTicketManagerTest, ADocumentWithoutATicketIsRebuiltWithTheComplementAndNothingLogged) {
  ASSERT_EQ(Initialize(), S_OK);
  IXMLDOMDocument2* job = Ticket(kPTJobScope);
  Ticket(kPTPageScope);
  const std::string jobBefore = XmlOf(job);
  CComPtr<IXMLDOMDocument2> complement = Complement();
  m_calls.clear();
  m_log.Clear();

  FakeFixedDocument document("doc");
  EXPECT_EQ(m_manager.MergeDocument(&document, complement), S_OK);
  EXPECT_EQ(document.ticketRequests, 1);
  EXPECT_EQ(document.refs, 1);
  EXPECT_TRUE(m_log.Lines().empty());
  EXPECT_TRUE(m_calls.empty());
  EXPECT_EQ(Ticket(kPTJobScope), job);
  EXPECT_EQ(XmlOf(job), jobBefore);
  const std::string merged = XmlOf(Ticket(kPTDocumentScope));
  EXPECT_NE(merged.find("ns0000:JobCompress"), std::string::npos);
  EXPECT_NE(merged.find("psk:ISOA4"), std::string::npos);
  // The page ticket was cleared: built again, it is a copy of the new document ticket.
  EXPECT_EQ(XmlOf(Ticket(kPTPageScope)), merged);
}

TEST_F(PrintTicketManagerTest, PartsWithoutATicketFollowTheirTable) {
  ASSERT_EQ(Initialize(), S_OK);
  // Without a complement only copies are made.
  FakeFixedDocumentSequence sequence("seq");
  FakeFixedPage page("page");
  EXPECT_EQ(m_manager.MergeJob(&sequence, nullptr), S_OK);
  EXPECT_EQ(m_manager.MergePage(&page, nullptr), S_OK);
  IXMLDOMDocument2* base = nullptr;
  m_manager.GetBase(&base);
  EXPECT_EQ(XmlOf(Ticket(kPTPageScope)), XmlOf(base));
  EXPECT_TRUE(m_log.Lines().empty());

  // Another failure of the part is returned; nothing changes.
  IXMLDOMDocument2* before = Ticket(kPTPageScope);
  page.ticketResult = E_ACCESSDENIED;
  EXPECT_EQ(m_manager.MergePage(&page, nullptr), E_ACCESSDENIED);
  EXPECT_EQ(Ticket(kPTPageScope), before);
  EXPECT_EQ(m_manager.MergePage(nullptr, nullptr), E_POINTER);

  // No base ticket: E_PENDING.
  PrintTicketManager empty;
  EXPECT_EQ(empty.MergeJob(&sequence, nullptr), E_PENDING);
}

TEST_F(PrintTicketManagerTest, AMalformedPageTicketFailsAndKeepsTheOldPageTicket) {
  ASSERT_EQ(Initialize(), S_OK);
  IXMLDOMDocument2* page = Ticket(kPTPageScope);
  const std::string before = XmlOf(page);
  m_log.Clear();
  FakePartPrintTicket ticket("<psf:PrintTicket><unclosed>");
  FakeFixedPage part("page", &ticket);
  EXPECT_EQ(m_manager.MergePage(&part, Complement()), E_FAIL);
  EXPECT_EQ(Ticket(kPTPageScope), page);
  EXPECT_EQ(XmlOf(page), before);
  EXPECT_TRUE(m_log.Lines().empty());
  EXPECT_EQ(ticket.refs, 1);
  EXPECT_EQ(ticket.stream.refs, 1);
}

TEST_F(PrintTicketManagerTest, ADocumentMergeLeavesThePageTicket) {
  ASSERT_EQ(Initialize(), S_OK);
  IXMLDOMDocument2* page = Ticket(kPTPageScope);
  IXMLDOMDocument2* job = Ticket(kPTJobScope);
  FakePartPrintTicket ticket(kLandscape);
  FakeFixedDocument part("doc", &ticket);
  EXPECT_EQ(m_manager.MergeDocument(&part, nullptr), S_OK);
  EXPECT_NE(XmlOf(Ticket(kPTDocumentScope)).find("psk:Landscape"), std::string::npos);
  EXPECT_EQ(Ticket(kPTPageScope), page);
  EXPECT_EQ(XmlOf(page).find("psk:Landscape"), std::string::npos);
  EXPECT_EQ(Ticket(kPTJobScope), job);
  EXPECT_EQ(ticket.refs, 1);

  // The next page merge derives from the new document ticket.
  FakeFixedPage next("page");
  EXPECT_EQ(m_manager.MergePage(&next, nullptr), S_OK);
  EXPECT_NE(XmlOf(Ticket(kPTPageScope)).find("psk:Landscape"), std::string::npos);
}

// Pages without a ticket in a row: each gets its own copy of the same merge,
// and a changed document ticket or complement is merged afresh.
TEST_F(PrintTicketManagerTest, PagesWithoutATicketEachGetTheirOwnCopyOfTheCurrentMerge) {
  ASSERT_EQ(Initialize(), S_OK);
  CComPtr<IXMLDOMDocument2> complement = Complement();
  FakeFixedPage page("page");
  ASSERT_EQ(m_manager.MergePage(&page, complement), S_OK);
  IXMLDOMDocument2* first = Ticket(kPTPageScope);
  const std::string merged = XmlOf(first);
  EXPECT_NE(merged.find("ns0000:JobCompress"), std::string::npos);
  Mark(first);  // a caller writing into its page ticket

  ASSERT_EQ(m_manager.MergePage(&page, complement), S_OK);
  IXMLDOMDocument2* second = Ticket(kPTPageScope);
  EXPECT_EQ(XmlOf(second), merged);
  Mark(second);
  ASSERT_EQ(m_manager.MergePage(&page, complement), S_OK);
  EXPECT_EQ(XmlOf(Ticket(kPTPageScope)), merged);

  // The complement changes: merged again.
  Mark(complement);
  ASSERT_EQ(m_manager.MergePage(&page, complement), S_OK);
  EXPECT_TRUE(Marked(Ticket(kPTPageScope)));
  ASSERT_EQ(m_manager.MergePage(&page, nullptr), S_OK);
  EXPECT_FALSE(Marked(Ticket(kPTPageScope)));
  EXPECT_EQ(XmlOf(Ticket(kPTPageScope)).find("ns0000:JobCompress"), std::string::npos);

  // The document ticket changes: merged again.
  FakePartPrintTicket ticket(kLandscape);
  FakeFixedDocument document("doc", &ticket);
  ASSERT_EQ(m_manager.MergeDocument(&document, nullptr), S_OK);
  ASSERT_EQ(m_manager.MergePage(&page, nullptr), S_OK);
  EXPECT_NE(XmlOf(Ticket(kPTPageScope)).find("psk:Landscape"), std::string::npos);
}

// The stamp names what a page ticket holds: the copies of one rebuild without
// a ticket share it (and read the same as a rebuild made afresh); a page with
// its own ticket, a changed complement or document ticket, and a page ticket
// built with the chain each get a new one. Other tickets have none.
TEST_F(PrintTicketManagerTest, PagesThatReadTheSameShareAPageTicketStamp) {
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_manager.GetPageTicketStamp(nullptr), 0u);
  const std::uint64_t built = m_manager.GetPageTicketStamp(Ticket(kPTPageScope));
  EXPECT_NE(built, 0u);
  EXPECT_EQ(m_manager.GetPageTicketStamp(Ticket(kPTPageScope)), built);
  EXPECT_EQ(m_manager.GetPageTicketStamp(Ticket(kPTDocumentScope)), 0u);
  EXPECT_EQ(m_manager.GetPageTicketStamp(Ticket(kPTJobScope)), 0u);

  CComPtr<IXMLDOMDocument2> complement = Complement();
  FakeFixedPage plain("plain");
  ASSERT_EQ(m_manager.MergePage(&plain, complement), S_OK);
  IXMLDOMDocument2* first = Ticket(kPTPageScope);
  const std::uint64_t rebuilt = m_manager.GetPageTicketStamp(first);
  EXPECT_NE(rebuilt, built);
  const std::string merged = XmlOf(first);
  ASSERT_EQ(m_manager.MergePage(&plain, complement), S_OK);
  IXMLDOMDocument2* second = Ticket(kPTPageScope);
  EXPECT_EQ(m_manager.GetPageTicketStamp(second), rebuilt);
  EXPECT_EQ(XmlOf(second), merged);
  EXPECT_EQ(m_manager.GetPageTicketStamp(first), 0u);  // no longer the page ticket

  std::vector<std::uint64_t> seen{built, rebuilt};
  const auto expectNew = [&](const char* what) {
    const std::uint64_t stamp = m_manager.GetPageTicketStamp(Ticket(kPTPageScope));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), stamp), 0) << what;
    EXPECT_NE(stamp, 0u) << what;
    seen.push_back(stamp);
  };
  FakePartPrintTicket landscape(kLandscape);
  FakeFixedPage own("own", &landscape);
  ASSERT_EQ(m_manager.MergePage(&own, complement), S_OK);
  expectNew("a page with its own ticket");
  ASSERT_EQ(m_manager.MergePage(&plain, complement), S_OK);
  EXPECT_EQ(m_manager.GetPageTicketStamp(Ticket(kPTPageScope)), rebuilt) << "back to the rebuild";
  Mark(complement);
  ASSERT_EQ(m_manager.MergePage(&plain, complement), S_OK);
  expectNew("a complement changed in place");
  ASSERT_EQ(m_manager.MergePage(&plain, nullptr), S_OK);
  expectNew("no complement");
  FakePartPrintTicket documentTicket(kLandscape);
  FakeFixedDocument document("doc", &documentTicket);
  ASSERT_EQ(m_manager.MergeDocument(&document, nullptr), S_OK);
  ASSERT_EQ(m_manager.MergePage(&plain, nullptr), S_OK);
  expectNew("a new document ticket");
  FakeFixedDocument plainDocument("plain doc");
  ASSERT_EQ(m_manager.MergeDocument(&plainDocument, nullptr), S_OK);
  expectNew("the chain built again after a document without a ticket");

  // Another manager never hands out a stamp this one gave.
  PrintTicketManager other;
  FakeReadStream stream(testsupport::UserTicketXml());
  ASSERT_EQ(other.Initialize(&stream, CComBSTR(m_printer.Name().c_str()), m_printer.Token()), S_OK);
  IXMLDOMDocument2* page = nullptr;
  ASSERT_EQ(other.GetTicket(kPTPageScope, &page), S_OK);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), other.GetPageTicketStamp(page)), 0);
}

TEST_F(PrintTicketManagerTest, TheComplementsOptionIsAppendedAfterTheResults) {
  ASSERT_EQ(Initialize(), S_OK);
  // A complement that wants another orientation and adds a feature of its own.
  CComPtr<IXMLDOMDocument2> complement = XmlUtility::LoadXml(platform::FromUtf8(TicketXml(
      FeatureXml("psk:PageOrientation", "psk:Portrait") + FeatureXml("psk:JobStapleAllDocuments", "psk:None"))));
  FakePartPrintTicket ticket(TicketXml(FeatureXml("psk:PageOrientation", "psk:Landscape") +
                                       FeatureXml("psk:PageOutputColor", "psk:Monochrome")));
  FakeFixedDocumentSequence part("seq", &ticket);
  EXPECT_EQ(m_manager.MergeJob(&part, complement), S_OK);
  const std::string job = XmlOf(Ticket(kPTJobScope));
  const std::size_t landscape = job.find("psk:Landscape");
  const std::size_t portrait = job.find("psk:Portrait");
  ASSERT_NE(landscape, std::string::npos) << job;
  ASSERT_NE(portrait, std::string::npos) << job;
  EXPECT_LT(landscape, portrait);
  EXPECT_EQ(Occurrences(job, "name=\"psk:PageOrientation\""), 1u) << job;
  // A feature of the delta and one of the complement are both there, the complement's last.
  EXPECT_NE(job.find("psk:PageOutputColor"), std::string::npos) << job;
  const std::size_t staple = job.find("psk:JobStapleAllDocuments");
  ASSERT_NE(staple, std::string::npos) << job;
  EXPECT_EQ(job.find("<psf:Feature", staple), std::string::npos) << job;
}

TEST_F(PrintTicketManagerTest, AMergeDumpsItsTicketsAtLevelFour) {
  ASSERT_EQ(Initialize(), S_OK);
  FakePartPrintTicket ticket(kLandscape);
  FakeFixedDocumentSequence part("seq", &ticket);
  m_log.Clear();
  EXPECT_EQ(m_manager.MergeJob(&part, nullptr), S_OK);
  EXPECT_EQ(Dumps(), (std::vector<std::string>{"Base:\n", "dump", "Delta:\n", "dump", "Result:\n", "dump"}));
  // The stored ticket is the one dumped last.
  const auto lines = m_log.Lines();
  EXPECT_NE(lines.back().text.find(XmlOf(Ticket(kPTJobScope))), std::string::npos);
  EXPECT_NE(lines.back().text.find("PrintTicketManager.cpp("), std::string::npos);
  EXPECT_NE(lines.back().text.find("ErrorID:0(0x0) "), std::string::npos);

  m_log.Clear();
  EXPECT_EQ(m_manager.MergeJob(&part, Complement()), S_OK);
  EXPECT_EQ(Dumps(), (std::vector<std::string>{"Base:\n", "dump", "Delta:\n", "dump", "Complement:\n", "dump",
                                               "Result:\n", "dump"}));
}

TEST_F(PrintTicketManagerTest, MergesThatCannotRunLogOnlyTheDelta) {
  CComPtr<IXMLDOMDocument2> delta = XmlUtility::LoadXml(platform::FromUtf8(kLandscape));
  // No base ticket yet.
  EXPECT_EQ(m_manager.Merge(kPTJobScope, delta, nullptr), E_PENDING);
  EXPECT_EQ(Dumps(), (std::vector<std::string>{"Delta:\n", "dump"}));
  EXPECT_EQ(m_manager.Merge(kPTJobScope, nullptr, nullptr), E_POINTER);

  ASSERT_EQ(Initialize(), S_OK);
  IXMLDOMDocument2* job = Ticket(kPTPageScope);
  job = Ticket(kPTJobScope);
  Mark(job);
  m_log.Clear();
  // A scope beyond the job's: the chain is cleared, nothing is built.
  EXPECT_EQ(m_manager.Update(static_cast<EPrintTicketScope>(5), delta, Complement()), E_INVALIDARG);
  EXPECT_EQ(Dumps(), (std::vector<std::string>{"Delta:\n", "dump"}));
  EXPECT_FALSE(Marked(Ticket(kPTJobScope)));
}

TEST_F(PrintTicketManagerTest, UpdateRebuildsAndMerges) {
  ASSERT_EQ(Initialize(), S_OK);
  Mark(Ticket(kPTPageScope));
  // Without a delta it only rebuilds.
  EXPECT_EQ(m_manager.Update(kPTPageScope, nullptr, nullptr), S_OK);
  EXPECT_FALSE(Marked(Ticket(kPTPageScope)));
  CComPtr<IXMLDOMDocument2> delta = XmlUtility::LoadXml(platform::FromUtf8(kLandscape));
  EXPECT_EQ(m_manager.Update(kPTDocumentScope, delta, nullptr), S_OK);
  EXPECT_NE(XmlOf(Ticket(kPTDocumentScope)).find("psk:Landscape"), std::string::npos);
  EXPECT_EQ(XmlOf(Ticket(kPTJobScope)).find("psk:Landscape"), std::string::npos);
}

TEST_F(PrintTicketManagerTest, AFailingApiMergeKeepsTheScopesTicket) {
  ASSERT_EQ(Initialize(), S_OK);
  IXMLDOMDocument2* job = Ticket(kPTJobScope);
  const std::string before = XmlOf(job);
  m_log.Clear();
  // Well-formed, but no PrintTicket.
  FakePartPrintTicket ticket("<other/>");
  FakeFixedDocumentSequence part("seq", &ticket);
  EXPECT_EQ(m_manager.MergeJob(&part, Complement()), E_DELTA_PRINTTICKET_FORMAT);
  EXPECT_EQ(Ticket(kPTJobScope), job);
  EXPECT_EQ(XmlOf(job), before);
  EXPECT_EQ(Dumps(), (std::vector<std::string>{"Base:\n", "dump", "Delta:\n", "dump"}));
}

TEST_F(PrintTicketManagerTest, SetBaseReplacesTheBaseWithACopy) {
  ASSERT_EQ(Initialize(), S_OK);
  IXMLDOMDocument2* job = Ticket(kPTJobScope);
  CComPtr<IXMLDOMDocument2> replacement = XmlUtility::LoadXml(platform::FromUtf8(kLandscape));
  EXPECT_EQ(m_manager.SetBase(replacement), S_OK);
  IXMLDOMDocument2* base = nullptr;
  m_manager.GetBase(&base);
  EXPECT_NE(base, replacement.p);
  EXPECT_EQ(XmlOf(base), XmlOf(replacement));
  EXPECT_EQ(Ticket(kPTJobScope), job);
  EXPECT_EQ(m_manager.SetBase(nullptr), E_POINTER);
}

TEST_F(PrintTicketManagerTest, GetPrintCapabilitiesAnswersTheCallersDocument) {
  ASSERT_EQ(Initialize(), S_OK);
  CComPtr<IXMLDOMDocument2> capabilities;
  ASSERT_EQ(m_manager.GetPrintCapabilities(Ticket(kPTPageScope), &capabilities), S_OK);
  ASSERT_TRUE(capabilities);
  const std::string xml = XmlOf(capabilities);
  EXPECT_NE(xml.find("PrintCapabilities"), std::string::npos);
  EXPECT_NE(xml.find("psk:PageImageableSize"), std::string::npos);
  IXMLDOMDocument2* out = nullptr;
  EXPECT_EQ(m_manager.GetPrintCapabilities(nullptr, &out), E_POINTER);
  EXPECT_EQ(m_manager.GetPrintCapabilities(Ticket(kPTPageScope), nullptr), E_POINTER);
  EXPECT_TRUE(m_log.Lines().empty());
}

// Every PrintTicket API call but PTCloseProvider runs impersonating, and every
// operation ends with the thread no longer impersonating, whatever its result.
TEST_F(PrintTicketManagerTest, TheImpersonationBracketHoldsOnEveryPath) {
  auto checkBracket = [this](const char* step) {
    SCOPED_TRACE(step);
    EXPECT_FALSE(platform::IsImpersonating());
    for (const Call& c : m_calls) {
      EXPECT_TRUE(c.name == "PTCloseProvider" || c.impersonating) << c.name;
    }
    // The tokens alternate: the user's, then none.
    ASSERT_EQ(m_tokens.size() % 2, 0u);
    for (std::size_t i = 0; i < m_tokens.size(); ++i) {
      EXPECT_EQ(m_tokens[i], i % 2 ? nullptr : m_printer.Token()) << i;
    }
    EXPECT_EQ(m_tokens.size() / 2, ApiCalls());
    m_calls.clear();
    m_tokens.clear();
  };
  CComPtr<IXMLDOMDocument2> complement = Complement();
  FakeReadStream stream(testsupport::UserTicketXml());

  // Failures: an unknown printer, a user ticket that does not parse.
  EXPECT_TRUE(FAILED(m_manager.Initialize(&stream, CComBSTR(L"No Such Printer"), m_printer.Token())));
  checkBracket("unknown printer");
  FakeReadStream broken("<broken");
  EXPECT_EQ(m_manager.Initialize(&broken, CComBSTR(m_printer.Name().c_str()), m_printer.Token()), E_FAIL);
  checkBracket("malformed user ticket");

  // Success.
  ASSERT_EQ(Initialize(), S_OK);
  checkBracket("initialize");
  FakePartPrintTicket landscape(kLandscape);
  FakeFixedDocumentSequence sequence("seq", &landscape);
  FakeFixedDocument document("doc", &landscape);
  FakeFixedPage page("page", &landscape);
  EXPECT_EQ(m_manager.MergeJob(&sequence, complement), S_OK);
  EXPECT_EQ(m_manager.MergeDocument(&document, complement), S_OK);
  EXPECT_EQ(m_manager.MergePage(&page, complement), S_OK);
  CComPtr<IXMLDOMDocument2> capabilities;
  EXPECT_EQ(m_manager.GetPrintCapabilities(Ticket(kPTPageScope), &capabilities), S_OK);
  checkBracket("merges and capabilities");

  // The API failing: a delta and a ticket that are no PrintTickets.
  FakePartPrintTicket other("<other/>");
  FakeFixedPage badPage("page", &other);
  EXPECT_EQ(m_manager.MergePage(&badPage, complement), E_DELTA_PRINTTICKET_FORMAT);
  CComPtr<IXMLDOMDocument2> notATicket = XmlUtility::LoadXml(L"<other/>");
  CComPtr<IXMLDOMDocument2> none;
  EXPECT_EQ(m_manager.GetPrintCapabilities(notATicket, &none), E_PRINTTICKET_FORMAT);
  EXPECT_FALSE(none);
  checkBracket("API failures");

  // A revoked token: SetThreadToken fails and the API is not called.
  HANDLE revoked = platform::IssueUserToken(L"alice");
  platform::RevokeUserToken(revoked);
  FakeReadStream again(testsupport::UserTicketXml());
  EXPECT_EQ(m_manager.Initialize(&again, CComBSTR(m_printer.Name().c_str()), revoked),
            HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE));
  EXPECT_EQ(ApiCalls(), 0u);
  EXPECT_TRUE(m_tokens.empty());
  EXPECT_FALSE(platform::IsImpersonating());
}

}  // namespace
