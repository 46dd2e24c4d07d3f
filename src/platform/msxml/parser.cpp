#include "parser.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

#include <limits>
#include <mutex>

#include "platform/utf8.h"
#include "tree.h"

namespace platform {
namespace msxml {

void EnsureLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

namespace {
void IgnoreGenericError(void*, const char*, ...) {}
}  // namespace

QuietLibxmlErrors::QuietLibxmlErrors() : m_previous(xmlGenericError), m_previousContext(xmlGenericErrorContext) {
  xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
}

QuietLibxmlErrors::~QuietLibxmlErrors() { xmlSetGenericErrorFunc(m_previousContext, m_previous); }

void ParseState::Fail(LONG code, const char* message, int line, int column) {
  if (m_failed) return;
  m_failed = true;
  m_error.code = code;
  std::string text = message ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  m_error.reason = platform::FromUtf8(text) + L"\r\n";
  m_error.line = line;
  m_error.linepos = column;
}

void ParseState::Fail(xmlParserCtxtPtr ctxt, LONG code, const char* message) {
  Fail(code, message, xmlSAX2GetLineNumber(ctxt), xmlSAX2GetColumnNumber(ctxt));
}

void ParseState::AttachSource(const std::string& source) {
  if (!m_failed || m_error.line <= 0) return;
  std::size_t start = 0;
  for (LONG l = 1; l < m_error.line; ++l) {
    start = source.find('\n', start);
    if (start == std::string::npos) return;
    ++start;
  }
  std::size_t end = source.find('\n', start);
  if (end == std::string::npos) end = source.size();
  if (end > start && source[end - 1] == '\r') --end;
  m_error.srcText = platform::FromUtf8(std::string_view(source).substr(start, end - start));
  const std::size_t column = m_error.linepos > 0 ? static_cast<std::size_t>(m_error.linepos - 1) : 0;
  const std::size_t pos = start + column;
  m_error.filepos = pos > static_cast<std::size_t>(std::numeric_limits<LONG>::max())
                        ? std::numeric_limits<LONG>::max()
                        : static_cast<LONG>(pos);
}

bool ParseState::EnterElement(xmlParserCtxtPtr ctxt) {
  if (++m_depth > kMaxElementDepth) {
    Fail(ctxt, kErrorDepthExceeded, "The maximum element depth was exceeded.");
    return false;
  }
  return true;
}

ParseState* ParseState::Of(void* ctx) {
  return static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

namespace {

void RefuseDocumentType(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  ParseState::Of(ctx)->Fail(ctxt, kErrorDtdProhibited, "DTD is prohibited.");
  xmlStopParser(ctxt);
}

void RecordError(void* ctx, xmlErrorPtr error) {
  if (!error || error->level < XML_ERR_ERROR) return;  // warnings pass
  // Namespace errors leave libxml2's parse going; they fail the load all the same.
  // The SAX callbacks stop the parser at their next call (stopping it from inside
  // the error report is not safe).
  ParseState::Of(ctx)->Fail(kParseErrorBase | (error->code & 0xFFFF), error->message, error->line, error->int2);
}

}  // namespace

xmlParserCtxtPtr CreateSecureParser(const xmlSAXHandler& sax, ParseState* state, bool ignoreEncoding,
                                    bool internNames) {
  EnsureLibxml();
  xmlSAXHandler guarded = sax;
  guarded.initialized = XML_SAX2_MAGIC;
  guarded.internalSubset = RefuseDocumentType;
  guarded.externalSubset = RefuseDocumentType;
  guarded.serror = RecordError;
  guarded.error = nullptr;
  guarded.warning = nullptr;
  guarded.fatalError = nullptr;
  // No entity is ever resolved or fetched; without a DTD none can be declared.
  guarded.resolveEntity = nullptr;
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&guarded, nullptr, nullptr, 0, nullptr);
  if (!ctxt) return nullptr;
  ctxt->userData = ctxt;
  ctxt->_private = state;
  int options = XML_PARSE_NONET | XML_PARSE_NOWARNING;
  // Left out on purpose: XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR and
  // XML_PARSE_HUGE, so entities stay unexpanded, nothing external is loaded and
  // libxml2's limits stay on.
  if (!internNames) options |= XML_PARSE_NODICT;
  if (ignoreEncoding) options |= XML_PARSE_IGNORE_ENC;
  xmlCtxtUseOptions(ctxt, options);
  return ctxt;
}

bool PushBytes(xmlParserCtxtPtr ctxt, ParseState& state, const char* data, std::size_t size, bool last) {
  // libxml2 takes int-sized chunks.
  constexpr std::size_t kMaxChunk = 1u << 30;
  do {
    if (state.Failed() || ctxt->instate == XML_PARSER_EOF) return false;
    const std::size_t n = size < kMaxChunk ? size : kMaxChunk;
    const bool end = last && n == size;
    // The result is looked at only for a failed conversion from the document's
    // encoding: libxml2 then halts the parse without reporting an error. Other
    // errors reach the state through the error callback, and a tree parse also
    // checks wellFormed.
    const int result = xmlParseChunk(ctxt, data, static_cast<int>(n), end ? 1 : 0);
    if (result == XML_ERR_INVALID_ENCODING) {
      state.Fail(ctxt, kParseErrorBase | XML_ERR_INVALID_ENCODING,
                 "The document's bytes cannot be read in its encoding.");
    }
    data += n;
    size -= n;
  } while (size > 0);
  return !state.Failed() && ctxt->instate != XML_PARSER_EOF;
}

namespace {

void TreeStartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                        int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                        const xmlChar** attributes) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  ParseState* state = ParseState::Of(ctx);
  if (state->Failed() || !state->EnterElement(ctxt)) {
    xmlStopParser(ctxt);
    return;
  }
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted,
                        attributes);
  // The whole start tag is still in the input (the push parser takes a tag only
  // once it is complete), and the parser stands at its end.
  xmlNodePtr element = ctxt->node;
  if (!element || element->type != XML_ELEMENT_NODE || (!element->properties && !element->nsDef)) return;
  const xmlChar* end = ctxt->input->cur;
  const xmlChar* start = end;
  while (start > ctxt->input->base && *start != '<') --start;
  if (*start != '<') start = end;
  tree::StampSourceOrder(element, start, static_cast<std::size_t>(end - start));
}

void TreeEndElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  ParseState::Of(ctx)->LeaveElement();
  xmlSAX2EndElementNs(ctx, localname, prefix, uri);
}

}  // namespace

TreeParser::TreeParser(bool ignoreEncoding) {
  xmlSAXHandler sax;
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = TreeStartElementNs;
  sax.endElementNs = TreeEndElementNs;
  m_ctxt = CreateSecureParser(sax, this, ignoreEncoding, false);
  if (!m_ctxt) Fail(static_cast<LONG>(0x8007000Eu), "Out of memory.", 0, 0);
}

TreeParser::~TreeParser() {
  if (m_ctxt) {
    if (m_ctxt->myDoc) xmlFreeDoc(m_ctxt->myDoc);
    m_ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(m_ctxt);
  }
}

bool TreeParser::Feed(const char* data, std::size_t size) {
  if (Failed() || size == 0) return !Failed();
  m_source.append(data, size);
  return PushBytes(m_ctxt, *this, data, size, false);
}

void TreeParser::Abort(LONG code, const char* message) { Fail(code, message, 0, 0); }

xmlDocPtr TreeParser::Finish(ParseErrorInfo* error) {
  if (!Failed()) PushBytes(m_ctxt, *this, nullptr, 0, true);
  if (!Failed() && (!m_ctxt->wellFormed || !m_ctxt->myDoc)) {
    const xmlError* err = xmlCtxtGetLastError(m_ctxt);
    Fail(kParseErrorBase | ((err ? err->code : XML_ERR_DOCUMENT_EMPTY) & 0xFFFF),
         err && err->message ? err->message : "The document is not well-formed.", err ? err->line : 0,
         err ? err->int2 : 0);
  }
  if (Failed()) {
    AttachSource(m_source);
    if (error) *error = Error();
    return nullptr;
  }
  xmlDocPtr doc = m_ctxt->myDoc;
  m_ctxt->myDoc = nullptr;
  try {
    tree::DropWhitespace(doc);
    // libxml2 keeps no node for the declaration (standalone is -1 without one).
    if (doc->standalone != -1) {
      std::string content = tree::DeclarationContent(m_source);
      if (content.empty()) content = tree::DeclarationContent(doc);
      tree::AddDeclarationNode(doc, content);
    }
  } catch (...) {
    xmlFreeDoc(doc);
    throw;
  }
  if (error) *error = ParseErrorInfo();
  return doc;
}

}  // namespace msxml
}  // namespace platform
