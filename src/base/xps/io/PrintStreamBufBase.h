// An unbuffered std::basic_streambuf over a pipeline stream. It never sets a get
// or put area, so every character operation of a stream over it reaches the
// pipeline stream at once. One direction per buffer: output over an
// IPrintWriteStream, or input over an IPrintReadStream.
#pragma once

#include <cstdint>
#include <ios>
#include <memory>
#include <stdexcept>
#include <streambuf>

#include "platform/windows.h"

namespace base {
namespace xps {
namespace io {

template <class CharT>
class PrintStreamBufBase : public std::basic_streambuf<CharT> {
  static_assert(sizeof(CharT) == 1, "the pipeline streams carry bytes");

 public:
  using traits_type = typename std::basic_streambuf<CharT>::traits_type;
  using int_type = typename std::basic_streambuf<CharT>::int_type;
  using pos_type = typename std::basic_streambuf<CharT>::pos_type;
  using off_type = typename std::basic_streambuf<CharT>::off_type;

  // Holds a reference to the stream while the buffer lives.
  explicit PrintStreamBufBase(IPrintWriteStream* pWriteStream)
      : m_pWriteStream(pWriteStream), m_cbWritten(0), m_pReadStream(nullptr), m_cbRead(0) {
    if (m_pWriteStream) m_pWriteStream->AddRef();
  }
  explicit PrintStreamBufBase(IPrintReadStream* pReadStream)
      : m_pWriteStream(nullptr), m_cbWritten(0), m_pReadStream(pReadStream), m_cbRead(0) {
    if (m_pReadStream) m_pReadStream->AddRef();
  }
  PrintStreamBufBase(const PrintStreamBufBase&) = delete;
  PrintStreamBufBase& operator=(const PrintStreamBufBase&) = delete;

  ~PrintStreamBufBase() override {
    if (m_pWriteStream) m_pWriteStream->Release();
    if (m_pReadStream) m_pReadStream->Release();
  }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()) || !m_pWriteStream) return traits_type::eof();
    const CharT byte = traits_type::to_char_type(c);
    ULONG written = 0;
    const HRESULT hr = m_pWriteStream->WriteBytes(&byte, 1, &written);
    m_cbWritten += written;
    if (FAILED(hr) || written == 0) return traits_type::eof();
    return c;
  }

  std::streamsize showmanyc() override { return 0; }

  int_type underflow() override {
    const int_type c = uflow();
    if (traits_type::eq_int_type(c, traits_type::eof())) return c;
    // Step back over the byte, so that it stays the next one to read.
    ULONGLONG position = 0;
    if (FAILED(m_pReadStream->Seek(-1, STREAM_SEEK_CUR, &position))) return traits_type::eof();
    m_cbRead -= 1;
    return c;
  }

  int_type uflow() override {
    if (!m_pReadStream) throw std::logic_error("read data from buffer which to use for write.");
    CharT byte = CharT();
    ULONG read = 0;
    BOOL endOfFile = FALSE;
    const HRESULT hr = m_pReadStream->ReadBytes(&byte, 1, &read, &endOfFile);
    m_cbRead += read;
    if (FAILED(hr) || read == 0) return traits_type::eof();
    return traits_type::to_int_type(byte);
  }

  std::streamsize xsgetn(CharT* p, std::streamsize count) override {
    if (!m_pReadStream) throw std::logic_error("read data from buffer which to use for write.");
    ULONG read = 0;
    BOOL endOfFile = FALSE;
    const HRESULT hr = m_pReadStream->ReadBytes(p, static_cast<ULONG>(count), &read, &endOfFile);
    m_cbRead += read;
    return FAILED(hr) ? 0 : static_cast<std::streamsize>(read);
  }

  std::streamsize xsputn(const CharT* p, std::streamsize count) override {
    if (!m_pWriteStream) throw std::logic_error("write data from buffer which to use for read.");
    ULONG written = 0;
    const HRESULT hr = m_pWriteStream->WriteBytes(p, static_cast<ULONG>(count), &written);
    m_cbWritten += written;
    // The stream sets its bad state from this; exceptions are not enabled on it.
    if (FAILED(hr)) throw std::overflow_error("IPrintWriteStream::WriteBytes failed.");
    return static_cast<std::streamsize>(written);
  }

  // Only relative moves forward are served, by reading input or writing output;
  // the position answered is the running count of the side moved.
  pos_type seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode which) override {
    const pos_type failed = pos_type(off_type(-1));
    if (off < 0) return failed;
    if (which & std::ios_base::in) {
      if (way == std::ios_base::cur) {
        std::unique_ptr<CharT[]> scratch(new CharT[static_cast<std::size_t>(off) + 1]);
        xsgetn(scratch.get(), static_cast<std::streamsize>(off));
        return pos_type(off_type(m_cbRead));
      }
      if (way != std::ios_base::beg && way != std::ios_base::end) {
        throw std::invalid_argument("invalide std::ios_base::seekdir");
      }
    }
    if (which & std::ios_base::out) {
      if (way == std::ios_base::beg || way == std::ios_base::end) return failed;
      if (way != std::ios_base::cur) throw std::invalid_argument("invalide std::ios_base::seekdir");
      // The bytes written for a move forward are not set; tellp moves by 0.
      std::unique_ptr<CharT[]> scratch(new CharT[static_cast<std::size_t>(off) + 1]());
      xsputn(scratch.get(), static_cast<std::streamsize>(off));
      return pos_type(off_type(m_cbWritten));
    }
    return failed;
  }

  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }

  int sync() override { return 0; }

 private:
  IPrintWriteStream* m_pWriteStream;
  std::uint32_t m_cbWritten;  // wraps at 2^32
  IPrintReadStream* m_pReadStream;
  std::uint32_t m_cbRead;
};

}  // namespace io
}  // namespace xps
}  // namespace base
