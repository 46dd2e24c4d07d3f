// XPath selection under the document's "SelectionNamespaces" bindings.
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>

#include "dom.h"
#include "parser.h"
#include "strings.h"

namespace platform {
namespace msxml {

namespace {

void IgnoreXPathError(void*, xmlErrorPtr) {}

struct ContextDeleter {
  void operator()(xmlXPathContextPtr p) const { xmlXPathFreeContext(p); }
};
struct ObjectDeleter {
  void operator()(xmlXPathObjectPtr p) const { xmlXPathFreeObject(p); }
};

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; }

// The five predefined entities and character references of an attribute value.
bool DecodeValue(std::wstring_view raw, std::wstring* out) {
  out->clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != L'&') {
      out->push_back(raw[i]);
      continue;
    }
    const std::size_t end = raw.find(L';', i);
    if (end == std::wstring_view::npos) return false;
    const std::wstring_view entity = raw.substr(i + 1, end - i - 1);
    if (entity == L"amp") {
      out->push_back(L'&');
    } else if (entity == L"lt") {
      out->push_back(L'<');
    } else if (entity == L"gt") {
      out->push_back(L'>');
    } else if (entity == L"quot") {
      out->push_back(L'"');
    } else if (entity == L"apos") {
      out->push_back(L'\'');
    } else if (entity.size() > 1 && entity[0] == L'#') {
      const bool hex = entity[1] == L'x';
      const std::wstring digits(entity.substr(hex ? 2 : 1));
      if (digits.empty()) return false;
      wchar_t* stop = nullptr;
      const unsigned long cp = std::wcstoul(digits.c_str(), &stop, hex ? 16 : 10);
      if (*stop || cp == 0 || cp > 0x10FFFF) return false;
      out->push_back(static_cast<wchar_t>(cp));
    } else {
      return false;
    }
    i = end;
  }
  return true;
}

}  // namespace

bool ParseSelectionNamespaces(std::wstring_view text, std::vector<std::pair<std::string, std::string>>* out) {
  std::vector<std::pair<std::string, std::string>> bindings;
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < text.size() && IsSpace(text[i])) ++i;
  };
  skipSpace();
  while (i < text.size()) {
    if (text.compare(i, 5, L"xmlns") != 0) return false;
    i += 5;
    std::wstring prefix;
    if (i < text.size() && text[i] == L':') {
      ++i;
      const std::size_t start = i;
      while (i < text.size() && !IsSpace(text[i]) && text[i] != L'=') ++i;
      prefix.assign(text.substr(start, i - start));
      if (prefix.empty() || xmlValidateNCName(X(platform::ToUtf8(prefix)), 0) != 0) return false;
    }
    skipSpace();
    if (i >= text.size() || text[i] != L'=') return false;
    ++i;
    skipSpace();
    if (i >= text.size() || (text[i] != L'\'' && text[i] != L'"')) return false;
    const wchar_t quote = text[i++];
    const std::size_t close = text.find(quote, i);
    if (close == std::wstring_view::npos) return false;
    std::wstring uri;
    if (!DecodeValue(text.substr(i, close - i), &uri)) return false;
    i = close + 1;
    // A default namespace does not apply to XPath names; it is accepted and unused.
    if (!prefix.empty()) bindings.emplace_back(platform::ToUtf8(prefix), platform::ToUtf8(uri));
    if (i < text.size() && !IsSpace(text[i])) return false;
    skipSpace();
  }
  out->swap(bindings);
  return true;
}

HRESULT Select(Document& doc, NodeRef ref, BSTR query, std::vector<xmlNodePtr>* out) {
  out->clear();
  if (!query) return E_INVALIDARG;
  xmlNodePtr context = ref.node;
  // A namespace declaration is evaluated at its element; unattached, it selects nothing.
  if (!context) return S_OK;
  const std::string expression = Utf8(query);
  QuietLibxmlErrors quiet;
  std::unique_ptr<xmlXPathContext, ContextDeleter> ctx(xmlXPathNewContext(context->doc));
  if (!ctx) throw std::bad_alloc();
  ctx->node = context;
  ctx->error = IgnoreXPathError;
  for (const auto& binding : doc.SelectionNamespaces()) {
    if (xmlXPathRegisterNs(ctx.get(), X(binding.first), X(binding.second)) != 0) throw std::bad_alloc();
  }
  std::unique_ptr<xmlXPathObject, ObjectDeleter> result(xmlXPathEvalExpression(X(expression), ctx.get()));
  // A syntax error, an unbound prefix or a result that is not a node-set.
  if (!result || result->type != XPATH_NODESET) return E_FAIL;
  xmlNodeSetPtr set = result->nodesetval;
  if (!set) return S_OK;
  xmlXPathNodeSetSort(set);
  out->reserve(static_cast<std::size_t>(set->nodeNr));
  for (int i = 0; i < set->nodeNr; ++i) {
    xmlNodePtr n = set->nodeTab[i];
    switch (n->type) {
      case XML_ELEMENT_NODE:
      case XML_ATTRIBUTE_NODE:
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
      case XML_DOCUMENT_NODE:
        out->push_back(n);
        break;
      default:
        break;  // namespace nodes have no DOM object here
    }
  }
  return S_OK;
}

}  // namespace msxml
}  // namespace platform
