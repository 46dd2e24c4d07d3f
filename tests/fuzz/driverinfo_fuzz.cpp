// DriverInfo's LogOutput pattern over arbitrary text: the INI's value is parsed
// as the pattern (a bad pattern is Boost.Format's error), then filled the way the
// capture filter fills it, one counter value for each argument it expects.
#include <boost/format.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "base/utility/DriverInfo.h"
#include "platform/utf8.h"
#include "platform/windows.h"
#include "platform/winspool.h"

namespace {

HANDLE Printer(const std::wstring& ini) {
  static HANDLE handle = [&] {
    platform::PrinterDriver driver;
    driver.name = L"Fuzz Driver";
    driver.driverPath = platform::FromUtf8((fuzzsupport::ScratchFolder() / "drv.so").string());
    driver.dependentFiles = {ini};
    return platform::RegisterPrinter(L"Fuzz Printer", driver);
  }();
  return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = "[Debug]\nLogOutput=";
  text.append(reinterpret_cast<const char*>(data), size);
  text += "\n";
  const std::wstring ini = platform::FromUtf8(
      fuzzsupport::WriteScratch("driver.ini", reinterpret_cast<const uint8_t*>(text.data()), text.size()).string());
  try {
    base::utility::DriverInfo info(Printer(ini));
    boost::wformat pattern(info.GetLogOutputFormat());
    const bool literal = pattern.size() != 0;
    (void)literal;
    const int expected = pattern.remaining_args();
    for (int i = 0; i < expected; ++i) pattern % 7ul;
    (void)pattern.str();
  } catch (const boost::io::format_error&) {
    // A value that is no valid pattern: the documented error.
  }
  return 0;
}
