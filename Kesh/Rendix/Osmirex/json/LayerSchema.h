// The data-schema steps of the layer document: attachments, then (after the parameter
// infos) popup type, display field, subtype members, fields, indexes, types, subtypes and
// relationships.
#pragma once

#include <map>
#include <string>

#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Servimo/MEMap.h>
#include <Tabulon/Table.h>

#include "json/JSONSerializerRendix.h"

namespace ovra {

// What the schema steps read of the layer, gathered by the layer document.
struct LayerSchemaFacts {
  ServiceInstance* instance = nullptr;
  long layerId = -1;
  ICIMFeatureLayerDefinition* featureDefinition = nullptr;  // may be null
  ICIMDisplayTableDefinition* tableDefinition = nullptr;    // may be null
  // The table definition is a raster layer's attribute table, not a feature layer's table.
  bool rasterTable = false;
  IFeatureClass* featureClass = nullptr;                    // may be null
  BString shapeFieldName, lengthFieldName, areaFieldName;
  JSONSerializerRendix::LayerOptions options;
  bool hasAttachments = false;  // set by WriteLayerAttachments
  // Read by the capability step.
  IMELayer* layer = nullptr;
  const wchar_t* capabilities = nullptr;
  const std::map<long, ComPtr<IUnknown>>* layerInfos = nullptr;  // may be null
  long descriptionId = -1;
  bool descriptionScaleSymbols = false;
  LONG shapeType = 0;
  bool hasZ = false, hasM = false;
  double minScale = 0, maxScale = 0, referenceScale = 0;
  BString unitsText;
  ComPtr<IUnit> unit;  // of the source spatial reference; null when it has none
  const JSONSerializerRendix* serializer = nullptr;  // writes the unit
  bool timeReferenceMissing = false;  // set by WriteLayerTimeInfo
};

// "timeInfo", "rangeInfos" and "floorInfo".
void WriteLayerTimeAndRanges(LayerSchemaFacts& facts, IJSONObject* out);
// "parameterInfos", when the table definition holds a query parameter.
void WriteLayerParameterInfos(LayerSchemaFacts& facts, IJSONObject* out);
// "canModifyLayer" through "supportsDynamicLegends".
void WriteLayerCapabilities(LayerSchemaFacts& facts, IJSONObject* out);
// The capability list without its "Data" items (any letter case), and whether it held one.
std::wstring LayerCapabilityList(const wchar_t* capabilities, bool* hasData);

// "hasAttachments", "attachmentProperties" and "attachmentFields".
void WriteLayerAttachments(LayerSchemaFacts& facts, IJSONObject* out);
// "htmlPopupType" through "relationships".
void WriteLayerSchema(LayerSchemaFacts& facts, IJSONObject* out);

}  // namespace ovra
