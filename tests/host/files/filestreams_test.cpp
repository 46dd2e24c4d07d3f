#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

#include "host/files/FileStreams.h"
#include "host/core/HostError.h"
#include "support/HostErrors.h"

namespace {

namespace fs = std::filesystem;

class FileStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("xps-host-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

TEST_F(FileStreamsTest, ReadStreamReadsSeeksAndReportsTheEnd) {
  const fs::path path = m_dir / "in.bin";
  std::ofstream(path, std::ios::binary) << "0123456789";
  auto stream = host::MakeCom<host::FileReadStream>(path.string(), nullptr);
  char buf[16];
  ULONG read = 0;
  BOOL eof = TRUE;
  ASSERT_EQ(stream->ReadBytes(buf, 4, &read, &eof), S_OK);
  EXPECT_EQ(std::string(buf, read), "0123");
  EXPECT_FALSE(eof);
  ULONGLONG pos = 0;
  ASSERT_EQ(stream->Seek(-2, STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos, 8u);
  ASSERT_EQ(stream->ReadBytes(buf, 16, &read, &eof), S_OK);
  EXPECT_EQ(std::string(buf, read), "89");
  EXPECT_TRUE(eof);
  EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_SET, &pos), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(stream->Seek(0, 7, &pos), E_INVALIDARG);
  EXPECT_EQ(stream->ReadBytes(buf, 4, nullptr, &eof), E_POINTER);
}

// A file cut or removed while the job reads it: the reads that find no byte
// before the size the file had fail, instead of giving 0 bytes for ever.
TEST_F(FileStreamsTest, ReadStreamFailsWhenItsFileWasCut) {
  for (bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "cut, then removed" : "cut");
    const fs::path path = m_dir / "in.bin";
    std::ofstream(path, std::ios::binary) << std::string(1000, 'x');
    auto stream = host::MakeCom<host::FileReadStream>(path.string(), nullptr);
    char buf[600];
    ULONG read = 0;
    BOOL eof = TRUE;
    ASSERT_EQ(stream->ReadBytes(buf, 300, &read, &eof), S_OK);
    EXPECT_EQ(read, 300u);
    fs::resize_file(path, 500);
    if (removed) fs::remove(path);
    ASSERT_EQ(stream->ReadBytes(buf, 100, &read, &eof), S_OK) << "bytes still there are read";
    EXPECT_EQ(read, 100u);
    EXPECT_FALSE(eof);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(stream->ReadBytes(buf, sizeof buf, &read, &eof), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
      EXPECT_EQ(read, 0u);
      EXPECT_FALSE(eof);
    }
  }
}

// File and memory read streams seek alike; a refused seek keeps the position.
TEST_F(FileStreamsTest, FileAndMemoryReadStreamsSeekAlike) {
  const fs::path path = m_dir / "in.bin";
  std::ofstream(path, std::ios::binary) << "0123456789";
  auto file = host::MakeCom<host::FileReadStream>(path.string(), nullptr);
  auto memory = host::MakeCom<host::MemoryReadStream>(
      std::make_shared<const std::vector<BYTE>>(std::vector<BYTE>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  const LONGLONG kFar = std::numeric_limits<LONGLONG>::max();
  for (IPrintReadStream* stream : {static_cast<IPrintReadStream*>(file.p), static_cast<IPrintReadStream*>(memory.p)}) {
    SCOPED_TRACE(stream == file.p ? "file" : "memory");
    ULONGLONG pos = 0;
    ASSERT_EQ(stream->Seek(-2, STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos, 8u);
    ASSERT_EQ(stream->Seek(-3, STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos, 5u);
    pos = 99;
    EXPECT_EQ(stream->Seek(-6, STREAM_SEEK_CUR, &pos), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(stream->Seek(kFar, STREAM_SEEK_CUR, &pos), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(stream->Seek(kFar, STREAM_SEEK_END, &pos), HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(stream->Seek(0, 7, &pos), E_INVALIDARG);
    EXPECT_EQ(pos, 99u);
    char buf[4];
    ULONG read = 0;
    BOOL eof = TRUE;
    ASSERT_EQ(stream->ReadBytes(buf, 2, &read, &eof), S_OK);
    EXPECT_EQ(std::string(buf, read), "56");
    EXPECT_FALSE(eof);
    ASSERT_EQ(stream->Seek(20, STREAM_SEEK_SET, nullptr), S_OK);  // past the end
    ASSERT_EQ(stream->ReadBytes(buf, 2, &read, &eof), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(eof);
  }
}

TEST_F(FileStreamsTest, ReadStreamFailsOnceTheJobIsCancelled) {
  const fs::path path = m_dir / "in.bin";
  std::ofstream(path, std::ios::binary) << "abc";
  auto job = std::make_shared<host::JobControl>();
  auto stream = host::MakeCom<host::FileReadStream>(path.string(), job);
  job->Cancel(E_ABORT, "x");
  char buf[4];
  ULONG read;
  BOOL eof;
  EXPECT_EQ(stream->ReadBytes(buf, 4, &read, &eof), E_ABORT);
}

TEST_F(FileStreamsTest, MissingInputIsAClearError) {
  const auto e = testsupport::FailsWith(
      [&] { host::MakeCom<host::FileReadStream>((m_dir / "missing.xps").string(), nullptr); }, "missing.xps",
      "a missing input");
  if (e) {
    EXPECT_EQ(e->Hresult(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  }
}

TEST_F(FileStreamsTest, WriteStreamBuffersSmallAndLargeWrites) {
  const fs::path path = m_dir / "out.bin";
  auto stream = host::MakeCom<host::FileWriteStream>(path.string(), nullptr);
  std::string big(3 << 20, 'b');
  ULONG written = 0;
  EXPECT_EQ(stream->WriteBytes("a", 1, &written), S_OK);
  EXPECT_EQ(stream->WriteBytes(big.data(), static_cast<ULONG>(big.size()), &written), S_OK);
  EXPECT_EQ(written, big.size());
  EXPECT_EQ(stream->WriteBytes(nullptr, 0, &written), S_OK);
  EXPECT_EQ(stream->WriteBytes("z", 1, &written), S_OK);
  stream->Close();
  EXPECT_EQ(stream->Status(), S_OK);
  EXPECT_EQ(stream->WriteBytes("late", 4, &written), E_UNEXPECTED);
  EXPECT_EQ(fs::file_size(path), big.size() + 2);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "a" + big + "z");
}

TEST_F(FileStreamsTest, WriteStreamReportsAFullDisk) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto stream = host::MakeCom<host::FileWriteStream>("/dev/full", nullptr);
  std::string big(2 << 20, 'x');
  ULONG written = 0;
  EXPECT_EQ(stream->WriteBytes(big.data(), static_cast<ULONG>(big.size()), &written),
            HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(stream->WriteBytes("a", 1, &written), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  stream->Close();
  EXPECT_EQ(stream->Status(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
}

TEST(MemoryReadStreamFactory, HandsOutIndependentStreams) {
  auto factory = host::MakeCom<host::MemoryReadStreamFactory>(std::vector<BYTE>{'t', 'i', 'c', 'k'});
  CComPtr<IPrintReadStream> a, b;
  ASSERT_EQ(factory->GetStream(&a), S_OK);
  ASSERT_EQ(factory->GetStream(&b), S_OK);
  char buf[8];
  ULONG read;
  BOOL eof;
  ASSERT_EQ(a->ReadBytes(buf, 8, &read, &eof), S_OK);
  EXPECT_EQ(std::string(buf, read), "tick");
  EXPECT_TRUE(eof);
  ASSERT_EQ(b->ReadBytes(buf, 2, &read, &eof), S_OK);
  EXPECT_EQ(std::string(buf, read), "ti");
  EXPECT_FALSE(eof);
}

}  // namespace
