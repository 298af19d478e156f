// Draws a request's CIM graphics (polygons, lines, points and texts in the drawing's
// spatial reference) above everything else on the canvas.
#pragma once

#include <vector>

#include <Modelra/CIM.h>

#include "MapDrawer.h"

namespace servimo {

// Checks a graphic before it is kept: its kind, geometry and symbol. E_INVALIDARG with
// error info for one that cannot be drawn.
HRESULT CheckCustomGraphic(ICIMGraphic* graphic);

HRESULT DrawCustomGraphics(const std::vector<ComPtr<ICIMGraphic>>& graphics, const DrawFrame& frame, KRG::Canvas& canvas);

}  // namespace servimo
