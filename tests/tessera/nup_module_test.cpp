// The real libtessera.so, loaded through the platform's module loader: it serves
// its one class and can be unloaded once its objects are gone.
#include <gtest/gtest.h>

#include "platform/loader.h"
#include "platform/windows.h"
#include "tessera/NupXpsFilterClsid.h"

namespace {

TEST(TesseraModule, ServesTheNupFilterClassOnly) {
  HMODULE module = LoadLibraryA(TESSERA_MODULE);
  ASSERT_NE(module, nullptr) << platform::LastLoaderErrorText();
  auto getClassObject = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(module, "DllGetClassObject"));
  auto canUnloadNow = reinterpret_cast<PFN_DllCanUnloadNow>(GetProcAddress(module, "DllCanUnloadNow"));
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnloadNow, nullptr);

  void* none = nullptr;
  EXPECT_EQ(getClassObject(IID_IUnknown, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(CLSID_NupXpsFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IPrintPipelineFilter* filter = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintPipelineFilter, reinterpret_cast<void**>(&filter)), S_OK);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  // Never started: shutting down has nothing to close.
  EXPECT_EQ(filter->ShutdownOperation(), S_OK);
  filter->Release();
  factory->Release();
  EXPECT_EQ(canUnloadNow(), S_OK);
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
