// The bare features collection of the REST tree is no resource: it only leads to the
// features below it.
#include "rest/RequestFrame.h"
#include "service/Osmirex.h"

namespace ovra {

HRESULT Osmirex::HandleREST_FeaturesCollection(void*, const wchar_t*, RESTSupport::RESTResource*,
                                               const RESTSupport::PathValues&, const wchar_t*, const wchar_t*,
                                               IJSONObject*, IJSONObject**, VARIANT*) {
  ClearErrorInfo();
  return E_NOTIMPL;
}

}  // namespace ovra
