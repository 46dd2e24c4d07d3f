#include "host/printer/PipelineConfig.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <limits>
#include <memory>

#include "host/files/FileAccess.h"
#include "host/core/HostError.h"
#include "host/core/XmlParse.h"
#include "platform/utf8.h"

namespace host {

namespace {

std::string Attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return std::string();
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

bool IsElement(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

GUID ParseGuid(const std::string& text, const std::string& what, const std::string& source) {
  GUID g;
  if (FAILED(::CLSIDFromString(platform::FromUtf8(text).c_str(), &g))) {
    throw HostError(CO_E_CLASSSTRING, source + ": " + what + " \"" + text + "\" is not a GUID in braces");
  }
  return g;
}

}  // namespace

StreamKind KindOf(REFIID iid) {
  return (IsEqualIID(iid, IID_IXpsDocumentProvider) || IsEqualIID(iid, IID_IXpsDocumentConsumer)) ? StreamKind::Parts
                                                                                                   : StreamKind::Bytes;
}

bool IsReaderInterface(REFIID iid) {
  return IsEqualIID(iid, IID_IPrintReadStream) || IsEqualIID(iid, IID_IXpsDocumentProvider);
}

bool IsWriterInterface(REFIID iid) {
  return IsEqualIID(iid, IID_IPrintWriteStream) || IsEqualIID(iid, IID_IXpsDocumentConsumer);
}

std::string InterfaceName(REFIID iid) {
  if (IsEqualIID(iid, IID_IPrintReadStream)) return "IPrintReadStream";
  if (IsEqualIID(iid, IID_IPrintWriteStream)) return "IPrintWriteStream";
  if (IsEqualIID(iid, IID_IXpsDocumentProvider)) return "IXpsDocumentProvider";
  if (IsEqualIID(iid, IID_IXpsDocumentConsumer)) return "IXpsDocumentConsumer";
  wchar_t text[40];
  ::StringFromGUID2(iid, text, 40);
  return platform::ToUtf8(text);
}

PipelineConfig PipelineConfig::Load(const std::string& path) {
  return Parse(ReadLimitedFile(path, "pipeline configuration", kConfigFileLimit), path);
}

PipelineConfig PipelineConfig::Parse(const std::string& xml, const std::string& source) {
  if (xml.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw HostError(HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), source + ": too large for the XML parser");
  }
  // No network, no entity expansion, no DTD: the configuration is plain markup.
  const XmlParse parsed = ParseXml(xml.data(), xml.size());
  if (parsed.hasDtd) throw HostError(E_INVALIDARG, source + ": a document type declaration is not allowed");
  if (!parsed.doc) {
    const std::string why = parsed.message.empty() ? "not well-formed XML" : parsed.message;
    throw HostError(E_INVALIDARG, source + ":" + std::to_string(parsed.line) + ": " + why);
  }
  xmlDoc* const doc = parsed.doc.get();
  xmlNode* root = xmlDocGetRootElement(doc);
  if (!root || !IsElement(root, "Filters")) throw HostError(E_INVALIDARG, source + ": the root element must be Filters");

  PipelineConfig config;
  for (xmlNode* node = root->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (!IsElement(node, "Filter")) {
      throw HostError(E_INVALIDARG, source + ": unexpected element " + reinterpret_cast<const char*>(node->name));
    }
    FilterSpec spec;
    spec.dll = Attribute(node, "dll");
    spec.name = Attribute(node, "name");
    const std::string label = "filter " + std::to_string(config.filters.size() + 1) +
                              (spec.name.empty() ? std::string() : " (" + spec.name + ")");
    if (spec.dll.empty()) throw HostError(E_INVALIDARG, source + ": " + label + " names no dll");
    // A module is a file of the driver; a path could load code from anywhere.
    if (spec.dll.find('/') != std::string::npos || spec.dll.find('\\') != std::string::npos || spec.dll == "." ||
        spec.dll == "..") {
      throw HostError(E_INVALIDARG, source + ": " + label + ": dll must be a file name, not a path: " + spec.dll);
    }
    if (spec.name.empty()) spec.name = spec.dll;
    spec.clsid = ParseGuid(Attribute(node, "clsid"), label + " clsid", source);
    bool haveInput = false;
    bool haveOutput = false;
    for (xmlNode* child = node->children; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      if (IsElement(child, "Input") && !haveInput) {
        spec.input = ParseGuid(Attribute(child, "guid"), label + " input", source);
        haveInput = true;
      } else if (IsElement(child, "Output") && !haveOutput) {
        spec.output = ParseGuid(Attribute(child, "guid"), label + " output", source);
        haveOutput = true;
      } else {
        throw HostError(E_INVALIDARG, source + ": " + label + ": unexpected element " +
                                          reinterpret_cast<const char*>(child->name));
      }
    }
    if (!haveInput || !haveOutput) throw HostError(E_INVALIDARG, source + ": " + label + " needs an Input and an Output");
    if (!IsReaderInterface(spec.input)) {
      throw HostError(E_NOINTERFACE, source + ": " + label + ": input " + InterfaceName(spec.input) +
                                         " is not IPrintReadStream or IXpsDocumentProvider");
    }
    if (!IsWriterInterface(spec.output)) {
      throw HostError(E_NOINTERFACE, source + ": " + label + ": output " + InterfaceName(spec.output) +
                                         " is not IPrintWriteStream or IXpsDocumentConsumer");
    }
    config.filters.push_back(spec);
  }
  if (config.filters.empty()) throw HostError(E_INVALIDARG, source + ": the pipeline has no filter");
  return config;
}

}  // namespace host
