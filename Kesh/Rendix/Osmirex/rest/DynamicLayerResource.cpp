// The dynamicLayer resource: the document of a layer or table the request defines, built
// in the engine for the request and dropped again; with "returnUpdates" its update document.
#include <memory>

#include <Qzbase/RESTSupport.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/CXMapView.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "operations/MapServerInfoBuilder.h"
#include "rest/CimVersionScope.h"
#include "rest/DynamicLayerDefinitions.h"
#include "rest/LayerDocumentSupport.h"
#include "rest/MapTransformationsScope.h"
#include "rest/RequestFrame.h"
#include "rest/RequestLayerInfos.h"
#include "service/Osmirex.h"
#include "service/RestoreScopes.h"
#include "service/ServiceInstance.h"

namespace ovra {

using RESTSupport::HandleError;
using RESTSupport::RESTError;

// Builds the layer or table a request describes in the instance's engine, writes its JSON document
// or update document, and clears the engine's dynamic items. ParseDynamicLayerDefinition registers
// the item and fills a description, whose layer id then finds the engine object. A layer is
// described through a view made for this request, a table through its definition. Scope objects
// hold the instance and the temporary engine and CIM settings, so the order in which they are
// declared matters.
HRESULT Osmirex::HandleREST_DynamicLayerResource(void* context, const wchar_t* capabilities,
                                                 RESTSupport::RESTResource*, const RESTSupport::PathValues& pathValues,
                                                 const wchar_t* operationInput, const wchar_t* outputFormat,
                                                 IJSONObject* requestProperties, IJSONObject** responseProperties,
                                                 VARIANT* response) {
  static constexpr const wchar_t* kMethod = L"Osmirex::HandleREST_DynamicLayerResource";
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_INVALIDARG;
  if (!response) return E_POINTER;
  object->request.methodName = BString(kMethod);
  ReleaseResponseProperties(responseProperties);
  if (requestProperties) requestProperties->SetCaseSensitive(VARIANT_FALSE);
  SetMeteringName(object, requestProperties, L"dynamicLayer");
  const auto [limitRenderer, expose3D] = ReadLayerDocumentFlags(requestProperties);

  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  if (!ParseOperationInput(operationInput, input, &hr)) return hr;
  BString mapName;
  ServiceInstance* instance = GetRequestServiceInstance(object, pathValues, input, mapName);
  if (!instance || !instance->engine) return E_INVALIDARG;
  if (!instance->EnableDynamicLayers)
    return HandleError(400, L"'dynamicLayers' is not enabled on this MapService.", responseProperties, response);
  // Declared ahead of the other scopes and the view, so it is destroyed last and the instance
  // stays leased while they end. Moved below them, it would go first.
  ServiceInstanceLease lease(instance, &object->instances);
  if (IsRefusedDocumentFormat(outputFormat)) return E_INVALIDARG;
  ResetViewScope reset(instance);
  DynamicMapService* engine = instance->engine.get();
  MapTransformationsScope transformations(engine);

  ComPtr<IJSONObject> layerInput;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input->GetChild(BString(L"layer"), &layerInput, &found)) || !found || !layerInput)
    return HandleError(400, L"Missing required 'layer' parameter for dynamicLayer.", responseProperties, response);
  // Set before any member is read, here or in ParseDynamicLayerDefinition, so that "DrawingInfo"
  // is found as "drawingInfo".
  layerInput->SetCaseSensitive(VARIANT_FALSE);

  const bool includeAdvanced = ReadFlag(input, L"includeAdvancedSymbols");
  const bool advancedSymbols = ReadFlag(input, L"returnAdvancedSymbols");
  JSONSerializerRendix::LayerOptions options;
  options.returnAdvancedSymbols = advancedSymbols;
  options.limitToLeftTable = limitRenderer;
  options.returnAdvancedLayerDefinition = ReadFlag(input, L"returnAdvancedLayerDefinition");
  options.returnPbfFeatureEncodings = ReadFlag(input, L"returnPbfFeatureEncodings");
  options.returnDomainNames = ReadFlag(input, L"returnDomainNames");
  options.expose3DObjectLayers = expose3D;
  if (advancedSymbols) EnsureAdvancedSymbolOptions(object);
  // Either flag turns the scope's last argument on, but only "returnAdvancedSymbols" reaches the
  // serializer options: with "includeAdvancedSymbols" alone the scope gets true and the options
  // false.
  CimVersionScope cimScope(RequestedCimVersion(input).c_str(), object, advancedSymbols || includeAdvanced);
  ComPtr<IJSONObject> drawingInfo;
  if (FAILED(layerInput->GetChild(BString(L"drawingInfo"), &drawingInfo, &found)) || !found) drawingInfo = nullptr;
  LONG requestId = -1;
  ReadLong(layerInput, L"id", &requestId);
  // An id of -1 counts as none, whether it was sent or is the preset. Otherwise the answer carries
  // the request's id: "id": 101 is answered as 101 whatever id the engine's item has.
  const LONG* answeredId = requestId != -1 ? &requestId : nullptr;

  auto view = std::make_unique<CXMapView>();
  if (FAILED(hr = view->Init(engine->GetMap(), engine, true))) return hr;
  LayerDescription description;
  // Passing the view keeps the description from being applied to the engine; for a layer it is
  // inserted into the view below.
  if (auto error = ParseDynamicLayerDefinition(object, instance, view.get(), layerInput, kMethod, object->Logger(),
                                               description))
    return HandleError(*error, responseProperties, response);
  // The layer lookup comes first and the table lookup runs only when it finds nothing, so `layer`
  // and `table` are not both set. Both stay null if the description's id names neither.
  IMELayer* layer = engine->Layer(description.layerId);
  ComPtr<ICIMStandaloneTableDefinition> definition;
  IMEStandaloneTable* table = nullptr;
  if (layer) {
    view->InsertLayerDescription(description, -1, nullptr);
  } else if ((table = engine->StandaloneTable(description.layerId)) != nullptr) {
    if (FAILED(table->get_Definition(&definition))) definition = nullptr;
  }

  ComPtr<IJSONObject> answer = CreateJSONObject();
  if (!answer) return E_FAIL;
  JSONSerializerRendix serializer;
  PrepareLayerSerializer(object, serializer);
  HRESULT built = S_OK;
  if (!GetCachedMapServerInfo(object, instance, true, &built)) return E_FAIL;

  if (ReadFlag(input, L"returnUpdates")) {
    // This branch gets the id directly, so the id replacement below belongs to the full document
    // only.
    WriteUpdateDocument(serializer, engine->GetMap(), answeredId, layer, table, answer);
  } else {
    if (layer) {
      const std::map<long, ComPtr<IUnknown>> infos = RequestLayerInfos(object, instance);
      hr = serializer.QueryJSONLayer(instance, view.get(), layer, nullptr, &object->Logger(), capabilities, &infos,
                                     answer, options);
      // Tests for S_OK itself, so another success code leaves the serializer's own drawing info.
      // On S_OK the request's "drawingInfo" takes its place, as it was sent.
      if (hr == S_OK) ReplaceObjectMember(answer, L"drawingInfo", drawingInfo);
    } else {
      hr = serializer.QueryJSONTable(instance, definition, capabilities, answer, limitRenderer, false);
    }
    // A document the writer could not finish (or a definition that named nothing) is no answer.
    if (FAILED(hr)) return HandleError(RESTError::GenericError, responseProperties, response);
    ReplaceLongMember(answer, L"id", answeredId);
  }
  // `layer` and `table` are raw pointers obtained from the engine, so this comes after the last
  // use of them; the answer is already plain JSON by then.
  engine->ClearDynamicItems();

  return AnswerPlainObject(answer.Detach(), responseProperties, response);
}

}  // namespace ovra
