// Coordinate quantization of a JSON query answer: shapes on an integer grid of the
// quantization extent, and the transform that takes them back to coordinates. Protocol
// buffer answers take the same grid (Bufora's serializer writes their cells).
#pragma once

#include <Qzbase/IJSONObject.h>
#include <ole/oleauto.h>

namespace servimo {

// The grid of the quantization parameters: its origin (x0, y0), its cell and whether rows
// count down from an upper-left origin.
struct QuantizationGrid {
  double x0 = 0, y0 = 0, cell = 1;
  bool upper = true;
};

// `parameters` as below; E_INVALIDARG when they give no grid.
HRESULT ReadQuantizationGrid(IJSONObject* parameters, QuantizationGrid* grid);

// `parameters`: "extent" (xmin, ymin, xmax, ymax), "tolerance" (the grid's cell, above 0),
// "originPosition" ("upperLeft" or "lowerLeft", any case; upper left when absent).
// Every x and y of the features' shapes in `*bytes` (record-set JSON) becomes the whole
// number of cells from the origin (rows counted down from an upper-left origin); the
// vertices of paths, rings and multipoints are in view form: the first one's cells, then
// each as the step from the one before, one in the same cell as the one before left out;
// heights and measures stay. The answer gains "transform" {"originPosition", "scale" [tolerance,
// tolerance, 0, 0], "translate" [x0, y0, 0, 0]}. `*bytes` is replaced on success.
// E_INVALIDARG for parameters that give no grid or bytes that are no record-set JSON.
HRESULT QuantizeFeatureJSON(IJSONObject* parameters, SAFEARRAY** bytes);

}  // namespace servimo
