// GDI+: start-up and shut-down, and the 3x2 float matrix with the flat-API calls
// the system makes on it. The matrix computes in float32 as GDI+ does, with row
// vectors: x' = x*M11 + y*M21 + OffsetX, y' = x*M12 + y*M22 + OffsetY.
#pragma once

#include "platform/wintypes.h"

#define WINGDIPAPI

namespace Gdiplus {

using REAL = float;

enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
  ProfileNotFound = 21
};

// Prepend: the new operation is applied before the matrix's transform;
// Append: after it.
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };

// Start-up.
enum DebugEventLevel { DebugEventLevelFatal, DebugEventLevelWarning };
using DebugEventProc = VOID(WINAPI*)(DebugEventLevel level, CHAR* message);
using NotificationHookProc = Status(WINAPI*)(ULONG_PTR* token);
using NotificationUnhookProc = VOID(WINAPI*)(ULONG_PTR token);

struct GdiplusStartupInput {
  UINT GdiplusVersion;
  DebugEventProc DebugEventCallback;
  BOOL SuppressBackgroundThread;
  BOOL SuppressExternalCodecs;

  GdiplusStartupInput(DebugEventProc debugEventCallback = nullptr, BOOL suppressBackgroundThread = FALSE,
                      BOOL suppressExternalCodecs = FALSE)
      : GdiplusVersion(1),
        DebugEventCallback(debugEventCallback),
        SuppressBackgroundThread(suppressBackgroundThread),
        SuppressExternalCodecs(suppressExternalCodecs) {}
};

// Filled when the caller suppresses the background thread: the caller then runs
// the hooks itself.
struct GdiplusStartupOutput {
  NotificationHookProc NotificationHook;
  NotificationUnhookProc NotificationUnhook;
};

// Each successful start-up hands out its own token; GDI+ stays started until
// every token has been shut down. Only version 1 is served.
extern "C" Status WINAPI GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                                        GdiplusStartupOutput* output);
extern "C" VOID WINAPI GdiplusShutdown(ULONG_PTR token);

class PointF {
 public:
  PointF() : X(0.0f), Y(0.0f) {}
  PointF(REAL x, REAL y) : X(x), Y(y) {}
  REAL X;
  REAL Y;
};

using GpStatus = Status;
using GpMatrixOrder = MatrixOrder;
using GpPointF = PointF;
class GpMatrix;

// The flat API. Every call fails with GdiplusNotInitialized while GDI+ is not
// started, and with InvalidParameter for a null matrix or a null out-pointer.
namespace DllExports {
extern "C" {
GpStatus WINGDIPAPI GdipCreateMatrix(GpMatrix** matrix);
// Frees the matrix also when GDI+ has been shut down since it was created.
GpStatus WINGDIPAPI GdipDeleteMatrix(GpMatrix* matrix);
GpStatus WINGDIPAPI GdipSetMatrixElements(GpMatrix* matrix, REAL m11, REAL m12, REAL m21, REAL m22, REAL dx,
                                          REAL dy);
// matrixOut receives six values: M11, M12, M21, M22, OffsetX, OffsetY.
GpStatus WINGDIPAPI GdipGetMatrixElements(const GpMatrix* matrix, REAL* matrixOut);
// angle in degrees; positive turns clockwise on a y-down surface.
GpStatus WINGDIPAPI GdipRotateMatrix(GpMatrix* matrix, REAL angle, GpMatrixOrder order);
GpStatus WINGDIPAPI GdipScaleMatrix(GpMatrix* matrix, REAL scaleX, REAL scaleY, GpMatrixOrder order);
GpStatus WINGDIPAPI GdipTransformMatrixPoints(GpMatrix* matrix, GpPointF* pts, INT count);
}
}  // namespace DllExports

// The C++ wrapper over one native matrix. A failing call stores its status as the
// last status (read and reset by GetLastStatus) and returns it.
class Matrix {
 public:
  Matrix() : nativeMatrix(nullptr), lastResult(Ok) { lastResult = DllExports::GdipCreateMatrix(&nativeMatrix); }
  ~Matrix() { DllExports::GdipDeleteMatrix(nativeMatrix); }
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;

  Status GetElements(REAL* m) const { return SetStatus(DllExports::GdipGetMatrixElements(nativeMatrix, m)); }
  Status SetElements(REAL m11, REAL m12, REAL m21, REAL m22, REAL dx, REAL dy) {
    return SetStatus(DllExports::GdipSetMatrixElements(nativeMatrix, m11, m12, m21, m22, dx, dy));
  }
  Status Rotate(REAL angle, MatrixOrder order = MatrixOrderPrepend) {
    return SetStatus(DllExports::GdipRotateMatrix(nativeMatrix, angle, order));
  }
  Status Scale(REAL scaleX, REAL scaleY, MatrixOrder order = MatrixOrderPrepend) {
    return SetStatus(DllExports::GdipScaleMatrix(nativeMatrix, scaleX, scaleY, order));
  }
  Status TransformPoints(PointF* pts, INT count = 1) const {
    return SetStatus(DllExports::GdipTransformMatrixPoints(nativeMatrix, pts, count));
  }
  Status GetLastStatus() const {
    const Status status = lastResult;
    lastResult = Ok;
    return status;
  }

 private:
  Status SetStatus(Status status) const {
    if (status != Ok) lastResult = status;
    return status;
  }

  GpMatrix* nativeMatrix;
  mutable Status lastResult;
};

}  // namespace Gdiplus

namespace platform {
// What the GDI+ stand-in has done so far in this process, for tests: successful
// start-ups, shut-downs of a live token, and the tokens still live.
struct GdiplusState {
  unsigned long startups;
  unsigned long shutdowns;
  unsigned long liveTokens;
};
GdiplusState GetGdiplusState();
// Test hook: while set to anything but Ok, GdiplusStartup fails with that status.
void SetGdiplusStartupFault(Gdiplus::Status status);
}  // namespace platform
