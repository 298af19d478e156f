// The layer resource, layers/{id}: the document of a map layer or of a standalone table.
#include <cwctype>

#include <Qzbase/PropertySet.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "rest/CimVersionScope.h"
#include "rest/RequestFrame.h"
#include "rest/RequestLayerInfos.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using RESTSupport::HandleError;
using RESTSupport::RESTError;

// Group layers nest only as deep as a document can sensibly hold.
constexpr int kMaxGroupDepth = 256;

bool SameObject(IUnknown* a, IUnknown* b) {
  ComPtr<IUnknown> left, right;
  return a && b && SUCCEEDED(a->QueryInterface(IID_IUnknown, left.OutVoid())) &&
         SUCCEEDED(b->QueryInterface(IID_IUnknown, right.OutVoid())) && left.get() == right.get();
}

// The container (the map's own, or a group layer) that holds `layer`.
ComPtr<IMELayerContainer> ContainerOf(IMELayerContainer* container, IMELayer* layer, int depth) {
  if (!container || depth > kMaxGroupDepth) return nullptr;
  LONG count = 0;
  container->get_LayerCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMELayer> member;
    if (FAILED(container->get_Layer(i, &member)) || !member) continue;
    if (SameObject(member, layer)) return ComPtr<IMELayerContainer>(container);
    if (ComPtr<IMELayerContainer> group = member.As<IMELayerContainer>())
      if (ComPtr<IMELayerContainer> found = ContainerOf(group, layer, depth + 1)) return found;
  }
  return nullptr;
}

}  // namespace

HRESULT Osmirex::HandleREST_LayerResource(void* context, const wchar_t* capabilities, RESTSupport::RESTResource*,
                                          const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                          const wchar_t*, IJSONObject* requestProperties,
                                          IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_INVALIDARG;
  if (!response) return E_POINTER;
  object->request.methodName = BString(L"Osmirex::HandleREST_LayerResource");
  SetMeteringName(object, requestProperties, L"layer");
  ReleaseResponseProperties(responseProperties);
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  if (!ParseOperationInput(operationInput, input, &hr) && !input) return hr;

  BString mapName;
  ServiceInstance* instance = GetRequestEngineInstance(object, pathValues, input, mapName, L"MapServer.Layer");
  if (!instance) return E_INVALIDARG;
  ServiceInstanceLease lease(instance, &object->instances);
  long id = -1;
  if (!ParseLayerPathId(pathValues, &id)) return HandleError(RESTError::InvalidArgs, responseProperties, response);

  JSONSerializerRendix serializer;
  ApplyTargetCimVersion(object, serializer);
  const bool domainNames = ReadFlag(input, L"returnDomainNames");
  const bool leftTable = ReadFlag(requestProperties, MapServiceHelpers::c_limitRendererToLeftLayer);
  ComPtr<IJSONObject> answer = CreateJSONObject();
  if (!answer) return HandleError(E_OUTOFMEMORY, responseProperties, response);
  DynamicMapService* engine = instance->engine.get();
  if (IMELayer* layer = engine->Layer(id)) {
    JSONSerializerRendix::LayerOptions options;
    options.returnAdvancedSymbols = ReadFlag(input, L"returnAdvancedSymbols");
    options.limitToLeftTable = leftTable;
    options.returnDomainNames = domainNames;
    options.returnAdvancedLayerDefinition = ReadFlag(input, L"returnAdvancedLayerDefinition");
    options.returnPbfFeatureEncodings = ReadFlag(input, L"returnPbfFeatureEncodings");
    ComPtr<IMELayerContainer> parent = ContainerOf(ComPtr<IMEMap>(engine->GetMap()).As<IMELayerContainer>(), layer, 0);
    const std::map<long, ComPtr<IUnknown>> infos = RequestLayerInfos(object, instance);
    hr = serializer.QueryJSONLayer(instance, nullptr, layer, parent, &object->Logger(), capabilities, &infos, answer,
                                   options);
  } else if (IMEStandaloneTable* table = engine->StandaloneTable(id)) {
    ComPtr<ICIMStandaloneTableDefinition> definition;
    table->get_Definition(&definition);
    hr = serializer.QueryJSONTable(instance, definition, capabilities, answer, leftTable, domainNames);
  } else {
    return HandleError(RESTError::InvalidArgs, responseProperties, response);
  }
  if (hr != S_OK) return HandleError(hr == S_FALSE ? E_INVALIDARG : hr, responseProperties, response);
  VariantClear(response);
  response->vt = VT_UNKNOWN;
  response->punkVal = answer.Detach();
  SetContentType(responseProperties, L"text/plain");
  return S_OK;
}

}  // namespace ovra
