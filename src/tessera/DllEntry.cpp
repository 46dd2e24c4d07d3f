#include "base/xps/filterpipeline/DllEntryBase.h"
#include "tessera/NupXpsFilterClsid.h"
#include "tessera/NupXpsFilterFactory.h"

extern "C" XPS_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return base::xps::filterpipeline::DllEntryBase<tessera::NupXpsFilterFactory,
                                                 CLSID_NupXpsFilter>::GetClassObject(rclsid, riid, ppv);
}
