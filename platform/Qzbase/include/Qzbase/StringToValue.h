// Numbers read from request texts with a named decimal separator and minus sign, the
// same in every locale.
#pragma once

namespace Qz {

// The whole of `text` (spaces around it allowed) as a finite number, `decimal` as the
// decimal separator and `minus` as the minus sign. False, `*value` untouched, for an
// empty text, trailing characters, or a value that is not finite.
bool StringToValue(const wchar_t* text, wchar_t decimal, wchar_t minus, double* value);

}  // namespace Qz
