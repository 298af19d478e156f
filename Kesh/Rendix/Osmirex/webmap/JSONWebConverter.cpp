#include "webmap/JSONWebConverter.h"

#include <cmath>
#include <limits>

#include <Formix/ClassIds.h>
#include <ole/numbers.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Variant.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"

namespace ovra {

namespace {

// Creates `clsid` as `I` with all server contexts; null on failure.
template <class I>
ComPtr<I> CreatePlatformObject(REFCLSID clsid) {
  ComPtr<I> result;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), result.OutVoid()))) result = nullptr;
  return result;
}

// The value of `name` in `settings` when it has type `type`.
bool ReadSetting(IPropertySet* settings, const wchar_t* name, VARTYPE type, Variant* value) {
  BString key(name);
  Variant read;
  if (FAILED(settings->GetProperty(key, &read)) || read.vt != type) return false;
  *value = std::move(read);
  return true;
}

void ReadBoolSetting(IPropertySet* settings, const wchar_t* name, bool* field) {
  Variant value;
  if (ReadSetting(settings, name, VT_BOOL, &value)) *field = value.boolVal != VARIANT_FALSE;
}

}  // namespace

JSONWebConverter::JSONWebConverter(IUnknown* outer) : Unknown(outer) {
  pendingDefinitions_ = CreatePlatformObject<IArrayOfCIMBinaryReference>(CLSID_ArrayOfCIMBinaryReference);
  stringList_ = CreateStringArray();
  mode2LayerPaths_ = CreateStringArray();
  if (!geometryConverter_)
    geometryConverter_ = CreatePlatformObject<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  sceneSupport_ = CreatePlatformObject<IByteEncoder>(CLSID_ByteEncoder);

  // The referer of the request this converter serves, when the host gives one.
  if (ComPtr<IPropertySet> properties = GetRequestPropertySet()) {
    Variant requestProperties;
    if (ReadSetting(properties.get(), L"requestProperties", VT_BSTR, &requestProperties)) {
      ComPtr<IJSONObject> parsed = CreateJSONObject();
      if (parsed && SUCCEEDED(parsed->FromJSONString(requestProperties.bstrVal)))
        referer_ = Kesh::JSONWrapper::JSONObj(parsed.get()).GetString(L"referer");
    }
  }
  serverEnvironment_ = GetHostEnvironment() != nullptr;
  webMapVersion_ = String(WebMapConstants::c_supportedWebMapVersion).AsDBaseDouble();
}

JSONWebConverter::~JSONWebConverter() = default;

namespace {
ComPtr<IUnknown> Identity(IUnknown* object) {
  ComPtr<IUnknown> identity;
  if (object) object->QueryInterface(IID_IUnknown, identity.OutVoid());
  return identity;
}
}  // namespace

void JSONWebConverter::RememberWrittenJSON(ICIMDefinition* definition, const Kesh::JSONWrapper::JSONObj& json) {
  if (!definition) return;
  const ComPtr<IUnknown> key = Identity(definition);
  for (auto& entry : writtenJSON_) {
    if (Identity(entry.first.get()) == key) {
      entry.second = json;
      return;
    }
  }
  writtenJSON_.emplace_back(ComPtr<ICIMDefinition>(definition), json);
}

Kesh::JSONWrapper::JSONObj JSONWebConverter::FindWrittenJSON(ICIMDefinition* definition) const {
  const ComPtr<IUnknown> key = Identity(definition);
  for (const auto& entry : writtenJSON_)
    if (key && Identity(entry.first.get()) == key) return entry.second;
  return {};
}

HRESULT JSONWebConverter::InternalQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IJSONWebConverter) return Answer(static_cast<IJSONWebConverter*>(this), out);
  if (iid == IID_IJSONWebConverterMessages) return Answer(static_cast<IJSONWebConverterMessages*>(this), out);
  return Unknown::InternalQueryInterface(iid, out);
}

HRESULT JSONWebConverter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_JSONWebConverter;
  return S_OK;
}

ComPtr<IServerEnvironment> JSONWebConverter::GetHostEnvironment() {
  ComPtr<IEnvironmentManager> manager = CreatePlatformObject<IEnvironmentManager>(CLSID_EnvironmentManager);
  if (!manager) return nullptr;
  ComPtr<IUID> uid = CreatePlatformObject<IUID>(CLSID_UID);
  if (!uid) return nullptr;
  ComPtr<IUIDSet> set = uid.As<IUIDSet>();
  if (!set || FAILED(set->SetGUID(IID_IServerEnvironment, 0))) return nullptr;
  ComPtr<IUnknown> environment;
  if (FAILED(manager->GetEnvironment(uid.get(), environment.GetAddressOf())) || !environment) return nullptr;
  return environment.As<IServerEnvironment>();
}

ComPtr<IPropertySet> JSONWebConverter::GetRequestPropertySet() {
  ComPtr<IServerEnvironment> environment = GetHostEnvironment();
  if (!environment) return nullptr;
  ComPtr<IPropertySet> properties;
  if (FAILED(environment->get_Properties(properties.GetAddressOf()))) return nullptr;
  return properties;
}

// Messages.

HRESULT JSONWebConverter::AddConverterMessage(const wchar_t* text, ULONG type) {
  messages_.push_back(ConverterMessage{String(text), type, String(subjects_.empty() ? L"" : subjects_.back())});
  return E_INVALIDARG;
}

HRESULT JSONWebConverter::GetMessageDetail(LONG index, LONG* type, BSTR* subject) {
  if (index < 0 || static_cast<size_t>(index) >= messages_.size()) return E_INVALIDARG;
  if (!type || !subject) return E_POINTER;
  const ConverterMessage& message = messages_[static_cast<size_t>(index)];
  *type = static_cast<LONG>(message.type);
  *subject = SysAllocString(message.subject.c_str());
  return *subject ? S_OK : E_OUTOFMEMORY;
}

HRESULT JSONWebConverter::AddMissingPropertyMessage(const wchar_t* propertyName) {
  const String format(7114, ResourceModule());
  return AddConverterMessage(String::Format(format.c_str(), propertyName ? propertyName : L""), kConverterError);
}

HRESULT JSONWebConverter::AddErrorInfoMessage() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.GetAddressOf()) != S_OK || !info) return S_FALSE;
  BString description;
  info->GetDescription(description.Out());
  AddConverterMessage(description.c_str(), kConverterError);
  return E_FAIL;
}

HRESULT JSONWebConverter::get_MessageCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(messages_.size());
  return S_OK;
}

HRESULT JSONWebConverter::get_Message(LONG index, BSTR* text) {
  if (index < 0 || static_cast<size_t>(index) >= messages_.size()) return E_INVALIDARG;
  if (!text) return E_POINTER;
  *text = SysAllocString(messages_[static_cast<size_t>(index)].text.c_str());
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT JSONWebConverter::get_ErrorMessages(BSTR separator, IUnknown* /*ignored*/, BSTR* text) {
  if (!text) return E_FAIL;
  std::wstring joined;
  for (const ConverterMessage& message : messages_) {
    if (message.type != kConverterError) continue;
    if (!joined.empty() && separator) joined += separator;
    joined += message.text.str();
  }
  *text = SysAllocStringLen(joined.data(), static_cast<UINT>(joined.size()));
  return *text ? S_OK : E_OUTOFMEMORY;
}

std::wstring JSONWebConverter::LocalDataFolder() const { return LocalFolderOf(baseUri_.str()); }

std::wstring JSONWebConverter::LocalFolderOf(const std::wstring& baseUri) {
  std::wstring base = baseUri;
  if (base.rfind(L"file://", 0) == 0) base = base.substr(7);
  if (base.find(L"://") != std::wstring::npos) return {};
  return base;
}

// Settings and the auxiliary object.

HRESULT JSONWebConverter::get_Settings(IPropertySet** settings) {
  if (!settings) return E_POINTER;
  *settings = nullptr;
  if (!settings_) return S_OK;
  return settings_->QueryInterface(IID_IPropertySet, reinterpret_cast<void**>(settings));
}

HRESULT JSONWebConverter::put_Settings(IPropertySet* settings) {
  if (settings != settings_.get()) settings_ = settings;
  if (!settings) return S_OK;
  baseUri_ = String();
  Variant value;
  if (ReadSetting(settings, WebMapConstants::c_baseUri, VT_BSTR, &value)) baseUri_ = String(value.bstrVal);
  ReadBoolSetting(settings, WebMapConstants::c_allowBetaFeatures, &allowBetaFeatures_);
  ReadBoolSetting(settings, WebMapConstants::c_treatBrokenLayersAsErrors, &treatBrokenLayersAsErrors_);
  ReadBoolSetting(settings, WebMapConstants::c_runningInPrintingService, &runningInPrintingService_);
  ReadBoolSetting(settings, L"ValidateLayersForSDK", &validateLayers_);
  if (ReadSetting(settings, L"externalReferer", VT_BSTR, &value)) referer_ = BString(value.bstrVal);
  return S_OK;
}

HRESULT JSONWebConverter::put_AuxiliaryObject(IUnknown* object) {
  if (object != auxiliaryObject_.get()) auxiliaryObject_ = object;
  return S_OK;
}

HRESULT JSONWebConverter::get_AuxiliaryObject(IUnknown** object) {
  if (!object) return E_POINTER;
  *object = auxiliaryObject_.get();
  if (*object) (*object)->AddRef();
  return S_OK;
}

ComPtr<IWebResourceWrapper> JSONWebConverter::ResolverProvider() const {
  ComPtr<IWebResourceWrapper> provider;
  // An object of another kind stays set but is never asked.
  if (!auxiliaryObject_ || FAILED(auxiliaryObject_->QueryInterface(IID_IWebResourceWrapper, provider.OutVoid())))
    return nullptr;
  return provider;
}

// Shared operations.

HRESULT JSONWebConverter::CheckWebMapVersion(IJSONObject* json, const wchar_t* supportedVersion) {
  Kesh::JSONWrapper::JSONObj object(json);
  // The version is read as text: a number or any other value counts as a missing version.
  const BString versionText = object.GetString(L"version");
  const double version = String(versionText.c_str()).AsDouble();
  const double supported = String(supportedVersion).AsDouble();
  // A major number beyond what a 32-bit integer holds, or no number at all, is newer than any reader.
  constexpr double kLargestMajor = static_cast<double>(std::numeric_limits<int>::max());
  constexpr double kSmallestMajor = static_cast<double>(std::numeric_limits<int>::min());
  const bool tooLarge =
      !std::isfinite(version) || std::floor(version) > kLargestMajor || std::floor(version) < kSmallestMajor;
  const bool tooNew = tooLarge || static_cast<int>(std::floor(version)) > static_cast<int>(std::floor(supported));
  if (!tooNew) return S_OK;
  const String format(7113, ResourceModule());
  AddConverterMessage(String::Format(format.c_str(), versionText.c_str()), kConverterError);
  return E_FAIL;
}

JSONWebConverter::ScopedBaseUri::ScopedBaseUri(Kesh::JSONDeserializerRendix& reader, const String& baseUri)
    : reader_(reader) {
  if (baseUri.IsEmpty()) return;
  saved_ = reader_.BaseUri();
  reader_.SetBaseUri(baseUri.str());
  active_ = true;
}

JSONWebConverter::ScopedBaseUri::~ScopedBaseUri() {
  if (active_) reader_.SetBaseUri(std::move(saved_));
}

ComPtr<IArrayOfCIMDefinition> JSONWebConverter::GetDocumentDefinitions() const {
  ComPtr<IArrayOfCIMDefinition> definitions;
  if (currentMapDocument_) {
    currentMapDocument_->get_LayerDefinitions(definitions.GetAddressOf());
  } else if (currentLayerDocument_) {
    currentLayerDocument_->get_LayerDefinitions(definitions.GetAddressOf());
  }
  return definitions;
}

// Reserved slots.

HRESULT JSONWebConverter::Reserved7() { return S_OK; }

HRESULT JSONWebConverter::ReservedConversion9(IUnknown* input, IUnknown** output) {
  if (!input || !output) return E_POINTER;
  *output = nullptr;
  return S_OK;
}

HRESULT JSONWebConverter::ReservedConversion12(IJSONObject* json, IUnknown* /*input*/, IUnknown** output) {
  if (!json || !output) return E_POINTER;
  *output = nullptr;
  return S_OK;
}

HRESULT JSONWebConverter::Reserved20() { return E_NOTIMPL; }

}  // namespace ovra
