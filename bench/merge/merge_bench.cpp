// PrintTicket merge time against the number of features a ticket holds, as
// time per feature, so that growth beyond linear shows: the smallest size is
// the baseline and each row gives its ratio to it.
//
// For each size N the user ticket holds N features and a document ticket
// (the delta) holds N features, half of them the user's with other options,
// half new. Two figures per size:
//   structural  XmlMarger::Merge of the delta into a copy of the user ticket
//   document    PrintTicketManager::Merge at document scope: the PrintTicket
//               API's merge and validation, then the delta and the built-in
//               complement merged structurally into its result
//
//   bench_merge [largest]   (default 16000; sizes double from 250)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/xml/XmlMarger.h"
#include "base/xml/XmlUtility.h"
#include "base/xps/printschema/ComplementPrintTicket.h"
#include "base/xps/printschema/PrintTicketManager.h"
#include "base/xps/printschema/PrintTicketStructureComparator.h"
#include "platform/windows.h"
#include "support/FakeCom.h"
#include "support/FakeStreams.h"
#include "support/TicketPrinter.h"

namespace {

using Clock = std::chrono::steady_clock;
using base::xps::printschema::PrintTicketManager;

std::string Features(int count, int first, const char* option) {
  std::string body;
  for (int i = first; i < first + count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "ns0000:Setting%05d", i);
    body += testsupport::FeatureXml(name, std::string("ns0000:") + option);
  }
  return body;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

struct Row {
  int features;
  double structural;  // seconds
  double document;
};

// The best of repeats runs of f, which returns the seconds it measured.
template <class F>
double Best(int repeats, F f) {
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) best = std::min(best, f());
  return best;
}

template <class F>
double Seconds(F f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Row Measure(int n, const testsupport::TicketPrinter& printer, IXMLDOMDocument2* complement) {
  const std::string user = testsupport::TicketXml(testsupport::FeatureXml("psk:PageMediaSize", "psk:ISOA4") +
                                                  Features(n, 0, "Base"));
  const std::string delta = testsupport::TicketXml(Features(n / 2, 0, "Delta") + Features(n - n / 2, n, "Delta"));
  CComPtr<IXMLDOMDocument2> deltaDoc = base::xml::XmlUtility::LoadXml(Wide(delta));
  const int repeats = n <= 2000 ? 5 : 2;
  Row row{n, 0, 0};
  row.structural = Best(repeats, [&] {
    CComPtr<IXMLDOMDocument2> target = base::xml::XmlUtility::LoadXml(Wide(user));
    base::xps::printschema::PrintTicketStructureComparator comparator;
    return Seconds([&] { base::xml::XmlMarger(comparator).Merge(target, deltaDoc); });
  });
  row.document = Best(repeats, [&] {
    PrintTicketManager manager;
    CComPtr<IPrintReadStream> stream;
    stream.Attach(new testsupport::FakeReadStream(user));
    CComBSTR name(printer.Name().c_str());
    if (FAILED(manager.Initialize(stream, name, printer.Token()))) std::abort();
    IXMLDOMDocument2* job = nullptr;
    if (FAILED(manager.GetTicket(kPTJobScope, &job))) std::abort();
    return Seconds([&] {
      if (FAILED(manager.Merge(kPTDocumentScope, deltaDoc, complement))) std::abort();
    });
  });
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  const int largest = argc > 1 ? std::atoi(argv[1]) : 16000;
  testsupport::TicketPrinter printer(L"Merge Bench Printer");
  CComPtr<IXMLDOMDocument2> complement;
  base::xps::printschema::LoadDefaultComplementPrintTicket(complement);

  std::vector<Row> rows;
  for (int n = 250; n <= largest; n *= 2) {
    rows.push_back(Measure(n, printer, complement));
    std::fprintf(stderr, "%d features measured\n", n);
  }
  const Row& first = rows.front();
  const double baseStructural = first.structural / first.features;
  const double baseDocument = first.document / first.features;
  std::printf("%9s  %14s %7s  %14s %7s\n", "features", "structural", "ratio", "document", "ratio");
  std::printf("%9s  %14s %7s  %14s %7s\n", "", "us/feature", "", "us/feature", "");
  for (const Row& r : rows) {
    const double s = r.structural / r.features;
    const double d = r.document / r.features;
    std::printf("%9d  %14.2f %7.2f  %14.2f %7.2f\n", r.features, s * 1e6, s / baseStructural, d * 1e6,
                d / baseDocument);
  }
  std::printf("ratio: time per feature against %d features (flat means linear growth)\n", first.features);
  return 0;
}
