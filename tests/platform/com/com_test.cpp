#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/comguard.h"
#include "platform/windows.h"

namespace {

// Prints lowercase hex in the 8-4-4-4-12 layout. That is 32 digits and 4 dashes, so with the
// terminator 37 of the 40 bytes are used.
std::string GuidText(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// Seek takes its offset as a signed union passed by value, so a plain number has to go through
// QuadPart. Uli does the same for the unsigned sizes and counts.
LARGE_INTEGER Li(LONGLONG v) {
  LARGE_INTEGER li;
  li.QuadPart = v;
  return li;
}
ULARGE_INTEGER Uli(ULONGLONG v) {
  ULARGE_INTEGER li;
  li.QuadPart = v;
  return li;
}

// A null handle makes the stream allocate its own memory, and TRUE ties that memory to the
// stream's last release, so callers have nothing to free.
CComPtr<IStream> NewStream() {
  CComPtr<IStream> s;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  return s;
}

// Reads from the current position, not from the start, and leaves the stream at its end. The count
// of zero ends the loop, because Read still succeeds there. The 7-byte buffer makes longer content
// take several reads: "hello world" arrives as 7 and then 4 bytes.
std::string ReadAll(IStream* s) {
  std::string out;
  char buf[7];
  ULONG n = 0;
  while (SUCCEEDED(s->Read(buf, sizeof buf, &n)) && n > 0) out.append(buf, n);
  return out;
}

TEST(ComIds, CarryTheirDocumentedValues) {
  const struct {
    const GUID& id;
    const char* text;
  } cases[] = {
      {IID_IStream, "0000000c-0000-0000-c000-000000000046"},
      {IID_ISequentialStream, "0c733a30-2a1c-11ce-ade5-00aa0044773d"},
      {CLSID_DOMDocument60, "88d96a05-f192-11d4-a65f-0040963251e5"},
      {CLSID_SAXXMLReader60, "88d96a0c-f192-11d4-a65f-0040963251e5"},
      {IID_IXMLDOMDocument2, "2933bf95-7b36-11d2-b20e-00c04f983e60"},
      {IID_IXMLDOMNode, "2933bf80-7b36-11d2-b20e-00c04f983e60"},
      {IID_IXMLDOMParseError, "3efaa426-272f-11d2-836f-0000f87a7782"},
      {IID_ISAXXMLReader, "a4f96ed0-f829-476e-81c0-cdc7bd2a0802"},
      {IID_ISAXContentHandler, "1545cdfa-9e4e-4497-a8a4-2bf7d0112c44"},
      {IID_ISAXAttributes, "f078abe1-45d2-4832-91ea-4466ce2f25c9"},
  };
  // Comparing as text checks the digits of the four fields together and prints both forms on a
  // mismatch.
  for (const auto& c : cases) EXPECT_EQ(GuidText(c.id), c.text);
  EXPECT_TRUE(IsEqualGUID(CLSID_NULL, GUID_NULL));
}

TEST(TaskMemory, AllocatesEvenZeroBytesAndFreesNull) {
  void* p = CoTaskMemAlloc(0);
  // A zero-byte request still yields a real block, which has to be freed like a larger one.
  EXPECT_NE(p, nullptr);
  CoTaskMemFree(p);
  auto* q = static_cast<char*>(CoTaskMemAlloc(64));
  ASSERT_NE(q, nullptr);
  std::memset(q, 'x', 64);
  CoTaskMemFree(q);
  CoTaskMemFree(nullptr);
}

TEST(FileTime, IsTheCurrentUtcTimeSince1601) {
  FILETIME ft{};
  ASSERT_EQ(CoFileTimeNow(&ft), S_OK);
  // The time comes in two 32-bit halves. The high half is widened before the shift, since shifting
  // a 32-bit value by 32 is undefined.
  const ULONGLONG ticks = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const auto unixSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A tick is 100 ns, so ten million make a second. Subtracting the 11644473600 seconds between
  // 1601 and 1970 gives Unix time.
  const long long fromFileTime = static_cast<long long>(ticks / 10000000ULL) - 11644473600LL;
  // The two clocks are read one after the other and cut to whole seconds, so they may differ
  // slightly across a second boundary.
  EXPECT_LE(std::llabs(fromFileTime - unixSeconds), 2);
  EXPECT_EQ(CoFileTimeNow(nullptr), E_INVALIDARG);
}

TEST(MemoryStream, RefusesWhatItCannotServe) {
  // The bogus non-null start value makes it visible that a refused call clears the output pointer.
  IStream* s = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
  EXPECT_EQ(CreateStreamOnHGlobal(reinterpret_cast<HGLOBAL>(0x10), TRUE, &s), E_INVALIDARG);
  EXPECT_EQ(s, nullptr);
}

TEST(MemoryStream, WritesReadsAndSeeksLikeAnHGlobalStream) {
  CComPtr<IStream> s = NewStream();
  ULONG n = 0;
  ASSERT_EQ(s->Write("hello world", 11, &n), S_OK);
  EXPECT_EQ(n, 11u);
  ULARGE_INTEGER pos;
  ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 11u);
  // Reading at the end: S_OK and nothing.
  char buf[32];
  EXPECT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
  EXPECT_EQ(n, 0u);
  // The end is at 11, so five back is 6, the start of "world".
  ASSERT_EQ(s->Seek(Li(-5), STREAM_SEEK_END, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 6u);
  EXPECT_EQ(ReadAll(s), "world");
  // A seek before the start or with an unknown origin fails and keeps the position.
  EXPECT_EQ(s->Seek(Li(-1), STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(Li(0), 7, nullptr), STG_E_INVALIDFUNCTION);
  ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 11u);
  // A seek past the end is allowed; a write there fills the gap with zeros.
  ASSERT_EQ(s->Seek(Li(13), STREAM_SEEK_SET, nullptr), S_OK);
  // Writing one byte at 13 makes the stream 14 bytes long: 11 of text, two zeros and the
  // exclamation mark.
  ASSERT_EQ(s->Write("!", 1, nullptr), S_OK);
  ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_SET, nullptr), S_OK);
  // The length is given because the literal holds zero bytes, and a plain conversion would stop at
  // the first one.
  EXPECT_EQ(ReadAll(s), std::string("hello world\0\0!", 14));
  // Null buffers.
  EXPECT_EQ(s->Read(nullptr, 1, &n), STG_E_INVALIDPOINTER);
  EXPECT_EQ(s->Write(nullptr, 1, &n), STG_E_INVALIDPOINTER);
}

TEST(MemoryStream, SetSizeStatCloneAndCopyTo) {
  CComPtr<IStream> s = NewStream();
  ASSERT_EQ(s->Write("0123456789", 10, nullptr), S_OK);
  ASSERT_EQ(s->SetSize(Uli(4)), S_OK);
  STATSTG st;
  // The fill pattern exposes a field that Stat leaves unwritten, such as a name pointer that
  // should be null.
  std::memset(&st, 0xAB, sizeof st);
  ASSERT_EQ(s->Stat(&st, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 4u);
  EXPECT_EQ(st.type, STGTY_STREAM);
  EXPECT_EQ(st.pwcsName, nullptr);  // memory streams have no name
  EXPECT_EQ(s->Stat(&st, 0x10), STG_E_INVALIDFLAG);
  EXPECT_EQ(s->Stat(nullptr, 0), STG_E_INVALIDPOINTER);
  // The position stays where it was, beyond the new end.
  ULARGE_INTEGER pos;
  ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_CUR, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 10u);

  ASSERT_EQ(s->Seek(Li(1), STREAM_SEEK_SET, nullptr), S_OK);
  CComPtr<IStream> clone;
  ASSERT_EQ(s->Clone(&clone), S_OK);
  EXPECT_EQ(ReadAll(clone), "123");  // the clone starts at the source's position
  // Clones share the bytes, not the position.
  ASSERT_EQ(clone->Write("X", 1, nullptr), S_OK);
  // After its read the clone stood at 4, so the X was written there and extended the shared data
  // to five bytes. The source still stands at 1 and therefore reads "123" and then the X.
  EXPECT_EQ(ReadAll(s), "123X");

  CComPtr<IStream> target = NewStream();
  // Reading has moved the source to its end, where CopyTo would find nothing to copy.
  ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_SET, nullptr), S_OK);
  ULARGE_INTEGER read, written;
  ASSERT_EQ(s->CopyTo(target, Uli(3), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 3u);
  EXPECT_EQ(written.QuadPart, 3u);
  ASSERT_EQ(target->Seek(Li(0), STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(ReadAll(target), "012");
  EXPECT_EQ(s->CopyTo(nullptr, Uli(1), nullptr, nullptr), STG_E_INVALIDPOINTER);

  EXPECT_EQ(s->LockRegion(Uli(0), Uli(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  // Going through IUnknown makes the smart pointer ask the object for the interface at run time
  // instead of relying on the static base class.
  CComQIPtr<ISequentialStream> seq(static_cast<IUnknown*>(s.p));
  EXPECT_NE(seq.p, nullptr);
}

// The memory stream and a document's stream read, seek, copy and answer Stat alike.
TEST(MemoryStream, ReadsSeeksAndCopiesAsADocumentsStreamDoes) {
  CComPtr<IStream> memory = NewStream();
  ASSERT_EQ(memory->Write("<r>some text</r>", 16, nullptr), S_OK);
  CComPtr<IXMLDOMDocument2> doc;
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                             reinterpret_cast<void**>(&doc)),
            S_OK);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  ASSERT_EQ(doc->loadXML(CComBSTR(L"<r>some text</r>"), &loaded), S_OK);
  CComPtr<IStream> document;
  ASSERT_EQ(doc->QueryInterface(IID_IStream, reinterpret_cast<void**>(&document)), S_OK);

  // The same checks run on both streams, and the trace names the one that failed. Expected sizes
  // come from the content just read, so the document may serialize to a length other than 16.
  for (IStream* s : {memory.p, document.p}) {
    SCOPED_TRACE(s == memory.p ? "memory stream" : "document stream");
    ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_SET, nullptr), S_OK);
    const std::string content = ReadAll(s);
    // The copy steps below skip 2 bytes, copy 5 and then expect a remainder, so very short content
    // would make them meaningless.
    ASSERT_GT(content.size(), 8u);
    ULARGE_INTEGER pos;
    ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_END, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, content.size());
    ASSERT_EQ(s->Seek(Li(-3), STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, content.size() - 3);

    // Refused seeks keep the position: before the start, an unknown origin, and
    // beyond what a signed 64-bit offset reaches.
    const LONGLONG kFar = 0x7FFFFFFFFFFFFFFFll;
    EXPECT_EQ(s->Seek(Li(-1), STREAM_SEEK_SET, &pos), STG_E_INVALIDFUNCTION);
    // One byte more than the whole length back from the end lands at -1.
    EXPECT_EQ(s->Seek(Li(-static_cast<LONGLONG>(content.size()) - 1), STREAM_SEEK_END, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Seek(Li(0), 7, &pos), STG_E_INVALIDFUNCTION);
    // The position is above zero here, so adding the largest signed value would overflow.
    EXPECT_EQ(s->Seek(Li(kFar), STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Seek(Li(kFar), STREAM_SEEK_END, &pos), STG_E_INVALIDFUNCTION);
    ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, content.size() - 3);
    // The farthest position is allowed; there is nothing to read there.
    ASSERT_EQ(s->Seek(Li(kFar), STREAM_SEEK_SET, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, static_cast<ULONGLONG>(kFar));
    char buf[4];
    // Starting from 99 shows that Read stores a count of zero even when it delivers nothing.
    ULONG n = 99;
    EXPECT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(s->Read(nullptr, 1, &n), STG_E_INVALIDPOINTER);
    EXPECT_EQ(n, 0u);

    STATSTG st;
    std::memset(&st, 0xAB, sizeof st);
    ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(st.cbSize.QuadPart, content.size());
    EXPECT_EQ(st.type, STGTY_STREAM);
    EXPECT_EQ(st.pwcsName, nullptr);
    EXPECT_EQ(st.grfMode, static_cast<DWORD>(STGM_READWRITE));
    EXPECT_EQ(st.grfLocksSupported, 0u);
    EXPECT_EQ(s->Stat(&st, 0x10), STG_E_INVALIDFLAG);
    EXPECT_EQ(s->Stat(nullptr, 0), STG_E_INVALIDPOINTER);

    // CopyTo takes what is there from the position and moves past it.
    CComPtr<IStream> target = NewStream();
    ASSERT_EQ(s->Seek(Li(2), STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER read, written;
    ASSERT_EQ(s->CopyTo(target, Uli(5), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 5u);
    EXPECT_EQ(written.QuadPart, 5u);
    // Far more is requested than remains, and the counts report what was really moved. With 16
    // bytes of content, 2 skipped and 5 already copied leave 9.
    ASSERT_EQ(s->CopyTo(target, Uli(1u << 30), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, content.size() - 7);
    EXPECT_EQ(written.QuadPart, content.size() - 7);
    ASSERT_EQ(s->Seek(Li(0), STREAM_SEEK_CUR, &pos), S_OK);
    EXPECT_EQ(pos.QuadPart, content.size());
    ASSERT_EQ(target->Seek(Li(0), STREAM_SEEK_SET, nullptr), S_OK);
    // The two copies land one after the other, because the target's own position advances as well.
    // Together they hold the content without the 2 skipped bytes.
    EXPECT_EQ(ReadAll(target), content.substr(2));
    // The 99s show that a refused copy still resets both counts.
    read.QuadPart = written.QuadPart = 99;
    EXPECT_EQ(s->CopyTo(nullptr, Uli(1), &read, &written), STG_E_INVALIDPOINTER);
    EXPECT_EQ(read.QuadPart, 0u);
    EXPECT_EQ(written.QuadPart, 0u);

    EXPECT_EQ(s->LockRegion(Uli(0), Uli(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->UnlockRegion(Uli(0), Uli(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  }
}

TEST(Activation, CreatesTheClassesOfTheTable) {
  CComPtr<IXMLDOMDocument2> doc;
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                             reinterpret_cast<void**>(&doc)),
            S_OK);
  EXPECT_NE(doc.p, nullptr);
  CComPtr<ISAXXMLReader> reader;
  // The reader is requested with a wider context mask than the document above, and a mask that
  // includes in-process activation is enough.
  ASSERT_EQ(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                             reinterpret_cast<void**>(&reader)),
            S_OK);
  EXPECT_NE(reader.p, nullptr);
}

TEST(Activation, RefusesWhatTheTableCannotServe) {
  // A non-null start value shows that failed activation clears the output. It is set again before
  // the last call for the same reason.
  void* p = reinterpret_cast<void*>(1);
  const CLSID unknown = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  CComPtr<IXMLDOMDocument2> outer;
  ASSERT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument2,
                             reinterpret_cast<void**>(&outer)),
            S_OK);
  // The non-null second argument asks for aggregation, which this class refuses even though the
  // class itself is known.
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, outer, CLSCTX_ALL, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  // A known class asked for only as a local server gives the same error as an unknown class.
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
  p = reinterpret_cast<void*>(1);
  // Here the class is found and the interface is what is lacking, so the error differs from the
  // one for an unregistered class.
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

}  // namespace

namespace {

// An exception of the host's kind: it carries the HRESULT to answer.
class CarriedError : public std::runtime_error, public platform::HresultCarrier {
 public:
  explicit CarriedError(HRESULT hr) : std::runtime_error("carried"), m_hr(hr) {}
  HRESULT Hresult() const noexcept override { return m_hr; }

 private:
  HRESULT m_hr;
};

TEST(ComGuard, EveryExceptionBecomesAnHresult) {
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT expected;
  };
  const Case cases[] = {
      {"answer", [] { return S_FALSE; }, S_FALSE},
      {"out of memory", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY},
      {"an array too large", []() -> HRESULT { throw std::bad_array_new_length(); }, E_OUTOFMEMORY},
      {"carried", []() -> HRESULT { throw CarriedError(HRESULT_FROM_WIN32(ERROR_DISK_FULL)); },
       HRESULT_FROM_WIN32(ERROR_DISK_FULL)},
      {"carried success", []() -> HRESULT { throw CarriedError(S_OK); }, E_FAIL},
      {"std::exception", []() -> HRESULT { throw std::runtime_error("x"); }, E_FAIL},
      {"anything", []() -> HRESULT { throw 42; }, E_UNEXPECTED},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ComGuard(c.call), c.expected) << c.what;
  bool ran = false;
  EXPECT_EQ(platform::ComGuard([&] { ran = true; }), S_OK);  // a call without an answer
  EXPECT_TRUE(ran);
}

}  // namespace
