#include "base/xps/filterpipeline/DllEntryBase.h"

namespace base {
namespace xps {
namespace filterpipeline {

volatile LONG ModuleObjectCount = 0;

}  // namespace filterpipeline
}  // namespace xps
}  // namespace base

extern "C" XPS_MODULE_EXPORT HRESULT DllCanUnloadNow() {
  return ::InterlockedCompareExchange(&base::xps::filterpipeline::ModuleObjectCount, 0, 0) == 0 ? S_OK : S_FALSE;
}
