// The result options of the query and related-records answers: curves densified unless
// true curves are asked for, generalization by a non-zero maximum allowable offset, and
// the coordinate precision when one is given.
#pragma once

#include <ole/comptr.h>

namespace ovra {

// `precision` below 0 leaves the coordinates as they are. Null when the object cannot be made.
ComPtr<IUnknown> MakeQueryResultOptions(bool returnTrueCurves, double maxAllowableOffset, LONG precision);

}  // namespace ovra
