#include "base/xml/XmlTagStacker.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <locale>

namespace base {
namespace xml {

std::string XmlTagStacker::Normalize(const std::string& text) const {
  // Tags as the sheet writer makes them need no trimming: only copy them.
  const std::locale locale;
  const auto trimmed = [&](char c) { return c == '<' || c == '>' || std::isspace(c, locale); };
  if (text.empty() || (!trimmed(text.front()) && !trimmed(text.back()))) return text;
  std::string normalized = text;
  boost::algorithm::trim(normalized);
  boost::algorithm::trim_if(normalized, boost::algorithm::is_any_of("<>"));
  return normalized;
}

std::string XmlTagStacker::MakeStartTag(const std::string& text) const {
  std::string tag;
  tag.reserve(text.size() + 2);
  tag += '<';
  tag += text;
  tag += '>';
  return tag;
}

std::string XmlTagStacker::MakeEndTag(const std::string& text) const {
  const std::size_t blank = text.find(' ');
  std::string tag;
  tag.reserve((blank == std::string::npos ? text.size() : blank) + 3);
  tag += "</";
  tag.append(text, 0, blank);
  tag += '>';
  return tag;
}

}  // namespace xml
}  // namespace base
