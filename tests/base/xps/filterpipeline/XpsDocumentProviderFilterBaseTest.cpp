#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/exception/HresultError.h"
#include "base/xml/XmlUtility.h"
#include "base/xps/filterpipeline/XpsDocumentProviderFilterBase.h"
#include "support/FakeParts.h"
#include "support/FakePipeline.h"
#include "support/LogRecorder.h"
#include "support/TestPrinter.h"
#include "support/TicketPrinter.h"

namespace {

using base::xps::filterpipeline::XpsDocumentProviderFilterBase;
using testsupport::FakeFixedDocument;
using testsupport::FakeFixedDocumentSequence;
using testsupport::FakeFixedPage;
using testsupport::FakePartPrintTicket;
using testsupport::Journal;

template <class I>
bool NameAs(IUnknown* part, std::string& name) {
  CComQIPtr<I> face(part);
  if (!face) return false;
  CComBSTR uri;
  face->GetUri(&uri);
  name = platform::ToUtf8(std::wstring(uri.m_str, uri.Length()));
  return true;
}

// The name a fake sequence, document or page was given; "?" for other parts.
std::string NameOf(IUnknown* part) {
  std::string name = "?";
  NameAs<IFixedPage>(part, name) || NameAs<IFixedDocument>(part, name) || NameAs<IFixedDocumentSequence>(part, name);
  return name;
}

// A filter whose part hooks write to the journal; a test can make a hook
// answer a failure or throw, and look at the merged tickets from inside it.
class TestFilter : public XpsDocumentProviderFilterBase {
 public:
  using XpsDocumentProviderFilterBase::GetPrintTicketManager;

  explicit TestFilter(Journal& journal) : m_journal(journal) {}

  std::function<HRESULT(const std::string& hook, IUnknown* part)> onPart = [](const std::string&, IUnknown*) {
    return S_OK;
  };

 protected:
  HRESULT OnUnknownPart(CComPtr<IUnknown>& part) override { return Hook("OnUnknownPart", part); }
  HRESULT OnFixedPage(CComPtr<IFixedPage>& page) override { return Hook("OnFixedPage", page); }
  HRESULT OnFixedDocument(CComPtr<IFixedDocument>& document) override { return Hook("OnFixedDocument", document); }
  HRESULT OnFixedDocumentSequence(CComPtr<IFixedDocumentSequence>& sequence) override {
    return Hook("OnFixedDocumentSequence", sequence);
  }
  HRESULT OnXpsDocument(CComPtr<IXpsDocument>& document) override { return Hook("OnXpsDocument", document); }

 private:
  HRESULT Hook(const std::string& hook, IUnknown* part) {
    m_journal.push_back(hook + " " + NameOf(part));
    return onPart(hook, part);
  }
  Journal& m_journal;
};

class XpsDocumentProviderFilterBaseTest : public ::testing::Test {
 protected:
  XpsDocumentProviderFilterBaseTest() : m_factory(testsupport::UserTicketXml()), m_reader({}, &m_journal) {
    m_printer.Driver().dependentFiles = {m_printer.WriteFile("driver.ini", "[Config]\nNs=ns0000\n")};
    m_bag.SetHandle(L"PrinterHandle", m_printer.Register());
    m_bag.SetObject(L"PerUserPrintTicket", &m_factory);
    m_bag.SetString(L"PrinterName", m_tickets.Name().c_str());
    m_bag.SetHandle(L"UserSecurityToken", m_tickets.Token());
    m_communicator.reader = &m_reader;
    m_communicator.journal = &m_journal;
    m_filter = new TestFilter(m_journal);
  }
  ~XpsDocumentProviderFilterBaseTest() override {
    if (m_filter) m_filter->Release();
  }

  // InitializeFilter, then StartOperation, with the reader handing out parts.
  HRESULT Run(std::vector<IUnknown*> parts) {
    m_reader.parts = std::move(parts);
    EXPECT_EQ(m_filter->InitializeFilter(&m_communicator, &m_bag, &m_control), S_OK);
    m_bag.journal = &m_journal;
    return m_filter->StartOperation();
  }
  // The journal from the first part on.
  Journal Loop() const {
    Journal out;
    bool started = false;
    for (const std::string& entry : m_journal) {
      started = started || entry == "part 1";
      if (started) out.push_back(entry);
    }
    return out;
  }
  std::string TicketOf(EPrintTicketScope scope) {
    IXMLDOMDocument2* ticket = nullptr;
    EXPECT_EQ(m_filter->GetPrintTicketManager()->GetTicket(scope, &ticket), S_OK);
    return ticket ? base::xml::XmlUtility::ToString(ticket) : std::string();
  }

  Journal m_journal;
  testsupport::LogRecorder m_log;
  testsupport::TestPrinter m_printer{L"Part Loop Printer"};
  testsupport::TicketPrinter m_tickets{L"Part Loop Printer"};
  testsupport::FakeReadStreamFactory m_factory;
  testsupport::FakeDocumentProvider m_reader;
  testsupport::FakePropertyBag m_bag;
  testsupport::FakeCommunicator m_communicator;
  testsupport::FakeManagerControl m_control;
  TestFilter* m_filter = nullptr;
};

const std::string kLandscape =
    testsupport::TicketXml(testsupport::FeatureXml("psk:PageOrientation", "psk:Landscape"));

TEST_F(XpsDocumentProviderFilterBaseTest, MergesEachPartBeforeItsHookInTheReadersOrder) {
  FakePartPrintTicket landscape(kLandscape);
  FakeFixedDocumentSequence sequence("seq", &landscape, &m_journal);
  FakeFixedDocument document("doc", nullptr, &m_journal);
  FakeFixedPage page1("page1", &landscape, &m_journal);
  FakeFixedPage page2("page2", nullptr, &m_journal);
  std::vector<std::string> seenInHooks;
  m_filter->onPart = [&](const std::string& hook, IUnknown*) {
    // The hook reads the merged ticket of its scope at once.
    const EPrintTicketScope scope =
        hook == "OnFixedPage" ? kPTPageScope : hook == "OnFixedDocument" ? kPTDocumentScope : kPTJobScope;
    const std::string ticket = TicketOf(scope);
    seenInHooks.push_back(std::string(ticket.find("psk:Landscape") != std::string::npos ? "landscape" : "portrait") +
                          (ticket.find("ns0000:JobCompress") != std::string::npos ? "+complement" : ""));
    return S_OK;
  };

  EXPECT_EQ(Run({&sequence, &document, &page1, &page2}), S_OK);
  EXPECT_EQ(m_journal.front(), "read PerUserPrintTicket");
  EXPECT_EQ(Journal(m_journal.begin(), m_journal.begin() + 4),
            (Journal{"read PerUserPrintTicket", "read PrinterName", "read UserSecurityToken", "RequestReader"}));
  EXPECT_EQ(Loop(), (Journal{"part 1", "ticket seq", "OnFixedDocumentSequence seq", "part 2", "ticket doc",
                             "OnFixedDocument doc", "part 3", "ticket page1", "OnFixedPage page1", "part 4",
                             "ticket page2", "OnFixedPage page2", "part 5"}));
  EXPECT_EQ(seenInHooks, (std::vector<std::string>{"landscape+complement", "landscape+complement",
                                                   "landscape+complement", "landscape+complement"}));
  // The loop let every part go again.
  EXPECT_EQ(sequence.refs, 1);
  EXPECT_EQ(document.refs, 1);
  for (const auto* part : {&page1, &page2}) EXPECT_EQ(part->refs, 1);
  EXPECT_EQ(landscape.refs, 1);
  EXPECT_TRUE(m_control.shutdowns.empty());
  EXPECT_EQ(m_factory.refs, 2);  // the bag's reference only
  EXPECT_EQ(m_factory.stream.refs, 1);
}

TEST_F(XpsDocumentProviderFilterBaseTest, APartGoesToTheFirstInterfaceItAnswers) {
  testsupport::FakeXpsDocumentAndPage both("both", nullptr, &m_journal);
  testsupport::FakeXpsDocument xps;
  testsupport::FakeUnknownPart unknown;
  EXPECT_EQ(Run({static_cast<IFixedPage*>(&both), &unknown, &xps}), S_OK);
  EXPECT_EQ(Loop(), (Journal{"part 1", "OnXpsDocument both", "part 2", "OnUnknownPart ?", "part 3", "OnXpsDocument ?",
                             "part 4"}));
  EXPECT_EQ(both.ticketRequests, 0);
  EXPECT_EQ(both.FakeFixedPage::refs, 1);
  EXPECT_EQ(unknown.refs, 1);
  EXPECT_EQ(xps.refs, 1);
}

TEST_F(XpsDocumentProviderFilterBaseTest, AReaderWithoutPartsRunsNoHook) {
  EXPECT_EQ(Run({}), S_OK);
  EXPECT_EQ(Loop(), (Journal{"part 1"}));
  // The manager was initialised from the user's ticket.
  EXPECT_NE(TicketOf(kPTJobScope).find("psk:ISOA4"), std::string::npos);
}

TEST_F(XpsDocumentProviderFilterBaseTest, AFailingPropertyReadEndsTheRunBeforeTheReaderIsRequested) {
  const struct {
    const wchar_t* property;
    HRESULT failure;
  } cases[] = {
      {L"UserSecurityToken", E_ACCESSDENIED},
      {L"PrinterName", HRESULT_FROM_WIN32(ERROR_NOT_FOUND)},
      {L"PerUserPrintTicket", E_OUTOFMEMORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.property));
    m_bag.failures = {{c.property, c.failure}};
    m_control.shutdowns.clear();
    EXPECT_EQ(Run({}), c.failure);
    EXPECT_EQ(m_communicator.readerRequests, 0);
    EXPECT_EQ(m_control.shutdowns, std::vector<HRESULT>{c.failure});
    EXPECT_EQ(m_factory.streamRequests, 0);
  }
}

TEST_F(XpsDocumentProviderFilterBaseTest, AUserTicketThatIsNoObjectIsRefusedBeforeAnyQuery) {
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty" : "null object");
    if (empty) {
      m_bag.SetEmpty(L"PerUserPrintTicket");
    } else {
      m_bag.SetObject(L"PerUserPrintTicket", nullptr);
    }
    EXPECT_EQ(Run({}), E_INVALIDARG);
    EXPECT_EQ(m_communicator.readerRequests, 0);
  }
  EXPECT_EQ(m_factory.refs, 1);
  EXPECT_EQ(m_factory.streamRequests, 0);
}

TEST_F(XpsDocumentProviderFilterBaseTest, AFailingTicketStreamOrManagerEndsTheRun) {
  m_factory.result = E_ACCESSDENIED;
  EXPECT_EQ(Run({}), E_ACCESSDENIED);
  m_factory.result = S_OK;
  m_bag.SetString(L"PrinterName", L"");
  EXPECT_EQ(Run({}), E_INVALIDARG);
  EXPECT_EQ(m_communicator.readerRequests, 0);
  EXPECT_EQ(m_factory.refs, 2);
  EXPECT_EQ(m_factory.stream.refs, 1);
}

TEST_F(XpsDocumentProviderFilterBaseTest, AHooksFailingResultDoesNotStopTheLoop) {
  FakeFixedPage page1("page1", nullptr, &m_journal);
  FakeFixedPage page2("page2", nullptr, &m_journal);
  m_filter->onPart = [](const std::string&, IUnknown*) { return E_FAIL; };
  EXPECT_EQ(Run({&page1, &page2}), S_OK);
  EXPECT_EQ(Loop(), (Journal{"part 1", "ticket page1", "OnFixedPage page1", "part 2", "ticket page2",
                             "OnFixedPage page2", "part 3"}));
  EXPECT_TRUE(m_control.shutdowns.empty());
}

TEST_F(XpsDocumentProviderFilterBaseTest, AHooksExceptionAMergeFailureAndAReaderFailureEndTheRun) {
  FakePartPrintTicket broken("<psf:PrintTicket><unclosed>");
  FakeFixedPage page1("page1", nullptr, &m_journal);
  FakeFixedPage bad("bad", &broken, &m_journal);
  FakeFixedPage page2("page2", nullptr, &m_journal);
  const struct {
    const char* what;
    std::function<HRESULT(const std::string&, IUnknown*)> hook;
    std::vector<IUnknown*> parts;
    int failAtCall;
    HRESULT result;
    Journal loop;
  } cases[] = {
      {"a hook throws", [](const std::string&, IUnknown*) -> HRESULT { BASE_THROW_HRESULT(E_ABORT); },
       {&page1, &page2}, 0, E_ABORT, {"part 1", "ticket page1", "OnFixedPage page1"}},
      {"a merge fails: no hook", [](const std::string&, IUnknown*) { return S_OK; }, {&page1, &bad, &page2}, 0,
       E_FAIL, {"part 1", "ticket page1", "OnFixedPage page1", "part 2", "ticket bad"}},
      {"the reader fails", [](const std::string&, IUnknown*) { return S_OK; }, {&page1, &page2}, 2,
       HRESULT_FROM_WIN32(ERROR_INVALID_DATA), {"part 1", "ticket page1", "OnFixedPage page1", "part 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_journal.clear();
    m_reader.next = 0;
    m_reader.calls = 0;
    m_reader.failAtCall = c.failAtCall;
    m_reader.failure = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    m_control.shutdowns.clear();
    m_filter->onPart = c.hook;
    EXPECT_EQ(Run(c.parts), c.result);
    EXPECT_EQ(Loop(), c.loop);
    EXPECT_EQ(m_control.shutdowns, std::vector<HRESULT>{c.result});
    for (const auto* part : {&page1, &bad, &page2}) EXPECT_EQ(part->refs, 1);
    EXPECT_EQ(broken.refs, 1);
  }
}

TEST_F(XpsDocumentProviderFilterBaseTest, AReaderThatIsNoDocumentProviderEndsTheRun) {
  testsupport::FakeUnknownPart notAReader;
  m_communicator.reader = &notAReader;
  EXPECT_EQ(Run({}), E_FAIL);
  EXPECT_EQ(m_control.shutdowns, (std::vector<HRESULT>{E_NOINTERFACE, E_FAIL}));
  EXPECT_TRUE(m_log.Contains("m_pReader could not get.", 2));
  EXPECT_EQ(notAReader.refs, 1);
}

}  // namespace
