// Layer and map range infos and the clipping area of a web scene.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace ovra {

class JSONWebConverter;

// [min, max] as a CIM range; null for an empty array; a single element gives max = min.
ComPtr<ICIMValueRange> ReadRangeExtent(const Kesh::JSONWrapper::JSONArr& extent);

// One "rangeInfos" element as a new CIM layer range.
ComPtr<ICIMLayerRange> ReadLayerRangeInfo(const Kesh::JSONWrapper::JSONObj& rangeInfo);

// The layer JSON's "layerDefinition.rangeInfos" appended to the layer's range list: on a feature
// layer's feature table, an image service layer's table (else its own list, when it has one), a
// table definition's own list. Other layers keep no ranges.
void ReadLayerRangeInfos(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                         ICIMLayerDefinition* cimLayer);

// "mapRangeInfo": the active range name on every layer of `layerDefinitions` that keeps ranges,
// and the map's range slider (full and current range, the first layer whose matching range has
// an alias expression).
void ReadMapRangeInfo(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& mapRangeInfo, ICIMMap* map,
                      IArrayOfCIMDefinition* layerDefinitions);

// The web scene's "clippingArea" ("clip", "geometry" envelope) as the map's clipping switch and
// polygon; in a global scene the envelope is projected to the default global spatial reference.
void ReadClippingArea(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& webScene,
                      ICIMMapDefinition* map);

}  // namespace ovra
