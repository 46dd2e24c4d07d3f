// MSXML 6: the DOM (with XPath selection) and the SAX reader, as far as the system
// calls them. The classes DOMDocument60 and SAXXMLReader60 are created through
// CoCreateInstance (objidl.h). Strings are BSTRs (DOM) or counted wide strings
// that are not terminated (SAX).
//
// Behaviour the system relies on (MSXML 6 defaults):
// - Loading drops whitespace-only text (preserveWhiteSpace off, xml:space="preserve"
//   honoured), refuses DTDs and never loads an external entity or a network
//   resource; a failed load answers S_FALSE and VARIANT_FALSE and fills the parse
//   error (code, line, column, reason, source text).
// - An element's attribute map lists its namespace declarations ("xmlns",
//   "xmlns:p", namespace URI "http://www.w3.org/2000/xmlns/") among its other
//   attributes in source order (those added later at the end); setting such an
//   attribute declares the namespace.
// - selectNodes/selectSingleNode evaluate XPath 1.0 under the prefixes that the
//   document's "SelectionNamespaces" property binds; results in document order;
//   a selectNodes list is a snapshot, childNodes is live.
// - A document answers IStream: reading yields its XML (UTF-8 with a declaration),
//   bytes written into it become its new content when it is next used.
#pragma once

#include "platform/objidl.h"
#include "platform/oleaut.h"

enum DOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMElement;
struct IXMLDOMAttribute;
struct IXMLDOMParseError;

struct IXMLDOMNode : IUnknown {
  // The qualified name; "#text", "#cdata-section", "#comment", "#document".
  virtual HRESULT STDMETHODCALLTYPE get_nodeName(BSTR* name) = 0;
  // VT_BSTR for attributes, text, comments and processing instructions; VT_NULL
  // and S_FALSE for elements and documents.
  virtual HRESULT STDMETHODCALLTYPE get_nodeValue(VARIANT* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_nodeType(DOMNodeType* type) = 0;
  // S_FALSE and null for attributes, documents and unattached nodes.
  virtual HRESULT STDMETHODCALLTYPE get_parentNode(IXMLDOMNode** parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_childNodes(IXMLDOMNodeList** childList) = 0;
  // S_FALSE and null for nodes other than elements.
  virtual HRESULT STDMETHODCALLTYPE get_attributes(IXMLDOMNamedNodeMap** attributeMap) = 0;
  // E_INVALIDARG when childNode is not a child of this node.
  virtual HRESULT STDMETHODCALLTYPE removeChild(IXMLDOMNode* childNode, IXMLDOMNode** oldChild) = 0;
  // Moves newChild to the end of this node's children; a node of another document
  // is adopted. E_FAIL for a child this node cannot hold.
  virtual HRESULT STDMETHODCALLTYPE appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outNewChild) = 0;
  // S_OK and VARIANT_TRUE, or S_FALSE and VARIANT_FALSE.
  virtual HRESULT STDMETHODCALLTYPE hasChildNodes(VARIANT_BOOL* hasChild) = 0;
  // An unattached copy owned by the same document (a new document for a document).
  virtual HRESULT STDMETHODCALLTYPE cloneNode(VARIANT_BOOL deep, IXMLDOMNode** cloneRoot) = 0;
  // The text of the descendants, comments and processing instructions left out;
  // where dropped whitespace separated two pieces one blank stands between them;
  // trimmed at both ends. The value for attributes. S_FALSE (and an empty string)
  // when there is no text.
  virtual HRESULT STDMETHODCALLTYPE get_text(BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_text(BSTR text) = 0;
  // The text as a VT_BSTR (no data types are served).
  virtual HRESULT STDMETHODCALLTYPE get_nodeTypedValue(VARIANT* typedValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_xml(BSTR* xmlString) = 0;
  virtual HRESULT STDMETHODCALLTYPE selectNodes(BSTR queryString, IXMLDOMNodeList** resultList) = 0;
  // S_FALSE and null when nothing matches.
  virtual HRESULT STDMETHODCALLTYPE selectSingleNode(BSTR queryString, IXMLDOMNode** resultNode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_namespaceURI(BSTR* namespaceURI) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_prefix(BSTR* prefixString) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_baseName(BSTR* nameString) = 0;

 protected:
  ~IXMLDOMNode() = default;
};

struct IXMLDOMNodeList : IUnknown {
  // S_FALSE and null for an index outside the list.
  virtual HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** listItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_length(LONG* listLength) = 0;
  // S_FALSE and null at the end of the list.
  virtual HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** nextItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE reset() = 0;

 protected:
  ~IXMLDOMNodeList() = default;
};

struct IXMLDOMNamedNodeMap : IUnknown {
  // S_FALSE and null when the element has no attribute of that qualified name.
  virtual HRESULT STDMETHODCALLTYPE getNamedItem(BSTR name, IXMLDOMNode** namedItem) = 0;
  // Adds an attribute node, replacing one of the same name.
  virtual HRESULT STDMETHODCALLTYPE setNamedItem(IXMLDOMNode* newItem, IXMLDOMNode** nameItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_item(LONG index, IXMLDOMNode** listItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_length(LONG* listLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE nextNode(IXMLDOMNode** nextItem) = 0;
  virtual HRESULT STDMETHODCALLTYPE reset() = 0;

 protected:
  ~IXMLDOMNamedNodeMap() = default;
};

struct IXMLDOMAttribute : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_name(BSTR* attributeName) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_value(VARIANT* attributeValue) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_value(VARIANT attributeValue) = 0;

 protected:
  ~IXMLDOMAttribute() = default;
};

struct IXMLDOMElement : IXMLDOMNode {
  // Adds the attribute (replacing one of the same name); *attributeNode gets the
  // replaced attribute, or null.
  virtual HRESULT STDMETHODCALLTYPE setAttributeNode(IXMLDOMAttribute* DOMAttribute,
                                                     IXMLDOMAttribute** attributeNode) = 0;

 protected:
  ~IXMLDOMElement() = default;
};

struct IXMLDOMParseError : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_errorCode(LONG* errorCode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_url(BSTR* urlString) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_reason(BSTR* reasonString) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_srcText(BSTR* sourceString) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_line(LONG* lineNumber) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_linepos(LONG* linePosition) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_filepos(LONG* filePosition) = 0;

 protected:
  ~IXMLDOMParseError() = default;
};

struct IXMLDOMDocument : IXMLDOMNode {
  virtual HRESULT STDMETHODCALLTYPE get_documentElement(IXMLDOMElement** DOMElement) = 0;
  virtual HRESULT STDMETHODCALLTYPE createElement(BSTR tagName, IXMLDOMElement** element) = 0;
  // "xmlns" or "xmlns:p" makes a namespace declaration.
  virtual HRESULT STDMETHODCALLTYPE createAttribute(BSTR name, IXMLDOMAttribute** attribute) = 0;
  // Type: a DOMNodeType number (or its name, "element", "attribute", "text",
  // "processinginstruction"). A processing instruction is made without text.
  virtual HRESULT STDMETHODCALLTYPE createNode(VARIANT Type, BSTR name, BSTR namespaceURI, IXMLDOMNode** node) = 0;
  // xmlSource: VT_BSTR path, or VT_UNKNOWN holding an IStream or ISequentialStream
  // (read from its current position). S_FALSE and VARIANT_FALSE when it does not parse.
  virtual HRESULT STDMETHODCALLTYPE load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_parseError(IXMLDOMParseError** errorObj) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_async(VARIANT_BOOL* isAsync) = 0;
  // Stored only: every load here is synchronous.
  virtual HRESULT STDMETHODCALLTYPE put_async(VARIANT_BOOL isAsync) = 0;
  virtual HRESULT STDMETHODCALLTYPE loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) = 0;
  // destination: VT_BSTR path, or VT_UNKNOWN holding an IStream or ISequentialStream.
  // Writes UTF-8 with an XML declaration.
  virtual HRESULT STDMETHODCALLTYPE save(VARIANT destination) = 0;

 protected:
  ~IXMLDOMDocument() = default;
};

struct IXMLDOMDocument2 : IXMLDOMDocument {
  // "SelectionLanguage" ("XPath") and "SelectionNamespaces" ("xmlns:p='uri' ...").
  // E_FAIL for another name or a value the property does not take.
  virtual HRESULT STDMETHODCALLTYPE setProperty(BSTR name, VARIANT value) = 0;
  virtual HRESULT STDMETHODCALLTYPE getProperty(BSTR name, VARIANT* value) = 0;

 protected:
  ~IXMLDOMDocument2() = default;
};

// SAX.
struct ISAXLocator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getColumnNumber(int* pnColumn) = 0;
  virtual HRESULT STDMETHODCALLTYPE getLineNumber(int* pnLine) = 0;
  virtual HRESULT STDMETHODCALLTYPE getPublicId(const wchar_t** ppwchPublicId) = 0;
  virtual HRESULT STDMETHODCALLTYPE getSystemId(const wchar_t** ppwchSystemId) = 0;

 protected:
  ~ISAXLocator() = default;
};

// Valid only during the startElement call it is passed to. With the reader's
// defaults an element's namespace declarations follow its other attributes.
struct ISAXAttributes : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getLength(int* pnLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE getName(int nIndex, const wchar_t** ppwchUri, int* pcchUri,
                                            const wchar_t** ppwchLocalName, int* pcchLocalName,
                                            const wchar_t** ppwchQName, int* pcchQName) = 0;
  virtual HRESULT STDMETHODCALLTYPE getValue(int nIndex, const wchar_t** ppwchValue, int* pcchValue) = 0;

 protected:
  ~ISAXAttributes() = default;
};

struct ISAXContentHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* pLocator) = 0;
  virtual HRESULT STDMETHODCALLTYPE startDocument() = 0;
  virtual HRESULT STDMETHODCALLTYPE endDocument() = 0;
  virtual HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t* pwchPrefix, int cchPrefix,
                                                       const wchar_t* pwchUri, int cchUri) = 0;
  virtual HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t* pwchPrefix, int cchPrefix) = 0;
  virtual HRESULT STDMETHODCALLTYPE startElement(const wchar_t* pwchNamespaceUri, int cchNamespaceUri,
                                                 const wchar_t* pwchLocalName, int cchLocalName,
                                                 const wchar_t* pwchQName, int cchQName,
                                                 ISAXAttributes* pAttributes) = 0;
  virtual HRESULT STDMETHODCALLTYPE endElement(const wchar_t* pwchNamespaceUri, int cchNamespaceUri,
                                               const wchar_t* pwchLocalName, int cchLocalName,
                                               const wchar_t* pwchQName, int cchQName) = 0;
  virtual HRESULT STDMETHODCALLTYPE characters(const wchar_t* pwchChars, int cchChars) = 0;
  virtual HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t* pwchChars, int cchChars) = 0;
  virtual HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t* pwchTarget, int cchTarget,
                                                          const wchar_t* pwchData, int cchData) = 0;
  virtual HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t* pwchName, int cchName) = 0;

 protected:
  ~ISAXContentHandler() = default;
};

struct ISAXXMLReader : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE getContentHandler(ISAXContentHandler** ppHandler) = 0;
  virtual HRESULT STDMETHODCALLTYPE putContentHandler(ISAXContentHandler* pHandler) = 0;
  // varInput: VT_UNKNOWN holding an ISequentialStream or IStream (read in blocks
  // from its current position), or VT_BSTR holding the XML text. A failing HRESULT
  // of the handler stops the parse and is returned; a parse error returns its code.
  virtual HRESULT STDMETHODCALLTYPE parse(VARIANT varInput) = 0;

 protected:
  ~ISAXXMLReader() = default;
};

extern "C" {
extern const CLSID CLSID_DOMDocument60;
extern const CLSID CLSID_SAXXMLReader60;
extern const IID IID_IXMLDOMNode;
extern const IID IID_IXMLDOMNodeList;
extern const IID IID_IXMLDOMNamedNodeMap;
extern const IID IID_IXMLDOMAttribute;
extern const IID IID_IXMLDOMElement;
extern const IID IID_IXMLDOMParseError;
extern const IID IID_IXMLDOMDocument;
extern const IID IID_IXMLDOMDocument2;
extern const IID IID_ISAXLocator;
extern const IID IID_ISAXAttributes;
extern const IID IID_ISAXContentHandler;
extern const IID IID_ISAXXMLReader;
}

XPS_DECLARE_IID(IXMLDOMNode, IID_IXMLDOMNode);
XPS_DECLARE_IID(IXMLDOMNodeList, IID_IXMLDOMNodeList);
XPS_DECLARE_IID(IXMLDOMNamedNodeMap, IID_IXMLDOMNamedNodeMap);
XPS_DECLARE_IID(IXMLDOMAttribute, IID_IXMLDOMAttribute);
XPS_DECLARE_IID(IXMLDOMElement, IID_IXMLDOMElement);
XPS_DECLARE_IID(IXMLDOMParseError, IID_IXMLDOMParseError);
XPS_DECLARE_IID(IXMLDOMDocument, IID_IXMLDOMDocument);
XPS_DECLARE_IID(IXMLDOMDocument2, IID_IXMLDOMDocument2);
XPS_DECLARE_IID(ISAXLocator, IID_ISAXLocator);
XPS_DECLARE_IID(ISAXAttributes, IID_ISAXAttributes);
XPS_DECLARE_IID(ISAXContentHandler, IID_ISAXContentHandler);
XPS_DECLARE_IID(ISAXXMLReader, IID_ISAXXMLReader);
