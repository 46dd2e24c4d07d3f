#include "base/xml/XmlMarger.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <list>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/exception/ErrorIdiom.h"

namespace base {
namespace xml {

namespace {

// The XML declaration, which a document holds at most once, as its first child.
bool IsXmlDeclaration(IXMLDOMNode* node) {
  DOMNodeType type = NODE_INVALID;
  BASE_THROW_IF_FAILED(node->get_nodeType(&type));
  if (type != NODE_PROCESSING_INSTRUCTION) return false;
  CComBSTR name;
  BASE_THROW_IF_FAILED(node->get_nodeName(&name));
  return name == L"xml";
}

}  // namespace

XmlMarger::XmlMarger(const IXmlNodeComparator& comparator) : m_pComparator(&comparator), m_pBaseDocument(nullptr) {}

void XmlMarger::Merge(IXMLDOMDocument* pBase, IXMLDOMDocument* pTarget) {
  if (!pBase) BASE_THROW_LOGGED(std::invalid_argument, "pBase is null.");
  if (!pTarget) BASE_THROW_LOGGED(std::invalid_argument, "pTarget is null.");
  m_pBaseDocument = pBase;
  MergeChildren(pBase, pTarget);
}

void XmlMarger::MergeChildren(IXMLDOMNode* base, IXMLDOMNode* target) {
  VARIANT_BOOL hasChildren = VARIANT_FALSE;
  BASE_THROW_IF_FAILED(base->hasChildNodes(&hasChildren));
  if (hasChildren == VARIANT_FALSE) return;  // a base node without children receives nothing
  BASE_THROW_IF_FAILED(target->hasChildNodes(&hasChildren));
  if (hasChildren == VARIANT_FALSE) return;

  CComPtr<IXMLDOMNodeList> baseChildren;
  CComPtr<IXMLDOMNodeList> targetChildren;
  BASE_THROW_IF_FAILED(base->get_childNodes(&baseChildren));
  BASE_THROW_IF_FAILED(target->get_childNodes(&targetChildren));
  LONG nBase = 0;
  LONG nTarget = 0;
  BASE_THROW_IF_FAILED(baseChildren->get_length(&nBase));
  BASE_THROW_IF_FAILED(targetChildren->get_length(&nTarget));

  // The base children, fetched once, and their keys where the comparator gives
  // them: a target child with a key meets only the base children of its key
  // (and those without one), so a level costs about nBase + nTarget steps
  // instead of nBase x nTarget comparisons. The matches, and their order, are
  // those of comparing every pair.
  std::vector<CComPtr<IXMLDOMNode>> baseNodes(static_cast<std::size_t>(nBase));
  std::vector<std::wstring> baseKeys(static_cast<std::size_t>(nBase));
  std::vector<bool> baseKeyed(static_cast<std::size_t>(nBase), false);
  std::unordered_map<std::wstring, std::vector<LONG>> byKey;
  std::vector<LONG> unkeyed;
  for (LONG j = 0; j < nBase; ++j) {
    const std::size_t k = static_cast<std::size_t>(j);
    BASE_THROW_IF_FAILED(baseChildren->get_item(j, &baseNodes[k]));
    if (!baseNodes[k]) BASE_THROW_LOGGED(std::runtime_error, "Unexpected state.");
    baseKeyed[k] = m_pComparator->Key(baseNodes[k], baseKeys[k]);
    if (baseKeyed[k]) {
      byKey[baseKeys[k]].push_back(j);
    } else {
      unkeyed.push_back(j);
    }
  }
  auto insertSorted = [](std::vector<LONG>& list, LONG j) { list.insert(std::upper_bound(list.begin(), list.end(), j), j); };
  auto erase = [](std::vector<LONG>& list, LONG j) { list.erase(std::find(list.begin(), list.end(), j)); };

  // Copies are appended after the scan: they are never compared with later target
  // children, and the base children's indices stay put meanwhile.
  std::list<CComPtr<IXMLDOMNode>> pending;
  std::vector<LONG> candidates;
  for (LONG i = 0; i < nTarget; ++i) {
    CComPtr<IXMLDOMNode> t;
    BASE_THROW_IF_FAILED(targetChildren->get_item(i, &t));
    if (!t) BASE_THROW_LOGGED(std::runtime_error, "Unexpected state.");
    std::wstring targetKey;
    const bool targetKeyed = m_pComparator->Key(t, targetKey);
    candidates.clear();
    if (targetKeyed) {
      const auto found = byKey.find(targetKey);
      const std::vector<LONG> none;
      const std::vector<LONG>& same = found == byKey.end() ? none : found->second;
      std::merge(same.begin(), same.end(), unkeyed.begin(), unkeyed.end(), std::back_inserter(candidates));
    } else {
      for (LONG j = 0; j < nBase; ++j) candidates.push_back(j);
    }
    bool matched = false;
    for (const LONG j : candidates) {
      const std::size_t k = static_cast<std::size_t>(j);
      IXMLDOMNode* b = baseNodes[k];
      // Two keyed nodes of one key match without asking.
      if (!(targetKeyed && baseKeyed[k]) && !m_pComparator->Compare(b, t)) continue;
      NamespaceAttributeMap declarations;
      CollectNamespaceAttributes(b, declarations);
      CollectNamespaceAttributes(t, declarations);
      AddAttributes(declarations, b);
      MergeChildren(b, t);
      matched = true;  // every base child that matches is merged
      if (declarations.empty()) continue;
      // New declarations may change what the node's names stand for.
      std::wstring key;
      const bool keyed = m_pComparator->Key(b, key);
      if (keyed == baseKeyed[k] && (!keyed || key == baseKeys[k])) continue;
      if (baseKeyed[k]) {
        erase(byKey[baseKeys[k]], j);
      } else {
        erase(unkeyed, j);
      }
      if (keyed) {
        insertSorted(byKey[key], j);
      } else {
        insertSorted(unkeyed, j);
      }
      baseKeyed[k] = keyed;
      baseKeys[k] = key;
    }
    if (!matched) {
      // A declaration cannot follow the base's content: the base keeps being
      // written with its own.
      if (IsXmlDeclaration(t)) continue;
      CComPtr<IXMLDOMNode> copy;
      BASE_THROW_IF_FAILED(t->cloneNode(VARIANT_TRUE, &copy));
      m_pComparator->AdaptCopy(copy, t, base);
      pending.push_back(copy);
    }
  }
  for (const CComPtr<IXMLDOMNode>& node : pending) BASE_THROW_IF_FAILED(base->appendChild(node, nullptr));
}

void XmlMarger::CollectNamespaceAttributes(IXMLDOMNode* node, NamespaceAttributeMap& map) {
  CComPtr<IXMLDOMNamedNodeMap> attributes;
  HRESULT hr = node->get_attributes(&attributes);
  if (FAILED(hr) || hr == S_FALSE || !attributes) return;  // no attribute map, such as a text node
  for (;;) {
    CComPtr<IXMLDOMNode> attribute;
    hr = attributes->nextNode(&attribute);
    if (FAILED(hr) || hr == S_FALSE || !attribute) break;
    CComBSTR name;
    CComBSTR text;
    BASE_THROW_IF_FAILED(attribute->get_nodeName(&name));
    BASE_THROW_IF_FAILED(attribute->get_text(&text));
    // Prefixed declarations only: the default declaration "xmlns" stays out.
    if (name.Length() >= 6 && std::wmemcmp(name.m_str, L"xmlns:", 6) == 0) map[name] = text;
  }
}

void XmlMarger::AddAttributes(const NamespaceAttributeMap& map, IXMLDOMNode* node) {
  if (map.empty()) return;
  if (!m_pBaseDocument) BASE_THROW_LOGGED(std::logic_error, "invalid function call sequence.");
  CComPtr<IXMLDOMNamedNodeMap> attributes;
  BASE_THROW_IF_FAILED(node->get_attributes(&attributes));
  if (!attributes) return;  // a node that holds no attributes takes no declarations
  for (const auto& entry : map) {
    CComPtr<IXMLDOMAttribute> attribute;
    BASE_THROW_IF_FAILED(m_pBaseDocument->createAttribute(entry.first, &attribute));
    CComVariant value;
    value.vt = VT_BSTR;
    value.bstrVal = entry.second.Copy();
    if (entry.second.m_str && !value.bstrVal) {
      value.vt = VT_EMPTY;
      AtlThrow(E_OUTOFMEMORY);
    }
    BASE_THROW_IF_FAILED(attribute->put_value(value));
    // A declaration that the DOM refuses is skipped.
    attributes->setNamedItem(attribute, nullptr);
  }
}

}  // namespace xml
}  // namespace base
