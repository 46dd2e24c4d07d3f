#include <gtest/gtest.h>

#include <array>

#include "base/utility/MatrixUtility.h"
#include "base/utility/SafeGdiplus.h"

using base::utility::NupRect;
using base::utility::RotateScaleAtOrigin;
using base::utility::TranslateMatrix;

namespace {

std::array<float, 6> Elements(const Gdiplus::Matrix& matrix) {
  std::array<float, 6> m{};
  EXPECT_EQ(matrix.GetElements(m.data()), Gdiplus::Ok);
  return m;
}

void ExpectElements(const Gdiplus::Matrix& matrix, const std::array<float, 6>& expected, float tolerance = 1e-3f) {
  const std::array<float, 6> m = Elements(matrix);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m[i], expected[i], tolerance) << "element " << i;
}

class MatrixUtilityTest : public ::testing::Test {
 protected:
  base::utility::SafeGdiplus m_gdiplus;
};

TEST_F(MatrixUtilityTest, RotateScaleAtOriginPlacesTheTurnedPageAtTheOrigin) {
  // Page 200 x 100, scale 2: the elements for each angle in use.
  const float w = 200, h = 100, s = 2;
  struct Case {
    float angle;
    std::array<float, 6> expected;
  } cases[] = {
      {0, {s, 0, 0, s, 0, 0}},
      {90, {0, s, -s, 0, s * h, 0}},
      {180, {-s, 0, 0, -s, s * w, s * h}},
      {270, {0, -s, s, 0, 0, s * w}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    Gdiplus::Matrix matrix;
    matrix.SetElements(5, 6, 7, 8, 9, 10);  // whatever was there before is replaced
    RotateScaleAtOrigin(NupRect{0, 0, w, h}, c.angle, s, matrix);
    EXPECT_EQ(matrix.GetLastStatus(), Gdiplus::Ok);
    ExpectElements(matrix, c.expected);

    // The page's four corners land inside [0, s*w'] x [0, s*h'] with a corner at (0, 0).
    Gdiplus::PointF corners[] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
    ASSERT_EQ(matrix.TransformPoints(corners, 4), Gdiplus::Ok);
    float minX = 1e9f, minY = 1e9f;
    for (const auto& p : corners) {
      minX = std::min(minX, p.X);
      minY = std::min(minY, p.Y);
    }
    EXPECT_NEAR(minX, 0, 1e-3f);
    EXPECT_NEAR(minY, 0, 1e-3f);
  }
}

TEST_F(MatrixUtilityTest, RotateScaleAtOriginEdgeCases) {
  {
    SCOPED_TRACE("angle 0, scale 1: identity");
    Gdiplus::Matrix matrix;
    RotateScaleAtOrigin(NupRect{0, 0, 793.7f, 1122.5f}, 0, 1, matrix);
    ExpectElements(matrix, {1, 0, 0, 1, 0, 0}, 0);
  }
  for (float angle : {0.0f, 90.0f, 180.0f, 270.0f}) {
    SCOPED_TRACE(angle);
    Gdiplus::Matrix matrix;
    RotateScaleAtOrigin(NupRect{0, 0, 793.7f, 1122.5f}, angle, 0, matrix);
    ExpectElements(matrix, {0, 0, 0, 0, 0, 0}, 0);  // a zero-sized cell collapses the page

    // Only right and bottom are read: a source origin other than (0, 0) changes nothing.
    Gdiplus::Matrix fromOrigin;
    Gdiplus::Matrix shifted;
    RotateScaleAtOrigin(NupRect{0, 0, 300, 120}, angle, 1.5f, fromOrigin);
    RotateScaleAtOrigin(NupRect{40, -25, 300, 120}, angle, 1.5f, shifted);
    const std::array<float, 6> a = Elements(fromOrigin);
    const std::array<float, 6> b = Elements(shifted);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], b[i]) << "element " << i;
  }
}

TEST_F(MatrixUtilityTest, TranslateMatrixMovesAfterTheTransform) {
  Gdiplus::Matrix matrix;
  RotateScaleAtOrigin(NupRect{0, 0, 200, 100}, 90, 0.5f, matrix);
  TranslateMatrix(30, 40, matrix);
  ExpectElements(matrix, {0, 0.5f, -0.5f, 0, 50 + 30, 40});
  Gdiplus::PointF point(0, 100);  // bottom left corner of the page goes to the cell's top left
  ASSERT_EQ(matrix.TransformPoints(&point), Gdiplus::Ok);
  EXPECT_NEAR(point.X, 30, 1e-3f);
  EXPECT_NEAR(point.Y, 40, 1e-3f);
}

TEST(MatrixUtility, FailingCallsAreRecordedInTheMatrixAndDoNotThrow) {
  // No GDI+ started here: every call on the matrix fails.
  Gdiplus::Matrix matrix;
  matrix.GetLastStatus();
  EXPECT_NO_THROW(RotateScaleAtOrigin(NupRect{0, 0, 10, 10}, 90, 1, matrix));
  EXPECT_EQ(matrix.GetLastStatus(), Gdiplus::GdiplusNotInitialized);
  EXPECT_NO_THROW(TranslateMatrix(1, 2, matrix));
  EXPECT_EQ(matrix.GetLastStatus(), Gdiplus::GdiplusNotInitialized);
}

}  // namespace
