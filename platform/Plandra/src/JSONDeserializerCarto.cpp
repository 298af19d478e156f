/*
 * Reads a JSON time array into a time value object: one entry becomes an instant, two become an
 * extent whose null end stands open. ReadTime handles the entries, and GetTimeValue checks the
 * count, picks the class and hands out its ITimeValue interface.
 */
#include "Plandra/JSONDeserializerCarto.h"

#include <cmath>

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/TimeConversion.h>

namespace plandra {
namespace {

// One entry: a time, or none for null. False for anything else.
bool ReadTime(IJSONArray* array, LONG index, ComPtr<ITime>& time) {
  time = nullptr;
  ovraJSONType type{};
  if (FAILED(array->GetType(index, &type))) return false;
  // Success with a null time; whether an open end is acceptable is left to the caller.
  if (type == ovraJSONNull) return true;
  double milliseconds = 0.0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(array->GetDouble(index, &milliseconds, &found)) || !found || !std::isfinite(milliseconds)) return false;
  if (FAILED(QzCreateInstance(CLSID_Time, nullptr, CLSCTX_ALL, IID_ITime, time.OutVoid())) || !time) return false;
  return SUCCEEDED(time->put_Value(ConvertFromJStime(milliseconds)));
}

}  // namespace

HRESULT JSONDeserializerCarto::GetTimeValue(IJSONArray* array, ITimeValue** value) {
  if (!value) return E_POINTER;
  *value = nullptr;
  LONG count = 0;
  if (!array || FAILED(array->GetCount(&count)) || count < 1 || count > 2) return E_INVALIDARG;
  ComPtr<ITime> start, end;
  if (!ReadTime(array, 0, start) || (count == 2 && !ReadTime(array, 1, end))) return E_INVALIDARG;
  if (count == 1) {
    // [null] names no moment, so it is refused.
    if (!start) return E_INVALIDARG;
    ComPtr<ITimeInstant> instant;
    if (FAILED(QzCreateInstance(CLSID_TimeInstant, nullptr, CLSCTX_ALL, IID_ITimeInstant, instant.OutVoid())) ||
        !instant || FAILED(instant->put_Time(start)))
      return E_FAIL;
    return instant->QueryInterface(IID_ITimeValue, reinterpret_cast<void**>(value));
  }
  // [null, t] and [t, null] are extents open on one side; [null, null] would say nothing and is
  // refused. SetExtent thus gets at least one time.
  if (!start && !end) return E_INVALIDARG;
  ComPtr<ITimeExtent> extent;
  if (FAILED(QzCreateInstance(CLSID_TimeExtent, nullptr, CLSCTX_ALL, IID_ITimeExtent, extent.OutVoid())) || !extent)
    return E_FAIL;
  HRESULT hr = extent->SetExtent(start, end);
  if (FAILED(hr)) return hr;
  return extent->QueryInterface(IID_ITimeValue, reinterpret_cast<void**>(value));
}

}  // namespace plandra
