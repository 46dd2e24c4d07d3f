// The SAX reader over arbitrary bytes, with a handler that reads everything it is given.
#include <cstddef>
#include <cstdint>

#include "platform/windows.h"

#include "FuzzSupport.h"

namespace {

class Handler : public ISAXContentHandler {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISAXContentHandler)) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE endDocument() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE startPrefixMapping(const wchar_t* p, int cp, const wchar_t* u, int cu) override {
    return Touch(p, cp, u, cu);
  }
  HRESULT STDMETHODCALLTYPE endPrefixMapping(const wchar_t* p, int cp) override { return Touch(p, cp); }
  HRESULT STDMETHODCALLTYPE startElement(const wchar_t* u, int cu, const wchar_t* l, int cl, const wchar_t* q, int cq,
                                         ISAXAttributes* attributes) override {
    int n = 0;
    attributes->getLength(&n);
    for (int i = 0; i < n; ++i) {
      const wchar_t *au = nullptr, *al = nullptr, *aq = nullptr, *av = nullptr;
      int cau = 0, cal = 0, caq = 0, cav = 0;
      if (attributes->getName(i, &au, &cau, &al, &cal, &aq, &caq) == S_OK) Touch(au, cau, al, cal, aq, caq);
      if (attributes->getValue(i, &av, &cav) == S_OK) Touch(av, cav);
    }
    return Touch(u, cu, l, cl, q, cq);
  }
  HRESULT STDMETHODCALLTYPE endElement(const wchar_t* u, int cu, const wchar_t* l, int cl, const wchar_t* q,
                                       int cq) override {
    return Touch(u, cu, l, cl, q, cq);
  }
  HRESULT STDMETHODCALLTYPE characters(const wchar_t* c, int n) override { return Touch(c, n); }
  HRESULT STDMETHODCALLTYPE ignorableWhitespace(const wchar_t* c, int n) override { return Touch(c, n); }
  HRESULT STDMETHODCALLTYPE processingInstruction(const wchar_t* t, int ct, const wchar_t* d, int cd) override {
    return Touch(t, ct, d, cd);
  }
  HRESULT STDMETHODCALLTYPE skippedEntity(const wchar_t* n, int c) override { return Touch(n, c); }

  unsigned long sum = 0;

 private:
  // Reads every character, so that the sanitizer sees a length that runs past the text.
  HRESULT Touch(const wchar_t* s, int n) {
    if (n < 0 || (n > 0 && !s)) __builtin_trap();
    for (int i = 0; i < n; ++i) sum += static_cast<unsigned long>(s[i]);
    return S_OK;
  }
  template <class... More>
  HRESULT Touch(const wchar_t* s, int n, More... more) {
    Touch(s, n);
    return Touch(more...);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CComPtr<ISAXXMLReader> reader;
  if (CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                       reinterpret_cast<void**>(&reader)) != S_OK) {
    return 0;
  }
  Handler handler;
  reader->putContentHandler(&handler);
  CComPtr<IStream> stream = fuzzsupport::MemoryStream(data, size);
  if (!stream) return 0;
  reader->parse(CComVariant(static_cast<IUnknown*>(stream.p)));
  reader->putContentHandler(nullptr);
  return 0;
}
