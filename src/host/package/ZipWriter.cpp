#include "host/package/ZipWriter.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <system_error>

#include "host/core/HostError.h"
#include "host/files/Spool.h"

namespace host {

namespace {

constexpr std::size_t kChunk = 64u << 10;
constexpr std::size_t kCompressedInMemory = 1u << 20;
constexpr std::uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01: the output does not depend on when it ran
constexpr std::uint32_t kRegularFile0644 = 0100644u << 16;
constexpr std::uint16_t kUnix = 3 << 8;

void Put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}
void Put64(std::string& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  Put32(out, static_cast<std::uint32_t>(v >> 32));
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

struct ZipWriter::Task {
  std::string entry;
  std::string part;
  CComPtr<IPrintReadStream> source;
  std::string bytes;
  bool store = false;
  const std::atomic<bool>* stopping = nullptr;
  Spool compressed{kCompressedInMemory};
  ULONG crc = 0;
  ULONGLONG size = 0;
  HRESULT hr = S_OK;
  std::string error;  // the message of a failure
  bool done = false;  // under the writer's mutex
};

unsigned ZipWriter::DefaultWorkers() {
  // Benchmarks compare worker counts in one run through the environment.
  if (const char* asked = std::getenv("XPSPIPELINE_COMPRESSION_WORKERS")) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(asked, &end, 10);
    if (*asked && end && !*end && n <= 64) return static_cast<unsigned>(n);
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 1 ? std::min(cores - 1, 2u) : 0;
}

ZipWriter::ZipWriter(IPrintWriteStream* out, unsigned workers)
    : m_out(out), m_window(workers == 0 ? 1 : 2 * static_cast<std::size_t>(workers) + 2) {
  m_workers.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    try {
      m_workers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // no room for another thread: fewer workers, or the caller compresses
    }
  }
  if (m_workers.empty()) m_window = 1;
}

ZipWriter::~ZipWriter() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
    m_todo.clear();
    m_cancel = true;
  }
  m_work.notify_all();
  for (auto& worker : m_workers) worker.join();
}

void ZipWriter::Work() {
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_work.wait(lock, [&] { return m_stopping || !m_todo.empty(); });
      if (m_todo.empty()) return;
      task = m_todo.front();
      m_todo.pop_front();
    }
    Compress(*task);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      task->done = true;
    }
    m_done.notify_all();
  }
}

void ZipWriter::Compress(Task& task) noexcept {
  auto fail = [&](HRESULT hr, std::string message) {
    task.hr = FAILED(hr) ? hr : E_FAIL;
    try {
      task.error = std::move(message);
    } catch (...) {
    }
  };
  auto keepFailed = [&](HRESULT hr) {
    fail(hr, "cannot write the part '" + task.part + "' of the output package (its compressed bytes cannot be kept: " +
                 DescribeHresult(hr) + ")");
  };
  z_stream z{};
  if (!task.store && deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return fail(E_OUTOFMEMORY, "cannot write the part '" + task.part + "' of the output package (no compressor)");
  }
  std::unique_ptr<BYTE[]> in(new (std::nothrow) BYTE[kChunk]);
  std::unique_ptr<BYTE[]> out(new (std::nothrow) BYTE[kChunk]);
  // Adds bytes read to the entry; false once the entry failed.
  auto feed = [&](const BYTE* data, std::size_t n, bool last) -> bool {
    if (n) task.crc = static_cast<ULONG>(crc32(task.crc, data, static_cast<uInt>(n)));
    task.size += n;
    if (task.store) {
      const HRESULT hr = task.compressed.Append(data, n);
      if (FAILED(hr)) keepFailed(hr);
      return SUCCEEDED(hr);
    }
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = out.get();
      z.avail_out = static_cast<uInt>(kChunk);
      if (deflate(&z, last ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR) {
        fail(E_FAIL, "cannot write the part '" + task.part + "' of the output package (the compressor failed)");
        return false;
      }
      const std::size_t produced = kChunk - z.avail_out;
      const HRESULT hr = produced ? task.compressed.Append(out.get(), produced) : S_OK;
      if (FAILED(hr)) {
        keepFailed(hr);
        return false;
      }
    } while (z.avail_out == 0);
    return true;
  };
  try {
    if (!in || !out) {
      fail(E_OUTOFMEMORY, "cannot write the part '" + task.part + "' of the output package (out of memory)");
    } else if (!task.source) {
      for (std::size_t at = 0;;) {
        const std::size_t n = std::min(kChunk, task.bytes.size() - at);
        const bool last = at + n == task.bytes.size();
        if (!feed(reinterpret_cast<const BYTE*>(task.bytes.data()) + at, n, last) || last) break;
        at += n;
      }
    } else {
      for (BOOL end = FALSE; !end && SUCCEEDED(task.hr);) {
        if (task.stopping->load()) {
          fail(E_ABORT, "the package writer stopped");
          break;
        }
        ULONG read = 0;
        const HRESULT hr = task.source->ReadBytes(in.get(), static_cast<ULONG>(kChunk), &read, &end);
        if (FAILED(hr)) {
          fail(hr, "the part '" + task.part + "' cannot be read: " + DescribeHresult(hr));
        } else if (read == 0 && !end) {
          // A stream that neither gives bytes nor ends would loop forever.
          fail(E_UNEXPECTED, "the part '" + task.part + "' stream stalled");
        } else {
          feed(in.get(), read, end != FALSE);
        }
      }
    }
  } catch (...) {
    fail(platform::HresultOfCurrentException(), "cannot write the part '" + task.part + "' of the output package");
  }
  if (!task.store) deflateEnd(&z);
  const HRESULT sealed = task.compressed.Seal();
  if (SUCCEEDED(task.hr) && FAILED(sealed)) keepFailed(sealed);
  task.source.Release();
  std::string().swap(task.bytes);
}

void ZipWriter::Add(const std::string& entry, const std::string& part, CComPtr<IPrintReadStream> source, bool store) {
  auto task = std::make_shared<Task>();
  task->entry = entry;
  task->part = part;
  task->source = std::move(source);
  task->store = store;
  Queue(std::move(task));
}

void ZipWriter::Add(const std::string& entry, const std::string& part, std::string bytes, bool store) {
  auto task = std::make_shared<Task>();
  task->entry = entry;
  task->part = part;
  task->bytes = std::move(bytes);
  task->store = store;
  Queue(std::move(task));
}

void ZipWriter::Queue(std::shared_ptr<Task> task) {
  if (FAILED(m_failure)) Fail(m_failure, task->part, "an earlier part failed");
  if (m_finished) Fail(E_UNEXPECTED, task->part, "the package is already finished");
  task->stopping = &m_cancel;
  if (m_added++ == m_faultIndex) task->compressed.InjectFault(0, m_faultHr);
  if (m_workers.empty()) {
    Compress(*task);
    task->done = true;
    m_inOrder.push_back(std::move(task));
  } else {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_inOrder.push_back(task);
      m_todo.push_back(std::move(task));
    }
    m_work.notify_one();
  }
  // Write what is ready; wait only when too much is in flight.
  while (WriteFront(false)) {
  }
  while (m_inOrder.size() > m_window) WriteFront(true);
}

bool ZipWriter::WriteFront(bool wait) {
  if (m_inOrder.empty()) return false;
  std::shared_ptr<Task> task = m_inOrder.front();
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!task->done) {
      if (!wait) return false;
      m_done.wait(lock, [&] { return task->done; });
    }
  }
  m_inOrder.pop_front();
  WriteEntry(*task);
  return true;
}

void ZipWriter::WriteEntry(Task& task) {
  if (FAILED(task.hr)) {
    m_failure = task.hr;
    throw HostError(task.hr, task.error);
  }
  const ULONGLONG compressed = task.compressed.Size();
  const bool big = task.size >= m_zip64Limit || compressed >= m_zip64Limit;
  const std::uint16_t flags = IsAscii(task.entry) ? 0 : 0x0800;  // UTF-8 names
  const std::uint16_t method = task.store ? 0 : 8;
  std::string header;
  Put32(header, 0x04034b50);
  Put16(header, big ? 45 : 20);
  Put16(header, flags);
  Put16(header, method);
  Put16(header, 0);
  Put16(header, kDosDate1980);
  Put32(header, task.crc);
  Put32(header, big ? 0xFFFFFFFFu : static_cast<std::uint32_t>(compressed));
  Put32(header, big ? 0xFFFFFFFFu : static_cast<std::uint32_t>(task.size));
  Put16(header, static_cast<std::uint16_t>(task.entry.size()));
  Put16(header, big ? 20 : 0);
  header += task.entry;
  if (big) {
    Put16(header, 0x0001);
    Put16(header, 16);
    Put64(header, task.size);
    Put64(header, compressed);
  }
  const ULONGLONG offset = m_offset;
  Write(header.data(), header.size(), task.part);
  std::unique_ptr<BYTE[]> buffer(new BYTE[kChunk]);
  for (ULONGLONG at = 0; at < compressed;) {
    std::size_t read = 0;
    const HRESULT hr = task.compressed.ReadAt(at, buffer.get(), kChunk, &read);
    if (FAILED(hr) || read == 0) {
      Fail(FAILED(hr) ? hr : E_FAIL, task.part, "its compressed bytes cannot be read back: " + DescribeHresult(hr));
    }
    Write(buffer.get(), read, task.part);
    at += read;
  }
  m_records.push_back({task.entry, task.crc, task.size, compressed, offset, task.store});
}

void ZipWriter::Write(const void* data, std::size_t size, const std::string& part) {
  const BYTE* bytes = static_cast<const BYTE*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size - done, 1u << 30));
    ULONG written = 0;
    const HRESULT hr = m_out->WriteBytes(bytes + done, chunk, &written);
    if (FAILED(hr) || written == 0) {
      const HRESULT failure = FAILED(hr) ? hr : E_FAIL;
      Fail(failure, part, "the output cannot be written: " + DescribeHresult(failure));
    }
    done += written;
  }
  m_offset += size;
}

void ZipWriter::Fail(HRESULT hr, const std::string& part, const std::string& what) {
  m_failure = FAILED(hr) ? hr : E_FAIL;
  throw HostError(m_failure, "cannot write the part '" + part + "' of the output package (" + what + ")");
}

void ZipWriter::Finish() {
  if (FAILED(m_failure)) Fail(m_failure, "/[Content_Types].xml", "an earlier part failed");
  while (WriteFront(true)) {
  }
  m_finished = true;
  const ULONGLONG start = m_offset;
  std::string directory;
  for (const Record& r : m_records) {
    const bool big = r.size >= m_zip64Limit || r.compressed >= m_zip64Limit;
    const bool farOffset = r.offset >= m_zip64Limit;
    Put32(directory, 0x02014b50);
    Put16(directory, kUnix | (big || farOffset ? 45 : 20));
    Put16(directory, big ? 45 : 20);
    Put16(directory, IsAscii(r.name) ? 0 : 0x0800);
    Put16(directory, r.store ? 0 : 8);
    Put16(directory, 0);
    Put16(directory, kDosDate1980);
    Put32(directory, r.crc);
    Put32(directory, big ? 0xFFFFFFFFu : static_cast<std::uint32_t>(r.compressed));
    Put32(directory, big ? 0xFFFFFFFFu : static_cast<std::uint32_t>(r.size));
    Put16(directory, static_cast<std::uint16_t>(r.name.size()));
    const std::uint16_t extra = static_cast<std::uint16_t>((big ? 16 : 0) + (farOffset ? 8 : 0));
    Put16(directory, extra ? extra + 4 : 0);
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, kRegularFile0644);
    Put32(directory, farOffset ? 0xFFFFFFFFu : static_cast<std::uint32_t>(r.offset));
    directory += r.name;
    if (extra) {
      Put16(directory, 0x0001);
      Put16(directory, extra);
      if (big) {
        Put64(directory, r.size);
        Put64(directory, r.compressed);
      }
      if (farOffset) Put64(directory, r.offset);
    }
    if (directory.size() >= kChunk) {
      Write(directory.data(), directory.size(), "/[Content_Types].xml");
      directory.clear();
    }
  }
  const ULONGLONG count = m_records.size();
  const ULONGLONG size = m_offset + directory.size() - start;
  const bool zip64 = count >= std::min<ULONGLONG>(0xFFFF, m_zip64Limit) || size >= m_zip64Limit || start >= m_zip64Limit;
  if (zip64) {
    const ULONGLONG record = m_offset + directory.size();
    Put32(directory, 0x06064b50);
    Put64(directory, 44);
    Put16(directory, kUnix | 45);
    Put16(directory, 45);
    Put32(directory, 0);
    Put32(directory, 0);
    Put64(directory, count);
    Put64(directory, count);
    Put64(directory, size);
    Put64(directory, start);
    Put32(directory, 0x07064b50);
    Put32(directory, 0);
    Put64(directory, record);
    Put32(directory, 1);
  }
  Put32(directory, 0x06054b50);
  Put16(directory, 0);
  Put16(directory, 0);
  Put16(directory, zip64 ? 0xFFFF : static_cast<std::uint16_t>(count));
  Put16(directory, zip64 ? 0xFFFF : static_cast<std::uint16_t>(count));
  Put32(directory, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size));
  Put32(directory, zip64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(start));
  Put16(directory, 0);
  Write(directory.data(), directory.size(), "/[Content_Types].xml");
}

}  // namespace host
