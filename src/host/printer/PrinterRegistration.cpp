#include <stdexcept>

#include "host/files/FileAccess.h"
#include "host/core/HostError.h"
#include "host/printer/PrinterDefinition.h"
#include "platform/prntvpt.h"
#include "platform/utf8.h"
#include "platform/winspool.h"

namespace host {

namespace {

// The text of a file the definition names under key: a regular file within the tickets' size limit.
std::string ReadTicketFile(const std::string& path, const std::string& key) {
  return ReadLimitedFile(path, key, kTicketFileLimit);
}

}  // namespace

RegisteredPrinter::RegisteredPrinter(const PrinterDefinition& definition)
    : m_name(platform::FromUtf8(definition.name)) {
  // Both files are read and the ticket checked before anything is registered.
  std::string capabilities;
  if (!definition.capabilities.empty())
    capabilities = ReadTicketFile(definition.capabilities, "[tickets] capabilities");
  if (!definition.defaultTicket.empty()) {
    try {
      platform::CheckPrintTicket(ReadTicketFile(definition.defaultTicket, "[tickets] default_ticket"));
    } catch (const std::invalid_argument& e) {
      throw HostError(E_PRINTTICKET_FORMAT, definition.defaultTicket + ": " + e.what());
    }
  }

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
  if (definition.capabilities.empty()) return;
  try {
    platform::RegisterPrintCapabilities(m_name, capabilities);
    m_hasCapabilities = true;
  } catch (const std::invalid_argument& e) {
    platform::UnregisterPrinter(m_name);
    throw HostError(E_PRINTCAPABILITIES_FORMAT, definition.capabilities + ": " + e.what());
  }
}

RegisteredPrinter::~RegisteredPrinter() {
  if (m_hasCapabilities) platform::UnregisterPrintCapabilities(m_name);
  platform::UnregisterPrinter(m_name);
}

}  // namespace host
