// One output sheet: writes the FixedPage header, places up to the layout's
// pages on it (each parsed with the SAX reader and copied through
// NupSaxHandler) and writes the end tag.
#pragma once

#include <ostream>
#include <string>

#include "base/xps/printschema/MediaSizeTable.h"
#include "platform/windows.h"
#include "tessera/NupArea.h"
#include "tessera/NupLayout.h"
#include "tessera/NupPlacement.h"
#include "tessera/NupRect.h"

namespace tessera {

enum NupPageState { NupPageOpen = 0, NupPageFilled = 1, NupPageClosed = 2 };

class NupPage {
 public:
  // media gives the sheet's width and height; area its imageable area; direction
  // the presentation order 0..9.
  NupPage(const base::xps::printschema::MediaSize& media, const NupArea& area, int direction,
          const NupLayout& layout);
  virtual ~NupPage() = default;
  NupPage(const NupPage&) = delete;
  NupPage& operator=(const NupPage&) = delete;

  // Writes the header; only on a closed sheet.
  void Begin(std::ostream& out);
  // Places source on the sheet. Throws std::logic_error (logged) on a closed
  // sheet or a full one, HresultError when the reader cannot be made or the
  // page cannot be read or parsed (its markup written so far stays).
  void AddPage(IFixedPage* source, std::ostream& out);
  // Writes "</FixedPage>"; not on a closed sheet.
  void End(std::ostream& out);

  NupPageState GetState() const { return m_state; }
  const std::string& GetHeader() const { return m_header; }

 private:
  NupRect m_sheet;
  NupPlacement m_placement;
  INT m_placed;
  INT m_pagesPerSheet;
  NupPageState m_state;
  std::string m_header;
};

}  // namespace tessera
