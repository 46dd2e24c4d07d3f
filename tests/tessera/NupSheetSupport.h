// Shared helpers of the sheet, document and filter tests: source page markup and
// what a written sheet holds.
#pragma once

#include <libxml/parser.h>

#include <regex>
#include <string>
#include <vector>

#include "NupTestSupport.h"

namespace nuptest {

// The markup of a source page of that size, holding body inside its root.
inline std::string SourcePage(const std::string& width, const std::string& height, const std::string& body = {}) {
  return "<FixedPage Width=\"" + width + "\" Height=\"" + height +
         "\" xmlns=\"http://schemas.microsoft.com/xps/2005/06\">" + body + "</FixedPage>";
}
inline std::string A4Page(const std::string& body = {}) { return SourcePage("793.7007874", "1122.519685", body); }

// The six values of every RenderTransform of a sheet, in order, as written.
inline std::vector<std::string> Transforms(const std::string& sheet) {
  static const std::regex kTransform("RenderTransform=\"([^\"]*)\"");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), kTransform); it != std::sregex_iterator(); ++it) {
    found.push_back((*it)[1]);
  }
  return found;
}

// True when text is well-formed XML.
inline bool WellFormed(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "sheet.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  const bool ok = doc != nullptr;
  xmlFreeDoc(doc);
  return ok;
}

}  // namespace nuptest
