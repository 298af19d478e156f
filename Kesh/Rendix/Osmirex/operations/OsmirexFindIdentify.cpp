/*
 * Runs text searches and location searches on a leased map instance and returns the hits as COM
 * result collections. Both entry points follow one path: check the arguments and definition
 * expressions, lease the instance, translate layer ids, prepare the view, scale and layer list,
 * call the engine, convert the hits and meter the request. The order matters: the records, the
 * scale and the layer ids are worked out after the request's map has been applied, and the
 * conversion must use the same view as the search. The instance outlives the call, so the reset
 * scope is declared after the lease and ends while the instance is still held.
 */
#include "operations/OsmirexFindIdentify.h"

#include <algorithm>
#include <cmath>

#include <Formix/ClassIds.h>
#include <Formix/SpatialReference.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "operations/ApplyDescriptions.h"
#include "operations/ExportViewPreparation.h"
#include "operations/LayerIdRemapping.h"
#include "operations/MapServerInfoBuilder.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/SearchResultConversion.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/RestoreScopes.h"

namespace ovra {
namespace {


// A null reference gives false, not true, so a caller that also wants to catch a missing reference
// has to test for null itself, as IdentifySearchShape does.
bool IsUndefined(ISpatialReference* sr) { return sr && ComPtr<ISpatialReference>(sr).As<IUnknownCoordinateSystem>(); }

// Every layer description's definition expression passes the service's check; the first
// refusal, or an unreadable element, is reported under `source`.
HRESULT CheckDefinitionExpressions(Osmirex* service, IMapDescription* map, const wchar_t* source) {
  // A map without layer descriptions leaves the count at 0 and passes. Find and Identify call this
  // before they lease an instance, so a refused expression ends the request before anything is
  // applied to the engine.
  ComPtr<ILayerDescriptions> layers;
  map->get_LayerDescriptions(&layers);
  LONG count = 0;
  if (layers) layers->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayerDescription> layer;
    HRESULT hr = layers->get_Element(i, &layer);
    if (SUCCEEDED(hr)) hr = CheckLayerDefinitionExpression(service, layer.get());
    if (FAILED(hr)) return ReportComError(service, hr, IID_IMapServer, source);
  }
  return S_OK;
}

// The image display of a request: the object itself, or the display of an image
// description.
ComPtr<IImageDisplay> DisplayOf(IUnknown* object) {
  // The result is null when the object is null or is neither of the two kinds. The callers differ
  // on that: Find makes a default display, while Identify refuses the request.
  ComPtr<IImageDisplay> display;
  if (!object) return display;
  display.QueryFrom(object);
  if (display) return display;
  ComPtr<IImageDescription> description;
  description.QueryFrom(object);
  if (description) description->get_Display(&display);
  return display;
}

// Find and Identify share these settings and differ only in the relates flag: Find passes true,
// Identify passes the instance's DisableIdentifyRelates.
SearchResultFormat ResultFormat(bool disableRelates) {
  SearchResultFormat format;
  format.valueKind = 2;
  format.useFieldAliases = true;
  format.returnGeometry = true;
  format.reservedFlag = false;
  format.disableRelates = disableRelates;
  format.returnZ = format.returnM = format.returnTrueCurves = false;
  format.geometryPrecision = -2;
  format.maxAllowableOffset = 0.0;
  return format;
}

// What find and identify share from the instance on: the engine prepared for the request
// (the default view, or `view` when `ownView`), the records and the layers to search.
// The caller keeps the lease and the reset scope.
struct SearchRequest {
  SearchRequest(Osmirex* service, ServiceInstance* instance, IMapDescription* map, IImageDisplay* display,
                const wchar_t* method, bool ownView)
      : service(service), instance(instance), map(map), display(display), method(method), ownView(ownView) {}

  // These pointers are borrowed and no reference is taken here. The caller's ComPtrs and lease
  // must outlive this object, which holds as long as it is declared after them.
  Osmirex* service;
  ServiceInstance* instance;
  IMapDescription* map;
  IImageDisplay* display;
  const wchar_t* method;
  bool ownView;
  // Filled by PrepareExportView only when `ownView` is set. Otherwise the map is applied to the
  // instance itself and this member is not handed out.
  CXMapView view;
  MapDescription mapRecord;
  _ImageDescriptionDef imageRecord;
  double scale = 0.0;
  std::vector<long> layerIds;
  LayerDescriptionMap layers;

  // Null tells the engine and the converters to work on the instance's default view. The pointer
  // otherwise leads into this object, so it must not be kept after the request is gone.
  CXMapView* View() { return ownView ? &view : nullptr; }

  // Must succeed before the scale, the records, the layer ids or the view are used. A failure
  // returns at once and leaves the later members at their initial values.
  HRESULT Prepare(ILongArray* requestedIds) {
    HRESULT built = S_OK;
    // The cached info may be missing. The default-view path then gets a null layer list instead of
    // failing here, and the status in `built` does not decide the outcome.
    CachedMapServerInfo* serviceInfo = GetCachedMapServerInfo(service, instance, true, &built);
    DynamicDataSourceManager* dataSources = DynamicDataSourceManager::GetDynamicDataSourceManager();
    if (!dataSources) return E_POINTER;
    // A layer description that cannot be applied fails the search: searching without it
    // would answer with what the request did not ask to see.
    HRESULT hr = ownView ? PrepareExportView(map, instance, display, service, dataSources, view)
                         : ApplyMapDescriptionToService(map, instance, method, display, service,
                                                        serviceInfo ? &serviceInfo->layerInfos : nullptr, dataSources);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = PrepareDescriptionRecords(service, instance, map, display, mapRecord, imageRecord))) return hr;
    // The scale depends on both the map record and the image record, so it can only be computed
    // after PrepareDescriptionRecords has filled them.
    scale = instance->engine->ComputeScale(mapRecord, imageRecord);
    ComPtr<ILayerDescriptions> descriptions;
    map->get_LayerDescriptions(&descriptions);
    // The ids are resolved as int32_t but the engine takes a vector of long. The two vector types
    // do not convert, so the elements are copied over.
    std::vector<int32_t> ids;
    ResolveRequestedLayerIds(View(), descriptions, requestedIds, ids, layers);
    layerIds.assign(ids.begin(), ids.end());
    return S_OK;
  }
};

// The instance of the request's map, leased; translates the request's layer ids for an
// instance made on demand. E_FAIL (logged) without one, E_ACCESSDENIED when the instance
// hides its objects.
HRESULT FindInstance(Osmirex* service, IMapDescription* map, ILongArray* layerIds, const wchar_t* source,
                     ServiceInstanceLease& lease) {
  // The lease may hold no instance, because the lookup by map name can come back empty. This is
  // the one place where Find and Identify test for that, so they may use the instance and its
  // engine freely afterwards.
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) {
    LogMapNotFound(service, source);
    return E_FAIL;
  }
  if (!instance->AccessInternalObjects) return E_ACCESSDENIED;
  service->instances.currentIndex = 0;
  // The map and the id array are both translated with the same pair of engines, so the layer
  // descriptions and the requested ids still agree afterwards. Both are changed in place, and this
  // must happen before SearchRequest::Prepare reads them. The test for an empty list guards the
  // call to front().
  if (instance->createdOnDemand && !service->instances.instances.empty()) {
    BString mapName;
    map->get_Name(mapName.Out());
    const DynamicMapService* first = service->instances.instances.front()->engine.get();
    RemapLayerIDs(mapName.c_str(), first, instance->engine.get(), map);
    RemapLayerIDs(mapName.c_str(), first, instance->engine.get(), layerIds);
  }
  return S_OK;
}

// Only looks the instance up. The ServiceInstanceLease that the caller builds around the result is
// what holds it, and FindInstance deals with a null result.
ServiceInstance* LeasedInstance(Osmirex* service, IMapDescription* map) {
  BString mapName;
  map->get_Name(mapName.Out());
  return InstanceForMap(service, mapName, map);
}

// The charge is per request, not per hit: 1 result and 500 results both count as one unit. An
// empty result leaves the metering fields untouched.
void Meter(Osmirex* service, LONG count, int cost) {
  if (count == 0) return;
  service->request.meteringUnits = 1;
  service->request.meteringCost = service->costPerRequestUnit[cost];
}

}  // namespace

HRESULT IdentifySearchShape(const DynamicMapService& engine, const MapDescription& mapRecord,
                            const _ImageDescriptionDef& imageRecord, IGeometry* shape, long tolerance,
                            ISpatialReference* mapReference, IGeometry** searchShape) {
  if (!shape || !searchShape) return E_POINTER;
  *searchShape = nullptr;
  ComPtr<ISpatialReference> own;
  shape->get_SpatialReference(&own);
  // A missing reference and an undefined one are treated alike. In both cases the coordinates are
  // taken to be in the map's reference already, so they are not projected.
  const bool ownMissing = !own || IsUndefined(own);
  ComPtr<IPoint> point = ComPtr<IGeometry>(shape).As<IPoint>();
  if (!point) {
    // The reference is set on the caller's own object, not on a copy. What is returned is that
    // same object with one more reference, which the caller must release.
    if (ownMissing && mapReference) shape->putref_SpatialReference(mapReference);
    *searchShape = ComPtr<IGeometry>(shape).Detach();
    return S_OK;
  }
  // The tolerance as a map envelope: the pixel box (0, 0, t, t) on the map.
  WKSPoint corner{}, far{};
  // Image rows usually run down while map Y runs up, hence the absolute values. With 10 map units
  // per pixel and a tolerance of 3, corners (1000, 2000) and (1030, 1970) give a width and height
  // of 30.
  HRESULT hr = engine.ToMap(mapRecord, imageRecord, 0, 0, &corner);
  if (SUCCEEDED(hr)) hr = engine.ToMap(mapRecord, imageRecord, tolerance, tolerance, &far);
  if (FAILED(hr)) return hr;
  const double mapWidth = std::abs(far.X - corner.X), mapHeight = std::abs(far.Y - corner.Y);
  ComPtr<ISpatialReference> target = ownMissing ? ComPtr<ISpatialReference>(mapReference) : own;
  VARIANT_BOOL same = VARIANT_TRUE;
  // With no reference on one side, or when the comparison fails, `projected` is false and the box
  // keeps the map's units.
  const bool projected = target && mapReference && SUCCEEDED(target->IsEqual(mapReference, &same)) && !same;
  // In another reference the box is measured where the point lies, not at the map's corner.
  double originX = std::min(corner.X, far.X), originY = std::min(corner.Y, far.Y);
  if (projected) {
    // Project changes the geometry in place, so a copy is projected. The original point must keep
    // its coordinates, because the final box is centred on them in its own reference.
    ComPtr<IGeometry> onMap;
    if (FAILED(hr = CopyAs<IGeometry>(shape, &onMap)) || !onMap) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr = onMap->Project(mapReference))) return hr;
    if (FAILED(hr = onMap.As<IPoint>()->QueryCoords(&originX, &originY))) return hr;
  }
  ComPtr<IEnvelope> box = CreateAs<IEnvelope>(formix::CLSID_Envelope);
  if (!box) return E_OUTOFMEMORY;
  if (FAILED(hr = box->PutCoords(originX, originY, originX + mapWidth, originY + mapHeight))) return hr;
  if (mapReference) box->putref_SpatialReference(mapReference);
  // Projecting the box turns its size into the target's units, for example metres on the map into
  // degrees. Only the width and height are used from here on.
  if (projected && FAILED(hr = box->Project(target))) return hr;
  double width = 0.0, height = 0.0, x = 0.0, y = 0.0;
  box->get_Width(&width);
  box->get_Height(&height);
  if (FAILED(hr = point->QueryCoords(&x, &y))) return hr;
  // The full tolerance is applied to each side, so the box is twice as wide as the measured one. A
  // point at (500, 700) with a width and height of 30 gives 470 to 530 by 670 to 730.
  if (FAILED(hr = box->PutCoords(x - width, y - height, x + width, y + height))) return hr;
  box->putref_SpatialReference(target);
  *searchShape = box.As<IGeometry>().Detach();
  return S_OK;
}

HRESULT Osmirex::Find(IUnknown* mapDescription, IUnknown* imageDisplay, BSTR searchString, VARIANT_BOOL contains,
                      BSTR searchFields, LONG option, ILongArray* layerIds, IUnknown** results) {
  RequestScope scope(this);
  ComPtr<IMapDescription> map;
  if (mapDescription) map.QueryFrom(mapDescription);
  // The result is cleared before the other checks, so a caller that passed a valid pointer sees
  // null on every failure below.
  if (results) *results = nullptr;
  if (!map || !results) return E_POINTER;
  if (option != -1 && option != -2) return E_INVALIDARG;
  CurrentOperationScope operation(this, L"Osmirex::Find");
  HRESULT hr = CheckDefinitionExpressions(this, map, L"MapServer.Find");
  if (FAILED(hr)) return hr;

  ServiceInstanceLease lease(LeasedInstance(this, map), &instances);
  if (FAILED(hr = FindInstance(this, map, layerIds, L"MapServer.Find", lease))) return hr;
  ServiceInstance* instance = lease.Instance();
  DynamicMapService* engine = instance->engine.get();
  engine->RefreshDatabaseVersions(-1, nullptr, -1);
  // Declared after the lease, so it is destroyed first, while the instance is still leased.
  ResetViewScope reset(instance);

  ComPtr<IImageDisplay> display = DisplayOf(imageDisplay);
  if (!display) {
    // Without an image the search runs at 100 x 100 pixels of 96 dpi.
    display = CreateAs<IImageDisplay>(carto::CLSID_ImageDisplay);
    if (!display) return E_OUTOFMEMORY;
    display->put_Width(100);
    display->put_Height(100);
    display->put_DPI(96.0);
  }
  // A view of its own needs both the instance's permission and a layer description that brings its
  // own source. Otherwise the map is applied to the instance's default view.
  const bool ownView = instance->EnableDynamicLayers && HasLayerDescriptionWithSource(map);
  SearchRequest request(this, instance, map, display, L"Osmirex::Find", ownView);
  if (FAILED(hr = request.Prepare(layerIds))) return hr;

  const DelimitedList fields(searchFields ? searchFields : L"");
  HRESULT status = S_OK;
  // Option -1 reaches the engine as 0 and option -2 as 1. Other values were refused above.
  std::unique_ptr<EnumSearchResult> found =
      engine->Find(request.View(), searchString ? searchString : L"", contains != VARIANT_FALSE, fields.Items(),
                   ResultFormat(true), option == -2 ? 1 : 0, request.layerIds, request.scale,
                   instance->MaxRecordCount, &status);
  // A null result with a success status also counts as a failure and is reported as E_FAIL.
  if (FAILED(status) || !found) return ReportComError(this, FAILED(status) ? status : E_FAIL, IID_IMapServer, L"MapServer.Find");
  ComPtr<IFindResults> converted;
  if (FAILED(hr = ConvertFindResults(engine, map, request.View(), found.get(), request.layers, &converted))) return hr;
  LONG count = 0;
  converted->get_Count(&count);
  Meter(this, count, kCostFind);
  *results = converted.As<IUnknown>().Detach();
  return status;
}

HRESULT Osmirex::Identify(IUnknown* mapDescription, IUnknown* imageDisplay, IGeometry* searchShape, LONG tolerance,
                          LONG option, ILongArray* layerIds, IUnknown** results) {
  RequestScope scope(this);
  if (!results) return E_POINTER;
  *results = nullptr;
  ComPtr<IMapDescription> map;
  if (mapDescription) map.QueryFrom(mapDescription);
  ComPtr<IImageDisplay> display = DisplayOf(imageDisplay);
  // Unlike Find, there is no default display here: the tolerance is in pixels and has a size on
  // the map only in relation to a given image.
  if (!searchShape || !map || !display) return E_POINTER;
  if (option < -5 || option > -1) return E_INVALIDARG;
  CurrentOperationScope operation(this, L"Osmirex::Identify");
  HRESULT hr = CheckDefinitionExpressions(this, map, L"MapServer.Identify");
  if (FAILED(hr)) return hr;

  ServiceInstanceLease lease(LeasedInstance(this, map), &instances);
  if (FAILED(hr = FindInstance(this, map, layerIds, L"MapServer.Identify", lease))) return hr;
  ServiceInstance* instance = lease.Instance();
  DynamicMapService* engine = instance->engine.get();
  engine->RefreshDatabaseVersions(-1, nullptr, -1);
  ResetViewScope reset(instance);

  // The dynamic-layer flag counts only where the request draws other than the defaults.
  VARIANT_BOOL dynamicLayers = VARIANT_FALSE;
  if (ComPtr<IDynamicMapDescription> dynamicMap = map.As<IDynamicMapDescription>())
    dynamicMap->get_DynamicLayers(&dynamicLayers);
  // The comparison with the defaults runs only when the flag is set. A request that sets the flag
  // but matches the defaults stays on the default view unless a layer brings its own source.
  const bool flagCounts = dynamicLayers != VARIANT_FALSE && !MatchesDefaultLayerDescriptions(this, map);
  const bool ownView = instance->EnableDynamicLayers && (flagCounts || HasLayerDescriptionWithSource(map));
  SearchRequest request(this, instance, map, display, L"Osmirex::Identify", ownView);
  if (FAILED(hr = request.Prepare(layerIds))) return hr;

  // Read from the map record, so Prepare must have run first. It may be null, in which case a
  // shape without a reference stays without one.
  ComPtr<ISpatialReference> mapReference = ComPtr<IUnknown>(request.mapRecord.spatialReference).As<ISpatialReference>();
  ComPtr<IGeometry> shape;
  if (FAILED(hr = IdentifySearchShape(*engine, request.mapRecord, request.imageRecord, searchShape, tolerance,
                                      mapReference, &shape)))
    return ReportComError(this, hr, IID_IMapServer, L"MapServer.Identify");
  HRESULT status = S_OK;
  std::unique_ptr<EnumSearchResult> found =
      engine->Identify(request.View(), request.imageRecord, request.scale, shape, tolerance, ToMapIdentifyOption(option),
                       ResultFormat(instance->DisableIdentifyRelates != VARIANT_FALSE), request.layerIds,
                       instance->MaxRecordCount, &status);
  // A failed search is reported, not answered with an empty list.
  if (FAILED(status) || !found)
    return ReportComError(this, FAILED(status) ? status : E_FAIL, IID_IMapServer, L"MapServer.Identify");
  ComPtr<IIdentifyResults> converted;
  if (FAILED(hr = ConvertIdentifyResults(engine, map, request.View(), found.get(), request.layers, &converted)))
    return hr;
  LONG count = 0;
  converted->get_Count(&count);
  Meter(this, count, kCostIdentify);
  *results = converted.As<IUnknown>().Detach();
  return S_OK;
}

}  // namespace ovra
