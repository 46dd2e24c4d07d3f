// The package reader through the writer and back: any input is read as an XPS
// package and every part it gives is sent to the package writer; whenever the
// writer finishes, its output must read again whole, with every page sent.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "FuzzSupport.h"
#include "host/files/FileStreams.h"
#include "host/core/HostError.h"
#include "host/package/XpsPackageReader.h"
#include "host/package/XpsPackageWriter.h"

namespace {

// Reads every part's bytes, as a filter would; gives the number of pages.
std::size_t ReadAll(const std::string& path) {
  host::XpsPackageReader reader(path);
  bool damaged = false;
  reader.OnDamage([&](HRESULT, const std::string&) { damaged = true; });
  std::size_t pages = 0;
  for (CComPtr<IUnknown> part = reader.Next(); part; part = reader.Next()) {
    CComQIPtr<IFixedPage> page(part.p);
    if (!page) continue;
    ++pages;
    std::vector<CComPtr<IUnknown>> parts = {part};
    CComPtr<IXpsPartIterator> resources;
    if (SUCCEEDED(page->GetXpsPartIterator(&resources)) && resources) {
      for (resources->Reset(); !resources->IsDone(); resources->Next()) {
        BSTR uri = nullptr;
        CComPtr<IUnknown> resource;
        if (SUCCEEDED(resources->Current(&uri, &resource))) parts.push_back(resource);
        ::SysFreeString(uri);
      }
    }
    for (const auto& p : parts) {
      CComQIPtr<IPartBase> base(p.p);
      CComPtr<IPrintReadStream> stream;
      if (!base || FAILED(base->GetStream(&stream))) throw host::HostError(E_FAIL, "a part has no stream");
      BYTE buffer[4096];
      ULONG read = 0;
      BOOL end = FALSE;
      while (!end) {
        if (FAILED(stream->ReadBytes(buffer, sizeof buffer, &read, &end))) throw host::HostError(E_FAIL, "unreadable part");
      }
    }
  }
  if (damaged) throw host::HostError(E_FAIL, "damaged");
  return pages;
}

HRESULT Send(IXpsDocumentConsumer* consumer, IUnknown* part) {
  if (CComQIPtr<IXpsDocument> d{part}) return consumer->SendXpsDocument(d);
  if (CComQIPtr<IFixedDocumentSequence> s{part}) return consumer->SendFixedDocumentSequence(s);
  if (CComQIPtr<IFixedDocument> f{part}) return consumer->SendFixedDocument(f);
  if (CComQIPtr<IFixedPage> p{part}) return consumer->SendFixedPage(p);
  return S_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path in = fuzzsupport::WriteScratch("in.xps", data, size);
  const std::filesystem::path out = fuzzsupport::ScratchFolder() / "out.xps";
  std::filesystem::remove(out);
  std::size_t sent = 0;
  bool finished = false;
  {
    auto job = std::make_shared<host::JobControl>();
    CComPtr<host::FileWriteStream> file = host::MakeCom<host::FileWriteStream>(out.string(), job);
    CComPtr<host::ConsumerBase> consumer(host::MakeCom<host::PackageConsumer>(file.p, job).p);
    try {
      host::XpsPackageReader reader(in.string());
      reader.OnDamage([job](HRESULT hr, const std::string& message) { job->Fail(hr, message); });
      bool failed = false;
      for (CComPtr<IUnknown> part = reader.Next(); part && !failed; part = reader.Next()) {
        if (CComQIPtr<IFixedPage>(part.p)) ++sent;
        failed = FAILED(Send(consumer, part));
      }
      finished = !failed && consumer->CloseSender() == S_OK && !job->IsCancelled();
    } catch (const host::HostError&) {
      // a package the reader refuses: nothing to check
    }
    if (!finished) consumer->CloseSender();
  }
  if (!finished) return 0;
  try {
    if (ReadAll(out.string()) != sent) std::abort();  // a page went missing
  } catch (const host::HostError& e) {
    std::fprintf(stderr, "the writer's output cannot be read: %s\n", e.what());
    std::abort();
  }
  return 0;
}
