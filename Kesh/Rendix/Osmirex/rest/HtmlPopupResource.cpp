// .../features/{oid}/htmlPopup: the engine's HTML popup of one row and the layer's popup kind.
#include <Modelra/CIM.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/Streams.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/Variant.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "operations/QueryFilterValidation.h"
#include "rest/FeatureRequest.h"
#include "rest/FeatureResource.h"
#include "rest/RequestFrame.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {


// "ovraServerHTMLPopupTypeAsURL" for popup settings of kind 1, "...AsHTMLText" for any
// other kind; empty for a table or a layer without popup settings.
const wchar_t* PopupTypeName(DynamicMapService* engine, long id) {
  // A standalone table has no layer and ends here with the empty name, as does a layer that is no
  // feature layer further down.
  IMELayer* layer = engine->Layer(id);
  ComPtr<ICIMLayerDefinition> definition;
  if (!layer || FAILED(layer->get_LayerDefinition(&definition)) || !definition) return L"";
  ComPtr<ICIMFeatureLayerDefinition> feature = definition.As<ICIMFeatureLayerDefinition>();
  ComPtr<ICIMPopupInfo> settings;
  if (!feature || FAILED(feature->get_PopupInfo(&settings)) || !settings) return L"";
  // Starting from 0 makes a kind that cannot be read count as HTML text.
  LONG kind = 0;
  settings->get_Kind(&kind);
  return kind == 1 ? L"ovraServerHTMLPopupTypeAsURL" : L"ovraServerHTMLPopupTypeAsHTMLText";
}

}  // namespace

// The row id goes through the visibility check, the engine builds the popup, and the answer is
// written as {"htmlPopupType": "...", "content": "..."}. Content type and metering are set last,
// so a request that fails on the way is not metered.
HRESULT Osmirex::HandleREST_HtmlPopupResource(void* context, const wchar_t*, RESTSupport::RESTResource*,
                                              const RESTSupport::PathValues& pathValues,
                                              const wchar_t* operationInput, const wchar_t*, IJSONObject*,
                                              IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  Osmirex* object = static_cast<Osmirex*>(context);
  if (!object) return E_FAIL;
  if (!responseProperties || !response) return E_INVALIDARG;
  long objectId = 0;
  // The row id is parsed before the request is opened, so a malformed path ends without touching
  // the service.
  if (!ParsePathId(pathValues, L"features", &objectId)) return E_INVALIDARG;
  constexpr wchar_t kHandler[] = L"Osmirex::HandleREST_HtmlPopupResource";
  object->request.methodName = BString(kHandler);
  FeatureRequest request(object, pathValues, operationInput, L"MapServer.HtmlPopup", kHandler, false,
                         responseProperties, response, false);
  if (!request.Ready()) return request.Result();
  DynamicMapService* engine = request.Engine();
  const long id = request.LayerId();

  ComPtr<ILongArray> ids = CreateLongArray();
  if (!ids) return E_OUTOFMEMORY;
  ids->Add(static_cast<LONG>(objectId));
  ComPtr<ILongArray> visible;
  // From here on the query works with `visible`, not with the id from the path. A row hidden by
  // the definition expression or by ownership must not show its content through the popup. The
  // client gets the same 400 whichever of these was the reason.
  if (FAILED(BuildObjectIdWhereClause(request.Instance(), id, object, ids, &visible)) || !visible)
    return RESTSupport::HandleError(400, L"Incorrect features specified", responseProperties, response);
  ComPtr<IStringArray> popups;
  HRESULT hr = engine->QueryHTMLPopups(id, visible, &popups);
  // The count stays 0 when the query fails or returns no array, so the test below stops before
  // get_Element is called on a null pointer.
  LONG count = 0;
  if (SUCCEEDED(hr) && popups) popups->get_Count(&count);
  BString content;
  // One id was asked for, so only element 0 is read.
  if (FAILED(hr) || count < 1 || FAILED(popups->get_Element(0, content.Out()))) return E_FAIL;

  ComPtr<IJSONWriter> writer = CreateJSONWriter();
  ComPtr<IByteStream> stream = CreateByteStream();
  if (!writer || !stream) return E_OUTOFMEMORY;
  // `output` is another interface of the same stream: the writer fills it through IStream, and the
  // bytes are taken from it through `stream`.
  ComPtr<IStream> output = stream.As<IStream>();
  if (!output || FAILED(writer->SetOutput(output))) return E_FAIL;
  // Each step runs only if the one before succeeded, so the first failure code is kept and
  // returned below.
  hr = writer->StartObject(nullptr);
  if (SUCCEEDED(hr)) hr = writer->WriteString(BString(L"htmlPopupType"), BString(PopupTypeName(engine, id)));
  if (SUCCEEDED(hr)) hr = writer->WriteString(BString(L"content"), content);
  if (SUCCEEDED(hr)) hr = writer->EndObject();
  // The writer may still hold text back; without the flush the bytes copied into the response
  // could be cut short.
  if (SUCCEEDED(hr)) hr = writer->Flush();
  if (SUCCEEDED(hr)) hr = AnswerStreamBytes(stream, response);
  if (FAILED(hr)) return hr;
  SetContentType(responseProperties, L"text/plain");
  object->MeteringOperationName = BString(L"htmlPopup");
  object->request.meteringUnits = 1;
  object->request.meteringCost = object->costPerRequestUnit[kCostHtmlPopup];
  return S_OK;
}

}  // namespace ovra
