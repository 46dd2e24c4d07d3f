/*
 * Tests GDI+ startup counting and the matrix functions, both through the flat calls and through
 * the Matrix wrapper. Whether GDI+ is started is process-wide state: matrix calls are refused
 * without a live token, so a test either holds a StartedGdiplus for its scope or checks that
 * refusal. Each test has to give back the tokens it takes, because later ones rely on GDI+ being
 * stopped. Startup counters are compared with a snapshot, not with fixed numbers.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/gdiplus.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

// Keeps GDI+ started for one scope.
class StartedGdiplus {
 public:
  // The outcome is stored because a constructor cannot return it. Tests assert on status before
  // they use GDI+.
  StartedGdiplus() {
    GdiplusStartupInput input;
    status = GdiplusStartup(&token, &input, nullptr);
  }
  ~StartedGdiplus() {
    // A failed startup leaves no token to give back.
    if (status == Ok) GdiplusShutdown(token);
  }
  ULONG_PTR token = 0;
  Status status = GenericError;
};

// The six values are the two rows of the linear part followed by the offset, so {1, 0, 0, 1, 10,
// 20} is a move by (10, 20).
std::array<REAL, 6> Elements(const Matrix& matrix) {
  std::array<REAL, 6> m{};
  EXPECT_EQ(matrix.GetElements(m.data()), Ok);
  return m;
}

// The tolerance is needed for rotations, whose sine and cosine are not exact in float.
void ExpectElements(const Matrix& matrix, const std::array<REAL, 6>& expected) {
  const std::array<REAL, 6> m = Elements(matrix);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5f) << "element " << i;
}

TEST(GdiplusStartup, CountsTokensUntilTheLastIsShutDown) {
  // The counters keep running across tests, so the checks below use differences from this
  // snapshot.
  const platform::GdiplusState before = platform::GetGdiplusState();
  GdiplusStartupInput input;
  ULONG_PTR first = 0;
  ULONG_PTR second = 0;
  ASSERT_EQ(GdiplusStartup(&first, &input, nullptr), Ok);
  ASSERT_EQ(GdiplusStartup(&second, &input, nullptr), Ok);
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(platform::GetGdiplusState().startups, before.startups + 2);

  GdiplusShutdown(first);
  GdiplusShutdown(first);  // a token already shut down is ignored
  GpMatrix* matrix = nullptr;
  // The second token still keeps GDI+ running. Had the repeated shutdown of the first one counted,
  // this call would be refused.
  EXPECT_EQ(GdipCreateMatrix(&matrix), Ok);
  EXPECT_EQ(GdipDeleteMatrix(matrix), Ok);

  GdiplusShutdown(second);
  EXPECT_EQ(GdipCreateMatrix(&matrix), GdiplusNotInitialized);
  const platform::GdiplusState after = platform::GetGdiplusState();
  // Three shutdown calls were made, but the repeated one is not counted.
  EXPECT_EQ(after.shutdowns, before.shutdowns + 2);
  EXPECT_EQ(after.liveTokens, before.liveTokens);
}

TEST(GdiplusStartup, RefusesBadArguments) {
  const platform::GdiplusState before = platform::GetGdiplusState();
  GdiplusStartupInput input;
  ULONG_PTR token = 0;
  EXPECT_EQ(GdiplusStartup(nullptr, &input, nullptr), InvalidParameter);
  EXPECT_EQ(GdiplusStartup(&token, nullptr, nullptr), InvalidParameter);
  GdiplusStartupInput version2;
  version2.GdiplusVersion = 2;
  EXPECT_EQ(GdiplusStartup(&token, &version2, nullptr), UnsupportedGdiplusVersion);
  // TRUE suppresses the background thread. The caller then has to run the notification hooks
  // itself, so startup insists on an output structure to return them in.
  GdiplusStartupInput suppressed(nullptr, TRUE);
  EXPECT_EQ(GdiplusStartup(&token, &suppressed, nullptr), InvalidParameter);
  // None of the four refused calls counted as a startup or touched the token.
  EXPECT_EQ(platform::GetGdiplusState().startups, before.startups);
  EXPECT_EQ(token, 0u);

  GdiplusStartupOutput output{};
  ASSERT_EQ(GdiplusStartup(&token, &suppressed, &output), Ok);
  ASSERT_NE(output.NotificationHook, nullptr);
  ASSERT_NE(output.NotificationUnhook, nullptr);
  ULONG_PTR hookToken = 1;
  EXPECT_EQ(output.NotificationHook(&hookToken), Ok);
  // The hook is undone with the token it returned, before GDI+ itself is shut down.
  output.NotificationUnhook(hookToken);
  GdiplusShutdown(token);
}

TEST(GdiplusStartup, FaultHookMakesStartupFail) {
  platform::SetGdiplusStartupFault(Win32Error);
  GdiplusStartupInput input;
  ULONG_PTR token = 0;
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), Win32Error);
  EXPECT_EQ(token, 0u);
  // The fault stays set until it is replaced with Ok; left in place, it would make later startups
  // fail too.
  platform::SetGdiplusStartupFault(Ok);
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), Ok);
  GdiplusShutdown(token);
}

// Relies on no token being live, so a test that leaks one would break this one.
TEST(GdipMatrix, EveryCallNeedsGdiplusStarted) {
  GpMatrix* matrix = nullptr;
  EXPECT_EQ(GdipCreateMatrix(&matrix), GdiplusNotInitialized);
  EXPECT_EQ(matrix, nullptr);

  Matrix wrapper;
  // The constructor cannot return its failure, so the wrapper keeps it for this call.
  EXPECT_EQ(wrapper.GetLastStatus(), GdiplusNotInitialized);
  EXPECT_EQ(wrapper.GetLastStatus(), Ok);  // reading the status resets it
  REAL m[6];
  EXPECT_EQ(wrapper.GetElements(m), GdiplusNotInitialized);
  // The failed GetElements both returned its status and stored it, so it can be read once more
  // here.
  EXPECT_EQ(wrapper.GetLastStatus(), GdiplusNotInitialized);
}

TEST(GdipMatrix, CallsOnAMatrixFailAfterShutdownAndDeleteStillFrees) {
  GpMatrix* matrix = nullptr;
  {
    StartedGdiplus gdiplus;
    ASSERT_EQ(gdiplus.status, Ok);
    ASSERT_EQ(GdipCreateMatrix(&matrix), Ok);
  }
  EXPECT_EQ(GdipSetMatrixElements(matrix, 1, 0, 0, 1, 0, 0), GdiplusNotInitialized);
  EXPECT_EQ(GdipRotateMatrix(matrix, 90, MatrixOrderPrepend), GdiplusNotInitialized);
  // Deleting is the exception that works without a live token, so a matrix that outlives GDI+ does
  // not leak.
  EXPECT_EQ(GdipDeleteMatrix(matrix), Ok);
}

TEST(GdipMatrix, RefusesNullArgumentsAndUnknownOrders) {
  StartedGdiplus gdiplus;
  ASSERT_EQ(gdiplus.status, Ok);
  REAL m[6];
  PointF point;
  EXPECT_EQ(GdipCreateMatrix(nullptr), InvalidParameter);
  EXPECT_EQ(GdipDeleteMatrix(nullptr), InvalidParameter);
  EXPECT_EQ(GdipSetMatrixElements(nullptr, 1, 0, 0, 1, 0, 0), InvalidParameter);
  EXPECT_EQ(GdipGetMatrixElements(nullptr, m), InvalidParameter);
  EXPECT_EQ(GdipRotateMatrix(nullptr, 90, MatrixOrderPrepend), InvalidParameter);
  EXPECT_EQ(GdipScaleMatrix(nullptr, 2, 2, MatrixOrderPrepend), InvalidParameter);
  EXPECT_EQ(GdipTransformMatrixPoints(nullptr, &point, 1), InvalidParameter);

  Matrix matrix;
  ASSERT_EQ(matrix.GetLastStatus(), Ok);
  EXPECT_EQ(matrix.GetElements(nullptr), InvalidParameter);
  EXPECT_EQ(matrix.TransformPoints(nullptr, 1), InvalidParameter);
  EXPECT_EQ(matrix.TransformPoints(&point, 0), InvalidParameter);
  // Prepend is 0 and append is 1, so 2 and -1 lie just outside the valid range on either side.
  EXPECT_EQ(matrix.Rotate(90, static_cast<MatrixOrder>(2)), InvalidParameter);
  EXPECT_EQ(matrix.Scale(2, 2, static_cast<MatrixOrder>(-1)), InvalidParameter);
  EXPECT_EQ(matrix.GetLastStatus(), InvalidParameter);
  ExpectElements(matrix, {1, 0, 0, 1, 0, 0});  // refused calls change nothing
}

TEST(GdipMatrix, PrependAppliesBeforeAndAppendAfterTheTransform) {
  StartedGdiplus gdiplus;
  ASSERT_EQ(gdiplus.status, Ok);
  struct Case {
    const char* name;
    bool rotate;
    MatrixOrder order;
    std::array<REAL, 6> expected;
  } cases[] = {
      // Start: a translation by (10, 20).
      {"scale prepend", false, MatrixOrderPrepend, {2, 0, 0, 3, 10, 20}},
      {"scale append", false, MatrixOrderAppend, {2, 0, 0, 3, 20, 60}},
      {"rotate 90 prepend", true, MatrixOrderPrepend, {0, 1, -1, 0, 10, 20}},
      {"rotate 90 append", true, MatrixOrderAppend, {0, 1, -1, 0, -20, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix matrix;
    ASSERT_EQ(matrix.SetElements(1, 0, 0, 1, 10, 20), Ok);
    // Appending also transforms the existing offset: scaling by (2, 3) turns (10, 20) into (20,
    // 60), and a quarter turn makes it (-20, 10). Prepending changes the linear part and leaves
    // the offset at (10, 20).
    ASSERT_EQ(c.rotate ? matrix.Rotate(90, c.order) : matrix.Scale(2, 3, c.order), Ok);
    ExpectElements(matrix, c.expected);
  }
}

TEST(GdipMatrix, RotationTurnsClockwiseOnAYDownSurfaceInFloat32) {
  StartedGdiplus gdiplus;
  ASSERT_EQ(gdiplus.status, Ok);
  Matrix matrix;
  ASSERT_EQ(matrix.Rotate(90), Ok);
  const std::array<REAL, 6> m = Elements(matrix);
  // cos of a quarter turn in float32 is not exactly 0.
  EXPECT_NE(m[0], 0.0f);
  EXPECT_NEAR(m[0], 0.0f, 1e-6f);

  // A quarter turn maps (x, y) to (-y, x), so (3, 4) becomes (-4, 3). With y pointing down, (1, 0)
  // moving to (0, 1) is a clockwise turn.
  PointF points[] = {{1, 0}, {0, 1}, {3, 4}};
  ASSERT_EQ(matrix.TransformPoints(points, 3), Ok);
  const REAL expected[][2] = {{0, 1}, {-1, 0}, {-4, 3}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(points[i].X, expected[i][0], 1e-5f) << i;
    EXPECT_NEAR(points[i].Y, expected[i][1], 1e-5f) << i;
  }
}

TEST(GdipMatrix, TransformPointsAppliesScaleThenOffset) {
  StartedGdiplus gdiplus;
  ASSERT_EQ(gdiplus.status, Ok);
  Matrix matrix;
  ASSERT_EQ(matrix.SetElements(2, 0.5f, -1, 3, 7, -4), Ok);
  PointF point(10, 100);
  ASSERT_EQ(matrix.TransformPoints(&point), Ok);
  // X is 20 - 100 + 7 = -73 and Y is 5 + 300 - 4 = 301. The unequal off-diagonal values would
  // expose swapped rows and columns.
  EXPECT_FLOAT_EQ(point.X, 10 * 2 + 100 * -1 + 7);
  EXPECT_FLOAT_EQ(point.Y, 10 * 0.5f + 100 * 3 - 4);
}

}  // namespace
