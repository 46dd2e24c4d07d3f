#include "base/xps/FixedPageSaxHandlerBase.h"

#include <boost/format.hpp>
#include <boost/regex.hpp>

namespace base {
namespace xps {

namespace {

const wchar_t kSpecials[] = L"&<>\"'";

// The reader hands out strings with their lengths, not terminated.
std::wstring Text(const wchar_t* text, int length) {
  return text && length > 0 ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}

void AppendAttribute(std::wstring& out, const std::wstring& name, std::wstring value) {
  FixedPageSaxHandlerBase::EscapeXml(value);
  out += (boost::wformat(L" %s=\"%s\"") % name % value).str();
}

}  // namespace

void FixedPageSaxHandlerBase::EscapeXml(std::wstring& text) {
  if (text.find_first_of(kSpecials) == std::wstring::npos) return;
  // In this order: the ampersand first.
  static const std::pair<boost::wregex, const wchar_t*> kReplacements[] = {
      {boost::wregex(L"&"), L"&amp;"},   {boost::wregex(L"<"), L"&lt;"},    {boost::wregex(L">"), L"&gt;"},
      {boost::wregex(L"\""), L"&quot;"}, {boost::wregex(L"'"), L"&apos;"},
  };
  for (const auto& replacement : kReplacements) {
    text = boost::regex_replace(text, replacement.first, replacement.second,
                                boost::regex_constants::format_literal);
  }
}

void FixedPageSaxHandlerBase::GetAttributes(ISAXAttributes* attributes, AttributeMap& map) {
  map.clear();
  if (!attributes) return;
  int length = 0;
  if (FAILED(attributes->getLength(&length))) return;
  for (int i = 0; i < length; ++i) {
    const wchar_t* uri = nullptr;
    const wchar_t* localName = nullptr;
    const wchar_t* qName = nullptr;
    int uriLength = 0, localLength = 0, qLength = 0;
    if (FAILED(attributes->getName(i, &uri, &uriLength, &localName, &localLength, &qName, &qLength))) return;
    const wchar_t* value = nullptr;
    int valueLength = 0;
    if (FAILED(attributes->getValue(i, &value, &valueLength))) return;
    map[Text(qName, qLength)] = Text(value, valueLength);
  }
}

std::wstring FixedPageSaxHandlerBase::FormatAttributes(const AttributeMap& map) {
  std::wstring out;
  for (const auto& attribute : map) AppendAttribute(out, attribute.first, attribute.second);
  return out;
}

std::wstring FixedPageSaxHandlerBase::FormatAttributes(ISAXAttributes* attributes) {
  return FormatAttributes(attributes, ValueRewriter());
}

std::wstring FixedPageSaxHandlerBase::FormatAttributes(ISAXAttributes* attributes, const ValueRewriter& rewrite) {
  if (!attributes) return std::wstring();
  int length = 0;
  if (FAILED(attributes->getLength(&length))) return std::wstring();
  std::wstring out;
  for (int i = 0; i < length; ++i) {
    const wchar_t* uri = nullptr;
    const wchar_t* localName = nullptr;
    const wchar_t* qName = nullptr;
    int uriLength = 0, localLength = 0, qLength = 0;
    if (FAILED(attributes->getName(i, &uri, &uriLength, &localName, &localLength, &qName, &qLength))) {
      return std::wstring();
    }
    const wchar_t* value = nullptr;
    int valueLength = 0;
    if (FAILED(attributes->getValue(i, &value, &valueLength))) return std::wstring();
    std::wstring text = Text(value, valueLength);
    if (rewrite) rewrite(Text(localName, localLength), text);
    AppendAttribute(out, Text(qName, qLength), std::move(text));
  }
  return out;
}

}  // namespace xps
}  // namespace base
