// The real libtessera.so, loaded through the platform's module loader: it serves
// its one class and can be unloaded once its objects are gone.
#include <gtest/gtest.h>

#include "platform/loader.h"
#include "platform/windows.h"
#include "support/FilterModule.h"
#include "tessera/NupXpsFilterClsid.h"

namespace {

TEST(TesseraModule, ServesTheNupFilterClassOnly) {
  const testsupport::FilterModule module(TESSERA_MODULE);
  ASSERT_NE(module.handle, nullptr) << platform::LastLoaderErrorText();
  ASSERT_NE(module.getClassObject, nullptr);
  ASSERT_NE(module.canUnloadNow, nullptr);

  void* none = nullptr;
  EXPECT_EQ(module.getClassObject(IID_IUnknown, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(module.getClassObject(CLSID_NupXpsFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IPrintPipelineFilter* filter = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintPipelineFilter, reinterpret_cast<void**>(&filter)), S_OK);
  EXPECT_EQ(module.canUnloadNow(), S_FALSE);
  // Never started: shutting down has nothing to close.
  EXPECT_EQ(filter->ShutdownOperation(), S_OK);
  filter->Release();
  factory->Release();
  EXPECT_EQ(module.canUnloadNow(), S_OK);
  EXPECT_TRUE(FreeLibrary(module.handle));
}

}  // namespace
