// A bounded byte pipe between two filters of one job: the upstream filter's
// IPrintWriteStream, the downstream filter's IPrintReadStream. Memory stays
// bounded whatever the job's size; a cancelled job fails pending calls with
// the cancellation's HRESULT.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "host/core/ComObject.h"
#include "host/core/JobControl.h"

namespace host {

class ByteChannel : public std::enable_shared_from_this<ByteChannel> {
 public:
  ByteChannel(std::shared_ptr<JobControl> job, std::size_t capacityBytes);

  // Blocks while the channel is full. Fails with the job's reason once cancelled,
  // or E_UNEXPECTED after Close.
  HRESULT Write(const BYTE* data, std::size_t size);
  // Marks the end of the stream; later reads drain what is left, then report the end.
  void Close();
  // The reader is gone: later writes are accepted and dropped.
  void Abandon();
  // Blocks until data, the end or a cancellation. *endOfFile is set when the
  // stream is closed and nothing is left after this read.
  HRESULT Read(BYTE* out, std::size_t size, std::size_t* read, bool* endOfFile);
  ULONGLONG Position() const;
  void Wake();

  // The two ends as pipeline streams; each holds the channel.
  CComPtr<IPrintWriteStream> CreateWriter();
  CComPtr<IPrintReadStream> CreateReader();

 private:
  std::shared_ptr<JobControl> m_job;
  const std::size_t m_capacity;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::vector<BYTE>> m_chunks;
  std::size_t m_frontOffset = 0;  // bytes of the first chunk already read
  std::size_t m_buffered = 0;
  bool m_closed = false;
  bool m_abandoned = false;
  ULONGLONG m_readPosition = 0;
};

}  // namespace host
