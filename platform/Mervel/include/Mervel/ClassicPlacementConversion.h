// A classic label placement (Carto: point, line or polygon placement) as the placement
// properties of both CIM labeling engines, the inverse of the default label classes'
// placement tables.
//
// Point codes 0-8 mark one of the standard engine's eight positions (the others stay 2)
// and rank the Corvane engine's eight zones around it (clockwise from above left, zone
// priorities on); code 6 (on the point) sets the standard placement method to 1 and
// leaves the zones unranked and off. Line codes 0-14 choose the side (0-4 above, 5-9
// below, 10-14 on the line) and the place along it (anywhere, start, end); the Corvane
// engine gets the side as its line placement method, the place as its along-line
// position and, on the line, its offset side 1. Polygons: placement method 0 in both and
// the inside flag (the Corvane engine's outside flag is its negation); the polygon
// placement code is not carried over.
#pragma once

#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace Kesh {

// S_OK with both objects (the standard one first); E_POINTER for a null output;
// E_INVALIDARG for an object that is no placement; a creation's failure. Nothing is
// written on failure.
HRESULT ConvertClassicPlacement(IUnknown* placement, ICIMStandardLabelPlacementProperties** standard,
                                ICIMCorvaneLabelPlacementProperties** corvane);

}  // namespace Kesh
