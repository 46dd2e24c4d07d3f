#include "tessera/NupPage.h"

#include <boost/format.hpp>
#include <new>
#include <stdexcept>

#include "base/exception/ErrorIdiom.h"
#include "base/xps/io/PrintReadStreamToSeqStream.h"
#include "tessera/NupSaxHandler.h"

namespace tessera {

namespace {

float SheetUnits(INT micrometres) { return static_cast<float>(micrometres) / 25400.0f * 96.0f; }

std::wstring PartName(IFixedPage* page) {
  BSTR uri = nullptr;
  std::wstring name;
  if (SUCCEEDED(page->GetUri(&uri)) && uri) name = uri;
  ::SysFreeString(uri);
  return name;
}

}  // namespace

NupPage::NupPage(const base::xps::printschema::MediaSize& media, const NupArea& area, int direction,
                 const NupLayout& layout)
    : m_sheet{SheetUnits(area.left), SheetUnits(area.top), SheetUnits(area.right), SheetUnits(area.bottom)},
      m_placement(direction, layout, NupRect{0.0f, 0.0f, SheetUnits(media.size.width), SheetUnits(media.size.height)},
                  area.orientation),
      m_placed(0),
      m_pagesPerSheet(layout.pages),
      m_state(NupPageClosed) {
  m_header = (boost::format("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<FixedPage Width=\"%.2f\" Height=\"%.2f\" xml:lang=\"en-US\" "
                            "xmlns=\"http://schemas.microsoft.com/xps/2005/06\">") %
              SheetUnits(media.size.width) % SheetUnits(media.size.height))
                 .str();
}

void NupPage::Begin(std::ostream& out) {
  if (m_state != NupPageClosed) BASE_THROW_LOGGED(std::logic_error, "Invalid operation sequence.");
  out << m_header;
  m_state = NupPageOpen;
}

void NupPage::AddPage(IFixedPage* source, std::ostream& out) {
  if (m_state == NupPageClosed) BASE_THROW_LOGGED(std::logic_error, "Invalid operation sequence.");
  if (m_placed >= m_pagesPerSheet) BASE_THROW_LOGGED(std::logic_error, "Invalid operation.");
  if (!source) BASE_THROW_LOGGED(std::invalid_argument, "pFixedPage is null.");

  // The handler's reference is given up last: the reader holds one until it goes.
  struct HandlerRef {
    NupSaxHandler* p;
    ~HandlerRef() { p->Release(); }
  } handler{new NupSaxHandler(out, &m_placement, static_cast<unsigned int>(m_placed), m_sheet, PartName(source))};

  CComPtr<ISAXXMLReader> reader;
  BASE_THROW_IF_FAILED(::CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                                          reinterpret_cast<void**>(&reader)));
  BASE_THROW_IF_FAILED(reader->putContentHandler(handler.p));

  CComPtr<IPrintReadStream> stream;
  BASE_THROW_IF_FAILED(source->GetStream(&stream));
  if (!stream) BASE_THROW_HRESULT(E_POINTER);
  CComPtr<ISequentialStream> adapter;
  adapter.Attach(new (std::nothrow) tsl::PrintReadStreamToSeqStream(stream));  // its count starts at 1
  if (!adapter) throw std::bad_alloc();

  VARIANT input;
  ::VariantInit(&input);
  input.vt = VT_UNKNOWN;
  input.punkVal = adapter;
  adapter->AddRef();
  const HRESULT hr = reader->parse(input);
  ::VariantClear(&input);
  BASE_THROW_IF_FAILED(hr);

  ++m_placed;
  m_state = NupPageFilled;
}

void NupPage::End(std::ostream& out) {
  if (m_state == NupPageClosed) BASE_THROW_LOGGED(std::logic_error, "Invalid operation sequence.");
  out << "</FixedPage>";
  // The sheet's stream gathers its bytes in blocks; they are all in the part
  // before the part is closed.
  out.flush();
  m_state = NupPageClosed;
}

}  // namespace tessera
