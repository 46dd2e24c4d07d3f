// A rectangle in sheet units (1/96 inch, y growing downwards), float32. The
// N-up filter places pages with it; the matrix helpers read source pages from it.
#pragma once

namespace base {
namespace utility {

struct NupRect {
  float left;
  float top;
  float right;
  float bottom;

  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
  // Strictly wider than high: a square is not landscape.
  bool IsLandscape() const { return Width() > Height(); }
};

}  // namespace utility
}  // namespace base
