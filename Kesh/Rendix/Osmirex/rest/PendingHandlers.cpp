// Nodes of the REST tree whose handlers come with later work: each is reached through
// the tree and its capability gate and answers a REST error naming what is not served.
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>

#include "rest/RequestFrame.h"
#include "service/Osmirex.h"

namespace ovra {
namespace {

HRESULT NotServed(void* context, const wchar_t* what, IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  if (!context) return E_FAIL;
  String message = String::Format(L"The %s is not served yet.", what);
  return RESTSupport::HandleError(501, message.c_str(), responseProperties, response);
}

}  // namespace

#define OVRA_PENDING(handler, what)                                                                              \
  HRESULT Osmirex::handler(void* context, const wchar_t*, RESTSupport::RESTResource*, const RESTSupport::PathValues&, \
                           const wchar_t*, const wchar_t*, IJSONObject*, IJSONObject** responseProperties,        \
                           VARIANT* response) {                                                                   \
    return NotServed(context, what, responseProperties, response);                                               \
  }

OVRA_PENDING(HandleREST_GenerateRendererOperation, L"operation 'layers/{id}/generateRenderer'")
OVRA_PENDING(HandleREST_LegendResource, L"resource 'legend'")
OVRA_PENDING(HandleREST_MetadataResource, L"resource 'metadata'")
OVRA_PENDING(HandleREST_ItemInfoResource, L"resource 'iteminfo'")
OVRA_PENDING(HandleREST_ThumbnailResource, L"resource 'thumbnail'")
OVRA_PENDING(HandleREST_DynamicLayerResource, L"resource 'dynamicLayer'")
OVRA_PENDING(HandleREST_DynamicLayerGenerateRendererOperation, L"operation 'dynamicLayer/generateRenderer'")
OVRA_PENDING(HandleREST_QueryLegendsOperation, L"operation 'queryLegends'")
OVRA_PENDING(HandleREST_QueryDataElements, L"operation 'queryDataElements'")
OVRA_PENDING(HandleREST_QueryAttachmentsOperation, L"operation 'layers/{id}/queryAttachments'")
OVRA_PENDING(HandleREST_DynamicLayerQueryAttachmentsOperation, L"operation 'dynamicLayer/queryAttachments'")
#undef OVRA_PENDING

// The bare features collection is no resource.
HRESULT Osmirex::HandleREST_FeaturesCollection(void*, const wchar_t*, RESTSupport::RESTResource*,
                                               const RESTSupport::PathValues&, const wchar_t*, const wchar_t*,
                                               IJSONObject*, IJSONObject**, VARIANT*) {
  ClearErrorInfo();
  return E_NOTIMPL;
}

}  // namespace ovra
