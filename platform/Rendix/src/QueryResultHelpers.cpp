// The query answers' helpers: the result type keyword and the GeoJSON form of an extent.
#include <cwctype>
#include <string>

#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>

#include "Rendix/MapServiceHelpers.h"

namespace MapServiceHelpers {
namespace {

bool EqualsNoCase(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b)
    if (std::towlower(*a) != std::towlower(*b)) return false;
  return !*a && !*b;
}

}  // namespace

long ResultTypeOptionStringToEnum(const wchar_t* text) {
  if (!text) return -1;
  if (EqualsNoCase(text, L"none")) return kResultTypeNone;
  if (EqualsNoCase(text, L"tile")) return kResultTypeTile;
  if (EqualsNoCase(text, L"standard")) return kResultTypeStandard;
  return -1;
}

HRESULT AddGeoJSONExtent(ISpatialReference* sr, IEnvelope* extent, IJSONObject* object) {
  if (!extent || !object) return E_POINTER;
  VARIANT_BOOL empty = VARIANT_TRUE;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  if (FAILED(extent->get_IsEmpty(&empty)) || empty || FAILED(extent->QueryCoords(&xmin, &ymin, &xmax, &ymax)))
    return E_INVALIDARG;
  ComPtr<IJSONArray> bbox;
  HRESULT hr = object->CreateMemberArray(BString(L"bbox"), &bbox);
  if (FAILED(hr) || !bbox) return FAILED(hr) ? hr : E_FAIL;
  for (double value : {xmin, ymin, xmax, ymax})
    if (FAILED(hr = bbox->AddDouble(value))) return hr;
  LONG code = 0;
  if (!sr || FAILED(sr->get_FactoryCode(&code)) || code <= 0) return S_OK;
  ComPtr<IJSONObject> crs, properties;
  if (FAILED(hr = object->CreateMemberObject(BString(L"crs"), &crs)) || !crs) return FAILED(hr) ? hr : E_FAIL;
  crs->AddString(BString(L"type"), BString(L"name"));
  if (FAILED(hr = crs->CreateMemberObject(BString(L"properties"), &properties)) || !properties)
    return FAILED(hr) ? hr : E_FAIL;
  return properties->AddString(BString(L"name"), BString(L"EPSG:" + std::to_wstring(code)));
}

}  // namespace MapServiceHelpers
