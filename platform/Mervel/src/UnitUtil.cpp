#include "Mervel/UnitUtil.h"

#include <cmath>

#include <Formix/GeometryTypes.h>

namespace UnitUtil {

ComPtr<IUnit> GetUnits(ISpatialReference* sr) {
  ComPtr<IUnit> unit;
  if (!sr) return unit;
  ComPtr<ISpatialReferenceUnit> units;
  if (FAILED(sr->QueryInterface(IID_ISpatialReferenceUnit, units.OutVoid())) || !units) return unit;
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

ComPtr<IUnit> CreateUnit(LONG unitCode) {
  for (const DistanceUnit& unit : kDistanceUnits)
    if (unit.unitCode == unitCode)
      return formix::MakeUnit(unit.factoryCode, unit.name, formix::MetersPerUnit(static_cast<int>(unitCode)));
  return nullptr;
}

bool ConvertUnits(double value, IUnit* from, IUnit* to, double* converted) {
  if (!from || !to || !converted) return false;
  double fromFactor = 0.0, toFactor = 0.0;
  if (FAILED(from->get_ConversionFactor(&fromFactor)) || FAILED(to->get_ConversionFactor(&toFactor))) return false;
  if (!std::isfinite(fromFactor) || !std::isfinite(toFactor) || fromFactor <= 0.0 || toFactor <= 0.0) return false;
  const double result = value * fromFactor / toFactor;
  if (!std::isfinite(result)) return false;
  *converted = result;
  return true;
}

}  // namespace UnitUtil
