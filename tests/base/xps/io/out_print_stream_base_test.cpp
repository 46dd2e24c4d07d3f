#include <gtest/gtest.h>

#include <istream>
#include <stdexcept>
#include <string>

#include "support/FakeStreams.h"
#include "base/xps/io/OutPrintStreamBase.h"
#include "base/xps/io/PrintStreamBufBase.h"
#include "support/LogRecorder.h"

using base::xps::io::OutPrintStreamBase;
using base::xps::io::PrintStreamBufBase;
using testsupport::FakeReadStream;
using testsupport::FakeWriteStream;

namespace {

// Opens the protected operations of the buffer.
class OpenBuffer : public PrintStreamBufBase<char> {
 public:
  using PrintStreamBufBase::PrintStreamBufBase;
  using PrintStreamBufBase::overflow;
  using PrintStreamBufBase::seekoff;
  using PrintStreamBufBase::seekpos;
  using PrintStreamBufBase::uflow;
  using PrintStreamBufBase::underflow;
  using PrintStreamBufBase::xsgetn;
  using PrintStreamBufBase::xsputn;
};

template <class F>
std::string LogicError(F f) {
  try {
    f();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "no exception";
}

TEST(OutPrintStreamBase, TellpWritesNoBytesAndReportsTheRunningTotal) {
  FakeWriteStream sink;
  {
    OutPrintStreamBase<char> out(&sink);
    EXPECT_EQ(sink.refs, 2);
    EXPECT_EQ(static_cast<long long>(out.tellp()), 0);
    out << "abc";
    EXPECT_TRUE(sink.bytes.empty());  // gathered
    // The gathered bytes go first, so the position is the stream's count.
    EXPECT_EQ(static_cast<long long>(out.tellp()), 3);
    EXPECT_EQ(sink.calls, (std::vector<ULONG>{0, 3, 0}));
    out.put('d');
    out << "ef";
    EXPECT_EQ(sink.calls.size(), 3u);
    EXPECT_TRUE(out.good());
  }
  EXPECT_EQ(sink.bytes, "abcdef");  // written when the stream goes
  EXPECT_EQ(sink.calls.back(), 3u);
  EXPECT_EQ(sink.refs, 1);  // the buffer let the stream go
  EXPECT_FALSE(sink.closed);  // closing is the writer's business
}

// A sheet's many small writes reach the part in full blocks; what remains of a
// text at least a block long goes in one call of its own.
TEST(OutPrintStreamBase, GathersSmallWritesIntoBlocks) {
  constexpr std::size_t kBlock = PrintStreamBufBase<char>::kBlockSize;
  FakeWriteStream sink;
  std::string expected;
  {
    OutPrintStreamBase<char> out(&sink);
    const std::string tag = "<Path Fill=\"#000000\" Data=\"M 693,67 V 68 H 694 V 67 Z\"></Path>";
    while (expected.size() < 2 * kBlock + 100) {
      out << tag;
      expected += tag;
    }
    out.flush();
    EXPECT_EQ(sink.calls, (std::vector<ULONG>{ULONG(kBlock), ULONG(kBlock), ULONG(expected.size() - 2 * kBlock)}));
    EXPECT_EQ(sink.bytes, expected);
    // The block's room is filled first, then the rest goes at once.
    out << "ab";
    const std::string large(2 * kBlock + 7, 'x');
    out << large;
    expected += "ab" + large;
    EXPECT_EQ(sink.calls.size(), 5u);
    EXPECT_EQ(sink.calls[3], ULONG(kBlock));
    EXPECT_EQ(sink.calls[4], ULONG(kBlock + 9));
    out << "yz";
    expected += "yz";
    EXPECT_TRUE(out.good());
  }
  EXPECT_EQ(sink.calls.size(), 6u);
  EXPECT_EQ(sink.calls.back(), 2u);
  EXPECT_EQ(sink.bytes, expected);
}

TEST(OutPrintStreamBase, AbsoluteAndBackwardSeeksFailWithoutWriting) {
  FakeWriteStream sink;
  OutPrintStreamBase<char> out(&sink);
  out << "xyz";
  const std::size_t calls = sink.calls.size();
  out.seekp(1);
  EXPECT_TRUE(out.fail());
  out.clear();
  out.seekp(-1, std::ios_base::cur);
  EXPECT_TRUE(out.fail());
  out.clear();
  out.seekp(0, std::ios_base::end);
  EXPECT_TRUE(out.fail());
  EXPECT_EQ(sink.calls.size(), calls);
  EXPECT_TRUE(sink.bytes.empty());
  // A relative move forward writes what was gathered, then extends the output.
  out.clear();
  out.seekp(2, std::ios_base::cur);
  EXPECT_TRUE(out.good());
  EXPECT_EQ(sink.bytes.size(), 5u);
  EXPECT_EQ(sink.bytes.substr(0, 3), "xyz");
}

TEST(OutPrintStreamBase, AFailedWriteTurnsTheStreamBadWithoutAnException) {
  FakeWriteStream sink;
  sink.failAtCall = 2;
  sink.reportOnFailure = 4;
  OutPrintStreamBase<char> out(&sink);
  out << "<Canvas>";
  out.flush();
  out << "<Path/>";
  out.flush();  // fails, reporting 4 bytes
  EXPECT_TRUE(out.bad());
  out << "</Canvas>";
  out.put('x');
  out.flush();
  EXPECT_EQ(sink.calls.size(), 2u);  // later output is skipped
  EXPECT_EQ(static_cast<long long>(out.tellp()), -1);
  // The running count holds what the failing call reported.
  sink.failAtCall = 0;
  EXPECT_EQ(static_cast<long long>(out.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::out)), 12);
}

TEST(OutPrintStreamBase, AShortWriteOrAFailedPutTurnsTheStreamBad) {
  FakeWriteStream shortSink;
  shortSink.limitPerCall = 2;
  OutPrintStreamBase<char> shortOut(&shortSink);
  shortOut << "abcd";
  shortOut.flush();
  EXPECT_TRUE(shortOut.bad());
  EXPECT_EQ(shortSink.bytes, "ab");

  FakeWriteStream failing;
  failing.failAtCall = 1;
  OutPrintStreamBase<char> putOut(&failing);
  putOut.put('a');
  putOut.flush();
  EXPECT_TRUE(putOut.bad());

  // A put that the stream accepts without writing anything is no success either.
  FakeWriteStream silent;
  silent.limitPerCall = 0;
  OutPrintStreamBase<char> silentOut(&silent);
  silentOut.put('a');
  silentOut.flush();
  EXPECT_TRUE(silentOut.bad());
}

TEST(OutPrintStreamBase, WhatIsGatheredWhenTheStreamGoesIsWrittenAndAFailureStaysQuiet) {
  FakeWriteStream failing;
  failing.failAtCall = 1;
  {
    OutPrintStreamBase<char> out(&failing);
    out << "<Canvas>";
  }
  EXPECT_EQ(failing.calls, std::vector<ULONG>{8});
  EXPECT_EQ(failing.refs, 1);
}

TEST(OutPrintStreamBase, ANullStreamIsRefused) {
  testsupport::LogRecorder log;
  EXPECT_THROW(OutPrintStreamBase<char> out(nullptr), std::invalid_argument);
  EXPECT_TRUE(log.Contains("stream is null.", 2));
}

TEST(PrintStreamBufBase, RunningCountHoldsTheBytesReportedEvenOnFailure) {
  FakeWriteStream sink;
  sink.failAtCall = 2;
  sink.reportOnFailure = 3;
  OpenBuffer buffer(static_cast<IPrintWriteStream*>(&sink));
  EXPECT_EQ(buffer.xsputn("hello", 5), 5);
  EXPECT_EQ(buffer.pubsync(), 0);
  EXPECT_EQ(buffer.xsputn("world", 5), 5);
  EXPECT_EQ(buffer.pubsync(), -1);
  // A write that fails while a full block goes throws.
  const std::string large(PrintStreamBufBase<char>::kBlockSize + 1, 'x');
  EXPECT_THROW(buffer.xsputn(large.data(), static_cast<std::streamsize>(large.size())), std::overflow_error);
  sink.failAtCall = 0;
  EXPECT_EQ(static_cast<long long>(buffer.seekoff(0, std::ios_base::cur, std::ios_base::out)), 11);
  EXPECT_EQ(buffer.overflow(std::char_traits<char>::eof()), std::char_traits<char>::eof());
  EXPECT_EQ(buffer.overflow('q'), 'q');
}

TEST(PrintStreamBufBase, AnOutputBufferRefusesInput) {
  FakeWriteStream sink;
  OpenBuffer buffer(static_cast<IPrintWriteStream*>(&sink));
  const std::string message = "read data from buffer which to use for write.";
  char c;
  EXPECT_EQ(LogicError([&] { buffer.uflow(); }), message);
  EXPECT_EQ(LogicError([&] { buffer.underflow(); }), message);
  EXPECT_EQ(LogicError([&] { buffer.xsgetn(&c, 1); }), message);
  EXPECT_EQ(LogicError([&] { buffer.seekoff(1, std::ios_base::cur, std::ios_base::in); }), message);
  // Absolute positions are never served, whatever the side.
  EXPECT_EQ(static_cast<long long>(buffer.seekpos(0, std::ios_base::in | std::ios_base::out)), -1);
  EXPECT_EQ(static_cast<long long>(buffer.seekoff(-1, std::ios_base::cur, std::ios_base::out)), -1);
  EXPECT_EQ(static_cast<long long>(buffer.seekoff(0, std::ios_base::cur, std::ios_base::openmode())), -1);
  EXPECT_THROW(buffer.seekoff(0, static_cast<std::ios_base::seekdir>(7), std::ios_base::out), std::invalid_argument);
  EXPECT_TRUE(sink.calls.empty());
}

TEST(PrintStreamBufBase, AnInputBufferReadsSkipsAndStepsBack) {
  FakeReadStream source("abcdef");
  OpenBuffer buffer(static_cast<IPrintReadStream*>(&source));
  EXPECT_EQ(buffer.underflow(), 'a');  // peeked: stays the next byte
  EXPECT_EQ(source.position, 0u);
  EXPECT_EQ(buffer.uflow(), 'a');
  char buf[3];
  EXPECT_EQ(buffer.xsgetn(buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "bc");
  EXPECT_EQ(static_cast<long long>(buffer.seekoff(2, std::ios_base::cur, std::ios_base::in)), 5);  // skipped by reading
  EXPECT_EQ(buffer.uflow(), 'f');
  EXPECT_EQ(buffer.uflow(), std::char_traits<char>::eof());
  EXPECT_EQ(LogicError([&] { buffer.xsputn("x", 1); }), "write data from buffer which to use for read.");
  EXPECT_EQ(buffer.overflow('x'), std::char_traits<char>::eof());
  // Bytes above 127 come out as unsigned values.
  FakeReadStream high("\xE9");
  OpenBuffer highBuffer(static_cast<IPrintReadStream*>(&high));
  EXPECT_EQ(highBuffer.uflow(), 0xE9);
  // A step back that fails gives eof.
  FakeReadStream stuck("z");
  stuck.failSeekAt = 1;
  OpenBuffer stuckBuffer(static_cast<IPrintReadStream*>(&stuck));
  EXPECT_EQ(stuckBuffer.underflow(), std::char_traits<char>::eof());
  source.failReads = true;
  EXPECT_EQ(buffer.xsgetn(buf, 2), 0);
}

}  // namespace
