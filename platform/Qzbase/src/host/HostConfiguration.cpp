#include "Qzbase/HostConfiguration.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <rapidjson/document.h>

#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/JSONParse.h"
#include "Qzbase/String.h"
#include "host/HostState.h"

namespace {
HRESULT Fail(HRESULT hr, const String& text) { return QzHostError(hr, text.c_str()); }

std::wstring Text(const rapidjson::Value& v) { return ole::FromUtf8(std::string(v.GetString(), v.GetStringLength())); }

HRESULT ReadText(const rapidjson::Value& object, const char* name, std::wstring* out) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return S_FALSE;
  if (!it->value.IsString()) return Fail(E_INVALIDARG, String::Format(L"\"%S\" must be text.", name));
  *out = Text(it->value);
  return S_OK;
}

HRESULT ReadProperties(const rapidjson::Value& object, const char* name, HostProperties* out) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return S_FALSE;
  if (!it->value.IsObject()) return Fail(E_INVALIDARG, String::Format(L"\"%S\" must be an object.", name));
  for (const auto& m : it->value.GetObject()) {
    std::wstring key = Text(m.name);
    const rapidjson::Value& v = m.value;
    Variant value;
    if (v.IsString()) value = Variant(Text(v).c_str());
    else if (v.IsBool()) value = Variant(v.GetBool());
    else if (v.IsInt()) value = Variant(static_cast<LONG>(v.GetInt()));
    else if (v.IsInt64()) value = Variant(static_cast<LONGLONG>(v.GetInt64()));
    else if (v.IsNumber()) value = Variant(v.GetDouble());
    else return Fail(E_INVALIDARG, String::Format(L"Property \"%s\" must be text, a number or a boolean.", key.c_str()));
    HostConfiguration::SetProperty(*out, key.c_str(), value);
  }
  return S_OK;
}

HRESULT ReadArray(const rapidjson::Value& object, const char* name, const rapidjson::Value** out) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd()) return S_FALSE;
  if (!it->value.IsArray()) return Fail(E_INVALIDARG, String::Format(L"\"%S\" must be an array.", name));
  *out = &it->value;
  return S_OK;
}

#define QZ_CHECK(call)          \
  do {                          \
    HRESULT hr_ = (call);       \
    if (FAILED(hr_)) return hr_; \
  } while (0)

HRESULT ReadEnvironment(const rapidjson::Value& env, HostConfiguration* c) {
  QZ_CHECK(ReadProperties(env, "properties", &c->environmentProperties));
  QZ_CHECK(ReadText(env, "userName", &c->userName));
  QZ_CHECK(ReadText(env, "jobsDirectory", &c->jobsDirectory));
  auto jobs = env.FindMember("jobFolders");
  if (jobs != env.MemberEnd()) {
    if (!jobs->value.IsObject()) return Fail(E_INVALIDARG, L"\"jobFolders\" must be an object.");
    for (const auto& m : jobs->value.GetObject()) {
      if (!m.value.IsString()) return Fail(E_INVALIDARG, L"A job folder must be text.");
      c->jobFolders[Text(m.name)] = Text(m.value);
    }
  }
  const rapidjson::Value* dirs = nullptr;
  QZ_CHECK(ReadArray(env, "directories", &dirs));
  if (dirs) {
    for (const auto& d : dirs->GetArray()) {
      if (!d.IsObject()) return Fail(E_INVALIDARG, L"A directory must be an object.");
      HostDirectory dir;
      QZ_CHECK(ReadText(d, "path", &dir.path));
      QZ_CHECK(ReadText(d, "url", &dir.url));
      auto type = d.FindMember("type");
      if (type != d.MemberEnd()) {
        if (!type->value.IsInt()) return Fail(E_INVALIDARG, L"A directory \"type\" must be an integer.");
        dir.type = static_cast<ovraServerDirectoryType>(type->value.GetInt());
      }
      c->directories.push_back(std::move(dir));
    }
  }
  return S_OK;
}

HRESULT ReadItemInfo(const rapidjson::Value& service, HostServiceItemInfo* out) {
  auto it = service.FindMember("itemInfo");
  if (it == service.MemberEnd()) return S_FALSE;
  if (!it->value.IsObject()) return Fail(E_INVALIDARG, L"\"itemInfo\" must be an object.");
  const rapidjson::Value& info = it->value;
  QZ_CHECK(ReadText(info, "description", &out->description));
  QZ_CHECK(ReadText(info, "credits", &out->credits));
  const rapidjson::Value* tags = nullptr;
  QZ_CHECK(ReadArray(info, "tags", &tags));
  if (tags) {
    for (const auto& tag : tags->GetArray()) {
      if (!tag.IsString()) return Fail(E_INVALIDARG, L"An item tag must be text.");
      out->tags.push_back(Text(tag));
    }
  }
  out->present = true;
  return S_OK;
}

HRESULT ReadServices(const rapidjson::Value& list, HostConfiguration* c) {
  for (const auto& s : list.GetArray()) {
    if (!s.IsObject()) return Fail(E_INVALIDARG, L"A service must be an object.");
    HostServiceConfiguration service;
    if (ReadText(s, "name", &service.name) != S_OK || service.name.empty())
      return Fail(E_INVALIDARG, L"A service needs a \"name\".");
    QZ_CHECK(ReadText(s, "type", &service.typeName));
    QZ_CHECK(ReadText(s, "capabilities", &service.capabilities));
    QZ_CHECK(ReadProperties(s, "properties", &service.properties));
    QZ_CHECK(ReadItemInfo(s, &service.itemInfo));
    if (auto enabled = s.FindMember("enabled"); enabled != s.MemberEnd()) {
      if (!enabled->value.IsBool()) return Fail(E_INVALIDARG, L"\"enabled\" of a service must be a boolean.");
      service.enabled = enabled->value.GetBool();
    }
    const rapidjson::Value* extensions = nullptr;
    QZ_CHECK(ReadArray(s, "extensions", &extensions));
    if (extensions) {
      for (const auto& e : extensions->GetArray()) {
        if (!e.IsObject()) return Fail(E_INVALIDARG, L"An extension must be an object.");
        HostExtensionConfiguration extension;
        if (ReadText(e, "name", &extension.name) != S_OK || extension.name.empty())
          return Fail(E_INVALIDARG, L"An extension needs a \"name\".");
        QZ_CHECK(ReadProperties(e, "properties", &extension.properties));
        if (auto enabled = e.FindMember("enabled"); enabled != e.MemberEnd()) {
          if (!enabled->value.IsBool()) return Fail(E_INVALIDARG, L"\"enabled\" must be a boolean.");
          extension.enabled = enabled->value.GetBool();
        }
        service.extensions.push_back(std::move(extension));
      }
    }
    c->services.push_back(std::move(service));
  }
  return S_OK;
}

HRESULT ReadExtensionTypes(const rapidjson::Value& types, HostConfiguration* c) {
  if (!types.IsObject()) return Fail(E_INVALIDARG, L"\"extensionTypes\" must be an object.");
  for (const auto& m : types.GetObject()) {
    if (!m.value.IsArray()) return Fail(E_INVALIDARG, L"Extension types must be an array.");
    for (const auto& t : m.value.GetArray()) {
      if (!t.IsObject()) return Fail(E_INVALIDARG, L"An extension type must be an object.");
      HostExtensionType type;
      type.serviceType = Text(m.name);
      QZ_CHECK(ReadText(t, "name", &type.name));
      QZ_CHECK(ReadText(t, "description", &type.description));
      c->extensionTypes.push_back(std::move(type));
    }
  }
  return S_OK;
}

HRESULT ReadDataStores(const rapidjson::Value& list, HostConfiguration* c) {
  for (const auto& d : list.GetArray()) {
    if (!d.IsObject()) return Fail(E_INVALIDARG, L"A data store must be an object.");
    HostDataStore store;
    if (ReadText(d, "id", &store.id) != S_OK || store.id.empty())
      return Fail(E_INVALIDARG, L"A data store needs an \"id\".");
    if (ReadText(d, "type", &store.type) != S_OK || store.type.empty())
      return Fail(E_INVALIDARG, L"A data store needs a \"type\".");
    QZ_CHECK(ReadText(d, "folder", &store.folder));
    QZ_CHECK(ReadText(d, "inServerURL", &store.inServerURL));
    if (auto managed = d.FindMember("systemManaged"); managed != d.MemberEnd()) {
      if (!managed->value.IsBool()) return Fail(E_INVALIDARG, L"\"systemManaged\" of a data store must be a boolean.");
      store.systemManaged = managed->value.GetBool();
    }
    if (c->FindDataStore(store.id.c_str()))
      return Fail(E_INVALIDARG, String::Format(L"The data store id %s is given twice.", store.id.c_str()));
    c->dataStores.push_back(std::move(store));
  }
  return S_OK;
}
}  // namespace

HRESULT HostConfiguration::Parse(const std::string& json, HostConfiguration* out) {
  if (!out) return E_POINTER;
  rapidjson::Document doc;
  QzJSONParseResult parsed = QzParseJSONDocument(json, &doc);
  if (!parsed.Ok())
    return Fail(E_INVALIDARG, String::Format(L"Host configuration is not JSON: %s (offset %ld).",
                                             parsed.Reason().c_str(), static_cast<long>(parsed.offset)));
  if (!doc.IsObject()) return Fail(E_INVALIDARG, L"Host configuration must be a JSON object.");
  HostConfiguration c;
  auto level = doc.FindMember("logLevel");
  if (level != doc.MemberEnd()) {
    if (!level->value.IsInt()) return Fail(E_INVALIDARG, L"\"logLevel\" must be an integer.");
    c.logLevel = level->value.GetInt();
  }
  QZ_CHECK(ReadText(doc, "logFile", &c.logFile));
  auto env = doc.FindMember("environment");
  if (env != doc.MemberEnd()) {
    if (!env->value.IsObject()) return Fail(E_INVALIDARG, L"\"environment\" must be an object.");
    QZ_CHECK(ReadEnvironment(env->value, &c));
  }
  auto platform = doc.FindMember("platform");
  if (platform != doc.MemberEnd()) {
    if (!platform->value.IsObject()) return Fail(E_INVALIDARG, L"\"platform\" must be an object.");
    QZ_CHECK(ReadText(platform->value, "container", &c.platform.container));
    QZ_CHECK(ReadText(platform->value, "uploadsDirectory", &c.platform.uploadsDirectory));
    QZ_CHECK(ReadText(platform->value, "dataWarehouseDirectory", &c.platform.dataWarehouseDirectory));
  }
  const rapidjson::Value* services = nullptr;
  QZ_CHECK(ReadArray(doc, "services", &services));
  if (services) QZ_CHECK(ReadServices(*services, &c));
  auto types = doc.FindMember("extensionTypes");
  if (types != doc.MemberEnd()) QZ_CHECK(ReadExtensionTypes(types->value, &c));
  const rapidjson::Value* stores = nullptr;
  QZ_CHECK(ReadArray(doc, "dataStores", &stores));
  if (stores) QZ_CHECK(ReadDataStores(*stores, &c));
  *out = std::move(c);
  return S_OK;
}

HRESULT HostConfiguration::LoadFile(const std::string& path, HostConfiguration* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(E_FAIL, String::Format(L"Cannot read the host configuration %S.", path.c_str()));
  std::ostringstream text;
  text << in.rdbuf();
  HRESULT hr = Parse(text.str(), out);
  // A relative log file lies beside the configuration, as its services' files do.
  if (SUCCEEDED(hr) && !out->logFile.empty()) {
    const std::filesystem::path logFile(out->logFile);
    if (logFile.is_relative())
      out->logFile = (std::filesystem::absolute(path).parent_path() / logFile).lexically_normal().wstring();
  }
  return hr;
}

void HostConfiguration::SetProperty(HostProperties& properties, const wchar_t* name, const Variant& value) {
  for (auto& [key, v] : properties)
    if (String(key).EqualsNoCase(name)) {
      v = value;
      return;
    }
  properties.emplace_back(name, value);
}

const Variant* HostConfiguration::FindProperty(const HostProperties& properties, const wchar_t* name) {
  for (const auto& [key, v] : properties)
    if (String(key).EqualsNoCase(name)) return &v;
  return nullptr;
}

const HostServiceConfiguration* HostConfiguration::FindService(const wchar_t* name, const wchar_t* typeName) const {
  for (const auto& service : services)
    if (service.name == (name ? name : L"") && (!typeName || String(service.typeName).EqualsNoCase(typeName)))
      return &service;
  return nullptr;
}

const HostDataStore* HostConfiguration::FindDataStore(const wchar_t* id) const {
  for (const auto& store : dataStores)
    if (store.id == (id ? id : L"")) return &store;
  return nullptr;
}

std::wstring HostConfiguration::InputDirectory() const {
  for (const auto& dir : directories)
    if (dir.type == ovraSDTypeInput) return dir.path;
  return {};
}

HostProperties HostConfiguration::ServiceProperties(const HostServiceConfiguration& service) const {
  HostProperties properties = service.properties;
  auto addDefault = [&](const wchar_t* name, const std::wstring& value) {
    if (!FindProperty(properties, name)) properties.emplace_back(name, Variant(value));
  };
  addDefault(L"CfgName", service.name);
  addDefault(L"CfgTypeName", service.typeName);
  std::wstring input = InputDirectory();
  if (!input.empty()) addDefault(L"CfgInputDir", input);
  return properties;
}

HRESULT QzCreatePropertySet(const HostProperties& properties, IPropertySet** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IPropertySet> set;
  HRESULT hr = QzCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_ALL, IID_IPropertySet, set.OutVoid());
  if (FAILED(hr)) return hr;
  for (const auto& [name, value] : properties) {
    hr = set->SetProperty(BString(name), value);
    if (FAILED(hr)) return hr;
  }
  *out = set.Detach();
  return S_OK;
}
