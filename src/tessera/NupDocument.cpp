#include "tessera/NupDocument.h"

#include "base/exception/ErrorIdiom.h"
#include "base/xps/XpsUtility.h"

namespace tessera {

NupArea SheetArea(const NupArea& reported, INT width, INT height) {
  using base::xps::printschema::OrientationSchema;
  const INT l = reported.left, t = reported.top, r = reported.right, b = reported.bottom;
  if (l == 0 && t == 0 && r == 0 && b == 0) return reported;
  NupArea sheet = reported;
  switch (reported.orientation) {
    case OrientationSchema::Landscape:
      // The page's left edge lies on the sheet's bottom, its top on the sheet's left.
      sheet.left = t, sheet.top = height - r, sheet.right = b, sheet.bottom = height - l;
      break;
    case OrientationSchema::ReverseLandscape:
      // The page's left edge lies on the sheet's top, its top on the sheet's right.
      sheet.left = width - b, sheet.top = l, sheet.right = width - t, sheet.bottom = r;
      break;
    case OrientationSchema::ReversePortrait:
      sheet.left = width - r, sheet.top = height - b, sheet.right = width - l, sheet.bottom = height - t;
      break;
    default:
      break;
  }
  return sheet;
}

OneUpDocument::OneUpDocument(IXpsDocumentConsumer* writer) : m_pWriter(writer) {}

HRESULT OneUpDocument::AddPage(IFixedPage* page) { return m_pWriter->SendFixedPage(page); }

TwoPlusUpDocument::TwoPlusUpDocument(const base::xps::printschema::MediaSize& media, const NupArea& area,
                                     int direction, const NupLayout& layout, IXpsDocumentConsumer* writer)
    : m_pWriter(writer),
      m_count(0),
      m_pagesPerSheet(layout.pages),
      m_media(media),
      m_area(SheetArea(area, media.size.width, media.size.height)),
      m_direction(direction),
      m_pLayout(&layout) {
  BeginSheet();
}

TwoPlusUpDocument::~TwoPlusUpDocument() {
  try {
    if (m_pPage && m_pPage->GetState() != NupPageClosed) EndSheet();
  } catch (...) {
    // Ending a sheet reports nothing; the document goes regardless.
  }
}

void TwoPlusUpDocument::BeginSheet() {
  CComPtr<IFixedPage> sheet;
  CComPtr<IPrintWriteStream> sheetStream;
  base::xps::XpsUtility::CreateFixedPagePart(m_pWriter, L"tessera_", &sheet.p, &sheetStream.p);
  if (!sheet || !sheetStream) BASE_THROW_HRESULT(E_POINTER);
  // The new stream first: the previous one goes before the part it writes to.
  m_pStream.reset(new base::xps::io::OutPrintStreamBase<char>(sheetStream));
  m_pSheet = sheet;
  m_pSheetStream = sheetStream;
  m_pPage.reset(new NupPage(m_media, m_area, m_direction, *m_pLayout));
  m_pPage->Begin(*m_pStream);
}

HRESULT TwoPlusUpDocument::EndSheet() {
  m_count = 0;
  m_pPage->End(*m_pStream);
  m_pSheetStream->Close();
  return m_pWriter->SendFixedPage(m_pSheet);
}

HRESULT TwoPlusUpDocument::AddPage(IFixedPage* page) {
  if (!page) BASE_THROW_LOGGED(std::invalid_argument, "pFixedPage is null.");
  if (m_count >= m_pagesPerSheet) {
    EndSheet();
    BeginSheet();
  }
  m_pPage->AddPage(page, *m_pStream);
  const HRESULT hr = base::xps::XpsUtility::CopyPageParts(page, m_pSheet);
  if (FAILED(hr)) BASE_THROW_HRESULT(hr);
  ++m_count;
  return hr;
}

NupDocument::NupDocument(const base::xps::printschema::MediaSize& media, const NupArea& area, int direction,
                         const NupLayout& layout, IXpsDocumentConsumer* writer) {
  if (layout.pages == 1) {
    m_pDocument.reset(new OneUpDocument(writer));
  } else {
    m_pDocument.reset(new TwoPlusUpDocument(media, area, direction, layout, writer));
  }
}

}  // namespace tessera
