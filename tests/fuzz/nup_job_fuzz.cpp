// A whole N-up job: the first byte picks the pages per sheet, the rest is the
// job's XPS package, run through the example N-up printer's pipeline (the host
// loading libtessera.so). A job that succeeds leaves an output that opens and
// whose every page (each sheet) is well-formed markup; a failed job leaves no output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "FuzzSupport.h"
#include "host/core/HostError.h"
#include "host/pipeline/Pipeline.h"
#include "host/core/XmlParse.h"
#include "host/package/XpsPackageReader.h"

namespace {

std::string UserTicket(unsigned pagesPerSheet) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<psf:PrintTicket version=\"1\" "
         "xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" "
         "xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         // the driver's private prefix, as the command line declares it: the driver merges its names under it
         "xmlns:ns0000=\"http://schemas.xpspipeline.example/printing/private/2026\">"
         "<psf:Feature name=\"psk:JobNUpAllDocumentsContiguously\"><psf:Option>"
         "<psf:ScoredProperty name=\"psk:PagesPerSheet\"><psf:Value xsi:type=\"xsd:integer\">" +
         std::to_string(pagesPerSheet) +
         "</psf:Value></psf:ScoredProperty></psf:Option></psf:Feature></psf:PrintTicket>";
}

host::PipelineHost& Host() {
  // One host for the whole run: the module stays loaded between jobs.
  static host::PipelineHost pipeline(XPS_NUP_PRINTER, {XPS_MODULE_DIR});
  return pipeline;
}

[[noreturn]] void Finding(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// Opens the output and parses every page's markup.
void CheckOutput(const std::string& path) {
  host::XpsPackageReader reader(path);
  reader.OnDamage([](HRESULT, const std::string& message) { Finding("the output is damaged: " + message); });
  for (CComPtr<IUnknown> part = reader.Next(); part; part = reader.Next()) {
    CComQIPtr<IFixedPage> page(part.p);
    if (!page) continue;
    CComPtr<IPrintReadStream> stream;
    if (FAILED(page->GetStream(&stream))) Finding("a page of the output has no stream");
    std::string markup;
    BYTE buffer[65536];
    ULONG read = 0;
    BOOL end = FALSE;
    while (!end) {
      if (FAILED(stream->ReadBytes(buffer, sizeof buffer, &read, &end))) Finding("a page of the output cannot be read");
      markup.append(reinterpret_cast<const char*>(buffer), read);
    }
    const host::XmlParse parsed = host::ParseXml(markup.data(), markup.size());
    if (!parsed.doc) Finding("a page of the output is not well-formed: " + parsed.message);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const unsigned kPagesPerSheet[] = {1, 2, 4, 6, 8, 9, 16};
  if (size < 1) return 0;
  const unsigned n = kPagesPerSheet[data[0] % 7];
  const std::filesystem::path in = fuzzsupport::WriteScratch("job.xps", data + 1, size - 1);
  const std::filesystem::path out = fuzzsupport::ScratchFolder() / "sheets.xps";
  std::filesystem::remove(out);
  host::JobOptions options;
  options.input = in.string();
  options.output = out.string();
  const std::string ticket = UserTicket(n);
  options.userTicket.assign(ticket.begin(), ticket.end());
  const host::JobResult result = Host().Run(options);
  static const bool verbose = std::getenv("XPS_FUZZ_VERBOSE") != nullptr;  // to see what an input does
  if (verbose) std::fprintf(stderr, "%u-up: %s\n", n, result.Succeeded() ? "done" : result.message.c_str());
  if (!result.Succeeded()) {
    if (std::filesystem::exists(out)) Finding("a failed job left an output: " + result.message);
    return 0;
  }
  try {
    CheckOutput(out.string());
  } catch (const host::HostError& e) {
    Finding(std::string("the output of a job that succeeded cannot be read: ") + e.what());
  }
  return 0;
}
