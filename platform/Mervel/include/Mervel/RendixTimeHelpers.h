// Time helpers of the mapping core.
#pragma once

#include <Modelra/TimeUnits.h>
#include <Qzbase/TimeDuration.h>

namespace Kesh::RendixTimeHelpers {

// The units of an enumeration literal ("ovraTimeUnitsDays"); ovraTimeUnitsUnknown for any other
// text, null included. Letter case counts.
ovraTimeUnits ConvertXMLStringToTimeUnits(const wchar_t* text);
// The enumeration literal of the units, the inverse of ConvertXMLStringToTimeUnits; "ovraTimeUnitsUnknown" for
// values outside it.
const wchar_t* ConvertTimeUnitsToXMLString(int units);
// Lengthens `duration` by `value` of `units` (milliseconds to weeks). E_POINTER for a null duration;
// E_INVALIDARG, the duration unchanged, for units without a fixed length, a value that is not finite
// or a sum the duration cannot hold.
HRESULT AddTimeDuration(ITimeDuration* duration, double value, int units);

}  // namespace Kesh::RendixTimeHelpers
