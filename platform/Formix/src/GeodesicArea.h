// Area on the ellipsoid of a longitude/latitude polygon geometry.
#pragma once

#include <ogr_geometry.h>

namespace formix {
double GeodesicPolygonArea(const OGRGeometry& lonLat, double a, double f);
}
