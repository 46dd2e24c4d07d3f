#include <gtest/gtest.h>

#include "platform/oleaut.h"
#include "platform/utf8.h"

namespace {

// An object that counts its references, to watch VARIANT ownership.
struct CountedObject : IUnknown {
  LONG refs = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST(Bstr, CarriesItsLengthAndATerminator) {
  BSTR s = SysAllocString(L"abc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 3u * sizeof(OLECHAR));
  EXPECT_EQ(s[3], L'\0');
  SysFreeString(s);

  BSTR embedded = SysAllocStringLen(L"a\0b", 3);
  EXPECT_EQ(SysStringLen(embedded), 3u);
  EXPECT_EQ(embedded[2], L'b');
  SysFreeString(embedded);

  BSTR blank = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(blank), 4u);
  EXPECT_EQ(blank[4], L'\0');
  SysFreeString(blank);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(Variant, ClearFreesWhatItOwns) {
  CountedObject obj;
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_UNKNOWN;
  v.punkVal = &obj;
  obj.AddRef();
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(obj.refs, 1);
  EXPECT_EQ(v.vt, VT_EMPTY);

  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(L"x");
  EXPECT_EQ(VariantClear(&v), S_OK);  // leak checkers see the free

  // A handle passed by reference is not owned.
  int handle;
  v.vt = VT_BYREF;
  v.byref = &handle;
  EXPECT_EQ(VariantClear(&v), S_OK);

  v.vt = 0x0FFE;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  EXPECT_EQ(v.vt, 0x0FFE);
}

TEST(Variant, CopyDuplicatesStringsAndAddsReferences) {
  CountedObject obj;
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocString(L"hello");
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  EXPECT_EQ(std::wstring(dst.bstrVal), L"hello");
  VariantClear(&src);
  src.vt = VT_UNKNOWN;
  src.punkVal = &obj;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);  // clears the old BSTR first
  EXPECT_EQ(obj.refs, 2);
  VariantClear(&dst);
  EXPECT_EQ(obj.refs, 1);
  EXPECT_EQ(VariantCopy(nullptr, &src), E_INVALIDARG);
}

TEST(VarBstrCmp, ComparesByCodePointWithNullAsEmpty) {
  BSTR a = SysAllocString(L"abc");
  BSTR b = SysAllocString(L"abd");
  BSTR upper = SysAllocString(L"ABC");
  BSTR empty = SysAllocString(L"");
  EXPECT_EQ(VarBstrCmp(a, b, LOCALE_USER_DEFAULT, 0), VARCMP_LT);
  EXPECT_EQ(VarBstrCmp(b, a, LOCALE_USER_DEFAULT, 0), VARCMP_GT);
  EXPECT_EQ(VarBstrCmp(a, a, LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
  EXPECT_NE(VarBstrCmp(a, upper, LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
  EXPECT_EQ(VarBstrCmp(a, upper, LOCALE_USER_DEFAULT, NORM_IGNORECASE), VARCMP_EQ);
  EXPECT_EQ(VarBstrCmp(nullptr, empty, LOCALE_USER_DEFAULT, 0), VARCMP_EQ);
  EXPECT_EQ(VarBstrCmp(nullptr, a, LOCALE_USER_DEFAULT, 0), VARCMP_LT);
  for (BSTR s : {a, b, upper, empty}) SysFreeString(s);
}

}  // namespace

namespace {

TEST(GuidStrings, ParseAndFormatTheBracedForm) {
  CLSID g;
  ASSERT_EQ(CLSIDFromString(L"{c2fd3ce2-12f9-444a-8f44-a042174de3af}", &g), S_OK);
  EXPECT_EQ(g.Data1, 0xc2fd3ce2u);
  EXPECT_EQ(g.Data4[7], 0xaf);
  wchar_t text[39];
  EXPECT_EQ(StringFromGUID2(g, text, 39), 39);
  EXPECT_STREQ(text, L"{C2FD3CE2-12F9-444A-8F44-A042174DE3AF}");
  EXPECT_EQ(StringFromGUID2(g, text, 38), 0);
  for (const wchar_t* bad : {L"c2fd3ce2-12f9-444a-8f44-a042174de3af", L"{c2fd3ce2-12f9-444a-8f44-a042174de3a}",
                             L"{c2fd3ce2x12f9-444a-8f44-a042174de3af}", L"{g2fd3ce2-12f9-444a-8f44-a042174de3af}", L""}) {
    EXPECT_EQ(CLSIDFromString(bad, &g), CO_E_CLASSSTRING) << platform::ToUtf8(bad);
  }
  EXPECT_EQ(CLSIDFromString(nullptr, &g), CO_E_CLASSSTRING);
}

}  // namespace
