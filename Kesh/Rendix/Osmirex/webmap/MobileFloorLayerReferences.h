// The floor layers of a mobile map's "mapFloorInfo" named by the ids of their written layers.
#pragma once

#include <Mervel/JSONWrapper.h>

namespace ovra {

class JSONWebConverter;

// "siteLayer", "facilityLayer" and "levelLayer" of "mapFloorInfo" get "layerId" in place of "layerUri";
// nothing unless both "facilityLayer" and "levelLayer" are there.
void WriteMobileFloorLayerReferences(JSONWebConverter& converter, IJSONObject* map);

// One floor layer: "layerUri" replaced by "layerId" when its layer was written; unchanged otherwise.
void ReplaceFloorLayerUri(JSONWebConverter& converter, IJSONObject* floorLayer);

}  // namespace ovra
