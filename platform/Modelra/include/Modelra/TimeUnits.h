// Units of time intervals and their enumeration literals.
#pragma once

enum ovraTimeUnits : int {
  ovraTimeUnitsUnknown = 0,
  ovraTimeUnitsMilliseconds = 1,
  ovraTimeUnitsSeconds = 2,
  ovraTimeUnitsMinutes = 3,
  ovraTimeUnitsHours = 4,
  ovraTimeUnitsDays = 5,
  ovraTimeUnitsWeeks = 6,
  ovraTimeUnitsMonths = 7,
  ovraTimeUnitsYears = 8,
  ovraTimeUnitsDecades = 9,
  ovraTimeUnitsCenturies = 10,
};

// The literal of a value ("ovraTimeUnitsDays"); "ovraTimeUnitsUnknown" outside the enumeration.
const wchar_t* ovraTimeUnits_ToString(int units);

// The value of a literal ("ovraTimeUnitsDays", letter case ignored); ovraTimeUnitsUnknown for
// any other text and for null.
ovraTimeUnits StringTo_ovraTimeUnits(const wchar_t* literal);
