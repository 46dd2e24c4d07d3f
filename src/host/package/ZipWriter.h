// The zip container of an output package, streamed into a pipeline stream.
// Each entry's bytes are compressed (raw deflate, level 1, zlib) on worker
// threads while the caller goes on, and the entries are written in the order
// they were added; at most a few entries are in flight, each keeping its
// compressed bytes in a spool (memory up to 1 MB, then a private temporary
// file), so memory stays flat whatever the parts' sizes. Since an entry is
// written once its size and CRC are known, the local headers carry them and
// the output never needs to seek. Zip64 fields appear only where a size, an
// offset or the entry count needs them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/core/ComObject.h"

namespace host {

class ZipWriter {
 public:
  // workers 0: every entry is compressed by the caller, in Add.
  ZipWriter(IPrintWriteStream* out, unsigned workers);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Queues an entry named entry (the part's name, for messages: part) whose
  // bytes come from source, read on a worker. store: no compression. Throws
  // HostError for a failure of an entry added earlier, or of the output.
  void Add(const std::string& entry, const std::string& part, CComPtr<IPrintReadStream> source, bool store);
  void Add(const std::string& entry, const std::string& part, std::string bytes, bool store);
  // Writes every entry still queued and the central directory (HostError on failure).
  void Finish();

  // The number of entries added.
  std::size_t Count() const { return m_added; }

  // For tests: the compressed bytes of the entry numbered index (from 0) cannot
  // be kept (hr), as when the temporary folder fills; and sizes, offsets and
  // counts from limit on are written as zip64 fields.
  void InjectFault(std::size_t index, HRESULT hr) {
    m_faultIndex = index;
    m_faultHr = hr;
  }
  void SetZip64Limit(ULONGLONG limit) { m_zip64Limit = limit; }

  // One core less than the machine has, at most 2 (more gave no speed, only CPU, where the filter parses
  // one sheet at a time); XPSPIPELINE_COMPRESSION_WORKERS sets another count.
  static unsigned DefaultWorkers();

 private:
  struct Task;
  struct Record {
    std::string name;
    ULONG crc;
    ULONGLONG size;
    ULONGLONG compressed;
    ULONGLONG offset;
    bool store;
  };

  void Queue(std::shared_ptr<Task> task);
  void Work();
  static void Compress(Task& task) noexcept;
  // Writes the first queued entry once it is compressed; with wait false only when it already is.
  bool WriteFront(bool wait);
  void WriteEntry(Task& task);
  void Write(const void* data, std::size_t size, const std::string& part);
  [[noreturn]] void Fail(HRESULT hr, const std::string& part, const std::string& what);

  CComPtr<IPrintWriteStream> m_out;
  ULONGLONG m_offset = 0;
  std::vector<Record> m_records;
  std::size_t m_added = 0;
  std::size_t m_window;  // entries in flight at most
  bool m_finished = false;
  HRESULT m_failure = S_OK;

  std::mutex m_mutex;
  std::condition_variable m_work;  // a task to start, or the end
  std::condition_variable m_done;  // a task finished
  std::deque<std::shared_ptr<Task>> m_inOrder;  // added, not written yet
  std::deque<std::shared_ptr<Task>> m_todo;     // not started
  bool m_stopping = false;
  std::atomic<bool> m_cancel{false};  // the writer goes: workers drop their task
  std::vector<std::thread> m_workers;

  std::size_t m_faultIndex = ~std::size_t(0);
  HRESULT m_faultHr = S_OK;
  ULONGLONG m_zip64Limit = 0xFFFFFFFFull;
};

}  // namespace host
