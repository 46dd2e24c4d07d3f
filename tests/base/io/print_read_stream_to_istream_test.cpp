#include <gtest/gtest.h>

#include <chrono>
#include <cwchar>
#include <string>
#include <thread>

#include "base/exception/HresultError.h"
#include "base/io/PrintReadStreamToIStream.h"
#include "support/FakeStreams.h"

using base::io::PrintReadStreamToIStream;
using testsupport::FakeReadStream;

namespace {

LARGE_INTEGER Li(LONGLONG v) {
  LARGE_INTEGER li;
  li.QuadPart = v;
  return li;
}

ULONGLONG Ticks(const FILETIME& ft) { return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

TEST(PrintReadStreamToIStream, ANullStreamThrowsNamingTheHeader) {
  try {
    PrintReadStreamToIStream adapter(nullptr);
    FAIL() << "no exception";
  } catch (const base::exception::HresultError& e) {
    EXPECT_EQ(e.GetHresult(), E_POINTER);
    EXPECT_NE(std::string(e.what()).find("PrintReadStreamToIStream.h("), std::string::npos) << e.what();
  }
}

TEST(PrintReadStreamToIStream, HoldsItsStreamUntilTheLastRelease) {
  FakeReadStream stream("x");
  auto* adapter = new PrintReadStreamToIStream(&stream);
  EXPECT_EQ(stream.refs, 2);
  EXPECT_EQ(adapter->Release(), 0u);
  EXPECT_EQ(stream.refs, 1);
}

TEST(PrintReadStreamToIStream, StatMeasuresOnceAndNamesTheStream) {
  FakeReadStream stream(std::string(5000, 'a'));
  stream.position = 1234;
  CComPtr<PrintReadStreamToIStream> adapter;
  adapter.Attach(new PrintReadStreamToIStream(&stream));
  for (int i = 0; i < 2; ++i) {
    STATSTG st;
    ASSERT_EQ(adapter->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, 5000u);
    ASSERT_NE(st.pwcsName, nullptr);
    EXPECT_EQ(std::wstring(st.pwcsName), L"PrintReadStream");
    CoTaskMemFree(st.pwcsName);
    EXPECT_EQ(st.type, STGTY_STREAM);
    EXPECT_EQ(st.grfMode, 0x20u);
    EXPECT_EQ(st.grfLocksSupported, 1u);
    EXPECT_TRUE(IsEqualCLSID(st.clsid, CLSID_NULL));
    EXPECT_EQ(st.grfStateBits, 0u);
    EXPECT_EQ(st.reserved, 0u);
  }
  EXPECT_EQ(stream.seeks, 3);
  EXPECT_EQ(stream.position, 1234u);
  for (DWORD flag : {STATFLAG_NONAME, STATFLAG_NOOPEN}) {
    STATSTG st;
    st.pwcsName = reinterpret_cast<LPOLESTR>(1);
    ASSERT_EQ(adapter->Stat(&st, flag), S_OK);
    EXPECT_EQ(st.pwcsName, nullptr);
  }
  EXPECT_EQ(adapter->Stat(nullptr, 0), E_POINTER);
}

TEST(PrintReadStreamToIStream, AnEmptyStreamIsMeasuredAtEveryCall) {
  FakeReadStream stream("");
  CComPtr<PrintReadStreamToIStream> adapter;
  adapter.Attach(new PrintReadStreamToIStream(&stream));
  ULARGE_INTEGER size;
  ASSERT_EQ(adapter->GetSize(&size), S_OK);
  ASSERT_EQ(adapter->GetSize(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 0u);
  EXPECT_EQ(stream.seeks, 6);
  EXPECT_EQ(adapter->GetSize(nullptr), E_POINTER);
}

TEST(PrintReadStreamToIStream, AFailedSeekEndsTheMeasurement) {
  for (int failing = 1; failing <= 3; ++failing) {
    FakeReadStream stream("abcdef");
    stream.failSeekAt = failing;
    stream.seekFailure = static_cast<HRESULT>(0x8007001Eu);
    CComPtr<PrintReadStreamToIStream> adapter;
    adapter.Attach(new PrintReadStreamToIStream(&stream));
    STATSTG st;
    EXPECT_EQ(adapter->Stat(&st, STATFLAG_NONAME), stream.seekFailure) << failing;
    EXPECT_EQ(stream.seeks, failing);
    // Not cached: the next call measures again.
    ULARGE_INTEGER size;
    ASSERT_EQ(adapter->GetSize(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 6u);
  }
}

TEST(PrintReadStreamToIStream, ReadPassesThroughAndStampsTheAccessTime) {
  FakeReadStream stream("hello");
  CComPtr<PrintReadStreamToIStream> adapter;
  adapter.Attach(new PrintReadStreamToIStream(&stream));
  STATSTG before;
  ASSERT_EQ(adapter->Stat(&before, STATFLAG_NONAME), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));

  char buf[8];
  ULONG n = 99;
  ASSERT_EQ(adapter->Read(buf, 0, &n), S_OK);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(stream.reads, 0);
  STATSTG after;
  ASSERT_EQ(adapter->Stat(&after, STATFLAG_NONAME), S_OK);
  EXPECT_GT(Ticks(after.atime), Ticks(before.atime));
  EXPECT_EQ(Ticks(after.mtime), Ticks(before.mtime));
  EXPECT_EQ(Ticks(after.ctime), Ticks(before.ctime));

  ASSERT_EQ(adapter->Read(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(std::string(buf, n), "hello");
  // At the end: S_OK and nothing, as the pipeline stream answers.
  ASSERT_EQ(adapter->Read(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(n, 0u);

  EXPECT_EQ(adapter->Read(buf, sizeof buf, nullptr), E_POINTER);
  EXPECT_EQ(adapter->Read(nullptr, sizeof buf, &n), E_POINTER);
  stream.failReads = true;
  stream.readFailure = static_cast<HRESULT>(0x8007001Eu);
  EXPECT_EQ(adapter->Read(buf, sizeof buf, &n), stream.readFailure);
}

TEST(PrintReadStreamToIStream, SeekMovesTheStreamAndStoresOnlyOnSuccess) {
  FakeReadStream stream("0123456789");
  CComPtr<PrintReadStreamToIStream> adapter;
  adapter.Attach(new PrintReadStreamToIStream(&stream));
  ASSERT_EQ(adapter->Seek(Li(4), STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(stream.position, 4u);
  ULARGE_INTEGER pos;
  ASSERT_EQ(adapter->Seek(Li(-2), STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 8u);
  ASSERT_EQ(adapter->Seek(Li(1), STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 9u);
  pos.QuadPart = 77;
  EXPECT_EQ(adapter->Seek(Li(-100), STREAM_SEEK_SET, &pos), E_INVALIDARG);
  EXPECT_EQ(pos.QuadPart, 77u);
}

TEST(PrintReadStreamToIStream, IsReadOnly) {
  FakeReadStream stream("x");
  CComPtr<PrintReadStreamToIStream> adapter;
  adapter.Attach(new PrintReadStreamToIStream(&stream));
  ULARGE_INTEGER u;
  u.QuadPart = 1;
  ULONG n = 5;
  EXPECT_EQ(adapter->Write("a", 1, &n), E_NOTIMPL);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(adapter->SetSize(u), E_NOTIMPL);
  EXPECT_EQ(adapter->CopyTo(nullptr, u, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(adapter->Commit(0), E_NOTIMPL);
  EXPECT_EQ(adapter->Revert(), E_NOTIMPL);
  EXPECT_EQ(adapter->LockRegion(u, u, 0), E_NOTIMPL);
  EXPECT_EQ(adapter->UnlockRegion(u, u, 0), E_NOTIMPL);
  IStream* clone = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(adapter->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, reinterpret_cast<IStream*>(1));
}

TEST(PrintReadStreamToIStream, FeedsAnMsxmlLoad) {
  FakeReadStream stream("<psf:PrintTicket xmlns:psf=\"urn:f\"><psf:Feature name=\"a\"/></psf:PrintTicket>");
  stream.position = 5;  // the load reads from the start once asked to seek there
  CComPtr<PrintReadStreamToIStream> adapter;
  adapter.Attach(new PrintReadStreamToIStream(&stream));
  ASSERT_EQ(adapter->Seek(Li(0), STREAM_SEEK_SET, nullptr), S_OK);
  CComPtr<IXMLDOMDocument2> doc;
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                             reinterpret_cast<void**>(&doc)),
            S_OK);
  VARIANT_BOOL ok = VARIANT_FALSE;
  ASSERT_EQ(doc->load(CComVariant(static_cast<IUnknown*>(static_cast<IStream*>(adapter.p))), &ok), S_OK);
  EXPECT_EQ(ok, VARIANT_TRUE);
}

}  // namespace
