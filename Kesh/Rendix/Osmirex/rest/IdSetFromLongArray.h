// An id set holding the elements of a long-integer array.
#pragma once

#include <Qzbase/ValueArrays.h>
#include <Tabulon/IdSet.h>
#include <ole/comptr.h>

namespace ovra {

// A new id set that received every element of `array` in index order; null when the set
// cannot be made or an element cannot be read or added.
ComPtr<IIdSet> CreateIdSetFromLongArray(ILongArray* array);

}  // namespace ovra
