// The units of a spatial reference's coordinates.
#pragma once

#include <Formix/SpatialReference.h>

namespace UnitUtil {

// The well-known unit id of the map units (formix::UnitCode) of `sr`: 9001 meters, 9002
// feet, 9030 nautical miles, 9036 kilometers, 9093 miles, 9102 decimal degrees. 0 for a
// null reference and for units without one of these ids.
LONG GetUnits(ISpatialReference* sr);

}  // namespace UnitUtil
