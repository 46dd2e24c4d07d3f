// The PrintTicket values the N-up filter works with: media size, pages per
// sheet, presentation order and orientation, read together from one ticket,
// and the imageable area the printer gives for that media. A value a ticket
// does not hold stays as the previous load (or the constructor) left it.
#pragma once

#include <cstdint>
#include <string>

#include "base/xps/printschema/ImageableArea.h"
#include "base/xps/printschema/MediaSizeData.h"
#include "base/xps/printschema/NupData.h"
#include "base/xps/printschema/NupDirectionData.h"
#include "base/xps/printschema/OrientationData.h"
#include "base/xps/printschema/PrintSchemaParamManager.h"
#include "base/xps/printschema/PrintTicketManager.h"
#include "platform/windows.h"
#include "tessera/NupArea.h"

namespace tessera {

class PrintTicketParams {
 public:
  // ISOA4 portrait, one page per sheet, order RightBottom, no imageable area.
  PrintTicketParams();
  PrintTicketParams(const PrintTicketParams&) = delete;
  PrintTicketParams& operator=(const PrintTicketParams&) = delete;

  // Reads the four values from ticket, then the imageable area through manager.
  virtual void Load(IXMLDOMDocument2* ticket, base::xps::printschema::PrintTicketManager* manager);
  virtual base::xps::printschema::MediaSizeData& GetMediaSizeData() { return m_mediaSize; }
  virtual base::xps::printschema::NupData& GetNupData() { return m_nup; }
  virtual base::xps::printschema::NupDirectionData& GetNupDirectionData() { return m_nupDirection; }
  // The left, top, right and bottom edges of the imageable area (micrometres).
  virtual NupArea GetImageableArea();
  // The area from the PrintCapabilities for the current media; for ISOC5,
  // NorthAmericaGermanLegalFanfold and NorthAmericaMonarchEnvelope the whole
  // media (turned for a landscape orientation) less the left and top margins
  // on each side.
  virtual void UpdateImageableArea(base::xps::printschema::PrintTicketManager* manager);

  base::xps::printschema::OrientationData& GetOrientationData() { return m_orientation; }
  const base::xps::printschema::ImageableArea& GetArea() const { return m_area; }

 private:
  base::xps::printschema::PrintSchemaParamManager m_manager;
  // Read in this order (the manager reads its objects in address order).
  base::xps::printschema::MediaSizeData m_mediaSize;
  base::xps::printschema::ImageableArea m_area;
  base::xps::printschema::NupData m_nup;
  base::xps::printschema::NupDirectionData m_nupDirection;
  base::xps::printschema::OrientationData m_orientation;
  // The manager's stamp of the page ticket that the last load read, when that
  // load read nothing new since (0: none). Loading that ticket again gives the
  // same values, so a load of the same stamp reads nothing.
  std::uint64_t m_loadedStamp = 0;
  // The printer's answer for the last page ticket and media asked about: pages
  // mostly share one ticket, and the PrintCapabilities behind the answer are
  // costly to build. The ticket is known by the manager's stamp, else by its
  // text, with the media, in m_areaKey (empty: nothing kept).
  std::string m_areaKey;
  std::uint64_t m_areaStamp = 0;
  int m_areaMediaId = 0;
  base::xps::printschema::MediaSizeValue m_areaMediaSize{0, 0};
  bool m_areaWritten = false;  // whether that answer set the area
  base::xps::printschema::ImageableArea m_areaAnswer{0, 0, 0, 0, 0, 0};
};

}  // namespace tessera
