/*
 * Turns a layer template, which is a JSON file plus saved parameter values, into layer properties,
 * and reads such values back out of layer JSON. InstantiateLayerTemplate finds the file by the
 * template's id, loads the saved values, fills gaps from the defaults and puts each value where
 * the layer names its parameter. ConvertLayerTemplateToCIMImpl reads the outcome into a CIM layer.
 * ResolveTemplateParameters goes the other way, walking template and layer side by side. Objects
 * change form on the way: JSON to CIM for a property set, CIM to JSON for the layer.
 */
#include "webmap/LayerTemplates.h"

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "webmap/CommonLayerProperties.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

// Null in gives null out, so callers can test the result alone.
template <class I>
ComPtr<I> Query(IUnknown* object) {
  return object ? ComPtr<IUnknown>(object).As<I>() : ComPtr<I>();
}

// Case is ignored and the whole text must match: the parameter "url" matches "URL" but not
// "url/0". A null BSTR counts as the empty text.
bool IsText(const VARIANT& value, const wchar_t* name) {
  return value.vt == VT_BSTR && String(value.bstrVal ? value.bstrVal : L"").EqualsNoCase(name);
}

// Reading punkVal is right for VT_DISPATCH too, because IDispatch derives from IUnknown and both
// pointers share the variant's storage.
bool IsObject(const VARIANT& value) { return (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) && value.punkVal; }

// Null for anything that does not answer for IJSONObject. The walks below go deeper only where
// this gives an object.
ComPtr<IJSONObject> AsJSONObject(const VARIANT& value) {
  return IsObject(value) ? Query<IJSONObject>(value.punkVal) : ComPtr<IJSONObject>();
}

ComPtr<IJSONObject> Child(IJSONObject* json, const wchar_t* name) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  // Both the HRESULT and the flag are tested, so a missing member and a failed read both come back
  // as null.
  if (!json || FAILED(json->GetChild(BString(name), child.GetAddressOf(), &found)) || found == VARIANT_FALSE) return {};
  return child;
}

ComPtr<IJSONArray> ChildArray(IJSONObject* json, const wchar_t* name) {
  ComPtr<IJSONArray> array;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!json || FAILED(json->GetArray(BString(name), array.GetAddressOf(), &found)) || found == VARIANT_FALSE) return {};
  return array;
}

// Puts `value` in place of the member `name`: removed and added again.
HRESULT ReplaceMember(IJSONObject* json, BSTR name, const VARIANT& value) {
  // Removing a member shifts the indexes of those after it: once a is taken from a, b, c, index 1
  // is c and b would be skipped. Callers therefore loop over the list from Members and not over
  // the object.
  json->RemoveProperty(name);
  return json->AddVariant(name, value);
}

// The names of a JSON object's members, in order, taken before any of them is replaced.
std::vector<std::pair<BString, Variant>> Members(IJSONObject* json) {
  std::vector<std::pair<BString, Variant>> members;
  LONG count = 0;
  if (!json || FAILED(json->GetMemberCount(&count))) return members;
  for (LONG i = 0; i < count; ++i) {
    BString name;
    Variant value;
    // A member that cannot be read is left out of the list, which may thus be shorter than the
    // count.
    if (SUCCEEDED(json->GetMemberAt(i, name.Out(), &value))) members.emplace_back(std::move(name), std::move(value));
  }
  return members;
}

// Looks up the module that contains LayerTemplateFolder itself, which may be a shared library and
// not the executable. canonical resolves symbolic links, so the folder is found next to the real
// file. Empty on failure.
std::wstring ModuleFile() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&LayerTemplateFolder), &info) || !info.dli_fname) return {};
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, error);
  return error ? std::wstring() : file.wstring();
}

// One allowed kind converting an object value; S_OK with null when the kind does not read it.
HRESULT ConvertByKind(JSONWebConverter& converter, const String& kind, IJSONObject* json, ComPtr<IUnknown>& result) {
  if (kind.EqualsNoCase(L"symbol")) {
    ComPtr<ICIMSymbolReference> symbol;
    const HRESULT hr = converter.JSONReader().CreateCIMSymbolReference(json, symbol.GetAddressOf());
    if (FAILED(hr)) return hr;
    result = symbol.As<IUnknown>();
    return S_OK;
  }
  if (kind.EqualsNoCase(L"colorInfo")) {
    ComPtr<ICIMColorVisualVariable> color;
    const HRESULT hr = Kesh::JSONDeserializerRendix::CreateCIMColorInfo(json, color.GetAddressOf());
    if (FAILED(hr)) return hr;
    result = color ? color.As<IUnknown>() : nullptr;
    return S_OK;
  }
  if (kind.EqualsNoCase(L"sizeInfo")) {
    ComPtr<ICIMSizeVisualVariable> size;
    const HRESULT hr = converter.JSONReader().CreateCIMSizeInfo(json, nullptr, size.GetAddressOf());
    if (FAILED(hr)) return hr;
    result = size ? size.As<IUnknown>() : nullptr;
    return S_OK;
  }
  return S_OK;
}

}  // namespace

// A module at /app/bin/m.so gives /app/Resources/LayerTemplates/. The slash at the end is needed,
// since ReadLayerTemplateFile appends the file name directly.
std::wstring LayerTemplateFolder() {
  const std::wstring module = ModuleFile();
  if (module.empty()) return {};
  const std::filesystem::path folder = std::filesystem::path(module).parent_path();
  return (folder / ".." / "Resources" / "LayerTemplates").lexically_normal().wstring() + L"/";
}

// Accepts ASCII letters, digits, "-", "_" and ".", so "roads.v2" passes and "a/b" does not. With
// no slash allowed, the id stays a single path component; "." and ".." are refused because they
// name directories.
bool IsPlainLayerTemplateId(const std::wstring& id) {
  if (id.empty() || id == L"." || id == L"..") return false;
  for (wchar_t c : id) {
    const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
                       c == L'_' || c == L'.';
    if (!plain) return false;
  }
  return true;
}

// Reads the saved text, a JSON array of entries with a "name" and either a "value" or a
// "cimValue". Null means there is no saved text or it does not parse; InstantiateLayerTemplate
// then starts with an empty set. A faulty entry is skipped, but a failed SetProperty gives up the
// whole set.
ComPtr<IPropertySet> GetLayerTemplateParameterValues(IUnknown* layerTemplate) {
  auto cimTemplate = Query<ICIMLayerTemplate>(layerTemplate);
  BString text;
  if (!cimTemplate || cimTemplate->get_ParameterValues(text.Out()) != S_OK || text.IsEmpty()) return {};
  auto entries = CreateAs<IJSONArray>(CLSID_JSONArray);
  auto values = CreateAs<IPropertySet>(CLSID_PropertySet);
  if (!entries || !values || FAILED(entries->FromJSONString(text.get()))) {
    // Clears the thread's COM error object, so that a failure handled here is not reported later
    // as someone else's.
    SetErrorInfo(0, nullptr);
    return {};
  }
  // A missing serializer is tolerated: plain values still load and only the "cimValue" entries are
  // dropped.
  ComPtr<ICIMSerializer> serializer = CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
  LONG count = 0;
  entries->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> entry;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(entries->GetObject(i, entry.GetAddressOf(), &found)) || found == VARIANT_FALSE || !entry) continue;
    BString name;
    if (FAILED(entry->GetString(BString(L"name"), name.Out(), &found)) || found == VARIANT_FALSE || name.IsEmpty())
      continue;
    Variant value;
    if (auto cim = Child(entry.get(), L"cimValue")) {
      // A CIM value that no longer reads is dropped, not handed out as its JSON.
      BString json;
      ComPtr<IUnknown> object;
      if (!serializer || FAILED(cim->ToJSONString(json.Out())) || FAILED(serializer->FromJSON(json.c_str(), &object)) ||
          !object) {
        SetErrorInfo(0, nullptr);
        continue;
      }
      value.vt = VT_UNKNOWN;
      // Ownership of the reference moves to the variant.
      value.punkVal = object.Detach();
    } else if (FAILED(entry->GetValue(BString(L"value"), &value, &found)) || found == VARIANT_FALSE) {
      continue;
    }
    if (FAILED(values->SetProperty(name.get(), value))) return {};
  }
  return values;
}

// The counterpart of GetLayerTemplateParameterValues, writing the same entry format. The template
// is changed only by the last call, so a failure on the way leaves its old text in place. Null
// values clear the saved text.
HRESULT SetLayerTemplateParameterValues(IUnknown* layerTemplate, IPropertySet* values) {
  auto cimTemplate = Query<ICIMLayerTemplate>(layerTemplate);
  if (!cimTemplate) return E_INVALIDARG;
  if (!values) return cimTemplate->put_ParameterValues(nullptr);
  Variant names;
  Variant items;
  if (FAILED(values->GetAllProperties(&names, &items)) || !(names.vt & VT_ARRAY) || !(items.vt & VT_ARRAY) ||
      !names.parray || !items.parray)
    return E_FAIL;
  auto entries = CreateAs<IJSONArray>(CLSID_JSONArray);
  ComPtr<ICIMSerializer> serializer = CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
  if (!entries || !serializer) return E_OUTOFMEMORY;
  LONG lower = 0;
  // With these starting values the range is empty if the bounds cannot be read, and the loop does
  // not run.
  LONG upper = -1;
  SafeArrayGetLBound(names.parray, 1, &lower);
  SafeArrayGetUBound(names.parray, 1, &upper);
  // The two arrays run in parallel: the value at an index belongs to the name at the same index,
  // so the bounds of the names serve for both.
  for (LONG i = lower; i <= upper; ++i) {
    Variant name;
    Variant value;
    if (FAILED(SafeArrayGetElement(names.parray, &i, &name)) || name.vt != VT_BSTR ||
        FAILED(SafeArrayGetElement(items.parray, &i, &value)))
      return E_FAIL;
    ComPtr<IJSONObject> entry;
    HRESULT hr = entries->CreateObject(entry.GetAddressOf());
    if (FAILED(hr) || !entry || FAILED(hr = entry->AddString(BString(L"name"), name.bstrVal))) return FAILED(hr) ? hr : E_FAIL;
    // JSON objects and arrays are stored under "value" like plain values; only other objects need
    // the serializer. The member name chosen here tells the reader which way to restore the value.
    if (IsObject(value) && !Query<IJSONObject>(value.punkVal) && !Query<IJSONArray>(value.punkVal)) {
      // A CIM object keeps its own JSON form; anything else cannot be saved.
      BString json;
      auto cim = CreateAs<IJSONObject>(CLSID_JSONObject);
      if (!cim) return E_OUTOFMEMORY;
      if (FAILED(hr = serializer->ToJSON(value.punkVal, json.Out())) || FAILED(hr = cim->FromJSONString(json.get())) ||
          FAILED(hr = entry->AddObject(BString(L"cimValue"), cim.get())))
        return FAILED(hr) ? hr : E_FAIL;
    } else if (FAILED(hr = entry->AddVariant(BString(L"value"), value))) {
      return hr;
    }
  }
  BString text;
  const HRESULT hr = entries->ToJSONString(text.Out());
  if (FAILED(hr)) return hr;
  return cimTemplate->put_ParameterValues(text.c_str());
}

// Every failure gives null without a reason: no template, no id, an id that is not plain, no file,
// or text that does not parse. The file is read and parsed anew on each call, so callers may
// change the returned object freely.
ComPtr<IJSONObject> ReadLayerTemplateFile(IUnknown* layerTemplate) {
  auto cimTemplate = Query<ICIMLayerTemplate>(layerTemplate);
  if (!cimTemplate) return {};
  BString id;
  if (FAILED(cimTemplate->get_LayerTemplateId(id.Out())) || id.IsEmpty()) return {};
  // The id names a file of the templates folder and nothing else.
  const std::wstring name(id.c_str());
  if (!IsPlainLayerTemplateId(name)) return {};
  const std::wstring folder = LayerTemplateFolder();
  if (folder.empty()) return {};
  const std::filesystem::path file = folder + name + L"." + kLayerTemplateFileExtension;
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  auto json = CreateAs<IJSONObject>(CLSID_JSONObject);
  if (!json || FAILED(json->FromJSONString(BString(String::FromUtf8(text))))) {
    SetErrorInfo(0, nullptr);
    return {};
  }
  return json;
}

// Plain values and JSON objects stay as they are. Another object is replaced by the JSON it writes
// of itself, or by a null object when it cannot; the result is S_OK in both cases.
HRESULT ConvertTemplateValueToJSON(VARIANT& value) {
  if (!IsObject(value) || Query<IJSONObject>(value.punkVal)) return S_OK;
  ComPtr<IUnknown> replacement;
  if (auto serializable = Query<ICIMJSONSerializable>(value.punkVal)) {
    auto json = CreateAs<IJSONObject>(CLSID_JSONObject);
    if (json && SUCCEEDED(serializable->WriteJSON(nullptr, json.get()))) replacement = json.As<IUnknown>();
  }
  // The JSON has to be finished before this line, because clearing the variant releases the object
  // it is made from.
  VariantClear(&value);
  value.vt = VT_UNKNOWN;
  value.punkVal = replacement.Detach();
  return S_OK;
}

// Example: with the name "p" and the value 5, {"a":"P","b":{"c":"p"}} becomes {"a":5,"b":{"c":5}}.
// A value just put in is not searched in the same pass.
HRESULT ReplaceTemplatePlaceholders(IJSONObject* json, const wchar_t* name, const VARIANT& value) {
  if (!json) return E_FAIL;
  for (auto& [member, memberValue] : Members(json)) {
    if (IsText(memberValue, name)) {
      ReplaceMember(json, member.get(), value);
    } else if (auto child = AsJSONObject(memberValue)) {
      ReplaceTemplatePlaceholders(child.get(), name, value);
    }
  }
  return S_OK;
}

// Tries the allowed kinds in order and keeps the first that yields an object. For
// ["string","symbol"] the first kind reads nothing and the second converts. A kind that fails
// outright ends the search. On any failure the value is left unchanged, and callers rely on that
// when they ignore the result.
HRESULT CreateCIMTemplateParameterValue(JSONWebConverter& converter, IJSONArray* allowedTypes, VARIANT& value) {
  if (!IsObject(value)) return S_OK;
  auto json = Query<IJSONObject>(value.punkVal);
  LONG count = 0;
  if (!allowedTypes || FAILED(allowedTypes->GetCount(&count))) return E_FAIL;
  for (LONG i = 0; i < count; ++i) {
    BString kind;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(allowedTypes->GetString(i, kind.Out(), &found)) || found == VARIANT_FALSE) continue;
    ComPtr<IUnknown> converted;
    const HRESULT hr = ConvertByKind(converter, String(kind.c_str()), json.get(), converted);
    if (FAILED(hr)) return hr;
    if (!converted) continue;
    VariantClear(&value);
    value.vt = VT_UNKNOWN;
    value.punkVal = converted.Detach();
    return S_OK;
  }
  return E_FAIL;
}

// Saved values win over defaults: a default is used only where the set has no value or an empty
// one. Parameters without a default are skipped. An E_FAIL does not undo the defaults already
// stored.
HRESULT ApplyTemplateParameterDefaults(JSONWebConverter& converter, IJSONObject* templateInfo, IPropertySet* values) {
  auto parameters = Child(templateInfo, L"parameters");
  if (!parameters || !values) return S_OK;
  for (auto& [name, parameter] : Members(parameters.get())) {
    Variant existing;
    if (SUCCEEDED(values->GetProperty(name.get(), &existing)) &&
        existing.vt != VT_EMPTY)
      continue;
    auto definition = AsJSONObject(parameter);
    // Reached only for a parameter that has no value yet; one with a value is not checked for its
    // form.
    if (!definition) return E_FAIL;
    Variant defaultValue;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(definition->GetValue(BString(L"default"), &defaultValue, &found)) || found == VARIANT_FALSE) continue;
    // A default that converts to none of its kinds is stored as it is.
    auto allowed = ChildArray(definition.get(), L"allowedTypes");
    CreateCIMTemplateParameterValue(converter, allowed.get(), defaultValue);
    values->SetProperty(name.get(), defaultValue);
  }
  return S_OK;
}

// Example: the template holds {"url":"p"} and the layer {"url":"x"}; for the name "p" the set
// receives p = "x". Members the layer lacks are passed over, so a parameter that is never met gets
// no entry.
HRESULT ResolveTemplateParameters(JSONWebConverter& converter, IJSONObject* templateJSON, IJSONObject* layerJSON,
                                  IJSONArray* allowedTypes, const wchar_t* name, IPropertySet* values) {
  if (!templateJSON || !layerJSON) return E_FAIL;
  for (auto& [member, templateValue] : Members(templateJSON)) {
    Variant layerValue;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(layerJSON->GetValue(member.get(), &layerValue, &found)) || found == VARIANT_FALSE)
      continue;
    if (IsText(templateValue, name)) {
      // The result is ignored on purpose of the next line: an object that no allowed kind converts
      // is stored as its JSON.
      if (IsObject(layerValue)) CreateCIMTemplateParameterValue(converter, allowedTypes, layerValue);
      if (values) values->SetProperty(BString(name), layerValue);
    } else if (auto templateChild = AsJSONObject(templateValue)) {
      if (auto layerChild = AsJSONObject(layerValue))
        ResolveTemplateParameters(converter, templateChild.get(), layerChild.get(), allowedTypes, name, values);
    }
  }
  return S_OK;
}

// A null template is S_OK with a null layer, so callers must test the pointer as well. A template
// whose file lacks "layer" or "layerTemplateInfo" is E_FAIL.
HRESULT InstantiateLayerTemplate(JSONWebConverter& converter, IUnknown* layerTemplate, ComPtr<IJSONObject>& layer) {
  layer = nullptr;
  if (!layerTemplate) return S_OK;
  auto file = ReadLayerTemplateFile(layerTemplate);
  if (!file) return E_FAIL;
  auto layerJSON = Child(file.get(), L"layer");
  auto templateInfo = Child(file.get(), L"layerTemplateInfo");
  if (!layerJSON || !templateInfo) return E_FAIL;

  ComPtr<IPropertySet> values = GetLayerTemplateParameterValues(layerTemplate);
  if (!values) values = CreateAs<IPropertySet>(CLSID_PropertySet);
  if (!values) return E_FAIL;
  // A parameter that is not an object ends the defaults; the template is filled with what it has.
  ApplyTemplateParameterDefaults(converter, templateInfo.get(), values);

  Variant names;
  Variant parameterValues;
  if (FAILED(values->GetAllProperties(&names, &parameterValues)) || !(names.vt & VT_ARRAY) ||
      !(parameterValues.vt & VT_ARRAY) || !names.parray || !parameterValues.parray)
    return E_FAIL;
  LONG lower = 0;
  LONG upper = -1;
  SafeArrayGetLBound(names.parray, 1, &lower);
  SafeArrayGetUBound(names.parray, 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    Variant name;
    Variant value;
    if (FAILED(SafeArrayGetElement(names.parray, &i, &name)) || name.vt != VT_BSTR ||
        FAILED(SafeArrayGetElement(parameterValues.parray, &i, &value)))
      return E_FAIL;
    // Saved CIM values and converted defaults are CIM objects at this point, and the layer can
    // only take their JSON form.
    ConvertTemplateValueToJSON(value);
    const wchar_t* parameter = name.bstrVal ? name.bstrVal : L"";
    // The members are listed anew for each parameter, so each pass sees what the earlier ones put
    // in.
    for (auto& [member, memberValue] : Members(layerJSON.get())) {
      if (IsText(memberValue, parameter))
        ReplaceMember(layerJSON.get(), member.get(), value);
      else if (auto child = AsJSONObject(memberValue))
        ReplaceTemplatePlaceholders(child.get(), parameter, value);
    }
  }
  layer = layerJSON;
  return S_OK;
}

HRESULT ConvertLayerTemplateToCIMImpl(JSONWebConverter& converter, IUnknown* layerTemplate,
                                      ICIMLayerDefinition* layer) {
  auto cimTemplate = Query<ICIMLayerTemplate>(layerTemplate);
  if (!layerTemplate || !layer) return E_INVALIDARG;
  ComPtr<IJSONObject> layerJSON;
  // The saved values are read in this call, so they must not be cleared before it.
  const HRESULT hr = InstantiateLayerTemplate(converter, layerTemplate, layerJSON);
  if (FAILED(hr)) return hr;
  if (layerJSON) ReadCommonLayerProperties(converter, Kesh::JSONWrapper::JSONObj(layerJSON.get()), layer);
  SetLayerTemplateParameterValues(layerTemplate, nullptr);
  // The layer keeps a reference to its template, which is what ConvertCIMLayerToLayerTemplateImpl
  // later asks it for.
  if (cimTemplate) layer->putref_LayerTemplate(cimTemplate.get());
  return S_OK;
}

}  // namespace ovra
