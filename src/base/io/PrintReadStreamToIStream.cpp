#include "base/io/PrintReadStreamToIStream.h"

#include <cwchar>

namespace base {
namespace io {

PrintReadStreamToIStream::~PrintReadStreamToIStream() {
  if (m_pStream) m_pStream->Release();
}

HRESULT PrintReadStreamToIStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (!pv || !pcbRead) return E_POINTER;
  const HRESULT hr = ::CoFileTimeNow(&m_accessTime);
  if (FAILED(hr)) return hr;
  if (cb == 0) {
    *pcbRead = 0;
    return S_OK;
  }
  BOOL endOfFile = FALSE;
  return m_pStream->ReadBytes(pv, cb, pcbRead, &endOfFile);
}

HRESULT PrintReadStreamToIStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
  ULONGLONG position = 0;
  // The origins of IStream and IPrintReadStream have the same values.
  const HRESULT hr = m_pStream->Seek(dlibMove.QuadPart, dwOrigin, &position);
  if (SUCCEEDED(hr) && plibNewPosition) plibNewPosition->QuadPart = position;
  return hr;
}

HRESULT PrintReadStreamToIStream::GetSize(ULARGE_INTEGER* pSize) {
  if (!pSize) return E_POINTER;
  if (m_cachedSize != 0) {
    pSize->QuadPart = m_cachedSize;
    return S_OK;
  }
  ULONGLONG saved = 0;
  HRESULT hr = m_pStream->Seek(0, STREAM_SEEK_CUR, &saved);
  if (FAILED(hr)) return hr;
  hr = m_pStream->Seek(0, STREAM_SEEK_END, &pSize->QuadPart);
  if (FAILED(hr)) return hr;
  hr = m_pStream->Seek(static_cast<LONGLONG>(saved), STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  m_cachedSize = pSize->QuadPart;
  return hr;
}

HRESULT PrintReadStreamToIStream::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
  if (!pstatstg) return E_POINTER;
  HRESULT hr = GetSize(&pstatstg->cbSize);
  if (FAILED(hr)) return hr;
  hr = S_OK;
  pstatstg->pwcsName = nullptr;
  if (grfStatFlag == STATFLAG_DEFAULT) {
    static const wchar_t kName[] = L"PrintReadStream";
    auto* name = static_cast<wchar_t*>(::CoTaskMemAlloc(sizeof(kName)));
    if (name) {
      std::wmemcpy(name, kName, sizeof(kName) / sizeof(wchar_t));
      pstatstg->pwcsName = name;
    } else {
      hr = E_OUTOFMEMORY;
    }
  }
  pstatstg->type = STGTY_STREAM;
  pstatstg->mtime = m_modificationTime;
  pstatstg->ctime = m_creationTime;
  pstatstg->atime = m_accessTime;
  pstatstg->grfMode = STGM_SHARE_DENY_WRITE;
  pstatstg->grfLocksSupported = LOCK_WRITE;
  pstatstg->clsid = CLSID_NULL;
  pstatstg->grfStateBits = 0;
  pstatstg->reserved = 0;
  return hr;
}

// A read-only stream: everything else is not served.
HRESULT PrintReadStreamToIStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT PrintReadStreamToIStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }
HRESULT PrintReadStreamToIStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
  return E_NOTIMPL;
}
HRESULT PrintReadStreamToIStream::Commit(DWORD) { return E_NOTIMPL; }
HRESULT PrintReadStreamToIStream::Revert() { return E_NOTIMPL; }
HRESULT PrintReadStreamToIStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT PrintReadStreamToIStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT PrintReadStreamToIStream::Clone(IStream**) { return E_NOTIMPL; }

}  // namespace io
}  // namespace base
