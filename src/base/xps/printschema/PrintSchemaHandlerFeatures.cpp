// The feature-level operations of PrintSchemaHandler: find, read, remove and
// create features and options of a PrintTicket.
#include <string>

#include "base/xps/printschema/PrintSchemaHandler.h"
#include "base/xps/printschema/PrintTicketQueryBuilder.h"

namespace base {
namespace xps {
namespace printschema {

namespace {

bool IsEmpty(const wchar_t* s) noexcept { return !s || !*s; }

bool Equal(BSTR a, BSTR b) noexcept { return ::VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0) == VARCMP_EQ; }

constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

}  // namespace

HRESULT PrintSchemaHandler::GetOptionName(const wchar_t* featureName, BSTR* pOptionName, int featureNs,
                                          int optionNs) {
  if (!pOptionName) return E_POINTER;
  if (IsEmpty(featureName)) return E_INVALIDARG;
  const std::wstring featurePrefix = GetPrefix(featureNs);
  const std::wstring optionPrefix = GetPrefix(optionNs);

  PrintTicketQueryBuilder builder(GetPsfPrefix());
  HRESULT hr = builder.AppendFeature(featurePrefix.c_str(), featureName);
  if (SUCCEEDED(hr)) hr = builder.AppendOption(optionPrefix.c_str());
  if (FAILED(hr)) return hr;

  CComPtr<IXMLDOMNode> node;
  hr = SelectSingleNode(builder.GetQueryText(), &node);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE || !node) return kNotFound;

  CComBSTR name;
  hr = GetAttributeText(node, L"name", &name);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) {
    // The OptionName value, or an option without a name: its text.
    hr = ReadTypedValue(node, name);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return kNotFound;
  }
  hr = StripPrefix(&name);
  if (FAILED(hr)) return hr;
  ::SysFreeString(*pOptionName);
  *pOptionName = name.Detach();
  return hr;
}

HRESULT PrintSchemaHandler::StripPrefix(BSTR* pName) {
  if (!pName) return E_POINTER;
  if (::SysStringLen(*pName) == 0) return E_INVALIDARG;
  const std::wstring name(*pName, ::SysStringLen(*pName));
  for (int ns = SchemaNamespaceKeywords; ns <= SchemaNamespaceFixedPrivate; ++ns) {
    const std::wstring prefix = GetPrefix(ns);
    const std::size_t at = prefix.empty() ? std::wstring::npos : name.find(prefix);
    if (at == std::wstring::npos) continue;
    std::wstring stripped = name;
    stripped.erase(at, prefix.size());
    BSTR fresh = ::SysAllocStringLen(stripped.c_str(), static_cast<UINT>(stripped.size()));
    if (!fresh) return E_OUTOFMEMORY;
    ::SysFreeString(*pName);
    *pName = fresh;
    break;
  }
  return S_OK;
}

bool PrintSchemaHandler::FindFeatureOption(const std::vector<Qname>& features, const std::set<int>& optionNamespaces,
                                           Qname& feature, Qname& option) {
  for (const Qname& candidate : features) {
    for (int optionNs : optionNamespaces) {
      CComBSTR name;
      if (FAILED(GetOptionName(candidate.localName.c_str(), &name, candidate.ns, optionNs))) continue;
      feature = candidate;
      option = Qname{optionNs, std::wstring(name.m_str ? name.m_str : L"", name.Length())};
      return true;
    }
  }
  return false;
}

bool PrintSchemaHandler::HasFeatureOption(const std::vector<Qname>& features, const std::set<int>& optionNamespaces) {
  Qname feature;
  Qname option;
  return FindFeatureOption(features, optionNamespaces, feature, option);
}

HRESULT PrintSchemaHandler::HasKeywordFeature(const wchar_t* featureName) {
  if (IsEmpty(featureName)) return E_INVALIDARG;
  // The keywords prefix itself: an undeclared keywords namespace leaves the bare name.
  PrintTicketQueryBuilder builder(GetPsfPrefix());
  HRESULT hr = builder.AppendFeature(GetPskPrefix(), featureName);
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMNode> node;
  hr = SelectSingleNode(builder.GetQueryText(), &node);
  if (FAILED(hr)) return hr;
  return hr == S_OK && node ? S_OK : kNotFound;
}

HRESULT PrintSchemaHandler::GetScoredPropertyValue(const wchar_t* featureName, const wchar_t* propertyName,
                                                   BSTR* pValue, int featureNs) {
  if (!pValue) return E_POINTER;
  ::SysFreeString(*pValue);
  *pValue = nullptr;
  if (IsEmpty(propertyName) || IsEmpty(featureName)) return E_INVALIDARG;
  const std::wstring featurePrefix = GetPrefix(featureNs);
  const std::wstring keywordsPrefix = GetPrefix(SchemaNamespaceKeywords);
  PrintTicketQueryBuilder builder(GetPsfPrefix());
  HRESULT hr = builder.AppendFeature(featurePrefix.c_str(), featureName);
  if (SUCCEEDED(hr)) hr = builder.AppendScoredProperty(keywordsPrefix.c_str(), propertyName);
  if (FAILED(hr)) return hr;

  CComBSTR value;
  hr = GetValueText(builder.GetQueryText(), &value);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) return kNotFound;
  hr = StripPrefix(&value);
  if (FAILED(hr)) return hr;
  *pValue = value.Detach();
  return hr;
}

HRESULT PrintSchemaHandler::GetScoredPropertyInteger(const wchar_t* featureName, const wchar_t* propertyName,
                                                     int* pValue, int featureNs) {
  if (!pValue) return E_POINTER;
  if (IsEmpty(featureName) || IsEmpty(propertyName)) return E_INVALIDARG;
  CComBSTR value;
  const HRESULT hr = GetScoredPropertyValue(featureName, propertyName, &value, featureNs);
  if (FAILED(hr)) return hr;
  *pValue = ToInteger(value);
  return hr;
}

void PrintSchemaHandler::RemoveFeatures(const std::vector<Qname>& features) {
  for (const Qname& feature : features) {
    if (FAILED(RemoveFeature(feature.localName.c_str(), feature.ns))) return;
  }
}

HRESULT PrintSchemaHandler::RemoveFeature(const wchar_t* featureName, int featureNs) {
  if (IsEmpty(featureName)) return E_INVALIDARG;
  const std::wstring prefix = GetPrefix(featureNs);
  PrintTicketQueryBuilder builder(GetPsfPrefix());
  HRESULT hr = builder.AppendFeature(prefix.c_str(), featureName);
  if (FAILED(hr)) return hr;

  for (;;) {
    CComPtr<IXMLDOMNode> feature;
    hr = SelectSingleNode(builder.GetQueryText(), &feature);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE || !feature) return S_FALSE;
    hr = RemoveNode(feature);
    if (FAILED(hr)) return hr;
    // A selected feature that cannot be detached would be selected again forever.
    if (hr != S_OK) return hr;

    CComPtr<IXMLDOMNodeList> initializers;
    hr = SelectNodes(L"ParameterInit", &initializers);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || !initializers) continue;
    CComPtr<IXMLDOMNodeList> references;
    hr = SelectNodes(L"ParameterRef", &references);
    if (FAILED(hr)) return hr;
    if (hr != S_OK || !references) continue;
    hr = RemoveUnreferencedParameterInits(references, initializers);
    if (FAILED(hr)) return hr;
  }
}

HRESULT PrintSchemaHandler::RemoveUnreferencedParameterInits(IXMLDOMNodeList* pReferences,
                                                             IXMLDOMNodeList* pInitializers) {
  if (!pReferences || !pInitializers) return E_POINTER;
  LONG referenceCount = 0;
  HRESULT hr = pReferences->get_length(&referenceCount);
  if (SUCCEEDED(hr) && referenceCount == 0) return RemoveAllParameterInits(pInitializers);
  if (FAILED(hr)) return hr;

  LONG initializerCount = 0;
  hr = pInitializers->get_length(&initializerCount);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < initializerCount && SUCCEEDED(hr); ++i) {
    CComPtr<IXMLDOMNode> initializer;
    hr = pInitializers->get_item(i, &initializer);
    if (FAILED(hr)) return hr;
    if (!initializer) continue;
    CComBSTR name;
    hr = GetAttributeText(initializer, L"name", &name);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) continue;  // a nameless initialiser stays

    bool referenced = false;
    for (LONG j = 0; j < referenceCount && !referenced; ++j) {
      CComPtr<IXMLDOMNode> reference;
      hr = pReferences->get_item(j, &reference);
      if (FAILED(hr)) return hr;
      if (!reference) continue;
      CComBSTR referenceName;
      hr = GetAttributeText(reference, L"name", &referenceName);
      if (FAILED(hr)) return hr;
      if (hr == S_FALSE) continue;
      referenced = Equal(name, referenceName);
    }
    if (!referenced) hr = RemoveNode(initializer);
  }
  return hr;
}

HRESULT PrintSchemaHandler::RemoveAllParameterInits(IXMLDOMNodeList* pInitializers) {
  if (!pInitializers) return E_POINTER;
  LONG count = 0;
  HRESULT hr = pInitializers->get_length(&count);
  if (FAILED(hr)) return hr;
  hr = S_OK;
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IXMLDOMNode> initializer;
    hr = pInitializers->get_item(i, &initializer);
    if (FAILED(hr)) return hr;
    if (!initializer) continue;
    hr = RemoveNode(initializer);
    if (FAILED(hr)) return hr;
  }
  return hr;
}

HRESULT PrintSchemaHandler::CreateFeature(const wchar_t* featureName, IXMLDOMElement** ppFeature,
                                          IXMLDOMElement** ppOption, int featureNs) {
  if (!ppFeature || !ppOption) return E_POINTER;
  *ppFeature = nullptr;
  *ppOption = nullptr;
  if (IsEmpty(featureName)) return E_INVALIDARG;
  const std::wstring psf(GetPsfPrefix());
  HRESULT hr = CreateElement((psf + L"Feature").c_str(), kPrintSchemaFrameworkUri, ppFeature);
  if (FAILED(hr)) return hr;
  hr = CreateElement((psf + L"Option").c_str(), kPrintSchemaFrameworkUri, ppOption);
  if (FAILED(hr)) return hr;
  if (!*ppFeature || !*ppOption) return E_FAIL;
  hr = SetAttribute(*ppFeature, L"name", nullptr, (GetPrefix(featureNs) + featureName).c_str());
  if (FAILED(hr)) return hr;
  CComPtr<IXMLDOMNode> appended;
  return (*ppFeature)->appendChild(*ppOption, &appended);
}

HRESULT PrintSchemaHandler::CreateFeatureOption(const wchar_t* featureName, const wchar_t* optionName,
                                                IXMLDOMElement** ppFeature, IXMLDOMElement** ppOption, int featureNs,
                                                int optionNs) {
  if (!ppFeature || !ppOption) return E_POINTER;
  if (IsEmpty(featureName) || IsEmpty(optionName)) return E_INVALIDARG;
  const HRESULT hr = CreateFeature(featureName, ppFeature, ppOption, featureNs);
  if (FAILED(hr)) return hr;
  return SetAttribute(*ppOption, L"name", nullptr, (GetPrefix(optionNs) + optionName).c_str());
}

HRESULT PrintSchemaHandler::AppendToRoot(const wchar_t* rootName, IXMLDOMNode* pNode) {
  if (!pNode) return E_POINTER;
  if (IsEmpty(rootName)) return E_INVALIDARG;
  CComPtr<IXMLDOMNode> root;
  HRESULT hr = SelectSingleNode((std::wstring(GetPsfPrefix()) + rootName).c_str(), &root);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE || !root) return E_FAIL;
  CComPtr<IXMLDOMNode> appended;
  return root->appendChild(pNode, &appended);
}

}  // namespace printschema
}  // namespace xps
}  // namespace base
