#include "host/printer/PrinterDefinition.h"

#include <boost/algorithm/string.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "host/files/FileAccess.h"
#include "host/core/HostError.h"
#include "platform/utf8.h"

namespace host {

namespace fs = std::filesystem;

PrinterDefinition PrinterDefinition::Load(const std::string& folderName) {
  std::error_code ec;
  const fs::path folder = ResolvePath(folderName);
  const std::string source = (folder / "printer.ini").string();
  if (!fs::exists(fs::symlink_status(source, ec))) {
    throw HostError(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "no printer definition: " + source + " is missing");
  }
  const std::string ini = ResolveInside(folder, "printer.ini", "printer.ini", folder.string());
  std::istringstream text(ReadLimitedFile(ini, "printer definition", kConfigFileLimit));
  boost::property_tree::ptree tree;
  try {
    boost::property_tree::read_ini(text, tree);
  } catch (const boost::property_tree::ini_parser_error& e) {
    throw HostError(E_INVALIDARG, "bad printer definition: " + source + ":" + std::to_string(e.line()) + ": " + e.message());
  }

  PrinterDefinition def;
  def.folder = folder.string();
  def.name = boost::trim_copy(tree.get<std::string>("printer.name", ""));
  if (def.name.empty()) throw HostError(E_INVALIDARG, source + ": [printer] name is missing");
  const fs::path driverFolder = ResolveInside(folder, tree.get<std::string>("driver.folder", "driver"), "[driver] folder", source);
  def.driverFolder = driverFolder.string();
  if (!fs::is_directory(driverFolder, ec)) throw HostError(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), source + ": the driver folder " + def.driverFolder + " is missing");
  def.driverPath = ResolveInside(driverFolder, tree.get<std::string>("driver.driver_path", "driver.dll"), "[driver] driver_path", source);
  def.pipelineConfig = ResolveInside(driverFolder, tree.get<std::string>("driver.pipeline", "pipeline.xml"), "[driver] pipeline", source);

  const std::string listed = boost::trim_copy(tree.get<std::string>("driver.dependent_files", ""));
  if (!listed.empty()) {
    std::vector<std::string> names;
    boost::split(names, listed, boost::is_any_of(" \t,"), boost::token_compress_on);
    for (const auto& name : names) {
      if (!name.empty()) def.dependentFiles.push_back(ResolveInside(driverFolder, name, "[driver] dependent_files", source));
    }
  } else {
    for (const auto& entry : fs::directory_iterator(driverFolder, ec)) {
      if (!entry.is_regular_file(ec)) continue;
      def.dependentFiles.push_back(
          ResolveInside(driverFolder, entry.path().filename().string(), "dependent file", def.driverFolder));
    }
    std::sort(def.dependentFiles.begin(), def.dependentFiles.end());
  }

  const std::string capabilities = tree.get<std::string>("tickets.capabilities", "");
  if (!capabilities.empty()) def.capabilities = ResolveInside(folder, capabilities, "[tickets] capabilities", source);
  const std::string ticket = tree.get<std::string>("tickets.default_ticket", "");
  if (!ticket.empty()) def.defaultTicket = ResolveInside(folder, ticket, "[tickets] default_ticket", source);
  return def;
}

}  // namespace host
