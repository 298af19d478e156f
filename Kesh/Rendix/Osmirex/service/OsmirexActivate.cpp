// Activation around each use of the service: request URLs on the virtual directories and
// the periodic connection check; and the service's configuration limits.
#include <chrono>
#include <cwctype>
#include <filesystem>

#include <Qzbase/PropertySet.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/Variant.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Table.h>
#include <Tabulon/ConnectionFileWorkspace.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "service/LayerDataSource.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceNames.h"

namespace ovra {

bool LayerDataSource(ICIMDefinition* definition, const std::filesystem::path& folder, std::wstring* workspace,
                     std::wstring* dataset) {
  ComPtr<ICIMFeatureLayerDefinition> layer;
  ComPtr<ICIMDisplayTableDefinition> table;
  ComPtr<ICIMDataConnection> connection;
  if (!definition || FAILED(layer.QueryFrom(definition)) || FAILED(layer->get_FeatureTable(&table)) || !table ||
      FAILED(table->get_DataConnection(&connection)) || !connection)
    return false;
  BString connectionText, name;
  if (FAILED(connection->get_WorkspaceConnectionString(connectionText.Out())) || FAILED(connection->get_Dataset(name.Out())))
    return false;
  *workspace = servimo::WorkspacePathOf(connectionText.c_str(), folder);
  *dataset = name.str();
  return true;
}

bool LayerDataOpens(DynamicDataSourceManager* manager, ICIMDefinition* definition, const std::filesystem::path& folder,
                    DataConnectionCounts* counts, std::map<std::wstring, ComPtr<IWorkspace>>* workspaces) {
  std::wstring workspace, dataset;
  if (!manager || !LayerDataSource(definition, folder, &workspace, &dataset)) return false;
  ComPtr<IUnknown> source;
  const bool opened =
      SUCCEEDED(manager->OpenDataConnection(workspace.c_str(), dataset.c_str(), &source, counts, workspaces));
  if (!opened) SetErrorInfo(0, nullptr);
  return opened;
}

bool LayerDataOpenedAsCheckOpens(IMELayer* layer, ICIMDefinition* definition, const std::filesystem::path& folder,
                                 std::map<std::wstring, ComPtr<IWorkspace>>* shared) {
  std::wstring path, dataset;
  ComPtr<IFeatureClass> featureClass;
  ComPtr<IDataset> opened;
  ComPtr<IWorkspace> workspace;
  BString openedPath, openedName;
  CLSID factory{};
  if (!layer || !LayerDataSource(definition, folder, &path, &dataset) || path.empty() ||
      layer->get_FeatureClass(&featureClass) != S_OK || !featureClass || FAILED(opened.QueryFrom(featureClass.get())) ||
      FAILED(opened->get_Workspace(&workspace)) || !workspace || FAILED(workspace->get_PathName(openedPath.Out())) ||
      FAILED(opened->get_Name(openedName.Out())) || FAILED(workspace->get_WorkspaceFactoryID(&factory)))
    return false;
  std::error_code ec;
  const bool isFolder = std::filesystem::is_directory(path, ec);
  if (!isFolder && !std::filesystem::is_regular_file(path, ec)) return false;
  const CLSID& checked = isFolder ? tabulon::CLSID_ShapefileWorkspaceFactory : tabulon::CLSID_GeoPackageWorkspaceFactory;
  const bool same = factory == checked && std::filesystem::equivalent(path, openedPath.str(), ec) && !ec &&
                    String(openedName.c_str()).EqualsNoCase(dataset.c_str());
  if (same && shared) shared->emplace(path, workspace);
  return same;
}

void MapWorkspacesForCheck(IMEMap* map, const std::filesystem::path& folder,
                           std::map<std::wstring, ComPtr<IWorkspace>>* shared) {
  ComPtr<IMELayerContainer> container;
  ComPtr<IEnumMELayer> layers;
  if (!map || FAILED(container.QueryFrom(map)) || FAILED(container->GetLayers(nullptr, VARIANT_TRUE, &layers)) ||
      !layers)
    return;
  layers->Reset();
  for (ComPtr<IMELayer> layer; layers->Next(&layer) == S_OK && layer; layer = nullptr) {
    ComPtr<ICIMLayerDefinition> definition;
    if (SUCCEEDED(layer->get_LayerDefinition(&definition)) && definition)
      LayerDataOpenedAsCheckOpens(layer.get(), definition.As<ICIMDefinition>(), folder, shared);
  }
}

namespace {

const auto processStart = std::chrono::steady_clock::now();

// Whole seconds since the module was loaded, on a monotonic clock: the connection check
// time counts in these.
int32_t SecondsSinceStart() {
  auto elapsed = std::chrono::steady_clock::now() - processStart;
  return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

// The caller's name as the database takes it: a domain-qualified name lower-cased in
// double quotes; empty without a user.
std::wstring DatabaseUserName(IServerEnvironment* environment) {
  ComPtr<IServerUserInfo> info;
  ComPtr<IServerUser> user;
  BString name;
  if (FAILED(info.QueryFrom(environment)) || info->get_User(&user) != S_OK || !user ||
      FAILED(user->get_Name(name.Out())))
    return std::wstring();
  std::wstring text = name.str();
  const size_t slash = text.find(L'\\', 1);
  if (!text.empty() && slash != std::wstring::npos) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    text = L"\"" + text + L"\"";
  }
  return text;
}

ComPtr<IConnectionIdentity> PvqIdentity() {
  ComPtr<IWorkspaceFactory> factory(CreateAs<IWorkspaceFactory>(tabulon::CLSID_PvqWorkspaceFactory));
  return factory ? factory.As<IConnectionIdentity>() : ComPtr<IConnectionIdentity>();
}

// Pushes the caller's name as the database identity; nothing without a user or factory.
HRESULT PushCallerIdentity(IServerEnvironment* environment, bool* pushed) {
  const std::wstring name = DatabaseUserName(environment);
  if (name.empty()) return S_OK;
  ComPtr<IConnectionIdentity> identity = PvqIdentity();
  if (!identity) return S_OK;
  HRESULT hr = identity->PushIdentity(BString(name), 0, 0, nullptr);
  if (FAILED(hr)) return hr;
  *pushed = true;
  return S_OK;
}

bool StartsWithHttp(const String& text) { return text.str().compare(0, 4, L"http") == 0; }

// A failed check is tried again after this many seconds rather than after the whole
// interval, so that an object finds its data back soon after it returns.
constexpr int32_t kFailedCheckRetrySeconds = 1;

}  // namespace

HRESULT Osmirex::Activate() {
  ServiceInstance* instance = RequestInstance(this);
  ComPtr<IServerEnvironment> environment = ServerEnvHelpers::GetServerEnvironment();
  if (!environment) {
    Logger().LogMessage(1, L"Osmirex::Activate", logmsg::kNoServerEnvironment.code,
                        String(logmsg::kNoServerEnvironment.textId, ResourceModule()));
  } else {
    ComPtr<IPropertySet> properties;
    Variant url;
    if (SUCCEEDED(environment->get_Properties(&properties)) && properties &&
        properties->GetProperty(BString(L"RequestContextURL"), &url) == S_OK && url.ChangeType(VT_BSTR)) {
      requestContextURL = String(url.bstrVal);
      if (instance && !StartsWithHttp(instance->virtualOutputDirectory)) {
        instance->savedVirtualOutputDirectory = instance->virtualOutputDirectory;
        HRESULT hr = put_VirtualOutputDirectory(BString(requestContextURL + instance->savedVirtualOutputDirectory));
        if (FAILED(hr)) return hr;
      }
      // A service without a virtual cache directory keeps none: the server's URL alone names
      // no cache folder.
      if (instance && !instance->virtualCacheDirectory.IsEmpty() && !StartsWithHttp(instance->virtualCacheDirectory)) {
        instance->savedVirtualCacheDirectory = instance->virtualCacheDirectory;
        HRESULT hr = put_VirtualCacheDirectory(BString(requestContextURL + instance->savedVirtualCacheDirectory));
        if (FAILED(hr)) return hr;
      }
    }
    if (identityPushSetting.IsEmpty() && properties) {
      Variant push;
      identityPushSetting = properties->GetProperty(kPushIdentityToDatabase, &push) == S_OK && push.ChangeType(VT_BSTR)
                                ? String(push.bstrVal)
                                : String(L"false");
    }
    identityPushed = false;
    if (identityPushSetting.EqualsNoCase(L"true")) {
      HRESULT hr = PushCallerIdentity(environment.get(), &identityPushed);
      if (FAILED(hr)) return hr;
    }
  }

  if (connectionCheckInterval == 0) return S_OK;
  const int32_t now = SecondsSinceStart();
  // The first activation checks; a sound outcome is kept for the interval, a failed one
  // only a second.
  const int32_t elapsed = now - connectionCheckTime;
  const bool kept = connectionCheckFailed ? elapsed < kFailedCheckRetrySeconds : elapsed <= connectionCheckInterval;
  if (connectionChecked && kept) return connectionCheckFailed ? UnreachableDataError() : S_OK;
  DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager();
  if (!manager) return E_POINTER;
  manager->ReleaseUnusedDatasources();
  connectionCheckTime = now;
  connectionChecked = true;
  // A layer whose data cannot be reached fails activation until a later check finds it
  // back; the manager's error info of the failed open is not left on the thread.
  const std::vector<ComPtr<IUnknown>> none;
  const std::vector<ComPtr<IUnknown>>& recheck = instance ? instance->layerRecheckList : none;
  const std::filesystem::path folder =
      instance ? std::filesystem::path(instance->documentPath.str()).parent_path() : std::filesystem::path();
  DataConnectionCounts counts;
  std::map<std::wstring, ComPtr<IWorkspace>> workspaces;
  if (instance && instance->engine) MapWorkspacesForCheck(instance->engine->GetMap(), folder, &workspaces);
  for (const ComPtr<IUnknown>& entry : recheck) {
    ComPtr<ICIMDefinition> definition;
    if (entry) definition.QueryFrom(entry);
    // A layer definition of the re-check list is valid while its dataset opens; each try
    // counts in the service's own connection figures.
    if (!LayerDataOpens(manager, definition, folder, &counts, &workspaces)) {
      SetErrorInfo(0, nullptr);
      BString name;
      if (definition) definition->get_Name(name.Out());
      unreachableLayer = String(name.c_str());
      connectionCheckFailed = 1;
      return UnreachableDataError();
    }
  }
  // Every connection of this check failed, or a list to check opened none.
  connectionCheckFailed = counts.opened == counts.failed && (!recheck.empty() || counts.opened > 0) ? 1 : 0;
  if (connectionCheckFailed) {
    unreachableLayer = String();
    return UnreachableDataError();
  }
  // The maps were loaded without data that is now back: they hold the broken layers, so
  // this object is made again rather than serve them.
  if (dataUnreachableAtLoad) {
    mustRetire = true;
    return RaiseErrorInfo(this, E_FAIL, 0, L"The service's data can be reached again; the service is being restarted.",
                          IID_IObjectActivate);
  }
  return S_OK;
}

HRESULT Osmirex::UnreachableDataError() {
  const String text = unreachableLayer.IsEmpty()
                          ? String(L"The service's data cannot be reached.")
                          : String::Format(L"The data of layer '%s' cannot be reached.", unreachableLayer.c_str());
  return RaiseErrorInfo(this, E_FAIL, 0, text.c_str(), IID_IObjectActivate);
}

HRESULT Osmirex::get_MustRetire(VARIANT_BOOL* retire) {
  if (!retire) return E_POINTER;
  *retire = mustRetire ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT Osmirex::Deactivate() {
  if (ServiceInstance* instance = RequestInstance(this)) {
    if (!instance->savedVirtualOutputDirectory.IsEmpty()) {
      put_VirtualOutputDirectory(BString(instance->savedVirtualOutputDirectory));
      instance->savedVirtualOutputDirectory = String();
    }
    if (!instance->savedVirtualCacheDirectory.IsEmpty()) {
      put_VirtualCacheDirectory(BString(instance->savedVirtualCacheDirectory));
      instance->savedVirtualCacheDirectory = String();
    }
  }
  if (!identityPushed) return S_OK;
  ComPtr<IWorkspaceFactory> factory(CreateAs<IWorkspaceFactory>(tabulon::CLSID_PvqWorkspaceFactory));
  if (!factory) return REGDB_E_CLASSNOTREG;
  ComPtr<IConnectionIdentity> identity;
  HRESULT hr = identity.QueryFrom(factory);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = identity->PopIdentity())) return hr;
  identityPushed = false;
  return S_OK;
}

HRESULT Osmirex::GetServiceConfigurationInfo(IPropertySet** info) {
  if (!info) return E_POINTER;
  ComPtr<IPropertySet> set = CreateAs<IPropertySet>(CLSID_PropertySet);
  if (!set) return E_OUTOFMEMORY;
  if (ServiceInstance* instance = RequestInstance(this)) {
    set->SetProperty(BString(L"MaximumRecordCount"), Variant(static_cast<LONG>(instance->MaxRecordCount)));
    set->SetProperty(BString(L"MaximumBufferCount"), Variant(static_cast<LONG>(instance->MaxBufferCount)));
    set->SetProperty(BString(L"MaximumImageWidth"), Variant(static_cast<LONG>(instance->MaxImageWidth)));
    set->SetProperty(BString(L"MaximumImageHeight"), Variant(static_cast<LONG>(instance->MaxImageHeight)));
  }
  set->SetProperty(BString(L"SupportedImageFormatTypes"), Variant(supportedImageFormats.c_str()));
  instances.currentIndex = 0;
  const ServiceInstance* first = instances.instances.empty() ? nullptr : instances.instances.front();
  set->SetProperty(BString(L"UseStandardizedQueries"), Variant(first ? first->StandardizedQueries : true));
  *info = set.Detach();
  return S_OK;
}

}  // namespace ovra
