// Time helpers of the mapping core.
#pragma once

#include <Modelra/TimeUnits.h>

namespace Kesh::RendixTimeHelpers {

// The units of an enumeration literal ("ovraTimeUnitsDays"); ovraTimeUnitsUnknown for any other
// text, null included. Letter case counts.
ovraTimeUnits ConvertXMLStringToTimeUnits(const wchar_t* text);
// The enumeration literal of the units, the inverse of ConvertXMLStringToTimeUnits; "ovraTimeUnitsUnknown" for
// values outside it.
const wchar_t* ConvertTimeUnitsToXMLString(int units);

}  // namespace Kesh::RendixTimeHelpers
