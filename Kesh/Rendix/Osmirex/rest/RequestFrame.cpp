#include "rest/RequestFrame.h"

#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {

ServiceInstance* GetRequestServiceInstance(Osmirex* object, const RESTSupport::PathValues& pathValues,
                                           IJSONObject*, BString& mapName) {
  if (!object) return nullptr;
  // Dynamic services are selected by the host; there is no dynamic service cache here
  // whose entries a "refresh" could drop.
  if (object->dynamicMapsOnly && object->currentDynamicServiceName.IsEmpty()) return nullptr;
  BString name;
  auto job = pathValues.find(L"jobs");
  if (job != pathValues.end())
    name = BString(job->second.c_str());
  else
    object->get_DefaultMapName(name.Out());
  ServiceInstance* instance = InstanceForMap(object, name);
  mapName = name;
  return instance;
}

HRESULT ClearErrorInfo() {
  IErrorInfo* info = nullptr;
  HRESULT hr = GetErrorInfo(0, &info);
  if (info) info->Release();
  return hr;
}

void SetMeteringName(Osmirex* object, IJSONObject* requestProperties, const wchar_t* name) {
  if (!object || !requestProperties) return;
  bool disabled = false;
  if (ReadBoolean(requestProperties, L"disableMetering", &disabled) && disabled) return;
  object->MeteringOperationName = BString(name);
}

bool ParseOperationInput(const wchar_t* text, ComPtr<IJSONObject>& input, HRESULT* hr) {
  input = CreateJSONObject();
  if (!input) {
    *hr = E_FAIL;
    return false;
  }
  input->SetCaseSensitive(VARIANT_FALSE);
  if (text && *text && FAILED(input->FromJSONString(BString(text)))) {
    input->Clear();
    *hr = E_INVALIDARG;
    return false;
  }
  *hr = S_OK;
  return true;
}

bool ReadBoolean(IJSONObject* object, const wchar_t* name, bool* value) {
  VARIANT_BOOL b = VARIANT_FALSE, found = VARIANT_FALSE;
  if (!object || FAILED(object->GetBoolean(BString(name), &b, &found)) || found != VARIANT_TRUE) return false;
  *value = b == VARIANT_TRUE;
  return true;
}

bool ReadLong(IJSONObject* object, const wchar_t* name, LONG* value) {
  LONG v = 0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!object || FAILED(object->GetLong(BString(name), &v, &found)) || found != VARIANT_TRUE) return false;
  *value = v;
  return true;
}

bool ReadText(IJSONObject* object, const wchar_t* name, BString& value) {
  BString v;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!object || FAILED(object->GetString(BString(name), v.Out(), &found)) || found != VARIANT_TRUE) return false;
  value = v;
  return true;
}

void SetContentType(IJSONObject** responseProperties, const wchar_t* type) {
  if (!responseProperties) return;
  if (*responseProperties) (*responseProperties)->Release();
  *responseProperties = nullptr;
  ComPtr<IJSONObject> properties = CreateJSONObject();
  if (!properties) return;
  properties->AddString(BString(L"Content-Type"), BString(type));
  *responseProperties = properties.Detach();
}

}  // namespace ovra
