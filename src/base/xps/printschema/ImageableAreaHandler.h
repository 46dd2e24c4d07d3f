// Which part of a sheet of a given media size the printer can print on, read
// from the PageImageableSize property of a PrintCapabilities document.
#pragma once

#include "base/xps/printschema/ImageableArea.h"
#include "base/xps/printschema/MediaSizeTable.h"
#include "platform/windows.h"

namespace base {
namespace xps {
namespace printschema {

class PrintTicketManager;

// Built on the caller's stack around its manager for one query; the manager is
// borrowed.
class ImageableAreaHandler {
 public:
  explicit ImageableAreaHandler(PrintTicketManager* pManager) noexcept : m_pManager(pManager) {}

  // The area of the PrintCapabilities that the manager's provider gives for a
  // copy of the page ticket whose PageMediaSize is set to media (its id, width
  // and height); the page ticket itself is not changed. Area stays unchanged
  // when the capabilities lack a value. Throws HresultError when the manager
  // has no page ticket or a step fails, and the errors of MediaSizeData.
  void GetImageableArea(const MediaSize& media, ImageableArea& area);

  // Reads ImageableSizeWidth, ImageableSizeHeight and the ImageableArea's origin
  // and extent into area, all at once; area stays unchanged when any is missing
  // or cannot be read. Throws HresultError when the document's prefixes cannot
  // be resolved.
  void ParseImageableArea(IXMLDOMDocument2* pCapabilities, ImageableArea& area);

 private:
  PrintTicketManager* m_pManager;
};

}  // namespace printschema
}  // namespace xps
}  // namespace base
