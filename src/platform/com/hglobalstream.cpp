// The memory stream of CreateStreamOnHGlobal: a byte buffer that grows as it is
// written, with one seek pointer per stream object. Clones share the buffer and
// start at the clone source's position, as documented for IStream::Clone.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bytesstream.h"

namespace {

using platform::com::BytesStream;

// Memory streams are limited to 32-bit sizes, as HGLOBAL blocks are.
constexpr ULONGLONG kMaxSize = 0xFFFFFFFFull;

class MemoryStream final : public BytesStream<MemoryStream> {
 public:
  explicit MemoryStream(std::shared_ptr<std::vector<unsigned char>> data, ULONGLONG position = 0)
      : BytesStream(position), m_data(std::move(data)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return platform::com::AnswerInterface<IStream, ISequentialStream>(this, riid, ppv);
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

  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER libNewSize) override {
    if (libNewSize.QuadPart > kMaxSize) return STG_E_INVALIDFUNCTION;
    try {
      m_data->resize(static_cast<std::size_t>(libNewSize.QuadPart));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }

  HRESULT STDMETHODCALLTYPE Clone(IStream** ppstm) override {
    if (!ppstm) return STG_E_INVALIDPOINTER;
    *ppstm = new (std::nothrow) MemoryStream(m_data, m_position);
    return *ppstm ? S_OK : E_OUTOFMEMORY;
  }

 private:
  friend class BytesStream<MemoryStream>;
  const std::vector<unsigned char>& Bytes() const { return *m_data; }

  std::shared_ptr<std::vector<unsigned char>> m_data;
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
