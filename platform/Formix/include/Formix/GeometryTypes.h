// Codes shared by the geometry and geodatabase libraries.
#pragma once

namespace formix {

// Geometry type codes.
enum GeometryType : int {
  kGeometryNull = 0,
  kGeometryPoint = 1,
  kGeometryMultipoint = 2,
  kGeometryPolyline = 3,
  kGeometryPolygon = 4,
  kGeometryEnvelope = 5,
  kGeometryMultiPatch = 9,
};

// Unit codes (distances, map units).
enum UnitCode : int {
  kUnitUnknown = 0,
  kUnitInches = 1,
  kUnitPoints = 2,
  kUnitFeet = 3,
  kUnitYards = 4,
  kUnitMiles = 5,
  kUnitNauticalMiles = 6,
  kUnitMillimeters = 7,
  kUnitCentimeters = 8,
  kUnitMeters = 9,
  kUnitKilometers = 10,
  kUnitDecimalDegrees = 11,
  kUnitDecimeters = 12,
};

// Meters in one unit of a linear unit code; 0 for unknown and angular codes.
double MetersPerUnit(int unitCode);

}  // namespace formix
