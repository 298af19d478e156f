// dynamicLayer/query: the query core run on the request's own "layer".
#include <Qzbase/RESTSupport.h>

#include "rest/QueryOperation.h"
#include "rest/RESTRequestContext.h"
#include "rest/RequestFrame.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {

// Answers a query on a layer defined by the request itself. The request context is built first and
// must be free of errors before its instance, input or dynamic layer id are used; then the
// instance's access setting is checked, and only after that does the shared REST_Query do the work
// and fill the response.
HRESULT Osmirex::HandleREST_DynamicLayerQueryOperation(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                                       const RESTSupport::PathValues& pathValues,
                                                       const wchar_t* operationInput, const wchar_t* outputFormat,
                                                       IJSONObject* requestProperties,
                                                       IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!responseProperties || !response) return E_INVALIDARG;
  RESTRequestContext request(object, pathValues, operationInput, L"MapServer.Query");
  // A request error is written into the response as a REST error document, while a failed Result
  // goes back as a bare HRESULT with no document.
  if (const RESTSupport::RESTError* error = request.Error())
    return RESTSupport::HandleError(*error, responseProperties, response);
  if (FAILED(request.Result())) return request.Result();
  // The same gate as layers/{id}/query: a dynamic layer over the map's data is no way
  // around it.
  if (request.Instance()->AccessInternalObjects == 0) return E_ACCESSDENIED;
  return REST_Query(object, request.Instance(), object, pathValues, request.DynamicLayerId(), request.Input(),
                    outputFormat, requestProperties, responseProperties, response);
}

}  // namespace ovra
