// The layers resource: the full documents of every layer, depth first, and of every
// standalone table.
#include <Qzbase/PropertySet.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/Variant.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "operations/MapServerInfoBuilder.h"
#include "rest/CimVersionScope.h"
#include "rest/RequestFrame.h"
#include "rest/RequestLayerInfos.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using RESTSupport::HandleError;

}  // namespace

std::map<long, ComPtr<IUnknown>> RequestLayerInfos(Osmirex* object, ServiceInstance* instance) {
  std::map<long, ComPtr<IUnknown>> infos;
  HRESULT built = S_OK;
  if (CachedMapServerInfo* cached = GetCachedMapServerInfo(object, instance, true, &built))
    for (const auto& [id, info] : cached->layerInfos)
      if (info) infos.emplace(id, info.As<IUnknown>());
  return infos;
}

HRESULT Osmirex::HandleREST_LayersResource(void* context, const wchar_t* capabilities, RESTSupport::RESTResource*,
                                           const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                           const wchar_t*, IJSONObject* requestProperties,
                                           IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_INVALIDARG;
  if (!response) return E_POINTER;
  object->request.methodName = BString(L"Osmirex::HandleREST_LayersResource");
  SetMeteringName(object, requestProperties, L"layers");
  ReleaseResponseProperties(responseProperties);
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  if (!ParseOperationInput(operationInput, input, &hr) && !input) return hr;
  BString mapName;
  ServiceInstance* instance = GetRequestEngineInstance(object, pathValues, input, mapName, L"MapServer.Layers");
  if (!instance) return E_INVALIDARG;
  ServiceInstanceLease lease(instance, &object->instances);

  JSONSerializerRendix serializer;
  ApplyTargetCimVersion(object, serializer);
  JSONSerializerRendix::LayerOptions options;
  options.returnAdvancedSymbols = ReadFlag(input, L"returnAdvancedSymbols");
  options.limitToLeftTable = ReadFlag(requestProperties, MapServiceHelpers::c_limitRendererToLeftLayer);
  options.returnDomainNames = ReadFlag(input, L"returnDomainNames");
  options.returnAdvancedLayerDefinition = ReadFlag(input, L"returnAdvancedLayerDefinition");
  options.expose3DObjectLayers = ReadFlag(requestProperties, MapServiceHelpers::c_expose3DObjectLayers);
  const std::map<long, ComPtr<IUnknown>> infos = RequestLayerInfos(object, instance);

  ComPtr<IJSONObject> answer = CreateJSONObject();
  ComPtr<IJSONArray> layers, tables;
  if (!answer || FAILED(answer->CreateMemberArray(BString(L"layers"), &layers)) || !layers ||
      FAILED(answer->CreateMemberArray(BString(L"tables"), &tables)) || !tables)
    return HandleError(E_OUTOFMEMORY, responseProperties, response);
  DynamicMapService* engine = instance->engine.get();
  if (ComPtr<IMELayerContainer> top = ComPtr<IMEMap>(engine->GetMap()).As<IMELayerContainer>()) {
    LONG count = 0;
    top->get_LayerCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IMELayer> layer;
      if (FAILED(top->get_Layer(i, &layer)) || !layer) continue;
      if (ComPtr<IJSONObject> document = CreateJSONObject()) {
        if (serializer.QueryJSONLayer(instance, nullptr, layer, nullptr, &object->Logger(), capabilities, &infos,
                                      document, options) == S_OK)
          layers->AddObject(document);
      }
      if (ComPtr<IMELayerContainer> group = layer.As<IMELayerContainer>())
        serializer.AddJSONLayers(instance, group, &object->Logger(), capabilities, &infos, layers, options);
    }
  }
  JSONSerializerRendix::TableListState state;
  state.instance = instance;
  state.capabilities = capabilities;
  state.options = options;
  state.tables = tables;
  for (long id : engine->TableIds())
    if (IMEStandaloneTable* table = engine->StandaloneTable(id)) serializer.AddJSONTable(state, table);

  VariantClear(response);
  response->vt = VT_UNKNOWN;
  response->punkVal = answer.Detach();
  SetContentType(responseProperties, L"text/plain");
  return S_OK;
}

}  // namespace ovra
