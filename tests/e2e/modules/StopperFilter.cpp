// A byte-stream filter for the end-to-end tests: it passes its input on and,
// when XPS_TEST_STOP_AFTER is set, asks the pipeline to shut down (with the
// HRESULT in XPS_TEST_STOP_HR, hexadecimal; E_ABORT by default) once that many
// bytes have passed, then returns without closing its writer. With
// XPS_TEST_STALL_MARK set it instead creates that file once the bytes have
// passed and waits, reading nothing, as a filter busy with a long job would:
// until its reader fails (the job was cancelled), or the file is removed, when
// it goes on passing its input.
#include <chrono>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "base/xps/filterpipeline/DllEntryBase.h"
#include "base/xps/filterpipeline/XpsFilterBase.h"
#include "base/xps/filterpipeline/XpsFilterFactoryBase.h"

namespace {

using base::xps::filterpipeline::ModuleObjectCount;

class StopperFilter : public base::xps::filterpipeline::XpsFilterBase {
 public:
  StopperFilter() { ::InterlockedIncrement(&ModuleObjectCount); }
  ~StopperFilter() override { ::InterlockedDecrement(&ModuleObjectCount); }

 protected:
  void Run() override {
    CComPtr<IPrintReadStream> reader;
    CComPtr<IPrintWriteStream> writer;
    GetReader(&reader.p);
    GetWriter(&writer.p);
    if (!reader || !writer) throw std::runtime_error("no reader or writer");
    const char* after = std::getenv("XPS_TEST_STOP_AFTER");
    const char* reason = std::getenv("XPS_TEST_STOP_HR");
    unsigned long long stopAfter = after ? std::strtoull(after, nullptr, 10) : ~0ull;
    const HRESULT hr = reason ? static_cast<HRESULT>(std::strtoul(reason, nullptr, 16)) : E_ABORT;
    std::vector<BYTE> buffer(65536);
    unsigned long long passed = 0;
    BOOL eof = FALSE;
    while (!eof) {
      ULONG read = 0;
      BASE_THROW_IF_FAILED(reader->ReadBytes(buffer.data(), static_cast<ULONG>(buffer.size()), &read, &eof));
      ULONG written = 0;
      BASE_THROW_IF_FAILED(writer->WriteBytes(buffer.data(), read, &written));
      passed += read;
      if (passed >= stopAfter) {
        if (const char* mark = std::getenv("XPS_TEST_STALL_MARK")) {
          std::ofstream(mark) << passed;
          while (::access(mark, F_OK) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            BOOL ignored = FALSE;
            BASE_THROW_IF_FAILED(reader->ReadBytes(buffer.data(), 0, &read, &ignored));
          }
          stopAfter = ~0ull;
          continue;
        }
        RequestShutdown(hr);
        return;
      }
    }
    writer->Close();
  }
  void OnRunFinished() override {}
  void OnShutdown() override {}
};

class StopperFilterFactory : public base::xps::filterpipeline::XpsFilterFactoryBase<StopperFilter> {};

}  // namespace

extern "C" const CLSID CLSID_StopperFilter = {
    0x5b0e6c1d, 0x7a42, 0x4f3e, {0x9c, 0x11, 0x2d, 0x6a, 0x8e, 0x4f, 0x01, 0x77}};

extern "C" XPS_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return base::xps::filterpipeline::DllEntryBase<StopperFilterFactory, CLSID_StopperFilter>::GetClassObject(
      rclsid, riid, ppv);
}
