// Legends of a map's layers with their patch images.
#include <set>
#include <vector>

#include <Carto/LegendInfo.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "operations/ExportViewPreparation.h"
#include "operations/ImageFormats.h"
#include "operations/LayerIdRemapping.h"
#include "operations/LegendPatchExport.h"
#include "operations/MapServerMethodFrame.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/RestoreScopes.h"

namespace ovra {
namespace {

// The legends of the layers `ids` names (all layers of the map, in enumeration order,
// when null or empty), each with the number of its layer in `view`. E_FAIL when the map
// gives no layer enumeration (the caller decides what to answer).
HRESULT AppendLayerLegends(Osmirex* service, ServiceInstance* instance, const CXMapView& view, ILongArray* ids,
                           IImageType* imageType, ILegendPatch* legendPatch, double mapScale,
                           const _ImageDescriptionDef& imageTemplate, IMapServerLegendInfos* legends) {
  DynamicMapService* engine = instance->engine.get();
  // The image record is copied for each layer because the template is const and ExportLegendPatch
  // takes a record of its own. A layer the view doesn't hold gets number 0.0. When the export
  // returns false the layer is skipped without an error, so the collection can be shorter than the
  // list of ids.
  auto append = [&](long id, IMELayer* layer) {
    const CXViewLayer* viewLayer = view.GetViewLayer(id);
    MapDescription mapRecord;
    mapRecord.scale = mapScale;
    _ImageDescriptionDef imageRecord = imageTemplate;
    ComPtr<IMapServerLegendInfo> legend;
    if (ExportLegendPatch(service, id, layer, instance, mapRecord, viewLayer ? viewLayer->Number() : 0.0, imageType,
                          legendPatch, imageRecord, &legend))
      legends->Add(legend);
  };
  LONG count = 0;
  if (ids) ids->get_Count(&count);
  // A null list leaves count at 0 and so shares the path of an empty one. A filled list is
  // followed in its own order and repeats are kept: {4, 2, 4} tries layers 4, 2 and 4 again.
  if (ids && count != 0) {
    for (LONG i = 0; i < count; ++i) {
      LONG id = -1;
      ids->get_Element(i, &id);
      append(id, engine->Layer(id));
    }
    return S_OK;
  }
  ComPtr<IEnumMELayer> layers;
  ComPtr<IMELayerContainer> map;
  // If the engine has no map, the container pointer stays empty and the next test turns that into
  // E_FAIL.
  if (IMEMap* own = engine->GetMap()) own->QueryInterface(IID_IMELayerContainer, map.OutVoid());
  if (!map || FAILED(map->GetLayers(nullptr, VARIANT_TRUE, &layers)) || !layers) return E_FAIL;
  layers->Reset();
  ComPtr<IMELayer> layer;
  while (layers->Next(&layer) == S_OK && layer) {
    append(engine->LayerID(layer), layer);
    // Drops the reference to the layer just handled before Next writes the following one into the
    // same pointer.
    layer = nullptr;
  }
  return S_OK;
}

// The image record of a legend request: the image type's format (png without one) over the
// patch background, without transparency.
HRESULT LegendImageRecord(Osmirex* service, IImageType* imageType, _ImageDescriptionDef& record) {
  return InitImageType(imageType, 0, GetLegendPatchBackgroundColor(service), false, false, record);
}


// A legend needs the map's engine (refreshed for it) and access to the internal objects.
HRESULT CheckLegendInstance(Osmirex* service, ServiceInstance* instance) {
  if (!instance || !instance->engine) {
    LogMapNotFound(service, L"MapServer.GetLegendInfo");
    return E_FAIL;
  }
  if (instance->AccessInternalObjects == 0) return E_ACCESSDENIED;
  instance->engine->RefreshDatabaseVersions(-1, nullptr, -1);
  return S_OK;
}
}  // namespace

// Draws from the map's default state: the description supplies the map name, the scale passed on
// is 0.0, and the description's dynamic layers are not applied. GetLegendInfoInternal is the
// variant that handles scale and dynamic layers.
HRESULT Osmirex::GetLegendInfo(IUnknown* mapDescription, BSTR, ILongArray* layerIds, IUnknown* legendPatch,
                               IUnknown* imageType, IUnknown** legendInfos) {
  RequestScope scope(this);
  if (!legendInfos) return E_POINTER;
  *legendInfos = nullptr;
  ComPtr<IMapDescription> map;
  // A null description, or an object of another kind, is accepted here. mapName then stays empty
  // and is passed to InstanceForMap like that.
  if (mapDescription) map.QueryFrom(mapDescription);
  BString mapName;
  if (map) map->get_Name(mapName.Out());
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  HRESULT hr = CheckLegendInstance(this, instance);
  if (FAILED(hr)) return hr;
  DynamicMapService* engine = instance->engine.get();
  if (instance->createdOnDemand && !instances.instances.empty()) {
    instances.currentIndex = 0;
    RemapLayerIDs(mapName.c_str(), instances.instances.front()->engine.get(), engine, map);
  }
  ComPtr<ILegendPatch> patch;
  if (legendPatch) patch.QueryFrom(legendPatch);
  ComPtr<IImageType> type;
  if (imageType) type.QueryFrom(imageType);
  _ImageDescriptionDef imageRecord;
  hr = LegendImageRecord(this, type, imageRecord);
  if (FAILED(hr)) return hr;
  ComPtr<IMapServerLegendInfos> legends = CreateAs<IMapServerLegendInfos>(carto::CLSID_MapServerLegendInfos);
  if (!legends) return E_OUTOFMEMORY;
  CXMapView view;  // the engine's default drawing of the map
  view.Init(engine->GetMap(), engine, false);
  LONG count = 0;
  if (layerIds) layerIds->get_Count(&count);
  // count is 0 for a null or empty list, which asks for all layers. If the map can't enumerate
  // them, the answer is S_FALSE with a null output, where GetLegendInfoInternal returns E_FAIL for
  // the same case.
  if (count >= 0 &&
      FAILED(AppendLayerLegends(this, instance, view, layerIds, type, patch, 0.0, imageRecord, legends)))
    return S_FALSE;
  *legendInfos = legends.Detach();
  return S_OK;
}

// Has two paths that share the patch, image type and scale prepared up front. Without dynamic
// layers it uses the default view and AppendLayerLegends. With them it builds the view from the
// request and walks that view's layers, because layers defined by the request are not in the
// engine's own map.
HRESULT Osmirex::GetLegendInfoInternal(BSTR mapName, ILongArray* layerIds, IUnknown* legendPatch, IUnknown* imageType,
                                       IUnknown* mapDescription, IUnknown* imageDisplay, IUnknown** legendInfos) {
  RequestScope scope(this);
  if (!legendInfos) return E_POINTER;
  *legendInfos = nullptr;
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  HRESULT hr = CheckLegendInstance(this, instance);
  if (FAILED(hr)) return hr;
  DynamicMapService* engine = instance->engine.get();
  ComPtr<IMapDescription> map;
  if (mapDescription) map.QueryFrom(mapDescription);
  // Both conditions are needed: the service must allow dynamic layers and the description must
  // carry a layer with a source. Otherwise the description affects nothing but the scale.
  const bool dynamic = instance->EnableDynamicLayers && HasLayerDescriptionWithSource(map);
  // Fetched before the paths split, so a missing manager ends a request without dynamic layers as
  // well.
  DynamicDataSourceManager* dataSources = DynamicDataSourceManager::GetDynamicDataSourceManager();
  if (!dataSources) return E_POINTER;

  ComPtr<ILegendPatch> patch;
  if (legendPatch) patch.QueryFrom(legendPatch);
  ComPtr<IImageType> type;
  if (imageType) type.QueryFrom(imageType);
  _ImageDescriptionDef imageRecord;
  hr = LegendImageRecord(this, type, imageRecord);
  if (FAILED(hr)) return hr;
  double mapScale = 0.0;
  // The scale is optional. Without a map and display, or when ComputeScale fails, the legends are
  // still made with 0.0, the value GetLegendInfo passes.
  if (map && imageDisplay && FAILED(ComputeScale(map.get(), imageDisplay, &mapScale))) mapScale = 0.0;
  ComPtr<IMapServerLegendInfos> legends = CreateAs<IMapServerLegendInfos>(carto::CLSID_MapServerLegendInfos);
  if (!legends) return E_OUTOFMEMORY;

  CXMapView view;
  if (!dynamic) {
    view.Init(engine->GetMap(), engine, false);
    if (FAILED(AppendLayerLegends(this, instance, view, layerIds, type, patch, mapScale, imageRecord, legends)))
      return E_FAIL;
    *legendInfos = legends.Detach();
    return S_OK;
  }
  // Must stand before PrepareExportView so that its early return is covered too. Being declared
  // after view, it also ends before view is destroyed.
  ResetViewScope reset(instance);  // the request's dynamic layers go with it
  ComPtr<IImageDisplay> display;
  if (imageDisplay) display.QueryFrom(imageDisplay);
  hr = PrepareExportView(map, instance, display, this, dataSources, view);
  if (FAILED(hr)) return hr;
  // A set loses order and repeats, so on this path legends follow the view's order: a request for
  // {4, 2, 4} gives at most one legend per matching view layer. An empty set means no filter.
  std::set<long> wanted;
  LONG count = 0;
  if (layerIds) layerIds->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    LONG id = -1;
    layerIds->get_Element(i, &id);
    wanted.insert(id);
  }
  std::vector<CXViewLayer*> viewLayers;
  view.GetViewLayers(nullptr, true, false, viewLayers, 0.0);
  for (CXViewLayer* viewLayer : viewLayers) {
    LayerDescription description;
    viewLayer->QueryCurrentLayerDescription(description);
    // The id the request gave the layer, when it gave one.
    const long id = description.sourceId >= 0 ? description.sourceId : description.layerId;
    if (!wanted.empty() && !wanted.count(id)) continue;
    MapDescription mapRecord;
    mapRecord.scale = mapScale;
    _ImageDescriptionDef record = imageRecord;
    ComPtr<IMapServerLegendInfo> legend;
    // A layer that yields no patch is left out, so the result can be S_OK with fewer legends than
    // wanted ids, or with none.
    if (ExportLegendPatch(this, id, viewLayer->Layer(), instance, mapRecord, viewLayer->Number(), type, patch, record,
                          &legend))
      legends->Add(legend);
  }
  *legendInfos = legends.Detach();
  return S_OK;
}

// Here the description is mandatory because the map name comes from nowhere else. The request
// scope, the check of legendInfos and the access check are left to GetLegendInfoInternal.
HRESULT Osmirex::GetLegendInfo2(IUnknown* mapDescription, IUnknown* imageDisplay, ILongArray* layerIds,
                                IUnknown* legendPatch, IUnknown* imageType, IUnknown** legendInfos) {
  ComPtr<IMapDescription> map;
  if (mapDescription) map.QueryFrom(mapDescription);
  if (!map) return E_INVALIDARG;
  BString mapName;
  map->get_Name(mapName.Out());
  return GetLegendInfoInternal(mapName.get(), layerIds, legendPatch, imageType, mapDescription, imageDisplay,
                               legendInfos);
}

}  // namespace ovra
