// The output of one fixed document: with one page per sheet its pages go on
// unchanged; with more they are gathered onto sheets, each a new fixed page part
// that is opened, filled, ended and sent in turn.
#pragma once

#include <boost/shared_ptr.hpp>

#include "base/xps/io/OutPrintStreamBase.h"
#include "base/xps/printschema/MediaSizeTable.h"
#include "platform/windows.h"
#include "tessera/NupArea.h"
#include "tessera/NupLayout.h"
#include "tessera/NupPage.h"

namespace tessera {

class INupDocument {
 public:
  // Places or sends one source page; a failure throws.
  virtual HRESULT AddPage(IFixedPage* page) = 0;
  virtual ~INupDocument() = default;
};

class OneUpDocument : public INupDocument {
 public:
  // writer is not owned.
  explicit OneUpDocument(IXpsDocumentConsumer* writer);
  // Sends the page as it came; the writer's HRESULT.
  HRESULT AddPage(IFixedPage* page) override;

 private:
  IXpsDocumentConsumer* m_pWriter;
};

class TwoPlusUpDocument : public INupDocument {
 public:
  // Opens the first sheet at once. area is the imageable area as the PrintTicket
  // provider reports it for area.orientation; the sheets take it in their own
  // coordinates (SheetArea). writer is not owned; layout must outlive the
  // document (the rows of NupLayouts do).
  TwoPlusUpDocument(const base::xps::printschema::MediaSize& media, const NupArea& area, int direction,
                    const NupLayout& layout, IXpsDocumentConsumer* writer);
  // Ends and sends the open sheet; throws nothing.
  ~TwoPlusUpDocument() override;
  TwoPlusUpDocument(const TwoPlusUpDocument&) = delete;
  TwoPlusUpDocument& operator=(const TwoPlusUpDocument&) = delete;

  // Ends and sends a full sheet and opens the next, then writes the page into
  // the sheet and attaches its resource parts. Throws what the sheet writer
  // throws, and HresultError when the resources cannot be attached.
  HRESULT AddPage(IFixedPage* page) override;

 private:
  void BeginSheet();
  HRESULT EndSheet();

  IXpsDocumentConsumer* m_pWriter;
  UINT m_count;
  UINT m_pagesPerSheet;
  CComPtr<IFixedPage> m_pSheet;
  CComPtr<IPrintWriteStream> m_pSheetStream;
  boost::shared_ptr<NupPage> m_pPage;
  base::xps::printschema::MediaSize m_media;
  NupArea m_area;  // in the sheet's coordinates
  INT m_direction;
  const NupLayout* m_pLayout;
  boost::shared_ptr<base::xps::io::OutPrintStreamBase<char>> m_pStream;
};

class NupDocument {
 public:
  // A OneUpDocument for a layout of one page, else a TwoPlusUpDocument.
  NupDocument(const base::xps::printschema::MediaSize& media, const NupArea& area, int direction,
              const NupLayout& layout, IXpsDocumentConsumer* writer);

  INupDocument& GetDocument() const { return *m_pDocument; }
  HRESULT AddPage(IFixedPage* page) { return m_pDocument->AddPage(page); }

 private:
  boost::shared_ptr<INupDocument> m_pDocument;
};

}  // namespace tessera
