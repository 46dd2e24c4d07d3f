// A std::basic_streambuf over a pipeline stream, one direction per buffer.
// Output over an IPrintWriteStream is gathered in a block of kBlockSize bytes
// and reaches the stream when the block is full, at a flush, at a seek and when
// the buffer goes: a sheet's thousands of tags become a few large writes.
// Input over an IPrintReadStream is unbuffered: no get area is set, so every
// read reaches the stream at once.
#pragma once

#include <cstddef>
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

  // What is still gathered is written; a failure is not reported.
  ~PrintStreamBufBase() override {
    if (m_pWriteStream) {
      try {
        WritePending();
      } catch (...) {
      }
      m_pWriteStream->Release();
    }
    if (m_pReadStream) m_pReadStream->Release();
  }

  static constexpr std::size_t kBlockSize = 1 << 16;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof()) || !m_pWriteStream) return traits_type::eof();
    if (!MakeRoom()) return traits_type::eof();
    *this->pptr() = traits_type::to_char_type(c);
    this->pbump(1);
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

  // Gathers the bytes; a block that fills up is written, and what remains of a
  // text at least a block long goes in one write of its own. Throws
  // std::overflow_error when a write fails (the stream over the buffer turns
  // bad; exceptions are not enabled on it).
  std::streamsize xsputn(const CharT* p, std::streamsize count) override {
    if (!m_pWriteStream) throw std::logic_error("write data from buffer which to use for read.");
    if (count <= 0) return 0;
    auto n = static_cast<std::size_t>(count);
    if (n <= Room()) {
      Gather(p, n);
      return count;
    }
    std::size_t done = 0;
    if (m_block) {
      done = Room();
      Gather(p, done);
      if (!WritePending()) return 0;
    }
    p += done;
    n -= done;
    if (n >= kBlockSize) return static_cast<std::streamsize>(done + Write(p, n));
    if (!MakeRoom()) return static_cast<std::streamsize>(done);
    Gather(p, n);
    return count;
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
      // What is gathered goes first, so the position is the stream's own count.
      if (!WritePending()) return failed;
      // The bytes written for a move forward are not set; tellp moves by 0.
      std::unique_ptr<CharT[]> scratch(new CharT[static_cast<std::size_t>(off) + 1]());
      Write(scratch.get(), static_cast<std::size_t>(off));
      return pos_type(off_type(m_cbWritten));
    }
    return failed;
  }

  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }

  int sync() override {
    if (!m_pWriteStream) return 0;
    try {
      return WritePending() ? 0 : -1;
    } catch (const std::overflow_error&) {
      return -1;
    }
  }

 private:
  std::size_t Room() const { return static_cast<std::size_t>(this->epptr() - this->pptr()); }

  void Gather(const CharT* p, std::size_t n) {
    traits_type::copy(this->pptr(), p, n);
    this->pbump(static_cast<int>(n));
  }

  // A block with room for at least one byte: the first one is allocated, a full
  // one written. False when that write fell short.
  bool MakeRoom() {
    if (!m_block) {
      m_block.reset(new CharT[kBlockSize]);
      this->setp(m_block.get(), m_block.get() + kBlockSize);
      return true;
    }
    return Room() > 0 || WritePending();
  }

  // Writes what is gathered and empties the block; false when the stream took
  // fewer bytes (they are dropped), std::overflow_error when the write failed.
  bool WritePending() {
    if (!m_block) return true;
    const auto n = static_cast<std::size_t>(this->pptr() - this->pbase());
    this->setp(m_block.get(), m_block.get() + kBlockSize);
    return n == 0 || Write(m_block.get(), n) == n;
  }

  std::size_t Write(const CharT* p, std::size_t n) {
    ULONG written = 0;
    const HRESULT hr = m_pWriteStream->WriteBytes(p, static_cast<ULONG>(n), &written);
    m_cbWritten += written;
    if (FAILED(hr)) throw std::overflow_error("IPrintWriteStream::WriteBytes failed.");
    return written;
  }

  std::unique_ptr<CharT[]> m_block;  // the put area, allocated at the first byte
  IPrintWriteStream* m_pWriteStream;
  std::uint32_t m_cbWritten;  // wraps at 2^32
  IPrintReadStream* m_pReadStream;
  std::uint32_t m_cbRead;
};

}  // namespace io
}  // namespace xps
}  // namespace base
