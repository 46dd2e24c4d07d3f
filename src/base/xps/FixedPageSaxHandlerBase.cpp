#include "base/xps/FixedPageSaxHandlerBase.h"

#include <cstdint>

#include "platform/saxutf8.h"
#include "platform/utf8.h"

namespace base {
namespace xps {

namespace {

const wchar_t kSpecials[] = L"&<>\"'\t\n\r";

// The reader hands out strings with their lengths, not terminated.
std::wstring Text(const wchar_t* text, int length) {
  return text && length > 0 ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}

std::wstring_view View(const wchar_t* text, int length) {
  return text && length > 0 ? std::wstring_view(text, static_cast<std::size_t>(length)) : std::wstring_view();
}

// The entity of an XML special character; null for any other character.
const char* EntityOf(wchar_t c) {
  switch (c) {
    case L'&': return "&amp;";
    case L'<': return "&lt;";
    case L'>': return "&gt;";
    case L'"': return "&quot;";
    case L'\'': return "&apos;";
    // A reader normalises a literal tab, line feed or carriage return in an
    // attribute value to a blank; only a character reference keeps it.
    case L'\t': return "&#9;";
    case L'\n': return "&#10;";
    case L'\r': return "&#13;";
    default: return nullptr;
  }
}

void AppendAttribute(std::wstring& out, const std::wstring& name, std::wstring value) {
  FixedPageSaxHandlerBase::EscapeXml(value);
  out += L' ';
  out += name;
  out += L"=\"";
  out += value;
  out += L'"';
}

}  // namespace

void FixedPageSaxHandlerBase::EscapeXml(std::wstring& text) {
  std::size_t at = text.find_first_of(kSpecials);
  if (at == std::wstring::npos) return;
  std::wstring escaped(text, 0, at);
  escaped.reserve(text.size() + 16);
  for (; at < text.size(); ++at) {
    const char* entity = EntityOf(text[at]);
    if (!entity) {
      escaped += text[at];
      continue;
    }
    while (*entity) escaped += static_cast<wchar_t>(*entity++);
  }
  text.swap(escaped);
}

void FixedPageSaxHandlerBase::AppendEscapedUtf8(std::string& out, std::wstring_view text) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = EntityOf(text[i]);
    if (!entity) continue;
    platform::AppendUtf8(out, text.substr(from, i - from));
    out += entity;
    from = i + 1;
  }
  platform::AppendUtf8(out, text.substr(from));
}

void FixedPageSaxHandlerBase::AppendEscapedUtf8(std::string& out, std::string_view utf8) {
  // The characters escaped are ASCII below 64, so no byte of a longer sequence
  // is one; a bit mask tells them apart from digits, blanks and commas.
  constexpr std::uint64_t kEscaped = (1ull << '\t') | (1ull << '\n') | (1ull << '\r') | (1ull << '"') |
                                     (1ull << '&') | (1ull << '\'') | (1ull << '<') | (1ull << '>');
  std::size_t from = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 64 || !((kEscaped >> c) & 1)) continue;
    const char* entity = EntityOf(static_cast<wchar_t>(c));
    out.append(utf8.data() + from, i - from);
    out += entity;
    from = i + 1;
  }
  out.append(utf8.data() + from, utf8.size() - from);
}

namespace {

// AppendAttributesUtf8 over the reader's UTF-8 form; false when a reader call
// failed (out is then as it was).
bool AppendFromUtf8(ISAXAttributes* attributes, ISAXAttributesUtf8* utf8, std::string& out,
                    const FixedPageSaxHandlerBase::ValueRewriter& rewrite,
                    FixedPageSaxHandlerBase::RewriteFilterUtf8 wanted) {
  int length = 0;
  if (FAILED(attributes->getLength(&length))) return false;
  const std::size_t start = out.size();
  for (int i = 0; i < length; ++i) {
    const char* qName = nullptr;
    const char* localName = nullptr;
    const char* value = nullptr;
    int qLength = 0, localLength = 0, valueLength = 0;
    if (FAILED(utf8->getUtf8(i, &qName, &qLength, &localName, &localLength, &value, &valueLength))) {
      out.resize(start);
      return false;
    }
    const std::string_view valueText(value, value && valueLength > 0 ? static_cast<std::size_t>(valueLength) : 0);
    out += ' ';
    out.append(qName, qName && qLength > 0 ? static_cast<std::size_t>(qLength) : 0);
    out += "=\"";
    const std::string_view local(localName, localName && localLength > 0 ? static_cast<std::size_t>(localLength) : 0);
    if (rewrite && wanted(local, valueText)) {
      // The rare attribute that is rewritten is read in wide text.
      const wchar_t* uri = nullptr;
      const wchar_t* wideLocal = nullptr;
      const wchar_t* wideQName = nullptr;
      int uriLength = 0, wideLocalLength = 0, wideQLength = 0;
      const wchar_t* wideValue = nullptr;
      int wideValueLength = 0;
      if (FAILED(attributes->getName(i, &uri, &uriLength, &wideLocal, &wideLocalLength, &wideQName, &wideQLength)) ||
          FAILED(attributes->getValue(i, &wideValue, &wideValueLength))) {
        out.resize(start);
        return false;
      }
      std::wstring text = Text(wideValue, wideValueLength);
      rewrite(Text(wideLocal, wideLocalLength), text);
      FixedPageSaxHandlerBase::AppendEscapedUtf8(out, text);
    } else {
      FixedPageSaxHandlerBase::AppendEscapedUtf8(out, valueText);
    }
    out += '"';
  }
  return true;
}

}  // namespace

void FixedPageSaxHandlerBase::AppendAttributesUtf8(ISAXAttributes* attributes, std::string& out,
                                                   const ValueRewriter& rewrite, RewriteFilter wanted,
                                                   RewriteFilterUtf8 wantedUtf8) {
  if (!attributes) return;
  if (!rewrite || wantedUtf8) {
    ISAXAttributesUtf8* utf8 = nullptr;
    if (SUCCEEDED(attributes->QueryInterface(IID_ISAXAttributesUtf8, reinterpret_cast<void**>(&utf8))) && utf8) {
      AppendFromUtf8(attributes, utf8, out, rewrite, wantedUtf8);
      utf8->Release();
      return;
    }
  }
  int length = 0;
  if (FAILED(attributes->getLength(&length))) return;
  const std::size_t start = out.size();
  for (int i = 0; i < length; ++i) {
    const wchar_t* uri = nullptr;
    const wchar_t* localName = nullptr;
    const wchar_t* qName = nullptr;
    int uriLength = 0, localLength = 0, qLength = 0;
    const wchar_t* value = nullptr;
    int valueLength = 0;
    if (FAILED(attributes->getName(i, &uri, &uriLength, &localName, &localLength, &qName, &qLength)) ||
        FAILED(attributes->getValue(i, &value, &valueLength))) {
      out.resize(start);
      return;
    }
    out += ' ';
    platform::AppendUtf8(out, View(qName, qLength));
    out += "=\"";
    const std::wstring_view local = View(localName, localLength);
    if (rewrite && (!wanted || wanted(local, View(value, valueLength)))) {
      std::wstring text = Text(value, valueLength);
      rewrite(std::wstring(local), text);
      AppendEscapedUtf8(out, text);
    } else {
      AppendEscapedUtf8(out, View(value, valueLength));
    }
    out += '"';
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
