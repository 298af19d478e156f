// The map units of a spatial reference as a unit code.
#pragma once

#include <Formix/SpatialReference.h>

// The unit code (formix::UnitCode) of `sr`: 11 (decimal degrees) for a geographic system,
// the linear unit of a projected one when it is a unit the codes name, else 0 (unknown),
// also for a null or unknown system.
long LookupUnitCode(ISpatialReference* sr);
