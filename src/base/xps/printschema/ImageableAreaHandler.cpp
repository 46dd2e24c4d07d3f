#include "base/xps/printschema/ImageableAreaHandler.h"

#include <cstdint>
#include <limits>

#include "base/exception/ErrorIdiom.h"
#include "base/xps/printschema/MediaSizeData.h"
#include "base/xps/printschema/PrintSchemaHandler.h"
#include "base/xps/printschema/PrintTicketManager.h"
#include "base/xps/printschema/PrintTicketQueryBuilder.h"

namespace base {
namespace xps {
namespace printschema {

namespace {

// origin + extent, or false when the sum leaves the int32 range.
bool AddEdge(int origin, int extent, int& edge) {
  const std::int64_t sum = static_cast<std::int64_t>(origin) + extent;
  if (sum > std::numeric_limits<int>::max() || sum < std::numeric_limits<int>::min()) return false;
  edge = static_cast<int>(sum);
  return true;
}

}  // namespace

void ImageableAreaHandler::GetImageableArea(const MediaSize& media, ImageableArea& area) {
  if (!m_pManager) BASE_THROW_HRESULT(E_POINTER);
  IXMLDOMDocument2* pPage = nullptr;  // borrowed from the manager
  BASE_THROW_IF_FAILED(m_pManager->GetTicket(kPTPageScope, &pPage));
  if (!pPage) BASE_THROW_HRESULT(E_POINTER);
  CComPtr<IStream> pageStream;
  BASE_THROW_IF_FAILED(pPage->QueryInterface(uuidof<IStream>(), reinterpret_cast<void**>(&pageStream)));
  CComPtr<IXMLDOMDocument2> copy;
  BASE_THROW_IF_FAILED(PrintTicketManager::LoadDom(pageStream, &copy));

  MediaSizeData mediaSize(MediaSizeSchema::PageMediaSize, MediaSizeSchema::OptionUnknown);
  mediaSize.SetOptionId(media.id);
  mediaSize.SetSize(media.size);
  mediaSize.Write(copy, mediaSize.GetScope());

  CComPtr<IXMLDOMDocument2> capabilities;
  BASE_THROW_IF_FAILED(m_pManager->GetPrintCapabilities(copy, &capabilities));
  ParseImageableArea(capabilities, area);
}

void ImageableAreaHandler::ParseImageableArea(IXMLDOMDocument2* pCapabilities, ImageableArea& area) {
  PrintCapabilitiesHandler handler(pCapabilities);
  const wchar_t* psf = handler.GetPsfPrefix();
  const wchar_t* psk = handler.GetPskPrefix();

  PrintTicketQueryBuilder pageImageableSize(psf);
  if (FAILED(pageImageableSize.AppendProperty(psk, L"PageImageableSize"))) return;
  CComPtr<IXMLDOMNode> property;
  if (handler.SelectSingleNode(pageImageableSize.GetQueryText(), &property) != S_OK) return;

  // Each path below the PageImageableSize property, one step per name.
  struct Path {
    const wchar_t* first;
    const wchar_t* second;
  } const paths[] = {
      {L"ImageableSizeWidth", nullptr},   {L"ImageableSizeHeight", nullptr}, {L"ImageableArea", L"OriginWidth"},
      {L"ImageableArea", L"OriginHeight"}, {L"ImageableArea", L"ExtentWidth"}, {L"ImageableArea", L"ExtentHeight"},
  };
  int values[6] = {};
  for (std::size_t i = 0; i < 6; ++i) {
    PrintTicketQueryBuilder query(psf, pageImageableSize.GetQueryText());
    HRESULT hr = query.AppendProperty(psk, paths[i].first);
    if (SUCCEEDED(hr) && paths[i].second) hr = query.AppendProperty(psk, paths[i].second);
    if (SUCCEEDED(hr)) hr = handler.GetIntegerValue(query.GetQueryText(), &values[i]);
    if (FAILED(hr)) return;
  }

  ImageableArea read{values[0], values[1], values[2], values[3], 0, 0};
  // An edge beyond the int32 range is no area the printer can describe.
  if (!AddEdge(values[2], values[4], read.right) || !AddEdge(values[3], values[5], read.bottom)) return;
  area = read;
}

}  // namespace printschema
}  // namespace xps
}  // namespace base
