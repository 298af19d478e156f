// layers/{id}/queryAnalytic: the query core in analytics mode, under this entry's frame.
#include <Qzbase/BString.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>
#include <Servimo/DynamicMapService.h>

#include "frame/ModuleState.h"
#include "rest/ParseWideInteger.h"
#include "rest/QueryOperation.h"
#include "rest/RequestFrame.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceInstance.h"

namespace ovra {

HRESULT Osmirex::HandleREST_QueryAnalytic(void* context, const wchar_t* capabilities, RESTSupport::RESTResource*,
                                          const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                          const wchar_t* outputFormat, IJSONObject* requestProperties,
                                          IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!requestProperties || !responseProperties) return E_INVALIDARG;
  // Registered without a capability tag: the operation's own name decides.
  if (CheckOperationCapability(object, capabilities, L"queryAnalytic", true) != S_OK)
    return RESTSupport::HandleError(RESTSupport::RESTError::CapabilityError, responseProperties, response);
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  if (!ParseOperationInput(operationInput, input, &hr)) return hr;
  auto layer = pathValues.find(L"layers");
  int32_t id = -1;
  if (layer == pathValues.end() || !ParseWideInteger(&id, layer->second.c_str())) return E_INVALIDARG;
  BString mapName;
  ServiceInstance* instance =
      GetRequestEngineInstance(object, pathValues, input, mapName, L"Osmirex::HandleREST_QueryAnalytic");
  if (!instance) return E_INVALIDARG;
  ServiceInstanceLease lease(instance, &object->instances);
  if (instance->AccessInternalObjects == 0) return static_cast<HRESULT>(0x80070005);
  instance->engine->RefreshDatabaseVersions(-1, nullptr, -1);
  return REST_Query(object, instance, object, pathValues, id, input, outputFormat, requestProperties,
                    responseProperties, response);
}

}  // namespace ovra
