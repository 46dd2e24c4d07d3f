// The spool under the parts filters write: bytes stay whole whether they sit in
// memory or in the private temporary file, nothing is left in the temporary
// folder, and a failed write sticks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/pipeline/PartChannel.h"
#include "host/files/Spool.h"
#include "host/package/XpsParts.h"
#include "support/Files.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::PatternBytes;

std::string ReadStream(IPrintReadStream* stream, ULONG block) {
  std::string bytes;
  std::string buffer(block, '\0');
  for (BOOL end = FALSE; !end;) {
    ULONG read = 0;
    if (FAILED(stream->ReadBytes(buffer.data(), block, &read, &end))) return "failed";
    bytes.append(buffer, 0, read);
    if (read == 0 && !end) return "stalled";
  }
  return bytes;
}

// Makes the temporary folder a scratch folder for one test.
class SpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    m_oldTmp = old ? old : "";
    ::setenv("TMPDIR", m_tmp.Path().c_str(), 1);
  }
  void TearDown() override {
    if (m_oldTmp.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", m_oldTmp.c_str(), 1);
    }
  }
  bool TmpEmpty() const { return fs::is_empty(m_tmp.Path()); }

  testsupport::ScratchFolder m_tmp;
  std::string m_oldTmp;
};

TEST_F(SpoolTest, BytesComeBackWholeInMemoryAndInTheFile) {
  struct Case {
    std::size_t size;
    std::size_t limit;
    bool inFile;
  };
  for (const Case& c : {Case{0, 1024, false}, Case{1000, 1024, false}, Case{1025, 1024, true},
                        Case{3u << 20, 8u << 20, false}, Case{3u << 20, 64u << 10, true}}) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
    auto spool = std::make_shared<host::Spool>(c.limit);
    const std::string bytes = PatternBytes(c.size, static_cast<unsigned>(c.size));
    // Written in uneven pieces, as a filter writes tags and text.
    for (std::size_t at = 0, piece = 1; at < bytes.size(); at += piece, piece = piece * 3 % 7919 + 1) {
      ASSERT_EQ(spool->Append(bytes.data() + at, std::min(piece, bytes.size() - at)), S_OK);
    }
    ASSERT_EQ(spool->Seal(), S_OK);
    EXPECT_EQ(spool->InFile(), c.inFile);
    EXPECT_EQ(spool->Size(), bytes.size());
    EXPECT_TRUE(TmpEmpty()) << "the spool file must never show in the temporary folder";
    // Two readers at once, each with its own position.
    CComPtr<IPrintReadStream> first = host::OpenSpool(spool);
    CComPtr<IPrintReadStream> second = host::OpenSpool(spool);
    EXPECT_TRUE(ReadStream(first, 4093) == bytes);
    ULONGLONG position = 0;
    ASSERT_EQ(second->Seek(static_cast<LONGLONG>(bytes.size() / 2), STREAM_SEEK_SET, &position), S_OK);
    EXPECT_TRUE(ReadStream(second, 65536) == bytes.substr(bytes.size() / 2));
  }
}

TEST_F(SpoolTest, AFailedWriteSticksAndThePartCannotBeSent) {
  host::Spool spool(1024);
  spool.InjectFault(2000, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  const std::string bytes = PatternBytes(1500);
  EXPECT_EQ(spool.Append(bytes.data(), bytes.size()), S_OK);
  EXPECT_EQ(spool.Append(bytes.data(), bytes.size()), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(spool.Append("x", 1), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(spool.Seal(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));

  // Through a consumer: the part's stream fails, its content reads fail, and
  // sending it fails the job with the write's error.
  auto job = std::make_shared<host::JobControl>();
  auto channel = std::make_shared<host::PartChannel>(job, 4);
  CComPtr<host::ChannelConsumer> consumer = host::MakeCom<host::ChannelConsumer>(channel);
  consumer->InjectWriteFault({100, HRESULT_FROM_WIN32(ERROR_DISK_FULL)});
  CComPtr<IFixedPage> page;
  CComPtr<IPrintWriteStream> stream;
  ASSERT_EQ(consumer->GetNewEmptyPart(L"sheet.xaml", IID_IFixedPage, reinterpret_cast<void**>(&page), &stream), S_OK);
  ULONG written = 0;
  EXPECT_EQ(stream->WriteBytes(bytes.data(), 90, &written), S_OK);
  EXPECT_EQ(stream->WriteBytes(bytes.data(), 90, &written), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(written, 0u);
  stream->Close();
  CComPtr<IPrintReadStream> content;
  EXPECT_EQ(page->GetStream(&content), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(consumer->SendFixedPage(page), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_EQ(job->Reason(), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  EXPECT_NE(job->Message().find("/Generated/sheet.xaml"), std::string::npos) << job->Message();
  EXPECT_EQ(channel->Queued(), 0u);
}

TEST_F(SpoolTest, ALargePartWrittenByAFilterLeavesMemory) {
  auto job = std::make_shared<host::JobControl>();
  auto channel = std::make_shared<host::PartChannel>(job, 4);
  CComPtr<host::ChannelConsumer> consumer = host::MakeCom<host::ChannelConsumer>(channel);
  CComPtr<IFixedPage> page;
  CComPtr<IPrintWriteStream> stream;
  ASSERT_EQ(consumer->GetNewEmptyPart(L"big.xaml", IID_IFixedPage, reinterpret_cast<void**>(&page), &stream), S_OK);
  const std::string bytes = PatternBytes(host::Spool::kDefaultMemoryLimit + 12345);
  for (std::size_t at = 0; at < bytes.size(); at += 100) {
    ULONG written = 0;
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(100, bytes.size() - at));
    ASSERT_EQ(stream->WriteBytes(bytes.data() + at, n, &written), S_OK);
    ASSERT_EQ(written, n);
  }
  stream->Close();
  EXPECT_TRUE(TmpEmpty());
  CComPtr<IPrintReadStream> content;
  ASSERT_EQ(page->GetStream(&content), S_OK);
  EXPECT_TRUE(ReadStream(content, 1 << 16) == bytes);
  EXPECT_EQ(consumer->SendFixedPage(page), S_OK);
  EXPECT_FALSE(job->IsCancelled());
}

}  // namespace
