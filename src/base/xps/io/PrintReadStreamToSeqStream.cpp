#include "base/xps/io/PrintReadStreamToSeqStream.h"

namespace tsl {

PrintReadStreamToSeqStream::PrintReadStreamToSeqStream(IPrintReadStream* stream) : m_cRef(1), m_pStream(stream) {
  m_pStream->AddRef();
}

PrintReadStreamToSeqStream::~PrintReadStreamToSeqStream() { m_pStream->Release(); }

HRESULT PrintReadStreamToSeqStream::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_ISequentialStream) || IsEqualIID(riid, IID_IUnknown)) {
    *ppv = static_cast<ISequentialStream*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG PrintReadStreamToSeqStream::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&m_cRef)); }

ULONG PrintReadStreamToSeqStream::Release() {
  const LONG count = ::InterlockedDecrement(&m_cRef);
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT PrintReadStreamToSeqStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  // ISequentialStream lets a caller pass no count; the pipeline stream needs one.
  ULONG ignored = 0;
  BOOL endOfFile = FALSE;
  return m_pStream->ReadBytes(pv, cb, pcbRead ? pcbRead : &ignored, &endOfFile);
}

HRESULT PrintReadStreamToSeqStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }

}  // namespace tsl
