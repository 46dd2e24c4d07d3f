// Bytes written once, then read back any number of times from any thread: a
// part a filter writes, or an entry compressed for the package. Up to a limit
// they stay in memory; past it they go to a private temporary file (created
// exclusively with mode 0600 in the temporary folder, never linked into it or
// unlinked at once), so a part of any size costs the same memory.
#pragma once

#include <memory>
#include <vector>

#include "host/core/ComObject.h"
#include "host/files/FileAccess.h"
#include "platform/windows.h"

namespace host {

class Spool {
 public:
  static constexpr std::size_t kDefaultMemoryLimit = 4u << 20;

  explicit Spool(std::size_t memoryLimit = kDefaultMemoryLimit);
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Appends bytes; answers E_OUTOFMEMORY or the temporary file's error, and
  // throws nothing. The first failure sticks.
  HRESULT Append(const void* data, std::size_t size) noexcept;
  // Ends the writing; later reads may run on any thread. Answers the first failure.
  HRESULT Seal() noexcept;
  HRESULT Status() const noexcept { return m_status; }
  ULONGLONG Size() const noexcept { return m_size; }
  bool InFile() const noexcept { return static_cast<bool>(m_file); }

  // Reads up to size bytes at offset (after Seal).
  HRESULT ReadAt(ULONGLONG offset, void* out, std::size_t size, std::size_t* read) const noexcept;

  // For fault tests: Append fails with hr once the spool would pass offset.
  void InjectFault(ULONGLONG offset, HRESULT hr) noexcept {
    m_faultOffset = offset;
    m_faultHr = hr;
  }

 private:
  HRESULT ToFile() noexcept;
  HRESULT Flush() noexcept;

  const std::size_t m_memoryLimit;
  // In memory: blocks of growing size. In a file: one block buffers what is not written yet.
  std::vector<std::unique_ptr<BYTE[]>> m_blocks;
  std::vector<std::size_t> m_blockSizes;
  std::size_t m_lastUsed = 0;  // bytes of the last block in use
  ULONGLONG m_size = 0;
  FileDescriptor m_file;
  ULONGLONG m_fileSize = 0;  // bytes already in the file
  HRESULT m_status = S_OK;
  bool m_sealed = false;
  ULONGLONG m_faultOffset = ~0ull;
  HRESULT m_faultHr = S_OK;
};

// A new read stream over a sealed spool, positioned at its start.
CComPtr<IPrintReadStream> OpenSpool(std::shared_ptr<const Spool> spool);

}  // namespace host
