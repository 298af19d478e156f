// The JSON of one layer or standalone table of a mobile map or mobile scene: local data by item path,
// the keys every mobile layer has, tables, groups, annotation and dimension layers, scene feature layers.
#pragma once

#include <string>

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// The layer's JSON in a new object, or an empty wrapper when the layer is left out. A written layer is
// remembered under its definition, and its (URI, "id") pair goes to the URI-to-mobile-item-id map and the
// Tolvex paths.
Kesh::JSONWrapper::JSONObj WriteMobileLayerEntry(JSONWebConverter& converter, ICIMLayerDefinition* layer,
                                                 IUnknown* mapResolver);

// Fills `json` by the layer's kind; false leaves the layer out.
bool WriteMobileLayerJSON(JSONWebConverter& converter, ICIMLayerDefinition* layer, IUnknown* mapResolver,
                          const Kesh::JSONWrapper::JSONObj& json);

// "id", "title", "visibility", "layerType", "opacity", the refresh interval, "mode" and the scale range.
void WriteMobileLayerCommon(JSONWebConverter& converter, ICIMLayerDefinition* layer,
                            const Kesh::JSONWrapper::JSONObj& json);

// A standalone table: a service table through the web table writer, a local one by item path.
void WriteMobileTableJSON(JSONWebConverter& converter, ICIMStandaloneTableDefinition* table,
                          const Kesh::JSONWrapper::JSONObj& json);

// "layerDefinition" with "definitionExpression" of the feature table of a layer (or of a table definition
// itself) and the ranges it offers; nothing without a table.
void WriteMobileLayerDefinition(IUnknown* definition, const Kesh::JSONWrapper::JSONObj& json);

void WriteMobileDimensionLayer(JSONWebConverter& converter, ICIMDimensionLayerDefinition* layer,
                               const Kesh::JSONWrapper::JSONObj& json);

void WriteMobileSceneFeatureLayer(JSONWebConverter& converter, ICIMGeoFeatureLayerDefinition* layer,
                                  IUnknown* mapResolver, const Kesh::JSONWrapper::JSONObj& json);

}  // namespace ovra
