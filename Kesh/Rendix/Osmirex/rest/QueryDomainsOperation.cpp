// The queryDomains operation: the domains of the requested layers and tables, each once.
#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "operations/MapServerMethodFrame.h"
#include "rest/JSONAnswerBytes.h"
#include "rest/RequestFrame.h"
#include "rest/SearchOperationSupport.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

constexpr wchar_t kHandler[] = L"Osmirex::HandleREST_QueryDomainsOperation";

// The ids of the "layers" array in order; an element that is no integer reads as -1.
std::vector<long> RequestedIds(IJSONArray* array) {
  std::vector<long> ids;
  LONG count = 0;
  // An unreadable array or count gives no ids, and the request is then answered with an empty
  // "domains" list.
  if (!array || FAILED(array->GetCount(&count))) return ids;
  for (LONG i = 0; i < count; ++i) {
    LONG value = -1;
    VARIANT_BOOL has = VARIANT_FALSE;
    // Set again because the failed call may have written to `value`.
    if (FAILED(array->GetLong(i, &value, &has)) || !has) value = -1;
    // Repeated ids are kept here; the set of domains already seen keeps them from being listed
    // twice.
    ids.push_back(value);
  }
  return ids;
}

// The table definition behind a layer or table id; null for an id that is neither.
ComPtr<ICIMDisplayTableDefinition> DefinitionOf(const DynamicMapService* engine, long id) {
  ComPtr<ICIMDisplayTableDefinition> definition;
  // Tables are tried first. Once the id names a table the search ends here, even when its
  // definition can't be had, and the layers are not asked.
  if (IMEStandaloneTable* table = engine->StandaloneTable(id)) {
    ComPtr<ICIMStandaloneTableDefinition> standalone;
    if (SUCCEEDED(table->get_Definition(&standalone)) && standalone)
      definition = standalone.As<ICIMDisplayTableDefinition>();
    return definition;
  }
  if (IMELayer* layer = engine->Layer(id)) {
    ComPtr<ICIMLayerDefinition> layerDefinition;
    layer->get_LayerDefinition(&layerDefinition);
    // Layers whose definition is of another kind fail this conversion and leave the result null,
    // so the handler skips them.
    if (ComPtr<ICIMFeatureLayerDefinition> feature = layerDefinition.As<ICIMFeatureLayerDefinition>())
      feature->get_FeatureTable(&definition);
  }
  return definition;
}

}  // namespace

// Checks the capability, reads the input, takes an instance, then gathers the domains of all ids
// into one array. The answer is written only after the last id, so an error on the way never
// leaves a partial list in the response.
HRESULT Osmirex::HandleREST_QueryDomainsOperation(void* context, const wchar_t* capabilities,
                                                  RESTSupport::RESTResource*,
                                                  const RESTSupport::PathValues& pathValues,
                                                  const wchar_t* operationInput, const wchar_t*,
                                                  IJSONObject* requestProperties, IJSONObject** responseProperties,
                                                  VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!response) return E_POINTER;
  CurrentOperationScope method(object, kHandler);
  // Anything but S_OK counts as refusal, success codes such as S_FALSE included, and the input
  // isn't read at all then.
  if (CheckOperationCapability(object, capabilities, L"queryDomains", true) != S_OK)
    return RESTSupport::HandleError(RESTSupport::RESTError::CapabilityError, responseProperties, response);
  SetMeteringName(object, requestProperties, kHandler);
  // Done before the input is read, so that whatever a later step puts into the response properties
  // is kept.
  ReleaseResponseProperties(responseProperties);
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  if (!ReadOperationInput(operationInput, input, responseProperties, response, &hr)) return hr;
  ComPtr<IJSONArray> layers;
  VARIANT_BOOL found = VARIANT_FALSE;
  // "layers" must be present here, unlike in queryDataElements, where leaving it out means all. An
  // empty array is accepted and gives an empty "domains" list.
  if (!input || FAILED(input->GetArray(BString(L"layers"), &layers, &found)) || !found || !layers)
    return RESTSupport::HandleError(400, L"Error parsing input.", responseProperties, response);
  BString mapName;
  ServiceInstance* instance = GetRequestEngineInstance(object, pathValues, input, mapName, kHandler);
  if (!instance) return E_INVALIDARG;
  // Stays in scope until the method returns, as `engine` and the definitions read through it are
  // used up to the end of the loop.
  ServiceInstanceLease lease(instance, &object->instances);
  const DynamicMapService* engine = instance->engine.get();

  ComPtr<IJSONArray> domains = CreateJSONArray();
  ComPtr<IJSONObject> answer = CreateJSONObject();
  if (!domains || !answer) return E_OUTOFMEMORY;
  // Lives outside the loop so that a domain shared by layers 0 and 2 is written for the first of
  // them only.
  JSONSerializerRendix::DomainSet seen;
  for (long id : RequestedIds(layers)) {
    // Ids that name no standalone table or feature layer are passed over.
    ComPtr<ICIMDisplayTableDefinition> definition = DefinitionOf(engine, id);
    if (!definition) continue;
    // One failing layer rejects the whole request, and the domains gathered so far are discarded.
    // For id 7 the message reads "Domain serialization for layerId = 7 failed."
    if (FAILED(JSONSerializerRendix::QueryJSONFieldDomains(engine, definition, domains, seen))) {
      const String message = String::Format(L"Domain serialization for layerId = %ld failed.", id);
      return RESTSupport::HandleError(400, message.c_str(), responseProperties, response);
    }
  }
  answer->AddArray(BString(L"domains"), domains);
  if (FAILED(hr = AnswerJSONObjectBytes(answer, response))) return hr;
  SetContentType(responseProperties, L"text/plain");
  return S_OK;
}

}  // namespace ovra
