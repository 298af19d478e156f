// Polygons from loose rings: which rings are outer rings and which are holes.
#pragma once

#include <vector>

#include <ogr_geometry.h>

namespace formix {

// Takes the rings (closing them; rings of fewer than three points are dropped) and gives a
// polygon or multipolygon, or null when no ring is left.
inline OGRGeometry* OrganizeRings(std::vector<OGRLinearRing*> rings) {
  std::vector<OGRGeometry*> polys;
  for (OGRLinearRing* ring : rings) {
    if (ring->getNumPoints() < 3) {
      delete ring;
      continue;
    }
    ring->closeRings();
    auto* poly = new OGRPolygon();
    poly->addRingDirectly(ring);
    polys.push_back(poly);
  }
  if (polys.empty()) return nullptr;
  int valid = 0;
  const char* options[] = {"METHOD=ONLY_CCW", nullptr};
  return OGRGeometryFactory::organizePolygons(polys.data(), static_cast<int>(polys.size()), &valid, options);
}

}  // namespace formix
