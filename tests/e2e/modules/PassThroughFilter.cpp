// An XPS-part filter for the end-to-end tests: every part it reads goes on to
// its writer unchanged, in the order it came; then it closes the writer, unless
// XPS_TEST_NO_CLOSE is set (the host must end the output for it).
#include <cstdlib>
#include <stdexcept>

#include "base/xps/filterpipeline/DllEntryBase.h"
#include "base/xps/filterpipeline/XpsFilterBase.h"
#include "base/xps/filterpipeline/XpsFilterFactoryBase.h"

namespace {

using base::xps::filterpipeline::ModuleObjectCount;

class PassThroughFilter : public base::xps::filterpipeline::XpsFilterBase {
 public:
  PassThroughFilter() { ::InterlockedIncrement(&ModuleObjectCount); }
  ~PassThroughFilter() override { ::InterlockedDecrement(&ModuleObjectCount); }

 protected:
  void Run() override {
    CComPtr<IXpsDocumentProvider> reader;
    GetReader(&reader.p);
    GetWriter(&m_writer.p);
    if (!reader || !m_writer) throw std::runtime_error("no reader or writer");
    for (;;) {
      CComPtr<IUnknown> part;
      BASE_THROW_IF_FAILED(reader->GetXpsPart(&part));
      if (!part) break;
      HRESULT hr = S_OK;
      if (CComQIPtr<IXpsDocument> document{part.p}) {
        hr = m_writer->SendXpsDocument(document);
      } else if (CComQIPtr<IFixedDocumentSequence> sequence{part.p}) {
        hr = m_writer->SendFixedDocumentSequence(sequence);
      } else if (CComQIPtr<IFixedDocument> fixedDocument{part.p}) {
        hr = m_writer->SendFixedDocument(fixedDocument);
      } else if (CComQIPtr<IFixedPage> page{part.p}) {
        hr = m_writer->SendFixedPage(page);
      } else {
        hr = m_writer->SendXpsUnknown(part);
      }
      BASE_THROW_IF_FAILED(hr);
    }
  }
  // Closed here and again at shutdown, as filters do.
  void OnRunFinished() override { Close(); }
  void OnShutdown() override { Close(); }

 private:
  void Close() {
    if (m_writer && !std::getenv("XPS_TEST_NO_CLOSE")) BASE_THROW_IF_FAILED(m_writer->CloseSender());
  }
  CComPtr<IXpsDocumentConsumer> m_writer;
};

class PassThroughFilterFactory : public base::xps::filterpipeline::XpsFilterFactoryBase<PassThroughFilter> {};

}  // namespace

extern "C" const CLSID CLSID_PassThroughFilter = {
    0x3e8f2a61, 0x94c7, 0x4b0d, {0xa5, 0x3e, 0x71, 0x0c, 0x9b, 0x2d, 0x46, 0xe8}};

extern "C" XPS_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return base::xps::filterpipeline::DllEntryBase<PassThroughFilterFactory, CLSID_PassThroughFilter>::GetClassObject(
      rclsid, riid, ppv);
}
