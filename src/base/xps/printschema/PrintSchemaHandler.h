// XPath access to one PrintTicket or PrintCapabilities document under the
// prefixes that its root element declares, and the feature-level operations
// built on it. A handler lives on the stack for one read or write of one
// document; it holds a reference to the document while it lives.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "base/xps/printschema/Qname.h"
#include "base/xps/printschema/SchemaNamespace.h"
#include "platform/windows.h"

namespace base {
namespace xps {
namespace printschema {

// The namespaces a Print Schema document declares.
constexpr const wchar_t* kPrintSchemaFrameworkUri =
    L"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
constexpr const wchar_t* kPrintSchemaKeywordsUri =
    L"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
constexpr const wchar_t* kXmlSchemaInstanceUri = L"http://www.w3.org/2001/XMLSchema-instance";
constexpr const wchar_t* kXmlSchemaUri = L"http://www.w3.org/2001/XMLSchema";

// Input strings: an empty string is a null pointer or one of length 0. Out
// BSTRs and interface pointers belong to the caller; an out BSTR must be null
// or a valid string, which is freed when the out is written.
class PrintSchemaHandler {
 public:
  // Binds the document for XPath and reads the four prefixes; throws
  // HresultError: E_PENDING for a null document, E_FAIL when the root element
  // named rootName is missing or declares the framework namespace only as the
  // default namespace, or the failure of the document's setProperty.
  PrintSchemaHandler(const wchar_t* rootName, IXMLDOMDocument2* pDocument);
  virtual ~PrintSchemaHandler();
  PrintSchemaHandler(const PrintSchemaHandler&) = delete;
  PrintSchemaHandler& operator=(const PrintSchemaHandler&) = delete;

  // The document's prefixes with their ':' ("psf:"), empty when the root does not
  // declare the namespace (the framework prefix never is).
  const wchar_t* GetPsfPrefix() const noexcept { return Text(m_bstrPsfPrefix); }
  const wchar_t* GetPskPrefix() const noexcept { return Text(m_bstrPskPrefix); }
  const wchar_t* GetXsiPrefix() const noexcept { return Text(m_bstrXsiPrefix); }
  const wchar_t* GetXsdPrefix() const noexcept { return Text(m_bstrXsdPrefix); }
  const wchar_t* GetRootName() const noexcept { return Text(m_bstrRootName); }

  // The prefix of a SchemaNamespace id, ':' included: 0 keywords, 1 framework,
  // 2 driver-private, 3 fixed private ("ns0000:"). Throws HresultError with
  // E_UNEXPECTED while the framework, keywords or driver-private prefix is empty
  // (whatever the id), E_INVALIDARG for another id.
  std::wstring GetPrefix(int ns) const;

  // The prefix (plus ':') that the root element declares for the URI: S_FALSE
  // when it declares none or the root is missing (out untouched); E_FAIL when the
  // first attribute holding the URI is not a prefixed declaration.
  HRESULT FindNamespacePrefix(const wchar_t* namespaceUri, BSTR* pPrefix);

  // S_OK with the node, S_FALSE when nothing matches.
  HRESULT SelectSingleNode(const wchar_t* query, IXMLDOMNode** ppNode);
  // Every element of the framework namespace with that local name.
  HRESULT SelectNodes(const wchar_t* localName, IXMLDOMNodeList** ppList);
  // Detaches the node: S_FALSE when it has no parent.
  HRESULT RemoveNode(IXMLDOMNode* pNode);
  // S_FALSE (out untouched) when the node has no such attribute.
  HRESULT GetAttributeText(IXMLDOMNode* pNode, const wchar_t* name, BSTR* pText);
  // namespaceUri null: no namespace.
  HRESULT SetAttribute(IXMLDOMElement* pElement, const wchar_t* name, const wchar_t* namespaceUri,
                       const wchar_t* value);
  // An unattached element of the framework namespace.
  HRESULT CreateElement(const wchar_t* name, const wchar_t* namespaceUri, IXMLDOMElement** ppElement);
  // Unattached framework ScoredProperty named keywords prefix + localName.
  HRESULT CreateScoredProperty(const wchar_t* localName, IXMLDOMElement** ppElement);
  // The same holding a Value of XML Schema type typeName with the text.
  HRESULT CreateScoredPropertyValue(const wchar_t* localName, const wchar_t* typeName, const wchar_t* valueText,
                                    IXMLDOMElement** ppElement);
  HRESULT CreateIntegerScoredProperty(const wchar_t* localName, int value, IXMLDOMElement** ppElement);

  // The text of the selected node's Value child, or of the ParameterInit that its
  // ParameterRef names: S_FALSE when nothing is selected or the reference does
  // not resolve; S_OK with a null text for an empty value.
  HRESULT GetValueText(const wchar_t* query, BSTR* pText);
  // GetValueText converted as wcstol does (base 10, saturating at the int32
  // range): HRESULT_FROM_WIN32(ERROR_NOT_FOUND) when nothing is found,
  // E_INVALIDARG for a value without text; the out is untouched on failure.
  HRESULT GetIntegerValue(const wchar_t* query, int* pValue);

  // Feature operations. Each name is a local name with the namespace id whose
  // prefix GetPrefix gives; HresultError of GetPrefix passes to the caller.

  // The first feature of the family (vector order) whose option name can be
  // read, trying the option namespace ids in ascending order; the option Qname
  // carries the id being tried. False with the outs untouched when none.
  bool FindFeatureOption(const std::vector<Qname>& features, const std::set<int>& optionNamespaces, Qname& feature,
                         Qname& option);
  bool HasFeatureOption(const std::vector<Qname>& features, const std::set<int>& optionNamespaces);
  // The feature's first Option name, or the value of its OptionName scored
  // property when that comes first, prefix removed.
  HRESULT GetOptionName(const wchar_t* featureName, BSTR* pOptionName, int featureNs, int optionNs);
  // Removes the first occurrence of the first prefix of the ids 0 to 3 that the
  // name holds.
  HRESULT StripPrefix(BSTR* pName);
  // S_OK when a feature of that name under the keywords prefix is in the ticket.
  HRESULT HasKeywordFeature(const wchar_t* featureName);
  // The value of a keywords-namespace scored property anywhere below the feature.
  HRESULT GetScoredPropertyValue(const wchar_t* featureName, const wchar_t* propertyName, BSTR* pValue,
                                 int featureNs);
  HRESULT GetScoredPropertyInteger(const wchar_t* featureName, const wchar_t* propertyName, int* pValue,
                                   int featureNs);
  // Each feature under its own namespace id, stopping at the first failure.
  void RemoveFeatures(const std::vector<Qname>& features);
  // Every feature of that name and the ParameterInits no reference uses any
  // more; S_FALSE when none is left.
  HRESULT RemoveFeature(const wchar_t* featureName, int featureNs);
  HRESULT RemoveUnreferencedParameterInits(IXMLDOMNodeList* pReferences, IXMLDOMNodeList* pInitializers);
  HRESULT RemoveAllParameterInits(IXMLDOMNodeList* pInitializers);
  // An unattached Feature holding an Option (nameless, or named). The elements
  // are the caller's also when a later step fails.
  HRESULT CreateFeature(const wchar_t* featureName, IXMLDOMElement** ppFeature, IXMLDOMElement** ppOption,
                        int featureNs);
  HRESULT CreateFeatureOption(const wchar_t* featureName, const wchar_t* optionName, IXMLDOMElement** ppFeature,
                              IXMLDOMElement** ppOption, int featureNs, int optionNs);
  // Appends the node as the last child of the document element of that name
  // (E_FAIL when the document element has another name).
  HRESULT AppendToRoot(const wchar_t* rootName, IXMLDOMNode* pNode);

  // wcstol with base 10, saturated to the int32 range: white space, a sign, the
  // digits up to the first other character; no digits give 0.
  static int ToInteger(const wchar_t* text) noexcept;

 private:
  static const wchar_t* Text(const CComBSTR& s) noexcept { return s.m_str ? s.m_str : L""; }
  HRESULT SetSelectionNamespace(const wchar_t* prefix);
  HRESULT ReadTypedValue(IXMLDOMNode* pNode, CComBSTR& text);

  CComPtr<IXMLDOMDocument2> m_pDocument;
  CComBSTR m_bstrRootName;
  CComBSTR m_bstrXsdPrefix;
  CComBSTR m_bstrXsiPrefix;
  CComBSTR m_bstrPsfPrefix;
  CComBSTR m_bstrPskPrefix;
};

class PrintTicketHandler : public PrintSchemaHandler {
 public:
  explicit PrintTicketHandler(IXMLDOMDocument2* pDocument) : PrintSchemaHandler(L"PrintTicket", pDocument) {}
};

class PrintCapabilitiesHandler : public PrintSchemaHandler {
 public:
  explicit PrintCapabilitiesHandler(IXMLDOMDocument2* pDocument)
      : PrintSchemaHandler(L"PrintCapabilities", pDocument) {}
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
