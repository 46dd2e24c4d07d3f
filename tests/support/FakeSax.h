// SAX attributes for tests, owned by the test (see Fake).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/windows.h"
#include "support/FakeCom.h"

namespace testsupport {

// SAX attributes over a list of (qualified name, local name, value); getName or
// getValue fails at the index failNameAt or failValueAt.
class FakeAttributes : public Fake<ISAXAttributes> {
 public:
  struct Attribute {
    std::wstring qName;
    std::wstring localName;
    std::wstring value;
  };

  FakeAttributes() = default;
  explicit FakeAttributes(std::vector<Attribute> list) : attributes(std::move(list)) {}

  HRESULT STDMETHODCALLTYPE getLength(int* pnLength) override {
    if (failLength) return E_FAIL;
    *pnLength = static_cast<int>(attributes.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getName(int nIndex, const wchar_t** ppwchUri, int* pcchUri, const wchar_t** ppwchLocalName,
                                    int* pcchLocalName, const wchar_t** ppwchQName, int* pcchQName) override {
    if (nIndex == failNameAt || nIndex < 0 || nIndex >= static_cast<int>(attributes.size())) return E_INVALIDARG;
    const Attribute& a = attributes[static_cast<std::size_t>(nIndex)];
    *ppwchUri = L"";
    *pcchUri = 0;
    *ppwchLocalName = a.localName.data();
    *pcchLocalName = static_cast<int>(a.localName.size());
    *ppwchQName = a.qName.data();
    *pcchQName = static_cast<int>(a.qName.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE getValue(int nIndex, const wchar_t** ppwchValue, int* pcchValue) override {
    if (nIndex == failValueAt || nIndex < 0 || nIndex >= static_cast<int>(attributes.size())) return E_INVALIDARG;
    const Attribute& a = attributes[static_cast<std::size_t>(nIndex)];
    *ppwchValue = a.value.data();
    *pcchValue = static_cast<int>(a.value.size());
    return S_OK;
  }

  std::vector<Attribute> attributes;
  bool failLength = false;
  int failNameAt = -1;
  int failValueAt = -1;
};

}  // namespace testsupport
