// How the host opens the files a job or a printer definition names: paths are
// resolved (symbolic links followed) before they are checked, files are opened
// without blocking on a FIFO or device, and small files have a size limit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace host {

// Size limits of the files read whole into memory.
constexpr std::uintmax_t kConfigFileLimit = 1u << 20;   // printer.ini, the pipeline configuration
constexpr std::uintmax_t kTicketFileLimit = 16u << 20;  // PrintTickets and PrintCapabilities

// An open file descriptor, closed when the object goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      m_fd = other.Release();
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void Reset();

 private:
  int m_fd = -1;
};

// The path with every symbolic link followed, absolute and normal; the part that
// does not exist yet is kept as written. A dangling symbolic link is refused
// (HostError), since what it will point at is not known.
std::filesystem::path ResolvePath(const std::filesystem::path& path);

// Whether path lies inside folder (both resolved).
bool IsInside(const std::filesystem::path& folder, const std::filesystem::path& path);

// A file that a printer definition names: name is relative to folder (which is
// resolved), and the result, resolved, must lie inside folder. Throws HostError
// naming source and key.
std::string ResolveInside(const std::filesystem::path& folder, const std::string& name, const std::string& key,
                          const std::string& source);

// Opens path for reading: without blocking (a FIFO or device would hang in
// open), then checked to be a regular file. The descriptor is back in blocking
// mode. what names the file in the error (HostError).
FileDescriptor OpenRegularFile(const std::string& path, const std::string& what);

// The whole content of a regular file of at most limit bytes (HostError beyond).
std::string ReadLimitedFile(const std::string& path, const std::string& what, std::uintmax_t limit);

// The job's standard input as a file that can be read anywhere: standard input
// itself when it is a regular file, else its bytes spooled to a private
// temporary file that is already unlinked, so nothing is left behind.
FileDescriptor OpenStandardInput();

// Where a job's output goes. A regular file (or one not there yet) is written
// under a private temporary name in its folder, created exclusively with mode
// 0600, and moved into place by Commit; anything else (a FIFO, a device,
// standard output "-") is written directly. The folder is opened once, when the
// object is made: the temporary file is made, given its mode and renamed in that
// folder, by descriptor, so a folder renamed or swapped for a symbolic link
// while the job runs never sends the output, or a mode change, elsewhere.
class OutputFile {
 public:
  // Opens the output's folder, and a FIFO, a device or standard output at once
  // (this may wait for a FIFO's reader); a regular output is only checked until
  // Create.
  explicit OutputFile(const std::string& output);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool IsDirect() const { return m_direct; }
  // Makes the temporary file of a regular output (nothing for a direct one).
  void Create();
  // The descriptor to write; the caller takes it. For a temporary file the
  // object keeps a descriptor of its own for Commit.
  FileDescriptor TakeDescriptor();
  // Moves the temporary file into place, with the mode the output had (or the
  // mode a new file gets). Throws HostError naming the output.
  void Commit();
  // Removes the temporary file, if any; the old output stays.
  void Discard();

  const std::string& Name() const { return m_output; }
  // The temporary file's path as it was when it was made.
  const std::string& TemporaryName() const { return m_temporary; }

 private:
  std::string m_output;
  std::string m_temporary;  // empty unless a temporary file exists
  std::string m_leaf;       // the output's name in its folder
  std::string m_temporaryLeaf;
  FileDescriptor m_folder;  // the output's folder, for a regular output
  FileDescriptor m_fd;      // the direct output, or the temporary file
  bool m_direct = false;
  unsigned m_mode = 0;  // of the committed file
};

}  // namespace host
