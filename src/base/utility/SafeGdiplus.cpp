#include "base/utility/SafeGdiplus.h"

namespace base {
namespace utility {

LONG SafeGdiplus::InstanceCount = 0;
ULONG_PTR SafeGdiplus::Token = 0;
INT SafeGdiplus::Status = Gdiplus::GdiplusNotInitialized;
std::mutex SafeGdiplus::Mutex;

SafeGdiplus::SafeGdiplus() {
  std::lock_guard<std::mutex> lock(Mutex);
  if (::InterlockedIncrement(&InstanceCount) == 1) {
    Gdiplus::GdiplusStartupInput input(nullptr, FALSE, FALSE);
    Status = Gdiplus::GdiplusStartup(&Token, &input, nullptr);
    if (Status != Gdiplus::Ok) Token = 0;
  }
}

SafeGdiplus::~SafeGdiplus() {
  std::lock_guard<std::mutex> lock(Mutex);
  if (::InterlockedDecrement(&InstanceCount) == 0) {
    if (Status == Gdiplus::Ok) Gdiplus::GdiplusShutdown(Token);
    Token = 0;
    Status = Gdiplus::GdiplusNotInitialized;
  }
}

}  // namespace utility
}  // namespace base
