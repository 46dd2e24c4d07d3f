#include "tessera/NupSaxHandler.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>
#include <cmath>
#include <cwchar>
#include <iterator>
#include <stdexcept>

#include "base/exception/ErrorIdiom.h"
#include "base/utility/StringUtility.h"
#include "base/xps/XpsUtility.h"
#include "platform/utf8.h"

namespace tessera {

namespace {

std::wstring_view Text(const wchar_t* text, int length) {
  return text && length > 0 ? std::wstring_view(text, static_cast<std::size_t>(length)) : std::wstring_view();
}

// Whether text, wide or UTF-8, is the ASCII name.
template <class CharT>
bool Is(std::basic_string_view<CharT> text, std::string_view name) {
  if (text.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (text[i] != static_cast<CharT>(name[i])) return false;
  }
  return true;
}

// Whether an attribute may hold references to the page's parts, asked for every
// attribute of a page (in wide text or in UTF-8, as the reader offers it): the
// length picks the one or two names to compare. Of the colours only a
// ContextColor value names a part (its profile).
template <class CharT>
bool MayReference(std::basic_string_view<CharT> attribute, std::basic_string_view<CharT> value) {
  const auto contextColor = [value] { return Is(value.substr(0, 13), "ContextColor "); };
  switch (attribute.size()) {
    case 4: return Is(attribute, "Fill") && contextColor();
    case 5: return Is(attribute, "Color") && contextColor();
    case 6: return Is(attribute, "Source") || (Is(attribute, "Stroke") && contextColor());
    case 7: return Is(attribute, "FontUri");
    case 11: return Is(attribute, "ImageSource");
    default: return false;
  }
}

// A length attribute of the page root: wcstod rules, 0 when missing or unparsable.
float ParseLength(const base::xps::FixedPageSaxHandlerBase::AttributeMap& map, const wchar_t* name) {
  const auto it = map.find(name);
  if (it == map.end()) return 0.0f;
  return static_cast<float>(std::wcstod(it->second.c_str(), nullptr));
}

// A length for a path's markup: up to four decimals, trailing zeros dropped.
std::wstring FormatLength(float value) {
  std::wstring text = (boost::wformat(L"%.4f") % value).str();
  const std::size_t dot = text.find(L'.');
  if (dot != std::wstring::npos) {
    text.erase(text.find_last_not_of(L'0') + 1);
    if (text.back() == L'.') text.pop_back();
  }
  return text;
}

// Keeps of a page root's attributes those a Canvas has too: Name, xml:lang and
// the other prefixed ones (namespace declarations among them), xmlns. BleedBox,
// ContentBox and anything else unprefixed are not Canvas attributes, and a
// RenderTransform or Clip of the root's own would repeat the ones written here.
void KeepCanvasAttributes(base::xps::FixedPageSaxHandlerBase::AttributeMap& map) {
  for (auto it = map.begin(); it != map.end();) {
    const std::wstring& name = it->first;
    const bool kept = name == L"Name" || name == L"xmlns" || name.find(L':') != std::wstring::npos;
    it = kept ? std::next(it) : map.erase(it);
  }
}

// Splits a markup extension "{Name a b}" into its words; false for any other text.
bool SplitExtension(const std::wstring& value, std::vector<std::wstring>& words) {
  if (value.size() < 2 || value.front() != L'{' || value.back() != L'}') return false;
  words.clear();
  const std::wstring body = value.substr(1, value.size() - 2);
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t start = body.find_first_not_of(L" \t\r\n", at);
    if (start == std::wstring::npos) break;
    std::size_t end = body.find_first_of(L" \t\r\n", start);
    if (end == std::wstring::npos) end = body.size();
    words.push_back(body.substr(start, end - start));
    at = end;
  }
  return !words.empty();
}

}  // namespace

NupSaxHandler::NupSaxHandler(std::ostream& out, NupPlacement* placement, unsigned int index, const NupRect& sheet,
                             const std::wstring& partName)
    : m_out(out), m_openElements(out), m_pPlacement(placement), m_index(index), m_sheet(sheet), m_partName(partName) {
  if (!m_partName.empty()) {
    m_rewrite = [this](const std::wstring& attribute, std::wstring& value) {
      RewriteReference(m_element, attribute, value);
    };
  }
}

NupSaxHandler::~NupSaxHandler() {
  // Elements still open here belong to a parse that failed: their end tags are
  // not written.
  m_openElements.Discard();
}

HRESULT NupSaxHandler::putDocumentLocator(ISAXLocator*) { return S_OK; }
HRESULT NupSaxHandler::startDocument() { return S_OK; }
HRESULT NupSaxHandler::endDocument() { return S_OK; }
HRESULT NupSaxHandler::startPrefixMapping(const wchar_t*, int, const wchar_t*, int) { return S_OK; }
HRESULT NupSaxHandler::endPrefixMapping(const wchar_t*, int) { return S_OK; }
HRESULT NupSaxHandler::characters(const wchar_t*, int) { return S_OK; }
HRESULT NupSaxHandler::ignorableWhitespace(const wchar_t*, int) { return S_OK; }
HRESULT NupSaxHandler::processingInstruction(const wchar_t*, int, const wchar_t*, int) { return S_OK; }
HRESULT NupSaxHandler::skippedEntity(const wchar_t*, int) { return S_OK; }

HRESULT NupSaxHandler::startElement(const wchar_t*, int, const wchar_t* pwchLocalName, int cchLocalName,
                                    const wchar_t* pwchQName, int cchQName, ISAXAttributes* pAttributes) {
  return BASE_COM_BOUNDARY(StartElement(Text(pwchLocalName, cchLocalName), Text(pwchQName, cchQName), pAttributes));
}

void NupSaxHandler::StartElement(std::wstring_view localName, std::wstring_view qName,
                                 ISAXAttributes* attributes) {
  if (localName == L"FixedPage") {
    AttributeMap map;
    GetAttributes(attributes, map);
    const float width = ParseLength(map, L"Width");
    const float height = ParseLength(map, L"Height");
    KeepCanvasAttributes(map);
    std::wstring text = L"Canvas ";
    Gdiplus::Matrix matrix;
    m_pPlacement->ComputeTransform(m_index, m_sheet, NupRect{0.0f, 0.0f, width, height}, matrix);
    text += FormatRenderTransform(matrix);
    // The page's own box, in its own units: what it draws beyond it stays off
    // the neighbouring cells, as it stays off the paper when printed alone.
    if (width > 0.0f && height > 0.0f && std::isfinite(width) && std::isfinite(height)) {
      const std::wstring w = FormatLength(width);
      const std::wstring h = FormatLength(height);
      text += L" Clip=\"M 0,0 L " + w + L",0 " + w + L"," + h + L" 0," + h + L" Z\"";
    }
    text += FormatAttributes(map);
    m_openElements.Push(base::utility::StringUtility::ToUtf8(text));
  } else {
    // Every other element is written straight to UTF-8, without a wide copy.
    m_tag.clear();
    if (localName == L"FixedPage.Resources") m_tag = "Canvas.Resources";
    else platform::AppendUtf8(m_tag, qName);
    m_element = localName;
    AppendAttributesUtf8(attributes, m_tag, m_rewrite, MayReference<wchar_t>, MayReference<char>);
    m_openElements.Push(m_tag);
  }
  ++m_openCount;
}

void NupSaxHandler::RewriteReference(std::wstring_view element, const std::wstring& attribute,
                                     std::wstring& value) const {
  if (m_partName.empty()) return;
  const auto resolve = [&](const std::wstring& reference) {
    return base::xps::XpsUtility::ResolvePartUri(m_partName, reference);
  };
  if (attribute == L"FontUri" || (attribute == L"Source" && element == L"ResourceDictionary")) {
    value = resolve(value);
  } else if (attribute == L"ImageSource") {
    // Either a plain reference or {ColorConvertedBitmap image profile}.
    std::vector<std::wstring> words;
    if (SplitExtension(value, words)) {
      if (words[0] != L"ColorConvertedBitmap") return;
      std::wstring rebuilt = L"{" + words[0];
      for (std::size_t i = 1; i < words.size(); ++i) rebuilt += L" " + resolve(words[i]);
      value = rebuilt + L"}";
    } else {
      value = resolve(value);
    }
  } else if ((attribute == L"Color" || attribute == L"Fill" || attribute == L"Stroke") &&
             boost::algorithm::starts_with(value, L"ContextColor ")) {
    // "ContextColor profile values": the profile is a part of the page.
    const std::size_t start = value.find_first_not_of(L' ', 13);
    if (start == std::wstring::npos) return;
    std::size_t end = value.find(L' ', start);
    if (end == std::wstring::npos) end = value.size();
    value = value.substr(0, start) + resolve(value.substr(start, end - start)) + value.substr(end);
  }
}

HRESULT NupSaxHandler::endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) {
  if (m_openCount == 0) return E_FAIL;
  return BASE_COM_BOUNDARY({
    m_openElements.Pop();
    --m_openCount;
  });
}

std::wstring NupSaxHandler::FormatRenderTransform(const Gdiplus::Matrix& matrix) {
  float elements[6] = {};
  if (matrix.GetElements(elements) != Gdiplus::Ok) throw std::logic_error("Matrix.GetElements failed.");
  double values[6];
  for (int i = 0; i < 6; ++i) {
    const double value = elements[i];
    if (std::fabs(value) <= 0.001) {
      values[i] = 0.0;
    } else if (i < 4) {
      // Scale and rotation toward zero, so a page placed to fill its cell never
      // grows past it; the 1e-3 keeps a float just under a decimal (0.7f is
      // 0.69999999) from losing a whole last digit.
      const double magnitude = std::floor(std::fabs(value) * 10000.0 + 1e-3) / 10000.0;
      values[i] = value < 0 ? -magnitude : magnitude;
    } else {
      values[i] = value;
    }
  }
  return (boost::wformat(L"RenderTransform=\"%.4f,%.4f,%.4f,%.4f,%.4f,%.4f\"") % values[0] % values[1] % values[2] %
          values[3] % values[4] % values[5])
      .str();
}

}  // namespace tessera
