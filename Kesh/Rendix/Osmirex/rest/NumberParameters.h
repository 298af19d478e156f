// Numbers of request parameters that a drawing cannot take: not-a-number, infinities and
// integers past what an image side holds. The readers refuse them instead of drawing
// something else.
#pragma once

#include <string>

#include <Qzbase/IJSONObject.h>

namespace ovra {

enum class NumberMember {
  Absent,  // missing, or JSON null
  Finite,  // a finite number, in the out value
  Bad,     // present but no finite number (text, boolean, object, array)
};

NumberMember ReadFiniteNumber(IJSONObject* input, const wchar_t* name, double* value);

// True when the whole text (blanks aside) reads as a number that is not finite ("NaN",
// "inf", "1e999").
bool IsNonFiniteNumberText(const std::wstring& text);

// True when the whole text (blanks aside) reads as a number that is not a whole number
// within 32 bits ("1e308", "12.5", "NaN"); leading digits followed by other text are not.
bool IsOutOfRangeIntegerText(const std::wstring& text);

// "maxAllowableOffset" (0 or more; 0 when absent) and "geometryPrecision" (a whole number
// from -2 to 2^31 - 1; -2, not given, when absent) as the result writers take them. An
// empty text when both read, else the client error that names the first one that does not.
std::wstring ReadGeneralization(IJSONObject* input, double* maxAllowableOffset, long* geometryPrecision);

}  // namespace ovra
