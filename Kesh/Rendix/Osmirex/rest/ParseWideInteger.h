// Ids of REST path values as numbers.
#pragma once

#include <cstdint>

namespace ovra {

// A signed 32-bit decimal after leading white space; what follows the number is ignored.
// False for an empty or blank text, a text not starting with a number, and a number
// outside the 32-bit range.
bool ParseWideInteger(int32_t* value, const wchar_t* text);

}  // namespace ovra
