// What an XPS package holds, read through the host's package reader as a filter
// would see it: the parts in job order, each page's markup, PrintTicket and
// resources with their bytes. Two packages with equal summaries print the same.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "host/package/XpsPackageReader.h"
#include "host/package/XpsParts.h"

namespace testsupport {

inline std::string ReadPartBytes(IUnknown* part) {
  CComQIPtr<IPartBase> base(part);
  CComPtr<IPrintReadStream> stream;
  if (!base || FAILED(base->GetStream(&stream))) throw std::runtime_error("no stream");
  std::string bytes;
  BOOL end = FALSE;
  while (!end) {
    char buffer[8192];
    ULONG read = 0;
    if (FAILED(stream->ReadBytes(buffer, sizeof buffer, &read, &end))) throw std::runtime_error("read failed");
    bytes.append(buffer, read);
  }
  return bytes;
}

// Calls visit with each resource of a page, in the order its part iterator hands them out.
template <class F>
void ForEachResource(IFixedPage* page, F&& visit) {
  CComPtr<IXpsPartIterator> it;
  page->GetXpsPartIterator(&it);
  for (it->Reset(); !it->IsDone(); it->Next()) {
    BSTR uri = nullptr;
    CComPtr<IUnknown> resource;
    it->Current(&uri, &resource);
    ::SysFreeString(uri);
    visit(resource.p);
  }
}

struct PartSummary {
  std::string name;
  std::string contentType;
  std::string bytes;
  bool operator==(const PartSummary& o) const { return name == o.name && contentType == o.contentType && bytes == o.bytes; }
};

struct PageSummary {
  std::string name;
  std::string markup;
  std::vector<PartSummary> ticket;  // none or one
  std::vector<PartSummary> resources;
  bool operator==(const PageSummary& o) const {
    return name == o.name && markup == o.markup && ticket == o.ticket && resources == o.resources;
  }
};

struct JobSummary {
  std::vector<std::string> order;  // "document", "sequence /x", "fixed document /y", "page /z"
  std::vector<std::vector<PartSummary>> tickets;  // of the sequence and each document
  std::vector<PageSummary> pages;
  bool operator==(const JobSummary& o) const { return order == o.order && tickets == o.tickets && pages == o.pages; }
};

inline std::ostream& operator<<(std::ostream& out, const JobSummary& s) {
  for (const auto& o : s.order) out << o << "; ";
  return out << s.pages.size() << " pages";
}

template <class I>
std::vector<PartSummary> TicketSummary(I* part) {
  CComPtr<IPartPrintTicket> ticket;
  if (FAILED(part->GetPrintTicket(&ticket)) || !ticket) return {};
  return {{host::PartNameOf(ticket), host::ContentTypeOf(ticket), ReadPartBytes(ticket)}};
}

inline JobSummary Summarise(const std::string& path) {
  host::XpsPackageReader reader(path);
  JobSummary summary;
  for (CComPtr<IUnknown> part = reader.Next(); part; part = reader.Next()) {
    if (CComQIPtr<IXpsDocument>(part.p)) {
      summary.order.push_back("document");
    } else if (CComQIPtr<IFixedDocumentSequence> sequence{part.p}) {
      summary.order.push_back("sequence " + host::PartNameOf(part));
      summary.tickets.push_back(TicketSummary(sequence.p));
    } else if (CComQIPtr<IFixedDocument> document{part.p}) {
      summary.order.push_back("fixed document " + host::PartNameOf(part));
      summary.tickets.push_back(TicketSummary(document.p));
    } else if (CComQIPtr<IFixedPage> page{part.p}) {
      summary.order.push_back("page " + host::PartNameOf(part));
      PageSummary p{host::PartNameOf(part), ReadPartBytes(part), TicketSummary(page.p), {}};
      ForEachResource(page, [&p](IUnknown* resource) {
        p.resources.push_back({host::PartNameOf(resource), host::ContentTypeOf(resource), ReadPartBytes(resource)});
      });
      summary.pages.push_back(std::move(p));
    }
  }
  return summary;
}

}  // namespace testsupport
