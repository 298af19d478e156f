/*
 * Writes single layers and standalone tables to JSON through two replaceable functions, and
 * records each written object on the converter. An entry makes an empty object, lets the current
 * writer fill it, and then remembers it under its definition along with its URI and "id". A layer
 * the writer refuses gets a warning instead of a record. ScopedLayerEntryWriters swaps the
 * functions for a time and puts the old ones back.
 */
#include "webmap/LayerEntryWriter.h"

#include <Mervel/CIMValues.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "webmap/GroupAndTableWriters.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/LayerTypeClassification.h"
#include "webmap/OperationalLayerWriter.h"

namespace ovra {

using Kesh::JSONWrapper::JSONObj;

namespace {

// The function-local static is built on first use and shared by all callers. It is returned by
// reference so that ScopedLayerEntryWriters can assign to it.
LayerJSONWriterFunction& LayerWriter() {
  static LayerJSONWriterFunction writer = [](JSONWebConverter& converter, ICIMLayerDefinition* layer,
                                             IUnknown* mapResolver, const JSONObj& json) {
    return WriteLayerJSON(converter, layer, mapResolver, json);
  };
  return writer;
}

TableJSONWriterFunction& TableWriter() {
  static TableJSONWriterFunction writer = [](JSONWebConverter& converter, ICIMStandaloneTableDefinition* table,
                                             const JSONObj& json) { WriteTableJSON(converter, table, json); };
  return writer;
}

// Empty for a null definition, for an object that is no ICIMDefinition and for a URI that cannot
// be read.
std::wstring URIOf(IUnknown* definition) {
  ComPtr<ICIMDefinition> named;
  BString uri;
  if (definition) definition->QueryInterface(IID_ICIMDefinition, named.OutVoid());
  if (named && SUCCEEDED(named->get_URI(uri.Out()))) return uri.str();
  return std::wstring();
}

// The written object remembered under its definition, and its (URI, "id") pair in the Tolvex paths.
void Remember(JSONWebConverter& converter, IUnknown* definition, const JSONObj& json) {
  ComPtr<ICIMDefinition> key;
  if (definition) definition->QueryInterface(IID_ICIMDefinition, key.OutVoid());
  converter.RememberWrittenJSON(key.get(), json);
  converter.TolvexPaths().InsertCIMPathAndItemId(URIOf(definition), json.GetString(WebMapConstants::c_id).str());
}

}  // namespace

// A layer the writer leaves out is named in the converter's messages, with its CIM type and the reason.
void ReportSkippedLayer(JSONWebConverter& converter, ICIMLayerDefinition* layer, bool mobile) {
  BString name, type;
  layer->get_Name(name.Out());
  if (ComPtr<ICIMObject> object = Kesh::As<ICIMObject>(layer)) object->get_TypeName(type.Out());
  const WebLayerKind kind = ClassifyLayer(layer, converter.GetDocumentDefinitions().get());
  // Raster data is the one kind that depends on the caller: with mobile false the message blames
  // the kind, with mobile true the data's location.
  const bool noWebForm = kind == WebLayerKind::Unrecognized || kind == WebLayerKind::GeoRSS ||
                         kind == WebLayerKind::CSV || (kind == WebLayerKind::RasterData && !mobile);
  const std::wstring why = noWebForm ? L"its kind has no web form" : L"its data has no location the export accepts";
  converter.AddConverterMessage(
      (L"The layer " + name.str() + L" (" + type.str() + L") is left out: " + why + L".").c_str(), kConverterWarning);
}

JSONObj WriteLayerEntry(JSONWebConverter& converter, ICIMLayerDefinition* layer, IUnknown* mapResolver) {
  if (!layer) return JSONObj();
  ComPtr<ICIMUtilityNetworkLayer> utilityNetwork;
  // This return comes before the writer and the report, so a utility network layer causes no
  // warning.
  if (SUCCEEDED(layer->QueryInterface(IID_ICIMUtilityNetworkLayer, utilityNetwork.OutVoid())) && utilityNetwork)
    return JSONObj();
  const JSONObj json(CreateJSONObject().get());
  if (!json || !LayerWriter()) return JSONObj();
  if (!LayerWriter()(converter, layer, mapResolver, json)) {
    ReportSkippedLayer(converter, layer);
    return JSONObj();
  }
  Remember(converter, layer, json);
  return json;
}

JSONObj WriteTableEntry(JSONWebConverter& converter, ICIMStandaloneTableDefinition* table) {
  const JSONObj json(CreateJSONObject().get());
  if (!json || !table || !TableWriter()) return JSONObj();
  TableWriter()(converter, table, json);
  // The table writer returns nothing, so an object without members is the only sign that it wrote
  // no table.
  if (json.IsEmpty() || json.GetMemberCount() == 0) return JSONObj();
  Remember(converter, table, json);
  return json;
}

// The current writers are saved before the body replaces them. Scopes may nest if they end in
// reverse order, since each one restores what it found.
ScopedLayerEntryWriters::ScopedLayerEntryWriters(LayerJSONWriterFunction layerWriter,
                                                 TableJSONWriterFunction tableWriter)
    : savedLayerWriter_(LayerWriter()), savedTableWriter_(TableWriter()) {
  if (layerWriter) LayerWriter() = std::move(layerWriter);
  if (tableWriter) TableWriter() = std::move(tableWriter);
}

ScopedLayerEntryWriters::~ScopedLayerEntryWriters() {
  LayerWriter() = std::move(savedLayerWriter_);
  TableWriter() = std::move(savedTableWriter_);
}

}  // namespace ovra
