// SAX throughput of the MSXML stand-in (SAXXMLReader60 over an ISequentialStream)
// against libxml2's own SAX parser on the same bytes, in the same run, and the
// stand-in's peak memory for two document sizes (it should not grow with them).
//
//   bench_sax [megabytes]   (default 50)
#include <libxml/parser.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/windows.h"
#include "support/FakeCom.h"

namespace {

constexpr unsigned kBlock = 64 * 1024;

// FixedPage-like markup: canvases of paths and glyph runs, generated piece by piece.
class PageGenerator {
 public:
  explicit PageGenerator(std::size_t size) : m_size(size) {}

  // Appends up to n more bytes of the document to out; false at its end.
  bool Next(std::string& out, std::size_t n) {
    while (m_pending.size() < n && !m_done) Produce();
    const std::size_t take = std::min(n, m_pending.size());
    out.append(m_pending, 0, take);
    m_pending.erase(0, take);
    return take > 0;
  }

 private:
  void Produce() {
    if (m_produced == 0) {
      Emit("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
           "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" "
           "Width=\"816\" Height=\"1056\" xml:lang=\"en-US\">\n"
           "<FixedPage.Resources><ResourceDictionary><SolidColorBrush x:Key=\"b0\" Color=\"#FF336699\"/>"
           "</ResourceDictionary></FixedPage.Resources>\n");
    }
    if (m_produced >= m_size) {
      if (m_inCanvas) Emit("</Canvas>\n");
      Emit("</FixedPage>\n");
      m_done = true;
      return;
    }
    if (m_item % 64 == 0) {
      if (m_inCanvas) Emit("</Canvas>\n");
      char canvas[96];
      std::snprintf(canvas, sizeof canvas, "<Canvas RenderTransform=\"1,0,0,1,%u,%u\">\n", m_item % 97, m_item % 89);
      Emit(canvas);
      m_inCanvas = true;
    }
    char line[512];
    const unsigned i = m_item++;
    if (i % 3 == 0) {
      std::snprintf(line, sizeof line,
                    "<Glyphs OriginX=\"%u.5\" OriginY=\"%u.25\" FontRenderingEmSize=\"12\" "
                    "FontUri=\"/Resources/Fonts/F%u.odttf\" Fill=\"#FF000000\" "
                    "UnicodeString=\"Lorem ipsum dolor sit amet, consectetur &amp; adipiscing %u\" "
                    "Indices=\";;;;;;;;;;;;;;;;;;;;,44;;;;;;;\"/>\n",
                    i % 800, i % 1000, i % 7, i);
    } else {
      std::snprintf(line, sizeof line,
                    "<Path Data=\"M %u.5,%u.25 L %u.75,%u.25 L %u.75,%u.5 C 1,2 3,4 5,6 Z\" Fill=\"{StaticResource b0}\" "
                    "Stroke=\"#FF%06X\" StrokeThickness=\"0.75\"/>\n",
                    i % 800, i % 1000, (i + 40) % 800, i % 1000, (i + 40) % 800, (i + 30) % 1000, i & 0xFFFFFF);
    }
    Emit(line);
  }
  void Emit(const char* text) {
    m_pending += text;
    m_produced += std::strlen(text);
  }

  std::size_t m_size;
  std::size_t m_produced = 0;
  std::string m_pending;
  unsigned m_item = 0;
  bool m_inCanvas = false;
  bool m_done = false;
};

std::string Generate(std::size_t size) {
  PageGenerator g(size);
  std::string doc;
  doc.reserve(size + 4096);
  while (g.Next(doc, kBlock)) {
  }
  return doc;
}

// Stack-lived COM objects (see Fake).
class MemoryStream : public testsupport::Fake<ISequentialStream> {
 public:
  explicit MemoryStream(const std::string& data) : m_data(data) {}
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    const std::size_t n = std::min<std::size_t>(cb, m_data.size() - m_pos);
    std::memcpy(pv, m_data.data() + m_pos, n);
    m_pos += n;
    *pcbRead = static_cast<ULONG>(n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

 private:
  const std::string& m_data;
  std::size_t m_pos = 0;
};

class GeneratedStream : public testsupport::Fake<ISequentialStream> {
 public:
  explicit GeneratedStream(std::size_t size) : m_generator(size) {}
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    m_chunk.clear();
    m_generator.Next(m_chunk, cb);
    std::memcpy(pv, m_chunk.data(), m_chunk.size());
    *pcbRead = static_cast<ULONG>(m_chunk.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

 private:
  PageGenerator m_generator;
  std::string m_chunk;
};

// Reads every name and value, as a page rewriter does.
class TouchingHandler : public testsupport::Fake<ISAXContentHandler> {
 public:
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t*, int, const wchar_t*, int cl, const wchar_t*, int,
                                         ISAXAttributes* attributes) override {
    ++elements;
    checksum += static_cast<unsigned long long>(cl);
    int n = 0;
    attributes->getLength(&n);
    for (int i = 0; i < n; ++i) {
      const wchar_t *u, *l, *q, *v;
      int cu, cll, cq, cv;
      attributes->getName(i, &u, &cu, &l, &cll, &q, &cq);
      attributes->getValue(i, &v, &cv);
      checksum += static_cast<unsigned long long>(cq + cv) + (cv ? static_cast<unsigned>(v[0]) : 0u);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE characters(const wchar_t*, int n) override {
    checksum += static_cast<unsigned long long>(n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t*, int) override { return S_OK; }

  unsigned long long elements = 0;
  unsigned long long checksum = 0;
};

HRESULT ParseWithStandIn(ISequentialStream* stream, TouchingHandler* handler) {
  CComPtr<ISAXXMLReader> reader;
  HRESULT hr = CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                                reinterpret_cast<void**>(&reader));
  if (FAILED(hr)) return hr;
  reader->putContentHandler(handler);
  VARIANT input;
  VariantInit(&input);
  input.vt = VT_UNKNOWN;
  input.punkVal = stream;
  return reader->parse(input);
}

// The baseline: libxml2's push parser, the same blocks, callbacks that read every
// attribute value.
struct Baseline {
  unsigned long long elements = 0;
  unsigned long long checksum = 0;

  static void Start(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
                    int nbAttributes, int, const xmlChar** attributes) {
    auto* self = static_cast<Baseline*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
    ++self->elements;
    self->checksum += std::strlen(reinterpret_cast<const char*>(localname));
    for (int i = 0; i < nbAttributes; ++i) {
      const xmlChar* v = attributes[5 * i + 3];
      const xmlChar* e = attributes[5 * i + 4];
      self->checksum += static_cast<unsigned long long>(e - v) + (e > v ? v[0] : 0u);
    }
  }
  static void Characters(void* ctx, const xmlChar*, int len) {
    static_cast<Baseline*>(static_cast<xmlParserCtxtPtr>(ctx)->_private)->checksum += static_cast<unsigned>(len);
  }

  bool Parse(const std::string& doc) {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = Start;
    sax.characters = Characters;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    ctxt->userData = ctxt;
    ctxt->_private = this;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET);
    for (std::size_t pos = 0; pos < doc.size(); pos += kBlock) {
      const std::size_t n = std::min<std::size_t>(kBlock, doc.size() - pos);
      xmlParseChunk(ctxt, doc.data() + pos, static_cast<int>(n), 0);
    }
    xmlParseChunk(ctxt, nullptr, 0, 1);
    const bool ok = ctxt->wellFormed != 0;
    xmlFreeParserCtxt(ctxt);
    return ok;
  }
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Peak resident memory (KiB) of a child process that parses a generated document
// of the given size through the stand-in, streaming it.
long PeakKiB(std::size_t size) {
  const pid_t pid = fork();
  if (pid == 0) {
    GeneratedStream stream(size);
    TouchingHandler handler;
    const HRESULT hr = ParseWithStandIn(&stream, &handler);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("  %4zu MB document: peak RSS %ld KiB (%llu elements)%s\n", size >> 20, usage.ru_maxrss,
                handler.elements, SUCCEEDED(hr) ? "" : " PARSE FAILED");
    std::fflush(stdout);
    _exit(SUCCEEDED(hr) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? usage.ru_maxrss : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::strtoul(argv[1], nullptr, 10)) : 50;
  const std::size_t size = megabytes << 20;

  // Memory first, before the big buffer exists, so the children start small.
  std::printf("stand-in peak memory, document streamed in %u-byte blocks:\n", kBlock);
  std::fflush(stdout);
  const long small = PeakKiB(size / 5);
  const long large = PeakKiB(size);
  std::printf("  growth from %zu MB to %zu MB: %ld KiB\n\n", (size / 5) >> 20, megabytes, large - small);

  const std::string doc = Generate(size);
  std::printf("throughput on the same %.1f MB FixedPage-like document (best of 6):\n", doc.size() / 1048576.0);
  double baseline = 1e30;
  double standIn = 1e30;
  unsigned long long baselineElements = 0;
  unsigned long long standInElements = 0;
  // Rounds alternate which parser goes first; the best time of each counts.
  for (int round = 0; round < 6; ++round) {
    for (int turn = 0; turn < 2; ++turn) {
      if ((round + turn) % 2 == 0) {
        Baseline b;
        const auto t0 = std::chrono::steady_clock::now();
        if (!b.Parse(doc)) {
          std::fprintf(stderr, "libxml2 failed to parse the document\n");
          return 1;
        }
        baseline = std::min(baseline, Seconds(std::chrono::steady_clock::now() - t0));
        baselineElements = b.elements;
      } else {
        MemoryStream stream(doc);
        TouchingHandler handler;
        const auto t0 = std::chrono::steady_clock::now();
        const HRESULT hr = ParseWithStandIn(&stream, &handler);
        standIn = std::min(standIn, Seconds(std::chrono::steady_clock::now() - t0));
        if (FAILED(hr)) {
          std::fprintf(stderr, "the stand-in failed to parse the document: 0x%08x\n", static_cast<unsigned>(hr));
          return 1;
        }
        standInElements = handler.elements;
      }
    }
  }
  const double mb = doc.size() / 1048576.0;
  std::printf("  libxml2 SAX (baseline): %8.1f MB/s  (%llu elements)\n", mb / baseline, baselineElements);
  std::printf("  SAXXMLReader60:         %8.1f MB/s  (%llu elements)\n", mb / standIn, standInElements);
  const double ratio = standIn / baseline;
  std::printf("  time ratio stand-in / baseline: %.2fx (target under 1.50x) %s\n", ratio, ratio < 1.5 ? "ok" : "OVER");
  return baselineElements == standInElements ? 0 : 1;
}
