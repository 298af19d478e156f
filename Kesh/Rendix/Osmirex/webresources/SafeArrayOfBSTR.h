// Helpers over a holder of one one-dimensional SAFEARRAY of BSTR, used to hand paths and names out.
#pragma once

#include <string>
#include <vector>

#include <ole/oleauto.h>

namespace ovra {

// Raised for a missing array or an unreadable bound.
struct SafeArrayError {
  HRESULT hr;
};

class SafeArrayOfBSTR {
 public:
  // A VT_BSTR array with no element and lower bound 0, kept locked. E_FAIL when the holder holds one.
  static HRESULT Create(SAFEARRAY** holder);
  // E_FAIL for a fixed-size array; else unlocks, changes the bounds and locks again.
  static HRESULT Resize(SAFEARRAY** holder, ULONG count, LONG lowerBound);
  static LONG Count(SAFEARRAY** holder);
  // E_INVALIDARG for a null text or an index outside the bounds; the old element is freed.
  static HRESULT Set(SAFEARRAY** holder, LONG index, BSTR text);
  // Unlocks and destroys; the holder becomes null. S_OK for an empty holder.
  static HRESULT Destroy(SAFEARRAY** holder);
  static void DestroyQuietly(SAFEARRAY** holder) noexcept;
  // The paths as a new unlocked array, one element per path in order (empty when there is none).
  static HRESULT FromPaths(const std::vector<std::wstring>& paths, SAFEARRAY** out);
};

}  // namespace ovra
