#include <iterator>

#include "Rendix/MapServiceHelpers.h"

namespace MapServiceHelpers {

BString units2BString(long code) {
  static const wchar_t* const kUnits[] = {
      L"ovraUnknownUnits", L"ovraInches",         L"ovraPoints",      L"ovraFeet",        L"ovraYards",
      L"ovraMiles",        L"ovraNauticalMiles",  L"ovraMillimeters", L"ovraCentimeters", L"ovraMeters",
      L"ovraKilometers",   L"ovraDecimalDegrees", L"ovraDecimeters"};
  return BString(code >= 0 && code < static_cast<long>(std::size(kUnits)) ? kUnits[code] : kUnits[0]);
}

}  // namespace MapServiceHelpers
