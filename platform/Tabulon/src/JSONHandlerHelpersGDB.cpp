/*
 * Turns the text and JSON parameters of a feature query into the objects that a query filter
 * holds. ParseQueryFilter is the main path: it reads the members of one JSON object and sends
 * object ids through ConstructFIDSet, the relation name through ParseSpatialRel and the output
 * reference through ParseSpatialReference. The list parsers build into a local pointer and hand it
 * out only on success, so a caller never receives a half-filled list. Input that is missing is
 * kept apart from input that is malformed: the first gives S_FALSE or an empty result, the second
 * a reported E_INVALIDARG.
 */
#include "Tabulon/JSONHandlerHelpersGDB.h"

#include <cerrno>
#include <cmath>
#include <cwctype>
#include <cwchar>
#include <vector>

#include <ole/comptr.h>
#include <ole/numbers.h>

#include <Qzbase/BString.h>
#include <Qzbase/Variant.h>
#include <Qzbase/ClassRegistry.h>
#include <Formix/ErrorReport.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/JSONDeserializerGdbImpl.h"

namespace JSONHandlerHelpersGDB {
namespace {

// Reports against IQueryFilter, whichever part of the input was refused, so that the query parsers
// share one error source.
HRESULT Refuse(const std::wstring& message) { return formix::ReportError(E_INVALIDARG, IID_IQueryFilter, message, L"Tabulon"); }

}  // namespace

// Null or blank text gives an empty set and S_OK. Blanks and tabs around an id are dropped, so "
// 1, 2 " gives 1 and 2. One bad item fails the whole call and leaves *out null.
HRESULT ConstructFIDSet(const wchar_t* text, IFIDSet** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IFIDSet> set;
  HRESULT hr = QzCreateInstance(tabulon::CLSID_FIDSet, nullptr, 23, IID_IFIDSet, set.OutVoid());
  if (FAILED(hr)) return hr;
  std::wstring s = text ? text : L"";
  size_t start = 0;
  bool any = s.find_first_not_of(L" \t") != std::wstring::npos;
  // The bound includes s.size() so that a trailing comma is noticed: in "1," the second pass
  // starts at 2, which equals the size, finds an empty item and refuses it.
  while (any && start <= s.size()) {
    size_t comma = s.find(L',', start);
    std::wstring item = s.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    size_t b = item.find_first_not_of(L" \t"), e = item.find_last_not_of(L" \t");
    item = b == std::wstring::npos ? L"" : item.substr(b, e - b + 1);
    wchar_t* end = nullptr;
    // wcstoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
    // make a good id look out of range.
    errno = 0;
    long long id = item.empty() ? 0 : std::wcstoll(item.c_str(), &end, 10);
    // The empty test has to come first: for an empty item wcstoll was not called and end is still
    // null. The test on *end refuses items with trailing characters, such as "12a".
    if (item.empty() || *end != 0 || errno == ERANGE) {
      return formix::ReportError(E_INVALIDARG, IID_IFIDSet, L"\"" + item.substr(0, 40) + L"\" is not an object id.", L"Tabulon");
    }
    set->Add(id);
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  *out = set.Detach();
  return S_OK;
}

// The position in the table is the type number, so the order of the names must not change. Type 4
// gives ovraFieldTypeString; a number outside 0 to 16 falls back to the blob name instead of
// failing.
const wchar_t* FieldsTypeToString(int type) {
  static const wchar_t* const names[] = {
      L"ovraFieldTypeSmallInteger", L"ovraFieldTypeInteger",  L"ovraFieldTypeSingle",   L"ovraFieldTypeDouble",
      L"ovraFieldTypeString",       L"ovraFieldTypeDate",     L"ovraFieldTypeOID",      L"ovraFieldTypeGeometry",
      L"ovraFieldTypeBlob",         L"ovraFieldTypeRaster",   L"ovraFieldTypeGUID",     L"ovraFieldTypeGlobalID",
      L"ovraFieldTypeXML",          L"ovraFieldTypeBigInteger", L"ovraFieldTypeDateOnly", L"ovraFieldTypeTimeOnly",
      L"ovraFieldTypeTimestampOffset"};
  return type >= 0 && type <= 16 ? names[type] : L"ovraFieldTypeBlob";
}

// Blank or null text means no reference was asked for: S_FALSE with *out null. Text that starts
// with a brace is read as JSON and anything else as a numeric code, so "4326" goes to the factory.
// The converter and the factory are each checked only on the branch that uses them, and a caller
// may pass null for the one it does not need.
HRESULT ParseSpatialReference(IJSONConverterGeometry* converter, const wchar_t* text, ISpatialReferenceFactory2* factory,
                              ISpatialReference** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::wstring s = text ? text : L"";
  size_t b = s.find_first_not_of(L" \t\r\n");
  if (b == std::wstring::npos) return S_FALSE;
  s = s.substr(b);
  if (s[0] == L'{') {
    if (!converter) return E_POINTER;
    return converter->ReadSpatialReferenceText(BString(s), out);
  }
  wchar_t* end = nullptr;
  long code = std::wcstol(s.c_str(), &end, 10);
  while (end && (*end == L' ' || *end == L'\t' || *end == L'\r' || *end == L'\n')) ++end;
  // Trailing white space has been skipped by now, so "4326 " passes while "4326;1" stops at the
  // semicolon and is refused. Text without digits leaves end at its first character and fails the
  // same test. Zero and negative codes are refused too.
  if (!end || *end != 0 || code <= 0 || code > 0x7FFFFFFF) {
    return formix::ReportError(E_INVALIDARG, IID_ISpatialReference, L"\"" + s.substr(0, 80) + L"\" is not a spatial reference.", L"Tabulon");
  }
  if (!factory) return E_POINTER;
  return factory->CreateSpatialReference(static_cast<LONG>(code), out);
}

// Looks the value up under key and then follows the form it has. A missing member and a JSON null
// both give S_FALSE, a nested object goes to the converter, and other values are turned to text
// and handled by the overload above.
HRESULT ParseSpatialReference(IJSONConverterGeometry* converter, IJSONObject* input, const wchar_t* key,
                              ISpatialReferenceFactory2* factory, ISpatialReference** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!input) return E_POINTER;
  Variant value;
  VARIANT_BOOL found = VARIANT_FALSE;
  input->GetValue(BString(key), &value, &found);
  if (!found || value.vt == VT_NULL) return S_FALSE;
  if (value.vt == VT_UNKNOWN) {
    ComPtr<IJSONObject> object;
    // An object value that does not answer IJSONObject, such as an array, is refused here rather
    // than turned into text.
    if (!value.punkVal || FAILED(value.punkVal->QueryInterface(IID_IJSONObject, object.OutVoid()))) {
      return formix::ReportError(E_INVALIDARG, IID_ISpatialReference, L"\"" + std::wstring(key) + L"\" is not a spatial reference.", L"Tabulon");
    }
    if (!converter) return E_POINTER;
    return converter->ToSpatialReference(object, out);
  }
  return ParseSpatialReference(converter, value.ToString().c_str(), factory, out);
}

// The match is exact, including case, and *rel is written only when a name matches, so a caller's
// default survives a failure.
HRESULT ParseSpatialRel(BSTR name, LONG* rel) {
  if (!rel) return E_POINTER;
  static const wchar_t* const names[] = {L"ovraSpatialRelIntersects", L"ovraSpatialRelEnvelopeIntersects",
                                         L"ovraSpatialRelIndexIntersects", L"ovraSpatialRelTouches",
                                         L"ovraSpatialRelOverlaps", L"ovraSpatialRelCrosses",
                                         L"ovraSpatialRelWithin", L"ovraSpatialRelContains", L"ovraSpatialRelRelation"};
  std::wstring n = BString(name).str();
  // The index is added to kSpatialRelIntersects, so the names must stay in the order of
  // consecutive relation values: ovraSpatialRelTouches at index 3 becomes kSpatialRelIntersects +
  // 3. The bound is the table's length and must grow with it.
  for (LONG i = 0; i < 9; ++i) {
    if (n == names[i]) {
      *rel = i + tabulon::kSpatialRelIntersects;
      return S_OK;
    }
  }
  return Refuse(L"\"" + n.substr(0, 80) + L"\" is not a spatial relation.");
}

// Applies the parts in the order where clause, object ids, geometry, output reference. The first
// error returns at once, and the parts already applied stay on the filter. Missing members leave
// the filter's own values as they were.
HRESULT ParseQueryFilter(IJSONConverterGeometry* converter, IJSONObject* input, ISpatialReferenceFactory2* factory,
                         const wchar_t* shapeField, IQueryFilter* filter) {
  if (!input || !filter || !converter) return E_POINTER;
  VARIANT_BOOL found = VARIANT_FALSE;
  BString text;
  input->GetString(BString(L"where"), &text, &found);
  HRESULT hr = found ? filter->put_WhereClause(text) : S_OK;
  if (FAILED(hr)) return hr;

  // Object ids: "1,2,3" or [1, 2, 3].
  Variant ids;
  input->GetValue(BString(L"objectIds"), &ids, &found);
  if (found && ids.vt != VT_NULL) {
    std::wstring list;
    ComPtr<IJSONArray> array;
    // An array is flattened to the comma form, [1, 2, 3] to "1,2,3", so both notations pass
    // through the checks in ConstructFIDSet. An empty array becomes empty text and puts an empty
    // set on the filter, which differs from leaving the member out.
    if (ids.vt == VT_UNKNOWN && ids.punkVal && SUCCEEDED(ids.punkVal->QueryInterface(IID_IJSONArray, array.OutVoid()))) {
      LONG count = 0;
      array->GetCount(&count);
      for (LONG i = 0; i < count; ++i) {
        LONGLONG id = 0;
        VARIANT_BOOL isNumber = VARIANT_FALSE;
        array->GetInt64(i, &id, &isNumber);
        if (!isNumber) return Refuse(L"\"objectIds\" holds something other than object ids.");
        list += (i ? L"," : L"") + std::to_wstring(id);
      }
    } else {
      list = ids.ToString();
    }
    ComPtr<IFIDSet> set;
    if (FAILED(hr = ConstructFIDSet(list.c_str(), &set))) return hr;
    // The ids belong to a separate interface, so a filter object that lacks it is refused instead
    // of silently dropping the ids.
    auto selection = ComPtr<IQueryFilter>(filter).As<IQueryFilterSelection>();
    if (!selection) return Refuse(L"The filter cannot hold object ids.");
    selection->putref_ObjectIds(set);
  }

  // The geometry, as JSON or as coordinates.
  Variant geometry;
  input->GetValue(BString(L"geometry"), &geometry, &found);
  if (found && geometry.vt != VT_NULL) {
    BString typeName;
    input->GetString(BString(L"geometryType"), &typeName, &found);
    LONG type = found ? JSONDeserializerGdbImpl::ToGeometryType(typeName) : formix::kGeometryNull;
    // kGeometryNull stands both for a type that was not given and for one that was not recognised.
    // Only the second is an error, which is why found is tested as well; without a type the
    // converter receives kGeometryNull.
    if (found && type == formix::kGeometryNull) return Refuse(L"\"" + typeName.str() + L"\" is not a geometry type.");
    ComPtr<IJSONObject> json;
    if (geometry.vt == VT_UNKNOWN && geometry.punkVal) geometry.punkVal->QueryInterface(IID_IJSONObject, json.OutVoid());
    std::wstring coordinates = json ? L"" : geometry.ToString();
    // Text with a brace in it is taken as JSON. Other text must be a plain coordinate list, which
    // is rewritten as JSON so that one converter call serves all the forms.
    if (!json && coordinates.find(L'{') == std::wstring::npos) {
      // "x,y" or "xmin,ymin,xmax,ymax".
      std::vector<double> values;
      size_t start = 0;
      while (start <= coordinates.size()) {
        size_t comma = coordinates.find(L',', start);
        std::wstring item = coordinates.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        wchar_t* end = nullptr;
        double v = ole::ParseDouble(item.c_str(), &end);
        while (end && std::iswspace(*end)) ++end;
        // Empty items, trailing characters and non-finite values are refused. As in
        // ConstructFIDSet, the loop bound lets a trailing comma show up as an empty item.
        if (item.empty() || !end || *end || !std::isfinite(v)) return Refuse(L"\"geometry\" holds no coordinates.");
        values.push_back(v);
        if (comma == std::wstring::npos) break;
        start = comma + 1;
      }
      // Two values make a point and four an envelope: "10,20" becomes {"x":10,"y":20}, and
      // "1,2,3,4" becomes xmin 1, ymin 2, xmax 3, ymax 4. Three values are refused.
      if (values.size() != 2 && values.size() != 4) return Refuse(L"\"geometry\" needs two or four coordinates.");
      const wchar_t* keys[] = {L"xmin", L"ymin", L"xmax", L"ymax"};
      const wchar_t* point[] = {L"x", L"y"};
      std::wstring made = L"{";
      for (size_t i = 0; i < values.size(); ++i) {
        // Seventeen significant digits are enough for a double to survive the trip through text
        // unchanged.
        std::wstring number = ole::FormatDoubleW(values[i], 'g', 17);
        made += (i ? L",\"" : L"\"") + std::wstring(values.size() == 2 ? point[i] : keys[i]) + L"\":" + number;
      }
      coordinates = made + L"}";
    }
    if (!json) {
      QzCreateInstance(CLSID_JSONObject, nullptr, 23, IID_IJSONObject, json.OutVoid());
      if (!json) return E_OUTOFMEMORY;
      if (FAILED(json->FromJSONString(BString(coordinates)))) return Refuse(L"\"geometry\" is not geometry JSON.");
    }
    ComPtr<IGeometry> shape;
    if (FAILED(hr = converter->ToGeometry(json, type, 0, &shape))) return hr;
    auto spatial = ComPtr<IQueryFilter>(filter).As<ISpatialFilter>();
    if (!spatial) return Refuse(L"The filter cannot hold a geometry.");
    if (FAILED(hr = spatial->putref_Geometry(shape))) return hr;
    // The relation and its parameter are read only when a geometry was given; without one they are
    // ignored. An empty relation name keeps the relation the filter already has.
    input->GetString(BString(L"spatialRel"), &text, &found);
    if (found && !text.IsEmpty()) {
      LONG rel = tabulon::kSpatialRelIntersects;
      if (FAILED(hr = ParseSpatialRel(text, &rel))) return hr;
      spatial->put_SpatialRel(rel);
    }
    input->GetString(BString(L"relationParam"), &text, &found);
    if (found) spatial->put_SpatialRelDescription(text);
  }

  ComPtr<ISpatialReference> out;
  // A missing outSR gives S_FALSE, which FAILED does not catch, so the null test on the next line
  // decides whether the filter is touched. A null shapeField stores the reference under an empty
  // field name.
  if (FAILED(hr = ParseSpatialReference(converter, input, L"outSR", factory, &out))) return hr;
  if (out) filter->putref_OutputSpatialReference(BString(shapeField ? shapeField : L""), out);
  return S_OK;
}

// Splits and trims like ConstructFIDSet but keeps empty items: "a,,b" gives three strings, the
// middle one empty, and "a," gives two. Null or blank text gives an empty list.
HRESULT ConstructStringArrayFromCSString(const wchar_t* text, IStringArray** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IStringArray> list;
  HRESULT hr = QzCreateInstance(CLSID_StringArray, nullptr, CLSCTX_ALL, IID_IStringArray, list.OutVoid());
  // A creation call that succeeds but yields no object is reported as lack of memory, so the code
  // below can rely on list.
  if (FAILED(hr) || !list) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  const std::wstring s = text ? text : L"";
  const bool any = s.find_first_not_of(L" \t") != std::wstring::npos;
  size_t start = 0;
  while (any && start <= s.size()) {
    const size_t comma = s.find(L',', start);
    std::wstring item = s.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
    const size_t b = item.find_first_not_of(L" \t"), e = item.find_last_not_of(L" \t");
    item = b == std::wstring::npos ? L"" : item.substr(b, e - b + 1);
    if (FAILED(hr = list->Add(BString(item.c_str())))) return hr;
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  *out = list.Detach();
  return S_OK;
}

}  // namespace JSONHandlerHelpersGDB
