#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "host/pipeline/ByteChannel.h"

namespace {

using host::ByteChannel;
using host::JobControl;

std::vector<BYTE> Pattern(std::size_t n) {
  std::vector<BYTE> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 7 + 3);
  return v;
}

TEST(ByteChannel, CarriesEveryByteInOrderThroughASmallBuffer) {
  auto job = std::make_shared<JobControl>();
  auto channel = std::make_shared<ByteChannel>(job, 1000);
  CComPtr<IPrintWriteStream> writer = channel->CreateWriter();
  CComPtr<IPrintReadStream> reader = channel->CreateReader();
  const std::vector<BYTE> data = Pattern(250000);

  std::thread producer([&] {
    std::size_t pos = 0;
    for (std::size_t chunk : {0u, 1u, 4095u, 100000u, 1u}) {
      ULONG written = 0;
      EXPECT_EQ(writer->WriteBytes(data.data() + pos, static_cast<ULONG>(chunk), &written), S_OK);
      EXPECT_EQ(written, chunk);
      pos += chunk;
    }
    ULONG written = 0;
    EXPECT_EQ(writer->WriteBytes(data.data() + pos, static_cast<ULONG>(data.size() - pos), &written), S_OK);
    writer->Close();
  });
  std::vector<BYTE> received;
  BOOL eof = FALSE;
  while (!eof) {
    BYTE buf[3000];
    ULONG read = 0;
    ASSERT_EQ(reader->ReadBytes(buf, sizeof buf, &read, &eof), S_OK);
    received.insert(received.end(), buf, buf + read);
  }
  producer.join();
  EXPECT_EQ(received, data);
  ULONGLONG pos = 0;
  EXPECT_EQ(reader->Seek(0, STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos, data.size());
  EXPECT_EQ(reader->Seek(0, STREAM_SEEK_SET, &pos), E_NOTIMPL);
}

TEST(ByteChannel, AnEmptyStreamReportsItsEnd) {
  auto channel = std::make_shared<ByteChannel>(std::make_shared<JobControl>(), 16);
  channel->Close();
  BYTE buf[4];
  std::size_t read = 7;
  bool eof = false;
  EXPECT_EQ(channel->Read(buf, sizeof buf, &read, &eof), S_OK);
  EXPECT_EQ(read, 0u);
  EXPECT_TRUE(eof);
  EXPECT_EQ(channel->Write(buf, 1), E_UNEXPECTED);  // nothing after the end
}

TEST(ByteChannel, CancellingTheJobFailsBlockedReadsAndWrites) {
  auto job = std::make_shared<JobControl>();
  auto full = std::make_shared<ByteChannel>(job, 4);
  auto empty = std::make_shared<ByteChannel>(job, 4);
  job->AddWaker([&] {
    full->Wake();
    empty->Wake();
  });
  HRESULT writeResult = S_OK;
  HRESULT readResult = S_OK;
  std::thread writer([&] {
    const BYTE bytes[16] = {};
    writeResult = full->Write(bytes, sizeof bytes);  // blocks after 4 bytes
  });
  std::thread reader([&] {
    BYTE buf[4];
    std::size_t read;
    bool eof;
    readResult = empty->Read(buf, sizeof buf, &read, &eof);  // blocks: nothing written
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  job->Cancel(E_ABORT, "test");
  writer.join();
  reader.join();
  EXPECT_EQ(writeResult, E_ABORT);
  EXPECT_EQ(readResult, E_ABORT);
  EXPECT_EQ(job->CancelledBy(), "test");
  job->Cancel(E_FAIL, "later");  // the first reason stays
  EXPECT_EQ(job->Reason(), E_ABORT);
}

TEST(ByteChannel, AnAbandonedChannelDropsWritesInsteadOfBlocking) {
  auto channel = std::make_shared<ByteChannel>(std::make_shared<JobControl>(), 4);
  std::thread writer([&] {
    const BYTE bytes[64] = {};
    EXPECT_EQ(channel->Write(bytes, sizeof bytes), S_OK);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  channel->Abandon();
  writer.join();
}

}  // namespace
