// Where the end-to-end tests find real XPS documents: the folder of the ones
// made at test time (E2E_DOCUMENTS) and the shared test data (SHARED_TESTDATA,
// or the folder XPS_TESTDATA_XPS names).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace e2e {

// The .xps files of a folder, sorted; none when the folder is not there.
inline std::vector<std::filesystem::path> XpsFilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".xps") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline std::filesystem::path SharedTestData() {
  const char* overridden = std::getenv("XPS_TESTDATA_XPS");
  return overridden && *overridden ? std::filesystem::path(overridden) : std::filesystem::path(SHARED_TESTDATA);
}

}  // namespace e2e
