#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/pipeline/PropertyBag.h"

namespace {

TEST(PropertyBag, StoresCopiesAndHandsOutCopies) {
  auto bag = host::MakeCom<host::PropertyBag>();
  bag->SetString(L"PrinterName", L"Laser");
  CComVariant v;
  ASSERT_EQ(bag->GetProperty(L"PrinterName", &v), S_OK);
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_STREQ(v.bstrVal, L"Laser");
  bag->SetString(L"PrinterName", L"Other");  // replaces
  EXPECT_EQ(bag->GetString(L"PrinterName"), L"Other");
  EXPECT_STREQ(v.bstrVal, L"Laser");  // the copy handed out is the caller's

  int target;
  bag->SetHandle(L"PrinterHandle", &target);
  CComVariant h;
  ASSERT_EQ(bag->GetProperty(L"PrinterHandle", &h), S_OK);
  EXPECT_EQ(h.vt, VT_BYREF);
  EXPECT_EQ(h.byref, &target);

  VARIANT missing;
  EXPECT_EQ(bag->GetProperty(L"OP_TemporaryXpsFilename", &missing), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(missing.vt, VT_EMPTY);
  EXPECT_TRUE(bag->DeleteProperty(L"PrinterName"));
  EXPECT_FALSE(bag->DeleteProperty(L"PrinterName"));
  EXPECT_EQ(bag->AddProperty(nullptr, &h), E_POINTER);
}

TEST(PropertyBag, IsSafeAcrossThreads) {
  auto bag = host::MakeCom<host::PropertyBag>();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        bag->SetString(L"shared", std::to_wstring(t * 1000 + i));
        EXPECT_FALSE(bag->GetString(L"shared").empty());
      }
    });
  }
  for (auto& th : threads) th.join();
}

}  // namespace
