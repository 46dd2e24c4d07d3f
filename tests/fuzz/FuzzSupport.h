// Helpers shared by the fuzz targets.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/windows.h"

namespace fuzzsupport {

// A scratch folder of this process, made on first use and removed at exit.
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "xpsfuzz-XXXXXX").string();
    if (!::mkdtemp(&pattern[0])) std::abort();
    static const std::filesystem::path made(pattern);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    return made;
  }();
  return folder;
}

// Writes bytes to a file of the scratch folder and gives its path.
inline std::filesystem::path WriteScratch(const std::string& name, const uint8_t* data, size_t size) {
  const std::filesystem::path path = ScratchFolder() / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
  return path;
}

// Moves a stream back to its start.
inline void Rewind(IStream* stream) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// A memory stream holding the bytes, at its start; null when none can be made.
inline CComPtr<IStream> MemoryStream(const uint8_t* data, size_t size) {
  CComPtr<IStream> stream;
  if (CreateStreamOnHGlobal(nullptr, TRUE, &stream) != S_OK) return nullptr;
  stream->Write(data, static_cast<ULONG>(size), nullptr);
  Rewind(stream);
  return stream;
}

}  // namespace fuzzsupport
