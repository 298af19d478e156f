// The map service object as a dynamic mapping host: its set-up and preloading, the
// selection and release of a request's dynamic service, and the host interfaces.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>

#include <Qzbase/BString.h>
#include <Qzbase/ErrorCollectionHelper.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/Variant.h>

#include <Tabulon/ConnectionFileWorkspace.h>

#include "frame/TypedCreators.h"
#include "service/DynamicServiceCache.h"
#include "service/MapConnection.h"
#include "service/MapServiceLoader.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"
#include "service/ServiceNames.h"
#include "service/WorkspaceFactoryScopes.h"

namespace ovra {
namespace {

constexpr long kCode = 393939;
// Longest preload list taken from the environment.
constexpr size_t kMaxPreloadVariable = 259;

String ReadString(IPropertySet* properties, const wchar_t* name) {
  Variant value;
  if (!properties || properties->GetProperty(BString(name), &value) != S_OK || value.vt != VT_BSTR) return String();
  return String(value.bstrVal);
}

// The server's input directory from its directories; empty without one.
String InputDirectory() {
  ComPtr<IServerEnvironment> environment = ServerEnvHelpers::GetServerEnvironment();
  ComPtr<IServerEnvironment2> second = environment ? environment.As<IServerEnvironment2>() : nullptr;
  ComPtr<IEnumServerDirectory> directories;
  if (!second || FAILED(second->get_ServerDirectories(directories.GetAddressOf())) || !directories) return String();
  directories->Reset();
  for (ComPtr<IServerDirectory> directory; directories->Next(directory.GetAddressOf()) == S_OK && directory;
       directory = nullptr) {
    ovraServerDirectoryType type = ovraSDTypeCache;
    BString path;
    if (SUCCEEDED(directory->get_Type(&type)) && type == ovraSDTypeInput && SUCCEEDED(directory->get_Path(path.Out())))
      return String(path.c_str());
  }
  return String();
}

std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return std::wstring();
  return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

}  // namespace

ServiceInstance* SelectDynamicService(ServiceInstanceList* list, const wchar_t* name, std::wstring* key,
                                      ErrorCollectionHelper* errors) {
  list->currentDynamicServiceName = String();
  if (key) key->clear();
  if (!list->dynamicServices || !list->dynamicServiceCache) return nullptr;
  ServiceInstance* instance = list->dynamicServiceCache->GetService(name, &list->currentEntryKey, errors);
  if (instance) {
    list->current = instance;
    if (key) *key = list->currentEntryKey;
    list->currentDynamicServiceName = String(name);
  } else {
    list->currentEntryKey.clear();
    list->current = list->instances.empty() ? nullptr : list->instances.front();
  }
  return instance;
}

void ReleaseDynamicService(ServiceInstanceList* list, std::wstring key) {
  if (!list->dynamicServices || !list->dynamicServiceCache || key.empty()) return;
  try {
    list->dynamicServiceCache->ReleaseService(key);
  } catch (const std::exception&) {
    return;
  }
  list->currentIndex = 0;
  list->current = list->instances.empty() ? nullptr : list->instances.front();
}

HRESULT Osmirex::InitDynamicMapping(IPropertySet* properties, ServiceInstance* first) {
  if (ServerEnvHelpers::GetServerEnvironment() && helperObject) {
    if (ComPtr<IConnectionSharingDefault> sharing = helperObject.As<IConnectionSharingDefault>())
      sharing->put_SharedByDefault(VARIANT_FALSE);
  }
  dynamicMapsOnly = ReadBoolProperty(properties, props::dynamicMapsOnly, first ? first->serviceProperties.get() : nullptr);
  if (dynamicMapsOnly) {
    IPropertySet* record = first ? first->serviceProperties.get() : nullptr;
    hostPropertiesFile = ReadString(properties, L"HostPropertiesFile");
    const String configurationName = ReadString(properties, L"CfgName");
    if (configurationName.IsEmpty()) return E_INVALIDARG;
    const String input = InputDirectory();
    if (input.IsEmpty()) return E_INVALIDARG;
    std::wstring folder = configurationName.str();
    for (wchar_t& c : folder)
      if (c == L'.') c = L'/';
    folder += L".MapServer";
    const int32_t size = ReadLongProperty(properties, props::DmapsServiceCacheSize, record, 10);
    if (!instances.dynamicServiceCache)
      instances.dynamicServiceCache = new DynamicServiceCache(size, Logger(), this, hostPropertiesFile.c_str());
    DynamicServiceCache* cache = instances.dynamicServiceCache;
    cache->inputDirectory = input;
    std::wstring host = input.str();
    if (!host.empty() && host.back() != L'/') host += L'/';
    cache->hostServiceFolder = String(host + folder);
    cache->hostInstance = first;
    instances.dynamicServices = true;
    const bool pooling = ReadBoolProperty(properties, props::EnablePVQConnectionPooling, record);
    const int32_t poolSize = ReadLongProperty(properties, props::PVQConnectionPoolSize, record, 10);
    const int32_t poolTimeout = ReadLongProperty(properties, props::PVQConnectionPoolTimeoutSec, record, 300);
    if (pooling) {
      ComPtr<IWorkspaceFactory> factory = CreateAs<IWorkspaceFactory>(tabulon::CLSID_PvqWorkspaceFactory);
      if (ComPtr<IConnectionPooling> pool = factory ? factory.As<IConnectionPooling>() : nullptr)
        pool->SetPool(poolTimeout, poolSize);
      Logger().LogMessage(3, L"Construct", 0,
                          String::Format(L"PVQ Connection pooling initialized. Service cache size: %d, PVQ connection "
                                         L"pool size: %d, PVQ connection timeout(sec): %d",
                                         size, poolSize, poolTimeout)
                              .c_str());
    }
    Logger().LogMessage(3, L"Construct", 0,
                        String::Format(L"Dynamic mapping initialized. Service cache size: %d", size).c_str());
  }
  if (!workspaceFactoryControls[0] && !workspaceFactoryControls[1]) {
    workspaceFactoryControls[0] = CreateInHouseControl(tabulon::CLSID_PvqWorkspaceFactory);
    workspaceFactoryControls[1] = CreateInHouseControl(tabulon::CLSID_UnavailableConnectionFactory);
  }
  Variant value;
  if (properties && properties->GetProperty(BString(L"isGPMapService"), &value) == S_OK && value.vt == VT_BSTR)
    gpMapService = String(value.bstrVal).EqualsNoCase(L"true");
  if (first) {
    for (auto [key, flag] : {std::pair{L"ensureUniqueRelationshipIds", &first->ensureUniqueRelationshipIds},
                             std::pair{L"useGdbRelationshipIds", &first->useGdbRelationshipIds}}) {
      bool given = false;
      const bool on = ReadTextFlag(properties, key, &given);
      if (given) *flag = on ? VARIANT_TRUE : VARIANT_FALSE;
    }
  }
  return S_OK;
}

String Osmirex::GetPreloadList(IPropertySet* properties) {
  if (!dynamicMapsOnly) return String();
  const char* variable = std::getenv("QVS_PRELOADMAPSERVICES");
  if (variable && *variable && std::strlen(variable) <= kMaxPreloadVariable) return String::FromUtf8(variable);
  if (!properties) {
    instances.currentIndex = 0;
    ServiceInstance* first = instances.instances.empty() ? nullptr : instances.instances.front();
    properties = first ? first->serviceProperties.get() : nullptr;
  }
  return ReadString(properties, L"preLoadMapServices");
}

HRESULT Osmirex::PreLoadHotServices(IPropertySet* properties) {
  if (!dynamicMapsOnly) return S_OK;
  const std::wstring list = GetPreloadList(properties).str();
  std::set<std::wstring> seen;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(L',', start);
    std::wstring name = Trimmed(list.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
    start = comma == std::wstring::npos ? list.size() + 1 : comma + 1;
    if (name.empty()) continue;
    const std::wstring suffix = L".MapServer";
    if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      name += suffix;
    if (!seen.insert(name).second) continue;
    Logger().LogMessageFormat(3, L"PreLoadHotServices", kCode,
                              L"Pre-loading service %s to the host non-evictable cache.", name.c_str());
    DynamicServiceCache* cache = instances.dynamicServiceCache;
    if (!instances.dynamicServices || !cache) continue;
    ErrorCollectionHelper errors(L"");
    DynamicServiceCache::DMapsServiceHolder* holder = cache->CreateServiceInternal(name.c_str(), &errors);
    if (!holder)
      cache->logger.LogMessageFormat(100, L"PreLoadService", kCode, L"Service %s was NOT created.", name.c_str());
    else
      cache->SetHotService(name, holder);
  }
  return S_OK;
}

HRESULT Osmirex::get_IsDynamicServiceHost(VARIANT_BOOL* isHost) {
  if (!isHost) return E_POINTER;
  *isHost = instances.dynamicServices ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT Osmirex::get_CurrentServiceName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (dynamicMapsOnly && !currentDynamicServiceName.IsEmpty()) *name = SysAllocString(currentDynamicServiceName.c_str());
  return S_OK;
}

HRESULT Osmirex::SelectService(BSTR serviceName, BSTR* entryKey) {
  if (entryKey) *entryKey = nullptr;
  if (!dynamicMapsOnly) return S_OK;
  ErrorCollectionHelper errors(L"");
  std::wstring key;
  ServiceInstance* instance = SelectDynamicService(&instances, serviceName ? serviceName : L"", &key, &errors);
  if (entryKey && !key.empty()) *entryKey = SysAllocString(key.c_str());
  if (instance) {
    currentDynamicServiceName = String(serviceName);
    if (!instance->cachePropertiesLoaded) {
      LoadCacheProperties(instance, instance->serviceProperties.get());
      instance->cachePropertiesLoaded = true;
    }
    // The service is not activated itself: its output folder's URL is made absolute with the
    // host's request context, as activation does for the host's own.
    if (!requestContextURL.IsEmpty()) {
      if (instance->savedVirtualOutputDirectory.IsEmpty() &&
          instance->virtualOutputDirectory.str().compare(0, 4, L"http") != 0)
        instance->savedVirtualOutputDirectory = instance->virtualOutputDirectory;
      if (!instance->savedVirtualOutputDirectory.IsEmpty())
        PutVirtualOutputDirectory(instance, (requestContextURL + instance->savedVirtualOutputDirectory).c_str());
    }
    return S_OK;
  }
  CollectPendingErrorInfo(&errors, E_ABORT);
  return instances.dynamicServiceCache && instances.dynamicServiceCache->lastCreationFailed == 1 ? E_ABORT : E_FAIL;
}

HRESULT Osmirex::ReleaseSelectedService(BSTR entryKey) {
  if (!dynamicMapsOnly) return S_OK;
  if (!entryKey || !*entryKey) return S_FALSE;
  ReleaseDynamicService(&instances, entryKey);
  currentDynamicServiceName = String();
  instances.currentDynamicServiceName = String();
  return S_OK;
}

bool RefreshDynamicService(ServiceInstanceList& list, const wchar_t* name) {
  DynamicServiceCache* cache = list.dynamicServiceCache;
  if (!cache) return true;
  const bool selected = !list.currentDynamicServiceName.IsEmpty() && name &&
                        list.currentDynamicServiceName.str() == name && cache->currentHolder &&
                        list.current == cache->currentHolder->instance;
  cache->EraseEntries(name ? name : L"");
  if (!selected) return true;
  // The selected copy of a hot service was replaced: the request goes on with the new one.
  list.current = cache->currentHolder ? cache->currentHolder->instance : nullptr;
  return list.current != nullptr;
}

HRESULT Osmirex::RefreshService(BSTR serviceName) {
  if (!instances.dynamicServices || !instances.dynamicServiceCache) return S_OK;
  try {
    RefreshDynamicService(instances, serviceName);
  } catch (const std::exception&) {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT Osmirex::RefreshCurrentService() {
  BString name(instances.currentDynamicServiceName.c_str());
  return RefreshService(name);
}

HRESULT Osmirex::RefreshCurrentService2() { return RefreshCurrentService(); }
HRESULT Osmirex::RefreshService2(BSTR serviceName) { return RefreshService(serviceName); }

HRESULT Osmirex::GetServiceObject(BSTR key, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  DynamicServiceCache* cache = instances.dynamicServiceCache;
  if (!cache || instances.currentDynamicServiceName.IsEmpty() ||
      instances.currentDynamicServiceName.str() != cache->currentServiceName.str() || !key || !*key)
    return E_FAIL;
  IUnknown* found = cache->ServiceObject(key);
  if (!found) return E_FAIL;
  found->AddRef();
  *object = found;
  return S_OK;
}

HRESULT Osmirex::PutServiceObject(BSTR key, IUnknown* object) {
  if (instances.dynamicServiceCache)
    instances.dynamicServiceCache->SetServiceObject(instances.currentDynamicServiceName.c_str(), key, object);
  return S_OK;
}

HRESULT Osmirex::GetServiceConfigurationProperties(IUnknown** properties) {
  if (!properties) return E_POINTER;
  *properties = nullptr;
  DynamicServiceCache* cache = instances.dynamicServiceCache;
  if (!cache || instances.currentDynamicServiceName.IsEmpty() ||
      instances.currentDynamicServiceName.str() != cache->currentServiceName.str() || !cache->currentHolder ||
      !cache->currentHolder->configuration)
    return E_FAIL;
  *properties = cache->currentHolder->configuration.get();
  (*properties)->AddRef();
  return S_OK;
}

HRESULT Osmirex::GetExtensionProperties(BSTR extensionName, IUnknown** properties) {
  if (!properties) return E_POINTER;
  *properties = nullptr;
  DynamicServiceCache* cache = instances.dynamicServiceCache;
  if (!cache || instances.currentDynamicServiceName.IsEmpty() ||
      instances.currentDynamicServiceName.str() != cache->currentServiceName.str() || !cache->currentHolder ||
      !cache->currentHolder->serverConfiguration)
    return E_FAIL;
  ComPtr<IServerObjectConfiguration2> configuration =
      cache->currentHolder->serverConfiguration.As<IServerObjectConfiguration2>();
  ComPtr<IPropertySet> found;
  if (!configuration || FAILED(configuration->get_ExtensionProperties(extensionName, found.GetAddressOf())) || !found)
    return E_FAIL;
  *properties = found.Detach();
  return S_OK;
}

HRESULT Osmirex::GetServiceExtensions(IPropertySet** extensions) {
  if (!extensions) return E_POINTER;
  *extensions = nullptr;
  DynamicServiceCache* cache = instances.dynamicServiceCache;
  if (!cache) return E_FAIL;
  ComPtr<IPropertySet> found = cache->GetExtensionNames(instances.currentDynamicServiceName.c_str());
  if (!found) return E_FAIL;
  *extensions = found.Detach();
  return S_OK;
}

HRESULT Osmirex::GetCacheStats(LONG* entryCount, LONG* capacity) {
  if (!entryCount || !capacity) return E_POINTER;
  *entryCount = *capacity = 0;
  if (DynamicServiceCache* cache = instances.dynamicServiceCache) {
    *entryCount = static_cast<LONG>(cache->EntryCount());
    *capacity = static_cast<LONG>(cache->Capacity());
  }
  return S_OK;
}

HRESULT Osmirex::get_PreloadServiceNames(BSTR* names) {
  if (!names) return E_POINTER;
  *names = SysAllocString(GetPreloadList(nullptr).c_str());
  return S_OK;
}

}  // namespace ovra
