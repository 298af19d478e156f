// The service's configuration sequence and its initialisation interfaces.
#include <Qzbase/ErrorCollectionHelper.h>
#include <Qzbase/Lock.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/Variant.h>
#include <Servimo/DynamicMapService.h>

#include <Osmirex/TileCacheInterfaces.h>

#include "service/DynamicServiceCache.h"
#include "service/MapConnection.h"
#include "service/MapServiceLoader.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceNames.h"
#include "service/TimeReferenceChecks.h"
#include "service/WorkspaceFactoryScopes.h"

namespace ovra {
namespace {

// Only one service object of the process configures itself at a time.
QzCriticalSection configurationLock;

ServiceInstance* FirstInstance(ServiceInstanceList& list) {
  return list.instances.empty() ? nullptr : list.instances.front();
}

HRESULT CopyText(const String& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocString(text.c_str());
  return S_OK;
}

HRESULT GetText(const ServiceInstance* instance, String ServiceInstance::*field, BSTR* out) {
  if (!out) return E_POINTER;
  if (!instance) return E_UNEXPECTED;
  return CopyText(instance->*field, out);
}

HRESULT GetLimit(const ServiceInstance* instance, int32_t ServiceInstance::*field, LONG* out) {
  if (!out) return E_POINTER;
  if (!instance) return E_UNEXPECTED;
  *out = instance->*field;
  return S_OK;
}

HRESULT PutLimit(ServiceInstance* instance, int32_t ServiceInstance::*field, LONG value) {
  if (value < 1) return E_INVALIDARG;
  if (!instance) return E_UNEXPECTED;
  instance->*field = value;
  return S_OK;
}

}  // namespace

HRESULT Osmirex::Construct(IPropertySet* properties) {
  if (!properties) return E_POINTER;
  instances.currentIndex = 0;
  ServiceInstance* instance = FirstInstance(instances);
  if (!instance) {
    instance = new ServiceInstance();
    ResetServiceInstanceList(&instances, &Logger(), this, instance);
  }
  ComPtr<IServerObject> identity;
  BString name;
  if (SUCCEEDED(GetServerObject(&identity)) && identity && SUCCEEDED(identity->get_ConfigurationName(name.Out())))
    instance->serviceName = String(name.c_str());

  QzAutoLock guard(configurationLock);
  // Under a host the workspace factory's switch is held for the whole construction.
  WorkspaceFactorySwitchScope constructionGuard(ServerEnvHelpers::GetServerEnvironment() != nullptr, nullptr);
  HRESULT hostSetup = InitDynamicMapping(properties, instance);
  if (FAILED(hostSetup)) return hostSetup;
  int32_t interval = ReadLongProperty(properties, props::ConnectionCheckInterval, nullptr, -1);
  if (interval >= 0) connectionCheckInterval = interval;

  MapServiceLoader loader(Logger(), this, instance);
  HRESULT hr = loader.LoadInstanceProperties(properties, instance->serviceProperties);
  if (FAILED(hr)) return hr;

  ComPtr<IErrorInfo> pending;
  GetErrorInfo(0, &pending);
  ErrorCollectionHelper errors(L"");
  const HRESULT connected = ConnectServiceMap(this, properties, instance, &errors);
  if (FAILED(connected)) return connected;

  if (!instances.dynamicServices) {
    CheckDatesInUnknownTimezone(instance, L"Osmirex::Construct", Logger());
    CheckPreferredTimezone(instance, L"Osmirex::Construct", Logger());
  }
  hr = loader.LoadOtherPropertiesAfterInstanceCreation(properties, instance->serviceProperties);
  if (FAILED(hr)) return hr;
  // A cache that cannot be connected stops only a service marked cached.
  hr = LoadCacheProperties(instance, properties);
  if (FAILED(hr) && instance->IsCached) return hr;

  if (!instance->serviceName.IsEmpty()) {
    std::wstring type = instance->serviceName.str();
    for (wchar_t& c : type)
      if (c == L'/') c = L'_';
    serviceTypeName = String(type + L"_MapServer");
  }

  Variant value;
  if (properties->GetProperty(props::DataFrame, &value) == S_OK) {
    value.ChangeType(VT_BSTR);
    BString frame(value.vt == VT_BSTR ? value.bstrVal : nullptr);
    ServiceInstance* named = InstanceForMap(this, frame);
    if (!named) return E_INVALIDARG;
    named->defaultMapName = String(frame.c_str());
  }

  ReadCostUnits(this, properties);
  ReadCostUnitsPerObject(this, properties);

  value.Clear();
  bool found = properties->GetProperty(props::DisableDownsamplingTilesForExportMap, &value) == S_OK;
  instance->serviceProperties->SetProperty(props::DisableDownsamplingTilesForExportMap, value);
  if (found && value.vt == VT_BSTR && String(value.bstrVal).EqualsNoCase(L"true")) disableDownsampling = VARIANT_TRUE;
  PreLoadHotServices(properties);
  return connected;
}

HRESULT Osmirex::Update(IPropertySet* properties) {
  instances.currentIndex = 0;
  ServiceInstance* instance = FirstInstance(instances);
  if (!instance) return S_OK;
  HRESULT hr = LoadCacheProperties(instance, properties);
  return (FAILED(hr) && instance->IsCached) ? hr : S_OK;
}

HRESULT Osmirex::ConnectToDocument(const wchar_t* documentPath) {
  ErrorCollectionHelper errors(L"");
  instances.currentIndex = 0;
  ServiceInstance* instance = FirstInstance(instances);
  if (!instance) return E_UNEXPECTED;
  instance->documentPath = String(documentPath);
  return Connect(this, instance, documentPath, &errors, true);
}

HRESULT Osmirex::ResetServiceInstances() {
  instances.currentIndex = 0;
  ServiceInstance* kept = FirstInstance(instances);
  if (!kept) kept = new ServiceInstance();
  for (ServiceInstance* other : instances.instances)
    if (other != kept) delete other;
  instances.instances.assign(1, kept);
  instances.current = kept;
  if (instances.dynamicServiceCache) instances.dynamicServiceCache->hostInstance = kept;
  return S_OK;
}

HRESULT Osmirex::put_PhysicalOutputDirectory(BSTR path) {
  ServiceInstance* instance = RequestInstance(this);
  if (!instance) return E_UNEXPECTED;
  return MapServiceLoader::PutPhysicalOutputDirectory(Logger(), instance, path);
}

HRESULT Osmirex::get_PhysicalOutputDirectory(BSTR* path) {
  return GetText(RequestInstance(this), &ServiceInstance::physicalOutputDirectory, path);
}

HRESULT Osmirex::put_VirtualOutputDirectory(BSTR url) {
  ServiceInstance* instance = RequestInstance(this);
  return instance ? PutVirtualOutputDirectory(instance, url) : E_UNEXPECTED;
}

HRESULT Osmirex::get_VirtualOutputDirectory(BSTR* url) {
  return GetText(RequestInstance(this), &ServiceInstance::virtualOutputDirectory, url);
}

HRESULT Osmirex::get_FilePath(BSTR* path) {
  return GetText(RequestInstance(this), &ServiceInstance::documentPath, path);
}

HRESULT Osmirex::get_MaxRecordCount(LONG* count) {
  return GetLimit(RequestInstance(this), &ServiceInstance::MaxRecordCount, count);
}
HRESULT Osmirex::put_MaxRecordCount(LONG count) {
  return PutLimit(RequestInstance(this), &ServiceInstance::MaxRecordCount, count);
}
HRESULT Osmirex::get_MaxBufferCount(LONG* count) {
  return GetLimit(RequestInstance(this), &ServiceInstance::MaxBufferCount, count);
}
HRESULT Osmirex::put_MaxBufferCount(LONG count) {
  return PutLimit(RequestInstance(this), &ServiceInstance::MaxBufferCount, count);
}
HRESULT Osmirex::get_MaxImageWidth(LONG* width) {
  return GetLimit(RequestInstance(this), &ServiceInstance::MaxImageWidth, width);
}
HRESULT Osmirex::put_MaxImageWidth(LONG width) {
  return PutLimit(RequestInstance(this), &ServiceInstance::MaxImageWidth, width);
}
HRESULT Osmirex::get_MaxImageHeight(LONG* height) {
  return GetLimit(RequestInstance(this), &ServiceInstance::MaxImageHeight, height);
}
HRESULT Osmirex::put_MaxImageHeight(LONG height) {
  return PutLimit(RequestInstance(this), &ServiceInstance::MaxImageHeight, height);
}

HRESULT Osmirex::put_PhysicalCacheDirectory(BSTR path) {
  ServiceInstance* instance = RequestInstance(this);
  if (!instance) return E_UNEXPECTED;
  instance->physicalCacheDirectory = String(path);
  EnsureTrailingSeparator(instance->physicalCacheDirectory);
  return S_OK;
}

HRESULT Osmirex::get_PhysicalCacheDirectory(BSTR* path) {
  return GetText(RequestInstance(this), &ServiceInstance::physicalCacheDirectory, path);
}

HRESULT Osmirex::put_VirtualCacheDirectory(BSTR url) {
  ServiceInstance* instance = RequestInstance(this);
  if (!instance) return E_UNEXPECTED;
  instance->virtualCacheDirectory = String(url).Trim();
  EnsureTrailingSeparator(instance->virtualCacheDirectory);
  return S_OK;
}

HRESULT Osmirex::get_VirtualCacheDirectory(BSTR* url) {
  if (!url) return E_POINTER;
  ServiceInstance* instance = RequestInstance(this);
  if (!instance) return E_UNEXPECTED;
  if (instance->CacheOnDemand) return CopyText(String(), url);
  // A map without a cache object keeps the directory as set.
  ComPtr<IUnknown> cooker;
  HRESULT hr = FindLayerCacheCooker(instance->defaultMapName.c_str(), cooker.GetAddressOf());
  if (FAILED(hr) && hr != E_INVALIDARG) return hr;
  String directory = instance->virtualCacheDirectory;
  // Bundles and mixed tiles cannot be read from a plain folder URL.
  if (ComPtr<IMapCooker3> storage = cooker.As<IMapCooker3>()) {
    LONG format = 0;
    if (SUCCEEDED(storage->get_StorageFormat(&format)) && format != 1) directory = String();
  }
  if (ComPtr<IMapCooker2> image = cooker.As<IMapCooker2>()) {
    BString format;
    if (SUCCEEDED(image->get_Format(format.Out())) && String(format.c_str() ? format.c_str() : L"").EqualsNoCase(L"MIXED"))
      directory = String();
  }
  return CopyText(directory, url);
}

HRESULT Osmirex::put_ServerCacheDirectory(BSTR path) {
  ServiceInstance* instance = RequestInstance(this);
  if (!instance) return E_UNEXPECTED;
  instance->serverCacheDirectory = String(path);
  EnsureTrailingSeparator(instance->serverCacheDirectory);
  return S_OK;
}

HRESULT Osmirex::get_ServerCacheDirectory(BSTR* path) {
  return GetText(RequestInstance(this), &ServiceInstance::serverCacheDirectory, path);
}

HRESULT Osmirex::CheckPointerArgument(void* pointer) { return pointer ? S_OK : E_POINTER; }

HRESULT Osmirex::get_MaxRecordCountFactor(float* factor) {
  if (!factor) return E_POINTER;
  ServiceInstance* instance = RequestInstance(this);
  if (!instance) return E_UNEXPECTED;
  *factor = instance->MaxRecordCountFactor;
  return S_OK;
}

}  // namespace ovra
