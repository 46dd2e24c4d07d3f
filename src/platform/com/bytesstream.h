// What the platform's streams over bytes held in memory share: reading, seeking,
// copying and Stat over the bytes of Derived::Bytes() at m_position.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "comobject.h"

namespace platform {
namespace com {

// Derived gives Bytes(): a reference to a container of bytes (data(), size()). It
// is asked once per call, after the arguments are checked; the container's
// data() is read again for every block, since a destination that shares it may
// grow it. Derived adds writing, SetSize, Revert, Clone and QueryInterface.
template <class Derived>
class BytesStream : public ComObject<IStream> {
 public:
  explicit BytesStream(ULONGLONG position = 0) : m_position(position) {}

  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    return Guard([&] {
      if (pcbRead) *pcbRead = 0;
      if (!pv && cb) return STG_E_INVALIDPOINTER;
      const auto& bytes = Self().Bytes();
      ULONG n = 0;
      if (m_position < bytes.size()) {
        n = static_cast<ULONG>(std::min<ULONGLONG>(cb, bytes.size() - m_position));
        std::memcpy(pv, bytes.data() + m_position, n);
      }
      m_position += n;
      if (pcbRead) *pcbRead = n;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    return Guard([&] {
      ULONGLONG base = 0;
      switch (dwOrigin) {
        case STREAM_SEEK_SET:
          break;
        case STREAM_SEEK_CUR:
          base = m_position;
          break;
        case STREAM_SEEK_END:
          base = Self().Bytes().size();
          break;
        default:
          return STG_E_INVALIDFUNCTION;
      }
      // Seeking past the end is allowed (a later write fills the gap); before the
      // start, or beyond what a signed 64-bit offset reaches, it is not.
      constexpr ULONGLONG kMaxPosition = static_cast<ULONGLONG>(std::numeric_limits<LONGLONG>::max());
      const LONGLONG move = dlibMove.QuadPart;
      ULONGLONG target;
      if (move >= 0) {
        if (base > kMaxPosition || static_cast<ULONGLONG>(move) > kMaxPosition - base) return STG_E_INVALIDFUNCTION;
        target = base + static_cast<ULONGLONG>(move);
      } else {
        const ULONGLONG back = 0 - static_cast<ULONGLONG>(move);
        if (back > base) return STG_E_INVALIDFUNCTION;
        target = base - back;
      }
      m_position = target;
      if (plibNewPosition) plibNewPosition->QuadPart = m_position;
      return S_OK;
    });
  }

  HRESULT STDMETHODCALLTYPE CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    return Guard([&] {
      if (pcbRead) pcbRead->QuadPart = 0;
      if (pcbWritten) pcbWritten->QuadPart = 0;
      if (!pstm) return STG_E_INVALIDPOINTER;
      const auto& bytes = Self().Bytes();
      const ULONGLONG available = m_position < bytes.size() ? bytes.size() - m_position : 0;
      ULONGLONG remaining = std::min<ULONGLONG>(cb.QuadPart, available);
      ULONGLONG totalRead = 0;
      ULONGLONG totalWritten = 0;
      HRESULT hr = S_OK;
      // The destination may share the bytes (a clone): copy through a scratch
      // block so its growth cannot move them under the write.
      std::vector<unsigned char> block(static_cast<std::size_t>(std::min<ULONGLONG>(remaining, 65536)));
      while (remaining > 0 && m_position < bytes.size()) {
        const ULONG n = static_cast<ULONG>(std::min<ULONGLONG>({remaining, block.size(), bytes.size() - m_position}));
        std::memcpy(block.data(), bytes.data() + m_position, n);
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
    });
  }

  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  // Streams in memory do not support region locking.
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
    return Guard([&] {
      if (!pstatstg) return STG_E_INVALIDPOINTER;
      if (grfStatFlag > (STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
      const auto& bytes = Self().Bytes();
      std::memset(pstatstg, 0, sizeof(*pstatstg));  // no name, no locks supported
      pstatstg->type = STGTY_STREAM;
      pstatstg->cbSize.QuadPart = bytes.size();
      pstatstg->grfMode = STGM_READWRITE;
      pstatstg->clsid = CLSID_NULL;
      return S_OK;
    });
  }

 protected:
  ULONGLONG m_position;

 private:
  Derived& Self() { return static_cast<Derived&>(*this); }
};

}  // namespace com
}  // namespace platform
