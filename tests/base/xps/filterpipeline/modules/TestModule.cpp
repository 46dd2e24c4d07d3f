// A filter module built from the factory and DLL entry templates; built twice
// with different class identifiers to show that modules keep their own globals.
#include "../TestFilters.h"
#include "base/xps/filterpipeline/DllEntryBase.h"
#include "base/xps/filterpipeline/XpsFilterFactoryBase.h"

namespace {
class TestFilterFactory : public base::xps::filterpipeline::XpsFilterFactoryBase<testfilters::CountedFilter> {};
}  // namespace

extern "C" const CLSID CLSID_TestModuleFilter = TEST_MODULE_CLSID;

extern "C" XPS_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return base::xps::filterpipeline::DllEntryBase<TestFilterFactory, CLSID_TestModuleFilter>::GetClassObject(
      rclsid, riid, ppv);
}
