/*
 * Reads geometries and extents from request parameters, given as JSON or as comma-separated text.
 * CornersFromText does the text work for both EnvelopeFromText and IsEmptyOrReversedEnvelope.
 * ReadParameterGeometry tries the JSON object first and the text form only for envelopes, then
 * makes sure that the result has a spatial reference if the map offers one.
 */
#include "rest/ParameterGeometry.h"

#include <Formix/ClassIds.h>
#include <Qzbase/BString.h>
#include <Qzbase/StringToValue.h>

#include "frame/TypedCreators.h"

namespace ovra {

long ParameterGeometryTypeCode(const wchar_t* name) {
  static const wchar_t* const kNames[] = {L"ovraGeometryPoint", L"ovraGeometryMultipoint", L"ovraGeometryPolyline",
                                          L"ovraGeometryPolygon", L"ovraGeometryEnvelope"};
  // A null name matches nothing and ends at the fallback 1, the code for a point.
  for (long i = 0; i < 5; ++i)
    if (name && QzCompareNoCase(name, kNames[i]) == 0) return i + 1;
  return 1;
}

namespace {

// The first four comma-separated numbers of `text`; false with fewer or with one that does
// not read.
bool CornersFromText(const wchar_t* text, double (&corners)[4]) {
  if (!text || !*text) return false;
  std::wstring all(text);
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    // After the last item start lies one past the end: "1,2,3" has size 5, start becomes 6 and the
    // fourth item is refused. Items after the fourth are not looked at.
    if (start > all.size()) return false;
    size_t end = all.find(L',', start);
    if (end == std::wstring::npos) end = all.size();
    if (!Qz::StringToValue(all.substr(start, end - start).c_str(), L'.', L'-', &corners[i])) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

ComPtr<IEnvelope> EnvelopeFromText(const wchar_t* text) {
  double corners[4] = {0, 0, 0, 0};
  if (!CornersFromText(text, corners)) return {};
  ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
  if (!envelope || FAILED(envelope->PutCoords(corners[0], corners[1], corners[2], corners[3]))) return {};
  return envelope;
}

// The object is used when given, the text otherwise. False also covers an extent that cannot be
// read, so it does not prove that the extent is usable.
bool IsEmptyOrReversedEnvelope(IJSONObject* object, const wchar_t* text) {
  double corners[4] = {0, 0, 0, 0};
  if (object) {
    const wchar_t* names[4] = {L"xmin", L"ymin", L"xmax", L"ymax"};
    for (int i = 0; i < 4; ++i) {
      VARIANT_BOOL found = VARIANT_FALSE;
      if (FAILED(object->GetDouble(BString(names[i]), &corners[i], &found)) || !found) return false;
    }
  } else if (!CornersFromText(text, corners)) {
    return false;
  }
  // Equality counts as empty: xmin 5 with xmax 5 gives true.
  return corners[0] >= corners[2] || corners[1] >= corners[3];
}

namespace {

// A reference counts as undefined when it is null or an unknown coordinate system.
bool IsUndefined(ISpatialReference* sr) {
  return !sr || ComPtr<IUnknown>(sr).As<IUnknownCoordinateSystem>();
}

}  // namespace

ParameterGeometryResult ReadParameterGeometry(IJSONObject* parameter, long typeCode, IJSONConverterGeometry* converter,
                                              ISpatialReference* mapSr, ComPtr<IGeometry>& geometry) {
  geometry.Reset();
  ComPtr<IJSONObject> json;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (SUCCEEDED(parameter->GetChild(BString(L"geometry"), &json, &found)) && found && json) {
    if (!converter || FAILED(converter->ToGeometry(json.get(), typeCode, 0, &geometry)) || !geometry) {
      geometry.Reset();
      return ParameterGeometryResult::ConversionFailed;
    }
    ComPtr<ISpatialReference> own;
    geometry->get_SpatialReference(&own);
    // A shape that cannot be taken into the map's reference is refused like bad JSON.
    if (!IsUndefined(own.get()) && mapSr && !IsUndefined(mapSr) && FAILED(geometry->Project(mapSr))) {
      geometry.Reset();
      return ParameterGeometryResult::ConversionFailed;
    }
  } else if (typeCode != 5) {
    return ParameterGeometryResult::Missing;
  } else {
    BString text;
    VARIANT_BOOL has = VARIANT_FALSE;
    if (SUCCEEDED(parameter->GetString(BString(L"geometry"), text.Out(), &has)) && has && !text.IsEmpty()) {
      ComPtr<IEnvelope> envelope = EnvelopeFromText(text.c_str());
      if (envelope) geometry = envelope.As<IGeometry>();
    }
  }
  if (geometry) {
    ComPtr<ISpatialReference> own;
    geometry->get_SpatialReference(&own);
    // The map's reference is only assigned and no coordinate changes: the numbers are taken to be
    // in map units already.
    if (IsUndefined(own.get()) && mapSr) geometry->putref_SpatialReference(mapSr);
  }
  return ParameterGeometryResult::Read;
}

}  // namespace ovra
