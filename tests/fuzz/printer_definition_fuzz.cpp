// The printer definition loader over a printer.ini of arbitrary bytes, in a
// folder that holds a driver folder: a clear HostError or a definition whose
// files lie inside the folder, never anything else.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "host/core/HostError.h"
#include "host/printer/PrinterDefinition.h"

namespace {

// path is folder or lies below it ("folder = ." makes the driver folder "printer/").
bool Inside(const std::string& folder, const std::string& path) {
  const std::filesystem::path relative = std::filesystem::path(path).lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path ini = fuzzsupport::WriteScratch("printer/printer.ini", data, size);
  const std::filesystem::path folder = ini.parent_path();
  std::filesystem::create_directories(folder / "driver");
  try {
    const host::PrinterDefinition def = host::PrinterDefinition::Load(folder.string());
    if (def.name.empty()) __builtin_trap();
    for (const std::string* path : {&def.driverFolder, &def.driverPath, &def.pipelineConfig}) {
      if (!Inside(def.folder, *path)) __builtin_trap();
    }
    for (const std::string& path : def.dependentFiles) {
      if (!Inside(def.driverFolder, path)) __builtin_trap();
    }
    for (const std::string* path : {&def.capabilities, &def.defaultTicket}) {
      if (!path->empty() && !Inside(def.folder, *path)) __builtin_trap();
    }
  } catch (const host::HostError& e) {
    if (std::string(e.what()).empty()) __builtin_trap();
  }
  return 0;
}
