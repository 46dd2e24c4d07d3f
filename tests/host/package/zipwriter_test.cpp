// The output package's zip container: what it writes opens in libzip (which
// checks the local headers against the directory) with every entry whole,
// with and without zip64 fields, and entries come out in the order added.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/files/FileStreams.h"
#include "host/core/HostError.h"
#include "host/package/ZipWriter.h"
#include "support/Files.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PatternBytes;

struct Case {
  const char* what;
  std::size_t entries;
  ULONGLONG zip64Limit;
  unsigned workers;
};

TEST(ZipWriter, EveryEntryReadsBackInOrder) {
  testsupport::ScratchFolder scratch;
  for (const Case& c : {Case{"small", 7, 0xFFFFFFFFull, 2}, Case{"every field zip64", 7, 0, 3},
                        Case{"more entries than a plain directory counts", 70000, 0xFFFFFFFFull, 4},
                        Case{"one thread", 7, 0xFFFFFFFFull, 0}}) {
    SCOPED_TRACE(c.what);
    const fs::path path = scratch.Path() / "out.zip";
    auto job = std::make_shared<host::JobControl>();
    std::vector<std::string> contents;
    {
      CComPtr<host::FileWriteStream> file = host::MakeCom<host::FileWriteStream>(path.string(), job);
      host::ZipWriter zip(file, c.workers);
      zip.SetZip64Limit(c.zip64Limit);
      for (std::size_t i = 0; i < c.entries; ++i) {
        // Empty, tiny, compressible and random entries, some stored.
        std::string bytes = i % 4 == 0 ? std::string() : i % 4 == 1 ? "entry " + std::to_string(i)
                            : i % 4 == 2 ? std::string(3000 + i, 'a') : PatternBytes(c.entries > 100 ? 10 : 200000, i);
        contents.push_back(bytes);
        zip.Add("dir/é" + std::to_string(i) + ".bin", "/part" + std::to_string(i), bytes, i % 3 == 0);
      }
      zip.Finish();
      file->Close();
      ASSERT_EQ(file->Status(), S_OK);
    }
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_TRUE(archive) << error;
    ASSERT_EQ(zip_get_num_entries(archive, 0), static_cast<zip_int64_t>(c.entries));
    for (std::size_t i = 0; i < c.entries; ++i) {
      zip_stat_t st;
      ASSERT_EQ(zip_stat_index(archive, i, 0, &st), 0);
      ASSERT_EQ(std::string(st.name), "dir/é" + std::to_string(i) + ".bin");
      EXPECT_EQ(st.comp_method, i % 3 == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << i;
      std::string bytes(st.size, '\0');
      zip_file_t* entry = zip_fopen_index(archive, i, 0);
      ASSERT_TRUE(entry) << i;
      EXPECT_EQ(zip_fread(entry, bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
      EXPECT_EQ(zip_fclose(entry), 0) << "CRC of entry " << i;
      EXPECT_TRUE(bytes == contents[i]) << i;
    }
    zip_discard(archive);
  }
}

TEST(ZipWriter, AFailureOfAnEntryStopsTheWriter) {
  testsupport::ScratchFolder scratch;
  auto job = std::make_shared<host::JobControl>();
  CComPtr<host::FileWriteStream> file = host::MakeCom<host::FileWriteStream>((scratch.Path() / "out.zip").string(), job);
  host::ZipWriter zip(file, 2);
  zip.InjectFault(1, E_OUTOFMEMORY);
  HRESULT failed = S_OK;
  std::string message;
  try {
    for (int i = 0; i < 20; ++i) zip.Add("e" + std::to_string(i), "/e" + std::to_string(i), PatternBytes(1000), false);
    zip.Finish();
  } catch (const host::HostError& e) {
    failed = e.Hresult();
    message = e.what();
  }
  EXPECT_EQ(failed, E_OUTOFMEMORY);
  EXPECT_NE(message.find("'/e1'"), std::string::npos) << message;
  EXPECT_THROW(zip.Finish(), host::HostError);
}

}  // namespace
