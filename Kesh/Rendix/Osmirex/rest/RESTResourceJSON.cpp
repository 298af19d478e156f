// The service root and layers documents for in-process callers, as JSON objects or as text.
#include <Qzbase/BString.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "rest/RequestFrame.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

HRESULT ServiceRootJSON(Osmirex* object, VARIANT* result) {
  BString mapName;
  ServiceInstance* instance = GetRequestServiceInstance(object, RESTSupport::PathValues(17), nullptr, mapName);
  if (!instance || !instance->engine) return E_FAIL;
  ServiceInstanceLease lease(instance, &object->instances);
  ComPtr<IJSONObject> answer = CreateJSONObject();
  if (!answer) return E_FAIL;
  JSONSerializerRendix serializer;
  // Written for no client: the capability list stays empty.
  serializer.QueryJSONMapService(object, instance, L"", answer);
  VariantClear(result);
  result->vt = VT_UNKNOWN;
  result->punkVal = answer.Detach();
  return S_OK;
}

// The text of a document handed out as an object or array; nothing for an empty result.
HRESULT DocumentText(VARIANT& document, BSTR* json) {
  if (document.vt == VT_EMPTY) return S_OK;
  if (document.vt != VT_UNKNOWN || !document.punkVal) return E_FAIL;
  ComPtr<IJSONObject> object;
  ComPtr<IJSONArray> array;
  if (SUCCEEDED(object.QueryFrom(document.punkVal))) return object->ToJSONString(json);
  if (SUCCEEDED(array.QueryFrom(document.punkVal))) return array->ToJSONString(json);
  return E_FAIL;
}

}  // namespace

HRESULT Osmirex::GetRESTResourceJSON(BSTR resourceName, VARIANT* result) {
  if (!result) return E_POINTER;
  const String name(resourceName ? resourceName : L"");
  if (name.IsEmpty()) return ServiceRootJSON(this, result);
  if (!name.EqualsNoCase(L"layers")) return S_OK;
  ComPtr<IJSONObject> properties = CreateJSONObject();
  if (!properties) return E_FAIL;
  IJSONObject* responseProperties = nullptr;
  const HRESULT hr = HandleREST_LayersResource(this, L"map, query, data", nullptr, RESTSupport::PathValues(17), L"",
                                               L"", properties, &responseProperties, result);
  if (responseProperties) responseProperties->Release();
  return hr;
}

HRESULT Osmirex::GetRESTResourceJSONEx(BSTR resourceName, IJSONObject* operationInput, IJSONObject* requestProperties,
                                       VARIANT* result) {
  if (!result) return E_POINTER;
  const String name(resourceName ? resourceName : L"");
  if (name.IsEmpty()) return ServiceRootJSON(this, result);
  if (!name.EqualsNoCase(L"layers")) return S_OK;
  BString input;
  if (operationInput && FAILED(operationInput->ToJSONString(input.Out()))) return E_FAIL;
  IJSONObject* responseProperties = nullptr;
  const HRESULT hr = HandleREST_LayersResource(this, L"map, query, data", nullptr, RESTSupport::PathValues(17),
                                               input.c_str() ? input.c_str() : L"", L"", requestProperties,
                                               &responseProperties, result);
  if (responseProperties) responseProperties->Release();
  return hr;
}

HRESULT Osmirex::GetServiceLayersJSON(const wchar_t* resourceName, BSTR* json) {
  if (!json) return E_POINTER;
  *json = nullptr;
  Variant document;
  HRESULT hr = GetRESTResourceJSON(BString(resourceName), &document);
  return SUCCEEDED(hr) ? DocumentText(document, json) : hr;
}

// The options are the request's parameters and the further argument its request
// properties, both JSON objects (or null), as a REST client would send them.
HRESULT Osmirex::GetServiceLayersJSONWithOptions(const wchar_t* resourceName, IUnknown* options, IUnknown* argument,
                                                 BSTR* json) {
  if (!json) return E_POINTER;
  *json = nullptr;
  ComPtr<IJSONObject> input, properties;
  if ((options && FAILED(input.QueryFrom(options))) || (argument && FAILED(properties.QueryFrom(argument))))
    return E_INVALIDARG;
  if (!properties && !(properties = CreateJSONObject())) return E_FAIL;
  Variant document;
  HRESULT hr = GetRESTResourceJSONEx(BString(resourceName), input, properties, &document);
  return SUCCEEDED(hr) ? DocumentText(document, json) : hr;
}

}  // namespace ovra
