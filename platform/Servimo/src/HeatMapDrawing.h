// Heat maps: the density of a layer's points, drawn as a coloured picture.
#pragma once

#include <vector>

#include <Krgapi/KRGCanvas.h>
#include <Modelra/CIM.h>

namespace servimo {

struct HeatPoint {
  double x, y;    // in pixels of the canvas
  double weight;  // 1 without a weight field
};

// Paints the density of `points` on the canvas: each point adds its weight, falling off
// to nothing at the renderer's radius (points), to the pixels about it; the densities
// between the renderer's minimum and maximum (the largest one found when the maximum is
// not above the minimum) take the colours of its colour scheme along its stretch range,
// lower ones are left clear. S_OK, or the failure with error info.
HRESULT PaintHeatMap(ICIMHeatMapRenderer* renderer, const std::vector<HeatPoint>& points, KRG::Canvas& canvas);

}  // namespace servimo
