#include "tessera/NupPlacement.h"

#include <algorithm>
#include <cmath>

#include "base/utility/MatrixUtility.h"
#include "tessera/NupDirectionRemap.h"
#include "tessera/NupUtility.h"

namespace tessera {

namespace {

bool HasArea(const NupRect& source) {
  const float width = source.Width();
  const float height = source.Height();
  return std::isfinite(width) && std::isfinite(height) && width > 0.0f && height > 0.0f;
}

}  // namespace

NupPlacement::NupPlacement(int direction, const NupLayout& layout)
    : m_direction(direction), m_layout(layout), m_angle(0.0f), m_landscapeMediaWidth(0.0f) {}

NupPlacement::NupPlacement(int direction, const NupLayout& layout, const NupRect& media)
    : m_direction(direction),
      m_layout(layout),
      m_angle(0.0f),
      m_landscapeMediaWidth(media.IsLandscape() ? media.Width() : 0.0f) {}

void NupPlacement::ComputeTransform(unsigned int index, const NupRect& sheet, const NupRect& source,
                                    Gdiplus::Matrix& matrix) {
  if (m_landscapeMediaWidth <= 0.0f) {
    ComputePortraitTransform(index, sheet, source, matrix);
    return;
  }
  // The portrait sheet whose quarter turn clockwise is this media maps its point
  // (x, y) to (W - y, x): its own imageable area is the media's one mapped back.
  // An area taller than wide was given for the page turned a quarter (a
  // Landscape ticket on this media: the PrintTicket provider reports the area
  // relative to the page orientation), so it already is the portrait sheet's.
  const float w = m_landscapeMediaWidth;
  const NupRect portrait =
      sheet.IsLandscape() ? NupRect{sheet.top, w - sheet.right, sheet.bottom, w - sheet.left} : sheet;
  ComputePortraitTransform(index, portrait, source, matrix);
  if (!HasArea(source)) return;  // collapsed to six zeros, which stay
  Gdiplus::REAL m[6] = {};
  if (matrix.GetElements(m) != Gdiplus::Ok) return;  // the status stays recorded in the matrix
  // Then the turn: (x, y) -> (W - y, x).
  matrix.SetElements(-m[1], m[0], -m[3], m[2], w - m[5], m[4]);
}

void NupPlacement::ComputePortraitTransform(unsigned int index, const NupRect& sheet, const NupRect& source,
                                            Gdiplus::Matrix& matrix) {
  if (index == 0) {
    // Each of these turns the grid against the page once; an odd count leaves
    // it turned, so the order is read on the turned grid.
    const int turns = (sheet.IsLandscape() ? 1 : 0) + (source.IsLandscape() ? 1 : 0) + (m_layout.rotated == 1 ? 1 : 0);
    if (turns % 2 == 1) {
      const auto remapped = NupDirectionRemap.find(m_direction);
      // An unknown order stays, and CreateCells reports it.
      if (remapped != NupDirectionRemap.end()) m_direction = remapped->second;
      if (!sheet.IsLandscape()) m_angle = 180.0f;
    }
  }

  NupRect grid = sheet;
  if (sheet.IsLandscape()) grid = NupRect{sheet.top, sheet.left, sheet.bottom, sheet.right};

  const std::vector<NupRect> cells = NupUtility::CreateCells(grid, m_layout.columns, m_layout.rows, m_direction);
  const NupRect cell = NupUtility::GetCell(cells, index);

  matrix.SetElements(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);

  // A page without width or height (the attribute missing or "0") would make
  // the scale a division by zero: it collapses to nothing instead.
  if (!HasArea(source)) {
    matrix.SetElements(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }

  // Every cell of the grid has the same size; taken from each cell's own edges
  // it would differ by a rounding step from column to column, and a square cell
  // would then count as landscape in some columns and not in others.
  const NupRect size = NupUtility::CellSize(grid, m_layout.columns, m_layout.rows);
  const float cw = size.Width();
  const float ch = size.Height();
  const float sw = source.Width();
  const float sh = source.Height();
  float scale;
  float angle;
  if (size.IsLandscape() == source.IsLandscape()) {
    scale = std::min(cw / sw, ch / sh);
    angle = m_angle;
  } else {
    scale = std::min(cw / sh, ch / sw);
    angle = sheet.IsLandscape() ? 90.0f : 270.0f;
  }

  base::utility::RotateScaleAtOrigin(source, angle, scale, matrix);
  base::utility::TranslateMatrix(cell.left, cell.top, matrix);
}

}  // namespace tessera
