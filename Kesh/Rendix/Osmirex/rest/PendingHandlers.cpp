// Nodes of the REST tree whose handlers come with later work: each is reached through
// the tree and its capability gate and answers a REST error naming what is not served.
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>

#include "rest/RequestFrame.h"
#include "service/Osmirex.h"

namespace ovra {
namespace {

[[maybe_unused]] HRESULT NotServed(void* context, const wchar_t* what, IJSONObject** responseProperties, VARIANT* response) {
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

#undef OVRA_PENDING

// The bare features collection is no resource.
HRESULT Osmirex::HandleREST_FeaturesCollection(void*, const wchar_t*, RESTSupport::RESTResource*,
                                               const RESTSupport::PathValues&, const wchar_t*, const wchar_t*,
                                               IJSONObject*, IJSONObject**, VARIANT*) {
  ClearErrorInfo();
  return E_NOTIMPL;
}

}  // namespace ovra
