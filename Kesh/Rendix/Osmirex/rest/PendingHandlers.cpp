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

// Operations registered without a capability tag check their own name first.
HRESULT NotServedUntagged(void* context, const wchar_t* capabilities, const wchar_t* operation, const wchar_t* what,
                          IJSONObject** responseProperties, VARIANT* response) {
  ErrorInfoGuard guard;
  if (!context) return E_FAIL;
  if (CheckOperationCapability(static_cast<Osmirex*>(context), capabilities, operation, true) != S_OK)
    return RESTSupport::HandleError(RESTSupport::RESTError::CapabilityError, responseProperties, response);
  return NotServed(context, what, responseProperties, response);
}

}  // namespace

#define OVRA_PENDING(handler, what)                                                                              \
  HRESULT Osmirex::handler(void* context, const wchar_t*, RESTSupport::RESTResource*, const RESTSupport::PathValues&, \
                           const wchar_t*, const wchar_t*, IJSONObject*, IJSONObject** responseProperties,        \
                           VARIANT* response) {                                                                   \
    return NotServed(context, what, responseProperties, response);                                               \
  }

OVRA_PENDING(HandleREST_LayersResource, L"resource 'layers'")
OVRA_PENDING(HandleREST_QueryRelatedRecordsOperation, L"operation 'layers/{id}/queryRelatedRecords'")
OVRA_PENDING(HandleREST_GenerateRendererOperation, L"operation 'layers/{id}/generateRenderer'")
OVRA_PENDING(HandleREST_LegendResource, L"resource 'legend'")
OVRA_PENDING(HandleREST_FeatureResource, L"resource 'features/{id}'")
OVRA_PENDING(HandleREST_AttachmentsResource, L"resource 'attachments'")
OVRA_PENDING(HandleREST_AttachmentResource, L"resource 'attachments/{id}'")
OVRA_PENDING(HandleREST_MetadataResource, L"resource 'metadata'")
OVRA_PENDING(HandleREST_ItemInfoResource, L"resource 'iteminfo'")
OVRA_PENDING(HandleREST_ThumbnailResource, L"resource 'thumbnail'")
OVRA_PENDING(HandleREST_HtmlPopupResource, L"resource 'htmlPopup'")
OVRA_PENDING(HandleREST_DynamicLayerResource, L"resource 'dynamicLayer'")
OVRA_PENDING(HandleREST_DynamicLayerGenerateRendererOperation, L"operation 'dynamicLayer/generateRenderer'")
OVRA_PENDING(HandleREST_DynamicLayerQueryRelatedRecordsOperation, L"operation 'dynamicLayer/queryRelatedRecords'")
OVRA_PENDING(HandleREST_QueryLegendsOperation, L"operation 'queryLegends'")
OVRA_PENDING(HandleREST_QueryDataElements, L"operation 'queryDataElements'")
OVRA_PENDING(HandleREST_QueryAttachmentsOperation, L"operation 'layers/{id}/queryAttachments'")
OVRA_PENDING(HandleREST_DynamicLayerQueryAttachmentsOperation, L"operation 'dynamicLayer/queryAttachments'")
#undef OVRA_PENDING

HRESULT Osmirex::HandleREST_QueryDomainsOperation(void* context, const wchar_t* capabilities,
                                                  RESTSupport::RESTResource*, const RESTSupport::PathValues&,
                                                  const wchar_t*, const wchar_t*, IJSONObject*,
                                                  IJSONObject** responseProperties, VARIANT* response) {
  return NotServedUntagged(context, capabilities, L"queryDomains", L"operation 'queryDomains'", responseProperties,
                           response);
}

// The bare features collection is no resource.
HRESULT Osmirex::HandleREST_FeaturesCollection(void*, const wchar_t*, RESTSupport::RESTResource*,
                                               const RESTSupport::PathValues&, const wchar_t*, const wchar_t*,
                                               IJSONObject*, IJSONObject**, VARIANT*) {
  ClearErrorInfo();
  return E_NOTIMPL;
}

}  // namespace ovra
