// Secure libxml2 parsing shared by the DOM and the SAX reader: no DTD (a document
// type declaration stops the parse with an error, so no entity can be declared,
// expanded or fetched), no network, libxml2's size limits kept, element depth
// limited as MSXML 6 limits it. Errors are recorded, never printed.
//
// Both parsers run libxml2's push parser with the parser context as the SAX user
// data; the context's _private field points to the parse's ParseState.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <string>

#include "platform/wintypes.h"

namespace platform {
namespace msxml {

// MSXML 6's default maximum element depth (and libxml2's own limit).
constexpr int kMaxElementDepth = 256;
// Bytes read from a stream per parser block.
constexpr unsigned kParseBlockSize = 64 * 1024;

// Parse error codes: libxml2's error number under the XML parser's facility, and
// the stand-in's own refusals.
constexpr LONG kParseErrorBase = static_cast<LONG>(0xC00C0000u);
constexpr LONG kErrorDtdProhibited = static_cast<LONG>(0xC00CF001u);
constexpr LONG kErrorDepthExceeded = static_cast<LONG>(0xC00CF002u);
constexpr LONG kErrorObjectNotFound = static_cast<LONG>(0x800C0006u);  // INET_E_OBJECT_NOT_FOUND
constexpr LONG kErrorAccessDenied = static_cast<LONG>(0x80070005u);

struct ParseErrorInfo {
  LONG code = 0;
  std::wstring url;
  std::wstring reason;
  std::wstring srcText;
  LONG line = 0;
  LONG linepos = 0;
  LONG filepos = 0;
};

void EnsureLibxml();

// Keeps libxml2's generic error channel quiet on the calling thread while it
// lives: a few errors (failed encoding conversions) are raised without a parser
// context and would otherwise be printed.
class QuietLibxmlErrors {
 public:
  QuietLibxmlErrors();
  ~QuietLibxmlErrors();
  QuietLibxmlErrors(const QuietLibxmlErrors&) = delete;
  QuietLibxmlErrors& operator=(const QuietLibxmlErrors&) = delete;

 private:
  xmlGenericErrorFunc m_previous;
  void* m_previousContext;
};

// The state every parse keeps: its first error and the element depth.
class ParseState {
 public:
  ParseState() = default;
  ParseState(const ParseState&) = delete;
  ParseState& operator=(const ParseState&) = delete;

  bool Failed() const { return m_failed; }
  const ParseErrorInfo& Error() const { return m_error; }
  // message in UTF-8, with or without a trailing line break; line and column from 1.
  void Fail(LONG code, const char* message, int line, int column);
  // Fails at the parser's current position.
  void Fail(xmlParserCtxtPtr ctxt, LONG code, const char* message);
  // Fills the error's source text from the document's bytes.
  void AttachSource(const std::string& source);

  // Counts an element in; false (and failed) beyond the depth limit.
  bool EnterElement(xmlParserCtxtPtr ctxt);
  void LeaveElement() { --m_depth; }

  static ParseState* Of(void* ctx);

 private:
  QuietLibxmlErrors m_quiet;  // for the whole parse
  bool m_failed = false;
  ParseErrorInfo m_error;
  int m_depth = 0;
};

// Creates a push parser context with the secure options and the guards installed
// over sax (copied): document type declarations refused, errors recorded in state.
// Null when libxml2 has no memory.
xmlParserCtxtPtr CreateSecureParser(const xmlSAXHandler& sax, ParseState* state, bool ignoreEncoding,
                                    bool internNames);

// Pushes bytes; false once the parse has failed or stopped.
bool PushBytes(xmlParserCtxtPtr ctxt, ParseState& state, const char* data, std::size_t size, bool last);

// Builds a libxml2 tree from bytes pushed in blocks. Names are not interned, so
// nodes can move between documents; whitespace-only text is dropped at the end.
class TreeParser : private ParseState {
 public:
  // ignoreEncoding: the bytes are UTF-8 whatever the declaration says (loadXML).
  explicit TreeParser(bool ignoreEncoding);
  ~TreeParser();
  TreeParser(const TreeParser&) = delete;
  TreeParser& operator=(const TreeParser&) = delete;

  // False once the parse has failed; later bytes are ignored.
  bool Feed(const char* data, std::size_t size);
  // Ends the parse with a failure of the source itself (a failed read).
  void Abort(LONG code, const char* message);
  // The document; null on failure, with *error filled.
  xmlDocPtr Finish(ParseErrorInfo* error);

 private:
  xmlParserCtxtPtr m_ctxt = nullptr;
  std::string m_source;  // kept for the error's source text
};

}  // namespace msxml
}  // namespace platform
