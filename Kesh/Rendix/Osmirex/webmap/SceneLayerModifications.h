// The modification layer of an indexed scene layer: the polygons of its item resource ("modifications"
// of a mesh layer, "layerDefinition.polygonFilter.geometries" of the others) as a feature layer.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// The resource lies below the converter's base URI (paths that leave it are refused); the scene
// layer's JSON comes from its service through the URL fetch. E_POINTER without scene layer or
// collection; S_OK with nothing to read or after success; E_FAIL when a step fails, with the scene
// layer left without a modification layer.
HRESULT ReadSceneLayerModifications(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                                    ICIMIndexedSceneLayerDefinition* sceneLayer, IArrayOfCIMDefinition* collection);

}  // namespace ovra
