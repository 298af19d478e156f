#include "webmap/LayerEntryWriter.h"

#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "webmap/GroupAndTableWriters.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/OperationalLayerWriter.h"

namespace ovra {

using Kesh::JSONWrapper::JSONObj;

namespace {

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

JSONObj WriteLayerEntry(JSONWebConverter& converter, ICIMLayerDefinition* layer, IUnknown* mapResolver) {
  if (!layer) return JSONObj();
  ComPtr<ICIMUtilityNetworkLayer> utilityNetwork;
  if (SUCCEEDED(layer->QueryInterface(IID_ICIMUtilityNetworkLayer, utilityNetwork.OutVoid())) && utilityNetwork)
    return JSONObj();
  const JSONObj json(CreateJSONObject().get());
  if (!json || !LayerWriter() || !LayerWriter()(converter, layer, mapResolver, json)) return JSONObj();
  Remember(converter, layer, json);
  return json;
}

JSONObj WriteTableEntry(JSONWebConverter& converter, ICIMStandaloneTableDefinition* table) {
  const JSONObj json(CreateJSONObject().get());
  if (!json || !table || !TableWriter()) return JSONObj();
  TableWriter()(converter, table, json);
  if (json.IsEmpty() || json.GetMemberCount() == 0) return JSONObj();
  Remember(converter, table, json);
  return json;
}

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
