// The "layerDefinition" of feature layers and indexed scene layers, and the feature keys beside it.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Tabulon/Table.h>

#include "webmap/LayerTypeClassification.h"

namespace ovra {

class JSONWebConverter;

// Fills the layer definition of a feature layer (map notes layers with `table`, their feature class)
// and "subtypeCode", popup, "showLabels", "showLegend" and display filters beside it.
void WriteFeatureLayerDefinition(JSONWebConverter& converter, ICIMGeoFeatureLayerDefinition* layer, ITable* table,
                                 IUnknown* mapResolver, Kesh::JSONWrapper::JSONObj json);

// The layer definition of a 3D object, point or mesh scene layer, and its popup unless `popup` is false
// (building sublayers write theirs only with a map resolver).
void WriteIndexedSceneLayerDefinition(JSONWebConverter& converter, ICIMIndexedSceneLayerDefinition* layer,
                                      IUnknown* mapResolver, Kesh::JSONWrapper::JSONObj json, bool popup = true);

// The kind writer of the operational layer writer for layers of `kind` that are no image service, WMS
// or point cloud layer: indexed scene layers to their writer, feature-based layers (except map notes,
// written with their feature class elsewhere) to WriteFeatureLayerDefinition; building scene and voxel
// layers are left to their own writers.
void WriteLayerKindDefinition(JSONWebConverter& converter, ICIMLayerDefinition* layer, WebLayerKind kind,
                              IUnknown* mapResolver, Kesh::JSONWrapper::JSONObj json);

}  // namespace ovra
