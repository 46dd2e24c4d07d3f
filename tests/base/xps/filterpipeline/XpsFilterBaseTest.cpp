#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/exception/HresultError.h"
#include "base/xps/filterpipeline/XpsFilterBase.h"
#include "base/xps/printschema/PrivatePrefix.h"
#include "support/FakeCom.h"
#include "support/FakePipeline.h"
#include "support/FakeStreams.h"
#include "support/LogRecorder.h"
#include "support/TestPrinter.h"

namespace {

using base::exception::HresultError;
using base::xps::filterpipeline::XpsFilterBase;

using testsupport::Fake;
using testsupport::FakeCommunicator;

class FakePropertyBag : public Fake<IPrintPipelinePropertyBag> {
 public:
  HRESULT STDMETHODCALLTYPE AddProperty(const wchar_t*, const VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProperty(const wchar_t* pszName, VARIANT* pVar) override {
    if (std::wstring(pszName) != L"PrinterHandle") return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    ++printerHandleReads;
    if (FAILED(result)) return result;
    VariantInit(pVar);
    pVar->vt = handleType;
    pVar->byref = printerHandle;
    return S_OK;
  }
  BOOL STDMETHODCALLTYPE DeleteProperty(const wchar_t*) override { return FALSE; }

  HANDLE printerHandle = nullptr;
  VARTYPE handleType = VT_BYREF | VT_UI1;  // as the pipeline passes handles
  HRESULT result = S_OK;
  int printerHandleReads = 0;
};

class FakeManagerControl : public Fake<IPrintPipelineManagerControl> {
 public:
  HRESULT STDMETHODCALLTYPE RequestShutdown(HRESULT hrReason, IImgErrorInfo* pReason) override {
    shutdowns.push_back(hrReason);
    EXPECT_EQ(pReason, nullptr);
    return shutdownResult;
  }
  HRESULT STDMETHODCALLTYPE FilterFinished() override {
    ++finished;
    if (finishedThrows) throw std::runtime_error("the pipeline broke");
    return finishedResult;
  }

  std::vector<HRESULT> shutdowns;
  HRESULT shutdownResult = S_OK;
  int finished = 0;
  HRESULT finishedResult = S_OK;
  bool finishedThrows = false;
};

// Streams for the reader and writer checks; the two-faced one answers both.
using testsupport::FakeReadStream;
using testsupport::FakeWriteStream;
class TwoFacedStream : public IPrintReadStream, public IPrintWriteStream {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IPrintReadStream)) {
      *ppv = static_cast<IPrintReadStream*>(this);
    } else if (IsEqualIID(riid, IID_IPrintWriteStream) || IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IPrintWriteStream*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    ++refs;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--refs); }
  HRESULT STDMETHODCALLTYPE Seek(LONGLONG, DWORD, ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReadBytes(void*, ULONG, ULONG* pcbRead, BOOL*) override {
    *pcbRead = 42;  // tells the test that the read side was reached
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE WriteBytes(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  void STDMETHODCALLTYPE Close() override {}
  virtual ~TwoFacedStream() = default;

  int refs = 1;
};

// A filter whose hooks the test sets; it records what ran.
class TestFilter : public XpsFilterBase {
 public:
  using XpsFilterBase::GetReader;
  using XpsFilterBase::GetWriter;
  using XpsFilterBase::RequestReader;
  using XpsFilterBase::RequestShutdown;
  using XpsFilterBase::RequestWriter;

  std::function<void()> run = [] {};
  std::function<void()> onRunFinished = [] {};
  std::function<void()> onShutdown = [] {};
  std::vector<std::string> calls;

 protected:
  void Run() override {
    calls.push_back("Run");
    run();
  }
  void OnRunFinished() override {
    calls.push_back("OnRunFinished");
    onRunFinished();
  }
  void OnShutdown() override {
    calls.push_back("OnShutdown");
    onShutdown();
  }
};

using Calls = std::vector<std::string>;

class XpsFilterBaseTest : public ::testing::Test {
 protected:
  XpsFilterBaseTest() {
    m_printer.Driver().dependentFiles = {m_printer.WriteFile("driver.ini", "[Config]\nNs=drv\n")};
    m_bag.printerHandle = m_printer.Register();
    m_filter = new TestFilter();
  }
  ~XpsFilterBaseTest() override {
    if (m_filter) m_filter->Release();
  }

  HRESULT Initialize() { return m_filter->InitializeFilter(&m_communicator, &m_bag, &m_control); }
  // Destroys the filter: the test's fakes get their references back.
  void ReleaseFilter() {
    EXPECT_EQ(m_filter->Release(), 0u);
    m_filter = nullptr;
  }

  testsupport::LogRecorder m_log;
  testsupport::TestPrinter m_printer{L"Filter Base Test Printer"};
  FakeCommunicator m_communicator;
  FakePropertyBag m_bag;
  FakeManagerControl m_control;
  TestFilter* m_filter = nullptr;
};

TEST_F(XpsFilterBaseTest, AnswersItsFilterInterface) {
  IPrintPipelineFilter* filter = nullptr;
  ASSERT_EQ(m_filter->QueryInterface(IID_IPrintPipelineFilter, reinterpret_cast<void**>(&filter)), S_OK);
  EXPECT_EQ(filter, static_cast<IPrintPipelineFilter*>(m_filter));
  filter->Release();
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(m_filter->QueryInterface(IID_IPrintReadStream, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

TEST_F(XpsFilterBaseTest, StartOperationBeforeInitializeFilterRunsNoHook) {
  EXPECT_EQ(m_filter->StartOperation(), E_FAIL);
  EXPECT_TRUE(m_filter->calls.empty());
  EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(XpsFilterBaseTest, InitializeFilterWithANullArgumentChangesNothing) {
  struct Case {
    IInterFilterCommunicator* communicator;
    IPrintPipelinePropertyBag* bag;
    IPrintPipelineManagerControl* control;
  } cases[] = {
      {nullptr, &m_bag, &m_control},
      {&m_communicator, nullptr, &m_control},
      {&m_communicator, &m_bag, nullptr},
      {nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(m_filter->InitializeFilter(c.communicator, c.bag, c.control), E_FAIL);
  EXPECT_EQ(m_communicator.refs, 1);
  EXPECT_EQ(m_bag.refs, 1);
  EXPECT_EQ(m_control.refs, 1);
  EXPECT_EQ(m_bag.printerHandleReads, 0);
  EXPECT_TRUE(m_log.Lines().empty());
  EXPECT_EQ(m_filter->StartOperation(), E_FAIL);  // still nothing held
  EXPECT_THROW(m_filter->GetDriverInfo(), std::logic_error);
}

TEST_F(XpsFilterBaseTest, InitializeFilterHoldsTheInterfacesAndStoresThePrefix) {
  base::xps::printschema::SetPrivatePrefix(L"before");
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_communicator.refs, 2);
  EXPECT_EQ(m_bag.refs, 2);
  EXPECT_EQ(m_control.refs, 2);
  EXPECT_EQ(m_bag.printerHandleReads, 1);
  EXPECT_EQ(base::xps::printschema::GetPrivatePrefix(), L"drv:");

  // The same three pointers again: still one reference each, nothing rebuilt.
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_communicator.refs, 2);
  EXPECT_EQ(m_bag.refs, 2);
  EXPECT_EQ(m_control.refs, 2);
  EXPECT_EQ(m_bag.printerHandleReads, 1);

  // Other pointers replace those held; the old ones get their references back.
  FakeCommunicator communicator2;
  FakePropertyBag bag2;
  FakeManagerControl control2;
  ASSERT_EQ(m_filter->InitializeFilter(&communicator2, &bag2, &control2), S_OK);
  EXPECT_EQ(m_communicator.refs, 1);
  EXPECT_EQ(m_bag.refs, 1);
  EXPECT_EQ(m_control.refs, 1);
  EXPECT_EQ(communicator2.refs, 2);
  EXPECT_EQ(bag2.refs, 2);
  EXPECT_EQ(control2.refs, 2);
  EXPECT_EQ(bag2.printerHandleReads, 0);  // the driver information already held stays

  ReleaseFilter();
  EXPECT_EQ(communicator2.refs, 1);
  EXPECT_EQ(bag2.refs, 1);
  EXPECT_EQ(control2.refs, 1);
}

TEST_F(XpsFilterBaseTest, TheHandleIsTheVariantsPointerSizedValueWhateverItsType) {
  for (VARTYPE type : {static_cast<VARTYPE>(VT_BYREF | VT_UI1), static_cast<VARTYPE>(VT_UINT_PTR),
                       static_cast<VARTYPE>(VT_I8)}) {
    TestFilter* filter = new TestFilter();
    m_bag.handleType = type;
    EXPECT_EQ(filter->InitializeFilter(&m_communicator, &m_bag, &m_control), S_OK) << type;
    EXPECT_STREQ(filter->GetDriverInfo()->GetNamespacePrefix(), L"drv") << type;
    filter->Release();
  }
}

TEST_F(XpsFilterBaseTest, GetDriverInfoReadsThePrinterHandleOnce) {
  ASSERT_EQ(Initialize(), S_OK);
  base::utility::DriverInfo* first = m_filter->GetDriverInfo();
  base::utility::DriverInfo* second = m_filter->GetDriverInfo();
  EXPECT_EQ(first, second);
  EXPECT_EQ(m_bag.printerHandleReads, 1);
  EXPECT_STREQ(first->GetNamespacePrefix(), L"drv");
}

TEST_F(XpsFilterBaseTest, GetDriverInfoWithoutAPropertyBagIsACallOutOfOrder) {
  try {
    m_filter->GetDriverInfo();
    ADD_FAILURE() << "no exception";
  } catch (const std::logic_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("XpsFilterBase"), std::string::npos) << what;
    EXPECT_NE(what.find(") : invalid function call sequence.\n"), std::string::npos) << what;
    EXPECT_EQ(m_log.Count(what, 2), 1u);
  }
}

TEST_F(XpsFilterBaseTest, InitializeFilterFailuresAreMappedAndTheInterfacesStay) {
  // The property cannot be read: its HRESULT.
  m_bag.result = E_ACCESSDENIED;
  EXPECT_EQ(Initialize(), E_ACCESSDENIED);
  EXPECT_EQ(m_log.Count("Access is denied.", 2), 1u);
  EXPECT_EQ(m_communicator.refs, 2);
  EXPECT_EQ(m_bag.refs, 2);
  EXPECT_EQ(m_control.refs, 2);

  // A handle the spooler does not know: the DriverInfo error, E_FAIL.
  m_bag.result = S_OK;
  m_bag.printerHandle = reinterpret_cast<HANDLE>(0xBAD0);
  m_log.Clear();
  EXPECT_EQ(Initialize(), E_FAIL);
  EXPECT_EQ(m_log.Count("GetPrinterDriver was failed.", 2), 2u);  // at the throw and at the boundary

  // Nothing was held, so the next call tries again, and succeeds.
  m_bag.printerHandle = m_printer.Handle();
  EXPECT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_bag.printerHandleReads, 3);
  EXPECT_EQ(m_filter->StartOperation(), S_OK);
}

TEST_F(XpsFilterBaseTest, AnUnparsableLogOutputFailsInitializeFilterAndIsTriedAgain) {
  m_printer.Driver().dependentFiles = {m_printer.WriteFile("bad.ini", "[Debug]\nLogOutput=job%\n")};
  m_printer.Register();
  EXPECT_EQ(Initialize(), E_FAIL);
  EXPECT_EQ(m_log.Lines().size(), 1u);
  EXPECT_EQ(m_log.Lines().at(0).level, 2u);
  EXPECT_EQ(m_log.Lines().at(0).text, "boost::bad_format_string: format-string is ill-formed\n");
  EXPECT_THROW(m_filter->GetDriverInfo(), std::exception);
  EXPECT_EQ(m_bag.printerHandleReads, 2);
}

TEST_F(XpsFilterBaseTest, ARunThatReturnsIsFollowedByOnRunFinishedAlone) {
  ASSERT_EQ(Initialize(), S_OK);
  EXPECT_EQ(m_filter->StartOperation(), S_OK);
  EXPECT_EQ(m_filter->calls, (Calls{"Run", "OnRunFinished"}));
  EXPECT_TRUE(m_control.shutdowns.empty());
}

TEST_F(XpsFilterBaseTest, ARunThatThrowsIsMappedAndAsksForTheShutdown) {
  const HresultError accessDenied(E_ACCESSDENIED, "f", 7);
  struct Case {
    std::function<void()> run;
    HRESULT hr;
    std::string logged;
  } cases[] = {
      {[&] { throw accessDenied; }, E_ACCESSDENIED, accessDenied.what()},
      {[] { throw std::bad_alloc(); }, E_OUTOFMEMORY, std::bad_alloc().what()},
      {[] { throw std::runtime_error("the job broke"); }, E_FAIL, "the job broke"},
      {[] { throw 42; }, E_UNEXPECTED, ") : ErrorID:0(0x0) Unexpected exception has occured.\n"},
      {[] { throw CAtlException(E_OUTOFMEMORY); }, E_UNEXPECTED, "Unexpected exception has occured."},
  };
  for (const Case& c : cases) {
    TestFilter* filter = new TestFilter();
    FakeManagerControl control;
    ASSERT_EQ(filter->InitializeFilter(&m_communicator, &m_bag, &control), S_OK);
    m_log.Clear();
    filter->run = c.run;
    EXPECT_EQ(filter->StartOperation(), c.hr) << c.logged;
    EXPECT_EQ(filter->calls, (Calls{"Run", "OnRunFinished"})) << c.logged;
    EXPECT_EQ(control.shutdowns, (std::vector<HRESULT>{c.hr})) << c.logged;
    EXPECT_EQ(m_log.Count(c.logged, 2), 1u) << c.logged;
    EXPECT_EQ(m_log.Lines().size(), 1u) << c.logged;
    filter->Release();
  }
  // The unexpected exception's line names the boundary's own source file.
  m_filter->run = [] { throw 42; };
  ASSERT_EQ(Initialize(), S_OK);
  m_log.Clear();
  m_filter->StartOperation();
  ASSERT_EQ(m_log.Lines().size(), 1u);
  EXPECT_NE(m_log.Lines()[0].text.find("XpsFilterBase.cpp("), std::string::npos) << m_log.Lines()[0].text;
}

TEST_F(XpsFilterBaseTest, OnRunFinishedFailsTheOperationOnlyAfterASuccessfulRun) {
  ASSERT_EQ(Initialize(), S_OK);
  m_filter->onRunFinished = [] { throw std::runtime_error("could not close the writer"); };
  EXPECT_EQ(m_filter->StartOperation(), E_FAIL);
  EXPECT_EQ(m_control.shutdowns, (std::vector<HRESULT>{E_FAIL}));
  EXPECT_TRUE(m_log.Contains("could not close the writer", 2));

  m_control.shutdowns.clear();
  m_filter->run = [] { BASE_THROW_HRESULT(E_ACCESSDENIED); };
  EXPECT_EQ(m_filter->StartOperation(), E_ACCESSDENIED);
  EXPECT_EQ(m_control.shutdowns, (std::vector<HRESULT>{E_ACCESSDENIED}));
}

TEST_F(XpsFilterBaseTest, ARefusedShutdownRequestIsLoggedAndChangesNothing) {
  ASSERT_EQ(Initialize(), S_OK);
  m_control.shutdownResult = E_ABORT;
  m_filter->run = [] { throw std::runtime_error("run failed"); };
  EXPECT_EQ(m_filter->StartOperation(), E_FAIL);
  EXPECT_EQ(m_control.shutdowns.size(), 1u);
  EXPECT_TRUE(m_log.Contains("run failed", 2));
  EXPECT_TRUE(m_log.Contains("Operation aborted", 2));
}

TEST_F(XpsFilterBaseTest, ShutdownOperationRunsOnShutdownThenFilterFinished) {
  struct Case {
    bool onShutdownThrows;
    HRESULT finishedResult;
    bool finishedThrows;
    HRESULT hr;
  } cases[] = {
      {false, S_OK, false, S_OK},
      {true, S_OK, false, E_FAIL},
      {false, E_ACCESSDENIED, false, E_FAIL},  // the failing HRESULT itself is not returned
      {false, S_FALSE, false, S_OK},
      {false, S_OK, true, E_FAIL},
      {true, E_ABORT, false, E_FAIL},
  };
  for (const Case& c : cases) {
    TestFilter* filter = new TestFilter();
    FakeManagerControl control;
    control.finishedResult = c.finishedResult;
    control.finishedThrows = c.finishedThrows;
    ASSERT_EQ(filter->InitializeFilter(&m_communicator, &m_bag, &control), S_OK);
    if (c.onShutdownThrows) filter->onShutdown = [] { throw 1; };
    m_log.Clear();
    EXPECT_EQ(filter->ShutdownOperation(), c.hr);
    EXPECT_EQ(filter->calls, (Calls{"OnShutdown"}));
    EXPECT_EQ(control.finished, 1);
    EXPECT_TRUE(control.shutdowns.empty());
    EXPECT_TRUE(m_log.Lines().empty());
    filter->Release();
  }
}

TEST_F(XpsFilterBaseTest, ShutdownOperationBeforeInitializeFilterTellsNoPipeline) {
  EXPECT_EQ(m_filter->ShutdownOperation(), S_OK);
  EXPECT_EQ(m_filter->calls, (Calls{"OnShutdown"}));
  EXPECT_EQ(m_control.finished, 0);
}

// GetReader and GetWriter behave alike; each case runs with both.
struct Side {
  const char* name;
  std::function<void(TestFilter*, IPrintReadStream**)> getRead;
  std::function<void(TestFilter*, IPrintWriteStream**)> getWrite;
  IUnknown* FakeCommunicator::*slot;
  HRESULT FakeCommunicator::*result;
};
const Side kSides[] = {
    {"reader", [](TestFilter* f, IPrintReadStream** p) { f->GetReader(p); },
     [](TestFilter* f, IPrintWriteStream** p) { f->GetReader(p); }, &FakeCommunicator::reader,
     &FakeCommunicator::readerResult},
    {"writer", [](TestFilter* f, IPrintReadStream** p) { f->GetWriter(p); },
     [](TestFilter* f, IPrintWriteStream** p) { f->GetWriter(p); }, &FakeCommunicator::writer,
     &FakeCommunicator::writerResult},
};

TEST_F(XpsFilterBaseTest, GetReaderAndGetWriterHandOutTheCheckedInterface) {
  for (const Side& side : kSides) {
    FakeReadStream stream;
    m_communicator.*side.slot = &stream;
    ASSERT_EQ(Initialize(), S_OK);
    IPrintReadStream* got = nullptr;
    side.getRead(m_filter, &got);
    EXPECT_EQ(got, static_cast<IPrintReadStream*>(&stream)) << side.name;
    EXPECT_EQ(stream.refs, 2) << side.name;  // one reference, the caller's
    EXPECT_TRUE(m_control.shutdowns.empty()) << side.name;
    got->Release();
  }
}

TEST_F(XpsFilterBaseTest, AnObjectThatDoesNotAnswerTheInterfaceEndsInAShutdownRequest) {
  for (const Side& side : kSides) {
    FakeWriteStream stream;
    m_communicator.*side.slot = &stream;
    m_control.shutdowns.clear();
    ASSERT_EQ(Initialize(), S_OK);
    IPrintReadStream* got = reinterpret_cast<IPrintReadStream*>(1);
    EXPECT_NO_THROW(side.getRead(m_filter, &got)) << side.name;
    EXPECT_EQ(got, nullptr) << side.name;
    EXPECT_EQ(stream.refs, 1) << side.name;  // the pipeline's reference was given back
    EXPECT_EQ(m_control.shutdowns, (std::vector<HRESULT>{E_NOINTERFACE})) << side.name;

    // A refused shutdown request reaches the caller.
    m_control.shutdownResult = E_ABORT;
    try {
      side.getRead(m_filter, &got);
      ADD_FAILURE() << side.name;
    } catch (const HresultError& e) {
      EXPECT_EQ(e.GetHresult(), E_ABORT);
    }
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(stream.refs, 1);
    m_control.shutdownResult = S_OK;
  }
}

TEST_F(XpsFilterBaseTest, TheHandedOutPointerIsTheWantedInterfaceOfTheObject) {
  // The pipeline hands the object out through another of its interfaces; the
  // caller must still get a pointer that works as the one it asked for.
  for (const Side& side : kSides) {
    TwoFacedStream stream;
    m_communicator.*side.slot = static_cast<IPrintWriteStream*>(&stream);
    ASSERT_EQ(Initialize(), S_OK);
    IPrintReadStream* got = nullptr;
    side.getRead(m_filter, &got);
    ASSERT_EQ(got, static_cast<IPrintReadStream*>(&stream)) << side.name;
    ULONG read = 0;
    EXPECT_EQ(got->ReadBytes(nullptr, 0, &read, nullptr), S_OK);
    EXPECT_EQ(read, 42u);
    EXPECT_EQ(stream.refs, 2) << side.name;
    got->Release();
  }
}

TEST_F(XpsFilterBaseTest, APipelineThatGivesNoObjectEndsInAShutdownRequest) {
  ASSERT_EQ(Initialize(), S_OK);
  for (const Side& side : kSides) {
    m_communicator.*side.slot = nullptr;
    m_control.shutdowns.clear();
    IPrintWriteStream* got = reinterpret_cast<IPrintWriteStream*>(1);
    EXPECT_NO_THROW(side.getWrite(m_filter, &got)) << side.name;
    EXPECT_EQ(got, nullptr) << side.name;
    EXPECT_EQ(m_control.shutdowns, (std::vector<HRESULT>{E_POINTER})) << side.name;
  }
}

TEST_F(XpsFilterBaseTest, ReaderAndWriterRequestsFailAsThePipelineDoes) {
  for (const Side& side : kSides) {
    FakeReadStream stream;
    m_communicator.*side.slot = &stream;
    m_communicator.*side.result = E_ACCESSDENIED;
    ASSERT_EQ(Initialize(), S_OK);
    IPrintReadStream* got = reinterpret_cast<IPrintReadStream*>(1);
    try {
      side.getRead(m_filter, &got);
      ADD_FAILURE() << side.name;
    } catch (const HresultError& e) {
      EXPECT_EQ(e.GetHresult(), E_ACCESSDENIED) << side.name;
    }
    EXPECT_EQ(got, nullptr) << side.name;
    EXPECT_EQ(stream.refs, 1) << side.name;
    m_communicator.*side.result = S_OK;
  }
}

TEST_F(XpsFilterBaseTest, SupportFunctionsCalledTooEarlyOrWithNullThrow) {
  void* raw = nullptr;
  const std::function<void(TestFilter*)> requests[] = {[&](TestFilter* f) { f->RequestReader(&raw); },
                                                       [&](TestFilter* f) { f->RequestWriter(&raw); }};
  for (const auto& request : requests) {
    try {
      request(m_filter);
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "This function must be called after SetUp() call.");
    }
  }
  EXPECT_TRUE(m_log.Lines().empty());  // that one is not logged

  ASSERT_EQ(Initialize(), S_OK);
  for (const Side& side : kSides) {
    m_log.Clear();
    try {
      side.getRead(m_filter, nullptr);
      ADD_FAILURE() << side.name;
    } catch (const std::invalid_argument& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("XpsFilterBase.h("), std::string::npos) << what;
      EXPECT_NE(what.find(") : ppStream is null.\n"), std::string::npos) << what;
      EXPECT_EQ(m_log.Count(what, 2), 1u);
    }
  }
  // Without a manager control nothing is requested: RequestShutdown is quiet.
  TestFilter* bare = new TestFilter();
  EXPECT_NO_THROW(bare->RequestShutdown(E_FAIL));
  bare->Release();
}

TEST_F(XpsFilterBaseTest, TheLastReleaseGivesTheInterfacesBack) {
  ASSERT_EQ(Initialize(), S_OK);
  ASSERT_EQ(m_filter->StartOperation(), S_OK);
  ASSERT_EQ(m_filter->ShutdownOperation(), S_OK);
  ReleaseFilter();
  EXPECT_EQ(m_communicator.refs, 1);
  EXPECT_EQ(m_bag.refs, 1);
  EXPECT_EQ(m_control.refs, 1);
}

}  // namespace
