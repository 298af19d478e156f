// The map service object: the module's server object for a published map service. It
// answers the host's construction, activation and request-handler interfaces and the map
// server interfaces, keeps the service's instances, its operation-name tables and the
// helpers every operation shares.
//
// One object serves one request at a time: the host calls it from one thread at a time,
// and its SOAP and REST entries hold the request lock of its base for hosts that do not;
// its members are plain, without locks of their own. A pool scales with several objects, which
// share only process-wide state (the construction lock, the font folder, the module).
#pragma once

#include <Qzbase/BString.h>
#include <Qzbase/Lock.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/RequestStatistics.h>
#include <Qzbase/ServerObjectBase.h>
#include <Qzbase/ServerObjectInterfaces.h>
#include <Qzbase/String.h>

#include <Osmirex/MapServerInterfaces.h>
#include <Osmirex/MapServerWSDLSource.h>

#include "frame/Unknown.h"
#include "service/DynamicServiceHostInterfaces.h"
#include "service/ImageExporterCache.h"
#include "service/MapServerInitInterfaces.h"
#include "service/OperationTables.h"
#include "service/OsmirexInterfaces.h"
#include "service/ServerObjectConfigInterfaces.h"
#include "service/ServiceClassIds.h"
#include "service/ServiceInstance.h"
#include "service/TiledMapServerInterfaces.h"

struct IArray;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

// What a request sets on the service object. RequestScope empties it when a request
// starts and when it ends, on every path, so nothing of one request reaches the next.
// Places in Osmirex::costPerRequestUnit, in the order the service properties are read.
enum CostUnit : size_t {
  kCostExport, kCostFind, kCostIdentify, kCostGenerateRenderer, kCostLegend, kCostQueryCount,
  kCostHtmlPopup, kCostFeature, kCostAttachment, kCostUnitCount
};

struct RequestState {
  // The method that shared routines name in their log messages.
  BString methodName;
  // The units and the cost of the request; read after the call, so they stay until the
  // next request starts.
  int32_t meteringUnits = 0;
  double meteringCost = 0.0;
  // Set while QueryData hands a layer description to QueryFeatureData2.
  bool queryDataMarker = false;
  // Set while the legend JSON of a request with its own patch size or dpi is written.
  bool customLegendPatch = false;
  // Jobs whose folder had no result document: logged once per request.
  std::vector<String> jobsWithoutDocument;
};

class Osmirex final : public Unknown,
                      public ServerObjectBase,
                      public IObjectConstruct,
                      public IObjectValidate,
                      public IObjectUpdate,
                      public IMapServer,
                      public IMapServerInit2,
                      public IObjectActivate,
                      public ITiledMapServer2,
                      public ITiledMapServer3,
                      public IServerObjectConfigurationManager2,
                      public IMapServer2,
                      public IDynamicMapServer,
                      public IMapServerDataAccess,
                      public IMapServerTileManager,
                      public ISupportErrorInfo,
                      public IOsmirexObjects,
                      public IMapServer3,
                      public IMapServer4,
                      public IMapServerImpl,
                      public IMapServerInit3,
                      public IMapServerInit4,
                      public IMapServerInit5,
                      public IOsmirexImpl,
                      public IMapServerErrors,
                      public IDynamicServiceHost,
                      public IDynamicServiceHostCache,
                      public IDynamicServiceConfigAccess,
                      public IDynamicServiceHostStats,
                      public IDynamicServiceHostImpl,
                      public IMapServerWSDLSource,
                      public IServerObjectRetirement {
 public:
  explicit Osmirex(IUnknown* outer);
  ~Osmirex() override;

  OVRA_DELEGATING_UNKNOWN()
  HRESULT InternalQueryInterface(REFIID iid, void** out) override;
  const wchar_t* GetClassName() const override { return L"Osmirex"; }
  HRESULT GetClassID(CLSID* clsid) override;
  const wchar_t* GetErrorSource() const override { return L"\"ovraRendix.Osmirex\""; }
  const wchar_t* GetHelpFile() const override { return L"\"Rendix.hlp\""; }

  // Held while a service object is built, while image exports name their temporary
  // output and while scale bars are drawn.
  static QzCriticalSection& ConstructionLock();

  // The SOAP operation hook of the request-handler base.
  HRESULT HandleSoapOperation(const wchar_t* capabilities, ISoapMessage* request, ISoapMessage* response) override;
  // IMapServerWSDLSource (soap/): the service's WSDL under the host's endpoint address.
  HRESULT GetWSDL(BSTR address, BSTR* wsdl) override;
  // IServerObjectRetirement (service/OsmirexActivate.cpp): true once data that was missing
  // when the maps loaded is back.
  HRESULT get_MustRetire(VARIANT_BOOL* retire) override;
  // E_FAIL with error info naming the layer whose data the connection check could not reach.
  HRESULT UnreachableDataError();
  // The REST dispatch of the request-handler base, inside a request scope.
  HRESULT HandleRESTRequest(BSTR capabilities, BSTR resourceName, BSTR operationName, BSTR operationInput,
                            BSTR outputFormat, BSTR requestProperties, BSTR* responseProperties,
                            SAFEARRAY** response) override;

  // Feature queries of a layer as the map document defines it (only the description's
  // layer id is read).
  virtual HRESULT QueryFeatureCount(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, LONG* count);
  virtual HRESULT QueryFeatureIDs(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, IFIDSet** ids);
  virtual HRESULT QueryFeatureData(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter,
                                   IUnknown* resultOptions, IUnknown** result);

  // ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
  // IObjectConstruct, IObjectActivate
  HRESULT Construct(IPropertySet* properties) override;
  HRESULT Activate() override;
  HRESULT Deactivate() override;
  // ILogSupport
  HRESULT InitLogging(IUnknown* log) override;
  // IMapServer
  HRESULT GetDocumentInfo(IPropertySet** info) override;
  HRESULT get_MapCount(LONG* count) override;
  HRESULT get_MapName(LONG index, BSTR* name) override;
  HRESULT get_DefaultMapName(BSTR* name) override;
  HRESULT GetServerInfo(BSTR mapName, IMapServerInfo** serverInfo) override;
  HRESULT ExportMapImage(IUnknown* mapDescription, IUnknown* imageDescription, IUnknown** mapImage) override;
  HRESULT Find(IUnknown* mapDescription, IUnknown* imageDisplay, BSTR searchString, VARIANT_BOOL contains, BSTR searchFields, LONG option, ILongArray* layerIds, IUnknown** results) override;
  HRESULT Identify(IUnknown* mapDescription, IUnknown* imageDisplay, IGeometry* searchShape, LONG tolerance, LONG option, ILongArray* layerIds, IUnknown** results) override;
  HRESULT ComputeScale(IUnknown* mapDescription, IUnknown* imageDisplay, double* scale) override;
  HRESULT ComputeDistance(BSTR mapName, IPoint* fromPoint, IPoint* toPoint, LONG units, double* distance) override;
  HRESULT ToMapPoints(IUnknown* mapDescription, IUnknown* imageDisplay, ILongArray* screenX, ILongArray* screenY, IUnknown** points) override;
  HRESULT FromMapPoints(IUnknown* mapDescription, IUnknown* imageDisplay, IUnknown* points, ILongArray** screenX, ILongArray** screenY) override;
  HRESULT GetLegendInfo(IUnknown* mapDescription, BSTR unused, ILongArray* layerIds, IUnknown* legendPatch, IUnknown* imageType, IUnknown** legendInfos) override;
  HRESULT GetSQLSyntaxInfo(BSTR mapName, LONG layerId, IUnknown** syntaxInfo) override;
  HRESULT GetSupportedImageReturnTypes(LONG* returnTypes) override;
  HRESULT QueryDataStatistics(BSTR mapName, IUnknown* tableDescription, IUnknown* statisticsRequest, IQueryFilter* filter, IUnknown** result) override;
  HRESULT QueryData(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, IUnknown* resultOptions, IUnknown** result) override;
  HRESULT QueryRowCount(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, LONG* count) override;
  HRESULT QueryRowIDs(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, ILongArray** ids) override;
  HRESULT QueryRelatedRecords(BSTR mapName, IUnknown* sourceDescription, IFIDSet* sourceIds, IUnknown* relateDescription, IUnknown** result) override;
  HRESULT QueryRasterValue(BSTR mapName, IUnknown* tableDescription, ILongArray* ids, BSTR fieldName, IUnknown* imageType, IUnknown** results) override;
  HRESULT get_FilePath(BSTR* path) override;
  HRESULT get_PhysicalOutputDirectory(BSTR* path) override;
  HRESULT get_PhysicalCacheDirectory(BSTR* path) override;
  // IMapServer2
  HRESULT QueryHyperlinks(IUnknown* mapDescription, IUnknown* imageDisplay, ILongArray* layerIds, IUnknown** hyperlinks) override;
  HRESULT ExportScaleBar(IUnknown* scaleBar, IUnknown* mapDescription, IUnknown* mapDisplay, IUnknown* backgroundColor, IUnknown* imageDescription, IUnknown** image) override;
  HRESULT QueryFeatureCount2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, LONG* count) override;
  HRESULT QueryFeatureIDs2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, IFIDSet** ids) override;
  HRESULT QueryFeatureData2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, IUnknown* resultOptions, IUnknown** result) override;
  HRESULT GetServiceConfigurationInfo(IPropertySet** info) override;
  // IMapServer3
  HRESULT QueryAttachmentInfos(BSTR mapName, LONG tableId, ILongArray* objectIds, IUnknown** infos) override;
  HRESULT QueryAttachmentData(BSTR mapName, LONG tableId, ILongArray* attachmentIds, LONG transportType, IUnknown** data) override;
  HRESULT QueryHTMLPopups(BSTR mapName, LONG tableId, ILongArray* objectIds, IStringArray** popups) override;
  HRESULT GetDefaultLayerDrawingDescriptions(BSTR mapName, ILongArray* layerIds, IUnknown* symbolOutputOptions, IUnknown** descriptions) override;
  HRESULT GetMapTableSubtypeInfos(BSTR mapName, ILongArray* tableIds, IUnknown** infos) override;
  // IMapServer4
  HRESULT GenerateDataClasses(BSTR mapName, IUnknown* tableDescription, IUnknown* classificationDef, IUnknown** renderer) override;
  HRESULT QueryRelatedRecords2(BSTR mapName, IUnknown* tableDescription, IFIDSet* sourceIds, IUnknown* relateDescription, IUnknown** result) override;
  HRESULT QueryRasterValue2(BSTR mapName, IUnknown* tableDescription, ILongArray* ids, BSTR fieldName, IUnknown* imageType, IUnknown** results) override;
  HRESULT QueryAttachmentInfos2(BSTR mapName, IUnknown* tableDescription, ILongArray* objectIds, IUnknown** infos) override;
  HRESULT QueryAttachmentData2(BSTR mapName, IUnknown* tableDescription, ILongArray* attachmentIds, LONG transportType, IUnknown** data) override;
  HRESULT QueryHTMLPopups2(BSTR mapName, IUnknown* tableDescription, ILongArray* objectIds, IStringArray** popups) override;
  HRESULT GetMapTableSubtypeInfos2(BSTR mapName, IUnknown* tableDescriptions, IUnknown** infos) override;
  HRESULT GetLegendInfo2(IUnknown* mapDescription, IUnknown* imageDisplay, ILongArray* layerIds, IUnknown* legendPatch, IUnknown* imageType, IUnknown** legendInfos) override;
  // IMapServerImpl
  HRESULT GetFeatureTemplates(BSTR mapName, LONG layerId, IArray** templates) override;
  HRESULT GetMapDefinitionContents(BSTR mapName, IUnknown** contents) override;
  HRESULT GetLayerDrawingDescriptionByID(BSTR mapName, LONG layerId, LONG mode, IUnknown** description) override;
  HRESULT GetLegendInfoInternal(BSTR mapName, ILongArray* layerIds, IUnknown* legendPatch, IUnknown* imageType, IUnknown* mapDescription, IUnknown* imageDisplay, IUnknown** legendInfos) override;
  HRESULT GetServiceLayersJSON(const wchar_t* resourceName, BSTR* json) override;
  HRESULT PutCacheDescription(IUnknown* provider) override;
  HRESULT GetServiceLayersJSONWithOptions(const wchar_t* resourceName, IUnknown* options, IUnknown* argument, BSTR* json) override;
  HRESULT GetDefaultLayerDrawingDescriptions(BSTR mapName, ILongArray* layerIds, IUnknown* symbolOutputOptions, LONG flag, IUnknown** descriptions) override;
  // The service root ("") and layers documents as the REST resources answer them, for
  // in-process callers; S_OK with `result` untouched for any other name.
  HRESULT GetRESTResourceJSON(BSTR resourceName, VARIANT* result);
  HRESULT GetRESTResourceJSONEx(BSTR resourceName, IJSONObject* operationInput, IJSONObject* requestProperties,
                                VARIANT* result);
  HRESULT get_ConnectionCheckInterval(LONG* seconds) override;
  HRESULT put_AntialiasingModes(LONG antialiasingMode, LONG textAntialiasingMode) override;
  // IMapServerDataAccess
  HRESULT GetDataSource(BSTR mapName, LONG layerId, IUnknown** dataSource) override;
  HRESULT GetDisplayDataSource(BSTR mapName, LONG layerId, IUnknown** dataSource) override;
  // IMapServerTileManager
  HRESULT ExportSupertile(BSTR mapName, LONG layerId, IUnknown* tileDescription, IUnknown* unused, VARIANT_BOOL justInTime, double scale, IUnknown** supertile) override;
  // IDynamicMapServer
  HRESULT ExportMapImageEx(IUnknown* mapDescription, IUnknown* imageDescription, IUnknown* options, IUnknown** mapImage) override;
  // IMapServerErrors
  HRESULT GetErrors(IArray** errors) override;
  // IMapServerInit
  HRESULT ConnectToDocument(const wchar_t* documentPath) override;
  HRESULT ConnectToDocumentEx(const wchar_t* documentPath, IUnknown* options) override;
  HRESULT ResetServiceInstances() override;
  HRESULT put_PhysicalOutputDirectory(BSTR path) override;
  HRESULT put_VirtualOutputDirectory(BSTR url) override;
  HRESULT get_VirtualOutputDirectory(BSTR* url) override;
  HRESULT get_MaxRecordCount(LONG* count) override;
  HRESULT put_MaxRecordCount(LONG count) override;
  HRESULT get_MaxBufferCount(LONG* count) override;
  HRESULT put_MaxBufferCount(LONG count) override;
  HRESULT get_MaxImageWidth(LONG* width) override;
  HRESULT put_MaxImageWidth(LONG width) override;
  HRESULT get_MaxImageHeight(LONG* height) override;
  HRESULT put_MaxImageHeight(LONG height) override;
  HRESULT put_PhysicalCacheDirectory(BSTR path) override;
  HRESULT put_VirtualCacheDirectory(BSTR url) override;
  HRESULT get_VirtualCacheDirectory(BSTR* url) override;
  HRESULT put_ServerCacheDirectory(BSTR path) override;
  HRESULT get_ServerCacheDirectory(BSTR* path) override;
  // IMapServerInit2
  HRESULT CheckPointerArgument(void* pointer) override;
  // IMapServerInit3
  HRESULT GetServiceProperty(BSTR name, VARIANT* value) override;
  // IMapServerInit4
  HRESULT get_MaxRecordCountFactor(float* factor) override;
  HRESULT QueryRecordLimit(LONG geometryType, LONG limitKind, VARIANT_BOOL applyFactor, LONG* limit) override;
  // IMapServerInit5
  HRESULT get_OutputStore(ICloudStorage2** store) override;
  // ITiledMapServer
  HRESULT IsFixedScaleMap(BSTR mapName, VARIANT_BOOL* fixed) override;
  HRESULT HasSingleFusedMapCache(BSTR mapName, VARIANT_BOOL* fused) override;
  HRESULT GetTileCacheInfo(BSTR mapName, IUnknown** info) override;
  HRESULT GetMapTileDefault(BSTR mapName, LONG level, LONG row, LONG column, SAFEARRAY** tile) override;
  HRESULT HasLayerCache(BSTR mapName, LONG layerId, VARIANT_BOOL* hasCache) override;
  HRESULT GetLayerTile(BSTR mapName, LONG layerId, LONG level, LONG row, LONG column, SAFEARRAY** tile) override;
  HRESULT GetVirtualCacheDirectory(BSTR mapName, LONG layerId, BSTR* url) override;
  HRESULT GetCacheName(BSTR mapName, LONG layerId, BSTR* name) override;
  // ITiledMapServer2
  HRESULT GetMapTileInFormat(BSTR mapName, LONG level, LONG row, LONG column, LONG formatCode, SAFEARRAY** tile) override;
  HRESULT GetMapTile(BSTR mapName, LONG layerId, LONG level, LONG row, LONG column, LONG formatCode, SAFEARRAY** tile) override;
  // GetMapTile, telling a failure for a tile the cache does not hold (a level outside the
  // scheme, a place outside its level's grid, a tile a local cache has not stored) by
  // setting *absent; a failure to draw, fetch or read otherwise leaves it false.
  HRESULT GetMapTileOrAbsence(BSTR mapName, LONG layerId, LONG level, LONG row, LONG column, LONG formatCode,
                              SAFEARRAY** tile, bool* absent);
  HRESULT GetTileImageInfo(BSTR mapName, IUnknown** info) override;
  HRESULT GetCacheDescriptionInfo(BSTR mapName, IUnknown** info) override;
  HRESULT GetCacheControlInfo(BSTR mapName, IUnknown** info) override;
  // ITiledMapServer3
  HRESULT GetCacheStorageInfo(BSTR mapName, IUnknown** info) override;
  // IObjectValidate
  HRESULT ValidateMap(IPropertySet* properties) override;
  // IObjectUpdate
  HRESULT Update(IPropertySet* properties) override;
  // IServerObjectConfigurationManager
  HRESULT CopyConfiguration(IUnknown* input, IUnknown** output) override;
  HRESULT PrepareConfiguration() override;
  HRESULT OnStart(IUnknown* host, IPropertySet* configuration) override;
  HRESULT OnStop(IUnknown* host, IPropertySet* configuration) override;
  HRESULT OnRemoveEx(IUnknown* host, IPropertySet* configuration) override;
  // The map document of the service inside an unpacked input folder:
  // <input>/extracted/<name of the folder holding FilePath>/<file name of FilePath>.
  HRESULT GetMsdPath(IPropertySet* serviceProperties, const String& inputDirectory, BSTR* path);
  // IServerObjectConfigurationManager2
  HRESULT OnConfigurationChanged() override;
  HRESULT OnConfigurationDeleted() override;
  // IDynamicServiceHost
  HRESULT get_IsDynamicServiceHost(VARIANT_BOOL* isHost) override;
  HRESULT get_CurrentServiceName(BSTR* name) override;
  HRESULT SelectService(BSTR serviceName, BSTR* entryKey) override;
  HRESULT ReleaseSelectedService(BSTR entryKey) override;
  HRESULT RefreshCurrentService() override;
  HRESULT RefreshService(BSTR serviceName) override;
  HRESULT RefreshCurrentService2() override;
  HRESULT RefreshService2(BSTR serviceName) override;
  // IDynamicServiceHostCache
  HRESULT GetServiceObject(BSTR key, IUnknown** object) override;
  HRESULT PutServiceObject(BSTR key, IUnknown* object) override;
  // IDynamicServiceConfigAccess
  HRESULT GetServiceConfigurationProperties(IUnknown** properties) override;
  HRESULT GetExtensionProperties(BSTR extensionName, IUnknown** properties) override;
  HRESULT GetServiceExtensions(IPropertySet** extensions) override;
  // IDynamicServiceHostStats
  HRESULT GetCacheStats(LONG* entryCount, LONG* capacity) override;
  // IDynamicServiceHostImpl
  HRESULT get_PreloadServiceNames(BSTR* names) override;
  // IOsmirexObjects
  HRESULT GetMap(BSTR mapName, IUnknown** map) override;
  HRESULT GetLayer(BSTR mapName, LONG layerId, IUnknown** layer) override;
  HRESULT GetLayerID(BSTR mapName, IUnknown* layer, LONG* layerId) override;
  HRESULT GetTable(BSTR mapName, LONG tableId, IUnknown** tableDefinition) override;
  HRESULT GetTableID(BSTR mapName, IUnknown* table, LONG* tableId) override;
  HRESULT RegisterDynamicLayerProvider(IDynamicLayerProvider* provider) override;
  HRESULT GetDefaultTable(LONG tableId, ITable** table) override;
  HRESULT GetDefaultTableID(IUnknown* table, LONG* tableId) override;
  HRESULT GetMetadata(BSTR unused, LONG layerId, IPropertySet** metadata) override;
  // IOsmirexImpl
  HRESULT SetExportObject(IUnknown* exportObject) override;
  HRESULT SetOwnershipBasedAccessControl(VARIANT_BOOL enabled) override;
  HRESULT Reconnect(const wchar_t* documentPath) override;
  HRESULT GetDateFieldTimeReference(IUnknown** timeReference) override;
  HRESULT GetLayerTimeReference(LONG layerId, IUnknown** timeReference) override;
  HRESULT GetDatesInUnknownTimezone(VARIANT_BOOL* value) override;
  HRESULT GetServerInfo(BSTR mapName, IUnknown** serverInfo) override;
  HRESULT SetHalvaneService(VARIANT_BOOL value) override;
  HRESULT GetHalvaneService(VARIANT_BOOL* value) override;
  // Tile cache connection: where the cache lives, and one connected tile cache object per
  // map of a fixed-scale cache in the instance's layer-cache list.
  HRESULT LoadCacheProperties(ServiceInstance* instance, IPropertySet* properties);
  // Dynamic mapping host: the set-up from the service properties (during Construct), the
  // list of services to preload and their preloading into the cache's hot table.
  HRESULT InitDynamicMapping(IPropertySet* properties, ServiceInstance* first);
  String GetPreloadList(IPropertySet* properties);
  HRESULT PreLoadHotServices(IPropertySet* properties);
  HRESULT ConnectToCache(ServiceInstance* instance, const String& cacheText);
  // The service's name and type as the in-server tile road names them (folder/service and
  // MapServer); both stay null without the host's identity.
  HRESULT GetInServerIdentity(BSTR* name, BSTR* type);
  // The tile cache object (IMapCooker) of a map of the current instance; E_INVALIDARG when
  // the map has none.
  HRESULT FindLayerCacheCooker(const wchar_t* mapName, IUnknown** cooker);
  // Fields shared by the service's operations.
  ComPtr<IUnknown> expressionValidator;  // ISQLCheck
  ComPtr<IUnknown> levelOfDetailConverter;
  String temporaryOutputFileName;  // deleted at destruction when set
  int32_t connectionCheckTime = 0;
  int32_t connectionCheckInterval = 300;  // seconds
  ComPtr<IRequestTimers> requestStatistics;
  ServiceInstanceList instances;
  OperationTables operationTables;
  ComPtr<IUnknown> workspaceFactoryControls[2];
  ComPtr<IUnknown> envelope;  // IEnvelope
  ComPtr<IUnknown> geometryConverters[2];  // IJSONConverterGeometry
  ComPtr<IUnknown> helperObject;
  ComPtr<IUnknown> spatialReferenceFactory;  // ISpatialReferenceFactory2
  String requestContextURL;  // of the current activation
  String identityPushSetting;
  bool identityPushed = false;
  int32_t connectionCheckFailed = 0;
  bool connectionChecked = false;  // no check has run yet: the first activation checks
  String unreachableLayer;         // the layer whose data the failed check could not reach
  // A layer's data could not be reached when the maps were loaded: once it can, the object
  // asks to be made again (IServerObjectRetirement), since its maps hold the broken layer.
  bool dataUnreachableAtLoad = false;
  bool mustRetire = false;
  String supportedImageFormats{L"PNG32,PNG24,PNG,JPG,DIB,TIFF,EMF,PS,PDF,GIF,SVG,SVGZ,BMP"};
  String serviceTypeName;  // the service name with '/' as '_' and "_MapServer"
  String version;
  // While true GetServerInfo keeps coded domain values whatever their number; the SOAP
  // front end clears it for the length of a request.
  bool IgnoreDomainCodeLimit = true;
  ComPtr<IImageType> defaultImageType;
  // The legend patches' background (IKRGColor) and the classic form of it every legend
  // class carries (IColor), made on first use.
  ComPtr<IUnknown> legendPatchBackground;
  ComPtr<IUnknown> legendClassColor;
  VARIANT_BOOL disableDownsampling = VARIANT_FALSE;
  ComPtr<IUnknown> currentDocument;  // ICIMRepository
  bool gpMapService = false;
  // Metering: cost per returned object of queries and of statistics queries, then per
  // request unit (CostUnit).
  double costPerQueryObject = 0.001;
  double costPerStatisticsObject = 1.0;
  double costPerRequestUnit[kCostUnitCount] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  bool restTreePending = true;
  RequestState request;
  bool inRequest = false;  // set by the outermost RequestScope
  ComPtr<IArray> validationErrors;
  // The CIM colour supertiles are cleared with when the map has none; made on first use.
  ComPtr<IUnknown> exportBackgroundColor;
  bool dynamicMapsOnly = false;
  String currentDynamicServiceName;
  String hostPropertiesFile;
  ImageExporterCache imageExporters;

  // REST front end (rest/). The CIM version a request asks its JSON in (empty: the
  // service's own) and the symbol options it may change; both restored by CimVersionScope.
  String targetCimVersion;
  ComPtr<IPropertySet> advancedSymbolOptions;
#define OVRA_REST_HANDLER(name)                                                                              \
  static HRESULT name(void* context, const wchar_t* capabilities, RESTSupport::RESTResource* resource,     \
                      const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,             \
                      const wchar_t* outputFormat, IJSONObject* requestProperties,                          \
                      IJSONObject** responseProperties, VARIANT* response)
  OVRA_REST_HANDLER(HandleREST_RootResource);
  OVRA_REST_HANDLER(HandleREST_TileResource);
  OVRA_REST_HANDLER(HandleREST_ExportOperation);
  OVRA_REST_HANDLER(HandleREST_IdentifyOperation);
  OVRA_REST_HANDLER(HandleREST_FindOperation);
  OVRA_REST_HANDLER(HandleREST_LayersResource);
  OVRA_REST_HANDLER(HandleREST_LayerResource);
  OVRA_REST_HANDLER(HandleREST_QueryOperation);
  OVRA_REST_HANDLER(HandleREST_QueryRelatedRecordsOperation);
  OVRA_REST_HANDLER(HandleREST_GenerateRendererOperation);
  OVRA_REST_HANDLER(HandleREST_LegendResource);
  OVRA_REST_HANDLER(HandleREST_FeaturesCollection);
  OVRA_REST_HANDLER(HandleREST_FeatureResource);
  OVRA_REST_HANDLER(HandleREST_AttachmentsResource);
  OVRA_REST_HANDLER(HandleREST_AttachmentResource);
  OVRA_REST_HANDLER(HandleREST_MetadataResource);
  OVRA_REST_HANDLER(HandleREST_ItemInfoResource);
  OVRA_REST_HANDLER(HandleREST_ThumbnailResource);
  OVRA_REST_HANDLER(HandleREST_HtmlPopupResource);
  OVRA_REST_HANDLER(HandleREST_DynamicLayerResource);
  OVRA_REST_HANDLER(HandleREST_DynamicLayerQueryOperation);
  OVRA_REST_HANDLER(HandleREST_DynamicLayerGenerateRendererOperation);
  OVRA_REST_HANDLER(HandleREST_DynamicLayerQueryRelatedRecordsOperation);
  OVRA_REST_HANDLER(HandleREST_QueryDomainsOperation);
  OVRA_REST_HANDLER(HandleREST_QueryLegendsOperation);
  OVRA_REST_HANDLER(HandleREST_QueryDataElements);
  OVRA_REST_HANDLER(HandleREST_QueryAttachmentsOperation);
  OVRA_REST_HANDLER(HandleREST_DynamicLayerQueryAttachmentsOperation);
  OVRA_REST_HANDLER(HandleREST_QueryAnalytic);
#undef OVRA_REST_HANDLER

  // SOAP front end (soap/): one handler per operation; the request message in, the
  // response message to fill.
#define OVRA_SOAP_HANDLER(name) static HRESULT name(Osmirex* service, ISoapMessage* request, ISoapMessage* response)
  OVRA_SOAP_HANDLER(HandleSOAP_GetDocumentInfo);
  OVRA_SOAP_HANDLER(HandleSOAP_GetMapName);
  OVRA_SOAP_HANDLER(HandleSOAP_GetServerInfo);
  OVRA_SOAP_HANDLER(HandleSOAP_ExportMapImage);
  OVRA_SOAP_HANDLER(HandleSOAP_Find);
  OVRA_SOAP_HANDLER(HandleSOAP_Identify);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryFeatureCount);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryFeatureIDs);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryFeatureData);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryFeatureCount2);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryFeatureIDs2);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryFeatureData2);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryRowCount);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryRowIDs);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryData);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryRelatedRecords);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryRelatedRecords2);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryRasterValue);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryRasterValue2);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryAttachmentInfos);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryAttachmentInfos2);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryAttachmentData);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryAttachmentData2);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryHTMLPopups);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryHTMLPopups2);
  OVRA_SOAP_HANDLER(HandleSOAP_GetDefaultLayerDrawingDescriptions);
  OVRA_SOAP_HANDLER(HandleSOAP_GetMapTableSubtypeInfos);
  OVRA_SOAP_HANDLER(HandleSOAP_GetMapTableSubtypeInfos2);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryDataStatistics);
  OVRA_SOAP_HANDLER(HandleSOAP_QueryHyperlinks);
  OVRA_SOAP_HANDLER(HandleSOAP_ComputeScale);
  OVRA_SOAP_HANDLER(HandleSOAP_ComputeDistance);
  OVRA_SOAP_HANDLER(HandleSOAP_ToMapPoints);
  OVRA_SOAP_HANDLER(HandleSOAP_FromMapPoints);
  OVRA_SOAP_HANDLER(HandleSOAP_GetLegendInfo);
  OVRA_SOAP_HANDLER(HandleSOAP_GetLegendInfo2);
  OVRA_SOAP_HANDLER(HandleSOAP_GetSQLSyntaxInfo);
  OVRA_SOAP_HANDLER(HandleSOAP_ExportScaleBar);
  OVRA_SOAP_HANDLER(HandleSOAP_GetServiceConfigurationInfo);
  OVRA_SOAP_HANDLER(HandleSOAP_GenerateDataClasses);
  OVRA_SOAP_HANDLER(HandleSOAP_IsFixedScaleMap);
  OVRA_SOAP_HANDLER(HandleSOAP_GetTileCacheInfo);
  OVRA_SOAP_HANDLER(HandleSOAP_GetTileImageInfo);
  OVRA_SOAP_HANDLER(HandleSOAP_GetCacheDescriptionInfo);
  OVRA_SOAP_HANDLER(HandleSOAP_GetCacheControlInfo);
  OVRA_SOAP_HANDLER(HandleSOAP_GetCacheStorageInfo);
  OVRA_SOAP_HANDLER(HandleSOAP_GetVirtualCacheDirectory);
  OVRA_SOAP_HANDLER(HandleSOAP_GetCacheName);
  // Each serves two operations; `responseName` null: the handler's own.
  static HRESULT HandleSOAP_HasLayerCache(Osmirex* service, ISoapMessage* request, ISoapMessage* response,
                                          const wchar_t* responseName);
  static HRESULT HandleSOAP_GetLayerTile(Osmirex* service, ISoapMessage* request, ISoapMessage* response,
                                         const wchar_t* responseName);
#undef OVRA_SOAP_HANDLER
};

// Brackets one request of the host (SOAP, REST or a map server method called directly):
// the outermost scope empties the object's request state at the start and again at the
// end, keeping only the request's metering for the caller. Nested scopes (a request
// method that calls another) leave it alone.
class RequestScope {
 public:
  explicit RequestScope(Osmirex* service);
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  Osmirex* service_;  // null for a nested scope
};

// S_OK when `operationName` may run under `capabilities` (REST or SOAP table); otherwise
// logged, error info raised and E_FAIL.
HRESULT CheckOperationCapability(Osmirex* object, const wchar_t* capabilities, const wchar_t* operationName, bool rest);
// The REST dispatcher's capability callback: checks the operation name, else the resource
// name, else the service root.
bool CheckRESTCapability(void* context, const wchar_t* capabilities, const wchar_t* resourceName,
                         const wchar_t* operationName);
// Describes the service's REST API to the dispatcher, once.
void BuildRESTResourceTree(Osmirex* object);
// The SOAP operation hook's work (soap/): the capability check, the operation's metering
// name and log scope, and its handler.
HRESULT DispatchSoapOperation(Osmirex* object, const wchar_t* capabilities, ISoapMessage* request,
                              ISoapMessage* response);

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
