#include "webmap/MobileFloorLayerReferences.h"

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <ole/comptr.h>

#include "webmap/JSONWebConverter.h"

namespace ovra {

namespace {

ComPtr<IJSONObject> ChildObject(IJSONObject* json, const wchar_t* key) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!json || FAILED(json->GetChild(BString(key), child.GetAddressOf(), &found)) || !found) return nullptr;
  return child;
}

}  // namespace

void WriteMobileFloorLayerReferences(JSONWebConverter& converter, IJSONObject* map) {
  ComPtr<IJSONObject> floorInfo = ChildObject(map, L"mapFloorInfo");
  if (!floorInfo) return;
  ComPtr<IJSONObject> facility = ChildObject(floorInfo.get(), L"facilityLayer");
  ComPtr<IJSONObject> level = ChildObject(floorInfo.get(), L"levelLayer");
  if (!facility || !level) return;
  if (ComPtr<IJSONObject> site = ChildObject(floorInfo.get(), L"siteLayer")) ReplaceFloorLayerUri(converter, site.get());
  ReplaceFloorLayerUri(converter, facility.get());
  ReplaceFloorLayerUri(converter, level.get());
}

void ReplaceFloorLayerUri(JSONWebConverter& converter, IJSONObject* floorLayer) {
  if (!floorLayer) return;
  BString uri;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(floorLayer->GetString(BString(L"layerUri"), &uri, &found)) || !found || uri.IsEmpty()) return;
  // The map compares its keys without regard to case.
  const auto& ids = converter.MobileItemIdsByLayerURI();
  const auto match = ids.find(uri.str());
  if (match == ids.end() || match->second.empty()) return;
  if (FAILED(floorLayer->RemoveProperty(BString(L"layerUri")))) return;
  floorLayer->AddString(BString(L"layerId"), BString(match->second.c_str()));
}

}  // namespace ovra
