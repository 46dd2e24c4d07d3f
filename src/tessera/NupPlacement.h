// Where and how each source page of one sheet lands: the sheet's presentation
// order (settled at the first page), its layout and the page orientation the
// sheet is read in.
#pragma once

#include "base/xps/printschema/SchemaEnums.h"
#include "platform/windows.h"
#include "tessera/NupLayout.h"
#include "tessera/NupRect.h"

namespace tessera {

class NupPlacement {
 public:
  // For a sheet whose media is portrait (or square).
  NupPlacement(int direction, const NupLayout& layout);
  // media is {0, 0, width, height} of the sheet's media. Media wider than high
  // is placed as the portrait media it is turned a quarter from: the pages are
  // placed on that portrait sheet, then the sheet is turned onto the media.
  // orientation is the ticket's page orientation (an OrientationSchema
  // option): Landscape and ReverseLandscape lay the pages out upright on the
  // page as the Print Schema turns it on the sheet (a quarter counter-clockwise
  // and clockwise), so they read upright and in order with the sheet held that
  // way; Portrait and ReversePortrait lay them out on the sheet as it lies.
  NupPlacement(int direction, const NupLayout& layout, const NupRect& media,
               int orientation = base::xps::printschema::OrientationSchema::Portrait);

  // Sets matrix to the transform that turns and scales the source page
  // {0, 0, width, height} into its cell and moves it to the cell's top-left
  // corner. index is the number of pages already on the sheet; sheet is the
  // sheet's imageable area. At index 0 the order may change for the
  // rest of the sheet. sheet is in the sheet's own coordinates, whatever the
  // orientation. A page without width or height gets six zeros. Throws
  // std::logic_error for a bad direction or an index past the sheet's cells.
  void ComputeTransform(unsigned int index, const NupRect& sheet, const NupRect& source, Gdiplus::Matrix& matrix);

  int GetDirection() const { return m_direction; }
  const NupLayout& GetLayout() const { return m_layout; }
  float GetAngle() const { return m_angle; }

 private:
  void ComputePortraitTransform(unsigned int index, const NupRect& sheet, const NupRect& source,
                                Gdiplus::Matrix& matrix);
  // Upright pages on the page that a landscape orientation turns onto the media.
  void ComputeTurnedPageTransform(unsigned int index, const NupRect& sheet, const NupRect& source,
                                  Gdiplus::Matrix& matrix);

  int m_direction;
  NupLayout m_layout;
  float m_angle;  // of pages placed unturned: 0, a page is never put upside down
  // The media's width when it is wider than high, else 0.
  float m_landscapeMediaWidth;
  NupRect m_media;
  int m_orientation;
};

}  // namespace tessera
