#include "rest/RequestFrame.h"

#include <cstdint>
#include <cwctype>

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/JSONConverterGdb.h>
#include <Tabulon/RecordSet.h>

#include "frame/TypedCreators.h"
#include "operations/MapServerMethodFrame.h"
#include "service/DynamicServiceCache.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceInstance.h"

namespace ovra {

ServiceInstance* GetRequestServiceInstance(Osmirex* object, const RESTSupport::PathValues& pathValues,
                                           IJSONObject* input, BString& mapName) {
  if (!object) return nullptr;
  // Dynamic services are selected by the host; a "refresh" drops the cached copies of the
  // selected one, so that the next request makes it again (this one keeps its copy).
  if (object->dynamicMapsOnly && object->currentDynamicServiceName.IsEmpty()) return nullptr;
  if (object->dynamicMapsOnly && input && object->instances.dynamicServiceCache) {
    Variant refresh;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (SUCCEEDED(input->GetValue(BString(L"refresh"), &refresh, &found)) && found &&
        ((refresh.vt == VT_BSTR && refresh.bstrVal && *refresh.bstrVal) || refresh.vt == VT_BOOL))
      if (!RefreshDynamicService(object->instances, object->currentDynamicServiceName.c_str())) return nullptr;
  }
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

bool ParsePathId(const RESTSupport::PathValues& pathValues, const wchar_t* name, long* id) {
  auto it = pathValues.find(name);
  if (!id || it == pathValues.end() || it->second.empty() || it->second.size() > 11) return false;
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

bool ParseLayerPathId(const RESTSupport::PathValues& pathValues, long* id) {
  return ParsePathId(pathValues, L"layers", id);
}

void ReleaseResponseProperties(IJSONObject** responseProperties) {
  if (responseProperties && *responseProperties) {
    (*responseProperties)->Release();
    *responseProperties = nullptr;
  }
}

HRESULT AnswerRecordSetJSON(IRecordSet* records, VARIANT* response) {
  ComPtr<IJSONWriter> writer;
  ComPtr<IJSONConverterGdb> converter;
  HRESULT hr = QzCreateInstance(CLSID_JSONWriter, nullptr, CLSCTX_ALL, IID_IJSONWriter, writer.OutVoid());
  if (SUCCEEDED(hr))
    hr = QzCreateInstance(tabulon::CLSID_JSONConverterGdb, nullptr, CLSCTX_ALL, IID_IJSONConverterGdb,
                          converter.OutVoid());
  if (FAILED(hr) || !writer || !converter || !records) return FAILED(hr) ? hr : E_FAIL;
  if (FAILED(hr = converter->Init(writer, nullptr)) || FAILED(hr = converter->WriteRecordSet(records))) return hr;
  VARIANT bytes;
  VariantInit(&bytes);
  if (FAILED(hr = writer->GetBytes(&bytes))) return hr;
  return AnswerByteArray(&bytes, response);
}

HRESULT AnswerByteArray(VARIANT* bytes, VARIANT* response) {
  if (bytes->vt != (VT_ARRAY | VT_UI1) || !bytes->parray) {
    VariantClear(bytes);
    return E_FAIL;
  }
  VariantClear(response);
  response->vt = 27;
  response->parray = bytes->parray;
  bytes->vt = VT_EMPTY;
  bytes->parray = nullptr;
  return S_OK;
}

HRESULT AnswerPlainObject(IUnknown* answer, IJSONObject** responseProperties, VARIANT* response) {
  VariantClear(response);
  response->vt = VT_UNKNOWN;
  response->punkVal = answer;
  SetContentType(responseProperties, L"text/plain");
  return S_OK;
}

HRESULT AnswerOnInternalInstance(Osmirex* object, const RESTSupport::PathValues& pathValues, IJSONObject* input,
                                 const wchar_t* method, const std::function<HRESULT(ServiceInstance*)>& answer) {
  BString mapName;
  ServiceInstance* instance = GetRequestEngineInstance(object, pathValues, input, mapName, method);
  if (!instance) return E_INVALIDARG;
  ServiceInstanceLease lease(instance, &object->instances);
  if (instance->AccessInternalObjects == 0) return E_ACCESSDENIED;
  return answer(instance);
}

HRESULT AnswerOnInternalLayer(Osmirex* object, const RESTSupport::PathValues& pathValues,
                              const wchar_t* operationInput, const wchar_t* method,
                              const std::function<HRESULT(ServiceInstance*, long, IJSONObject*)>& answer) {
  ComPtr<IJSONObject> input;
  HRESULT hr = S_OK;
  if (!ParseOperationInput(operationInput, input, &hr)) return hr;
  long id = -1;
  if (!ParseLayerPathId(pathValues, &id)) return E_INVALIDARG;
  return AnswerOnInternalInstance(object, pathValues, input, method,
                                  [&](ServiceInstance* instance) { return answer(instance, id, input.get()); });
}

HRESULT EntityTagProperties(const wchar_t* tag, const BString& requestedTag, ComPtr<IJSONObject>& properties,
                            IJSONObject** responseProperties) {
  properties = CreateJSONObject();
  if (!properties) return E_OUTOFMEMORY;
  properties->AddString(BString(L"ETag"), BString(tag));
  if (!requestedTag.IsEmpty() && QzCompareNoCase(requestedTag.c_str(), tag) == 0) {
    properties->AddBoolean(BString(L"Not-Modified"), VARIANT_TRUE);
    properties->AddString(BString(L"Content-Type"), BString(L"text/plain"));
    ReleaseResponseProperties(responseProperties);
    *responseProperties = properties.Detach();
    return S_OK;
  }
  properties->AddBoolean(BString(L"Not-Modified"), VARIANT_FALSE);
  return S_FALSE;
}

HRESULT AnswerStreamBytes(IByteStream* stream, VARIANT* response) {
  Variant bytes;
  HRESULT hr = stream->ExportToVariant(&bytes);
  if (FAILED(hr)) return hr;
  return AnswerByteArray(&bytes, response);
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

bool ReadFlag(IJSONObject* object, const wchar_t* name) {
  bool value = false;
  ReadBoolean(object, name, &value);
  return value;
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

bool ReadOperationInput(const wchar_t* text, ComPtr<IJSONObject>& input, IJSONObject** responseProperties,
                        VARIANT* response, HRESULT* hr) {
  if (ParseOperationInput(text, input, hr)) return true;
  if (*hr != E_FAIL) *hr = RESTSupport::HandleError(400, L"Error parsing input.", responseProperties, response);
  return false;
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
