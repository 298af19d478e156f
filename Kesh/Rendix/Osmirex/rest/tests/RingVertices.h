// The vertices of polygon rings, ring after ring: of an OGR geometry and of an answer's
// JSON polygon, for comparing what a query wrote with what GEOS or OGR make of the data.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>

namespace ovra {

using Vertices = std::vector<std::pair<double, double>>;

// WGS 84 to NAD27 through PROJ with operation 1173 reversed, the transformation the
// datum tests ask the service for; null when PROJ cannot make it.
inline std::unique_ptr<OGRCoordinateTransformation> Wgs84ToNad27Through1173() {
  OGRSpatialReference wgs84, nad27;
  if (wgs84.importFromEPSG(4326) != OGRERR_NONE || nad27.importFromEPSG(4267) != OGRERR_NONE) return nullptr;
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  nad27.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationOptions options;
  if (!options.SetCoordinateOperation("urn:ogc:def:coordinateOperation:EPSG::1173", true)) return nullptr;
  return std::unique_ptr<OGRCoordinateTransformation>(OGRCreateCoordinateTransformation(&wgs84, &nad27, options));
}

inline Vertices OgrRingVertices(const OGRGeometry& g) {
  Vertices points;
  std::unique_ptr<OGRGeometry> multi(OGRGeometryFactory::forceToMultiPolygon(g.clone()));
  for (const OGRPolygon* polygon : *multi->toMultiPolygon())
    for (const OGRLinearRing* ring : *polygon)
      for (const OGRPoint& p : *ring) points.emplace_back(p.getX(), p.getY());
  return points;
}

// The "rings" of the object's member "geometry"; empty when it has none.
inline Vertices JsonRingVertices(IJSONObject* holder) {
  Vertices points;
  ComPtr<IJSONObject> geometry;
  ComPtr<IJSONArray> rings;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!holder || FAILED(holder->GetChild(BString(L"geometry"), &geometry, &found)) || !geometry ||
      FAILED(geometry->GetArray(BString(L"rings"), &rings, &found)) || !rings)
    return points;
  LONG count = 0;
  rings->GetCount(&count);
  for (LONG r = 0; r < count; ++r) {
    ComPtr<IJSONArray> ring;
    rings->GetArray(r, &ring, &found);
    LONG n = 0;
    if (ring) ring->GetCount(&n);
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IJSONArray> xy;
      double x = 0, y = 0;
      ring->GetArray(i, &xy, &found);
      if (xy) {
        xy->GetDouble(0, &x, &found);
        xy->GetDouble(1, &y, &found);
      }
      points.emplace_back(x, y);
    }
  }
  return points;
}

}  // namespace ovra
