// The query operations' parameter readers.
#include "rest/QueryOptions.h"

#include <cmath>
#include <cwctype>
#include <string>
#include <vector>

#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Plandra/JSONDeserializerCarto.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/MEMap.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/JSONHandlerHelpersGDB.h>
#include <Tabulon/TimeQueryFilter.h>
#include <ole/numbers.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "rest/NumberParameters.h"
#include "rest/SearchOperationSupport.h"

namespace ovra {
namespace {

// The last test makes the lengths count too: "nat" against "native" matches three characters, but
// "native" has more to come, so the result is false.
bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return i == a.size() && !b[i];
}

// Text made up of white space gives an empty string, because begin runs up to end before the
// second loop starts.
std::wstring Trim(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// True means the member was read, not that it holds text: a present but empty string also returns
// true, so callers that care test for empty themselves. On false, value keeps what the caller put
// in it.
bool GetText(IJSONObject* input, const wchar_t* name, std::wstring& value) {
  BString text;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input->GetString(BString(name), text.Out(), &found)) || !found) return false;
  value = text.str();
  return true;
}

// A time reference in the zone "UTC".
ComPtr<ITimeReference> UtcTimeReference() {
  ComPtr<ITimeReference> reference = CreateAs<ITimeReference>(CLSID_TimeReference);
  ComPtr<ITimeZoneFactory> zones = CreateAs<ITimeZoneFactory>(CLSID_TimeZoneInfo);
  ComPtr<ITimeZoneInfo> utc;
  // A failure at any step gives null; a half-built reference without its zone is never handed out.
  if (!reference || !zones || FAILED(zones->GetTimeZone(BString(L"UTC"), &utc)) || !utc ||
      FAILED(reference->putref_TimeZone(utc)))
    return nullptr;
  return reference;
}

// The return value says whether the member is there; the flag itself goes to value. When it is
// missing, value is untouched, so a default set beforehand survives. Callers that act only on true
// must test both.
bool GetFlag(IJSONObject* input, const wchar_t* name, bool* value) {
  VARIANT_BOOL flag = VARIANT_FALSE, found = VARIANT_FALSE;
  if (FAILED(input->GetBoolean(BString(name), &flag, &found)) || !found) return false;
  *value = flag == VARIANT_TRUE;
  return true;
}

bool GetInteger(IJSONObject* input, const wchar_t* name, LONG* value) {
  VARIANT_BOOL found = VARIANT_FALSE;
  return SUCCEEDED(input->GetLong(BString(name), value, &found)) && found;
}

bool GetNumber(IJSONObject* input, const wchar_t* name, double* value) {
  VARIANT_BOOL found = VARIANT_FALSE;
  return SUCCEEDED(input->GetDouble(BString(name), value, &found)) && found;
}

// A null reference counts as unknown, so callers can pass what a getter left behind without
// checking it first.
bool IsUnknownKind(ISpatialReference* sr) {
  if (!sr) return true;
  ComPtr<IUnknownCoordinateSystem> unknown;
  return SUCCEEDED(sr->QueryInterface(IID_IUnknownCoordinateSystem, unknown.OutVoid())) && unknown;
}

// A "time" value: one instant or "start,end", each milliseconds since 1970 (UTC) or null
// for an open end; null when the text reads as no time.
ComPtr<ITimeValue> ReadTimeValue(const std::wstring& text) {
  // The brackets turn both accepted forms into a JSON array: "946684800000" becomes
  // [946684800000], and "null,946684800000" becomes an array of two with an open start.
  ComPtr<IJSONArray> times = CreateJSONArray();
  ComPtr<ITimeValue> value;
  if (!times || FAILED(times->FromJSONString(BString(L"[" + text + L"]"))) ||
      FAILED(plandra::JSONDeserializerCarto::GetTimeValue(times.get(), &value)))
    return nullptr;
  return value;
}

// The text as a single-quoted SQL literal: only ever a value.
std::wstring QuoteLiteral(const std::wstring& text) {
  // Quotes inside the text are doubled so that they cannot end the literal: O'Hara becomes
  // 'O''Hara'.
  std::wstring out = L"'";
  for (wchar_t c : text) {
    if (c == L'\'') out += L'\'';
    out += c;
  }
  return out + L"'";
}

// Empty items are kept, so "a,,b" gives three items and an empty list gives one empty item. The
// result therefore has at least one element.
std::vector<std::wstring> SplitList(const std::wstring& list) {
  std::vector<std::wstring> items;
  size_t start = 0;
  while (true) {
    size_t comma = list.find(L',', start);
    items.push_back(Trim(list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start)));
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return items;
}

}  // namespace

// Assigning a fresh object resets every field at once, so nothing from an earlier request stays
// behind. The parsers below rely on such defaults, as they mostly write a field only when its
// parameter is present.
void InitQueryOptions(QueryOptions& options) { options = QueryOptions(); }

// Maps the keyword to a code: 0 standard, 1 native, 2 none. A missing or empty parameter means
// none. The two refusals about the value set error; the null input check does not.
HRESULT ParseSqlFormatParameter(QueryOptions& options, IJSONObject* input, bool standardizedQueries,
                                BString& error) {
  if (!input) return E_POINTER;
  options.sqlFormat = 2;
  std::wstring text;
  if (!GetText(input, L"sqlFormat", text) || text.empty()) return S_OK;
  if (EqualsNoCase(text, L"native")) {
    options.sqlFormat = 1;
  } else if (EqualsNoCase(text, L"standard")) {
    options.sqlFormat = 0;
  } else if (EqualsNoCase(text, L"none")) {
    options.sqlFormat = 2;
  } else {
    error = BString(L"Invalid value for sqlFormat parameter. Supported values are none|native|standard.");
    return E_FAIL;
  }
  // This can only be tested once the keyword is mapped. On this refusal options.sqlFormat already
  // holds 1, so the options should not be used after a failure.
  if (options.sqlFormat == 1 && standardizedQueries) {
    error = BString(L"sqlFormat value cannot be native when useStandarizedQueries is set to true");
    return E_FAIL;
  }
  return S_OK;
}

// An empty keyword selects the default encoding, 1. An unknown keyword returns E_UNEXPECTED and
// leaves *encoding as it was.
HRESULT ParseFeatureEncoding(const BString& keyword, int32_t* encoding) {
  if (!encoding) return E_POINTER;
  const std::wstring text = keyword.str();
  if (text.empty() || EqualsNoCase(text, L"ovraDefault")) {
    *encoding = 1;
    return S_OK;
  }
  if (EqualsNoCase(text, L"ovraCompressedShapeBuffer")) {
    *encoding = 2;
    return S_OK;
  }
  return E_UNEXPECTED;
}

// Builds the query filter in stages: simple options first, then the filter from the request, then
// paging, spatial references, where clause, field list, time and buffer. The caller owns the
// filter put in *out, which stays null on every failure. Some failures return only an HRESULT
// without filling error, and options may be partly updated by then.
HRESULT ParseQueryParameters(IJSONConverterGeometry* converter, IJSONObject* input, ISpatialReference* mapSR,
                             ISpatialReferenceFactory2* factory, const String& displayField, int32_t displayFieldType,
                             const String& shapeField, VARIANT_BOOL shapeFieldFlag, QueryOptions& options,
                             const String& defaultOrderField, int32_t maxRecordCount, const String& format,
                             IQueryFilter** out, String& error) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!input || !converter) return E_POINTER;
  std::wstring text;
  const bool hasText = GetText(input, L"text", text) && !text.empty();

  ComPtr<ISpatialReference> inSR;
  HRESULT hr = JSONHandlerHelpersGDB::ParseSpatialReference(converter, input, L"inSR", factory, &inSR);
  if (FAILED(hr)) return hr;

  // One time comes in as a number (the host reads "time=946684800000" as one).
  BString timeText;
  const std::wstring time = ReadTextOrInteger(input, L"time", timeText) ? timeText.str() : std::wstring();
  const bool hasTime = !time.empty();
  ComPtr<ITimeValue> timeValue;
  // A time that was given but cannot be read refuses the request; dropping it would silently widen
  // the query to all times.
  if (hasTime && !(timeValue = ReadTimeValue(time))) return E_INVALIDARG;

  bool flag = false;
  if (GetFlag(input, L"returnGeometry", &flag)) options.returnGeometry = flag ? VARIANT_TRUE : VARIANT_FALSE;
  long precision = -2;
  if (std::wstring bad = ReadGeneralization(input, &options.maxAllowableOffset, &precision); !bad.empty()) {
    error = String(bad.c_str());
    return E_INVALIDARG;
  }
  // The order of these tests matters, as later ones overwrite resultKind: with returnIdsOnly and
  // returnCountOnly both true the kind ends as 2. Count and extent share kind 2 and are told apart
  // by countOnly and extentOnly, which can both be set.
  if (GetFlag(input, L"returnIdsOnly", &flag) && flag) options.resultKind = 1;
  if (GetFlag(input, L"returnCountOnly", &flag) && flag) {
    options.resultKind = 2;
    options.countOnly = true;
  }
  if (GetFlag(input, L"returnExtentOnly", &flag) && flag) {
    options.resultKind = 2;
    options.extentOnly = true;
  }
  GetNumber(input, L"distance", &options.distance);
  std::wstring units;
  // A unit outside this list is not an error; options.units then keeps its earlier value. A known
  // one is stored in the request's own spelling.
  if (GetText(input, L"units", units)) {
    for (const wchar_t* known : {L"ovraSRUnit_Meter", L"ovraSRUnit_StatuteMile", L"ovraSRUnit_Foot",
                                 L"ovraSRUnit_Kilometer", L"ovraSRUnit_NauticalMile", L"ovraSRUnit_USNauticalMile"})
      if (QzCompareNoCase(units.c_str(), known) == 0) options.units = String(units.c_str());
  }
  // The starting value -2 marks that no precision was read and is stored as -1; other values pass
  // through unchanged.
  options.geometryPrecision = precision == -2 ? -1 : static_cast<LONG>(precision);

  Variant geometryValue;
  VARIANT_BOOL found = VARIANT_FALSE;
  input->GetValue(BString(L"geometry"), &geometryValue, &found);
  // A geometry of JSON null counts as no geometry, so it does not satisfy the check for a
  // criterion further down.
  const bool hasGeometry = found && geometryValue.vt != VT_NULL && geometryValue.vt != VT_EMPTY;

  ComPtr<IQueryFilter> filter = CreateAs<IQueryFilter>(tabulon::CLSID_QueryFilterEx);
  if (!filter) return E_FAIL;
  // The request's times are UTC: a new UTC reference for the time value and the filter.
  ComPtr<ITimeQueryFilter> timeFilter = filter.As<ITimeQueryFilter>();
  ComPtr<ITimeReference> utc = UtcTimeReference();
  if (!timeFilter || !utc || (timeValue && FAILED(timeValue->putref_TimeReference(utc))) ||
      FAILED(timeFilter->putref_OutputTimeReference(utc)))
    return E_FAIL;
  // From here on the filter is the source for object ids, where clause, geometry and output
  // reference, which are read back from it below. This call must therefore come before those
  // steps.
  if (FAILED(hr = JSONHandlerHelpersGDB::ParseQueryFilter(converter, input, factory, shapeField.c_str(), filter)))
    return hr;

  bool distinct = false;
  GetFlag(input, L"returnDistinctValues", &distinct);

  LONG offset = 0, count = 0;
  // Presence is kept apart from the value because an offset of 0 is valid and still asks for
  // paging.
  const bool hasOffset = GetInteger(input, L"resultOffset", &offset);
  const bool hasCount = GetInteger(input, L"resultRecordCount", &count);
  if (hasOffset && offset < 0) {
    error = String(L"resultOffset cannot be negative.");
    return E_INVALIDARG;
  }
  if (hasCount && count < 1) {
    error = String(L"resultRecordCount has to be positive.");
    return E_INVALIDARG;
  }
  // The service limit caps the request: with a limit of 1000, a count of 5000 becomes 1000 while
  // 250 stays 250.
  if (hasCount && count >= maxRecordCount) count = maxRecordCount;
  std::wstring orderBy;
  GetText(input, L"orderByFields", orderBy);
  ComPtr<IQueryFilterDefinition> definition = filter.As<IQueryFilterDefinition>();
  if (hasOffset || hasCount) {
    if (!definition) return E_FAIL;
    // A missing half gets its default. With a limit of 1000, offset 20 alone gives (20, 1000), and
    // count 50 alone gives (0, 50).
    definition->SetPagination(hasOffset ? offset : 0, hasCount ? count : maxRecordCount);
  }
  // An order given in the request is applied with or without paging. Paging without one needs the
  // default field, since pages cut from rows in no fixed order could repeat or miss rows.
  if (!orderBy.empty()) {
    if (definition) definition->put_PostfixClause(BString(L"ORDER BY " + orderBy));
  } else if (hasOffset || hasCount) {
    if (defaultOrderField.IsEmpty()) {
      error = String(
          L"Pagination request requires either orderBy field or the layer/table needs to have OID Field to facilitate "
          L"the request.");
      return E_INVALIDARG;
    }
    // definition cannot be null here: this branch is reached only with paging, and the paging step
    // above has already returned if it was missing.
    definition->put_PostfixClause(BString(std::wstring(L"ORDER BY ") + defaultOrderField.c_str()));
  }

  ComPtr<IFIDSet> selected;
  if (ComPtr<IQueryFilterSelection> selection = filter.As<IQueryFilterSelection>()) selection->get_ObjectIds(&selected);
  BString where;
  filter->get_WhereClause(where.Out());
  ComPtr<IJSONArray> statistics, analytics;
  input->GetArray(BString(L"outStatistics"), &statistics, &found);
  input->GetArray(BString(L"outAnalytics"), &analytics, &found);
  // A request must name at least one criterion, or ask for statistics or analytics; otherwise it
  // is refused rather than read as a query for all rows. An explicit where such as "1=1" is enough
  // to pass. error is not set here.
  if (!selected && where.IsEmpty() && !hasGeometry && !hasTime && !hasText && !statistics && !analytics)
    return E_INVALIDARG;

  // The query geometry takes the input reference when it has none of its own, and the
  // map's when neither is known.
  ComPtr<ISpatialFilter> spatial = filter.As<ISpatialFilter>();
  ComPtr<IGeometry> geometry;
  if (spatial) spatial->get_Geometry(&geometry);
  if (geometry) {
    ComPtr<ISpatialReference> own;
    geometry->get_SpatialReference(&own);
    if (IsUnknownKind(own)) {
      ISpatialReference* use = IsUnknownKind(inSR) ? mapSR : inSR.get();
      if (use) geometry->putref_SpatialReference(use);
    }
  }

  const BString shapeName(shapeField.c_str());
  ComPtr<ISpatialReference> outSR;
  filter->get_OutputSpatialReference(shapeName, &outSR);
  // GeoJSON coordinates are WGS84 by default, so 4326 is used when the request names no output
  // reference. Other formats fall back on the map's reference, also when the one named is of the
  // unknown kind.
  if (EqualsNoCase(format.c_str(), L"geojson")) {
    if (!outSR && factory) {
      ComPtr<ISpatialReference> wgs84;
      if (SUCCEEDED(factory->CreateSpatialReference(4326, &wgs84)) && wgs84)
        filter->putref_OutputSpatialReference(shapeName, wgs84);
    }
  } else if (IsUnknownKind(outSR) && mapSR) {
    filter->putref_OutputSpatialReference(shapeName, mapSR);
  }

  // A where clause takes precedence: text is searched only when there is none and the layer has a
  // display field.
  if (where.IsEmpty() && hasText && !displayField.IsEmpty()) {
    std::wstring clause;
    const std::wstring field = displayField.c_str();
    // For these field types the text is compared as a number and must be one from end to end: " 42
    // " gives field = 42, while "12a" gives 1 = 0. The 17 significant digits are enough to carry a
    // double through text without loss.
    if ((displayFieldType >= 0 && displayFieldType <= 3) || displayFieldType == 6) {
      wchar_t* end = nullptr;
      const std::wstring trimmed = Trim(text);
      double value = ole::ParseDouble(trimmed.c_str(), &end);
      // A text that is no number finds nothing in a number field.
      if (trimmed.empty() || !end || *end || !std::isfinite(value))
        clause = L"1 = 0";
      else
        clause = field + L" = " + ole::FormatDoubleW(value, 'g', 17);
    } else {
      // Other types get a contains search: O'Hara becomes field LIKE '%O''Hara%'.
      clause = field + L" LIKE " + QuoteLiteral(L"%" + text + L"%");
    }
    filter->put_WhereClause(BString(clause));
  }

  std::wstring outFields;
  GetText(input, L"outFields", outFields);
  outFields = Trim(outFields);
  // A distinct count works on one named field, so each branch below refuses the form of outFields
  // that breaks this: empty, "*", or a list of several.
  const bool countDistinct = options.countOnly && distinct;
  const bool addShape = options.returnGeometry == VARIANT_TRUE && !shapeField.IsEmpty() && shapeFieldFlag == VARIANT_TRUE;
  std::wstring subFields;
  if (outFields.empty()) {
    if (countDistinct) {
      error = String(L"When returnCountOnly and returnDistinctValues are true, empty outFields is not supported.");
      return E_INVALIDARG;
    }
    // Without outFields the display field is returned, followed by the shape field if geometry is
    // wanted: "NAME,SHAPE", or just "SHAPE" when there is no display field.
    subFields = displayField.c_str();
    if (addShape) subFields += (subFields.empty() ? L"" : L",") + std::wstring(shapeField.c_str());
  } else if (outFields == L"*") {
    if (countDistinct) {
      error = String(L"When returnCountOnly and returnDistinctValues are true, it is not allowed to use '*' in outFields.");
      return E_INVALIDARG;
    }
    subFields = L"*";
  } else {
    const std::vector<std::wstring> items = SplitList(outFields);
    if (items.size() > 1 && countDistinct) {
      error = String(
          L"When returnCountOnly and returnDistinctValues are true, more than one field specified in outFields is not "
          L"supported.");
      return E_INVALIDARG;
    }
    // The request's own text is passed on; the split items serve only to count the fields and to
    // see whether the shape field is already listed, so that it is not added twice.
    subFields = outFields;
    bool listed = false;
    for (const std::wstring& item : items)
      if (EqualsNoCase(item, shapeField.c_str())) listed = true;
    if (addShape && !listed) subFields += L"," + std::wstring(shapeField.c_str());
  }
  // A plain count replaces whatever list was built above. A distinct count must keep its list,
  // because the fields in it decide which rows are the same.
  if (options.countOnly && !distinct) subFields = L"*";
  filter->put_SubFields(BString(subFields));
  if (timeValue && FAILED(hr = timeFilter->putref_TimeValue(timeValue))) return hr;

  // Comes after the geometry has been given a reference, as the buffer needs one; a geometry still
  // without any is left unbuffered. The distance is read from the request again, not taken from
  // options.
  if (geometry && spatial) {
    ComPtr<ISpatialReference> sr;
    geometry->get_SpatialReference(&sr);
    bool isDistance = false;
    double distance = 0.0;
    String distanceUnits;
    if (sr && SUCCEEDED(MapServiceHelpers::IsDistanceQuery(&isDistance, &distance, &distanceUnits, input)) &&
        isDistance) {
      if (FAILED(hr = MapServiceHelpers::BufferInputGeometry(spatial, geometry, sr, distance, distanceUnits.c_str())))
        return hr;
    }
  }
  *out = filter.Detach();
  return S_OK;
}

// Rewrites the caller's parameters in place so that they hold mode "view", a usable extent in the
// output reference and an origin position. A failure part way leaves them partly rewritten.
HRESULT NormalizeQuantizationParameters(IJSONObject* parameters, IQueryFilter* filter, IMELayer* layer,
                                        ISpatialReference* mapSR) {
  if (!parameters) return E_POINTER;
  ComPtr<IJSONConverterGeometry> converter = CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  if (!converter) return E_FAIL;
  // Removing the member first means the request's own mode is replaced, whatever it was.
  parameters->RemoveProperty(BString(L"mode"));
  parameters->AddString(BString(L"mode"), BString(L"view"));

  // True only for an extent that is present, converts to an envelope and is not empty. The pointer
  // is cleared first, so a second call cannot pass on the result of the first.
  auto readEnvelope = [&](ComPtr<IEnvelope>& envelope) {
    envelope = nullptr;
    ComPtr<IJSONObject> extent;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(parameters->GetChild(BString(L"extent"), &extent, &found)) || !found || !extent) return false;
    ComPtr<IGeometry> geometry;
    if (FAILED(converter->ToGeometry(extent, formix::kGeometryEnvelope, 0, &geometry)) || !geometry) return false;
    envelope = geometry.As<IEnvelope>();
    VARIANT_BOOL empty = VARIANT_TRUE;
    return envelope && SUCCEEDED(envelope->get_IsEmpty(&empty)) && !empty;
  };
  ComPtr<IEnvelope> envelope;
  // A missing, unreadable or empty extent is replaced by the one the serializer writes for the
  // layer. That one is read back through the same checks, so past this block envelope is set and
  // not empty.
  if (!readEnvelope(envelope)) {
    parameters->RemoveProperty(BString(L"extent"));
    ComPtr<IJSONObject> extent;
    if (FAILED(parameters->CreateMemberObject(BString(L"extent"), &extent)) || !extent) return E_FAIL;
    JSONSerializerRendix serializer;
    HRESULT hr = serializer.QueryJSONExtent(extent, layer, mapSR);
    if (FAILED(hr)) return hr;
    if (!readEnvelope(envelope)) return E_FAIL;
  }
  ComPtr<ISpatialReference> envelopeSR;
  envelope->get_SpatialReference(&envelopeSR);
  // An extent without a reference takes the query geometry's, then the map's. This only labels the
  // coordinates; they change in the projection below.
  if (!envelopeSR) {
    ComPtr<IGeometry> queryGeometry;
    if (ComPtr<ISpatialFilter> spatial = ComPtr<IQueryFilter>(filter).As<ISpatialFilter>())
      spatial->get_Geometry(&queryGeometry);
    if (queryGeometry) queryGeometry->get_SpatialReference(&envelopeSR);
    if (!envelopeSR) envelopeSR = mapSR;
    if (envelopeSR) envelope->putref_SpatialReference(envelopeSR);
  }
  ComPtr<ISpatialReference> outSR;
  if (filter) {
    // The filter keeps its output reference under the shape field's name, so that name is needed
    // to look it up. It stays empty when there is no layer or feature class.
    BString shapeField;
    if (layer) {
      ComPtr<IFeatureClass> featureClass;
      layer->get_FeatureClass(&featureClass);
      if (featureClass) featureClass->get_ShapeFieldName(shapeField.Out());
    }
    filter->get_OutputSpatialReference(shapeField, &outSR);
  }
  if (outSR && envelopeSR) {
    // A comparison that fails counts as different, so the extent is projected. When either
    // reference is missing, the extent keeps its coordinates.
    VARIANT_BOOL equal = VARIANT_FALSE;
    if (FAILED(outSR->IsEqual(envelopeSR, &equal)) || !equal) {
      HRESULT hr = ComPtr<IEnvelope>(envelope).As<IGeometry>()->Project(outSR);
      if (FAILED(hr)) return hr;
    }
  }
  ComPtr<IJSONObject> written;
  ComPtr<IGeometry> asGeometry = envelope.As<IGeometry>();
  HRESULT hr = asGeometry ? converter->QueryJSONGeometry(asGeometry, -1, &written) : E_FAIL;
  if (FAILED(hr) || !written) return FAILED(hr) ? hr : E_FAIL;
  // The old extent is removed only after the new one has been written out successfully, so a
  // failed conversion leaves it in place.
  parameters->RemoveProperty(BString(L"extent"));
  if (FAILED(hr = parameters->AddObject(BString(L"extent"), written))) return hr;
  VARIANT_BOOL has = VARIANT_FALSE;
  // A position given in the request is kept; upperLeft is only the default.
  parameters->HasMember(BString(L"originPosition"), &has);
  if (!has) parameters->AddString(BString(L"originPosition"), BString(L"upperLeft"));
  return S_OK;
}

}  // namespace ovra
