#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "NupSheetSupport.h"
#include "base/xps/XpsUtility.h"
#include "base/xps/filterpipeline/ModuleObjectCount.h"
#include "platform/prntvpt.h"
#include "platform/security.h"
#include "support/FakeConsumer.h"
#include "support/FakeParts.h"
#include "support/FakePipeline.h"
#include "support/LogRecorder.h"
#include "support/TestPrinter.h"
#include "tessera/NupXpsFilterFactory.h"
#include "tessera/PrintTicketParams.h"

using namespace testsupport;

namespace {

#define PSF "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework"
#define PSK "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords"
#define NS0000 "http://schemas.xpspipeline.example/printing/private/2026"
#define XSI " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""

const wchar_t* kPrinter = L"Nup Filter Test Printer";

std::string Integer(int value) { return "<psf:Value xsi:type=\"xsd:integer\">" + std::to_string(value) + "</psf:Value>"; }

std::string MediaOption(const std::string& name, int width, int height) {
  return "<psf:Option name=\"psk:" + name + "\"><psf:ScoredProperty name=\"psk:MediaSizeWidth\">" + Integer(width) +
         "</psf:ScoredProperty><psf:ScoredProperty name=\"psk:MediaSizeHeight\">" + Integer(height) +
         "</psf:ScoredProperty></psf:Option>";
}

std::string NupOptions(bool capabilities) {
  std::string options;
  for (int n : {1, 2, 3, 4, 6, 8, 9, 16}) {
    if (!capabilities && n != 1) continue;
    options += "<psf:Option><psf:ScoredProperty name=\"psk:PagesPerSheet\">" + Integer(n) +
               "</psf:ScoredProperty></psf:Option>";
  }
  return options;
}

// A printer with A4 (default), ISOC5 and custom sizes, both orientations, every
// page count (3 too, which the filter does not support) and every presentation
// order, and the margins given on each side.
std::string Capabilities(int margin) {
  std::string orders;
  for (const char* order : {"RightBottom", "BottomRight", "LeftBottom", "BottomLeft", "RightTop", "TopRight",
                            "LeftTop", "TopLeft", "RightorBottom", "LeftorTop"}) {
    orders += std::string("<psf:Option name=\"ns0000:") + order + "\"/>";
  }
  const std::string m = Integer(margin);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><psf:PrintCapabilities xmlns:psf=\"" PSF "\" xmlns:psk=\"" PSK
         "\"" XSI " xmlns:ns0000=\"" NS0000 "\" version=\"1\"><psf:Feature name=\"psk:PageMediaSize\">" +
         MediaOption("ISOA4", 210000, 297000) + MediaOption("ISOC5", 162000, 229000) +
         MediaOption("ISOA4Rotated", 297000, 210000) + MediaOption("CustomMediaSize", 100000, 200000) +
         "</psf:Feature><psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Portrait\"/>"
         "<psf:Option name=\"psk:Landscape\"/></psf:Feature>"
         "<psf:Feature name=\"psk:JobNUpAllDocumentsContiguously\">" +
         NupOptions(true) + "</psf:Feature><psf:Feature name=\"psk:DocumentNUp\">" + NupOptions(true) +
         "</psf:Feature><psf:Feature name=\"ns0000:JobNUpContiguouslyPresentationOrder\">" + orders +
         "</psf:Feature><psf:Property name=\"ns0000:PageMargins\"><psf:Property name=\"ns0000:Left\">" + m +
         "</psf:Property><psf:Property name=\"ns0000:Top\">" + m + "</psf:Property><psf:Property name=\"ns0000:Right\">" +
         m + "</psf:Property><psf:Property name=\"ns0000:Bottom\">" + m +
         "</psf:Property></psf:Property></psf:PrintCapabilities>";
}

struct TicketSpec {
  int pages = 1;  // 0: no N-up feature at all
  std::string media = MediaOption("ISOA4", 210000, 297000);
  std::string orientation = "Portrait";
  std::string order = "RightBottom";
};

std::string Ticket(const TicketSpec& spec) {
  std::string nup;
  if (spec.pages > 0) {
    nup = "<psf:Feature name=\"psk:JobNUpAllDocumentsContiguously\"><psf:Option><psf:ScoredProperty "
          "name=\"psk:PagesPerSheet\">" +
          Integer(spec.pages) + "</psf:ScoredProperty></psf:Option></psf:Feature>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><psf:PrintTicket xmlns:psf=\"" PSF "\" xmlns:psk=\"" PSK "\"" XSI
         " xmlns:ns0000=\"" NS0000 "\" version=\"1\"><psf:Feature name=\"psk:PageMediaSize\">" +
         spec.media + "</psf:Feature><psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:" +
         spec.orientation + "\"/></psf:Feature>" + nup +
         "<psf:Feature name=\"ns0000:JobNUpContiguouslyPresentationOrder\"><psf:Option name=\"ns0000:" + spec.order +
         "\"/></psf:Feature></psf:PrintTicket>";
}

// The printer, the user and the pipeline around one N-up filter.
class NupFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_handle = m_printer.Register();
    m_token = platform::IssueUserToken(L"alice");
  }
  void TearDown() override {
    platform::UnregisterPrintCapabilities(kPrinter);
    platform::RevokeUserToken(m_token);
  }

  // The pipeline of a job made of parts, under the ticket, on a printer with
  // that margin, sending to writer.
  void PrepareJob(const TicketSpec& spec, const std::vector<IUnknown*>& parts, IUnknown* writer, int margin = 0) {
    platform::RegisterPrintCapabilities(kPrinter, Capabilities(margin));
    // Earlier runs' tickets and readers stay until the test ends: the bag and
    // the communicator still name them.
    m_tickets.push_back(std::make_unique<FakeReadStreamFactory>(Ticket(spec)));
    m_bag.SetHandle(L"PrinterHandle", m_handle);
    m_bag.SetString(L"PrinterName", kPrinter);
    m_bag.SetHandle(L"UserSecurityToken", m_token);
    m_bag.SetObject(L"PerUserPrintTicket", m_tickets.back().get());
    m_readers.push_back(std::make_unique<FakeDocumentProvider>(parts));
    m_communicator.reader = m_readers.back().get();
    m_communicator.writer = writer;
  }

  // The writer's record of a job made of parts, under the ticket, on a printer
  // with that margin. Returns StartOperation's result.
  HRESULT RunJob(const TicketSpec& spec, const std::vector<IUnknown*>& parts, int margin = 0) {
    PrepareJob(spec, parts, &m_writer, margin);
    tessera::NupXpsFilterFactory factory;
    EXPECT_EQ(factory.CreateInstance(nullptr, IID_IPrintPipelineFilter, reinterpret_cast<void**>(&m_filter)), S_OK);
    EXPECT_EQ(m_filter->InitializeFilter(&m_communicator, &m_bag, &m_control), S_OK);
    return m_filter->StartOperation();
  }
  ~NupFilterTest() override {
    if (m_filter) m_filter->Release();
  }

  // The part kinds the writer was sent, sheets and pages both as "page".
  std::vector<std::string> Kinds() const { return m_writer.Kinds(); }

  TestPrinter m_printer{kPrinter};
  HANDLE m_handle = nullptr;
  HANDLE m_token = nullptr;
  // Declared before the bag, so they outlive its references.
  std::vector<std::unique_ptr<FakeReadStreamFactory>> m_tickets;
  std::vector<std::unique_ptr<FakeDocumentProvider>> m_readers;
  FakePropertyBag m_bag;
  FakeManagerControl m_control;
  FakeCommunicator m_communicator;
  FakeConsumer m_writer;
  IPrintPipelineFilter* m_filter = nullptr;
};

// Documents of A4 pages.
struct Job {
  explicit Job(std::vector<unsigned> pagesPerDocument) {
    parts.push_back(static_cast<IXpsDocument*>(&xps));
    parts.push_back(static_cast<IFixedDocumentSequence*>(&sequence));
    for (std::size_t d = 0; d < pagesPerDocument.size(); ++d) {
      documents.push_back(std::make_unique<FakeFixedDocument>("/Documents/" + std::to_string(d + 1) + "/doc.fdoc"));
      parts.push_back(static_cast<IFixedDocument*>(documents.back().get()));
      for (unsigned p = 1; p <= pagesPerDocument[d]; ++p) {
        pages.push_back(std::make_unique<FakeFixedPage>(
            "/Documents/" + std::to_string(d + 1) + "/Pages/" + std::to_string(p) + ".fpage", nuptest::A4Page()));
        parts.push_back(static_cast<IFixedPage*>(pages.back().get()));
      }
    }
  }
  FakeXpsDocument xps;
  FakeFixedDocumentSequence sequence{"/seq.fdseq"};
  std::vector<std::unique_ptr<FakeFixedDocument>> documents;
  std::vector<std::unique_ptr<FakeFixedPage>> pages;
  std::vector<IUnknown*> parts;
};

TEST_F(NupFilterTest, WithoutNupEveryPartPassesThroughUnchanged) {
  for (int pages : {0, 1}) {
    SCOPED_TRACE(pages);
    m_writer.sent.clear();
    if (m_filter) m_filter->Release();
    m_filter = nullptr;
    Job job({2, 1});
    ASSERT_EQ(RunJob(TicketSpec{pages}, job.parts), S_OK);
    ASSERT_EQ(m_writer.sent.size(), job.parts.size() + 1);
    for (std::size_t i = 0; i < job.parts.size(); ++i) {
      EXPECT_EQ(m_writer.sent[i].second, job.parts[i]) << i;
    }
    EXPECT_EQ(m_writer.sent.back().first, "close");
    EXPECT_TRUE(m_writer.created.empty());
  }
}

TEST_F(NupFilterTest, SheetCountsPerDocument) {
  for (int n : {2, 4, 6, 8, 9, 16}) {
    SCOPED_TRACE(n);
    m_writer.sent.clear();
    m_writer.created.clear();
    m_writer.sentSheets.clear();
    if (m_filter) m_filter->Release();
    m_filter = nullptr;
    const std::vector<unsigned> counts{0, 1, unsigned(n), unsigned(n) + 1, 2u * unsigned(n) + 3};
    Job job(counts);
    const ULONG first = base::xps::FixedPagePartCounter + 1;
    ASSERT_EQ(RunJob(TicketSpec{n}, job.parts), S_OK);

    std::vector<std::string> expected{"xpsdocument", "sequence"};
    std::size_t sheets = 0;
    for (unsigned k : counts) {
      expected.push_back("document");
      const std::size_t count = std::max<std::size_t>(1, (k + n - 1) / n);
      for (std::size_t s = 0; s < count; ++s) expected.push_back("page");
      sheets += count;
    }
    expected.push_back("close");
    EXPECT_EQ(Kinds(), expected);
    ASSERT_EQ(m_writer.created.size(), sheets);
    for (std::size_t s = 0; s < sheets; ++s) {
      EXPECT_EQ(m_writer.created[s].name, L"tessera__" + std::to_wstring(first + s) + L".xaml");
      EXPECT_TRUE(nuptest::WellFormed(m_writer.sentSheets[s]));
    }
  }
}

TEST_F(NupFilterTest, TheLastSheetOfADocumentGoesBeforeTheNextDocument) {
  Job job({3, 3});
  ASSERT_EQ(RunJob(TicketSpec{2}, job.parts), S_OK);
  EXPECT_EQ(Kinds(), (std::vector<std::string>{"xpsdocument", "sequence", "document", "page", "page", "document",
                                               "page", "page", "close"}));
  EXPECT_EQ(m_writer.sent[5].second, job.parts[6]);  // the second document, after both sheets of the first
  ASSERT_EQ(m_writer.sentSheets.size(), 4u);
  EXPECT_EQ(nuptest::Transforms(m_writer.sentSheets[1]).size(), 1u);
}

TEST_F(NupFilterTest, TheSheetHeaderTakesTheMediaSize) {
  struct Case {
    std::string media;
    std::string header;
  };
  const Case cases[] = {
      {MediaOption("ISOA4", 210000, 297000), "<FixedPage Width=\"793.70\" Height=\"1122.52\" "},
      {MediaOption("CustomMediaSize", 100000, 200000), "<FixedPage Width=\"377.95\" Height=\"755.91\" "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    m_writer.sentSheets.clear();
    if (m_filter) m_filter->Release();
    m_filter = nullptr;
    Job job({1});
    TicketSpec spec{2};
    spec.media = c.media;
    ASSERT_EQ(RunJob(spec, job.parts), S_OK);
    ASSERT_EQ(m_writer.sentSheets.size(), 1u);
    EXPECT_NE(m_writer.sentSheets[0].find(c.header), std::string::npos) << m_writer.sentSheets[0];
  }
}

TEST_F(NupFilterTest, SheetsCarryTheWorkedTransforms) {
  {
    Job job({4});
    ASSERT_EQ(RunJob(TicketSpec{4}, job.parts), S_OK);
    ASSERT_EQ(m_writer.sentSheets.size(), 1u);
    EXPECT_EQ(nuptest::Transforms(m_writer.sentSheets[0]),
              (std::vector<std::string>{"0.5000,0.0000,0.0000,0.5000,0.0000,0.0000", "0.5000,0.0000,0.0000,0.5000,396.8504,0.0000",
                                        "0.5000,0.0000,0.0000,0.5000,0.0000,561.2598", "0.5000,0.0000,0.0000,0.5000,396.8504,561.2598"}));
  }
  m_writer.sentSheets.clear();
  m_filter->Release();
  m_filter = nullptr;
  Job job({2});
  ASSERT_EQ(RunJob(TicketSpec{2}, job.parts), S_OK);
  ASSERT_EQ(m_writer.sentSheets.size(), 1u);
  EXPECT_EQ(nuptest::Transforms(m_writer.sentSheets[0]),
            (std::vector<std::string>{"0.0000,-0.7070,0.7070,0.0000,0.0000,1122.4624", "0.0000,-0.7070,0.7070,0.0000,0.0000,561.2026"}));
}

TEST_F(NupFilterTest, AnUnsupportedPageCountFailsAfterTheDocumentPartWasSent) {
  LogRecorder log;
  Job job({2});
  EXPECT_EQ(RunJob(TicketSpec{3}, job.parts), E_FAIL);
  EXPECT_TRUE(log.Contains("Nup number you specified is not registered.", 2));
  EXPECT_EQ(Kinds(), (std::vector<std::string>{"xpsdocument", "sequence", "document", "close"}));
  EXPECT_TRUE(m_writer.created.empty());
}

TEST_F(NupFilterTest, ShutdownAfterARunClosesTheWriterAgain) {
  Job job({1});
  ASSERT_EQ(RunJob(TicketSpec{2}, job.parts), S_OK);
  EXPECT_EQ(m_writer.closes, 1);
  EXPECT_EQ(m_filter->ShutdownOperation(), S_OK);
  EXPECT_EQ(m_writer.closes, 2);
  EXPECT_EQ(m_writer.sentSheets.size(), 1u);  // nothing sent twice
  EXPECT_EQ(m_control.finished, 1);

  m_writer.failClose = true;
  EXPECT_EQ(m_filter->ShutdownOperation(), E_FAIL);
  EXPECT_EQ(m_control.finished, 2);
}

TEST_F(NupFilterTest, APageWithoutAnOpenDocumentEndsTheRunWithAnError) {
  LogRecorder log;
  Job job({});
  FakeFixedPage stray("/stray.fpage", nuptest::A4Page());
  job.parts.push_back(static_cast<IFixedPage*>(&stray));
  EXPECT_EQ(RunJob(TicketSpec{2}, job.parts), E_FAIL);
  EXPECT_TRUE(log.Contains("a fixed page arrived with no fixed document to place it in.", 2));
  EXPECT_EQ(Kinds(), (std::vector<std::string>{"xpsdocument", "sequence", "close"}));
}

TEST_F(NupFilterTest, AWriterThatIsNoDocumentConsumerEndsTheRunBeforeAnyPart) {
  FakeWriteStream notAConsumer;
  Job job({1});
  PrepareJob(TicketSpec{2}, job.parts, &notAConsumer);
  tessera::NupXpsFilterFactory factory;
  ASSERT_EQ(factory.CreateInstance(nullptr, IID_IPrintPipelineFilter, reinterpret_cast<void**>(&m_filter)), S_OK);
  ASSERT_EQ(m_filter->InitializeFilter(&m_communicator, &m_bag, &m_control), S_OK);
  LogRecorder log;
  EXPECT_TRUE(FAILED(m_filter->StartOperation()));
  EXPECT_EQ(m_readers.back()->calls, 0);
  EXPECT_FALSE(m_control.shutdowns.empty());
}

TEST_F(NupFilterTest, TheFilterCountsAsAModuleObjectWhileItLives) {
  tessera::NupXpsFilterFactory factory;
  const LONG before = base::xps::filterpipeline::ModuleObjectCount;
  IPrintPipelineFilter* filter = nullptr;
  ASSERT_EQ(factory.CreateInstance(nullptr, IID_IPrintPipelineFilter, reinterpret_cast<void**>(&filter)), S_OK);
  EXPECT_EQ(base::xps::filterpipeline::ModuleObjectCount, before + 1);
  filter->Release();
  EXPECT_EQ(base::xps::filterpipeline::ModuleObjectCount, before);
}

// A writer that notes when two threads are inside it at once.
class OverlapWatchingConsumer : public FakeConsumer {
 public:
  HRESULT STDMETHODCALLTYPE SendFixedPage(IFixedPage* p) override { return Watch([&] { return FakeConsumer::SendFixedPage(p); }); }
  HRESULT STDMETHODCALLTYPE CloseSender() override { return Watch([&] { return FakeConsumer::CloseSender(); }); }
  HRESULT STDMETHODCALLTYPE GetNewEmptyPart(const wchar_t* uri, REFIID riid, void** ppNewObject,
                                            IPrintWriteStream** ppWriteStream) override {
    const HRESULT hr = Watch([&] { return FakeConsumer::GetNewEmptyPart(uri, riid, ppNewObject, ppWriteStream); });
    ++partsMade;
    return hr;
  }

  std::atomic<bool> overlapped{false};
  std::atomic<int> partsMade{0};

 private:
  template <class F>
  HRESULT Watch(F f) {
    if (m_inside.fetch_add(1) != 0) overlapped = true;
    for (int i = 0; i < 50; ++i) std::this_thread::yield();  // widen the window
    const HRESULT hr = f();
    m_inside.fetch_sub(1);
    return hr;
  }
  std::atomic<int> m_inside{0};
};

TEST_F(NupFilterTest, AShutdownFromAnotherThreadNeverMeetsTheRunInsideTheWriter) {
  OverlapWatchingConsumer writer;
  Job job({40, 40});
  PrepareJob(TicketSpec{2}, job.parts, static_cast<IXpsDocumentConsumer*>(&writer));
  tessera::NupXpsFilterFactory factory;
  ASSERT_EQ(factory.CreateInstance(nullptr, IID_IPrintPipelineFilter, reinterpret_cast<void**>(&m_filter)), S_OK);
  ASSERT_EQ(m_filter->InitializeFilter(&m_communicator, &m_bag, &m_control), S_OK);

  LogRecorder log;
  std::atomic<bool> finished{false};
  std::thread run([&] {
    m_filter->StartOperation();  // fails once the shutdown has let the document go
    finished = true;
  });
  // Shut down while the run is placing pages.
  while (writer.partsMade == 0 && !finished) std::this_thread::yield();
  for (int i = 0; i < 20; ++i) m_filter->ShutdownOperation();
  run.join();
  EXPECT_FALSE(writer.overlapped);
  EXPECT_GE(writer.closes, 21);
  m_filter->Release();  // before the writer goes
  m_filter = nullptr;
}

// ISOC5 printed in landscape: the area is the whole turned media less the
// left and top margins on each side.
TEST_F(NupFilterTest, ISOC5InLandscapeTakesSymmetricMarginsOnTheTurnedMedia) {
  platform::RegisterPrintCapabilities(kPrinter, Capabilities(4000));
  TicketSpec spec{2};
  spec.media = MediaOption("ISOC5", 162000, 229000);
  spec.orientation = "Landscape";
  FakeReadStream ticket(Ticket(spec));
  base::xps::printschema::PrintTicketManager manager;
  CComBSTR name(kPrinter);
  ASSERT_EQ(manager.Initialize(&ticket, name, m_token), S_OK);
  IXMLDOMDocument2* page = nullptr;
  ASSERT_EQ(manager.GetTicket(kPTPageScope, &page), S_OK);
  tessera::PrintTicketParams params;
  params.Load(page, &manager);
  const auto& area = params.GetArea();
  EXPECT_EQ(area.width, 229000);
  EXPECT_EQ(area.height, 162000);
  EXPECT_EQ(area.right, 229000 - area.left);
  EXPECT_EQ(area.bottom, 162000 - area.top);
  EXPECT_EQ(area.left, 4000);
  EXPECT_EQ(params.GetMediaSizeData().GetMediaSize().id, 40);
  const tessera::NupArea edges = params.GetImageableArea();
  EXPECT_EQ(edges.right, area.right);
}

// The area answered for a page ticket is kept for the loads that repeat it;
// another ticket, from a printer that now answers otherwise, gets its own.
TEST_F(NupFilterTest, TheAreaFollowsThePageTicket) {
  platform::RegisterPrintCapabilities(kPrinter, Capabilities(4000));
  CComBSTR name(kPrinter);
  FakeReadStream ticketA(Ticket(TicketSpec{2}));
  base::xps::printschema::PrintTicketManager managerA;
  ASSERT_EQ(managerA.Initialize(&ticketA, name, m_token), S_OK);
  IXMLDOMDocument2* pageA = nullptr;
  ASSERT_EQ(managerA.GetTicket(kPTPageScope, &pageA), S_OK);
  tessera::PrintTicketParams params;
  params.Load(pageA, &managerA);
  EXPECT_EQ(params.GetArea().left, 4000);

  platform::RegisterPrintCapabilities(kPrinter, Capabilities(8000));
  params.Load(pageA, &managerA);
  EXPECT_EQ(params.GetArea().left, 4000);
  EXPECT_EQ(params.GetArea().right, 210000 - 4000);

  TicketSpec rotated{2};
  rotated.media = MediaOption("ISOA4Rotated", 297000, 210000);
  FakeReadStream ticketB(Ticket(rotated));
  base::xps::printschema::PrintTicketManager managerB;
  ASSERT_EQ(managerB.Initialize(&ticketB, name, m_token), S_OK);
  IXMLDOMDocument2* pageB = nullptr;
  ASSERT_EQ(managerB.GetTicket(kPTPageScope, &pageB), S_OK);
  params.Load(pageB, &managerB);
  EXPECT_EQ(params.GetArea().left, 8000);
  EXPECT_EQ(params.GetArea().right, 297000 - 8000);
}

// One manager, pages with and without a ticket of their own: each load gets
// the values and the area of its own page ticket, whether it follows a page
// with the same ticket or not.
TEST_F(NupFilterTest, EachPageTicketOfOneManagerGetsItsOwnArea) {
  using base::xps::printschema::ImageableArea;
  using base::xps::printschema::OrientationSchema;
  platform::RegisterPrintCapabilities(kPrinter, Capabilities(4000));
  FakeReadStream user(Ticket(TicketSpec{2}));
  base::xps::printschema::PrintTicketManager manager;
  ASSERT_EQ(manager.Initialize(&user, CComBSTR(kPrinter), m_token), S_OK);
  TicketSpec turnedSpec{2};
  turnedSpec.orientation = "Landscape";
  FakePartPrintTicket turnedTicket(Ticket(turnedSpec));
  FakeFixedPage plain("plain");
  FakeFixedPage turned("turned", &turnedTicket);
  // The printer reports the area of the turned page for a Landscape ticket.
  const ImageableArea portrait{210000, 297000, 4000, 4000, 206000, 293000};
  const ImageableArea landscape{297000, 210000, 4000, 4000, 293000, 206000};
  struct Step {
    FakeFixedPage* page;
    int orientation;
    ImageableArea area;
  };
  const Step steps[] = {
      {&plain, OrientationSchema::Portrait, portrait},   {&plain, OrientationSchema::Portrait, portrait},
      {&turned, OrientationSchema::Landscape, landscape}, {&turned, OrientationSchema::Landscape, landscape},
      {&plain, OrientationSchema::Portrait, portrait},   {&turned, OrientationSchema::Landscape, landscape},
      {&plain, OrientationSchema::Portrait, portrait},
  };
  tessera::PrintTicketParams params;
  for (std::size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    ASSERT_EQ(manager.MergePage(steps[i].page, nullptr), S_OK);
    IXMLDOMDocument2* page = nullptr;
    ASSERT_EQ(manager.GetTicket(kPTPageScope, &page), S_OK);
    params.Load(page, &manager);
    EXPECT_TRUE(params.GetArea() == steps[i].area) << "page " << i + 1 << ": right " << params.GetArea().right;
    EXPECT_EQ(params.GetOrientationData().GetOptionId(), steps[i].orientation) << "page " << i + 1;
  }
}

// A load that logs (here the orientation without a feature id, asked for the
// symmetric margins of ISOC5) logs again for every page that repeats it.
TEST_F(NupFilterTest, ALoadThatLogsLogsForEveryPageThatRepeatsIt) {
  platform::RegisterPrintCapabilities(kPrinter, Capabilities(4000));
  TicketSpec spec{2};
  spec.media = MediaOption("ISOC5", 162000, 229000);
  std::string xml = Ticket(spec);
  const std::string orientation =
      "<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:Portrait\"/></psf:Feature>";
  ASSERT_NE(xml.find(orientation), std::string::npos);
  xml.erase(xml.find(orientation), orientation.size());
  FakeReadStream user(xml);
  base::xps::printschema::PrintTicketManager manager;
  ASSERT_EQ(manager.Initialize(&user, CComBSTR(kPrinter), m_token), S_OK);
  tessera::PrintTicketParams params;
  params.GetOrientationData().SetFeatureId(-1);
  FakeFixedPage plain("plain");
  LogRecorder log;
  for (std::size_t pages = 1; pages <= 3; ++pages) {
    ASSERT_EQ(manager.MergePage(&plain, nullptr), S_OK);
    IXMLDOMDocument2* page = nullptr;
    ASSERT_EQ(manager.GetTicket(kPTPageScope, &page), S_OK);
    params.Load(page, &manager);
    EXPECT_EQ(log.Count("feature id has not set yet.", 2), pages);
    EXPECT_EQ(params.GetArea().right, 162000 - 4000);
  }
}

// The log of a job, level by level, for pages with and without a ticket of
// their own: a page without one logs nothing at any level; each page with one
// dumps its parent, its ticket, the complement and the result at level 4,
// also when the page before had the same ticket.
TEST_F(NupFilterTest, TheLogOfAJobAtEveryLevelWithAndWithoutPageTickets) {
  TicketSpec turnedSpec{4};
  turnedSpec.orientation = "Landscape";
  FakePartPrintTicket turned(Ticket(turnedSpec));
  struct Case {
    const char* name;
    std::vector<bool> ticketed;  // per page
  } const cases[] = {
      {"no page tickets", {false, false, false, false, false, false, false}},
      {"some page tickets", {false, true, false, false, true, true, false}},
      {"every page a ticket", {true, true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job({static_cast<unsigned>(c.ticketed.size())});
    std::size_t ticketed = 0;
    for (std::size_t p = 0; p < c.ticketed.size(); ++p) {
      if (c.ticketed[p]) job.pages[p]->ticket = &turned;
      ticketed += c.ticketed[p];
    }
    FakeConsumer writer;
    PrepareJob(TicketSpec{4}, job.parts, &writer);
    tessera::NupXpsFilterFactory factory;
    CComPtr<IPrintPipelineFilter> filter;
    ASSERT_EQ(factory.CreateInstance(nullptr, IID_IPrintPipelineFilter, reinterpret_cast<void**>(&filter)), S_OK);
    ASSERT_EQ(filter->InitializeFilter(&m_communicator, &m_bag, &m_control), S_OK);
    LogRecorder log;
    ASSERT_EQ(filter->StartOperation(), S_OK);
    EXPECT_EQ(writer.sentSheets.size(), (c.ticketed.size() + 3) / 4);

    std::map<unsigned, std::vector<std::string>> levels;
    for (const auto& line : log.Lines()) levels[line.level].push_back(line.text);
    for (unsigned level : {2u, 3u}) EXPECT_TRUE(levels[level].empty()) << "level " << level;
    // The level-4 lines of the merges, headers as they are and dumps by what
    // they show; anything else at level 4 shows as itself.
    std::vector<std::string> shown;
    std::vector<std::string> bases;
    std::string header;
    for (const std::string& text : levels[4]) {
      if (text == "Base:\n" || text == "Delta:\n" || text == "Complement:\n" || text == "Result:\n") {
        header = text;
        shown.push_back(text);
        continue;
      }
      if (header.empty()) {
        shown.push_back(text);
        continue;
      }
      const bool landscape = text.find("psk:Landscape") != std::string::npos;
      if (header == "Base:\n") bases.push_back(text);
      shown.push_back(header == "Complement:\n" ? "complement" : landscape ? "landscape ticket" : "portrait ticket");
      header.clear();
    }
    std::vector<std::string> expected;
    for (std::size_t p = 0; p < ticketed; ++p) {
      for (const char* line : {"Base:\n", "portrait ticket", "Delta:\n", "landscape ticket", "Complement:\n",
                               "complement", "Result:\n", "landscape ticket"}) {
        expected.push_back(line);
      }
    }
    EXPECT_EQ(shown, expected);
    // Every page merges from the one document ticket.
    for (const std::string& base : bases) EXPECT_EQ(base, bases.front());
  }
}

}  // namespace
