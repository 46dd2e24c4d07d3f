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

using base::xps::printschema::OrientationSchema;

NupPlacement::NupPlacement(int direction, const NupLayout& layout)
    : m_direction(direction),
      m_layout(layout),
      m_angle(0.0f),
      m_landscapeMediaWidth(0.0f),
      m_media{0.0f, 0.0f, 0.0f, 0.0f},
      m_orientation(OrientationSchema::Portrait) {}

NupPlacement::NupPlacement(int direction, const NupLayout& layout, const NupRect& media, int orientation)
    : m_direction(direction),
      m_layout(layout),
      m_angle(0.0f),
      m_landscapeMediaWidth(media.IsLandscape() ? media.Width() : 0.0f),
      m_media(media),
      m_orientation(orientation) {}

void NupPlacement::ComputeTransform(unsigned int index, const NupRect& sheet, const NupRect& source,
                                    Gdiplus::Matrix& matrix) {
  if (m_orientation == OrientationSchema::Landscape || m_orientation == OrientationSchema::ReverseLandscape) {
    ComputeTurnedPageTransform(index, sheet, source, matrix);
    return;
  }
  if (m_landscapeMediaWidth <= 0.0f) {
    ComputePortraitTransform(index, sheet, source, matrix);
    return;
  }
  // The portrait sheet whose quarter turn clockwise is this media maps its point
  // (x, y) to (W - y, x): its own imageable area is the media's one mapped back.
  const float w = m_landscapeMediaWidth;
  const NupRect portrait{sheet.top, w - sheet.right, sheet.bottom, w - sheet.left};
  ComputePortraitTransform(index, portrait, source, matrix);
  if (!HasArea(source)) return;  // collapsed to six zeros, which stay
  Gdiplus::REAL m[6] = {};
  if (matrix.GetElements(m) != Gdiplus::Ok) return;  // the status stays recorded in the matrix
  // Then the turn: (x, y) -> (W - y, x).
  matrix.SetElements(-m[1], m[0], -m[3], m[2], w - m[5], m[4]);
}

void NupPlacement::ComputeTurnedPageTransform(unsigned int index, const NupRect& sheet, const NupRect& source,
                                              Gdiplus::Matrix& matrix) {
  // The page as the reader holds it: Landscape content is turned a quarter
  // counter-clockwise on the sheet, so the page's point (u, v) lies at
  // (v, H - u) of the sheet; ReverseLandscape turns it clockwise, (W - v, u).
  const bool landscape = m_orientation == OrientationSchema::Landscape;
  const float w = m_media.Width();
  const float h = m_media.Height();
  const NupRect page = landscape ? NupRect{h - sheet.bottom, sheet.left, h - sheet.top, sheet.right}
                                 : NupRect{sheet.top, w - sheet.right, sheet.bottom, w - sheet.left};
  // Every page stands upright on that page; the layout's grid is for a page
  // higher than wide, so a wider one takes it across.
  const bool across = page.IsLandscape();
  const unsigned short columns = across ? m_layout.rows : m_layout.columns;
  const unsigned short rows = across ? m_layout.columns : m_layout.rows;
  int direction = m_direction;
  // The orders of one column run along the single row instead.
  if (rows == 1 && direction == 0) direction = 2;  // RightorBottom: left to right
  if (rows == 1 && direction == 1) direction = 4;  // LeftorTop: right to left

  const std::vector<NupRect> cells = NupUtility::CreateCells(page, columns, rows, direction);
  const NupRect cell = NupUtility::GetCell(cells, index);
  matrix.SetElements(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
  if (!HasArea(source)) {
    matrix.SetElements(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  const NupRect size = NupUtility::CellSize(page, columns, rows);
  const float scale = std::min(size.Width() / source.Width(), size.Height() / source.Height());
  base::utility::RotateScaleAtOrigin(source, 0.0f, scale, matrix);
  base::utility::TranslateMatrix(cell.left, cell.top, matrix);

  Gdiplus::REAL m[6] = {};
  if (matrix.GetElements(m) != Gdiplus::Ok) return;  // the status stays recorded in the matrix
  if (landscape) {
    matrix.SetElements(m[1], -m[0], m[3], -m[2], m[5], h - m[4]);
  } else {
    matrix.SetElements(-m[1], m[0], -m[3], m[2], w - m[5], m[4]);
  }
}

void NupPlacement::ComputePortraitTransform(unsigned int index, const NupRect& sheet, const NupRect& source,
                                            Gdiplus::Matrix& matrix) {
  NupRect grid = sheet;
  if (sheet.IsLandscape()) grid = NupRect{sheet.top, sheet.left, sheet.bottom, sheet.right};
  // Every cell of the grid has the same size; taken from each cell's own edges
  // it would differ by a rounding step from column to column, and a square cell
  // would then count as landscape in some columns and not in others.
  const NupRect size = NupUtility::CellSize(grid, m_layout.columns, m_layout.rows);

  if (index == 0) {
    // Each of these turns the grid against the page once; an odd count leaves
    // it turned, so the order is read on the turned grid. Whether the cells
    // are landscape comes from the sheet's own imageable area: on paper longer
    // than A4 the cells of a 6-up grid are portrait, and a portrait page goes
    // in unturned. A page is never turned upside down.
    const int turns =
        (sheet.IsLandscape() ? 1 : 0) + (source.IsLandscape() ? 1 : 0) + (size.IsLandscape() ? 1 : 0);
    if (turns % 2 == 1) {
      const auto remapped = NupDirectionRemap.find(m_direction);
      // An unknown order stays, and CreateCells reports it.
      if (remapped != NupDirectionRemap.end()) m_direction = remapped->second;
    }
  }

  const std::vector<NupRect> cells = NupUtility::CreateCells(grid, m_layout.columns, m_layout.rows, m_direction);
  const NupRect cell = NupUtility::GetCell(cells, index);

  matrix.SetElements(1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);

  // A page without width or height (the attribute missing or "0") would make
  // the scale a division by zero: it collapses to nothing instead.
  if (!HasArea(source)) {
    matrix.SetElements(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }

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
