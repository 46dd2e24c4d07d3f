#include "base/xps/printschema/PrintTicketQueryBuilder.h"

#include <string>

namespace base {
namespace xps {
namespace printschema {

namespace {

const wchar_t* OrEmpty(const wchar_t* s) noexcept { return s ? s : L""; }

}  // namespace

PrintTicketQueryBuilder::PrintTicketQueryBuilder(const wchar_t* psfPrefix, const wchar_t* query)
    : m_bstrQuery(query), m_bstrPsfPrefix(psfPrefix) {}

HRESULT PrintTicketQueryBuilder::AppendStep(const wchar_t* element, const wchar_t* prefix,
                                            const wchar_t* localName) {
  if (m_bstrPsfPrefix.Length() == 0) return E_FAIL;
  std::wstring step;
  step.append(L"//").append(m_bstrPsfPrefix.m_str).append(element).append(L"[@name = \"");
  step.append(OrEmpty(prefix)).append(OrEmpty(localName)).append(L"\"]");
  return m_bstrQuery.Append(step.c_str(), static_cast<int>(step.size()));
}

HRESULT PrintTicketQueryBuilder::AppendFeature(const wchar_t* prefix, const wchar_t* localName) {
  return AppendStep(L"Feature", prefix, localName);
}

HRESULT PrintTicketQueryBuilder::AppendProperty(const wchar_t* prefix, const wchar_t* localName) {
  return AppendStep(L"Property", prefix, localName);
}

HRESULT PrintTicketQueryBuilder::AppendScoredProperty(const wchar_t* prefix, const wchar_t* localName) {
  return AppendStep(L"ScoredProperty", prefix, localName);
}

HRESULT PrintTicketQueryBuilder::AppendOption(const wchar_t* optionPrefix) {
  if (m_bstrPsfPrefix.Length() == 0) return E_FAIL;
  const std::wstring query(GetQueryText());
  const std::wstring psf(m_bstrPsfPrefix.m_str);
  HRESULT hr = m_bstrQuery.Append((L"/" + psf + L"Option").c_str());
  if (SUCCEEDED(hr)) hr = m_bstrQuery.Append(L" | ");
  if (SUCCEEDED(hr)) hr = m_bstrQuery.Append(query.c_str(), static_cast<int>(query.size()));
  if (SUCCEEDED(hr)) {
    const std::wstring tail =
        L"/" + psf + L"ScoredProperty[@name = \"" + OrEmpty(optionPrefix) + L"OptionName\"]/" + psf + L"Value";
    hr = m_bstrQuery.Append(tail.c_str(), static_cast<int>(tail.size()));
  }
  return hr;
}

HRESULT PrintTicketQueryBuilder::GetQuery(BSTR* pQuery) const {
  if (!pQuery) return E_POINTER;
  return m_bstrQuery.CopyTo(pQuery);
}

}  // namespace printschema
}  // namespace xps
}  // namespace base
