#include <cerrno>

#include "platform/crt.h"
#include "platform/kernel.h"

extern "C" {

errno_t _get_doserrno(unsigned long* pValue) {
  if (!pValue) return EINVAL;
  *pValue = platform::Win32ErrorFromErrno(errno);
  return 0;
}

}  // extern "C"
