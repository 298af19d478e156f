// The legend resource: the legend of the service's layers (or of the request's dynamic
// layers) with rendered swatches, as JSON.
#include <map>
#include <memory>
#include <vector>

#include <Carto/LegendInfo.h>
#include <Carto/RequestDescriptions.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/CXMapView.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "rest/DynamicLayersParameter.h"
#include "rest/LegendPatchInputs.h"
#include "rest/QueryJSONLegends.h"
#include "rest/RequestFrame.h"
#include "service/Osmirex.h"
#include "service/RestoreScopes.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

constexpr LONG kPng32Format = 13;
constexpr LONG kReturnImageData = 1;

// Clears the custom-patch flag when the answer is written or abandoned.
class CustomPatchScope {
 public:
  explicit CustomPatchScope(Osmirex* service) : service_(service) {}
  // The flag is set to false, not put back to an earlier value, so two scopes on one service must
  // not nest: the inner one would clear the flag for the outer. The service pointer is not checked
  // here and must not be null.
  ~CustomPatchScope() { service_->request.customLegendPatch = false; }
  CustomPatchScope(const CustomPatchScope&) = delete;
  CustomPatchScope& operator=(const CustomPatchScope&) = delete;

 private:
  Osmirex* service_;
};

}  // namespace

// Resolves the service instance, applies the request's dynamic layers to its engine, reads the
// swatch size, has GetLegendInfo draw the legend and passes the result to AnswerJSONLegends. The
// scopes declared along the way undo the changes on every return path.
HRESULT Osmirex::HandleREST_LegendResource(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                           const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                           const wchar_t*, IJSONObject*, IJSONObject** responseProperties,
                                           VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!response) return E_POINTER;
  // Stands from here, long before the flag is raised, so that each later return leaves the flag
  // false for the next request on this service object.
  CustomPatchScope patchScope(object);
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  // A text that does not parse reads as no parameters.
  if (!ParseOperationInput(operationInput, input, &hr) && hr == E_FAIL) return E_FAIL;
  // An empty object stands in for missing input, so the reads below find no parameters instead of
  // needing a null check each.
  if (!input && !(input = CreateJSONObject())) return E_FAIL;
  BString mapName;
  ServiceInstance* instance = GetRequestEngineInstance(object, pathValues, input, mapName, L"MapServer.Legend");
  if (!instance) return E_INVALIDARG;
  ServiceInstanceLease lease(instance, &object->instances);
  // Must be declared after the lease: locals are destroyed in reverse order, so the view is reset
  // while the instance is still held.
  ResetViewScope reset(instance);  // also drops the request's dynamic layers
  DynamicMapService* engine = instance->engine.get();

  std::map<long, long> dynamicIds;
  std::unique_ptr<CXMapView> view;
  ComPtr<IJSONArray> dynamicLayers;
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG dynamicCount = 0;
  ComPtr<ILongArray> layerIds;
  if (SUCCEEDED(input->GetArray(BString(L"dynamicLayers"), &dynamicLayers, &found)) && found && dynamicLayers) {
    dynamicLayers->GetCount(&dynamicCount);
    if (RESTErrorPtr error = ParseDynamicLayers(object, instance, input, dynamicIds,
                                                L"Osmirex::HandleREST_LegendResource", object->Logger(), view, false))
      return RESTSupport::HandleError(*error, responseProperties, response);
    if (view) {
      std::vector<CXViewLayer*> viewLayers;
      view->GetViewLayers(&IID_IMELayer, true, false, viewLayers, -1.0);
      // Without view layers layerIds stays null, and GetLegendInfo receives the same null as for a
      // request without dynamicLayers.
      if (!viewLayers.empty() && SUCCEEDED(TryCreateLongArray(layerIds)) && layerIds)
        for (CXViewLayer* viewLayer : viewLayers) {
          layerIds->Add(engine->GetLayerID(viewLayer->Layer()));
          // The legend is drawn as the request draws the layer (its renderer); the reset puts it back.
          engine->ApplyLayerDescription(viewLayer->Description());
        }
    }
  } else {
    // GetArray may have succeeded without finding the member; the null makes AnswerJSONLegends see
    // no dynamic layers, in step with dynamicCount, which is still 0.
    dynamicLayers = nullptr;
  }

  LegendPatchInputs patch;
  if (RESTErrorPtr error =
          patch.Read(input, L"size", LegendPatchInputs::EmptyItems::Dropped, *instance, object->Logger())) {
    RESTSupport::HandleError(*error, responseProperties, response);
    return E_INVALIDARG;
  }
  ComPtr<IImageType> imageType = CreateAs<IImageType>(carto::CLSID_ImageType);
  ComPtr<ILegendPatch> legendPatch = CreateAs<ILegendPatch>(carto::CLSID_LegendPatch);
  ComPtr<IMapDescription> mapDescription = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
  if (!imageType || !legendPatch || !mapDescription) return E_OUTOFMEMORY;
  imageType->put_Format(kPng32Format);
  imageType->put_ReturnType(kReturnImageData);
  legendPatch->put_Width(patch.width);
  legendPatch->put_Height(patch.height);
  legendPatch->put_DPI(patch.dpi);
  mapDescription->put_Name(mapName.get());

  ComPtr<IUnknown> infos;
  // The dynamic layers' descriptions must be on the engine by now, because this call draws the
  // swatches.
  hr = object->GetLegendInfo(mapDescription.get(), nullptr, layerIds.get(), legendPatch.get(), imageType.get(),
                             &infos);
  if (FAILED(hr)) return hr;
  ComPtr<IMapServerLegendInfos> legends = infos.As<IMapServerLegendInfos>();
  // Raised after GetLegendInfo and before the answer is written, so within this handler only
  // AnswerJSONLegends runs with it; patchScope lowers it on return.
  object->request.customLegendPatch = patch.IsCustom();
  return AnswerJSONLegends(object, instance, legends, dynamicCount, dynamicLayers, engine, view.get(), dynamicIds,
                           responseProperties, response);
}

}  // namespace ovra
