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
  driver.driverPath = platform::FromUtf8(definition.driverPath);
  driver.configFile = driver.driverPath;
  driver.dataFile = platform::FromUtf8(definition.pipelineConfig);
  for (const auto& file : definition.dependentFiles) driver.dependentFiles.push_back(platform::FromUtf8(file));
  try {
    m_handle = platform::RegisterPrinter(m_name, driver);
  } catch (const std::invalid_argument& e) {
    throw HostError(HRESULT_FROM_WIN32(ERROR_INVALID_PRINTER_NAME),
                    "cannot register printer '" + definition.name + "': " + e.what());
  }
}

RegisteredPrinter::~RegisteredPrinter() { platform::UnregisterPrinter(m_name); }

}  // namespace host
