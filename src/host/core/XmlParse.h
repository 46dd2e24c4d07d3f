// Markup the host reads from files it does not trust (pipeline configurations,
// package structure, PrintTickets): parsed without network access, entity
// expansion or a document type declaration, reporting the parser's first error.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <string>

namespace host {

struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

struct XmlParse {
  XmlDocPtr doc;         // null when the markup is not well-formed or holds a DTD
  bool hasDtd = false;   // the markup is well-formed but declares a document type
  int line = 0;          // of the first error
  std::string message;   // the first error, without its line end; empty when none was reported
};

XmlParse ParseXml(const void* data, std::size_t size);

}  // namespace host
