// A std::basic_ostream over an IPrintWriteStream. The bytes are gathered in
// blocks (PrintStreamBufBase) and written when a block is full, at flush and
// when the stream goes; whoever closes the part flushes first. A failed write
// turns the stream bad; nothing is thrown to the writer.
#pragma once

#include <ostream>
#include <stdexcept>

#include "base/exception/ErrorIdiom.h"
#include "base/xps/io/PrintStreamBufBase.h"
#include "platform/windows.h"

namespace base {
namespace xps {
namespace io {

template <class CharT>
class OutPrintStreamBase : public std::basic_ostream<CharT> {
 public:
  // Throws std::invalid_argument (logged) for a null stream.
  explicit OutPrintStreamBase(IPrintWriteStream* stream) : std::basic_ostream<CharT>(nullptr), m_pStreamBuf(nullptr) {
    if (!stream) BASE_THROW_LOGGED(std::invalid_argument, "stream is null.");
    m_pStreamBuf = new PrintStreamBufBase<CharT>(stream);
    this->rdbuf(m_pStreamBuf);  // clears the bad state of the empty start
  }
  OutPrintStreamBase(const OutPrintStreamBase&) = delete;
  OutPrintStreamBase& operator=(const OutPrintStreamBase&) = delete;

  ~OutPrintStreamBase() override { delete m_pStreamBuf; }

 private:
  PrintStreamBufBase<CharT>* m_pStreamBuf;
};

}  // namespace io
}  // namespace xps
}  // namespace base
