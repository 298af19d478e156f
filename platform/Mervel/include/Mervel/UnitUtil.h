// The units of a spatial reference's coordinates.
#pragma once

#include <ole/comptr.h>

#include <Formix/SpatialReference.h>
#include <Formix/Unit.h>

namespace UnitUtil {

// The coordinate unit of `sr`: its linear unit when projected, its angular unit when
// geographic. Null for a null reference and for references of neither kind (the unknown
// coordinate system, local and geocentric systems).
ComPtr<IUnit> GetUnits(ISpatialReference* sr);

// A unit of a distance unit code (formix::UnitCode: 9 meters, 3 feet ...) with its database
// code where it has one; null for unknown and angular codes.
ComPtr<IUnit> CreateUnit(LONG unitCode);
// `value` in `from` expressed in `to`; false, `converted` untouched, when either unit is
// missing or has no usable conversion factor, or the result is not finite.
bool ConvertUnits(double value, IUnit* from, IUnit* to, double* converted);

}  // namespace UnitUtil
