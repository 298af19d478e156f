// Floor-aware maps: "mapFloorInfo" and the floor filter widget.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace ovra {

class JSONWebConverter;

// The map's floor-aware properties, made and stored when it has none; null without a map.
ComPtr<ICIMFloorAwareMapProperties> GetOrCreateFloorAwareProperties(ICIMMapDefinition* map);

// "mapFloorInfo" ("siteLayer", "facilityLayer", "levelLayer") as the map's floor-aware properties,
// the layers found by their web map "layerId". An entry without "layerId" leaves empty properties.
void ReadMapFloorInfo(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& mapFloorInfo,
                      ICIMMapDefinition* map);

// The "floorFilter" widget as a CIM floor filter.
ComPtr<ICIMFloorFilter> ReadFloorFilterWidget(const Kesh::JSONWrapper::JSONObj& floorFilter);

}  // namespace ovra
