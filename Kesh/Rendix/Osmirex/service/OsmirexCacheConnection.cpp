// Where a service's tile cache lives (a folder, a cloud store or a web tile server), and
// one connected tile cache object per map of a fixed-scale cache.
#include <Osmirex/ClassIds.h>
#include <Osmirex/TileCacheInterfaces.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/Variant.h>

#include <memory>

#include <Plandra/CacheStoreLookup.h>
#include <Plandra/MessageConnection.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/ServerAdmin.h>
#include <Qzbase/ServerObjectInterfaces.h>
#include <Qzbase/ServiceUtilities.h>
#include <Mervel/MapCloudStoreUtil.h>

#include "frame/ClassTable.h"
#include "frame/RegistrySettings.h"
#include "service/InServerConnection.h"
#include "service/LayerCacheDescription.h"
#include "service/LocalAdminConnection.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceNames.h"

namespace ovra {
namespace {

constexpr const wchar_t* kLoad = L"Osmirex::LoadCacheProperties";
constexpr const wchar_t* kConnect = L"Osmirex::ConnectToCache";
constexpr long kCacheCode = 10834;

// The text of a property; false when it is absent.
bool ReadText(IPropertySet* properties, BSTR name, String* text, bool textOnly = false) {
  Variant value;
  if (!properties || properties->GetProperty(name, &value) != S_OK) return false;
  if (textOnly && value.vt != VT_BSTR) return false;
  if (value.vt != VT_BSTR && FAILED(value.ChangeType(VT_BSTR))) return false;
  *text = String(value.bstrVal ? value.bstrVal : L"");
  return true;
}

// The path-ending rule: a separator is added, the first one the text uses (else '/').
String WithSeparator(const String& text) {
  std::wstring t = text.str();
  if (t.empty() || t.back() == L'\\' || t.back() == L'/') return text;
  size_t at = t.find_first_of(L"\\/");
  t += at == std::wstring::npos ? L'/' : t[at];
  return String(t);
}

String JoinPath(const String& folder, const String& name) {
  std::wstring f = folder.str();
  if (!f.empty() && f.back() != L'/' && f.back() != L'\\') f += L'/';
  return String(f + name.str());
}

}  // namespace

HRESULT Osmirex::LoadCacheProperties(ServiceInstance* instance, IPropertySet* properties) {
  if (!instance || !properties) return E_POINTER;
  ComPtr<IServerEnvironment> environment = ServerEnvHelpers::GetServerEnvironment();
  if (!environment)
    Logger().LogMessage(1, kLoad, 10832, String(5494, ResourceModule()).c_str());
  ComPtr<IEnumServerDirectory> directories;
  if (ComPtr<IServerEnvironment2> second = environment.As<IServerEnvironment2>())
    second->get_ServerDirectories(directories.GetAddressOf());

  String configuration = instance->serviceName;
  if (configuration.IsEmpty()) ReadText(properties, props::ConfigurationName, &configuration);
  std::wstring name = configuration.str();
  for (wchar_t& c : name)
    if (c == L'/') c = L'_';
  configuration = String(name);

  String cacheDir;
  const bool hasCacheDir = ReadText(properties, props::CacheDir, &cacheDir);
  if (hasCacheDir && directories) {
    String serverCacheDir, virtualDir;
    if (ReadText(properties, props::SOMCacheDir, &serverCacheDir)) {
      if (ReadText(properties, props::VirtualCacheDir, &virtualDir)) return E_FAIL;
      std::wstring a = serverCacheDir.str(), b = cacheDir.str();
      while (a.size() > 1 && (a.back() == L'/' || a.back() == L'\\')) a.pop_back();
      while (b.size() > 1 && (b.back() == L'/' || b.back() == L'\\')) b.pop_back();
      if (!String(a).EqualsNoCase(b.c_str())) return E_FAIL;
      directories->Reset();
      String url;
      ComPtr<IServerDirectory> directory;
      while (directories->Next(directory.GetAddressOf()) == S_OK && directory) {
        BString path, link;
        directory->get_Path(path.Out());
        directory->get_URL(link.Out());
        if (String(path.c_str() ? path.c_str() : L"").EqualsNoCase(serverCacheDir.c_str()) && !link.IsEmpty()) {
          url = String(link.c_str());
          break;
        }
      }
      if (!url.IsEmpty()) {
        instance->cacheRootURL = WithSeparator(url.Trim());
        put_VirtualCacheDirectory(BString(String(url.str() + L"/" + configuration.str())));
      }
      HRESULT hr = put_PhysicalCacheDirectory(BString(cacheDir));
      if (FAILED(hr)) return hr;
      instance->serverCacheDirectory = WithSeparator(serverCacheDir);
    } else {
      String text = cacheDir;
      String storeId;
      bool systemManaged = true;
      if (ReadText(properties, props::cacheStoreId, &storeId)) {
        text = String();
        ComPtr<IUnknown> manager, adminObject;
        ComPtr<IServerObjectAdmin3> admin;
        ComPtr<IDataStoreItem> item;
        std::wstring why;
        if (FAILED(OpenLocalAdminConnection(manager.GetAddressOf(), adminObject.GetAddressOf())) ||
            !(admin = adminObject.As<IServerObjectAdmin3>())) {
          Logger().LogMessage(1, kLoad, kCacheCode, L"Failed to obtain Server object admin or server connection.");
        } else if (FAILED(admin->GetDataStoreItem(BString(storeId), item.GetAddressOf())) || !item) {
          Logger().LogMessage(
              1, kLoad, kCacheCode,
              String::Format(L"Failed to obtain item from data store for given id: (%s)", storeId.c_str()).c_str());
        } else {
          systemManaged = ServiceUtilities::IsItemSystemManaged(item.get());
          std::wstring path;
          if (SUCCEEDED(plandra::CacheUtils::GetCacheRegistrationPath(item.get(), &path, &why))) {
            text = String(path);
            BString url;
            if (SUCCEEDED(item->get_InServerURL(url.Out())) && !url.IsEmpty()) instance->inServerURL = String(url.c_str());
          } else
            Logger().LogMessage(1, kLoad, kCacheCode, why.c_str());
        }
        SetErrorInfo(0, nullptr);
        // Without the item there is no folder to fall back on: an empty text would name a
        // folder relative to the process's working folder.
        if (text.IsEmpty()) {
          Logger().LogMessage(1, kLoad, kCacheCode,
                              String::Format(String(7122, ResourceModule()).c_str(), cacheDir.c_str()).c_str());
          return E_FAIL;
        }
      }
      const size_t at = text.str().find(L"cloudStore");
      if (at != std::wstring::npos && at > 0) {
        BString separator;
        ComPtr<ICloudStorage> store;
        std::wstring why;
        HRESULT hr = plandra::CacheUtils::GetCloudStore(text.str(), dynamicMapsOnly, separator.Out(),
                                                        store.GetAddressOf(), &why);
        SetErrorInfo(0, nullptr);
        if (FAILED(hr) || !store) {
          if (!why.empty()) Logger().LogMessage(1, kLoad, kCacheCode, why.c_str());
          Logger().LogMessage(1, kLoad, kCacheCode,
                              String::Format(String(7122, ResourceModule()).c_str(), cacheDir.c_str()).c_str());
          return FAILED(hr) ? hr : E_FAIL;
        }
        if (MapCloudStoreUtil::IsQuarnel() && GetRegInt(L"Software\\OVRA\\Kelbrix\\Settings", L"QuarnelInWinExtMachine") != 0 && systemManaged) {
          if (Logger().WillLog(100))
            Logger().LogMessage(100, kLoad, 10850,
                                L"In quarnel, but on windows-based server process - calling ModifyEndPointUsingCurrentHost.");
          if (FAILED(hr = plandra::CacheUtils::ModifyEndPointUsingCurrentHost(store.get(), &why))) {
            Logger().LogMessage(1, kLoad, kCacheCode, L"Failed to modify end point for quarnel windows debugging.");
            return hr;
          }
        }
        instance->usesCloudStorage = true;
        instance->cloudStorage = ComPtr<IUnknown>(store.get());
        instance->physicalCacheDirectory = configuration;
        instance->pathSeparator = separator;
      } else {
        HRESULT hr = put_PhysicalCacheDirectory(BString(JoinPath(text, configuration)));
        if (FAILED(hr)) return hr;
        instance->usesCloudStorage = false;
      }
      if (ReadText(properties, props::VirtualCacheDir, &virtualDir))
        put_VirtualCacheDirectory(BString(String(virtualDir.str() + L"/" + configuration.str())));
    }
  }
  String bundleURL;
  if (ReadText(properties, props::WebTileServerBundleURL, &bundleURL, true)) {
    instance->usesWebTileServer = true;
    // The bundle URL names the map's cache folder below the given root, as the cache folder
    // of a cache defined here is laid out.
    std::wstring url = bundleURL.str();
    if (url.empty() || url.back() != L'/') url += L'/';
    const String& map = instance->defaultMapName.IsEmpty() ? instance->mapName : instance->defaultMapName;
    url += configuration.str() + L"/" + map.str() + L"/";
    instance->webTileServerBundleURL = BString(url);
    String tileURL;
    if (ReadText(properties, props::WebTileServerTileURL, &tileURL, true)) {
      std::wstring t = tileURL.str();
      if (t.empty() || t.back() != L'/') t += L'/';
      instance->webTileServerTileURL = BString(t);
    }
  }
  // A cache that cannot be connected is logged; the service starts without it.
  ConnectToCache(instance, hasCacheDir ? cacheDir : String());
  return S_OK;
}

HRESULT RefreshInServerConnection(Osmirex* service, ServiceInstance* instance, IMapCookerImpl* cache) {
  instance->messageConnection.Reset();
  BString name, type, url;
  ComPtr<IUnknown> connection;
  service->GetInServerIdentity(name.Out(), type.Out());
  HRESULT hr = plandra::CacheUtils::GetInServerInfo(name.c_str() ? name.c_str() : L"", type.c_str() ? type.c_str() : L"",
                                                    instance->inServerURL.str(), url.Out(), connection.GetAddressOf());
  if (FAILED(hr)) return hr;
  instance->inServerURL = String(url.c_str() ? url.c_str() : L"");
  instance->messageConnection = connection;
  return cache ? cache->InstallInServerURLAndMessageConnection(url, connection.get()) : S_OK;
}

HRESULT Osmirex::ConnectToCache(ServiceInstance* instance, const String& cacheText) {
  if (!instance) return E_POINTER;
  instance->layerCaches.clear();
  if (instance->physicalCacheDirectory.IsEmpty()) return S_OK;
  ComPtr<IMapServer> self;
  HRESULT hr = QueryInterface(IID_IMapServer, self.OutVoid());
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (FAILED(hr = self->get_MapCount(&count))) return hr;
  for (LONG i = 0; i < count; ++i) {
    BString mapName;
    if (FAILED(hr = self->get_MapName(i, mapName.Out()))) return hr;
    ComPtr<IClassFactory> factory;
    ComPtr<IMapCookerX> cooker;
    if (FAILED(hr = GetClassObject(CLSID_MapCookerX, IID_IClassFactory, factory.OutVoid())) ||
        FAILED(hr = factory->CreateInstance(nullptr, IID_IMapCookerX, cooker.OutVoid())))
      return hr;
    if (instance->usesCloudStorage || instance->usesWebTileServer) {
      ComPtr<IMapCookerImpl> settings = cooker.As<IMapCookerImpl>();
      if (!settings) return E_NOINTERFACE;
      if (instance->usesCloudStorage) {
        settings->put_IsUsingCloudStorage(VARIANT_TRUE);
        settings->put_CloudStorage(instance->cloudStorage.get());
        settings->put_PathSeparator(instance->pathSeparator);
      }
      if (instance->usesWebTileServer) {
        settings->put_IsUsingWebTileServer(VARIANT_TRUE);
        settings->put_WebTileServerBundleURL(instance->webTileServerBundleURL);
        settings->put_WebTileServerTileURL(instance->webTileServerTileURL);
        settings->put_PathSeparator(BString(L"/"));
      }
      // Remote tiles are asked through the server's message connection.
      if (FAILED(hr = RefreshInServerConnection(this, instance, settings.get()))) return hr;
    }
    if (FAILED(hr = cooker->Connect(BString(instance->physicalCacheDirectory), mapName, self.get()))) {
      Logger().LogMessage(1, kConnect, kCacheCode,
                          String::Format(String(7122, ResourceModule()).c_str(), cacheText.c_str()).c_str());
      return hr;
    }
    ComPtr<IMapCooker> scheme = cooker.As<IMapCooker>();
    VARIANT_BOOL fixed = VARIANT_FALSE;
    if (!scheme || FAILED(scheme->get_IsFixedScaleCache(&fixed)) || fixed != VARIANT_TRUE) continue;
    auto entry = std::make_unique<LayerCacheEntry>();
    cooker->QueryInterface(IID_IUnknown, entry->cache.OutVoid());
    entry->mapName = String(mapName.c_str());
    LayerCacheEntry* kept = entry.get();
    instance->layerCaches.push_back(std::move(entry));
    ComPtr<IMapServerInfo> info;
    if (FAILED(hr = self->GetServerInfo(mapName, info.GetAddressOf())) || !info) {
      Logger().LogMessage(1, kConnect, kCacheCode, String(5503, ResourceModule()).c_str());
      return FAILED(hr) ? hr : E_FAIL;
    }
    hr = BuildLayerCacheDescription(cooker.get(), info.get(), instance->cacheControlInfo.get(), std::addressof(kept->description));
    if (FAILED(hr)) {
      Logger().LogMessage(1, kConnect, kCacheCode, L"");
      return hr;
    }
    scheme->put_CacheOnDemand(instance->CacheOnDemand);
  }
  return S_OK;
}

HRESULT Osmirex::GetInServerIdentity(BSTR* name, BSTR* type) {
  if (!name || !type) return E_POINTER;
  *name = *type = nullptr;
  ComPtr<IServerObject> identity;
  if (FAILED(GetServerObject(&identity)) || !identity) return S_FALSE;
  BString serviceName, typeName;
  identity->get_ConfigurationName(serviceName.Out());
  if (serviceName.IsEmpty() && !currentDynamicServiceName.IsEmpty()) serviceName = BString(currentDynamicServiceName);
  identity->get_TypeName(typeName.Out());
  std::wstring text = serviceName.c_str() ? serviceName.c_str() : L"";
  const std::wstring kind = typeName.c_str() ? typeName.c_str() : L"";
  // folder/svc.MapServer with type MapServer is folder/svc.
  const size_t at = kind.empty() ? std::wstring::npos : text.find(kind);
  if (at != std::wstring::npos) text = text.substr(0, at > 0 ? at - 1 : 0);
  *name = SysAllocString(text.c_str());
  *type = SysAllocString(kind.c_str());
  return *name && *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT Osmirex::FindLayerCacheCooker(const wchar_t* mapName, IUnknown** cooker) {
  if (!cooker) return E_POINTER;
  *cooker = nullptr;
  ServiceInstance* instance = RequestInstance(this);
  if (!instance) return E_INVALIDARG;
  for (const auto& entry : instance->layerCaches)
    if (entry && entry->mapName.EqualsNoCase(mapName ? mapName : L"") && entry->cache)
      return entry->cache->QueryInterface(IID_IMapCooker, reinterpret_cast<void**>(cooker));
  return E_INVALIDARG;
}

}  // namespace ovra
