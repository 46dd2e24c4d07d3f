// Presents a pipeline read stream to MSXML as a read-only IStream (the load of the
// user's PrintTicket).
#pragma once

#include "base/exception/HresultError.h"
#include "base/utility/UnknownBase.h"
#include "platform/windows.h"

namespace base {
namespace io {

class PrintReadStreamToIStream : public base::utility::UnknownBase<IStream> {
 public:
  // Throws HresultError: the failure of CoFileTimeNow, or E_POINTER for a null stream.
  explicit PrintReadStreamToIStream(IPrintReadStream* pStream)
      : m_pStream(pStream), m_cachedSize(0), m_modificationTime(), m_creationTime(), m_accessTime() {
    if (m_pStream) m_pStream->AddRef();
    HRESULT hr = ::CoFileTimeNow(&m_modificationTime);
    if (SUCCEEDED(hr)) hr = ::CoFileTimeNow(&m_creationTime);
    if (SUCCEEDED(hr)) hr = ::CoFileTimeNow(&m_accessTime);
    if (SUCCEEDED(hr) && !m_pStream) hr = E_POINTER;
    if (FAILED(hr)) {
      // The destructor does not run for a constructor that throws.
      if (m_pStream) m_pStream->Release();
      m_pStream = nullptr;
      throw base::exception::HresultError(hr, __FILE__, __LINE__);
    }
  }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD grfCommitFlags) override;
  HRESULT STDMETHODCALLTYPE Revert() override;
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  // The size, measured once; the name "PrintReadStream" unless grfStatFlag is not 0.
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override;

  // The stream's size, measured with three seeks the first time (a size of 0 is
  // measured again at every call).
  HRESULT GetSize(ULARGE_INTEGER* pSize);

  ~PrintReadStreamToIStream() override;

 private:
  IPrintReadStream* m_pStream;
  ULONGLONG m_cachedSize;
  FILETIME m_modificationTime;
  FILETIME m_creationTime;
  FILETIME m_accessTime;
};

}  // namespace io
}  // namespace base
