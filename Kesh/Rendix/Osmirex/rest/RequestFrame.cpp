#include "rest/RequestFrame.h"

#include <cstdint>
#include <cwctype>

#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "operations/MapServerMethodFrame.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceInstance.h"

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

ServiceInstance* GetRequestEngineInstance(Osmirex* object, const RESTSupport::PathValues& pathValues,
                                          IJSONObject* input, BString& mapName, const wchar_t* method) {
  ServiceInstance* instance = GetRequestServiceInstance(object, pathValues, input, mapName);
  if (instance && instance->engine) return instance;
  if (object) LogMapNotFound(object, method);
  return nullptr;
}

bool ParseLayerPathId(const RESTSupport::PathValues& pathValues, long* id) {
  auto it = pathValues.find(L"layers");
  if (it == pathValues.end() || it->second.empty() || it->second.size() > 11) return false;
  const std::wstring& text = it->second;
  size_t i = text[0] == L'-' ? 1 : 0;
  if (i == text.size()) return false;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (!std::iswdigit(text[i])) return false;
    value = value * 10 + (text[i] - L'0');
  }
  if (text[0] == L'-') value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  *id = static_cast<long>(value);
  return true;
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
