// Presents a pipeline read stream to MSXML as a read-only ISequentialStream (the
// SAX parse of a source page, the load of a part's PrintTicket).
#pragma once

#include "platform/windows.h"

namespace tsl {

class PrintReadStreamToSeqStream final : public ISequentialStream {
 public:
  // Adds a reference to stream, which must not be null; the count starts at 1.
  explicit PrintReadStreamToSeqStream(IPrintReadStream* stream);
  PrintReadStreamToSeqStream(const PrintReadStreamToSeqStream&) = delete;
  PrintReadStreamToSeqStream& operator=(const PrintReadStreamToSeqStream&) = delete;

  // IUnknown and ISequentialStream only; nothing is logged.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // ReadBytes' result unchanged: at the end S_OK with fewer bytes or none.
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;

 private:
  ~PrintReadStreamToSeqStream();  // the last Release deletes

  volatile LONG m_cRef;
  IPrintReadStream* m_pStream;
};

}  // namespace tsl
