#include "base/xps/printschema/PrintSchemaHandler.h"

#include <cerrno>
#include <climits>
#include <cwchar>
#include <new>
#include <string>

#include "base/exception/ErrorIdiom.h"
#include "base/utility/HeapWString.h"
#include "base/xps/printschema/PrintTicketQueryBuilder.h"
#include "base/xps/printschema/PrivatePrefix.h"

namespace base {
namespace xps {
namespace printschema {

namespace {

bool IsEmpty(const wchar_t* s) noexcept { return !s || !*s; }
bool IsEmpty(BSTR s) noexcept { return ::SysStringLen(s) == 0; }

bool Equal(BSTR a, BSTR b) noexcept { return ::VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ; }

// A BSTR copy of a wide string; throws CAtlException when the heap has no room.
CComBSTR Bstr(const wchar_t* s) { return CComBSTR(s ? s : L""); }
CComBSTR Bstr(const std::wstring& s) { return CComBSTR(static_cast<int>(s.size()), s.c_str()); }

constexpr const wchar_t* kXmlnsColon = L"xmlns:";
constexpr std::size_t kXmlnsColonLength = 6;

}  // namespace

PrintSchemaHandler::PrintSchemaHandler(const wchar_t* rootName, IXMLDOMDocument2* pDocument)
    : m_pDocument(pDocument), m_bstrRootName(rootName) {
  if (!m_pDocument) BASE_THROW_HRESULT(E_PENDING);
  BASE_THROW_IF_FAILED(m_pDocument->setProperty(Bstr(L"SelectionLanguage"), CComVariant(L"XPath")));
  // While the prefixes are looked for, psf means the framework namespace
  // whatever prefix the document uses.
  BASE_THROW_IF_FAILED(SetSelectionNamespace(L"psf"));

  struct Lookup {
    const wchar_t* uri;
    BSTR* prefix;
  } lookups[] = {
      {kPrintSchemaFrameworkUri, &m_bstrPsfPrefix},
      {kPrintSchemaKeywordsUri, &m_bstrPskPrefix},
      {kXmlSchemaInstanceUri, &m_bstrXsiPrefix},
      {kXmlSchemaUri, &m_bstrXsdPrefix},
  };
  for (const Lookup& lookup : lookups) {
    BASE_THROW_IF_FAILED(FindNamespacePrefix(lookup.uri, lookup.prefix));
  }

  if (GetPrivatePrefix().empty()) SetPrivatePrefix(L"ns0000");
  SetDefaultPrivatePrefix(L"ns0000");

  // From here on queries are spelled with the document's own framework prefix.
  std::wstring psf(Text(m_bstrPsfPrefix));
  const std::size_t colon = psf.find(L':');
  if (colon == std::wstring::npos) BASE_THROW_HRESULT(E_FAIL);
  psf.erase(colon, 1);
  BASE_THROW_IF_FAILED(SetSelectionNamespace(psf.c_str()));
}

PrintSchemaHandler::~PrintSchemaHandler() = default;

HRESULT PrintSchemaHandler::SetSelectionNamespace(const wchar_t* prefix) {
  utility::HeapWString text;
  if (text.Format(L"xmlns:%s='%s'", prefix, kPrintSchemaFrameworkUri) < 0) throw std::bad_alloc();
  return m_pDocument->setProperty(Bstr(L"SelectionNamespaces"), CComVariant(text.GetString()));
}

std::wstring PrintSchemaHandler::GetPrefix(int ns) const {
  const std::wstring privatePrefix = GetPrivatePrefix();
  if (IsEmpty(m_bstrPsfPrefix.m_str) || IsEmpty(m_bstrPskPrefix.m_str) || privatePrefix.empty()) {
    BASE_THROW_HRESULT(E_UNEXPECTED);
  }
  switch (ns) {
    case SchemaNamespaceKeywords:
      return Text(m_bstrPskPrefix);
    case SchemaNamespaceFramework:
      return Text(m_bstrPsfPrefix);
    case SchemaNamespacePrivate:
      return privatePrefix;
    case SchemaNamespaceFixedPrivate:
      return GetDefaultPrivatePrefix();
    default:
      BASE_THROW_HRESULT(E_INVALIDARG);
  }
}

HRESULT PrintSchemaHandler::FindNamespacePrefix(const wchar_t* namespaceUri, BSTR* pPrefix) {
  if (!pPrefix) return E_POINTER;
  if (IsEmpty(namespaceUri)) return E_INVALIDARG;

  const std::wstring rootQuery = std::wstring(L"//psf:") + Text(m_bstrRootName);
  CComPtr<IXMLDOMNode> root;
  HRESULT hr = SelectSingleNode(rootQuery.c_str(), &root);
  if (hr != S_OK) return hr;

  CComPtr<IXMLDOMNamedNodeMap> attributes;
  hr = root->get_attributes(&attributes);
  if (FAILED(hr)) return hr;
  if (!attributes) return S_FALSE;
  hr = attributes->reset();
  if (FAILED(hr)) return hr;

  const CComBSTR uri = Bstr(namespaceUri);
  CComPtr<IXMLDOMNode> match;
  for (;;) {
    CComPtr<IXMLDOMNode> attribute;
    hr = attributes->nextNode(&attribute);
    if (FAILED(hr)) return hr;
    if (!attribute) return S_FALSE;
    CComVariant value;
    hr = attribute->get_nodeValue(&value);
    if (FAILED(hr)) return hr;
    if (value.vt == VT_BSTR && Equal(value.bstrVal, uri)) {
      match = attribute;
      break;
    }
  }

  CComBSTR name;
  hr = match->get_nodeName(&name);
  if (FAILED(hr)) return hr;
  // Only a prefixed declaration names a prefix: the default declaration, or an
  // ordinary attribute holding the URI, does not.
  if (name.Length() <= kXmlnsColonLength || std::wcsncmp(name.m_str, kXmlnsColon, kXmlnsColonLength) != 0) {
    return E_FAIL;
  }
  CComBSTR prefix(static_cast<int>(name.Length() - kXmlnsColonLength), name.m_str + kXmlnsColonLength);
  prefix += L":";
  ::SysFreeString(*pPrefix);
  *pPrefix = prefix.Detach();
  return S_OK;
}

HRESULT PrintSchemaHandler::SelectSingleNode(const wchar_t* query, IXMLDOMNode** ppNode) {
  if (!ppNode) return E_POINTER;
  *ppNode = nullptr;
  if (IsEmpty(query)) return E_INVALIDARG;
  return m_pDocument->selectSingleNode(Bstr(query), ppNode);
}

HRESULT PrintSchemaHandler::SelectNodes(const wchar_t* localName, IXMLDOMNodeList** ppList) {
  if (!ppList) return E_POINTER;
  if (IsEmpty(localName)) return E_FAIL;
  *ppList = nullptr;
  const std::wstring query = std::wstring(L"//") + Text(m_bstrPsfPrefix) + localName;
  return m_pDocument->selectNodes(Bstr(query), ppList);
}

HRESULT PrintSchemaHandler::RemoveNode(IXMLDOMNode* pNode) {
  if (!pNode) return E_POINTER;
  CComPtr<IXMLDOMNode> parent;
  HRESULT hr = pNode->get_parentNode(&parent);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE || !parent) return S_FALSE;
  CComPtr<IXMLDOMNode> removed;
  hr = parent->removeChild(pNode, &removed);
  if (FAILED(hr)) return hr;
  return removed ? S_OK : E_FAIL;
}

HRESULT PrintSchemaHandler::GetAttributeText(IXMLDOMNode* pNode, const wchar_t* name, BSTR* pText) {
  if (!pNode || !pText) return E_POINTER;
  if (IsEmpty(name)) return E_INVALIDARG;
  CComPtr<IXMLDOMNamedNodeMap> attributes;
  HRESULT hr = pNode->get_attributes(&attributes);
  if (FAILED(hr) || hr == S_FALSE) return hr;
  if (!attributes) return S_FALSE;
  CComPtr<IXMLDOMNode> attribute;
  hr = attributes->getNamedItem(Bstr(name), &attribute);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE || !attribute) return S_FALSE;
  CComBSTR text;
  hr = attribute->get_text(&text);
  if (FAILED(hr)) return hr;
  ::SysFreeString(*pText);
  *pText = text.Detach();
  return hr;
}

HRESULT PrintSchemaHandler::SetAttribute(IXMLDOMElement* pElement, const wchar_t* name, const wchar_t* namespaceUri,
                                         const wchar_t* value) {
  if (!pElement || !name || !value) return E_INVALIDARG;
  CComPtr<IXMLDOMNode> node;
  HRESULT hr = m_pDocument->createNode(CComVariant(static_cast<int>(NODE_ATTRIBUTE)), Bstr(name),
                                       namespaceUri ? Bstr(namespaceUri) : CComBSTR(), &node);
  if (FAILED(hr)) return hr;
  if (!node) return E_FAIL;
  CComPtr<IXMLDOMAttribute> attribute;
  hr = node.QueryInterface(&attribute);
  if (FAILED(hr)) return hr;
  CComVariant text;
  text.vt = VT_BSTR;
  text.bstrVal = ::SysAllocString(value);
  if (!text.bstrVal) {
    text.vt = VT_EMPTY;
    return E_OUTOFMEMORY;
  }
  hr = attribute->put_value(text);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMAttribute> replaced;
  return pElement->setAttributeNode(attribute, &replaced);
}

HRESULT PrintSchemaHandler::CreateElement(const wchar_t* name, const wchar_t* namespaceUri,
                                          IXMLDOMElement** ppElement) {
  if (!name) return E_INVALIDARG;
  if (!ppElement) return E_POINTER;
  CComPtr<IXMLDOMNode> node;
  HRESULT hr = m_pDocument->createNode(CComVariant(static_cast<int>(NODE_ELEMENT)), Bstr(name),
                                       namespaceUri ? Bstr(namespaceUri) : CComBSTR(), &node);
  if (FAILED(hr)) return hr;
  if (!node) return E_FAIL;
  return node.QueryInterface(ppElement);
}

HRESULT PrintSchemaHandler::CreateScoredProperty(const wchar_t* localName, IXMLDOMElement** ppElement) {
  if (!ppElement) return E_POINTER;
  *ppElement = nullptr;
  if (IsEmpty(localName)) return E_INVALIDARG;
  const std::wstring elementName = std::wstring(Text(m_bstrPsfPrefix)) + L"ScoredProperty";
  HRESULT hr = CreateElement(elementName.c_str(), kPrintSchemaFrameworkUri, ppElement);
  if (FAILED(hr)) return hr;
  if (!*ppElement) return E_FAIL;
  const std::wstring propertyName = std::wstring(Text(m_bstrPskPrefix)) + localName;
  return SetAttribute(*ppElement, L"name", nullptr, propertyName.c_str());
}

HRESULT PrintSchemaHandler::CreateScoredPropertyValue(const wchar_t* localName, const wchar_t* typeName,
                                                      const wchar_t* valueText, IXMLDOMElement** ppElement) {
  if (!ppElement) return E_POINTER;
  if (IsEmpty(localName) || IsEmpty(typeName) || IsEmpty(valueText)) return E_INVALIDARG;
  HRESULT hr = CreateScoredProperty(localName, ppElement);
  if (FAILED(hr)) return hr;

  CComPtr<IXMLDOMElement> value;
  const std::wstring valueName = std::wstring(Text(m_bstrPsfPrefix)) + L"Value";
  hr = CreateElement(valueName.c_str(), kPrintSchemaFrameworkUri, &value);
  if (FAILED(hr)) return hr;
  if (!value) return E_FAIL;
  const std::wstring typeAttribute = std::wstring(Text(m_bstrXsiPrefix)) + L"type";
  const std::wstring typeValue = std::wstring(Text(m_bstrXsdPrefix)) + typeName;
  hr = SetAttribute(value, typeAttribute.c_str(), kXmlSchemaInstanceUri, typeValue.c_str());
  if (FAILED(hr)) return hr;
  hr = value->put_text(Bstr(valueText));
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMNode> appended;
  return (*ppElement)->appendChild(value, &appended);
}

HRESULT PrintSchemaHandler::CreateIntegerScoredProperty(const wchar_t* localName, int value,
                                                        IXMLDOMElement** ppElement) {
  if (!ppElement) return E_POINTER;
  if (IsEmpty(localName)) return E_INVALIDARG;
  const std::wstring text = std::to_wstring(value);
  return CreateScoredPropertyValue(localName, L"integer", text.c_str(), ppElement);
}

HRESULT PrintSchemaHandler::ReadTypedValue(IXMLDOMNode* pNode, CComBSTR& text) {
  CComVariant value;
  HRESULT hr = pNode->get_nodeTypedValue(&value);
  if (FAILED(hr)) return hr;
  text.Empty();
  if (value.vt == VT_BSTR && value.bstrVal) {
    text.m_str = ::SysAllocStringLen(value.bstrVal, ::SysStringLen(value.bstrVal));
    if (!text.m_str) return E_OUTOFMEMORY;
  }
  return hr;
}

HRESULT PrintSchemaHandler::GetValueText(const wchar_t* query, BSTR* pText) {
  if (!pText) return E_POINTER;
  ::SysFreeString(*pText);
  *pText = nullptr;
  if (IsEmpty(query)) return E_INVALIDARG;

  CComPtr<IXMLDOMNode> node;
  HRESULT hr = SelectSingleNode(query, &node);
  if (hr != S_OK) return hr;

  CComPtr<IXMLDOMNode> source;
  const std::wstring valueQuery = std::wstring(Text(m_bstrPsfPrefix)) + L"Value";
  CComPtr<IXMLDOMNode> value;
  if (node->selectSingleNode(Bstr(valueQuery), &value) == S_OK && value) {
    source = value;
  } else {
    const std::wstring refQuery = std::wstring(Text(m_bstrPsfPrefix)) + L"ParameterRef";
    CComPtr<IXMLDOMNode> reference;
    hr = node->selectSingleNode(Bstr(refQuery), &reference);
    if (hr != S_OK) return hr;
    if (!reference) return S_FALSE;
    CComBSTR referenceName;
    hr = GetAttributeText(reference, L"name", &referenceName);
    if (hr != S_OK) return hr;

    CComPtr<IXMLDOMNodeList> initializers;
    hr = SelectNodes(L"ParameterInit", &initializers);
    if (hr != S_OK) return hr;
    if (!initializers) return S_FALSE;
    hr = initializers->reset();
    if (FAILED(hr)) return hr;
    for (;;) {
      CComPtr<IXMLDOMNode> initializer;
      hr = initializers->nextNode(&initializer);
      if (FAILED(hr)) return hr;
      if (!initializer) return S_FALSE;
      CComBSTR name;
      hr = GetAttributeText(initializer, L"name", &name);
      if (FAILED(hr)) return hr;
      // A nameless initialiser ends the walk.
      if (hr == S_FALSE) return S_FALSE;
      if (Equal(name, referenceName)) {
        source = initializer;
        break;
      }
    }
  }

  CComBSTR text;
  hr = ReadTypedValue(source, text);
  if (FAILED(hr)) return hr;
  if (text.Length() > 0) *pText = text.Detach();
  return S_OK;
}

int PrintSchemaHandler::ToInteger(const wchar_t* text) noexcept {
  if (!text) return 0;
  // long may be wider than 32 bits: saturate to the int32 range as wcstol does
  // where long is 32-bit.
  const long value = std::wcstol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

HRESULT PrintSchemaHandler::GetIntegerValue(const wchar_t* query, int* pValue) {
  if (!pValue) return E_POINTER;
  if (IsEmpty(query)) return E_INVALIDARG;
  CComBSTR text;
  HRESULT hr = GetValueText(query, &text);
  if (hr == S_FALSE) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  if (FAILED(hr)) return hr;
  if (text.Length() == 0) return E_INVALIDARG;
  *pValue = ToInteger(text);
  return S_OK;
}

}  // namespace printschema
}  // namespace xps
}  // namespace base
