// The vertices of polygon rings, ring after ring: of an OGR geometry and of an answer's
// JSON polygon, for comparing what a query wrote with what GEOS or OGR make of the data.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <ogr_geometry.h>

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>

namespace ovra {

using Vertices = std::vector<std::pair<double, double>>;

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
