// The sublayers of a map service layer in its web map layer: the visible ids, the entries that
// carry overrides (a definition expression or a floor field) and the dynamic layers rebuilt from
// their stored JSON. Group sublayers are written as their members, recursively.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// Time animation, "layers" and "visibleLayers" of the layer; nothing without a layer or object.
void WriteServiceSublayers(JSONWebConverter& converter, ICIMMapServiceLayerDefinition* layer,
                           Kesh::JSONWrapper::JSONObj json, bool hasItemId);

// One sublayer (a group: its members) into the ordinary or the dynamic entries (the latter
// made on first use); the flags tell whether an expression or a floor field was written.
void WriteServiceSublayer(JSONWebConverter& converter, ICIMMapServiceLayerDefinition* layer, ICIMSubLayer* sublayer,
                          bool hasItemId, Kesh::JSONWrapper::JSONArr& entries, Kesh::JSONWrapper::JSONArr& dynamic,
                          Kesh::JSONWrapper::JSONObj& json, bool& expressionWritten, bool& floorFieldWritten);

}  // namespace ovra
