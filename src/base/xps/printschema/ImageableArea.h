// The printable part of a sheet, in micrometres relative to the page orientation.
#pragma once

namespace base {
namespace xps {
namespace printschema {

struct ImageableArea {
  int width;   // ImageableSizeWidth
  int height;  // ImageableSizeHeight
  int left;    // OriginWidth
  int top;     // OriginHeight
  int right;   // OriginWidth + ExtentWidth
  int bottom;  // OriginHeight + ExtentHeight
};

inline bool operator==(const ImageableArea& a, const ImageableArea& b) {
  return a.width == b.width && a.height == b.height && a.left == b.left && a.top == b.top && a.right == b.right &&
         a.bottom == b.bottom;
}
inline bool operator!=(const ImageableArea& a, const ImageableArea& b) { return !(a == b); }

}  // namespace printschema
}  // namespace xps
}  // namespace base
