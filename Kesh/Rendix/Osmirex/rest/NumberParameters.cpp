/*
 * Reads numbers from JSON members and from text and sorts out those that are missing, not finite
 * or out of range. The two text tests share WholeNumber, and ReadGeneralization builds on
 * ReadFiniteNumber, relying on it to leave the value alone when a member is absent.
 */
#include "rest/NumberParameters.h"

#include <cmath>
#include <cwchar>
#include <limits>

#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>

namespace ovra {
namespace {

// The value of the whole text (blanks aside); false when it does not all read as a number.
bool WholeNumber(const std::wstring& text, double* value) {
  const size_t begin = text.find_first_not_of(L" \t");
  if (begin == std::wstring::npos) return false;
  const size_t end = text.find_last_not_of(L" \t");
  const std::wstring trimmed = text.substr(begin, end - begin + 1);
  wchar_t* stop = nullptr;
  *value = std::wcstod(trimmed.c_str(), &stop);
  // The number must reach the end of the text: "12 px" stops at the blank and fails, and text
  // without any number stops where it began.
  return stop && stop != trimmed.c_str() && *stop == L'\0';
}

}  // namespace

NumberMember ReadFiniteNumber(IJSONObject* input, const wchar_t* name, double* value) {
  Variant v;
  VARIANT_BOOL found = VARIANT_FALSE;
  // The out value is not touched here, so a default set by the caller survives.
  if (!input || FAILED(input->GetValue(BString(name), &v, &found)) || !found || v.vt == VT_EMPTY || v.vt == VT_NULL)
    return NumberMember::Absent;
  switch (v.vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_INT:
    case VT_UINT: case VT_R4: case VT_R8: {
      if (!v.ChangeType(VT_R8) || !std::isfinite(v.dblVal)) return NumberMember::Bad;
      *value = v.dblVal;
      return NumberMember::Finite;
    }
    default: return NumberMember::Bad;
  }
}

bool IsNonFiniteNumberText(const std::wstring& text) {
  double value = 0;
  return WholeNumber(text, &value) && !std::isfinite(value);
}

bool IsOutOfRangeIntegerText(const std::wstring& text) {
  double value = 0;
  if (!WholeNumber(text, &value)) return false;
  // "12.0" equals its floor and is in range, so it gives false; "2147483648" is one past the
  // maximum and gives true.
  return !std::isfinite(value) || value != std::floor(value) || value > std::numeric_limits<int32_t>::max() ||
         value < std::numeric_limits<int32_t>::min();
}

std::wstring ReadGeneralization(IJSONObject* input, double* maxAllowableOffset, long* geometryPrecision) {
  *maxAllowableOffset = 0.0;
  *geometryPrecision = -2;
  double offset = 0.0;
  const NumberMember offsetRead = ReadFiniteNumber(input, L"maxAllowableOffset", &offset);
  // An absent member leaves the offset at 0 and passes. On this and the next refusal the out
  // values hold the defaults 0 and -2.
  if (offsetRead == NumberMember::Bad || offset < 0) return L"Invalid 'maxAllowableOffset'.";
  double precision = -2;
  const NumberMember precisionRead = ReadFiniteNumber(input, L"geometryPrecision", &precision);
  // 2.5 differs from its floor 2 and is refused; the upper bound keeps the cast to long below
  // within range.
  if (precisionRead == NumberMember::Bad || precision != std::floor(precision) || precision < -2 ||
      precision > std::numeric_limits<int32_t>::max())
    return L"Invalid 'geometryPrecision'.";
  *maxAllowableOffset = offset;
  *geometryPrecision = static_cast<long>(precision);
  return {};
}

}  // namespace ovra
