/*
 * Measures distances and areas on an ellipsoid with the routines of geodesic.h, and offers a plain
 * planar distance beside them. Longitude comes in as x and latitude as y, in degrees; the calls
 * swap them because the routines take latitude first. An axis of 0 or below selects WGS84. Areas
 * are built ring by ring, with holes subtracted.
 */
#include <cmath>

#include <geodesic.h>

#include "Formix/Geodesy.h"
#include "Formix/GeometryTypes.h"
#include "GeodesicArea.h"

namespace {

constexpr double kWgs84A = 6378137.0;
constexpr double kWgs84F = 1.0 / 298.257223563;

void Ellipsoid(double a, double e2, double* outA, double* outF) {
  if (a <= 0) {
    *outA = kWgs84A;
    *outF = kWgs84F;
    return;
  }
  *outA = a;
  // e2 = (2 - f) f  =>  f = 1 - sqrt(1 - e2)
  *outF = e2 > 0 && e2 < 1 ? 1.0 - std::sqrt(1.0 - e2) : 0.0;
}

double RingArea(const geod_geodesic& g, const OGRSimpleCurve& ring) {
  geod_polygon poly;
  geod_polygon_init(&poly, 0);
  int n = ring.getNumPoints();
  // The polygon routines close the ring themselves, so a repeated closing vertex is left out.
  if (n > 1 && ring.getX(0) == ring.getX(n - 1) && ring.getY(0) == ring.getY(n - 1)) --n;
  for (int i = 0; i < n; ++i) geod_polygon_addpoint(&g, &poly, ring.getY(i), ring.getX(i));
  double area = 0, perimeter = 0;
  geod_polygon_compute(&g, &poly, 0, 1, &area, &perimeter);
  // The sign depends on the direction of the ring; without it the caller decides what is a hole.
  return std::fabs(area);
}

}  // namespace

double GeodesicDistance(double fromX, double fromY, double toX, double toY, int unitCode, double* forwardAzimuth,
                        double* backAzimuth, double a, double e2) {
  double axis, f;
  Ellipsoid(a, e2, &axis, &f);
  geod_geodesic g;
  geod_init(&g, axis, f);
  double meters = 0, az1 = 0, az2 = 0;
  geod_inverse(&g, fromY, fromX, toY, toX, &meters, &az1, &az2);
  if (forwardAzimuth) *forwardAzimuth = az1;
  if (backAzimuth) *backAzimuth = az2;
  double perUnit = formix::MetersPerUnit(unitCode);
  // A unit without a positive factor leaves the result in metres.
  return perUnit > 0 ? meters / perUnit : meters;
}

double Distance(double fromX, double fromY, double toX, double toY, int mapUnits, int requestedUnits) {
  double d = std::hypot(toX - fromX, toY - fromY);
  double from = formix::MetersPerUnit(mapUnits), to = formix::MetersPerUnit(requestedUnits);
  return from > 0 && to > 0 ? d * from / to : d;
}

namespace formix {

double GeodesicPolygonArea(const OGRGeometry& lonLat, double a, double f) {
  geod_geodesic g;
  geod_init(&g, a > 0 ? a : kWgs84A, a > 0 ? f : kWgs84F);
  double total = 0;
  switch (wkbFlatten(lonLat.getGeometryType())) {
    case wkbPolygon: {
      bool outer = true;
      for (const OGRCurve* ring : *lonLat.toPolygon()) {
        double ra = RingArea(g, *static_cast<const OGRSimpleCurve*>(ring));
        // The first ring is the outer one: 100 with a hole of 30 gives 70.
        total += outer ? ra : -ra;
        outer = false;
      }
      break;
    }
    case wkbMultiPolygon:
      for (const OGRPolygon* p : *lonLat.toMultiPolygon()) total += GeodesicPolygonArea(*p, a, f);
      break;
    default:
      break;
  }
  return total;
}

}  // namespace formix
