// Pipeline streams over files and memory: the job's input and output, and the
// user's PrintTicket.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/core/ComObject.h"
#include "host/files/FileAccess.h"
#include "host/core/JobControl.h"

namespace host {

// Reads a file; Seek moves anywhere in it. Reads fail with the job's reason once
// the job is cancelled.
class FileReadStream : public ComObject<IPrintReadStream> {
 public:
  // Throws HostError when the file cannot be opened or is not a regular file.
  FileReadStream(const std::string& path, std::shared_ptr<JobControl> job);
  // Reads an open regular file.
  FileReadStream(FileDescriptor file, std::shared_ptr<JobControl> job);
  ~FileReadStream() override;

  HRESULT STDMETHODCALLTYPE Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) override;

  ULONGLONG Size() const { return m_size; }
  ULONGLONG Position() const { return m_position; }
  // Makes the read that would pass offset fail with hr (fault tests).
  void InjectFault(ULONGLONG offset, HRESULT hr) {
    m_faultOffset = offset;
    m_faultHr = hr;
  }

 private:
  int m_fd = -1;
  ULONGLONG m_size = 0;
  std::atomic<ULONGLONG> m_position{0};  // read by the progress reporter
  std::shared_ptr<JobControl> m_job;
  ULONGLONG m_faultOffset = ~0ull;
  HRESULT m_faultHr = S_OK;
};

// Writes a file through a buffer. The first failure sticks: later writes fail
// with it, and Status() reports it after Close. A write waiting on a FIFO or a
// device (a reader that does not read) fails once the job is cancelled.
class FileWriteStream : public ComObject<IPrintWriteStream> {
 public:
  FileWriteStream(const std::string& path, std::shared_ptr<JobControl> job);
  // Writes an open file.
  FileWriteStream(FileDescriptor file, std::shared_ptr<JobControl> job);
  ~FileWriteStream() override;

  HRESULT STDMETHODCALLTYPE WriteBytes(const void* pvBuffer, ULONG cbBuffer, ULONG* pcbWritten) override;
  void STDMETHODCALLTYPE Close() override;

  bool IsClosed() const { return m_closed; }
  HRESULT Status() const { return m_status; }
  // Keeps the size of every WriteBytes call (tests look at how a filter writes).
  void RecordWrites() { m_recording = true; }
  const std::vector<ULONG>& RecordedWrites() const { return m_writes; }

 private:
  HRESULT WriteAll(const BYTE* data, std::size_t size);
  HRESULT Flush();

  struct WakePipe;
  void RestoreFlags();

  int m_fd = -1;
  std::shared_ptr<WakePipe> m_wake;  // written to when the job is cancelled; only for what is not a regular file
  int m_savedFlags = -1;             // the descriptor's flags before it was made non-blocking
  std::vector<BYTE> m_buffer;
  bool m_closed = false;
  HRESULT m_status = S_OK;
  std::shared_ptr<JobControl> m_job;
  bool m_recording = false;
  std::vector<ULONG> m_writes;
};

// Reads bytes held in memory.
class MemoryReadStream : public ComObject<IPrintReadStream> {
 public:
  explicit MemoryReadStream(std::shared_ptr<const std::vector<BYTE>> bytes) : m_bytes(std::move(bytes)) {}

  HRESULT STDMETHODCALLTYPE Seek(LONGLONG dlibMove, DWORD dwOrigin, ULONGLONG* plibNewPosition) override;
  HRESULT STDMETHODCALLTYPE ReadBytes(void* pvBuffer, ULONG cbRequested, ULONG* pcbRead, BOOL* pbEndOfFile) override;

 private:
  std::shared_ptr<const std::vector<BYTE>> m_bytes;
  ULONGLONG m_position = 0;
};

// Hands out a fresh stream over the same bytes at every GetStream.
class MemoryReadStreamFactory : public ComObject<IPrintReadStreamFactory> {
 public:
  explicit MemoryReadStreamFactory(std::vector<BYTE> bytes)
      : m_bytes(std::make_shared<const std::vector<BYTE>>(std::move(bytes))) {}
  HRESULT STDMETHODCALLTYPE GetStream(IPrintReadStream** ppStream) override;

 private:
  std::shared_ptr<const std::vector<BYTE>> m_bytes;
};

// The seek arithmetic of a stream of the given size: the new position, or a failure.
HRESULT SeekPosition(ULONGLONG size, ULONGLONG current, LONGLONG move, DWORD origin, ULONGLONG* result);

}  // namespace host
