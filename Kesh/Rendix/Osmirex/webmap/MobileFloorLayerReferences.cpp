/*
 * Swaps the layer URIs in a map's floor information for the ids of the written entries. The ids
 * come from the converter's MobileItemIdsByLayerURI, which WriteMobileLayerEntry fills, so the
 * layers have to be written before this runs. A floor layer without a known id keeps its URI.
 */
#include "webmap/MobileFloorLayerReferences.h"

#include <Mervel/JSONWrapper.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <ole/comptr.h>

#include "webmap/JSONWebConverter.h"

namespace ovra {

void WriteMobileFloorLayerReferences(JSONWebConverter& converter, IJSONObject* map) {
  if (!map) return;
  const Kesh::JSONWrapper::JSONObj floorInfo = Kesh::JSONWrapper::JSONObj(map).GetChild(L"mapFloorInfo");
  if (!floorInfo) return;
  const Kesh::JSONWrapper::JSONObj facility = floorInfo.GetChild(L"facilityLayer");
  const Kesh::JSONWrapper::JSONObj level = floorInfo.GetChild(L"levelLayer");
  if (!facility || !level) return;
  if (const Kesh::JSONWrapper::JSONObj site = floorInfo.GetChild(L"siteLayer")) ReplaceFloorLayerUri(converter, site.Get());
  ReplaceFloorLayerUri(converter, facility.Get());
  ReplaceFloorLayerUri(converter, level.Get());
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
  // The id is looked up before anything is removed, so a miss leaves the entry whole. The removal
  // has to succeed before "layerId" is added, so that one floor layer does not carry both keys.
  if (FAILED(floorLayer->RemoveProperty(BString(L"layerUri")))) return;
  floorLayer->AddString(BString(L"layerId"), BString(match->second.c_str()));
}

}  // namespace ovra
