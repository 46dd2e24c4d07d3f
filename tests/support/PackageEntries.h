// Every entry of a zip package (an XPS file) by name, read with libzip.
#pragma once

#include <zip.h>

#include <filesystem>
#include <map>
#include <string>

namespace testsupport {

using PackageEntries = std::map<std::string, std::string>;  // part name -> bytes

// Empty when the file cannot be opened (or, with checkConsistency, when libzip
// finds the archive inconsistent).
inline PackageEntries ReadPackage(const std::filesystem::path& file, bool checkConsistency = false) {
  PackageEntries entries;
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY | (checkConsistency ? ZIP_CHECKCONS : 0), &error);
  if (!archive) return entries;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0) continue;
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!entry) continue;
    const zip_int64_t read = zip_fread(entry, bytes.data(), stat.size);
    zip_fclose(entry);
    if (read == static_cast<zip_int64_t>(stat.size)) entries[stat.name] = bytes;
  }
  zip_close(archive);
  return entries;
}

}  // namespace testsupport
