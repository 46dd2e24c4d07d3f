#include <stdexcept>

#include "host/HostError.h"
#include "host/PrinterDefinition.h"
#include "platform/utf8.h"
#include "platform/winspool.h"

namespace host {

RegisteredPrinter::RegisteredPrinter(const PrinterDefinition& definition)
    : m_name(platform::FromUtf8(definition.name)) {
  platform::PrinterDriver driver;
  driver.name = m_name + L" Driver";
  // File names keep every byte, so a folder whose name is not UTF-8 is still found.
  driver.driverPath = platform::FromFileSystemName(definition.driverPath);
  driver.configFile = driver.driverPath;
  driver.dataFile = platform::FromFileSystemName(definition.pipelineConfig);
  for (const auto& file : definition.dependentFiles) {
    driver.dependentFiles.push_back(platform::FromFileSystemName(file));
  }
  try {
    m_handle = platform::RegisterPrinter(m_name, driver);
  } catch (const std::invalid_argument& e) {
    throw HostError(HRESULT_FROM_WIN32(ERROR_INVALID_PRINTER_NAME),
                    "cannot register printer '" + definition.name + "': " + e.what());
  }
}

RegisteredPrinter::~RegisteredPrinter() { platform::UnregisterPrinter(m_name); }

}  // namespace host
