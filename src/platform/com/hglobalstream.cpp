// The memory stream of CreateStreamOnHGlobal: a byte buffer that grows as it is
// written, with one seek pointer per stream object. Clones share the buffer and
// start at the clone source's position, as documented for IStream::Clone.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "comobject.h"

namespace {

using platform::com::ComObject;

// Memory streams are limited to 32-bit sizes, as HGLOBAL blocks are.
constexpr ULONGLONG kMaxSize = 0xFFFFFFFFull;

class MemoryStream : public ComObject<IStream> {
 public:
  explicit MemoryStream(std::shared_ptr<std::vector<unsigned char>> data, ULONGLONG position = 0)
      : m_data(std::move(data)), m_position(position) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return platform::com::AnswerInterface<IStream, ISequentialStream>(this, riid, ppv);
  }

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    const ULONGLONG size = m_data->size();
    ULONG n = 0;
    if (m_position < size) n = static_cast<ULONG>(std::min<ULONGLONG>(cb, size - m_position));
    if (n) std::memcpy(pv, m_data->data() + m_position, n);
    m_position += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv && cb) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    const ULONGLONG end = m_position + cb;
    if (end > kMaxSize) return STG_E_MEDIUMFULL;
    try {
      // A write past the end fills the gap with zero bytes.
      if (end > m_data->size()) m_data->resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    std::memcpy(m_data->data() + m_position, pv, cb);
    m_position = end;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    LONGLONG base;
    switch (dwOrigin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<LONGLONG>(m_position);
        break;
      case STREAM_SEEK_END:
        base = static_cast<LONGLONG>(m_data->size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    const LONGLONG target = base + dlibMove.QuadPart;
    if (target < 0 || (dlibMove.QuadPart > 0 && target < base)) return STG_E_INVALIDFUNCTION;
    // Seeking past the end is allowed; a later write fills the gap.
    m_position = static_cast<ULONGLONG>(target);
    if (plibNewPosition) plibNewPosition->QuadPart = m_position;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
    if (libNewSize.QuadPart > kMaxSize) return STG_E_INVALIDFUNCTION;
    try {
      m_data->resize(static_cast<std::size_t>(libNewSize.QuadPart));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!pstm) return STG_E_INVALIDPOINTER;
    const ULONGLONG size = m_data->size();
    ULONGLONG available = m_position < size ? size - m_position : 0;
    ULONGLONG remaining = std::min<ULONGLONG>(cb.QuadPart, available);
    ULONGLONG totalRead = 0;
    ULONGLONG totalWritten = 0;
    HRESULT hr = S_OK;
    // The destination may be this stream's own buffer (a clone): copy through a
    // scratch block so its growth cannot move the source bytes under us.
    std::vector<unsigned char> block;
    try {
      block.resize(static_cast<std::size_t>(std::min<ULONGLONG>(remaining, 65536)));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    while (remaining > 0) {
      const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>(remaining, block.size()));
      std::memcpy(block.data(), m_data->data() + m_position, n);
      m_position += n;
      totalRead += n;
      remaining -= n;
      ULONG written = 0;
      hr = pstm->Write(block.data(), n, &written);
      totalWritten += written;
      if (FAILED(hr)) break;
    }
    if (pcbRead) pcbRead->QuadPart = totalRead;
    if (pcbWritten) pcbWritten->QuadPart = totalWritten;
    return FAILED(hr) ? hr : S_OK;
  }

  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  // Memory streams do not support region locking.
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
    if (!pstatstg) return STG_E_INVALIDPOINTER;
    if (grfStatFlag > (STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    std::memset(pstatstg, 0, sizeof(*pstatstg));
    pstatstg->pwcsName = nullptr;  // a memory stream has no name
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = m_data->size();
    pstatstg->grfMode = STGM_READWRITE;
    pstatstg->grfLocksSupported = 0;
    pstatstg->clsid = CLSID_NULL;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
    if (!ppstm) return STG_E_INVALIDPOINTER;
    *ppstm = new (std::nothrow) MemoryStream(m_data, m_position);
    return *ppstm ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::shared_ptr<std::vector<unsigned char>> m_data;
  ULONGLONG m_position;
};

}  // namespace

extern "C" HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL, LPSTREAM* ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  if (hGlobal) return E_INVALIDARG;
  try {
    *ppstm = new MemoryStream(std::make_shared<std::vector<unsigned char>>());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}
