/*
 * Copies variants and converts them between numbers, dates, booleans and text. A conversion works
 * on a private deep copy of the source, reads it as a double, with an exact 64-bit integer beside
 * it where one can be had, and then narrows that to the wanted kind or prints it as text. The
 * destination is replaced only once the result is complete, so a failed conversion leaves it as it
 * was, and source and destination may be the same variant. The helpers keep no state between
 * calls.
 */
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <string>

#include "ole/numbers.h"
#include "ole/oleauto.h"

// When the array cannot be destroyed, for instance because it is locked, the variant keeps its
// type and pointer, so the caller still owns it and can try again. VariantInit comes last because
// it only resets the tag and frees nothing.
HRESULT ole::VariantClearArray(VARIANT* v) {
  if (v->parray) {
    HRESULT hr = SafeArrayDestroy(v->parray);
    if (FAILED(hr)) return hr;
  }
  VariantInit(v);
  return S_OK;
}

// Starts from a bitwise copy and then replaces whatever the variant owns by a duplicate or a
// further reference. By-reference variants keep the bare pointer, so both refer to the same
// storage. As dest is cleared first, a failure in a later step leaves it empty and not with its
// old value.
HRESULT ole::VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Without this, clearing dest would free the very content about to be copied.
  if (dest == src) return S_OK;
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      // Drops the borrowed pointer, so that a null source array stays a null array.
      copy.parray = nullptr;
      if (src->parray) {
        hr = SafeArrayCopy(src->parray, &copy.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (src->vt == VT_BSTR) {
      if (src->bstrVal) {
        // The length is taken in bytes, so embedded nulls and byte strings of odd length survive.
        copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal), SysStringByteLen(src->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
      }
    } else if (src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) {
      // Interfaces are shared, not duplicated. IDispatch derives from IUnknown and both pointers
      // lie in the same union, so punkVal serves for either kind.
      if (src->punkVal) src->punkVal->AddRef();
    }
  }
  *dest = copy;
  return S_OK;
}

namespace {

// Gives false for kinds without a numeric value, such as text. Array and by-reference flags are
// part of vt, so those variants match no case either. 64-bit integers above 2^53 may be rounded
// here, which is why ToInt64 exists.
bool ToDouble(const VARIANT& v, double* out) {
  switch (v.vt) {
    case VT_EMPTY: *out = 0; return true;
    case VT_I1: *out = v.cVal; return true;
    case VT_UI1: *out = v.bVal; return true;
    case VT_I2: *out = v.iVal; return true;
    case VT_UI2: *out = v.uiVal; return true;
    case VT_I4: case VT_INT: *out = v.lVal; return true;
    case VT_UI4: case VT_UINT: *out = v.ulVal; return true;
    case VT_I8: *out = static_cast<double>(v.llVal); return true;
    case VT_UI8: *out = static_cast<double>(v.ullVal); return true;
    case VT_R4: *out = v.fltVal; return true;
    case VT_R8: case VT_DATE: *out = v.dblVal; return true;
    case VT_BOOL: *out = v.boolVal ? -1 : 0; return true;
    // Currency is an integer count of ten-thousandths: 15000 stands for 1.5.
    case VT_CY: *out = static_cast<double>(v.cyVal.int64) / 10000.0; return true;
    default: return false;
  }
}

// Kinds whose double is a whole number and can be printed without a point or an exponent. An empty
// variant counts as 0.
bool IsInteger(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_INT: case VT_UINT: case VT_BOOL: case VT_EMPTY:
      return true;
    default:
      return false;
  }
}

// Keeps all digits of the 64-bit kinds, which a detour through double would round. An unsigned
// value above the signed maximum gives false, and the caller is left with the double.
bool ToInt64(const VARIANT& v, long long* out) {
  switch (v.vt) {
    case VT_UI8:
      if (v.ullVal > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return false;
      *out = static_cast<long long>(v.ullVal);
      return true;
    case VT_I8: *out = v.llVal; return true;
    default: break;
  }
  double d;
  if (!ToDouble(v, &d)) return false;
  *out = static_cast<long long>(d);
  return true;
}

// Finds the shortest text that reads back as the same value: 0.1 is done at 15 digits, while 17
// digits are enough for every finite double. NaN equals nothing, so it runs through to 17.
std::wstring DoubleText(double d) {
  std::string text;
  for (int precision = 15; precision <= 17; ++precision) {
    text = ole::FormatDouble(d, 'g', precision);
    if (ole::ParseDouble(text.c_str(), nullptr) == d) break;
  }
  return std::wstring(text.begin(), text.end());
}

// An OLE date (days since 1899-12-30, the fraction the time of day, whose sign follows the
// day for dates before 1899) as "yyyy-mm-dd", with " hh:mm:ss" when the time is not midnight.
bool DateText(double date, std::wstring* out) {
  // Day 2958465 is 9999-12-31; the extra 1 lets in the times of day within it.
  if (!std::isfinite(date) || std::fabs(date) > 2958465.0 + 1) return false;
  double whole = std::trunc(date);
  // The fraction counts forward from midnight whatever the sign: -1.25 is day -1 at 0.25 * 86400 =
  // 21600 seconds, 06:00:00.
  long long seconds = std::llround(std::fabs(date - whole) * 86400.0);
  long long day = static_cast<long long>(whole);
  // Rounding can fill up the whole day: 11017.999999999 gives 86400 seconds and becomes day 11018
  // at midnight.
  if (seconds >= 86400) { seconds -= 86400; day += date < 0 ? -1 : 1; }
  // Days since 1970-01-01, then the civil date of that day.
  long long z = day - 25569 + 719468;
  // An era is 400 years or 146097 days. The shift for negative z turns truncating division into
  // rounding down, which keeps doe from going negative.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so they need one added.
  const long long y = yoe + era * 400 + (m <= 2);
  wchar_t buffer[64];
  if (seconds == 0)
    std::swprintf(buffer, 64, L"%04lld-%02lld-%02lld", y, m, d);
  else
    std::swprintf(buffer, 64, L"%04lld-%02lld-%02lld %02lld:%02lld:%02lld", y, m, d, seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  *out = buffer;
  return true;
}

// Callers pass the rounded value, so 255.4 still fits a byte and 255.5 does not. NaN fails both
// comparisons and ends as an overflow.
template <class T>
bool InRange(double d) {
  return d >= static_cast<double>(std::numeric_limits<T>::lowest()) && d <= static_cast<double>(std::numeric_limits<T>::max());
}

}  // namespace

// Conversions between the scalar kinds and text. Rounds floating values to the nearest
// integer (half to even, as OLE does); out-of-range values give DISP_E_OVERFLOW.
HRESULT ole::VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  VARIANT source;
  VariantInit(&source);
  HRESULT hr = VariantCopy(&source, src);
  if (FAILED(hr)) return hr;
  VARIANT result;
  VariantInit(&result);
  result.vt = vt;
  hr = S_OK;
  if (source.vt == vt) {
    VariantClear(&result);
    // A request for the same kind is a deep copy, so arrays and interfaces succeed here although
    // they have no conversion.
    hr = VariantCopy(&result, &source);
  } else if (vt == VT_BSTR) {
    std::wstring text;
    double d;
    // The order matters: a boolean would otherwise print as -1, a large 64-bit integer would lose
    // digits, and a date would print as its day number.
    if (source.vt == VT_BOOL) text = source.boolVal ? L"True" : L"False";
    else if (source.vt == VT_I8) text = std::to_wstring(source.llVal);
    else if (source.vt == VT_UI8) text = std::to_wstring(source.ullVal);
    else if (source.vt == VT_DATE) { if (!DateText(source.date, &text)) hr = DISP_E_OVERFLOW; }
    else if (IsInteger(source.vt) && ToDouble(source, &d)) text = std::to_wstring(static_cast<long long>(d));
    else if (ToDouble(source, &d)) text = DoubleText(d);
    else hr = DISP_E_TYPEMISMATCH;
    if (SUCCEEDED(hr)) {
      result.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      if (!result.bstrVal) hr = E_OUTOFMEMORY;
    }
  } else {
    double d = 0;
    long long ll = 0;
    bool haveInt = false;
    if (source.vt == VT_BSTR) {
      const wchar_t* s = source.bstrVal ? source.bstrVal : L"";
      while (*s == L' ') ++s;
      if (vt == VT_BOOL && (wcscasecmp(s, L"true") == 0 || wcscasecmp(s, L"false") == 0)) {
        d = wcscasecmp(s, L"true") == 0 ? -1 : 0;
      } else {
        wchar_t* end = nullptr;
        errno = 0;
        d = ole::ParseDouble(s, &end);
        // At least one character must be read as a number and only spaces may follow: "  42 "
        // passes, "12abc" does not.
        if (end == s) { hr = DISP_E_TYPEMISMATCH; }
        else {
          while (*end == L' ') ++end;
          if (*end != 0) hr = DISP_E_TYPEMISMATCH;
        }
        // Reads the digits again as an integer, because 9007199254740993 as a double becomes
        // 9007199254740992. For "1.5" or "1e3" the integer parse stops at the point or the
        // exponent, and the double is used.
        if (SUCCEEDED(hr) && (vt == VT_I8 || vt == VT_UI8)) {
          wchar_t* e2 = nullptr;
          long long parsed = std::wcstoll(s, &e2, 10);
          if (e2 && (*e2 == 0 || *e2 == L' ')) { ll = parsed; haveInt = true; }
        }
      }
    } else if (source.vt == VT_I8 || source.vt == VT_UI8) {
      haveInt = ToInt64(source, &ll);
      if (!ToDouble(source, &d)) hr = DISP_E_TYPEMISMATCH;
    } else if (!ToDouble(source, &d)) {
      hr = DISP_E_TYPEMISMATCH;
    }
    if (SUCCEEDED(hr)) {
      // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. Only the integer kinds use r;
      // the others take d, so 0.4 is still true as a boolean.
      double r = std::nearbyint(d);
      switch (vt) {
        case VT_EMPTY: break;
        case VT_R8: result.dblVal = d; break;
        case VT_DATE: result.date = d; break;
        case VT_R4: result.fltVal = static_cast<float>(d); break;
        case VT_BOOL: result.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_I1: if (InRange<int8_t>(r)) result.cVal = static_cast<char>(r); else hr = DISP_E_OVERFLOW; break;
        case VT_UI1: if (InRange<uint8_t>(r)) result.bVal = static_cast<BYTE>(r); else hr = DISP_E_OVERFLOW; break;
        case VT_I2: if (InRange<int16_t>(r)) result.iVal = static_cast<SHORT>(r); else hr = DISP_E_OVERFLOW; break;
        case VT_UI2: if (InRange<uint16_t>(r)) result.uiVal = static_cast<USHORT>(r); else hr = DISP_E_OVERFLOW; break;
        case VT_I4: case VT_INT: if (InRange<int32_t>(r)) result.lVal = static_cast<LONG>(r); else hr = DISP_E_OVERFLOW; break;
        case VT_UI4: case VT_UINT: if (InRange<uint32_t>(r)) result.ulVal = static_cast<ULONG>(r); else hr = DISP_E_OVERFLOW; break;
        case VT_I8:
          if (haveInt) result.llVal = ll;
          else if (InRange<int64_t>(r)) result.llVal = static_cast<LONGLONG>(r);
          else hr = DISP_E_OVERFLOW;
          break;
        case VT_UI8:
          // A negative integer drops to the next test, fails r >= 0 and is reported as an
          // overflow.
          if (haveInt && ll >= 0) result.ullVal = static_cast<ULONGLONG>(ll);
          else if (r >= 0 && InRange<uint64_t>(r)) result.ullVal = static_cast<ULONGLONG>(r);
          else hr = DISP_E_OVERFLOW;
          break;
        // Scaled before rounding, so the fourth decimal is kept: 1.23456 becomes 12346.
        case VT_CY: result.cyVal.int64 = static_cast<LONGLONG>(std::nearbyint(d * 10000.0)); break;
        default: hr = DISP_E_BADVARTYPE; break;
      }
    }
  }
  VariantClear(&source);
  if (FAILED(hr)) {
    if (result.vt != vt) VariantClear(&result);
    return hr;
  }
  // The result is handed over by plain assignment. Its string or reference now belongs to dest, so
  // result must not be cleared after this.
  VariantClear(dest);
  *dest = result;
  return S_OK;
}
