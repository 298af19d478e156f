// The units of a spatial reference's coordinates.
#pragma once

#include <ole/comptr.h>

#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Formix/Unit.h>

struct IMEMap;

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

// The map units that `points` (1/72 inch on the page) cover on the ground at `scale`, in the
// map's spatial reference. A geographic map measures its degrees at the centre of
// `geometry` (in the map's reference; the equator without one): the mean of a degree of
// latitude and of longitude there. 0 without a map, spatial reference of known units or
// positive scale.
double ConvertPointsToMapUnits(IMEMap* map, IGeometry* geometry, double scale, double points);

}  // namespace UnitUtil
