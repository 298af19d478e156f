// The data behind a layer or standalone table of the service: its data source (the base
// table, or a raster layer's raster) and its display data source; and the contents of a
// map's definition.
#include <filesystem>

#include <Carto/MapContents.h>
#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Qzbase/ClassRegistry.h>
#include <Modelra/ProjectDocument.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/LayerData.h>

#include "operations/DynamicDataSources.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {
namespace {

// The folder of the document the engine's map comes from (relative data connections
// start there); empty when unknown.
std::wstring DocumentFolder(const DynamicMapService& engine) {
  IMEMap* map = engine.GetMap();
  ComPtr<ICIMRepository> repository;
  if (!map || FAILED(map->get_Repository(&repository)) || !repository) return {};
  ComPtr<IProjectDocumentProperties> properties;
  ComPtr<IProjectDocument> document = repository.As<IProjectDocument>();
  if (!document || FAILED(document->get_DocumentProperties(&properties)) || !properties) return {};
  BString path;
  properties->get_Path(path.Out());
  return std::filesystem::path(path.c_str()).parent_path().wstring();
}

// The raster of a raster layer, opened from its definition's data connection: E_FAIL
// when the definition has none, S_OK with null when the layer has no definition.
HRESULT RasterOf(const DynamicMapService& engine, IMELayer* layer, IUnknown** raster) {
  ComPtr<ICIMLayerDefinition> definition;
  if (FAILED(layer->get_LayerDefinition(&definition)) || !definition) return S_OK;
  ComPtr<ICIMRasterLayerDefinition> rasterDefinition = definition.As<ICIMRasterLayerDefinition>();
  ComPtr<ICIMDataConnection> connection;
  if (!rasterDefinition || FAILED(rasterDefinition->get_DataConnection(&connection)) || !connection) return E_FAIL;
  return Kesh::GetRasterFromDataConnection(connection, raster, DocumentFolder(engine).c_str());
}

// The first data object of a layer that hands them out one after another (S_OK, null when
// it has none); S_FALSE when the layer has no such data.
HRESULT FirstDataObject(IMELayer* layer, IUnknown** object) {
  ComPtr<IMEEnumLayerData> items = ComPtr<IMELayer>(layer).As<IMEEnumLayerData>();
  if (!items) return S_FALSE;
  items->Reset();
  ComPtr<IUnknown> first;
  if (FAILED(items->Next(&first))) first = nullptr;
  *object = first.Detach();
  return S_OK;
}

// The data object a layer exposes directly; S_FALSE when it exposes none.
HRESULT OwnDataObject(IMELayer* layer, IUnknown** object) {
  ComPtr<IMELayerDataObject> own = ComPtr<IMELayer>(layer).As<IMELayerDataObject>();
  return own ? own->get_DataObject(object) : S_FALSE;
}

}  // namespace

HRESULT Osmirex::GetDataSource(BSTR mapName, LONG layerId, IUnknown** dataSource) {
  if (!dataSource) return E_POINTER;
  *dataSource = nullptr;
  if (!mapName) return E_INVALIDARG;
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) return E_INVALIDARG;
  const DynamicMapService& engine = *instance->engine;
  IMELayer* layer = engine.Layer(layerId);
  IMEStandaloneTable* table = engine.StandaloneTable(layerId);

  ComPtr<IFeatureClass> featureClass;
  if (layer && layer->get_FeatureClass(&featureClass) == S_OK && featureClass) {
    ComPtr<ITable> base = GetBaseTable(featureClass.As<ITable>());
    return base ? base.As<IUnknown>().CopyTo(dataSource) : E_FAIL;
  }
  if (layer && ComPtr<IMELayer>(layer).As<IMELayerDataObject>()) return OwnDataObject(layer, dataSource);
  if (layer && ComPtr<IMELayer>(layer).As<IMERasterLayer>()) return RasterOf(engine, layer, dataSource);
  if (table) {
    ComPtr<ITable> display;
    if (FAILED(table->get_DataSource(&display)) || !display) return E_FAIL;
    ComPtr<ITable> base = GetBaseTable(display);
    return base ? base.As<IUnknown>().CopyTo(dataSource) : E_FAIL;
  }
  if (layer && FirstDataObject(layer, dataSource) == S_OK) return S_OK;
  // A layer with no data of its own (a group layer) has nothing to give, which is no error.
  return layer && ComPtr<IMELayer>(layer).As<IMENoLayerData>() ? S_FALSE : E_NOTIMPL;
}

HRESULT Osmirex::GetDisplayDataSource(BSTR mapName, LONG layerId, IUnknown** dataSource) {
  if (!dataSource) return E_POINTER;
  *dataSource = nullptr;
  if (!mapName) return E_INVALIDARG;
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) return E_INVALIDARG;
  const DynamicMapService& engine = *instance->engine;
  ComPtr<IUnknown> found;
  if (IMEStandaloneTable* table = engine.StandaloneTable(layerId)) {
    ComPtr<ITable> display;
    table->get_DataSource(&display);
    found = display.As<IUnknown>();
  } else if (IMELayer* layer = engine.Layer(layerId)) {
    ComPtr<IFeatureClass> featureClass;
    if (layer->get_FeatureClass(&featureClass) == S_OK) found = featureClass.As<IUnknown>();
    if (!found) OwnDataObject(layer, found.GetAddressOf());
    if (!found) FirstDataObject(layer, found.GetAddressOf());
  }
  if (!found) return E_NOTIMPL;
  *dataSource = found.Detach();
  return S_OK;
}

HRESULT Osmirex::GetMapDefinitionContents(BSTR mapName, IUnknown** contents) {
  if (!contents) return E_POINTER;
  *contents = nullptr;
  ServiceInstance* instance = instances.dynamicServices && instances.current
                                  ? instances.current
                                  : FindServiceInstanceByMapName(&instances, mapName ? mapName : L"");
  if (!instance || !instance->engine) return E_INVALIDARG;
  IMEMap* map = instance->engine->GetMap();
  ComPtr<ICIMMapDefinition> definition;
  ComPtr<ICIMRepository> repository;
  if (!map || FAILED(map->get_MapDefinition(&definition)) || !definition) return E_INVALIDARG;
  map->get_Repository(&repository);
  ComPtr<IMapContents> made;
  if (FAILED(QzCreateInstance(carto::CLSID_MapContents, nullptr, CLSCTX_ALL, IID_IMapContents, made.OutVoid())) || !made)
    return E_POINTER;
  ComPtr<IMapContentsItems> items = made.As<IMapContentsItems>();
  if (!items) return E_POINTER;
  // The layers with their hidden flag, then the standalone tables.
  SAFEARRAY* uris = nullptr;
  definition->get_Layers(&uris);
  for (const std::wstring& uri : Kesh::TextsOf(uris)) {
    ComPtr<ICIMDefinition> item;
    if (!repository || FAILED(repository->GetDefinition(uri.c_str(), &item)) || !item) continue;
    VARIANT_BOOL visible = VARIANT_TRUE;
    if (ComPtr<ICIMLayerDefinition> layer = item.As<ICIMLayerDefinition>()) layer->get_Visibility(&visible);
    made->AddPair(visible ? VARIANT_FALSE : VARIANT_TRUE, item.As<IUnknown>());
  }
  uris = nullptr;
  definition->get_StandaloneTables(&uris);
  for (const std::wstring& uri : Kesh::TextsOf(uris)) {
    ComPtr<ICIMDefinition> item;
    if (!repository || FAILED(repository->GetDefinition(uri.c_str(), &item)) || !item) continue;
    items->AddItem(item.As<IUnknown>(), 1);
  }
  *contents = made.As<IUnknown>().Detach();
  return S_OK;
}

}  // namespace ovra
