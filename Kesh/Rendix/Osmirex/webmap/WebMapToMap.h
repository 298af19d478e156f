// Map-level steps of the web map entry that other conversions share.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// "background", else "mapOptions.background": its "color" through the converter's own colour entry becomes
// the map's background colour (null for a background without a readable one).
void ApplyBackgroundColor(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONObj& webMap,
                          ICIMMapDefinition* map);

// The label engine's general placement properties of a new web map, on the document's first map definition.
void SetDefaultCorvanePlacement(ICIMMapDocument* document);

}  // namespace ovra
