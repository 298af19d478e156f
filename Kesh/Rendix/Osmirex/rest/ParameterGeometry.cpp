#include "rest/ParameterGeometry.h"

#include <Formix/ClassIds.h>
#include <Qzbase/BString.h>
#include <Qzbase/StringToValue.h>

#include "frame/TypedCreators.h"

namespace ovra {

long ParameterGeometryTypeCode(const wchar_t* name) {
  static const wchar_t* const kNames[] = {L"ovraGeometryPoint", L"ovraGeometryMultipoint", L"ovraGeometryPolyline",
                                          L"ovraGeometryPolygon", L"ovraGeometryEnvelope"};
  for (long i = 0; i < 5; ++i)
    if (name && QzCompareNoCase(name, kNames[i]) == 0) return i + 1;
  return 1;
}

ComPtr<IEnvelope> EnvelopeFromText(const wchar_t* text) {
  if (!text || !*text) return {};
  std::wstring all(text);
  double corners[4] = {0, 0, 0, 0};
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    if (start > all.size()) return {};
    size_t end = all.find(L',', start);
    if (end == std::wstring::npos) end = all.size();
    if (!Qz::StringToValue(all.substr(start, end - start).c_str(), L'.', L'-', &corners[i])) return {};
    start = end + 1;
  }
  ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
  if (!envelope || FAILED(envelope->PutCoords(corners[0], corners[1], corners[2], corners[3]))) return {};
  return envelope;
}

namespace {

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
    if (IsUndefined(own.get()) && mapSr) geometry->putref_SpatialReference(mapSr);
  }
  return ParameterGeometryResult::Read;
}

}  // namespace ovra
