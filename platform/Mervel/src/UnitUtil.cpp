/*
 * Supplies length units and converts between them, and works out how large a size in points is in
 * map units at a given scale. Conversions go through each unit's factor, while point sizes go
 * through metres on the ground and then the map's spatial reference. The functions share no state
 * and report failure by a null unit, false or 0.0.
 */
#include "Mervel/UnitUtil.h"

#include <algorithm>
#include <cmath>

#include <Formix/GeometryTypes.h>
#include <Servimo/MEMap.h>

namespace UnitUtil {

ComPtr<IUnit> GetUnits(ISpatialReference* sr) {
  ComPtr<IUnit> unit;
  if (!sr) return unit;
  ComPtr<ISpatialReferenceUnit> units;
  if (FAILED(sr->QueryInterface(IID_ISpatialReferenceUnit, units.OutVoid())) || !units) return unit;
  // Drops whatever the getter may have left behind when it did not answer S_OK.
  if (units->get_CoordinateUnit(&unit) != S_OK) unit = nullptr;
  return unit;
}

namespace {

struct DistanceUnit {
  LONG unitCode;
  LONG factoryCode;  // 0: the database has none
  const wchar_t* name;
};
constexpr DistanceUnit kDistanceUnits[] = {
    {formix::kUnitInches, 0, L"Inch"},           {formix::kUnitPoints, 0, L"Point"},
    {formix::kUnitFeet, 9002, L"Foot"},          {formix::kUnitYards, 9096, L"Yard"},
    {formix::kUnitMiles, 9093, L"Statute_Mile"}, {formix::kUnitNauticalMiles, 9030, L"Nautical_Mile"},
    {formix::kUnitMillimeters, 1025, L"Millimeter"}, {formix::kUnitCentimeters, 1033, L"Centimeter"},
    {formix::kUnitMeters, 9001, L"Meter"},       {formix::kUnitKilometers, 9036, L"Kilometer"},
    {formix::kUnitDecimeters, 0, L"Decimeter"},
};

}  // namespace

// Gives null for a code that has no row in the table.
ComPtr<IUnit> CreateUnit(LONG unitCode) {
  for (const DistanceUnit& unit : kDistanceUnits)
    if (unit.unitCode == unitCode)
      return formix::MakeUnit(unit.factoryCode, unit.name, formix::MetersPerUnit(static_cast<int>(unitCode)));
  return nullptr;
}

// On failure converted is left untouched.
bool ConvertUnits(double value, IUnit* from, IUnit* to, double* converted) {
  if (!from || !to || !converted) return false;
  double fromFactor = 0.0, toFactor = 0.0;
  if (FAILED(from->get_ConversionFactor(&fromFactor)) || FAILED(to->get_ConversionFactor(&toFactor))) return false;
  if (!std::isfinite(fromFactor) || !std::isfinite(toFactor) || fromFactor <= 0.0 || toFactor <= 0.0) return false;
  // The value goes through the common base unit: 2 with factor 1000 to a unit with factor 1 gives
  // 2000.
  const double result = value * fromFactor / toFactor;
  if (!std::isfinite(result)) return false;
  *converted = result;
  return true;
}

double ConvertPointsToMapUnits(IMEMap* map, IGeometry* geometry, double scale, double points) {
  ComPtr<ISpatialReference> sr;
  // Written as a negated comparison so that a NaN scale is refused as well.
  if (!map || !(scale > 0.0) || FAILED(map->get_SpatialReference(&sr)) || !sr) return 0.0;
  // 72 points make an inch of 0.0254 m, so 72 points at scale 1000 cover 25.4 m.
  const double meters = points * 0.0254 / 72.0 * scale;
  LONG kind = formix::kSpatialReferenceUnknown;
  sr->get_Kind(&kind);
  BSTR name = nullptr;
  double perUnit = 0.0;
  const HRESULT hr = sr->get_Unit(&name, &perUnit);
  // The name is not needed but belongs to the caller, so it is freed before any return below.
  SysFreeString(name);
  if (FAILED(hr) || !(perUnit > 0.0) || !std::isfinite(perUnit)) return 0.0;
  if (kind == formix::kSpatialReferenceProjected) return meters / perUnit;
  if (kind != formix::kSpatialReferenceGeographic) return 0.0;
  double a = 0.0, f = 0.0;
  // Falls back to the WGS 84 spheroid.
  if (FAILED(sr->GetSpheroid(&a, &f)) || !(a > 0.0)) a = 6378137.0, f = 1.0 / 298.257223563;
  // Stays at the equator when there is no usable envelope.
  double latitude = 0.0;  // degrees
  ComPtr<IEnvelope> envelope;
  if (geometry && SUCCEEDED(geometry->get_Envelope(&envelope)) && envelope) {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    // For a geographic reference perUnit is radians per unit, so the middle of ymin and ymax
    // becomes degrees here. The clamp to 89 keeps the cosine below well above zero near the poles.
    if (SUCCEEDED(envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax)) && std::isfinite(ymin) && std::isfinite(ymax))
      latitude = std::clamp((ymin + ymax) / 2.0 * perUnit * 180.0 / M_PI, -89.0, 89.0);
  }
  // Radii of curvature along the meridian and the parallel at that latitude.
  const double phi = latitude * M_PI / 180.0, e2 = (2.0 - f) * f, s = std::sin(phi);
  const double w = std::sqrt(1.0 - e2 * s * s);
  const double meridian = a * (1.0 - e2) / (w * w * w), parallel = a / w * std::cos(phi);
  // Averages the north-south and east-west lengths of one unit. At the equator on WGS 84, a degree
  // gives about 110947 m.
  const double metersPerUnit = perUnit * (meridian + parallel) / 2.0;
  return metersPerUnit > 0.0 ? meters / metersPerUnit : 0.0;
}

}  // namespace UnitUtil
