#include "base/xml/XmlTagStacker.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

namespace base {
namespace xml {

std::string XmlTagStacker::Normalize(const std::string& text) const {
  std::string normalized = text;
  boost::algorithm::trim(normalized);
  boost::algorithm::trim_if(normalized, boost::algorithm::is_any_of("<>"));
  return normalized;
}

std::string XmlTagStacker::MakeStartTag(const std::string& text) const { return (boost::format("<%s>") % text).str(); }

std::string XmlTagStacker::MakeEndTag(const std::string& text) const {
  const std::string name = text.substr(0, text.find(' '));
  return (boost::format("</%s>") % name).str();
}

}  // namespace xml
}  // namespace base
