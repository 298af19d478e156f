#include "Modelra/TimeUnits.h"

const wchar_t* ovraTimeUnits_ToString(int units) {
  static const wchar_t* const kLiterals[] = {
      L"ovraTimeUnitsUnknown", L"ovraTimeUnitsMilliseconds", L"ovraTimeUnitsSeconds", L"ovraTimeUnitsMinutes",
      L"ovraTimeUnitsHours",   L"ovraTimeUnitsDays",         L"ovraTimeUnitsWeeks",   L"ovraTimeUnitsMonths",
      L"ovraTimeUnitsYears",   L"ovraTimeUnitsDecades",      L"ovraTimeUnitsCenturies"};
  return units > 0 && units <= ovraTimeUnitsCenturies ? kLiterals[units] : kLiterals[0];
}
