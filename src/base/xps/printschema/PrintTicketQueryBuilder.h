// Composes the XPath text that locates a feature, a property, a scored property
// or an option, with the document's framework prefix. Each Append extends the
// query built so far by a descendant step.
#pragma once

#include "platform/windows.h"

namespace base {
namespace xps {
namespace printschema {

class PrintTicketQueryBuilder {
 public:
  // Copies the framework prefix ("psf:") and the query to extend (may be null).
  explicit PrintTicketQueryBuilder(const wchar_t* psfPrefix, const wchar_t* query = nullptr);
  virtual ~PrintTicketQueryBuilder() = default;
  PrintTicketQueryBuilder(const PrintTicketQueryBuilder&) = delete;
  PrintTicketQueryBuilder& operator=(const PrintTicketQueryBuilder&) = delete;

  // Each gives E_FAIL without a framework prefix and E_OUTOFMEMORY when the text
  // cannot grow; prefix may be empty, and then the name stands alone.
  HRESULT AppendFeature(const wchar_t* prefix, const wchar_t* localName);
  HRESULT AppendProperty(const wchar_t* prefix, const wchar_t* localName);
  HRESULT AppendScoredProperty(const wchar_t* prefix, const wchar_t* localName);
  // Turns the query Q into "Q/psf:Option | Q/psf:ScoredProperty[@name = "<option
  // prefix>OptionName"]/psf:Value".
  HRESULT AppendOption(const wchar_t* optionPrefix);

  // A copy of the query text.
  HRESULT GetQuery(BSTR* pQuery) const;
  const wchar_t* GetQueryText() const noexcept { return m_bstrQuery.m_str ? m_bstrQuery.m_str : L""; }

 private:
  HRESULT AppendStep(const wchar_t* element, const wchar_t* prefix, const wchar_t* localName);

  CComBSTR m_bstrQuery;
  CComBSTR m_bstrPsfPrefix;
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
