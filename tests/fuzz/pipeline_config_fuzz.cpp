// The pipeline configuration parser over arbitrary bytes: a clear HostError or a
// configuration, never anything else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/core/HostError.h"
#include "host/printer/PipelineConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const host::PipelineConfig config =
        host::PipelineConfig::Parse(std::string(reinterpret_cast<const char*>(data), size), "pipeline.xml");
    for (const auto& filter : config.filters) {
      if (filter.dll.empty()) __builtin_trap();
      (void)host::InterfaceName(filter.input);
      (void)host::InterfaceName(filter.output);
    }
  } catch (const host::HostError& e) {
    if (std::string(e.what()).empty()) __builtin_trap();  // the error says what is wrong
  }
  return 0;
}
