#include "base/utility/MatrixUtility.h"

#include <algorithm>

namespace base {
namespace utility {

void RotateScaleAtOrigin(const NupRect& source, float angle, float scale, Gdiplus::Matrix& matrix) {
  const float width = source.right;
  const float height = source.bottom;
  matrix.SetElements(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
  matrix.Rotate(angle, Gdiplus::MatrixOrderPrepend);
  matrix.Scale(scale, scale, Gdiplus::MatrixOrderPrepend);

  Gdiplus::PointF corners[] = {{0.0f, 0.0f}, {width, 0.0f}, {0.0f, height}, {width, height}};
  matrix.TransformPoints(corners, 4);
  float minX = 0.0f;
  float minY = 0.0f;
  for (const Gdiplus::PointF& corner : corners) {
    minX = std::min(minX, corner.X);
    minY = std::min(minY, corner.Y);
  }

  Gdiplus::REAL m[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  matrix.GetElements(m);
  matrix.SetElements(m[0], m[1], m[2], m[3], m[4] + -minX, m[5] + -minY);
}

void TranslateMatrix(float dx, float dy, Gdiplus::Matrix& matrix) {
  Gdiplus::REAL m[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  matrix.GetElements(m);
  matrix.SetElements(m[0], m[1], m[2], m[3], m[4] + dx, m[5] + dy);
}

}  // namespace utility
}  // namespace base
