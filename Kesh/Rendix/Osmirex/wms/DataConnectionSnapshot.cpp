/*
 * Copies CIM data connections through JSON, keeps the copies by layer or table id, and later
 * writes them back over what the map's elements hold. The constructor fills two maps; Restore,
 * which the destructor also runs, walks them and hands each entry to PutBack. Elements are looked
 * up anew by map name and id on both passes, so the server reference must last until Restore has
 * walked the maps.
 */
#include "wms/DataConnectionSnapshot.h"

#include <Osmirex/MapServerInterfaces.h>
#include <Mervel/MultidimensionalSource.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Servimo/MEMap.h>

#include "service/OsmirexInterfaces.h"

namespace ovra {
namespace {

// A result other than S_OK, S_FALSE included, counts as no connection, so callers have only null
// to test.
ComPtr<ICIMDataConnection> ConnectionOf(IUnknown* element) {
  ComPtr<ICIMDataConnection> connection;
  if (!element || Kesh::GetDataConnectionFromDataElement(element, &connection) != S_OK) return nullptr;
  return connection;
}

}  // namespace

// The round trip through text yields a separate object, so later edits to the source connection do
// not reach the copy. Null input or a failure at any step gives null.
ComPtr<ICIMDataConnection> CopyDataConnection(ICIMDataConnection* connection) {
  if (!connection) return nullptr;
  ComPtr<ICIMSerializer> serializer;
  if (FAILED(QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, ole::iid_of<ICIMSerializer>(),
                              serializer.OutVoid())) ||
      !serializer)
    return nullptr;
  BString text;
  if (FAILED(serializer->ToJSON(connection, text.Out())) || !text.c_str()) return nullptr;
  ComPtr<IUnknown> read;
  if (FAILED(serializer->FromJSON(text.c_str(), &read)) || !read) return nullptr;
  return read.As<ICIMDataConnection>();
}

DataConnectionSnapshot::DataConnectionSnapshot(const std::vector<LONG>& layerIds, IMapServer* server,
                                               IMapServerInfo* info, const std::wstring& mapName, bool enabled,
                                               const ServerLogger* logger, std::function<void()> onFailedRestore)
    : mapName_(mapName), logger_(logger), onFailedRestore_(std::move(onFailedRestore)) {
  // Marking the snapshot as restored makes Restore return true at once, without using the null
  // server_.
  if (!enabled || !server) {
    restored_ = true;
    return;
  }
  // Element reads server_, so it has to be set before the loops below.
  server_ = server;
  for (LONG id : layerIds) {
    ComPtr<IUnknown> layer = Element(false, id);
    ComPtr<IMELayer> meLayer = layer.As<IMELayer>();
    ComPtr<ICIMLayerDefinition> definition;
    if (meLayer) meLayer->get_LayerDefinition(&definition);
    // A layer that yields no copy gets no entry, so Restore neither touches it nor counts it as
    // failed.
    if (ComPtr<ICIMDataConnection> copy = CopyDataConnection(ConnectionOf(definition.get()).get())) layers_[id] = copy;
  }
  ComPtr<IMapTableInfos> tables;
  if (info) info->get_StandaloneTableInfos(&tables);
  LONG count = 0;
  if (tables) tables->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMapTableInfo> table;
    LONG id = -1;
    if (FAILED(tables->get_Element(i, &table)) || !table || FAILED(table->get_ID(&id))) continue;
    if (ComPtr<ICIMDataConnection> copy = CopyDataConnection(ConnectionOf(Element(true, id).get()).get()))
      tables_[id] = copy;
  }
}

DataConnectionSnapshot::~DataConnectionSnapshot() { Restore(); }

ComPtr<IUnknown> DataConnectionSnapshot::Element(bool table, LONG id) const {
  ComPtr<IOsmirexObjects> objects = server_.As<IOsmirexObjects>();
  ComPtr<IUnknown> element;
  if (!objects) return nullptr;
  BString map(mapName_.c_str());
  if (FAILED(table ? objects->GetTable(map, id, &element) : objects->GetLayer(map, id, &element))) return nullptr;
  return element;
}

bool DataConnectionSnapshot::PutBack(bool table, LONG id, ICIMDataConnection* copy) {
  ComPtr<IUnknown> element = Element(table, id);
  ComPtr<IUnknown> definition = element;
  // A layer keeps its connection in its definition, while a table is itself the data element.
  if (ComPtr<IMELayer> layer = element.As<IMELayer>()) {
    ComPtr<ICIMLayerDefinition> own;
    if (FAILED(layer->get_LayerDefinition(&own)) || !own) return false;
    definition = own.As<IUnknown>();
  }
  if (!definition) return false;
  // Only a connection the request changed is put back and taken up again.
  ComPtr<ICIMDataConnection> now = ConnectionOf(definition.get());
  // The connections are compared as JSON text; if the serializer, the present connection or either
  // text is missing, the copy is put back anyway.
  ComPtr<ICIMSerializer> serializer;
  QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, ole::iid_of<ICIMSerializer>(), serializer.OutVoid());
  BString before, after;
  if (serializer && now && SUCCEEDED(serializer->ToJSON(copy, before.Out())) &&
      SUCCEEDED(serializer->ToJSON(now, after.Out())) && before.c_str() && after.c_str() &&
      std::wstring(before.c_str()) == after.c_str())
    return true;
  // The definition gets a copy of the copy, so the object held in the map is not shared with the
  // live element.
  ComPtr<ICIMDataConnection> fresh = CopyDataConnection(copy);
  if (!fresh || FAILED(Kesh::PutDataConnectionInDataElement(definition.get(), fresh))) return false;
  if (ComPtr<IMEDataReconnect> reconnect = element.As<IMEDataReconnect>()) return SUCCEEDED(reconnect->Reconnect());
  return true;
}

bool DataConnectionSnapshot::Restore() {
  if (restored_) return true;
  // Set before the work starts, so a second call returns true and does not retry entries that
  // failed.
  restored_ = true;
  bool all = true;
  for (bool table : {false, true}) {
    for (const auto& [id, copy] : table ? tables_ : layers_) {
      if (PutBack(table, id, copy)) continue;
      all = false;
      if (logger_)
        logger_->LogMessageFormat(1, L"DataConnectionSnapshot", 9999,
                                  L"The data connection of %s %d could not be put back.",
                                  table ? L"table" : L"layer", static_cast<int>(id));
    }
  }
  server_ = nullptr;
  if (!all && onFailedRestore_) onFailedRestore_();
  return all;
}

}  // namespace ovra
