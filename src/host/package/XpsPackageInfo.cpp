#include "host/package/XpsPackageInfo.h"

#include <libxml/xmlreader.h>

#include <cstdio>
#include <vector>

#include "host/core/HostError.h"
#include "host/package/XpsPackageReader.h"
#include "host/package/XpsParts.h"

namespace host {

namespace {

int ReadFromStream(void* context, char* buffer, int size) {
  auto* stream = static_cast<IPrintReadStream*>(context);
  ULONG read = 0;
  BOOL end = FALSE;
  if (FAILED(stream->ReadBytes(buffer, static_cast<ULONG>(size), &read, &end))) return -1;
  return static_cast<int>(read);
}

// The Width and Height of a page's root element, read without loading the page.
std::string PageSize(IFixedPage* page, const std::string& name) {
  CComPtr<IPrintReadStream> stream;
  HRESULT hr = page->GetStream(&stream);
  if (FAILED(hr)) throw HostError(hr, "the page '" + name + "' cannot be read");
  xmlTextReaderPtr reader = xmlReaderForIO(ReadFromStream, nullptr, stream.p, name.c_str(), nullptr,
                                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!reader) throw HostError(E_OUTOFMEMORY, "the page '" + name + "' cannot be read");
  std::string width, height;
  int status = 0;
  while ((status = xmlTextReaderRead(reader)) == 1) {
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
    for (auto [attribute, value] : {std::pair<const char*, std::string*>{"Width", &width}, {"Height", &height}}) {
      xmlChar* text = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(attribute));
      if (text) *value = reinterpret_cast<const char*>(text);
      xmlFree(text);
    }
    break;
  }
  xmlFreeTextReader(reader);
  if (status != 1) throw HostError(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), "the page '" + name + "' is not well-formed XML");
  if (width.empty() || height.empty()) return "size unknown";
  char text[128];
  // XPS lengths are in 1/96 inch.
  std::snprintf(text, sizeof text, "%s x %s (%.1f x %.1f mm)", width.c_str(), height.c_str(),
                std::strtod(width.c_str(), nullptr) * 25.4 / 96, std::strtod(height.c_str(), nullptr) * 25.4 / 96);
  return text;
}

std::string Kind(const std::string& contentType) {
  if (contentType == content_type::kObfuscatedFont) return "font (obfuscated)";
  if (contentType.find("font") != std::string::npos || contentType.find("opentype") != std::string::npos) return "font";
  if (contentType.rfind("image/", 0) == 0) return "image (" + contentType.substr(6) + ")";
  if (contentType == content_type::kResourceDictionary) return "resource dictionary";
  if (contentType == content_type::kColorProfile) return "colour profile";
  return contentType;
}

template <class I>
std::string TicketOf(I* part) {
  CComPtr<IPartPrintTicket> ticket;
  if (FAILED(part->GetPrintTicket(&ticket)) || !ticket) return "none";
  return PartNameOf(ticket);
}

}  // namespace

void DescribePackage(const std::string& path, std::ostream& out) {
  XpsPackageReader reader(path);
  std::size_t documents = 0, pages = 0, pagesInDocument = 0;
  for (CComPtr<IUnknown> part = reader.Next(); part; part = reader.Next()) {
    if (CComQIPtr<IFixedDocumentSequence> sequence{part.p}) {
      out << "sequence " << PartNameOf(part) << ", ticket " << TicketOf(sequence.p) << ", "
          << reader.DocumentNames().size() << (reader.DocumentNames().size() == 1 ? " document\n" : " documents\n");
    } else if (CComQIPtr<IFixedDocument> document{part.p}) {
      pagesInDocument = 0;
      out << "document " << ++documents << ": " << PartNameOf(part) << ", ticket " << TicketOf(document.p) << "\n";
    } else if (CComQIPtr<IFixedPage> page{part.p}) {
      const std::string name = PartNameOf(part);
      ++pages;
      out << "  page " << ++pagesInDocument << ": " << name << ", " << PageSize(page, name) << ", ticket "
          << TicketOf(page.p) << "\n";
      CComPtr<IXpsPartIterator> resources;
      if (FAILED(page->GetXpsPartIterator(&resources))) continue;
      for (resources->Reset(); !resources->IsDone(); resources->Next()) {
        BSTR uri = nullptr;
        CComPtr<IUnknown> resource;
        if (SUCCEEDED(resources->Current(&uri, &resource))) {
          out << "    " << Kind(ContentTypeOf(resource)) << ": " << PartNameOf(resource) << "\n";
        }
        ::SysFreeString(uri);
      }
    }
  }
  out << documents << (documents == 1 ? " document, " : " documents, ") << pages << (pages == 1 ? " page\n" : " pages\n");
}

}  // namespace host
