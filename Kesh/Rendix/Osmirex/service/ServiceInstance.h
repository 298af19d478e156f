// One map of a published service: its map engine and every setting the service's
// configuration gives it; the service object's list of instances; the request-scoped
// lease of an instance.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <Krgapi/KRGFontManager.h>
#include <Qzbase/BString.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

class DynamicMapService;
class ErrorCollectionHelper;
struct IPropertySet;

namespace ovra {

class DynamicServiceCache;
class Osmirex;
struct CachedMapServerInfo;

// One cached tile layer of a map (filled by the tile cache connection).
struct LayerCacheEntry {
  ComPtr<IUnknown> cache;
  ComPtr<IUnknown> layer;
  String mapName;
  ComPtr<IUnknown> description;  // the map's cache description
};

// A temporary font installed for the instance's document.
struct TemporaryFont {
  void* resource = nullptr;
  ComPtr<IUnknown> font;  // the font manager's registration
  ComPtr<IUnknown> item;
};

struct ServiceInstance {
  ServiceInstance();
  ~ServiceInstance();
  ServiceInstance(const ServiceInstance&) = delete;
  ServiceInstance& operator=(const ServiceInstance&) = delete;

  // Releases what the instance holds of its map: engine, lists, caches and fonts.
  void Clear();

  // The cached service item information (IServiceItemInfo); read and replaced only
  // under `serviceItemInfoLock` (GetServiceItemInfo), since requests share the instance.
  ComPtr<IUnknown> serviceItemInfo;
  std::mutex serviceItemInfoLock;
  struct CacheRecord {
    ComPtr<IUnknown> object;
    std::map<std::wstring, ComPtr<IUnknown>> entries;
  };
  std::unique_ptr<CacheRecord> cacheRecord;
  // The map engine; shared ownership lets the record be destroyed where the engine's
  // type is not known.
  std::shared_ptr<DynamicMapService> engine;
  // Dataset name of the engine's map, recorded when the map is connected.
  String mapName;
  bool dateFieldsRespectsDaylightSaving = false;
  ComPtr<IUnknown> dateFieldTimeReference;
  bool preferredRespectsDaylightSaving = false;
  ComPtr<IUnknown> preferredTimeReference;
  String serviceName;
  String defaultMapName;
  ComPtr<IPropertySet> documentInfo;
  std::vector<ComPtr<IUnknown>> layerRecheckList;
  std::vector<ComPtr<IUnknown>> heldObjects;
  double MinScale = 0.0;
  double MaxScale = 0.0;
  int32_t MinLOD = -1;
  int32_t MaxLOD = -1;
  String TileServers;
  bool createdOnDemand = false;
  int32_t useCount = 0;
  bool ownershipBasedAccessControl = false;
  bool StandardizedQueries = false;
  bool DatesInUnknownTimezone = false;
  int32_t imageReturnType = 0;  // 0: URL, 1: MIME data
  VARIANT_BOOL ensureUniqueRelationshipIds = VARIANT_TRUE;
  VARIANT_BOOL useGdbRelationshipIds = VARIANT_FALSE;
  VARIANT_BOOL DisableCoordinateQuantization = VARIANT_FALSE;
  VARIANT_BOOL FailOnStartWhenDataInaccessible = VARIANT_FALSE;
  // Limit kind to geometry type to record limit.
  std::unordered_map<int32_t, std::unordered_map<int32_t, int32_t>> recordLimits;
  int32_t MaxRecordCount = 1000;
  int32_t MaxBufferCount = 100;
  int32_t MaxImageWidth = 4096;
  int32_t MaxImageHeight = 4096;
  int32_t MaxDomainCodeCount = 25000;
  float MaxRecordCountFactor = 1.0f;
  String documentPath;
  double MaxDpi = 1200.0;
  String physicalCacheDirectory;
  String virtualCacheDirectory;
  String savedVirtualCacheDirectory;
  String serverCacheDirectory;
  String cacheRootURL;
  VARIANT_BOOL IsCached = VARIANT_FALSE;
  VARIANT_BOOL CacheOnDemand = VARIANT_FALSE;
  VARIANT_BOOL ExportTilesAllowed = VARIANT_FALSE;
  VARIANT_BOOL IgnoreCache = VARIANT_FALSE;
  int32_t MaxExportTilesCount = 0;
  VARIANT_BOOL CreateSuperTileOnDemand = VARIANT_FALSE;
  ComPtr<IUnknown> cacheControlInfo;
  String physicalOutputDirectory;
  String virtualOutputDirectory;
  String savedVirtualOutputDirectory;
  bool usesCloudStorage = false;
  ComPtr<IUnknown> cloudStorage;
  BString pathSeparator;
  bool usesWebTileServer = false;
  BString webTileServerBundleURL;
  BString webTileServerTileURL;
  String inServerURL;
  ComPtr<IUnknown> messageConnection;
  VARIANT_BOOL disconnectedFromData = VARIANT_FALSE;
  std::vector<std::unique_ptr<LayerCacheEntry>> layerCaches;
  ComPtr<IUnknown> extraObjects[2];
  ComPtr<IPropertySet> serviceProperties;
  bool cachePropertiesLoaded = false;
  VARIANT_BOOL EnableLayerMetadata = VARIANT_TRUE;
  VARIANT_BOOL DisableIdentifyRelates = VARIANT_FALSE;
  int16_t AccessInternalObjects = -1;
  String JobsDirectory;
  int32_t MaxSampleSize = 100000;
  ComPtr<IUnknown> exportObject;
  int32_t AntialiasingMode = 0;
  int32_t TextAntialiasingMode = 2;
  bool EnableDynamicLayers = false;
  ComPtr<IUnknown> outputStore;
  String ServiceId;
  bool ExifInfoEnabled = false;
  bool isHalvaneService = false;
  bool UseEstimateForExceedsLimit = true;
  std::vector<TemporaryFont> temporaryFonts;
  ComPtr<IKRGFontManager> fontManager;  // null when it cannot be created
  // The service description, built once on first use (operations/MapServerInfoBuilder.h).
  std::shared_ptr<CachedMapServerInfo> cachedMapServerInfo;
  // The page map (IPageMap) and page layout (IPageLayout) scale bars are drawn on, made on
  // first use and restored after each request.
  ComPtr<IUnknown> pageMap;
  ComPtr<IUnknown> pageLayout;
};

// Rebuilds the record limit table; the kind 2 / geometry type 0 entry is `maxRecordCount`.
void SetDefaultRecordLimits(ServiceInstance* instance, int32_t maxRecordCount);
// E_POINTER for a null out. Geometry type 9 counts as 4; an unknown kind or type gives
// MaxRecordCount without the factor.
HRESULT GetRecordLimit(const ServiceInstance* instance, int32_t geometryType, int32_t limitKind, int16_t applyFactor,
                       int32_t* limit);

struct ServiceInstanceList {
  ServiceInstanceList() = default;
  ~ServiceInstanceList();
  ServiceInstanceList(const ServiceInstanceList&) = delete;
  ServiceInstanceList& operator=(const ServiceInstanceList&) = delete;

  std::vector<ServiceInstance*> instances;  // owned; the first is the default instance
  int32_t currentIndex = -1;
  bool dynamicServices = false;
  DynamicServiceCache* dynamicServiceCache = nullptr;  // owned
  Osmirex* owner = nullptr;
  const ServerLogger* logger = nullptr;
  ServiceInstance* current = nullptr;
  String currentDynamicServiceName;
  std::wstring currentEntryKey;
};

// Deletes every instance and the dynamic service cache.
void ClearServiceInstances(ServiceInstanceList* list);
// Empties the list, records owner and logger, and appends `instance` as the current one.
void ResetServiceInstanceList(ServiceInstanceList* list, const ServerLogger* logger, Osmirex* owner,
                              ServiceInstance* instance);
// The new index, or -1 in dynamic-services mode (nothing is added).
int32_t AddServiceInstance(ServiceInstanceList* list, ServiceInstance* instance);
// The instance whose map bears `mapName` (case-insensitive), or null.
ServiceInstance* FindServiceInstanceByMapName(const ServiceInstanceList* list, const wchar_t* mapName);
// The map name of the instance at `index`; null when there is none.
BSTR GetInstanceMapName(const ServiceInstanceList* list, BSTR* out, int32_t index);

// Wraps `engine`, the map `mapName` opened on demand (a geoprocessing job's result map),
// in a new instance added to the list: it takes the first instance's access, query,
// image, relationship and time settings (its own copies of the time references) and its
// engine's output directory, and is marked created on demand. Null, nothing added,
// without an engine or a first instance or in dynamic-services mode.
ServiceInstance* AddOnDemandInstance(ServiceInstanceList* list, std::shared_ptr<DynamicMapService> engine,
                                     const wchar_t* mapName);

// The request's dynamic service checked out of the cache (key out, empty when none) and
// made the current instance; null outside dynamic-services mode or when there is none.
ServiceInstance* SelectDynamicService(ServiceInstanceList* list, const wchar_t* name, std::wstring* key,
                                      ErrorCollectionHelper* errors);
// Checks the dynamic service of `key` back in; the first instance becomes current again.
void ReleaseDynamicService(ServiceInstanceList* list, std::wstring key);
// Drops the cached copies of the dynamic service `name`; when it is the selected one, the
// current instance follows a replaced hot copy. False when the selection lost its instance.
bool RefreshDynamicService(ServiceInstanceList& list, const wchar_t* name);

// Holds an instance for one request; an instance created on demand is deleted when its
// last lease ends.
class ServiceInstanceLease {
 public:
  ServiceInstanceLease(ServiceInstance* instance, ServiceInstanceList* list) : instance_(instance), list_(list) {
    if (instance_ && instance_->createdOnDemand) ++instance_->useCount;
  }
  ~ServiceInstanceLease() { Release(); }
  ServiceInstanceLease(const ServiceInstanceLease&) = delete;
  ServiceInstanceLease& operator=(const ServiceInstanceLease&) = delete;

  ServiceInstance* Instance() const { return instance_; }
  void Release();

 private:
  ServiceInstance* instance_;
  ServiceInstanceList* list_;
};

// A copy of `source` through its clone interface, else through a memory stream
// (CloneObjectThroughStream); E_INVALIDARG (out null) for an object that can do neither.
HRESULT CloneObject(IUnknown* source, IUnknown** out);
// A copy of `source` saved into a memory stream (its class id, then its own saved form)
// and loaded back as a new object of that class; E_INVALIDARG for an object that does not
// save itself into a stream, else the first failure of the steps.
HRESULT CloneObjectThroughStream(IUnknown* source, IUnknown** out);

}  // namespace ovra
