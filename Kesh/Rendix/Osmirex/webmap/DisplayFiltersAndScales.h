// Small readers the common and feature layer readers apply: the visible scale range (a
// visibility distance range in a web scene), the floor field of floor-aware layers and the
// display filters of feature layers. Keys of the wrong kind count as absent.
#pragma once

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// "minScale" (else "layerDefinition.minScale" as an integer) and the same for "maxScale":
// the layer's scales, or in a web scene its 3D visibility distances (value /
// LayerUtil::c_magicDistanceToScaleFactor); a web scene layer without 3D properties gets
// them with both distances -1 first. Non-finite values count as absent.
void ReadLayerScaleRange(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                         ICIMLayerDefinition* cimLayer);

// "layerDefinition.floorInfo.floorField" as the floor settings of the layer's display table,
// else of a scene layer's; nothing without a floor field.
void ReadLayerFloorField(const Kesh::JSONWrapper::JSONObj& layer, ICIMLayerDefinition* cimLayer);

// "layerDefinition.displayFilterInfo": the active filter, the mode ("manual" 0, "scale" 1, any
// letter case; anything else disables the filters and is manual) and the filters, which
// replace the layer's list. Feature layers only.
void ReadDisplayFilters(const Kesh::JSONWrapper::JSONObj& layer, ICIMLayerDefinition* cimLayer);

// One entry of "filters" ("id", "minScale", "maxScale", "where") appended to `filters`;
// nothing for an empty object.
void ReadDisplayFilter(const Kesh::JSONWrapper::JSONObj& filter, IArrayOfCIMDisplayFilter* filters);

}  // namespace ovra
