// A quick proof that a label's area is valid, for the many plain ones: rings without
// holes whose segments meet only where consecutive ones join, parts that neither meet
// nor lie in one another. It costs a small part of a full validity test.
#pragma once

#include <geos_c.h>

namespace servimo {

// True: `shape` (a polygon or multipolygon) is valid. False says nothing: the shape may
// still be valid, and a full test has to tell.
bool PlainlyValid(GEOSContextHandle_t context, const GEOSGeometry* shape);

}  // namespace servimo
