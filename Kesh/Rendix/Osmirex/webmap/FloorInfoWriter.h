// Floor-aware maps: "mapFloorInfo" of the document, "floorInfo.floorField" of layers, and the host's field
// maps applied to a layer's field descriptions.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace ovra {

class JSONWebConverter;

// "mapFloorInfo" with "siteLayer", "facilityLayer" and "levelLayer"; nothing without facility and level layers.
void WriteMapFloorInfo(ComPtr<ICIMFloorAwareMapProperties> settings, IJSONObject* document);

// "floorField" in the layer JSON's "floorInfo" when the layer's floor field is one of its data's fields.
void WriteLayerFloorInfo(JSONWebConverter& converter, ICIMLayerDefinition* layer, IUnknown* mapResolver,
                         const Kesh::JSONWrapper::JSONObj& layerJSON);

// Renames the descriptions by the field map the host gave for the definition's URI ("WebMapLayerFieldMaps").
void ApplyLayerFieldMap(JSONWebConverter& converter, ICIMDefinition* definition,
                        IArrayOfCIMFieldDescription* descriptions);

}  // namespace ovra
