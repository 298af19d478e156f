// The data-schema steps of the layer document: attachments, then (after the parameter
// infos) popup type, display field, subtype members, fields, indexes, types, subtypes and
// relationships.
#pragma once

#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Tabulon/Table.h>

#include "json/JSONSerializerRendix.h"

namespace ovra {

// What the schema steps read of the layer, gathered by the layer document.
struct LayerSchemaFacts {
  ServiceInstance* instance = nullptr;
  long layerId = -1;
  ICIMFeatureLayerDefinition* featureDefinition = nullptr;  // may be null
  ICIMDisplayTableDefinition* tableDefinition = nullptr;    // may be null
  IFeatureClass* featureClass = nullptr;                    // may be null
  BString shapeFieldName, lengthFieldName, areaFieldName;
  JSONSerializerRendix::LayerOptions options;
  bool hasAttachments = false;  // set by WriteLayerAttachments
};

// "hasAttachments", "attachmentProperties" and "attachmentFields".
void WriteLayerAttachments(LayerSchemaFacts& facts, IJSONObject* out);
// "htmlPopupType" through "relationships".
void WriteLayerSchema(LayerSchemaFacts& facts, IJSONObject* out);

}  // namespace ovra
