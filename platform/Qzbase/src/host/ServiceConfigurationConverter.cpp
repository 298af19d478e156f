#include "Qzbase/ServiceConfigurationConverter.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/JSONParse.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/String.h"
#include "Qzbase/Variant.h"
#include "host/HostState.h"

namespace {

std::wstring Text(const rapidjson::Value& v) { return ole::FromUtf8(std::string(v.GetString(), v.GetStringLength())); }

HRESULT Refuse(const String& text) { return QzHostError(E_INVALIDARG, text.c_str()); }

// An optional text member; S_FALSE when absent.
HRESULT ReadText(const rapidjson::Value& object, const char* name, std::wstring* out) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return S_FALSE;
  if (!it->value.IsString()) return Refuse(String::Format(L"\"%S\" of a service configuration must be text.", name));
  *out = Text(it->value);
  return S_OK;
}

HRESULT ReadProperties(const rapidjson::Value& object, HostProperties* out) {
  auto it = object.FindMember("properties");
  if (it == object.MemberEnd()) return S_OK;
  if (!it->value.IsObject()) return Refuse(L"\"properties\" of a service configuration must be an object.");
  for (const auto& m : it->value.GetObject()) {
    const rapidjson::Value& v = m.value;
    Variant value;
    if (v.IsNull()) continue;
    if (v.IsString()) value = Variant(Text(v).c_str());
    else if (v.IsBool()) value = Variant(v.GetBool());
    else if (v.IsInt()) value = Variant(static_cast<LONG>(v.GetInt()));
    else if (v.IsInt64()) value = Variant(static_cast<LONGLONG>(v.GetInt64()));
    else if (v.IsNumber()) value = Variant(v.GetDouble());
    else {
      rapidjson::StringBuffer buffer;
      rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
      v.Accept(writer);
      value = Variant(ole::FromUtf8(buffer.GetString()).c_str());
    }
    HostConfiguration::SetProperty(*out, Text(m.name).c_str(), value);
  }
  return S_OK;
}

HRESULT ReadExtension(const rapidjson::Value& e, HostExtensionConfiguration* out) {
  if (!e.IsObject()) return Refuse(L"An extension of a service configuration must be an object.");
  if (ReadText(e, "typeName", &out->name) != S_OK || out->name.empty())
    return Refuse(L"An extension of a service configuration needs a \"typeName\".");
  if (auto enabled = e.FindMember("enabled"); enabled != e.MemberEnd()) {
    if (enabled->value.IsBool()) out->enabled = enabled->value.GetBool();
    else if (enabled->value.IsString()) out->enabled = String(Text(enabled->value)).EqualsNoCase(L"true");
    else return Refuse(L"\"enabled\" of an extension must be a boolean or text.");
  }
  return ReadProperties(e, &out->properties);
}

// Writes a property set's values as the members of an object.
HRESULT WriteProperties(IPropertySet* properties, rapidjson::Value* out, rapidjson::Document::AllocatorType& a) {
  out->SetObject();
  LONG count = 0;
  if (!properties) return S_OK;
  ComPtr<IPropertySet2> indexed;
  HRESULT hr = properties->QueryInterface(IID_IPropertySet2, indexed.OutVoid());
  if (FAILED(hr)) return hr;
  hr = indexed->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    BString name;
    Variant value;
    if (FAILED(hr = indexed->GetPropertyAt(i, name.Out(), &value))) return hr;
    rapidjson::Value v;
    switch (value.vt) {
      case VT_BSTR: v.SetString(BString(value.bstrVal).ToUtf8().c_str(), a); break;
      case VT_BOOL: v.SetBool(value.boolVal != VARIANT_FALSE); break;
      case VT_I4: v.SetInt(value.lVal); break;
      case VT_I8: v.SetInt64(value.llVal); break;
      case VT_R8: v.SetDouble(value.dblVal); break;
      case VT_EMPTY:
      case VT_NULL: continue;
      default: return DISP_E_TYPEMISMATCH;
    }
    out->AddMember(rapidjson::Value(name.ToUtf8().c_str(), a), v, a);
  }
  return S_OK;
}

class ServiceConfigurationConverter : public QzObject<IServiceConfigurationConverter> {
 public:
  HRESULT ToConfiguration(BSTR json, BSTR folder, IServerObjectConfiguration** configuration) override {
    if (!configuration) return E_POINTER;
    *configuration = nullptr;
    rapidjson::Document doc;
    const QzJSONParseResult parsed = QzParseJSONDocument<rapidjson::kParseDefaultFlags |
                                                         rapidjson::kParseValidateEncodingFlag>(
        BString(json).ToUtf8(), &doc);
    if (!parsed.Ok())
      return Refuse(String::Format(L"The service configuration is not JSON (%s at offset %d).", parsed.Reason().c_str(),
                                   static_cast<int>(parsed.offset)));
    if (!doc.IsObject()) return Refuse(L"A service configuration must be a JSON object.");
    HostServiceConfiguration service;
    std::wstring name;
    HRESULT hr = ReadText(doc, "serviceName", &name);
    if (FAILED(hr)) return hr;
    // Absent, the name comes from where the configuration is kept (its file); given, it must name one.
    if (hr == S_OK && name.empty()) return Refuse(L"The \"serviceName\" of a service configuration is empty.");
    const std::wstring folderText = folder ? folder : L"";
    service.name = folderText.empty() ? name : folderText + L"/" + name;
    if (FAILED(hr = ReadText(doc, "type", &service.typeName))) return hr;
    if (service.typeName.empty()) service.typeName = L"MapServer";
    if (FAILED(hr = ReadProperties(doc, &service.properties))) return hr;
    if (auto it = doc.FindMember("extensions"); it != doc.MemberEnd()) {
      if (!it->value.IsArray()) return Refuse(L"\"extensions\" of a service configuration must be an array.");
      for (const auto& e : it->value.GetArray()) {
        HostExtensionConfiguration extension;
        if (FAILED(hr = ReadExtension(e, &extension))) return hr;
        service.extensions.push_back(std::move(extension));
      }
    }
    return QzCreateServerObjectConfiguration(service, configuration);
  }

  HRESULT ToJSON(IServerObjectConfiguration* configuration, BSTR folder, BSTR* json) override {
    if (!json) return E_POINTER;
    *json = nullptr;
    if (!configuration) return E_INVALIDARG;
    rapidjson::Document doc(rapidjson::kObjectType);
    auto& a = doc.GetAllocator();
    BString name, type;
    HRESULT hr;
    if (FAILED(hr = configuration->get_Name(name.Out())) || FAILED(hr = configuration->get_TypeName(type.Out())))
      return hr;
    std::wstring shortName = name.str();
    const std::wstring prefix = std::wstring(folder ? folder : L"") + L"/";
    if (prefix.size() > 1 && shortName.compare(0, prefix.size(), prefix) == 0) shortName.erase(0, prefix.size());
    doc.AddMember("serviceName", rapidjson::Value(ole::ToUtf8(shortName).c_str(), a), a);
    doc.AddMember("type", rapidjson::Value(type.ToUtf8().c_str(), a), a);
    ComPtr<IPropertySet> properties;
    rapidjson::Value members;
    if (FAILED(hr = configuration->get_Properties(properties.GetAddressOf())) ||
        FAILED(hr = WriteProperties(properties.get(), &members, a)))
      return hr;
    doc.AddMember("properties", members, a);
    ComPtr<IEnumBSTR> names;
    if (FAILED(hr = configuration->get_ExtensionNames(names.GetAddressOf())) || !names) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IServerObjectConfiguration2> second;
    configuration->QueryInterface(IID_IServerObjectConfiguration2, second.OutVoid());
    rapidjson::Value extensions(rapidjson::kArrayType);
    names->Reset();
    for (BString extension; names->Next(extension.Out()) == S_OK; extension = BString()) {
      rapidjson::Value item(rapidjson::kObjectType);
      item.AddMember("typeName", rapidjson::Value(extension.ToUtf8().c_str(), a), a);
      VARIANT_BOOL enabled = VARIANT_TRUE;
      if (second && FAILED(hr = second->get_ExtensionEnabled(extension, &enabled))) return hr;
      item.AddMember("enabled", rapidjson::Value(enabled != VARIANT_FALSE ? "true" : "false", a), a);
      ComPtr<IPropertySet> extensionProperties;
      rapidjson::Value values;
      if (FAILED(hr = configuration->get_ExtensionProperties(extension, extensionProperties.GetAddressOf())) ||
          FAILED(hr = WriteProperties(extensionProperties.get(), &values, a)))
        return hr;
      item.AddMember("properties", values, a);
      extensions.PushBack(item, a);
    }
    doc.AddMember("extensions", extensions, a);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // The writer stops at a value it cannot write (a non-finite number).
    if (!doc.Accept(writer)) return E_FAIL;
    return BString(ole::FromUtf8(buffer.GetString())).CopyTo(json);
  }
};

QZ_REGISTER_CLASS(ServiceConfigurationConverter, "{7AE32797-706D-4697-B0D1-097B981954F7}");

}  // namespace
