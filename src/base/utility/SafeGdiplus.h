// Keeps GDI+ started while at least one SafeGdiplus lives in the process.
#pragma once

#include <mutex>

#include "platform/windows.h"

namespace base {
namespace utility {

// The first instance built starts GDI+, the last one destroyed shuts it down.
// Instances may come and go on several threads: the count and the GDI+ call it
// triggers change under one lock, so no constructor returns before GDI+ is
// started and no shut-down overlaps a start-up. A failed start-up is retried by
// the next instance built after the count has returned to 0.
class SafeGdiplus {
 public:
  SafeGdiplus();
  virtual ~SafeGdiplus();
  SafeGdiplus(const SafeGdiplus&) = delete;
  SafeGdiplus& operator=(const SafeGdiplus&) = delete;

 private:
  static LONG InstanceCount;
  static ULONG_PTR Token;
  // The status of the last GdiplusStartup; GdiplusNotInitialized while not started.
  static INT Status;
  static std::mutex Mutex;
};

}  // namespace utility
}  // namespace base
