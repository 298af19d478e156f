/*
 * Turns time unit values into their literal names and back. Reading compares against the names
 * that writing gives, so one table serves both directions.
 */
#include "Modelra/TimeUnits.h"

#include <cstddef>
#include <cwctype>

const wchar_t* ovraTimeUnits_ToString(int units) {
  // Indexed by the enum's value, so the order here must follow the enum.
  static const wchar_t* const kLiterals[] = {
      L"ovraTimeUnitsUnknown", L"ovraTimeUnitsMilliseconds", L"ovraTimeUnitsSeconds", L"ovraTimeUnitsMinutes",
      L"ovraTimeUnitsHours",   L"ovraTimeUnitsDays",         L"ovraTimeUnitsWeeks",   L"ovraTimeUnitsMonths",
      L"ovraTimeUnitsYears",   L"ovraTimeUnitsDecades",      L"ovraTimeUnitsCenturies"};
  // Zero, negative and too large values all give the unknown literal.
  return units > 0 && units <= ovraTimeUnitsCenturies ? kLiterals[units] : kLiterals[0];
}

ovraTimeUnits StringTo_ovraTimeUnits(const wchar_t* literal) {
  if (!literal) return ovraTimeUnitsUnknown;
  for (int units = ovraTimeUnitsMilliseconds; units <= ovraTimeUnitsCenturies; ++units) {
    const wchar_t* known = ovraTimeUnits_ToString(units);
    std::size_t i = 0;
    while (known[i] && literal[i] && std::towlower(static_cast<wint_t>(known[i])) ==
                                         std::towlower(static_cast<wint_t>(literal[i])))
      ++i;
    // Both texts must end together: "ovraTimeUnitsDay" runs out before the final "s" and does not
    // match.
    if (!known[i] && !literal[i]) return static_cast<ovraTimeUnits>(units);
  }
  return ovraTimeUnitsUnknown;
}
