#include "Mervel/UnitUtil.h"

namespace UnitUtil {

ComPtr<IUnit> GetUnits(ISpatialReference* sr) {
  ComPtr<IUnit> unit;
  if (!sr) return unit;
  ComPtr<ISpatialReferenceUnit> units;
  if (FAILED(sr->QueryInterface(IID_ISpatialReferenceUnit, units.OutVoid())) || !units) return unit;
  if (units->get_CoordinateUnit(&unit) != S_OK) unit = nullptr;
  return unit;
}

}  // namespace UnitUtil
