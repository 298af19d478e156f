// The largest circle inside a polygon, found by branch and bound over square cells: the
// search GEOS's MaximumInscribedCircle makes, with the boundary distances computed over
// the polygon's segments directly (binned by boxes) instead of through a tree query per
// cell, which costs most of that search on label-sized polygons.
#pragma once

#include <geos_c.h>

namespace servimo {

struct Circle {
  double x = 0, y = 0, radius = 0;
};

// The circle inside `polygon` (a GEOS polygon) whose radius is within `tolerance` of the
// largest; false for an empty polygon or one that is not a polygon.
bool InscribedCircle(GEOSContextHandle_t context, const GEOSGeometry* polygon, double tolerance, Circle* circle);

}  // namespace servimo
