// XML types of the time objects: the time reference (zone by name and its rules), and the
// time values, an instant or an extent, with their reference and times (xs:dateTime).
#include <ole/comptr.h>

#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/TimeObjects.h"
#include "Qzbase/XMLTypes.h"

namespace {

template <class I>
QzXmlField Field(const wchar_t* name, QzXmlKind kind, std::function<HRESULT(I*, VARIANT*)> get,
                 std::function<HRESULT(I*, VARIANT*)> put, const wchar_t* type = L"") {
  QzXmlField f;
  f.name = name;
  f.kind = kind;
  f.type = type;
  f.get = [get](IUnknown* holder, VARIANT* v) {
    ComPtr<I> h;
    HRESULT hr = h.QueryFrom(holder);
    return FAILED(hr) ? hr : get(h.get(), v);
  };
  f.put = [put](IUnknown* holder, VARIANT* v) {
    ComPtr<I> h;
    return FAILED(h.QueryFrom(holder)) ? E_INVALIDARG : put(h.get(), v);
  };
  return f;
}

// A time handed out (owned by the caller) as a date, VT_EMPTY when there is none.
HRESULT DateOf(HRESULT got, ITime* time, VARIANT* v) {
  ComPtr<ITime> owned;
  owned.Attach(time);
  if (FAILED(got) || !time) return FAILED(got) ? got : S_OK;
  v->vt = VT_DATE;
  return time->get_Value(&v->date);
}

HRESULT TimeOf(const VARIANT* v, ComPtr<ITime>& time) {
  if (v->vt != VT_DATE) return E_INVALIDARG;
  HRESULT hr = QzCreateInstance(CLSID_Time, nullptr, 0, ole::iid_of<ITime>(), time.OutVoid());
  if (FAILED(hr) || !time) return FAILED(hr) ? hr : E_FAIL;
  return time->put_Value(v->date);
}

QzXmlType TimeReferenceType() {
  QzXmlType t;
  t.name = L"TimeReference";
  t.iid = ole::iid_of<ITimeReference>();
  t.clsid = CLSID_TimeReference;
  // The zone by the name it was resolved by; empty for UTC without a zone.
  t.fields.push_back(Field<ITimeReference>(
      L"TimeZone", QzXmlKind::String,
      [](ITimeReference* h, VARIANT* v) {
        ComPtr<ITimeZoneInfo> zone;
        HRESULT hr = h->get_TimeZone(&zone);
        v->vt = VT_BSTR;
        v->bstrVal = nullptr;
        return FAILED(hr) || !zone ? (FAILED(hr) ? hr : S_OK) : zone->get_ID(&v->bstrVal);
      },
      [](ITimeReference* h, VARIANT* v) {
        if (!v->bstrVal || !*v->bstrVal) return h->putref_TimeZone(nullptr);
        ComPtr<ITimeZoneFactory> zones;
        ComPtr<ITimeZoneInfo> zone;
        HRESULT hr = QzCreateInstance(CLSID_TimeZoneInfo, nullptr, 0, ole::iid_of<ITimeZoneFactory>(), zones.OutVoid());
        if (SUCCEEDED(hr) && zones) hr = zones->GetTimeZone(v->bstrVal, &zone);
        return FAILED(hr) || !zone ? E_INVALIDARG : h->putref_TimeZone(zone.get());
      }));
  t.fields.push_back(Field<ITimeReference>(
      L"RespectsDaylightSaving", QzXmlKind::Bool,
      [](ITimeReference* h, VARIANT* v) { v->vt = VT_BOOL; return h->get_RespectsDaylightSaving(&v->boolVal); },
      [](ITimeReference* h, VARIANT* v) { return h->put_RespectsDaylightSaving(v->boolVal); }));
  t.fields.push_back(Field<ITimeReference>(
      L"RespectsDynamicAdjustmentRules", QzXmlKind::Bool,
      [](ITimeReference* h, VARIANT* v) { v->vt = VT_BOOL; return h->get_RespectsDynamicAdjustmentRules(&v->boolVal); },
      [](ITimeReference* h, VARIANT* v) { return h->put_RespectsDynamicAdjustmentRules(v->boolVal); }));
  return t;
}

// The abstract time value: its kinds are the instant and the extent.
QzXmlType TimeValueType() {
  QzXmlType t;
  t.name = L"TimeValue";
  t.iid = ole::iid_of<ITimeValue>();
  t.isAbstract = true;
  t.fields.push_back(Field<ITimeValue>(
      L"TimeReference", QzXmlKind::Object,
      [](ITimeValue* h, VARIANT* v) {
        ITimeReference* reference = nullptr;
        HRESULT hr = h->get_TimeReference(&reference);
        if (SUCCEEDED(hr) && reference) v->vt = VT_UNKNOWN, v->punkVal = reference;
        return FAILED(hr) ? hr : S_OK;
      },
      [](ITimeValue* h, VARIANT* v) {
        ComPtr<ITimeReference> reference;
        if (v->vt == VT_UNKNOWN && v->punkVal && FAILED(reference.QueryFrom(v->punkVal))) return E_INVALIDARG;
        return h->putref_TimeReference(reference.get());
      },
      L"TimeReference"));
  return t;
}

QzXmlType TimeInstantType() {
  QzXmlType t;
  t.name = L"TimeInstant";
  t.base = L"TimeValue";
  t.iid = ole::iid_of<ITimeInstant>();
  t.clsid = CLSID_TimeInstant;
  t.fields.push_back(Field<ITimeInstant>(
      L"Time", QzXmlKind::DateTime,
      [](ITimeInstant* h, VARIANT* v) {
        ITime* time = nullptr;
        HRESULT hr = h->get_Time(&time);
        return DateOf(hr, time, v);
      },
      [](ITimeInstant* h, VARIANT* v) {
        ComPtr<ITime> time;
        HRESULT hr = TimeOf(v, time);
        return FAILED(hr) ? hr : h->put_Time(time.get());
      }));
  return t;
}

// Start and end are each optional; an extent whose start is later than its end is refused.
QzXmlType TimeExtentType() {
  QzXmlType t;
  t.name = L"TimeExtent";
  t.base = L"TimeValue";
  t.iid = ole::iid_of<ITimeExtent>();
  t.clsid = CLSID_TimeExtent;
  t.fields.push_back(Field<ITimeExtent>(
      L"StartTime", QzXmlKind::DateTime,
      [](ITimeExtent* h, VARIANT* v) {
        ITime* time = nullptr;
        HRESULT hr = h->get_StartTime(&time);
        return DateOf(hr, time, v);
      },
      [](ITimeExtent* h, VARIANT* v) {
        ComPtr<ITime> start, end;
        HRESULT hr = TimeOf(v, start);
        if (SUCCEEDED(hr)) hr = h->get_EndTime(&end);
        return FAILED(hr) ? hr : h->SetExtent(start.get(), end.get());
      }));
  t.fields.push_back(Field<ITimeExtent>(
      L"EndTime", QzXmlKind::DateTime,
      [](ITimeExtent* h, VARIANT* v) {
        ITime* time = nullptr;
        HRESULT hr = h->get_EndTime(&time);
        return DateOf(hr, time, v);
      },
      [](ITimeExtent* h, VARIANT* v) {
        ComPtr<ITime> start, end;
        HRESULT hr = TimeOf(v, end);
        if (SUCCEEDED(hr)) hr = h->get_StartTime(&start);
        return FAILED(hr) ? hr : h->SetExtent(start.get(), end.get());
      }));
  return t;
}

const QzXmlTypeRegistrar kTimeReference(TimeReferenceType());
const QzXmlTypeRegistrar kTimeValue(TimeValueType());
const QzXmlTypeRegistrar kTimeInstant(TimeInstantType());
const QzXmlTypeRegistrar kTimeExtent(TimeExtentType());

}  // namespace
