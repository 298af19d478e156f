#include "Qzbase/BString.h"
#include "Qzbase/IJSONObject.h"
#include "Qzbase/RESTSupport.h"

namespace RESTSupport {

HRESULT AddRESTCurrentVersion(IJSONObject* object, const wchar_t* name, bool withCimVersion) {
  if (!object || !name) return E_INVALIDARG;
  HRESULT hr = object->AddDoubleWithPrecision(BString(name), kQzRESTVersion, 6);
  if (SUCCEEDED(hr) && withCimVersion) hr = object->AddString(BString(L"cimVersion"), BString(kQzCimVersion));
  return hr;
}

}  // namespace RESTSupport
