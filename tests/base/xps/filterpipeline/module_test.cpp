// Two modules built from the templates, loaded into one process through the
// platform's module loader: each keeps its own object count and log registry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "platform/loader.h"
#include "platform/windows.h"
#include "support/FilterModule.h"

namespace {

const CLSID CLSID_A = {0x7aeeb602, 0x5059, 0x4800, {0x85, 0xaa, 0x09, 0x38, 0x97, 0xff, 0x52, 0xd1}};
const CLSID CLSID_B = {0x94f87ba5, 0x90bc, 0x4c46, {0xa4, 0x96, 0xbf, 0x8c, 0x63, 0xa1, 0xaa, 0x85}};

bool IsMapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  const std::string name = std::filesystem::path(path).filename().string();
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

using Module = testsupport::FilterModule;

class TwoModules : public ::testing::Test {
 protected:
  void SetUp() override {
    m_log = std::filesystem::temp_directory_path() / ("xps-modules-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(m_log);
    ::setenv(platform::kDebugOutputVariable, m_log.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(platform::kDebugOutputVariable);
    std::filesystem::remove(m_log);
  }
  std::string DebugOutput() const {
    std::ifstream in(m_log);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
  }
  std::filesystem::path m_log;
};

TEST_F(TwoModules, KeepTheirOwnCountsAndRegistries) {
  Module a(TEST_MODULE_A);
  ASSERT_NE(a.handle, nullptr) << platform::LastLoaderErrorText();
  Module b(TEST_MODULE_B);
  ASSERT_NE(b.handle, nullptr) << platform::LastLoaderErrorText();
  ASSERT_NE(a.getClassObject, nullptr);
  ASSERT_NE(b.canUnloadNow, nullptr);
  ASSERT_NE(a.handle, b.handle);

  // Each module attached once, through its own consumer.
  EXPECT_EQ(Occurrences(DebugOutput(), "DLL_PROCESS_ATTACH"), 2u);
  EXPECT_TRUE(std::regex_search(DebugOutput(), std::regex("DllMain\\.cpp\\([0-9]+\\) : ErrorID:0\\(0x0\\) DLL_PROCESS_ATTACH\n")));

  // Each answers only its own class.
  void* out = nullptr;
  EXPECT_EQ(b.getClassObject(CLSID_A, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(a.getClassObject(CLSID_A, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(a.canUnloadNow(), S_FALSE);
  EXPECT_EQ(b.canUnloadNow(), S_OK);

  IPrintPipelineFilter* filter = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintPipelineFilter, reinterpret_cast<void**>(&filter)), S_OK);
  factory->Release();
  EXPECT_EQ(a.canUnloadNow(), S_FALSE);
  EXPECT_EQ(platform::FreeLibraryIfUnused(a.handle), S_FALSE);  // the filter keeps it loaded
  filter->Release();
  EXPECT_EQ(a.canUnloadNow(), S_OK);

  // Unloading A detaches A only: B still logs, once, through its own registry.
  EXPECT_EQ(platform::FreeLibraryIfUnused(a.handle), S_OK);
  EXPECT_FALSE(platform::IsLoadedModule(a.handle));
  EXPECT_EQ(Occurrences(DebugOutput(), "DLL_PROCESS_DETACH"), 1u);
  const std::size_t before = Occurrences(DebugOutput(), "Instantiating class factory");
  ASSERT_EQ(b.getClassObject(CLSID_B, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  factory->Release();
  EXPECT_EQ(Occurrences(DebugOutput(), "Instantiating class factory"), before + 1);
  EXPECT_TRUE(FreeLibrary(b.handle));
  EXPECT_EQ(Occurrences(DebugOutput(), "DLL_PROCESS_DETACH"), 2u);
  // Really unmapped, so a later load starts with fresh globals.
  EXPECT_FALSE(IsMapped(TEST_MODULE_A));
  EXPECT_FALSE(IsMapped(TEST_MODULE_B));
}

TEST_F(TwoModules, ALoadedTwiceModuleAttachesOnceAndDetachesAtTheLastFree) {
  HMODULE first = LoadLibraryA(TEST_MODULE_A);
  HMODULE second = LoadLibraryA(TEST_MODULE_A);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(Occurrences(DebugOutput(), "DLL_PROCESS_ATTACH"), 1u);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(Occurrences(DebugOutput(), "DLL_PROCESS_DETACH"), 0u);
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_EQ(Occurrences(DebugOutput(), "DLL_PROCESS_DETACH"), 1u);
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ModuleLoader, ReportsMissingModulesAndProcedures) {
  EXPECT_EQ(LoadLibraryA("/nonexistent/libnothing.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_NE(platform::LastLoaderErrorText().find("libnothing.so"), std::string::npos);
  HMODULE m = LoadLibraryA(TEST_MODULE_B);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // Internal functions of the base library are hidden.
  EXPECT_EQ(GetProcAddress(m, "_ZN4base7logging3LogEjPKcz"), nullptr);
  FreeLibrary(m);
}

std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  std::set<std::string> names;
  FILE* pipe = ::popen(("nm -D --defined-only " + path + " 2>&1").c_str(), "r");
  if (!pipe) return names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  ::pclose(pipe);
  return names;
}

TEST(ModuleExports, AreTheThreeEntryPointsOnly) {
  const std::set<std::string> expected = {"DllCanUnloadNow", "DllGetClassObject", "DllMain"};
  EXPECT_EQ(DefinedDynamicSymbols(TEST_MODULE_A), expected);
  EXPECT_EQ(DefinedDynamicSymbols(TEST_MODULE_B), expected);
}

}  // namespace
