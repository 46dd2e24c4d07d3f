// Copies one source page's markup into a sheet: the page's root FixedPage
// becomes a Canvas carrying the page's transform, FixedPage.Resources becomes
// Canvas.Resources, every other element keeps its name and attributes. Relative
// references to the page's resources are resolved against the page's part name,
// so they keep working wherever the sheet part lives.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "base/utility/SafeGdiplus.h"
#include "base/utility/UnknownBase.h"
#include "base/xml/XmlTagStacker.h"
#include "base/xps/FixedPageSaxHandlerBase.h"
#include "platform/windows.h"
#include "tessera/NupPlacement.h"
#include "tessera/NupRect.h"

namespace tessera {

class NupSaxHandler : public base::xps::FixedPageSaxHandlerBase,
                      public base::utility::UnknownBase<ISAXContentHandler> {
 public:
  // out receives the markup; placement is the sheet's (not owned); index is the
  // number of pages already on the sheet; sheet its imageable area; partName
  // the source page's part name (empty: references are copied as they stand).
  NupSaxHandler(std::ostream& out, NupPlacement* placement, unsigned int index, const NupRect& sheet,
                const std::wstring& partName = std::wstring());
  ~NupSaxHandler() override;

  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator* pLocator) override;
  HRESULT STDMETHODCALLTYPE startDocument() override;
  HRESULT STDMETHODCALLTYPE endDocument() override;
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t* pwchPrefix, int cchPrefix, const wchar_t* pwchUri,
                                               int cchUri) override;
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t* pwchPrefix, int cchPrefix) override;
  // Never throws: a failure becomes its HRESULT (logged), which stops the parse.
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t* pwchNamespaceUri, int cchNamespaceUri,
                                         const wchar_t* pwchLocalName, int cchLocalName, const wchar_t* pwchQName,
                                         int cchQName, ISAXAttributes* pAttributes) override;
  // Writes the end tag of the innermost open element; E_FAIL when none is open.
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t* pwchNamespaceUri, int cchNamespaceUri,
                                       const wchar_t* pwchLocalName, int cchLocalName, const wchar_t* pwchQName,
                                       int cchQName) override;
  HRESULT STDMETHODCALLTYPE characters(const wchar_t* pwchChars, int cchChars) override;
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t* pwchChars, int cchChars) override;
  HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t* pwchTarget, int cchTarget, const wchar_t* pwchData,
                                                  int cchData) override;
  HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t* pwchName, int cchName) override;

  // RenderTransform="m11,m12,m21,m22,dx,dy" with four decimals, the scale and
  // rotation values rounded toward zero, values within 0.001 of zero written as 0. Throws std::logic_error "Matrix.GetElements
  // failed." (not logged) when the matrix cannot be read.
  static std::wstring FormatRenderTransform(const Gdiplus::Matrix& matrix);

 private:
  void StartElement(std::wstring_view localName, std::wstring_view qName, ISAXAttributes* attributes);
  // Resolves the references an attribute of element holds against the page's part name.
  void RewriteReference(std::wstring_view element, const std::wstring& attribute, std::wstring& value) const;

  std::ostream& m_out;
  // One stacker holds the end tags of all open elements, innermost last: a
  // stacker of its own for every element cost two allocations an element.
  base::xml::XmlTagStacker m_openElements;
  std::size_t m_openCount = 0;
  base::utility::SafeGdiplus m_gdiplus;
  NupPlacement* m_pPlacement;
  unsigned int m_index;
  NupRect m_sheet;
  std::wstring m_partName;
  // Reused for every start tag: the element being started and its markup.
  std::wstring_view m_element;
  std::string m_tag;
  ValueRewriter m_rewrite;
};

}  // namespace tessera
