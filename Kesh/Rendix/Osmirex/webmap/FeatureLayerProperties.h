// The members of the web layer that belong to the CIM kinds drawing features: feature layers
// of services and files (renderer, labels, data source settings, display field, definition
// expression, field overrides, spatial filter, elevation, templates, display filters), scene
// service layers, and map service and WMS layers, which hand on to their sublayer readers.
// Only a spatial filter without its geometry type is reported (message 7114).
#pragma once

#include <map>
#include <string>

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

void ReadGeoFeatureLayerProperties(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                                   ICIMGeoFeatureLayerDefinition* cimLayer);
// The two fixed settings of every feature layer read from a web map.
void PutFixedFeatureSettings(ICIMFeatureLayerDefinition* layer);

void ReadFeatureLayerProperties(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                                ICIMFeatureLayerDefinition* cimLayer);
void ReadSceneLayerProperties(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                              ICIMIndexedSceneLayerDefinition* cimLayer);
void ReadServiceLayerProperties(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& layer,
                                ICIMServiceLayerDefinition* cimLayer);

// "fieldOverrides" over a table's field descriptions: the named fields, visible, in override
// order, then the rest by name (ordinal), hidden. Null when the array cannot be made.
ComPtr<IArrayOfCIMFieldDescription> ApplyFieldOverrides(IArrayOfCIMFieldDescription* fields,
                                                        const Kesh::JSONWrapper::JSONArr& overrides);

// One override: a "name" still in `remaining` moves that field, visible, to `result`.
void ApplyFieldOverride(std::map<std::wstring, ComPtr<ICIMFieldDescription>>& remaining,
                        IArrayOfCIMFieldDescription* result, const Kesh::JSONWrapper::JSONObj& override);

// The display field a layer falls back to among its field descriptions: a text field whose
// name holds "name" (any case), else the first text field, else the object id field.
std::wstring DefaultDisplayFieldOf(IArrayOfCIMFieldDescription* fields);

}  // namespace ovra
