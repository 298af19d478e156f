// The texts of a string array as a vector, for the map and scene entries.
#pragma once

#include <string>
#include <vector>

#include <Qzbase/ValueArrays.h>

namespace ovra {

// The texts of a string array, in order; elements that cannot be read are left out and a
// null array or one without a count gives none.
std::vector<std::wstring> TextsOfStringArray(IStringArray* array);

}  // namespace ovra
