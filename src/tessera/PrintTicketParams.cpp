#include "tessera/PrintTicketParams.h"

#include <utility>

#include "base/exception/ErrorIdiom.h"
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

namespace {

// What the imageable area is asked from: the manager, the media and the bytes
// of the page ticket. Empty when the ticket cannot be read (nothing is kept).
std::string AreaKey(PrintTicketManager* manager, const MediaSize& media) {
  if (!manager) return std::string();
  IXMLDOMDocument2* page = nullptr;  // borrowed from the manager
  if (FAILED(manager->GetTicket(kPTPageScope, &page)) || !page) return std::string();
  CComPtr<IStream> stream;
  if (FAILED(page->QueryInterface(uuidof<IStream>(), reinterpret_cast<void**>(&stream))) || !stream) {
    return std::string();
  }
  LARGE_INTEGER start{};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) return std::string();
  std::string key;
  const void* const id = manager;
  key.append(reinterpret_cast<const char*>(&id), sizeof id);
  key.append(reinterpret_cast<const char*>(&media.id), sizeof media.id);
  key.append(reinterpret_cast<const char*>(&media.size.width), sizeof media.size.width);
  key.append(reinterpret_cast<const char*>(&media.size.height), sizeof media.size.height);
  char block[16384];
  for (;;) {
    ULONG n = 0;
    const HRESULT hr = stream->Read(block, sizeof block, &n);
    if (FAILED(hr)) return std::string();
    if (n > sizeof block) n = sizeof block;
    key.append(block, n);
    if (n == 0 || hr == S_FALSE) break;
  }
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return key;
}

}  // namespace

void PrintTicketParams::UpdateImageableArea(PrintTicketManager* manager) {
  const MediaSize media = m_mediaSize.GetMediaSize();
  std::string key = AreaKey(manager, media);
  if (!key.empty() && key == m_areaKey) {
    if (m_areaWritten) m_area = m_areaAnswer;
  } else {
    m_areaKey.clear();
    // The printer's answer leaves the area as it is when it describes none.
    ImageableArea answer = m_area;
    ImageableAreaHandler(manager).GetImageableArea(media, answer);
    m_areaWritten = answer != m_area;
    m_areaAnswer = answer;
    m_area = answer;
    m_areaKey = std::move(key);
  }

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
