#include "platform/gdiplus.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <set>

namespace Gdiplus {

// Elements in GDI+ order: M11, M12, M21, M22, OffsetX, OffsetY.
class GpMatrix {
 public:
  REAL m[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
};

namespace {

struct StartupRegistry {
  std::mutex mutex;
  std::set<ULONG_PTR> liveTokens;
  ULONG_PTR nextToken = 1;
  unsigned long startups = 0;
  unsigned long shutdowns = 0;
  Status fault = Ok;
};

StartupRegistry& Registry() {
  // Never destroyed: modules may shut GDI+ down while the process exits.
  static StartupRegistry* registry = new StartupRegistry;
  return *registry;
}

// Read by every matrix call without taking the registry lock.
std::atomic<unsigned long> g_liveTokenCount{0};

bool IsStarted() { return g_liveTokenCount.load() > 0; }

Status WINAPI NotificationHook(ULONG_PTR* token) {
  if (!token) return InvalidParameter;
  *token = 0;
  return Ok;
}
VOID WINAPI NotificationUnhook(ULONG_PTR) {}

// result = a * b, both 3x2 affine matrices with row vectors.
void Multiply(const REAL* a, const REAL* b, REAL* result) {
  REAL r[6];
  r[0] = a[0] * b[0] + a[1] * b[2];
  r[1] = a[0] * b[1] + a[1] * b[3];
  r[2] = a[2] * b[0] + a[3] * b[2];
  r[3] = a[2] * b[1] + a[3] * b[3];
  r[4] = a[4] * b[0] + a[5] * b[2] + b[4];
  r[5] = a[4] * b[1] + a[5] * b[3] + b[5];
  for (int i = 0; i < 6; ++i) result[i] = r[i];
}

Status Combine(GpMatrix* matrix, const REAL* op, GpMatrixOrder order) {
  if (order == MatrixOrderPrepend) {
    Multiply(op, matrix->m, matrix->m);
  } else {
    Multiply(matrix->m, op, matrix->m);
  }
  return Ok;
}

Status CheckCall(const GpMatrix* matrix) {
  if (!IsStarted()) return GdiplusNotInitialized;
  if (!matrix) return InvalidParameter;
  return Ok;
}

bool IsValidOrder(GpMatrixOrder order) { return order == MatrixOrderPrepend || order == MatrixOrderAppend; }

}  // namespace

extern "C" Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                                        GdiplusStartupOutput* output) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  if (input->SuppressBackgroundThread && !output) return InvalidParameter;
  StartupRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.fault != Ok) return registry.fault;
  const ULONG_PTR issued = registry.nextToken++;
  registry.liveTokens.insert(issued);
  ++registry.startups;
  g_liveTokenCount.store(registry.liveTokens.size());
  *token = issued;
  if (output) {
    output->NotificationHook = NotificationHook;
    output->NotificationUnhook = NotificationUnhook;
  }
  return Ok;
}

extern "C" VOID WINAPI GdiplusShutdown(ULONG_PTR token) {
  StartupRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (registry.liveTokens.erase(token) == 0) return;
  ++registry.shutdowns;
  g_liveTokenCount.store(registry.liveTokens.size());
}

namespace DllExports {

extern "C" GpStatus WINGDIPAPI GdipCreateMatrix(GpMatrix** matrix) {
  if (!IsStarted()) return GdiplusNotInitialized;
  if (!matrix) return InvalidParameter;
  *matrix = new (std::nothrow) GpMatrix;
  return *matrix ? Ok : OutOfMemory;
}

extern "C" GpStatus WINGDIPAPI GdipDeleteMatrix(GpMatrix* matrix) {
  if (!matrix) return InvalidParameter;
  delete matrix;
  return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipSetMatrixElements(GpMatrix* matrix, REAL m11, REAL m12, REAL m21, REAL m22,
                                                     REAL dx, REAL dy) {
  const Status status = CheckCall(matrix);
  if (status != Ok) return status;
  const REAL values[6] = {m11, m12, m21, m22, dx, dy};
  for (int i = 0; i < 6; ++i) matrix->m[i] = values[i];
  return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipGetMatrixElements(const GpMatrix* matrix, REAL* matrixOut) {
  const Status status = CheckCall(matrix);
  if (status != Ok) return status;
  if (!matrixOut) return InvalidParameter;
  for (int i = 0; i < 6; ++i) matrixOut[i] = matrix->m[i];
  return Ok;
}

extern "C" GpStatus WINGDIPAPI GdipRotateMatrix(GpMatrix* matrix, REAL angle, GpMatrixOrder order) {
  const Status status = CheckCall(matrix);
  if (status != Ok) return status;
  if (!IsValidOrder(order)) return InvalidParameter;
  // In float32 throughout, as GDI+: a quarter turn leaves cos(90) as a tiny
  // non-zero value rather than an exact 0.
  const REAL radians = angle * (3.14159265358979323846f / 180.0f);
  const REAL c = std::cos(radians);
  const REAL s = std::sin(radians);
  const REAL rotation[6] = {c, s, -s, c, 0.0f, 0.0f};
  return Combine(matrix, rotation, order);
}

extern "C" GpStatus WINGDIPAPI GdipScaleMatrix(GpMatrix* matrix, REAL scaleX, REAL scaleY, GpMatrixOrder order) {
  const Status status = CheckCall(matrix);
  if (status != Ok) return status;
  if (!IsValidOrder(order)) return InvalidParameter;
  const REAL scaling[6] = {scaleX, 0.0f, 0.0f, scaleY, 0.0f, 0.0f};
  return Combine(matrix, scaling, order);
}

extern "C" GpStatus WINGDIPAPI GdipTransformMatrixPoints(GpMatrix* matrix, GpPointF* pts, INT count) {
  const Status status = CheckCall(matrix);
  if (status != Ok) return status;
  if (!pts || count <= 0) return InvalidParameter;
  const REAL* m = matrix->m;
  for (INT i = 0; i < count; ++i) {
    const REAL x = pts[i].X;
    const REAL y = pts[i].Y;
    pts[i].X = x * m[0] + y * m[2] + m[4];
    pts[i].Y = x * m[1] + y * m[3] + m[5];
  }
  return Ok;
}

}  // namespace DllExports
}  // namespace Gdiplus

namespace platform {

GdiplusState GetGdiplusState() {
  Gdiplus::StartupRegistry& registry = Gdiplus::Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  return {registry.startups, registry.shutdowns, static_cast<unsigned long>(registry.liveTokens.size())};
}

void SetGdiplusStartupFault(Gdiplus::Status status) {
  Gdiplus::StartupRegistry& registry = Gdiplus::Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.fault = status;
}

}  // namespace platform
