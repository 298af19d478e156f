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

}  // namespace UnitUtil
