// The real libscrivener.so, loaded through the platform's module loader: it
// serves its one class, runs a job, and numbers its captures from 1 again after
// it has been unloaded and loaded anew.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "FakePipeline.h"
#include "platform/loader.h"
#include "platform/utf8.h"
#include "scrivener/LogFileCounter.h"
#include "scrivener/LogOutputXpsFilterClsid.h"
#include "support/FilterModule.h"
#include "support/TestPrinter.h"

namespace {

namespace fs = std::filesystem;
using namespace scrivenertest;

Bytes ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ScrivenerModule, RunsJobsAndNumbersFromOneAgainAfterAReload) {
  testsupport::TestPrinter printer(L"Scrivener Module Test Printer");
  const fs::path logs = printer.DriverFolder().parent_path() / "logs";
  printer.Driver().dependentFiles = {
      printer.WriteFile("driver.ini", "[Debug]\nLogOutput=" + (logs / "job%d.xps").string() + "\n")};
  printer.Register();
  scrivener::LogFileCounter = 0;

  for (unsigned load = 1; load <= 2; ++load) {
    SCOPED_TRACE(testing::Message() << "load " << load);
    const testsupport::FilterModule module(SCRIVENER_MODULE);
    ASSERT_NE(module.handle, nullptr) << platform::LastLoaderErrorText();
    ASSERT_NE(module.getClassObject, nullptr);
    ASSERT_NE(module.canUnloadNow, nullptr);

    void* none = nullptr;
    EXPECT_EQ(module.getClassObject(IID_IUnknown, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(module.getClassObject(CLSID_LogOutputXpsFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);

    for (unsigned job = 1; job <= 2; ++job) {
      const Bytes bytes = JobBytes(250000, load * 10 + job);
      auto p = std::make_unique<Pipeline>(factory, printer.Handle(), bytes);
      ASSERT_EQ(p->created, S_OK);
      ASSERT_EQ(p->Run(), S_OK);
      EXPECT_EQ(p->writer.sizes, ForwardedSizes(bytes.size()));
      EXPECT_TRUE(p->writer.bytes == bytes);
      EXPECT_EQ(p->writer.closes, 1);
      const fs::path capture = logs / ("job" + std::to_string(job) + ".xps");
      EXPECT_EQ(p->CapturePath(), platform::FromUtf8(capture.string()));
      EXPECT_TRUE(ReadFile(capture) == bytes) << capture;
      EXPECT_EQ(p->Shutdown(), S_OK);
      EXPECT_EQ(module.canUnloadNow(), S_FALSE);
    }
    factory->Release();
    EXPECT_EQ(module.canUnloadNow(), S_OK);
    EXPECT_EQ(platform::FreeLibraryIfUnused(module.handle), S_OK);
    EXPECT_FALSE(platform::IsLoadedModule(module.handle));
  }
  // The module's counter is its own, not this process's copy of the filter's.
  EXPECT_EQ(scrivener::LogFileCounter, 0u);
}

}  // namespace
