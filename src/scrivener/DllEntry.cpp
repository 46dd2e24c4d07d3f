#include "base/xps/filterpipeline/DllEntryBase.h"
#include "scrivener/LogOutputXpsFilterClsid.h"
#include "scrivener/LogOutputXpsFilterFactory.h"

extern "C" XPS_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return base::xps::filterpipeline::DllEntryBase<scrivener::LogOutputXpsFilterFactory,
                                                 CLSID_LogOutputXpsFilter>::GetClassObject(rclsid, riid, ppv);
}
