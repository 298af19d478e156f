/*
 * Gives the length in metres of one linear unit, chosen by its code, as a plain multiplier.
 */
#include "Formix/GeometryTypes.h"

namespace formix {

double MetersPerUnit(int unitCode) {
  switch (unitCode) {
    case kUnitInches: return 0.0254;
    case kUnitPoints: return 0.0254 / 72.0;
    case kUnitFeet: return 0.3048;
    case kUnitYards: return 0.9144;
    case kUnitMiles: return 1609.344;
    case kUnitNauticalMiles: return 1852.0;
    case kUnitMillimeters: return 0.001;
    case kUnitCentimeters: return 0.01;
    case kUnitMeters: return 1.0;
    case kUnitKilometers: return 1000.0;
    case kUnitDecimeters: return 0.1;
    // Zero marks a code that has no length here, so check for it before dividing.
    default: return 0.0;
  }
}

}  // namespace formix
