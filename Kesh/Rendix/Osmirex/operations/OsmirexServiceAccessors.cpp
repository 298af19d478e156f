// Two small accessors of the service object: a service property of the request's
// instance, and the errors of the last layer and table validation.
#include <Qzbase/PropertySet.h>
#include <Qzbase/ValueArrays.h>

#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {

HRESULT Osmirex::GetServiceProperty(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  ServiceInstance* instance = RequestInstance(this);
  if (!instance || !instance->serviceProperties) return E_FAIL;
  return instance->serviceProperties->GetProperty(name, value);
}

HRESULT Osmirex::GetErrors(IArray** errors) {
  if (!errors) return E_POINTER;
  *errors = validationErrors.get();
  if (!*errors) return S_FALSE;
  (*errors)->AddRef();
  return S_OK;
}

}  // namespace ovra
