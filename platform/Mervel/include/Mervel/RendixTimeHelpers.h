// Time helpers of the mapping core.
#pragma once

#include <Modelra/TimeUnits.h>

namespace Kesh::RendixTimeHelpers {

// The units of an enumeration literal ("ovraTimeUnitsDays"); ovraTimeUnitsUnknown for any other
// text, null included. Letter case counts.
ovraTimeUnits ConvertXMLStringToTimeUnits(const wchar_t* text);

}  // namespace Kesh::RendixTimeHelpers
