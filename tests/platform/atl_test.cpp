/*
 * Checks who owns what in the ATL wrappers. An object with a readable reference count goes into
 * smart pointers and variants, and the count is compared after copies, detaches and scope exit.
 * The string test looks at buffer addresses and ordering instead.
 */
#include <gtest/gtest.h>

#include <exception>
#include <map>
#include <type_traits>

#include "platform/atl.h"

namespace {

// Meant for the stack: Release lowers the count but never deletes. The count starts at 1 for the
// test itself, so balanced use ends at 1 again.
struct CountedObject : IUnknown {
  LONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(CAtlException, IsNotAStandardException) {
  static_assert(!std::is_base_of<std::exception, CAtlException>::value, "ATL's exception is not a std::exception");
  try {
    AtlThrow(E_OUTOFMEMORY);
  } catch (const CAtlException& e) {
    EXPECT_EQ(static_cast<HRESULT>(e), E_OUTOFMEMORY);
  }
}

TEST(CComPtr, HoldsOneReference) {
  CountedObject obj;
  {
    CComPtr<IUnknown> p(&obj);
    EXPECT_EQ(obj.refs, 2);
    CComPtr<IUnknown> q = p;
    EXPECT_EQ(obj.refs, 3);
    q = nullptr;
    EXPECT_EQ(obj.refs, 2);
    CComPtr<IUnknown> r;
    EXPECT_EQ(p.QueryInterface(&r), S_OK);
    EXPECT_EQ(obj.refs, 3);
    // Detach gives up r's reference without releasing it. Without the explicit Release below, the
    // count would end at 2.
    IUnknown* detached = r.Detach();
    EXPECT_EQ(detached, &obj);
    detached->Release();
  }
  EXPECT_EQ(obj.refs, 1);
}

TEST(CComBSTR, CopiesComparesAndAppends) {
  CComBSTR a(L"abc");
  CComBSTR b = a;
  EXPECT_NE(a.m_str, b.m_str);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.Length(), 3u);
  EXPECT_EQ(a.Append(L"def"), S_OK);
  EXPECT_EQ(std::wstring(a), L"abcdef");
  EXPECT_TRUE(b < a);
  CComBSTR empty;
  EXPECT_TRUE(empty == CComBSTR(L""));
  EXPECT_TRUE(empty == static_cast<LPCOLESTR>(nullptr));
  // The map sorts by text, so "a", inserted second, comes first.
  std::map<CComBSTR, int> keyed;
  keyed[CComBSTR(L"b")] = 2;
  keyed[CComBSTR(L"a")] = 1;
  EXPECT_EQ(keyed.begin()->second, 1);
  BSTR detached = a.Detach();
  EXPECT_EQ(a.m_str, nullptr);
  // a no longer owns this buffer, so it is freed by hand.
  SysFreeString(detached);
}

TEST(CComVariant, OwnsStringsAndObjects) {
  CountedObject obj;
  {
    CComVariant text(L"path");
    EXPECT_EQ(text.vt, VT_BSTR);
    CComVariant object(static_cast<IUnknown*>(&obj));
    EXPECT_EQ(obj.refs, 2);
    CComVariant copy(object);
    EXPECT_EQ(obj.refs, 3);
    VARIANT out;
    VariantInit(&out);
    // The reference moves to out, so clearing out takes the count from 3 to 2 and copy has nothing
    // left to release.
    EXPECT_EQ(copy.Detach(&out), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    VariantClear(&out);
    EXPECT_EQ(obj.refs, 2);
  }
  EXPECT_EQ(obj.refs, 1);
}

}  // namespace
