// Builds the transform that turns, scales and moves a source page into a cell.
// A failing GDI+ call is recorded as the matrix's last status; nothing throws.
#pragma once

#include "base/utility/NupRect.h"
#include "platform/windows.h"

namespace base {
namespace utility {

// Sets matrix to: turn by angle degrees, then scale by scale, then move so that
// the page's bounding box starts at (0, 0). Only source.right and source.bottom
// are read, as the page's width and height.
void RotateScaleAtOrigin(const NupRect& source, float angle, float scale, Gdiplus::Matrix& matrix);

// Moves by (dx, dy) after the matrix's transform.
void TranslateMatrix(float dx, float dy, Gdiplus::Matrix& matrix);

}  // namespace utility
}  // namespace base
