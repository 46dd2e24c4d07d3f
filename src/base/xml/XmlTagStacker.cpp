#include "base/xml/XmlTagStacker.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <locale>

namespace base {
namespace xml {

namespace {

// Whether a tag's end byte may be trimmed, decided without a locale: '<', '>',
// the C white space and every byte beyond ASCII (which some locales count as
// white space) go the full way; anything else is kept in every locale.
bool MayTrim(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || c == '<' || c == '>' || c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::string XmlTagStacker::Normalize(const std::string& text) const {
  // Tags as the sheet writer makes them need no trimming: only copy them. Only
  // the others pay for the locale.
  if (text.empty() || (!MayTrim(text.front()) && !MayTrim(text.back()))) return text;
  const std::locale locale;
  const auto trimmed = [&](char c) { return c == '<' || c == '>' || std::isspace(c, locale); };
  if (!trimmed(text.front()) && !trimmed(text.back())) return text;
  std::string normalized = text;
  boost::algorithm::trim(normalized);
  boost::algorithm::trim_if(normalized, boost::algorithm::is_any_of("<>"));
  return normalized;
}

void XmlTagStacker::PushTag(const std::string& text) {
  if (text.empty() || MayTrim(text.front()) || MayTrim(text.back())) {
    XmlTagStackerBase<char>::PushTag(text);
    return;
  }
  m_startTag.assign(1, '<');
  m_startTag += text;
  m_startTag += '>';
  Write(m_startTag);
  Keep(MakeEndTag(text));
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
