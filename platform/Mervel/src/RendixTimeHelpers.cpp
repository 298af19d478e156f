#include "Mervel/RendixTimeHelpers.h"

#include <cwchar>

namespace Kesh::RendixTimeHelpers {

ovraTimeUnits ConvertXMLStringToTimeUnits(const wchar_t* text) {
  if (!text) return ovraTimeUnitsUnknown;
  for (int units = ovraTimeUnitsMilliseconds; units <= ovraTimeUnitsCenturies; ++units)
    if (std::wcscmp(text, ovraTimeUnits_ToString(units)) == 0) return static_cast<ovraTimeUnits>(units);
  return ovraTimeUnitsUnknown;
}

const wchar_t* ConvertTimeUnitsToXMLString(int units) { return ovraTimeUnits_ToString(units); }

}  // namespace Kesh::RendixTimeHelpers
