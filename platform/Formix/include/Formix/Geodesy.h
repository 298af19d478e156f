// Distances between points, on the ellipsoid and in the plane (the foundation library's
// distance functions).
#pragma once

// Geodesic distance between two longitude/latitude points (degrees) on the ellipsoid of
// semi-major axis a (meters) and squared eccentricity e2 ((2 - f) * f), in the unit of
// unitCode (formix::UnitCode; unknown and angular codes give meters). The forward and
// backward azimuths (degrees) go to the out values when they are given. A zero axis takes
// the WGS 1984 ellipsoid.
double GeodesicDistance(double fromX, double fromY, double toX, double toY, int unitCode, double* forwardAzimuth,
                        double* backAzimuth, double a, double e2);

// Planar distance of two points whose coordinates are in mapUnits, in requestedUnits
// (both formix::UnitCode). Decimal degrees and unknown units convert only to themselves:
// the distance is then returned as it is.
double Distance(double fromX, double fromY, double toX, double toY, int mapUnits, int requestedUnits);
