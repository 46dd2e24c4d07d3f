#include "host/PrinterDefinition.h"

#include <boost/algorithm/string.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <algorithm>
#include <filesystem>

#include "host/HostError.h"
#include "platform/utf8.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// A file named by the definition must stay inside its folder.
std::string Inside(const fs::path& folder, const std::string& name, const std::string& key, const std::string& source) {
  // The system reads a path only up to a NUL: "..\0x" would name the parent folder.
  if (name.find('\0') != std::string::npos) {
    throw HostError(E_INVALIDARG, source + ": " + key + " holds a NUL character");
  }
  const fs::path relative(name);
  if (name.empty() || relative.is_absolute()) {
    throw HostError(E_INVALIDARG, source + ": " + key + " must be a relative path inside " + folder.string());
  }
  for (const auto& element : relative) {
    if (element == "..") throw HostError(E_INVALIDARG, source + ": " + key + " leaves its folder: " + name);
  }
  return (folder / relative).lexically_normal().string();
}

}  // namespace

PrinterDefinition PrinterDefinition::Load(const std::string& folderName) {
  std::error_code ec;
  const fs::path folder = fs::absolute(folderName, ec).lexically_normal();
  const fs::path ini = folder / "printer.ini";
  const std::string source = ini.string();
  if (!fs::is_regular_file(ini, ec)) {
    throw HostError(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "no printer definition: " + source + " is missing");
  }
  boost::property_tree::ptree tree;
  try {
    boost::property_tree::read_ini(source, tree);
  } catch (const boost::property_tree::ini_parser_error& e) {
    throw HostError(E_INVALIDARG, std::string("bad printer definition: ") + e.what());
  }

  PrinterDefinition def;
  def.folder = folder.string();
  def.name = boost::trim_copy(tree.get<std::string>("printer.name", ""));
  if (def.name.empty()) throw HostError(E_INVALIDARG, source + ": [printer] name is missing");
  const fs::path driverFolder = Inside(folder, tree.get<std::string>("driver.folder", "driver"), "[driver] folder", source);
  def.driverFolder = driverFolder.string();
  if (!fs::is_directory(driverFolder, ec)) throw HostError(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), source + ": the driver folder " + def.driverFolder + " is missing");
  def.driverPath = Inside(driverFolder, tree.get<std::string>("driver.driver_path", "driver.dll"), "[driver] driver_path", source);
  def.pipelineConfig = Inside(driverFolder, tree.get<std::string>("driver.pipeline", "pipeline.xml"), "[driver] pipeline", source);

  const std::string listed = boost::trim_copy(tree.get<std::string>("driver.dependent_files", ""));
  if (!listed.empty()) {
    std::vector<std::string> names;
    boost::split(names, listed, boost::is_any_of(" \t,"), boost::token_compress_on);
    for (const auto& name : names) {
      if (!name.empty()) def.dependentFiles.push_back(Inside(driverFolder, name, "[driver] dependent_files", source));
    }
  } else {
    for (const auto& entry : fs::directory_iterator(driverFolder, ec)) {
      if (entry.is_regular_file(ec)) def.dependentFiles.push_back(entry.path().string());
    }
    std::sort(def.dependentFiles.begin(), def.dependentFiles.end());
  }

  const std::string capabilities = tree.get<std::string>("tickets.capabilities", "");
  if (!capabilities.empty()) def.capabilities = Inside(folder, capabilities, "[tickets] capabilities", source);
  const std::string ticket = tree.get<std::string>("tickets.default_ticket", "");
  if (!ticket.empty()) def.defaultTicket = Inside(folder, ticket, "[tickets] default_ticket", source);
  return def;
}

}  // namespace host
