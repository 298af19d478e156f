// Time units literals, time references, layer time extents and the service's date field
// time references.
#include <Qzbase/TimeConversion.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"
#include "operations/MapLayerInfoBuilder.h"
#include "service/ServiceInstance.h"

namespace ovra {

// The value is the index into the table, so 5 gives days and 10 gives centuries. Zero, negative
// values and values above 10 all give the unknown name, so a literal is returned for any input.
BString JSONSerializerRendix::GetTimeUnitsName(long units) {
  static const wchar_t* const kNames[] = {
      L"ovraTimeUnitsUnknown", L"ovraTimeUnitsMilliseconds", L"ovraTimeUnitsSeconds",  L"ovraTimeUnitsMinutes",
      L"ovraTimeUnitsHours",   L"ovraTimeUnitsDays",         L"ovraTimeUnitsWeeks",    L"ovraTimeUnitsMonths",
      L"ovraTimeUnitsYears",   L"ovraTimeUnitsDecades",      L"ovraTimeUnitsCenturies"};
  return BString(units >= 1 && units <= 10 ? kNames[units] : kNames[0]);
}

HRESULT JSONSerializerRendix::QueryJSONTimeReference(ITimeReference* reference, IJSONObject* out) {
  // Tested before the output pointer, so a missing reference is reported as S_FALSE even when
  // there is no output.
  if (!reference) return S_FALSE;
  if (!out) return E_POINTER;
  BString zoneName;
  ComPtr<ITimeZoneInfo> zone;
  if (reference->get_TimeZone(&zone) == S_OK && zone) zone->get_ID(zoneName.Out());
  // Written even when the time zone or its ID cannot be read; the name is then left as it was
  // initialised.
  out->AddString(LiteralBSTR(L"timeZone"), zoneName);
  VARIANT_BOOL respects = VARIANT_FALSE;
  reference->get_RespectsDaylightSaving(&respects);
  out->AddBoolean(LiteralBSTR(L"respectsDaylightSaving"), respects ? VARIANT_TRUE : VARIANT_FALSE);
  return S_OK;
}

HRESULT JSONSerializerRendix::AppendJSONTimeExtent(ITimeExtent* extent, IJSONArray* out) {
  if (!extent) return S_FALSE;
  if (!out) return E_POINTER;
  ComPtr<ITime> start, end;
  DATE startDate = 0, endDate = 0;
  // Both ends are read before either is added, so a failure leaves the array without a lone start
  // value.
  if (extent->get_StartTime(&start) != S_OK || !start || extent->get_EndTime(&end) != S_OK || !end ||
      FAILED(start->get_Value(&startDate)) || FAILED(end->get_Value(&endDate)))
    return E_FAIL;
  out->AddDouble(ConvertToJStime(startDate));
  out->AddDouble(ConvertToJStime(endDate));
  return S_OK;
}

// S_FALSE means that time is absent or not in use and timeInfo was left untouched. Once time is in
// use the result is S_OK, even when the extent cannot be read and is written as null.
HRESULT JSONSerializerRendix::QueryJSONTimeExtent(IJSONObject* timeInfo, ICIMTimeDimension* time) {
  if (!timeInfo || !time) return S_FALSE;
  VARIANT_BOOL useTime = VARIANT_FALSE;
  time->get_UseTime(&useTime);
  if (useTime == VARIANT_FALSE) return S_FALSE;
  BString text;
  time->get_TimeExtent(text.Out());
  ComPtr<ITimeExtent> extent = ParseCIMTimeExtent(text.c_str()).As<ITimeExtent>();
  const LiteralBSTR name(L"timeExtent");
  ComPtr<IJSONArray> array;
  timeInfo->CreateMemberArray(name, &array);
  // Must come before AppendJSONTimeExtent, which converts the dates as they stand and makes no
  // time zone adjustment of its own.
  if (extent) extent->ToUTC();
  if (!extent || !array || AppendJSONTimeExtent(extent, array) != S_OK) timeInfo->SetNull(name);
  return S_OK;
}

// Writes one of two members, chosen by `preferred`. `suppressPreferred` matters only for
// "preferredTimeReference", which it forces to null even when the service has one.
void JSONSerializerRendix::QueryJSONDateFieldsTimeReference(IJSONObject* out, const ServiceInstance* instance,
                                                            bool preferred, bool suppressPreferred) {
  if (!out || !instance) return;
  ComPtr<IJSONObject> member;
  if (!preferred) {
    const LiteralBSTR name(L"dateFieldsTimeReference");
    // The member is created before the reference is known, so a missing reference is then turned
    // into null through SetNull.
    out->CreateMemberObject(name, &member);
    ComPtr<ITimeReference> reference = instance->dateFieldTimeReference.As<ITimeReference>();
    if (!reference)
      out->SetNull(name);
    else if (member)
      QueryJSONTimeReference(reference, member);
    return;
  }
  const LiteralBSTR name(L"preferredTimeReference");
  out->CreateMemberObject(name, &member);
  ComPtr<ITimeReference> reference = instance->preferredTimeReference.As<ITimeReference>();
  if (!suppressPreferred && reference) {
    if (member) QueryJSONTimeReference(reference, member);
  } else {
    out->SetNull(name);
  }
}

}  // namespace ovra
