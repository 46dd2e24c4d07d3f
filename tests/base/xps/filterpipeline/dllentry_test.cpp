#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "TestFilters.h"
#include "base/xps/filterpipeline/DllEntryBase.h"
#include "base/xps/filterpipeline/XpsFilterFactoryBase.h"
#include "support/LogRecorder.h"

namespace {

using base::xps::filterpipeline::ModuleObjectCount;
using testsupport::LogRecorder;

extern "C" const CLSID CLSID_InProcessTestFilter = {
    0x1b2c3d4e, 0x0001, 0x4002, {0x80, 0x03, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
const CLSID CLSID_Other = {0x1b2c3d4e, 0x0001, 0x4002, {0x80, 0x03, 0x00, 0x11, 0x22, 0x33, 0x44, 0x56}};

// How the next ThrowingFilter's constructor fails.
enum class ThrowKind { None, BadAlloc, Hresult, Standard, Other };
ThrowKind g_throwKind = ThrowKind::None;

class ThrowingFilter : public testfilters::CountedFilter {
 public:
  ThrowingFilter() {
    switch (g_throwKind) {
      case ThrowKind::BadAlloc: throw std::bad_alloc();
      case ThrowKind::Hresult: throw base::exception::HresultError(E_ACCESSDENIED, "ctor", 1);
      case ThrowKind::Standard: throw std::runtime_error("filter could not be built.");
      case ThrowKind::Other: throw 7;
      case ThrowKind::None: break;
    }
  }
};

class Factory : public base::xps::filterpipeline::XpsFilterFactoryBase<ThrowingFilter> {};
using Entry = base::xps::filterpipeline::DllEntryBase<Factory, CLSID_InProcessTestFilter>;

class DllEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_throwKind = ThrowKind::None;
    m_countBefore = ModuleObjectCount;
  }
  IClassFactory* GetFactory() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(Entry::GetClassObject(CLSID_InProcessTestFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    return factory;
  }
  LONG m_countBefore = 0;
  LogRecorder m_log;
};

TEST_F(DllEntryTest, HandsOutAFactoryThatKeepsTheModuleLoaded) {
  IClassFactory* factory = GetFactory();
  ASSERT_NE(factory, nullptr);
  EXPECT_TRUE(m_log.Contains("Instantiating class factory", 4));
  EXPECT_EQ(ModuleObjectCount, m_countBefore + 1);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(factory->AddRef(), 2u);  // handed out with one reference
  EXPECT_EQ(factory->Release(), 1u);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(factory->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(factory));
  unknown->Release();
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(ModuleObjectCount, m_countBefore);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(DllEntryTest, RefusesWithTheirLogLinesAndBuildsNothing) {
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(Entry::GetClassObject(CLSID_InProcessTestFilter, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_TRUE(m_log.Contains("ErrorID:-2147467261(0x80004003) ppv is null.", 2));

  EXPECT_EQ(Entry::GetClassObject(CLSID_Other, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(m_log.Contains("ErrorID:-2147221231(0x80040111) invalid rclsid is specified.", 2));

  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(Entry::GetClassObject(CLSID_InProcessTestFilter, IID_IPrintPipelineFilter, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(m_log.Contains("QueryInterface cant provide the interface riid specified.", 2));
  EXPECT_TRUE(m_log.Contains("ErrorID:-2147467262(0x80004002) QueryInterface failed.", 2));
  EXPECT_EQ(ModuleObjectCount, m_countBefore);
}

TEST_F(DllEntryTest, CreateInstanceBuildsAFilterOwnedByTheCaller) {
  IClassFactory* factory = GetFactory();
  IPrintPipelineFilter* filter = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintPipelineFilter, reinterpret_cast<void**>(&filter)), S_OK);
  EXPECT_TRUE(m_log.Contains("Instantiating filter", 4));
  EXPECT_EQ(ModuleObjectCount, m_countBefore + 2);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the filter still counts
  EXPECT_EQ(filter->Release(), 0u);
  EXPECT_EQ(ModuleObjectCount, m_countBefore);
}

TEST_F(DllEntryTest, CreateInstanceRefusals) {
  IClassFactory* factory = GetFactory();
  const LONG withFactory = ModuleObjectCount;
  IUnknown* outer = factory;
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->CreateInstance(outer, IID_IPrintPipelineFilter, &out), CLASS_E_NOAGGREGATION);
  EXPECT_TRUE(m_log.Contains("ErrorID:-2147221232(0x80040110) pUnkOuter is not null.", 2));
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPrintPipelineFilter, nullptr), E_POINTER);
  EXPECT_TRUE(m_log.Contains("ErrorID:-2147467261(0x80004003) ppvObject is null.", 2));
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(m_log.Contains("ErrorID:-2147467262(0x80004002) pFilter->QueryInterface", 2));
  EXPECT_EQ(ModuleObjectCount, withFactory);
  factory->Release();
}

TEST_F(DllEntryTest, AThrowingConstructorIsMappedAndLeavesTheCountAlone) {
  struct Case {
    ThrowKind kind;
    HRESULT expected;
    const char* logged;
  } cases[] = {
      {ThrowKind::BadAlloc, E_OUTOFMEMORY, "std::bad_alloc"},
      {ThrowKind::Hresult, E_ACCESSDENIED, "ctor(1) : Access is denied."},
      {ThrowKind::Standard, E_FAIL, "filter could not be built."},
      {ThrowKind::Other, E_UNEXPECTED, "XpsFilterFactoryBase.h("},
  };
  IClassFactory* factory = GetFactory();
  const LONG withFactory = ModuleObjectCount;
  for (const Case& c : cases) {
    m_log.Clear();
    g_throwKind = c.kind;
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPrintPipelineFilter, &out), c.expected);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(m_log.Contains(c.logged, 2)) << c.logged;
    EXPECT_EQ(ModuleObjectCount, withFactory);
  }
  EXPECT_TRUE(m_log.Contains("ErrorID:0(0x0) Unexpected exception has occured.", 2));
  factory->Release();
}

TEST_F(DllEntryTest, LockServerCountsTheModuleOnceWhileLocked) {
  IClassFactory* factory = GetFactory();
  const LONG withFactory = ModuleObjectCount;
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(ModuleObjectCount, withFactory + 1);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(ModuleObjectCount, withFactory + 1);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(ModuleObjectCount, withFactory);
  // An unlock without a lock is not refused and leaves the module count alone.
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(ModuleObjectCount, withFactory);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);  // back to 0 locks
  EXPECT_EQ(ModuleObjectCount, withFactory);
  factory->Release();
  EXPECT_EQ(ModuleObjectCount, m_countBefore);
}

TEST(UnknownBase, AnswersOnlyItsInterfaceAndIUnknown) {
  LogRecorder log;
  auto* filter = new testfilters::CountedFilter;
  void* out = nullptr;
  EXPECT_EQ(filter->QueryInterface(IID_IPrintPipelineFilter, &out), S_OK);
  EXPECT_EQ(out, static_cast<IPrintPipelineFilter*>(filter));
  EXPECT_EQ(filter->Release(), 1u);
  EXPECT_EQ(filter->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(filter->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_TRUE(log.Contains("UnknownBase.h(", 2));
  EXPECT_TRUE(log.Contains("ErrorID:-2147467261(0x80004003) invalid argument is specified in ppv.", 2));
  EXPECT_EQ(filter->Release(), 0u);
}

TEST(DllMain, RegistersTheDefaultConsumerAndLogsAttachAndDetach) {
  const auto path = std::filesystem::temp_directory_path() / ("xps-dllmain-" + std::to_string(::getpid()) + ".log");
  std::filesystem::remove(path);
  ::setenv(platform::kDebugOutputVariable, path.c_str(), 1);
  EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
  base::logging::Log(4, "between\n");
  EXPECT_EQ(DllMain(nullptr, DLL_THREAD_ATTACH, nullptr), TRUE);
  EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
  base::logging::Log(4, "after\n");  // no consumer any more
  ::unsetenv(platform::kDebugOutputVariable);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(path);
  const std::regex expected(
      "[^\n]*DllMain\\.cpp\\([0-9]+\\) : ErrorID:0\\(0x0\\) DLL_PROCESS_ATTACH\n"
      "between\n"
      "[^\n]*DllMain\\.cpp\\([0-9]+\\) : ErrorID:0\\(0x0\\) DLL_PROCESS_DETACH\n");
  EXPECT_TRUE(std::regex_match(text.str(), expected)) << text.str();
}

}  // namespace
