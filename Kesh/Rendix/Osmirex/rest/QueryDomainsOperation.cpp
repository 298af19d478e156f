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
#include "rest/RequestFrame.h"
#include "rest/SearchOperationSupport.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// The ids of "layers": a list "0,1", the same in brackets, or a JSON array of numbers.
// Items that are no whole number are passed over.
std::vector<long> RequestedIds(IJSONObject* input) {
  std::vector<long> ids;
  BString text;
  if (ReadTextOrInteger(input, L"layers", text)) {
    std::wstring list(text.c_str());
    for (wchar_t& c : list)
      if (c == L'[' || c == L']') c = L' ';
    const DelimitedList items(list.c_str());
    for (const std::wstring& item : items.Items()) {
      wchar_t* end = nullptr;
      errno = 0;
      const long long value = std::wcstoll(item.c_str(), &end, 10);
      if (end && *end == L'\0' && errno == 0 && value >= INT32_MIN && value <= INT32_MAX)
        ids.push_back(static_cast<long>(value));
    }
    return ids;
  }
  ComPtr<IJSONArray> array;
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG count = 0;
  if (SUCCEEDED(input->GetArray(BString(L"layers"), &array, &found)) && found && array &&
      SUCCEEDED(array->GetCount(&count)))
    for (LONG i = 0; i < count; ++i) {
      LONG value = 0;
      VARIANT_BOOL has = VARIANT_FALSE;
      if (SUCCEEDED(array->GetLong(i, &value, &has)) && has) ids.push_back(value);
    }
  return ids;
}

// The table definition behind a layer or table id; null for an id that is neither.
ComPtr<ICIMDisplayTableDefinition> DefinitionOf(const DynamicMapService* engine, long id) {
  ComPtr<ICIMDisplayTableDefinition> definition;
  if (IMEStandaloneTable* table = engine->StandaloneTable(id)) {
    ComPtr<ICIMStandaloneTableDefinition> standalone;
    if (SUCCEEDED(table->get_Definition(&standalone)) && standalone)
      definition = standalone.As<ICIMDisplayTableDefinition>();
    return definition;
  }
  if (IMELayer* layer = engine->Layer(id)) {
    ComPtr<ICIMLayerDefinition> layerDefinition;
    layer->get_LayerDefinition(&layerDefinition);
    if (ComPtr<ICIMFeatureLayerDefinition> feature = layerDefinition.As<ICIMFeatureLayerDefinition>())
      feature->get_FeatureTable(&definition);
  }
  return definition;
}

}  // namespace

HRESULT Osmirex::HandleREST_QueryDomainsOperation(void* context, const wchar_t* capabilities,
                                                  RESTSupport::RESTResource*,
                                                  const RESTSupport::PathValues& pathValues,
                                                  const wchar_t* operationInput, const wchar_t*,
                                                  IJSONObject* requestProperties, IJSONObject** responseProperties,
                                                  VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_INVALIDARG;
  if (!response) return E_POINTER;
  if (CheckOperationCapability(object, capabilities, L"queryDomains", true) != S_OK)
    return RESTSupport::HandleError(RESTSupport::RESTError::CapabilityError, responseProperties, response);
  object->request.methodName = BString(L"Osmirex::HandleREST_QueryDomainsOperation");
  SetMeteringName(object, requestProperties, L"queryDomains");
  ReleaseResponseProperties(responseProperties);
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  if (!ParseOperationInput(operationInput, input, &hr) && !input) return hr;
  BString mapName;
  ServiceInstance* instance = GetRequestEngineInstance(object, pathValues, input, mapName, L"MapServer.QueryDomains");
  if (!instance) return E_INVALIDARG;
  ServiceInstanceLease lease(instance, &object->instances);
  const DynamicMapService* engine = instance->engine.get();

  ComPtr<IJSONObject> answer = CreateJSONObject();
  ComPtr<IJSONArray> domains;
  if (!answer || FAILED(answer->CreateMemberArray(BString(L"domains"), &domains)) || !domains)
    return RESTSupport::HandleError(E_OUTOFMEMORY, responseProperties, response);
  JSONSerializerRendix::DomainSet seen;
  for (long id : RequestedIds(input)) {
    if (!engine->StandaloneTable(id) && !engine->Layer(id)) continue;
    if (FAILED(JSONSerializerRendix::QueryJSONFieldDomains(engine, DefinitionOf(engine, id), domains, seen))) {
      const String message = String::Format(L"Domain serialization for layerId = %ld failed.", id);
      return RESTSupport::HandleError(400, message.c_str(), responseProperties, response);
    }
  }
  VariantClear(response);
  response->vt = VT_UNKNOWN;
  response->punkVal = answer.Detach();
  SetContentType(responseProperties, L"text/plain");
  return S_OK;
}

}  // namespace ovra
