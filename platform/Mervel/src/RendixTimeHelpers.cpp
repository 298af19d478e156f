#include "Mervel/RendixTimeHelpers.h"

#include <cmath>
#include <cwchar>

namespace Kesh::RendixTimeHelpers {

ovraTimeUnits ConvertXMLStringToTimeUnits(const wchar_t* text) {
  if (!text) return ovraTimeUnitsUnknown;
  for (int units = ovraTimeUnitsMilliseconds; units <= ovraTimeUnitsCenturies; ++units)
    if (std::wcscmp(text, ovraTimeUnits_ToString(units)) == 0) return static_cast<ovraTimeUnits>(units);
  return ovraTimeUnitsUnknown;
}

const wchar_t* ConvertTimeUnitsToXMLString(int units) { return ovraTimeUnits_ToString(units); }

HRESULT AddTimeDuration(ITimeDuration* duration, double value, int units) {
  if (!duration) return E_POINTER;
  // Seconds per unit; months and longer have no fixed length.
  static constexpr double kSeconds[] = {0.0, 0.001, 1.0, 60.0, 3600.0, 86400.0, 604800.0};
  if (units < ovraTimeUnitsMilliseconds || units > ovraTimeUnitsWeeks || !std::isfinite(value)) return E_INVALIDARG;
  LONGLONG held = 0;
  if (FAILED(duration->get_Microseconds(&held))) return E_FAIL;
  const double seconds = static_cast<double>(held) / 1e6 + value * kSeconds[units];
  if (!std::isfinite(seconds)) return E_INVALIDARG;
  return duration->SetFromSeconds(seconds);
}

}  // namespace Kesh::RendixTimeHelpers
