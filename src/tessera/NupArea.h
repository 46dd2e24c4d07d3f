// The imageable area of a sheet as the N-up documents take it: left, top,
// right and bottom edges in micrometres from the sheet's top-left corner.
#pragma once

#include "base/xps/printschema/SchemaEnums.h"
#include "platform/windows.h"

namespace tessera {

struct NupArea {
  INT left;
  INT top;
  INT right;
  INT bottom;
  // The page orientation (an OrientationSchema option) the content is laid out
  // for. The PrintTicket provider reports the area relative to it; a document
  // turns the edges back into the sheet's own before it places any page.
  INT orientation = base::xps::printschema::OrientationSchema::Portrait;
};

// The edges of an area that the provider reported relative to the page
// orientation, in the coordinates of the sheet of width x height micrometres
// (the inverse of the provider's turn: Landscape turns the content a quarter
// counter-clockwise, ReverseLandscape a quarter clockwise, ReversePortrait a
// half turn). An area of four zeros (none known) stays as it is.
NupArea SheetArea(const NupArea& reported, INT width, INT height);

}  // namespace tessera
