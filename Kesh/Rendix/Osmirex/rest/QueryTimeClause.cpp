#include "rest/QueryTimeClause.h"

#include <cmath>
#include <cstdio>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Qzbase/BString.h>
#include <Qzbase/IClone.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>
#include <Tabulon/GdbTypes.h>

#include "rest/StandaloneTableWalk.h"
#include "frame/TypedCreators.h"
#include "operations/MapLayerInfoBuilder.h"
#include "rest/TimeRelation.h"

namespace ovra {
namespace {

bool TimeFieldsOf(ICIMTimeDimension* dimension, String& start, String& end) {
  start = end = String();
  VARIANT_BOOL use = VARIANT_FALSE;
  if (!dimension || FAILED(dimension->get_UseTime(&use)) || !use) return false;
  BString first, last;
  dimension->get_StartTimeField(first.Out());
  dimension->get_EndTimeField(last.Out());
  if (first.IsEmpty()) return false;
  start = String(first.c_str());
  end = String(last.c_str());
  return true;
}

bool IsTimeAware(ICIMTimeDimension* dimension) {
  String start, end;
  return TimeFieldsOf(dimension, start, end);
}

// A field name as the where-clause grammar reads it: bare when it is a plain word, else
// in double quotes.
std::wstring FieldSql(const std::wstring& name) {
  bool plain = !name.empty() && (std::iswalpha(name[0]) || name[0] == L'_');
  for (wchar_t c : name) plain = plain && (std::iswalnum(c) || c == L'_') && c < 0x80;
  if (plain) return name;
  std::wstring quoted = L"\"";
  for (wchar_t c : name) quoted += c == L'"' ? std::wstring(L"\"\"") : std::wstring(1, c);
  return quoted + L"\"";
}

// A time as a timestamp literal to the millisecond.
bool TimestampSql(ITime* time, std::wstring& out) {
  LONG year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
  if (!time || FAILED(time->GetDateTime(&year, &month, &day, &hour, &minute, &second, &microsecond))) return false;
  wchar_t text[64];
  std::swprintf(text, 64, L"TIMESTAMP '%04ld-%02ld-%02ld %02ld:%02ld:%02ld.%03ld'", static_cast<long>(year),
                static_cast<long>(month), static_cast<long>(day), static_cast<long>(hour), static_cast<long>(minute),
                static_cast<long>(second), static_cast<long>(microsecond / 1000));
  out = text;
  return true;
}

// A time as the day a field of dates alone compares with: the day of the time, or with
// `upward` the next one when the time lies within its day, so that ">=" and "<=" on the
// stored days (each its midnight) stay exact.
bool DaySql(ITime* time, bool upward, std::wstring& out) {
  DATE value = 0;
  if (!time || FAILED(time->get_Value(&value))) return false;
  DATE day = std::floor(value);
  if (upward && value > day) day += 1;
  ComPtr<ITime> whole = CreateAs<ITime>(CLSID_Time);
  LONG year = 0, month = 0, date = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
  if (!whole || FAILED(whole->put_Value(day)) ||
      FAILED(whole->GetDateTime(&year, &month, &date, &hour, &minute, &second, &microsecond)))
    return false;
  wchar_t text[32];
  std::swprintf(text, 32, L"DATE '%04ld-%02ld-%02ld'", static_cast<long>(year), static_cast<long>(month),
                static_cast<long>(date));
  out = text;
  return true;
}

bool HasField(ITable* table, const String& name) {
  LONG index = -1;
  return table && SUCCEEDED(table->FindField(BString(name.c_str()), &index)) && index >= 0;
}

// Whether the field holds dates without a time of day.
bool IsDayField(ITable* table, const String& name) {
  LONG index = -1;
  ComPtr<IFields> fields;
  ComPtr<IField> field;
  LONG type = -1;
  return table && SUCCEEDED(table->FindField(BString(name.c_str()), &index)) && index >= 0 &&
         SUCCEEDED(table->get_Fields(&fields)) && fields && SUCCEEDED(fields->get_Field(index, &field)) && field &&
         SUCCEEDED(field->get_Type(&type)) && type == tabulon::kFieldDateOnly;
}

// The window in UTC: either end may be open.
bool WindowOf(ITimeValue* window, ComPtr<ITime>& first, ComPtr<ITime>& last) {
  ComPtr<IClone> source = ComPtr<ITimeValue>(window).As<IClone>();
  ComPtr<IClone> copy;
  if (!source || FAILED(source->Clone(&copy)) || !copy) return false;
  ComPtr<ITimeValue> utc = copy.As<ITimeValue>();
  if (!utc || FAILED(utc->ToUTC())) return false;
  if (ComPtr<ITimeExtent> extent = utc.As<ITimeExtent>()) {
    extent->get_StartTime(&first);
    extent->get_EndTime(&last);
  } else if (ComPtr<ITimeInstant> instant = utc.As<ITimeInstant>()) {
    instant->get_Time(&first);
    if (first) last = first;
  } else {
    return false;
  }
  return first || last;
}

}  // namespace

bool GetTimeFields(DynamicMapService* engine, long id, String& start, String& end) {
  start = end = String();
  if (!engine) return false;
  ComPtr<ICIMTimeDimension> dimension;
  if (IMEStandaloneTable* table = engine->StandaloneTable(id))
    table->get_TimeDimension(&dimension);
  else if (IMELayer* layer = engine->Layer(id))
    layer->get_TimeDimension(&dimension);
  return TimeFieldsOf(dimension, start, end);
}

bool MapHasTimeAwareContent(IMEMap* map) {
  if (!map) return false;
  if (ComPtr<IMELayerContainer> container = ComPtr<IMEMap>(map).As<IMELayerContainer>()) {
    ComPtr<IEnumMELayer> layers;
    if (SUCCEEDED(container->GetLayers(nullptr, VARIANT_TRUE, &layers)) && layers) {
      ComPtr<IMELayer> layer;
      while (layers->Next(&layer) == S_OK && layer) {
        ComPtr<ICIMTimeDimension> dimension;
        if (layer->get_TimeDimension(&dimension) == S_OK && IsTimeAware(dimension)) return true;
        layer = nullptr;
      }
    }
  }
  bool flagged = false;
  ForEachStandaloneTable(map, FindFlaggedStandaloneTable{&flagged});
  return flagged;
}

ComPtr<ITimeReference> GetTimeFieldsReference(DynamicMapService* engine, long id) {
  String start, end;
  if (!GetTimeFields(engine, id, start, end)) return nullptr;
  ComPtr<ICIMTimeDimension> dimension;
  if (IMEStandaloneTable* table = engine->StandaloneTable(id)) table->get_TimeDimension(&dimension);
  else if (IMELayer* layer = engine->Layer(id)) layer->get_TimeDimension(&dimension);
  ComPtr<ITimeReference> reference = TimeReferenceOf(dimension).As<ITimeReference>();
  VARIANT_BOOL summer = VARIANT_FALSE;
  if (reference && dimension && SUCCEEDED(dimension->get_RespectsDaylightSavingTime(&summer)))
    reference->put_RespectsDaylightSaving(summer);
  return reference;
}

HRESULT CreateTimeWhereClause(ITimeValue* window, ITable* table, const String& start, const String& end,
                              int32_t relation, String& clause, ITimeReference* fieldsReference) {
  clause = String();
  if (!window || !table) return E_POINTER;
  if (relation < kTimeRelationOverlaps || relation > kTimeRelationWithin) return E_INVALIDARG;
  if (start.IsEmpty() || !HasField(table, start) || (!end.IsEmpty() && !HasField(table, end))) return E_INVALIDARG;
  ComPtr<ITime> first, last;
  if (!WindowOf(window, first, last)) return E_INVALIDARG;
  // The bounds as times of the fields' zone.
  if (fieldsReference)
    for (ComPtr<ITime>* bound : {std::addressof(first), std::addressof(last)}) {
      DATE utc = 0, local = 0;
      if (!*bound) continue;
      ComPtr<ITime> moved = CreateAs<ITime>(CLSID_Time);
      if (FAILED((*bound)->get_Value(&utc)) || FAILED(fieldsReference->FromUTC(utc, &local)) || !moved ||
          FAILED(moved->put_Value(local)))
        return E_INVALIDARG;
      *bound = moved;
    }
  // Each bound as a timestamp, and as the day below and above it for fields of days.
  std::wstring t0, t1, below0, above0, below1, above1;
  if ((first && (!TimestampSql(first, t0) || !DaySql(first, false, below0) || !DaySql(first, true, above0))) ||
      (last && (!TimestampSql(last, t1) || !DaySql(last, false, below1) || !DaySql(last, true, above1))))
    return E_INVALIDARG;
  const bool openStart = !first, openEnd = !last;
  const std::wstring s = FieldSql(start.c_str());
  const std::wstring e = end.IsEmpty() ? std::wstring() : FieldSql(end.c_str());
  const bool startDays = IsDayField(table, start), endDays = !end.IsEmpty() && IsDayField(table, end);
  // A field compared with a bound: a field of days takes the day that keeps the comparison
  // exact (the day above a bound for ">=", the day below it for "<=").
  auto is = [&](const std::wstring& field, bool days, const wchar_t* op, const std::wstring& t) {
    const bool upward = op[0] == L'>';
    const std::wstring& literal = !days ? t : &t == &t0 ? (upward ? above0 : below0) : (upward ? above1 : below1);
    return field + L" " + op + L" " + literal;
  };
  // The row's end compared with a bound: its start stands in for a missing end.
  auto endIs = [&](const wchar_t* op, const std::wstring& t) {
    if (e.empty()) return is(s, startDays, op, t);
    return L"(" + is(e, endDays, op, t) + L" OR (" + e + L" IS NULL AND " + is(s, startDays, op, t) + L"))";
  };
  std::vector<std::wstring> terms{s + L" IS NOT NULL"};
  auto add = [&](const std::wstring& term) {
    for (const std::wstring& known : terms)
      if (known == term) return;
    terms.push_back(term);
  };
  const std::wstring startsBeforeEnd = openEnd ? L"" : is(s, startDays, L"<=", t1);
  const std::wstring endsAfterStart = openStart ? L"" : endIs(L">=", t0);
  auto addIf = [&](const std::wstring& term) {
    if (!term.empty()) add(term);
  };
  switch (relation) {
    case kTimeRelationOverlapsStartWithinEnd:  // starts before the window, ends within it
      if (!openEnd) add(endIs(L"<=", t1));
      addIf(endsAfterStart);
      if (!openStart) add(is(s, startDays, L"<=", t0));
      break;
    case kTimeRelationAfterStartOverlapsEnd:  // starts within the window, ends after it
      if (!openStart) add(is(s, startDays, L">=", t0));
      addIf(startsBeforeEnd);
      if (!openEnd) add(endIs(L">=", t1));
      break;
    case kTimeRelationWithin:
      if (!openStart) add(is(s, startDays, L">=", t0));
      addIf(startsBeforeEnd);
      if (!openEnd) add(endIs(L"<=", t1));
      addIf(endsAfterStart);
      break;
    default:
      addIf(startsBeforeEnd);
      addIf(endsAfterStart);
      break;
  }
  std::wstring text;
  for (const std::wstring& term : terms) text += (text.empty() ? L"" : L" AND ") + term;
  clause = String(text.c_str());
  return S_OK;
}

}  // namespace ovra
