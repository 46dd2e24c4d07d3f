#include "tessera/PrintTicketParams.h"

#include <atomic>
#include <utility>

#include "base/exception/ErrorIdiom.h"
#include "base/logging/Log.h"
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

namespace {

// Sees whether anything is logged while it lives (on any thread of the module:
// a line from elsewhere only makes the load count as one that logged).
class LogWatch : public base::logging::ILogConsumer {
 public:
  LogWatch() { base::logging::RegisterLogConsumer(this); }
  ~LogWatch() {
    try {
      base::logging::UnregisterLogConsumer(this);
    } catch (...) {
    }
  }
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;
  void Consume(unsigned, const std::string&) override { m_logged = true; }
  void ConsumeW(unsigned, const std::wstring&) override { m_logged = true; }
  bool Logged() const { return m_logged; }

 private:
  std::atomic<bool> m_logged{false};
};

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

void PrintTicketParams::Load(IXMLDOMDocument2* ticket, PrintTicketManager* manager) {
  // A page ticket that reads as the one the last load read: the values and
  // the area are what that load left. A load that logged anything is never
  // taken for another, so every load logs as it always did.
  const std::uint64_t stamp = manager ? manager->GetPageTicketStamp(ticket) : 0;
  if (stamp != 0 && stamp == m_loadedStamp) return;
  m_loadedStamp = 0;
  bool logged = false;
  {
    LogWatch watch;
    m_manager.ReadAll(ticket);
    UpdateImageableArea(manager);
    logged = watch.Logged();
  }
  if (!logged) m_loadedStamp = stamp;
}

NupArea PrintTicketParams::GetImageableArea() { return NupArea{m_area.left, m_area.top, m_area.right, m_area.bottom}; }

void PrintTicketParams::UpdateImageableArea(PrintTicketManager* manager) {
  const MediaSize media = m_mediaSize.GetMediaSize();
  // The area is asked for the manager's page ticket (built first when missing):
  // known by its stamp without reading it, else by its text.
  std::uint64_t stamp = 0;
  IXMLDOMDocument2* page = nullptr;  // borrowed from the manager
  if (manager && SUCCEEDED(manager->GetTicket(kPTPageScope, &page))) stamp = manager->GetPageTicketStamp(page);
  bool kept = stamp != 0 && stamp == m_areaStamp && media.id == m_areaMediaId &&
              media.size.width == m_areaMediaSize.width && media.size.height == m_areaMediaSize.height;
  if (!kept) {
    std::string key = AreaKey(manager, media);
    kept = !key.empty() && key == m_areaKey;
    if (!kept) {
      m_areaKey.clear();
      m_areaStamp = 0;
      // The printer's answer leaves the area as it is when it describes none.
      ImageableArea answer = m_area;
      ImageableAreaHandler(manager).GetImageableArea(media, answer);
      m_areaWritten = answer != m_area;
      m_areaAnswer = answer;
      m_areaKey = std::move(key);
    }
    m_areaStamp = m_areaKey.empty() ? 0 : stamp;
    m_areaMediaId = media.id;
    m_areaMediaSize = media.size;
  }
  if (m_areaWritten) m_area = m_areaAnswer;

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
