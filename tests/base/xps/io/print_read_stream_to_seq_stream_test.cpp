#include <gtest/gtest.h>

#include <string>

#include "support/FakeStreams.h"
#include "base/xps/io/PrintReadStreamToSeqStream.h"

using testsupport::FakeReadStream;

namespace {

TEST(PrintReadStreamToSeqStream, AnswersOnlyISequentialStream) {
  FakeReadStream stream("data");
  auto* adapter = new tsl::PrintReadStreamToSeqStream(&stream);
  EXPECT_EQ(stream.refs, 2);
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(adapter->QueryInterface(IID_IStream, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(adapter->QueryInterface(IID_IStream, nullptr), E_POINTER);
  ASSERT_EQ(adapter->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(p, static_cast<ISequentialStream*>(adapter));
  EXPECT_EQ(adapter->Release(), 1u);
  ULONG n = 7;
  EXPECT_EQ(adapter->Write("x", 1, &n), E_NOTIMPL);
  EXPECT_EQ(adapter->Release(), 0u);
  EXPECT_EQ(stream.refs, 1);
}

TEST(PrintReadStreamToSeqStream, ReadPassesReadBytesOnUnchanged) {
  FakeReadStream stream("abcdef");
  CComPtr<ISequentialStream> adapter;
  adapter.Attach(new tsl::PrintReadStreamToSeqStream(&stream));
  char buf[4];
  ULONG n = 0;
  ASSERT_EQ(adapter->Read(buf, 4, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "abcd");
  ASSERT_EQ(adapter->Read(buf, 4, &n), S_OK);  // fewer at the end, still S_OK
  EXPECT_EQ(std::string(buf, n), "ef");
  ASSERT_EQ(adapter->Read(buf, 4, &n), S_OK);
  EXPECT_EQ(n, 0u);
  ASSERT_EQ(adapter->Read(buf, 4, nullptr), S_OK);
  stream.failReads = true;
  stream.readFailure = static_cast<HRESULT>(0x80070026u);
  EXPECT_EQ(adapter->Read(buf, 4, &n), stream.readFailure);
}

TEST(PrintReadStreamToSeqStream, FeedsTheSaxReaderInBlocks) {
  std::string page = "<FixedPage>";
  while (page.size() < 150000) page += "<Path Data=\"M 0,0 L 1,1\"/>";
  page += "</FixedPage>";
  FakeReadStream stream(page);
  CComPtr<ISequentialStream> adapter;
  adapter.Attach(new tsl::PrintReadStreamToSeqStream(&stream));
  CComPtr<ISAXXMLReader> reader;
  ASSERT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                             reinterpret_cast<void**>(&reader)),
            S_OK);
  ASSERT_EQ(reader->parse(CComVariant(static_cast<IUnknown*>(adapter.p))), S_OK);
  ASSERT_GE(stream.requested.size(), 3u);
  for (ULONG r : stream.requested) EXPECT_EQ(r, stream.requested.front());
}

}  // namespace
