// The service root and layers documents for in-process callers.
#include <Qzbase/BString.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>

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

}  // namespace ovra
