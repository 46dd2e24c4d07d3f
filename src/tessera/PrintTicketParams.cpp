#include "tessera/PrintTicketParams.h"

#include <utility>

#include "base/xps/printschema/ImageableAreaHandler.h"

namespace tessera {

using namespace base::xps::printschema;

PrintTicketParams::PrintTicketParams()
    : m_mediaSize(MediaSizeSchema::PageMediaSize, MediaSizeSchema::ISOA4),
      m_area{0, 0, 0, 0, 0, 0},
      m_nup(NupSchema::JobNUpAllDocumentsContiguously, -1, 1),
      m_nupDirection(NupDirectionSchema::JobNUpContiguouslyPresentationOrder, NupDirectionSchema::RightBottom),
      m_orientation(OrientationSchema::PageOrientation, OrientationSchema::Portrait) {
  m_mediaSize.SetSize(MediaSizeValue{210000, 297000});
  m_manager.Add(&m_mediaSize);
  m_manager.Add(&m_nup);
  m_manager.Add(&m_nupDirection);
  m_manager.Add(&m_orientation);
}

void PrintTicketParams::Load(IXMLDOMDocument2* ticket, PrintTicketManager* manager) {
  m_manager.ReadAll(ticket);
  UpdateImageableArea(manager);
}

NupArea PrintTicketParams::GetImageableArea() { return NupArea{m_area.left, m_area.top, m_area.right, m_area.bottom}; }

void PrintTicketParams::UpdateImageableArea(PrintTicketManager* manager) {
  const MediaSize media = m_mediaSize.GetMediaSize();
  ImageableAreaHandler(manager).GetImageableArea(media, m_area);

  if (media.id == MediaSizeSchema::ISOC5 || media.id == MediaSizeSchema::NorthAmericaGermanLegalFanfold ||
      media.id == MediaSizeSchema::NorthAmericaMonarchEnvelope) {
    int w = media.size.width;
    int h = media.size.height;
    if (m_orientation.GetScope() != FeatureScopeNone) {
      const int option = m_orientation.GetOptionId();
      if (option == OrientationSchema::Landscape || option == OrientationSchema::ReverseLandscape) std::swap(w, h);
    }
    m_area.width = w;
    m_area.height = h;
    m_area.right = w - m_area.left;
    m_area.bottom = h - m_area.top;
  }
}

}  // namespace tessera
