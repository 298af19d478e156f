/*
 * Converts barrier weights to and from their literals through one table indexed by the enumeration
 * value, so the table's order must follow the enumeration.
 */
#include "Modelra/BarrierWeight.h"

#include <cwchar>

namespace {

constexpr const wchar_t* kNames[] = {L"None", L"Low", L"Medium", L"High"};

bool SameIgnoringCase(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b) {
    const wchar_t x = (*a >= L'A' && *a <= L'Z') ? static_cast<wchar_t>(*a - L'A' + L'a') : *a;
    const wchar_t y = (*b >= L'A' && *b <= L'Z') ? static_cast<wchar_t>(*b - L'A' + L'a') : *b;
    if (x != y) return false;
  }
  // Both strings must end together: "Lo" runs out before "Low", so they differ.
  return *a == *b;
}

}  // namespace

// When no literal matches, or a pointer is null, *value keeps what the caller had in it.
bool StringTo_BarrierWeight(const wchar_t* text, ovraCIMBarrierWeight* value) {
  if (!text || !value) return false;
  for (int i = 0; i <= ovraCIMBarrierWeightHigh; ++i) {
    if (SameIgnoringCase(text, kNames[i])) {
      *value = static_cast<ovraCIMBarrierWeight>(i);
      return true;
    }
  }
  return false;
}

const wchar_t* BarrierWeight_ToString(int weight) {
  return weight >= ovraCIMBarrierWeightNone && weight <= ovraCIMBarrierWeightHigh ? kNames[weight]
                                                                                   : kNames[ovraCIMBarrierWeightHigh];
}
