// A write-only IStream that appends to a std::basic_ostream (XmlUtility::ToString
// saves a DOM into a string through it). The stream is not owned; the adapter
// usually lives on its creator's stack, so no holder may keep a reference after
// the call it was handed to.
#pragma once

#include <ostream>

#include "base/utility/UnknownBase.h"
#include "platform/windows.h"

namespace base {
namespace io {

template <class CharT>
class StlWriteStreamBase : public base::utility::UnknownBase<IStream> {
  static_assert(sizeof(CharT) == 1, "the stream takes bytes");

 public:
  explicit StlWriteStreamBase(std::basic_ostream<CharT>& stream) : m_pStream(&stream) {}

  // Appends the bytes; *pcbWritten is the count asked for, whatever the stream's
  // state.
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (!pv && cb) return E_POINTER;  // nothing to copy from
    if (cb) m_pStream->write(static_cast<const CharT*>(pv), static_cast<std::streamsize>(cb));
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  // A write-only stream: everything else fails.
  HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_FAIL; }

 private:
  std::basic_ostream<CharT>* m_pStream;
};

}  // namespace io
}  // namespace base
