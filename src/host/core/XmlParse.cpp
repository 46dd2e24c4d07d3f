#include "host/core/XmlParse.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <limits>
#include <new>

namespace host {

namespace {

// Keeps the parser's first error: the later ones follow from it.
void KeepFirstError(void* context, xmlErrorPtr error) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  auto* result = static_cast<XmlParse*>(parser ? parser->_private : nullptr);
  if (!result || !result->message.empty() || !error || error->level < XML_ERR_ERROR || !error->message) return;
  result->message = error->message;
  result->line = error->line;
  while (!result->message.empty() && (result->message.back() == '\n' || result->message.back() == ' ')) {
    result->message.pop_back();
  }
}

struct ParserFree {
  void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};

}  // namespace

XmlParse ParseXml(const void* data, std::size_t size) {
  XmlParse result;
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    result.message = "too large for the XML parser";
    return result;
  }
  std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
  if (!parser) throw std::bad_alloc();
  parser->_private = &result;
  parser->sax->serror = KeepFirstError;
  XmlDocPtr doc(xmlCtxtReadMemory(parser.get(), static_cast<const char*>(data), static_cast<int>(size), nullptr,
                                  nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc || !parser->wellFormed) return result;
  if (doc->intSubset) {
    result.hasDtd = true;
    return result;
  }
  result.doc = std::move(doc);
  return result;
}

}  // namespace host
