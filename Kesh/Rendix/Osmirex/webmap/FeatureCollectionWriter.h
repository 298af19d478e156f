// The "layerDefinition" block a feature collection shares with a feature layer: name, geometry type,
// object-id field, fields, templates or types, drawing and elevation info.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <Tabulon/Fields.h>
#include <Tabulon/Table.h>

namespace ovra {

class JSONWebConverter;

// Writes the shared layer definition of `layer` into `target`; nothing when either is empty. `table`
// (a feature class) and `recordSetOptions` are optional; the options only shape "fields".
void WriteFeatureCollectionLayerDefinition(JSONWebConverter& converter, ICIMLayerDefinition* layer,
                                           Kesh::JSONWrapper::JSONObj target, ITable* table,
                                           IPropertySet* recordSetOptions, bool writeDrawingInfo);

// One editing template in web form: "name", "description", "prototype" and "drawingTool". When
// `typeField` and `typeValue` are given, the default value of that field (any case) goes to `typeValue`.
Kesh::JSONWrapper::JSONObj WriteFeatureTemplate(ICIMEditingTemplate* editingTemplate, IFields* fields,
                                                const wchar_t* typeField, VARIANT* typeValue);

// The "drawingTool" text of a drawing tool id (any case); empty for an empty or unknown id.
const wchar_t* DrawingToolName(const wchar_t* toolId);

// The geometry type names of the geometry JSON format; empty for types it has no name for.
const wchar_t* GeometryTypeName(LONG type);

// Slot 36: a new JSON object (made by `create`, the JSON object class when null) holding the layer
// definition; E_OUTOFMEMORY when it cannot be made.
HRESULT ConvertLayerToFeatureCollection(JSONWebConverter& converter, ICIMLayerDefinition* layer, IJSONObject** json,
                                        ITable* table, IPropertySet* recordSetOptions,
                                        ComPtr<IJSONObject> (*create)() = nullptr);

}  // namespace ovra
