// The queryLegends operation: the legend of the layers a map view shows (by default), or of
// every layer, with swatches drawn at the request's patch size and resolution.
#include <map>
#include <memory>
#include <vector>

#include <Carto/LegendInfo.h>
#include <Carto/RequestDescriptions.h>
#include <Formix/ClassIds.h>
#include <Mervel/UnitUtil.h>
#include <Servimo/CXMapView.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "operations/MapServerMethodFrame.h"
#include "rest/DynamicLayersParameter.h"
#include "rest/ExportParameters.h"
#include "rest/HistoricMoment.h"
#include "rest/LegendPatchInputs.h"
#include "rest/LegendQueries.h"
#include "rest/QueryJSONLegends.h"
#include "rest/RequestFrame.h"
#include "rest/VersionSwitch.h"
#include "service/Osmirex.h"
#include "service/RestoreScopes.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

constexpr wchar_t kHandler[] = L"Osmirex::HandleREST_QueryLegendsOperation";
constexpr LONG kPng32Format = 13;
// Swatches have to come back as bytes, because QueryJSONLegends leaves out a class that has none
// and builds each swatch's url from them.
constexpr LONG kReturnImageData = 1;

// Clears customLegendPatch on every way out of the handler. The flag sits in the service's request
// state and is set just before the answer is built; without the reset it would still be set after
// the request, and QueryJSONLegends uses it to pick between a content hash and an output file for
// a swatch's url.
class CustomPatchReset {
 public:
  explicit CustomPatchReset(Osmirex* service) : service_(service) {}
  ~CustomPatchReset() { service_->request.customLegendPatch = false; }
  CustomPatchReset(const CustomPatchReset&) = delete;
  CustomPatchReset& operator=(const CustomPatchReset&) = delete;

 private:
  Osmirex* service_;
};

// The ids of the layers the default view shows; empty when none is shown (all layers).
ComPtr<ILongArray> VisibleLayerIds(const DynamicMapService& engine) {
  ComPtr<ILongArray> ids = CreateLongArray();
  if (!ids) return nullptr;
  for (long id : engine.LayerIds()) {
    LayerDescription description;
    // A layer whose description cannot be read is left out like a hidden one: of layers 0, 1 and 2
    // with 1 hidden, the result is 0 and 2.
    if (engine.QueryLayerDescription(id, description) && description.visible) ids->Add(id);
  }
  return ids;
}

// Lists the map layer ids behind the view's layers and, in the same pass, applies each view
// layer's description to the engine. Because of that side effect it may run only while the
// handler's ResetViewScope is alive. Two view layers on one map layer give the same id twice, and
// the later description is applied last.
ComPtr<ILongArray> ViewLayerIds(DynamicMapService& engine, const CXMapView& view) {
  ComPtr<ILongArray> ids = CreateLongArray();
  if (!ids) return nullptr;
  std::vector<CXViewLayer*> layers;
  view.GetViewLayers(&IID_IMELayer, true, false, layers, -1.0);
  for (CXViewLayer* layer : layers) {
    ids->Add(engine.GetLayerID(layer->Layer()));
    // The legend is drawn as the request draws the layer (its renderer); the reset puts it back.
    engine.ApplyLayerDescription(layer->Description());
  }
  return ids;
}

}  // namespace

// Gets the legend infos in one of three ways (all layers, the map's visible layers, the layers of
// a dynamic view) and hands them to AnswerJSONLegends. A path that produces no infos leaves
// legends null, which is answered as an empty list.
HRESULT Osmirex::HandleREST_QueryLegendsOperation(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                                  const RESTSupport::PathValues& pathValues,
                                                  const wchar_t* operationInput, const wchar_t*, IJSONObject*,
                                                  IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!response) return E_POINTER;
  CurrentOperationScope method(object, kHandler);
  CustomPatchReset patchReset(object);
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  if (!ReadOperationInput(operationInput, input, responseProperties, response, &hr)) return hr;
  BString mapName;
  ServiceInstance* instance = GetRequestEngineInstance(object, pathValues, input, mapName, L"MapServer.queryLegends");
  if (!instance) return E_INVALIDARG;
  // The scopes unwind in reverse order: reset puts the view state back first and the lease ends
  // after it, so the restoring still works on a leased instance.
  ServiceInstanceLease lease(instance, &object->instances);
  ResetViewScope reset(instance);
  DynamicMapService* engine = instance->engine.get();

  bool visibleOnly = true;
  ReadBoolean(input, L"returnVisibleOnly", &visibleOnly);
  LegendPatchInputs patch;
  if (RESTErrorPtr error =
          patch.Read(input, L"patchSize", LegendPatchInputs::EmptyItems::Zero, *instance, object->Logger()))
    return RESTSupport::HandleError(*error, responseProperties, response);
  ComPtr<IJSONArray> dynamicLayers;
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG dynamicCount = 0;
  // A value that cannot be read as an array counts as absent when the branch below is chosen.
  if (FAILED(input->GetArray(BString(L"dynamicLayers"), &dynamicLayers, &found)) || !found) dynamicLayers = nullptr;
  if (dynamicLayers) dynamicLayers->GetCount(&dynamicCount);
  ComPtr<IImageType> imageType = CreateAs<IImageType>(carto::CLSID_ImageType);
  ComPtr<ILegendPatch> legendPatch = CreateAs<ILegendPatch>(carto::CLSID_LegendPatch);
  if (!imageType || !legendPatch) return E_OUTOFMEMORY;
  imageType->put_Format(kPng32Format);
  imageType->put_ReturnType(kReturnImageData);
  legendPatch->put_Width(patch.width);
  legendPatch->put_Height(patch.height);
  legendPatch->put_DPI(patch.dpi);
  std::map<long, long> dynamicIds;
  std::unique_ptr<CXMapView> view;
  ComPtr<IMapServerLegendInfos> legends;

  // Asking for all layers skips the view parameters: extent, scale, version and historic moment
  // are not read here, just the map name and the patch.
  if (!visibleOnly) {
    ComPtr<IMapDescription> description = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
    if (!description) return E_OUTOFMEMORY;
    description->put_Name(mapName.get());
    ComPtr<IUnknown> infos;
    hr = object->GetLegendInfo(description.get(), nullptr, nullptr, legendPatch.get(), imageType.get(), &infos);
    if (FAILED(hr)) return hr;
    legends = infos.As<IMapServerLegendInfos>();
  } else {
    MapDescription mapDescription;
    _ImageDescriptionDef image;
    if (RESTErrorPtr error = ParseExportMapDescriptions(object, instance, input, mapDescription, image, view, true))
      return RESTSupport::HandleError(*error, responseProperties, response);
    BString version;
    ReadText(input, L"gdbVersion", version);
    const int64_t moment = ReadHistoricMoment(input);
    engine->RefreshDatabaseVersions(-1, version.c_str(), static_cast<long>(moment));
    // The extent is fitted to the image before the scale is worked out, so that the scale belongs
    // to the box used from here on.
    ExpandToImageAspect(mapDescription.extent, image.width, image.height);
    // A scale of 0 counts as not given and is measured from the extent's corners, the image size
    // and the dpi. An image without a width or height leaves it at 0.
    if (mapDescription.scale == 0.0 && image.width > 0 && image.height > 0) {
      CornerDistanceContext corners{mapDescription.spatialReference.As<ISpatialReference>()};
      mapDescription.scale =
          AverageCornerScale(mapDescription.extent, image.width, image.height, image.dpi,
                             [&](const WKSCorner& a, const WKSCorner& b) { return MeasureCornerDistance(corners, a, b); });
    }
    // The view's extent in the map's spatial reference, and the map units of a point there.
    ComPtr<IEnvelope> extent = CreateAs<IEnvelope>(formix::CLSID_Envelope);
    if (!extent) return E_OUTOFMEMORY;
    const WKSEnvelope& box = mapDescription.extent;
    extent->PutCoords(box.XMin, box.YMin, box.XMax, box.YMax);
    ComPtr<ISpatialReference> requestSr = mapDescription.spatialReference.As<ISpatialReference>(), mapSr;
    if (requestSr) extent->putref_SpatialReference(requestSr);
    if (IMEMap* map = engine->GetMap()) map->get_SpatialReference(&mapSr);
    // Projecting needs both references; when one is missing the extent keeps its coordinates as
    // they are.
    if (requestSr && mapSr && FAILED(extent->Project(mapSr))) return RESTSupport::HandleError(
        RESTSupport::RESTError(400, L"Invalid input."), responseProperties, response);
    // The map length of one point at this scale, measured for the projected extent; the transform
    // below uses the same factor for both axes.
    const double u = UnitUtil::ConvertPointsToMapUnits(engine->GetMap(), extent.get(), mapDescription.scale, 1.0);
    const double transform[6] = {u, 0.0, 0.0, 0.0, u, 0.0};
    ComPtr<ILongArray> layerIds;
    if (!dynamicLayers) {
      if (FAILED(hr = engine->ApplyMapDescription(mapDescription))) return hr;
      std::unique_ptr<Kesh::DatabaseVersionChanger> versionChanger;
      bool refused = false;
      hr = ChangeViewToVersion(nullptr, engine->GetMap(), version.c_str(), &versionChanger, responseProperties, response,
                               &refused);
      if (refused) return hr;
      // Version and moment have to be in force while CreateRESTLegendInfos runs, so both objects
      // live to the end of this block; the moment scope ends first, then the version changer.
      HistoricMomentScope momentScope(engine, moment, HistoricMomentIds(engine, nullptr, moment));
      layerIds = VisibleLayerIds(*engine);
      if (RESTErrorPtr error = CreateRESTLegendInfos(object, mapName.c_str(), layerIds, legendPatch, imageType,
                                                     mapDescription, extent, transform, VARIANT_TRUE, legends))
        return RESTSupport::HandleError(*error, responseProperties, response);
    } else {
      // ParseExportMapDescriptions may have built the view already, and then the layers are not
      // parsed again. An empty dynamicLayers array builds none here, so without a view legends
      // stays null.
      if (!view && dynamicCount > 0) {
        if (RESTErrorPtr error = ParseDynamicLayers(object, instance, input, dynamicIds, kHandler, object->Logger(),
                                                    view, false))
          return RESTSupport::HandleError(*error, responseProperties, response);
      }
      if (view) {
        view->ApplyMapDescription(mapDescription);
        std::unique_ptr<Kesh::DatabaseVersionChanger> versionChanger;
        bool refused = false;
        hr = ChangeViewToVersion(view.get(), engine->GetMap(), version.c_str(), &versionChanger, responseProperties,
                                 response, &refused);
        if (refused) return hr;
        HistoricMomentScope momentScope(engine, moment, HistoricMomentIds(engine, view.get(), moment));
        layerIds = ViewLayerIds(*engine, *view);
        if (RESTErrorPtr error = CreateRESTLegendInfos(object, mapName.c_str(), layerIds, legendPatch, imageType,
                                                       mapDescription, extent, transform, VARIANT_TRUE, legends))
          return RESTSupport::HandleError(*error, responseProperties, response);
      }
    }
  }

  // QueryJSONLegends depends on this flag, so it must be set before the answer is built;
  // patchReset clears it afterwards.
  object->request.customLegendPatch = patch.IsCustom();
  // The dynamic layers the request built: none when every layer's legend was asked for.
  return AnswerJSONLegends(object, instance, legends, static_cast<long>(dynamicIds.size()), dynamicLayers, engine,
                           view.get(), dynamicIds, responseProperties, response);
}

}  // namespace ovra
