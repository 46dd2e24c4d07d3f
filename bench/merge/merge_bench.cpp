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
// Then a whole job: the four-page sample through the N-up printer at 2 pages
// a sheet via xpspipeline, with a document ticket of 2000 features and
// without one (the baseline).
//
//   bench_merge [largest]   (default 16000; sizes double from 250)
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"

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

// The sample job with a document ticket of count features, at path.
void WriteJob(const std::filesystem::path& path, int count) {
  std::filesystem::copy_file(std::filesystem::path(EXAMPLES_DIR) / "jobs" / "sample.xps", path,
                             std::filesystem::copy_options::overwrite_existing);
  if (count == 0) return;
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), 0, &error);
  if (!zip) std::abort();
  std::string types, rels, ticket;  // libzip reads them at zip_close
  zip_stat_t stat;
  if (zip_stat(zip, "[Content_Types].xml", 0, &stat) != 0) std::abort();
  types.assign(static_cast<std::size_t>(stat.size), '\0');
  zip_file_t* entry = zip_fopen(zip, "[Content_Types].xml", 0);
  if (!entry || zip_fread(entry, types.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) std::abort();
  zip_fclose(entry);
  types.insert(types.rfind("</Types>"),
               "<Override PartName=\"/Documents/1/Metadata/Document_PT.xml\" "
               "ContentType=\"application/vnd.ms-printing.printticket+xml\"/>");
  rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"R1\" Type=\"http://schemas.microsoft.com/xps/2005/06/printticket\" Target=\"Metadata/Document_PT.xml\"/>"
         "</Relationships>";
  ticket = testsupport::TicketXml(Features(count, 0, "On"));
  auto add = [&](const char* name, const std::string& bytes) {
    zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    if (!source || zip_file_add(zip, name, source, ZIP_FL_OVERWRITE) < 0) std::abort();
  };
  add("[Content_Types].xml", types);
  add("Documents/1/_rels/FixedDocument.fdoc.rels", rels);
  add("Documents/1/Metadata/Document_PT.xml", ticket);
  if (zip_close(zip) != 0) std::abort();
}

// The best wall time of a 2-up job of the sample with a document ticket of
// count features (none: 0).
double JobSeconds(const std::filesystem::path& folder, int count) {
  const std::filesystem::path input = folder / ("job-" + std::to_string(count) + ".xps");
  const std::filesystem::path output = folder / ("out-" + std::to_string(count) + ".xps");
  WriteJob(input, count);
  double best = 1e30;
  for (int r = 0; r < 3; ++r) {
    const benchsupport::Measure m = benchsupport::RunChild(
        {XPSPIPELINE_EXE, "run", "--printer", std::string(EXAMPLES_DIR) + "/printers/nup", "--module-dir",
         XPS_MODULE_DIR, "--nup", "2", input.string(), "-o", output.string()});
    if (m.status != 0) {
      std::fprintf(stderr, "the job with %d features failed\n", count);
      std::exit(1);
    }
    best = std::min(best, m.seconds);
  }
  return best;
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

  char pattern[] = "/tmp/bench-merge-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path folder(pattern);
  const double plain = JobSeconds(folder, 0);
  const double large = JobSeconds(folder, 2000);
  std::printf("2-up job of the sample: %.3f s without a document ticket, %.3f s with one of 2000 features (%.1fx)\n",
              plain, large, large / plain);
  std::filesystem::remove_all(folder);
  return 0;
}
