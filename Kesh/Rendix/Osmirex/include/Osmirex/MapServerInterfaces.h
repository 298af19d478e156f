// The map server interfaces of a map service object: the map operations, their later
// generations (which repeat earlier operations in their own order), and the internal,
// data-access, supertile, extended export and validation-error interfaces.
#pragma once

#include <ole/oleauto.h>

struct IPropertySet;
struct ILongArray;
struct IStringArray;
struct IArray;
struct IGeometry;
struct IPoint;
struct IQueryFilter;
struct IFIDSet;
struct IMapServerInfo;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IMapServer : IUnknown {
  virtual HRESULT GetDocumentInfo(IPropertySet** info) = 0;
  virtual HRESULT get_MapCount(LONG* count) = 0;
  virtual HRESULT get_MapName(LONG index, BSTR* name) = 0;
  virtual HRESULT get_DefaultMapName(BSTR* name) = 0;
  virtual HRESULT GetServerInfo(BSTR mapName, IMapServerInfo** serverInfo) = 0;
  virtual HRESULT ExportMapImage(IUnknown* mapDescription, IUnknown* imageDescription, IUnknown** mapImage) = 0;
  virtual HRESULT Find(IUnknown* mapDescription, IUnknown* imageDisplay, BSTR searchString, VARIANT_BOOL contains, BSTR searchFields, LONG option, ILongArray* layerIds, IUnknown** results) = 0;
  virtual HRESULT Identify(IUnknown* mapDescription, IUnknown* imageDisplay, IGeometry* searchShape, LONG tolerance, LONG option, ILongArray* layerIds, IUnknown** results) = 0;
  virtual HRESULT ComputeScale(IUnknown* mapDescription, IUnknown* imageDisplay, double* scale) = 0;
  virtual HRESULT ComputeDistance(BSTR mapName, IPoint* fromPoint, IPoint* toPoint, LONG units, double* distance) = 0;
  virtual HRESULT ToMapPoints(IUnknown* mapDescription, IUnknown* imageDisplay, ILongArray* screenX, ILongArray* screenY, IUnknown** points) = 0;
  virtual HRESULT FromMapPoints(IUnknown* mapDescription, IUnknown* imageDisplay, IUnknown* points, ILongArray** screenX, ILongArray** screenY) = 0;
  virtual HRESULT GetLegendInfo(IUnknown* mapDescription, BSTR unused, ILongArray* layerIds, IUnknown* legendPatch, IUnknown* imageType, IUnknown** legendInfos) = 0;
  virtual HRESULT GetSQLSyntaxInfo(BSTR mapName, LONG layerId, IUnknown** syntaxInfo) = 0;
  virtual HRESULT GetSupportedImageReturnTypes(LONG* returnTypes) = 0;
  virtual HRESULT QueryDataStatistics(BSTR mapName, IUnknown* tableDescription, IUnknown* statisticsRequest, IQueryFilter* filter, IUnknown** result) = 0;
  virtual HRESULT QueryData(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, IUnknown* resultOptions, IUnknown** result) = 0;
  virtual HRESULT QueryRowCount(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, LONG* count) = 0;
  virtual HRESULT QueryRowIDs(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, ILongArray** ids) = 0;
  virtual HRESULT QueryRelatedRecords(BSTR mapName, IUnknown* sourceDescription, IFIDSet* sourceIds, IUnknown* relateDescription, IUnknown** result) = 0;
  virtual HRESULT QueryRasterValue(BSTR mapName, IUnknown* tableDescription, ILongArray* ids, BSTR fieldName, IUnknown* imageType, IUnknown** results) = 0;
  virtual HRESULT get_FilePath(BSTR* path) = 0;
  virtual HRESULT get_PhysicalOutputDirectory(BSTR* path) = 0;
  virtual HRESULT get_PhysicalCacheDirectory(BSTR* path) = 0;

 protected:
  ~IMapServer() = default;
};
OLE_DECLARE_IID(IMapServer, "{C1EE7009-1027-4F5A-89AE-0E2CEC6FCEF4}");

struct IMapServer2 : IUnknown {
  virtual HRESULT GetDocumentInfo(IPropertySet** info) = 0;
  virtual HRESULT get_MapCount(LONG* count) = 0;
  virtual HRESULT get_MapName(LONG index, BSTR* name) = 0;
  virtual HRESULT get_DefaultMapName(BSTR* name) = 0;
  virtual HRESULT GetServerInfo(BSTR mapName, IMapServerInfo** serverInfo) = 0;
  virtual HRESULT ExportMapImage(IUnknown* mapDescription, IUnknown* imageDescription, IUnknown** mapImage) = 0;
  virtual HRESULT Find(IUnknown* mapDescription, IUnknown* imageDisplay, BSTR searchString, VARIANT_BOOL contains, BSTR searchFields, LONG option, ILongArray* layerIds, IUnknown** results) = 0;
  virtual HRESULT Identify(IUnknown* mapDescription, IUnknown* imageDisplay, IGeometry* searchShape, LONG tolerance, LONG option, ILongArray* layerIds, IUnknown** results) = 0;
  virtual HRESULT QueryHyperlinks(IUnknown* mapDescription, IUnknown* imageDisplay, ILongArray* layerIds, IUnknown** hyperlinks) = 0;
  virtual HRESULT ComputeScale(IUnknown* mapDescription, IUnknown* imageDisplay, double* scale) = 0;
  virtual HRESULT ComputeDistance(BSTR mapName, IPoint* fromPoint, IPoint* toPoint, LONG units, double* distance) = 0;
  virtual HRESULT ToMapPoints(IUnknown* mapDescription, IUnknown* imageDisplay, ILongArray* screenX, ILongArray* screenY, IUnknown** points) = 0;
  virtual HRESULT FromMapPoints(IUnknown* mapDescription, IUnknown* imageDisplay, IUnknown* points, ILongArray** screenX, ILongArray** screenY) = 0;
  virtual HRESULT GetLegendInfo(IUnknown* mapDescription, BSTR unused, ILongArray* layerIds, IUnknown* legendPatch, IUnknown* imageType, IUnknown** legendInfos) = 0;
  virtual HRESULT GetSQLSyntaxInfo(BSTR mapName, LONG layerId, IUnknown** syntaxInfo) = 0;
  virtual HRESULT GetSupportedImageReturnTypes(LONG* returnTypes) = 0;
  virtual HRESULT ExportScaleBar(IUnknown* scaleBar, IUnknown* mapDescription, IUnknown* mapDisplay, IUnknown* backgroundColor, IUnknown* imageDescription, IUnknown** image) = 0;
  virtual HRESULT QueryFeatureCount2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, LONG* count) = 0;
  virtual HRESULT QueryFeatureIDs2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, IFIDSet** ids) = 0;
  virtual HRESULT QueryFeatureData2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, IUnknown* resultOptions, IUnknown** result) = 0;
  virtual HRESULT GetServiceConfigurationInfo(IPropertySet** info) = 0;

 protected:
  ~IMapServer2() = default;
};
OLE_DECLARE_IID(IMapServer2, "{A96FC7C0-57F7-4FC1-993A-4913B2CED0ED}");

struct IMapServer3 : IUnknown {
  virtual HRESULT QueryData(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, IUnknown* resultOptions, IUnknown** result) = 0;
  virtual HRESULT QueryRowCount(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, LONG* count) = 0;
  virtual HRESULT QueryRowIDs(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, ILongArray** ids) = 0;
  virtual HRESULT QueryRelatedRecords(BSTR mapName, IUnknown* sourceDescription, IFIDSet* sourceIds, IUnknown* relateDescription, IUnknown** result) = 0;
  virtual HRESULT QueryRasterValue(BSTR mapName, IUnknown* tableDescription, ILongArray* ids, BSTR fieldName, IUnknown* imageType, IUnknown** results) = 0;
  virtual HRESULT QueryAttachmentInfos(BSTR mapName, LONG tableId, ILongArray* objectIds, IUnknown** infos) = 0;
  virtual HRESULT QueryAttachmentData(BSTR mapName, LONG tableId, ILongArray* attachmentIds, LONG transportType, IUnknown** data) = 0;
  virtual HRESULT QueryHTMLPopups(BSTR mapName, LONG tableId, ILongArray* objectIds, IStringArray** popups) = 0;
  virtual HRESULT GetDefaultLayerDrawingDescriptions(BSTR mapName, ILongArray* layerIds, IUnknown* symbolOutputOptions, IUnknown** descriptions) = 0;
  virtual HRESULT GetMapTableSubtypeInfos(BSTR mapName, ILongArray* tableIds, IUnknown** infos) = 0;
  virtual HRESULT GetDocumentInfo(IPropertySet** info) = 0;
  virtual HRESULT get_MapCount(LONG* count) = 0;
  virtual HRESULT get_MapName(LONG index, BSTR* name) = 0;
  virtual HRESULT get_DefaultMapName(BSTR* name) = 0;
  virtual HRESULT GetServerInfo(BSTR mapName, IMapServerInfo** serverInfo) = 0;
  virtual HRESULT ExportMapImage(IUnknown* mapDescription, IUnknown* imageDescription, IUnknown** mapImage) = 0;
  virtual HRESULT Find(IUnknown* mapDescription, IUnknown* imageDisplay, BSTR searchString, VARIANT_BOOL contains, BSTR searchFields, LONG option, ILongArray* layerIds, IUnknown** results) = 0;
  virtual HRESULT Identify(IUnknown* mapDescription, IUnknown* imageDisplay, IGeometry* searchShape, LONG tolerance, LONG option, ILongArray* layerIds, IUnknown** results) = 0;
  virtual HRESULT QueryHyperlinks(IUnknown* mapDescription, IUnknown* imageDisplay, ILongArray* layerIds, IUnknown** hyperlinks) = 0;
  virtual HRESULT ComputeScale(IUnknown* mapDescription, IUnknown* imageDisplay, double* scale) = 0;
  virtual HRESULT ComputeDistance(BSTR mapName, IPoint* fromPoint, IPoint* toPoint, LONG units, double* distance) = 0;
  virtual HRESULT ToMapPoints(IUnknown* mapDescription, IUnknown* imageDisplay, ILongArray* screenX, ILongArray* screenY, IUnknown** points) = 0;
  virtual HRESULT FromMapPoints(IUnknown* mapDescription, IUnknown* imageDisplay, IUnknown* points, ILongArray** screenX, ILongArray** screenY) = 0;
  virtual HRESULT GetLegendInfo(IUnknown* mapDescription, BSTR unused, ILongArray* layerIds, IUnknown* legendPatch, IUnknown* imageType, IUnknown** legendInfos) = 0;
  virtual HRESULT GetSQLSyntaxInfo(BSTR mapName, LONG layerId, IUnknown** syntaxInfo) = 0;
  virtual HRESULT GetSupportedImageReturnTypes(LONG* returnTypes) = 0;
  virtual HRESULT ExportScaleBar(IUnknown* scaleBar, IUnknown* mapDescription, IUnknown* mapDisplay, IUnknown* backgroundColor, IUnknown* imageDescription, IUnknown** image) = 0;
  virtual HRESULT QueryFeatureCount2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, LONG* count) = 0;
  virtual HRESULT QueryFeatureIDs2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, IFIDSet** ids) = 0;
  virtual HRESULT QueryFeatureData2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, IUnknown* resultOptions, IUnknown** result) = 0;
  virtual HRESULT GetServiceConfigurationInfo(IPropertySet** info) = 0;

 protected:
  ~IMapServer3() = default;
};
OLE_DECLARE_IID(IMapServer3, "{58A70E5D-F883-4919-B573-CABAF849A7CE}");

struct IMapServer4 : IUnknown {
  virtual HRESULT GenerateDataClasses(BSTR mapName, IUnknown* tableDescription, IUnknown* classificationDef, IUnknown** renderer) = 0;
  virtual HRESULT QueryRelatedRecords2(BSTR mapName, IUnknown* tableDescription, IFIDSet* sourceIds, IUnknown* relateDescription, IUnknown** result) = 0;
  virtual HRESULT QueryRasterValue2(BSTR mapName, IUnknown* tableDescription, ILongArray* ids, BSTR fieldName, IUnknown* imageType, IUnknown** results) = 0;
  virtual HRESULT QueryAttachmentInfos2(BSTR mapName, IUnknown* tableDescription, ILongArray* objectIds, IUnknown** infos) = 0;
  virtual HRESULT QueryAttachmentData2(BSTR mapName, IUnknown* tableDescription, ILongArray* attachmentIds, LONG transportType, IUnknown** data) = 0;
  virtual HRESULT QueryHTMLPopups2(BSTR mapName, IUnknown* tableDescription, ILongArray* objectIds, IStringArray** popups) = 0;
  virtual HRESULT GetMapTableSubtypeInfos2(BSTR mapName, IUnknown* tableDescriptions, IUnknown** infos) = 0;
  virtual HRESULT QueryDataStatistics(BSTR mapName, IUnknown* tableDescription, IUnknown* statisticsRequest, IQueryFilter* filter, IUnknown** result) = 0;
  virtual HRESULT QueryData(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, IUnknown* resultOptions, IUnknown** result) = 0;
  virtual HRESULT QueryRowCount(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, LONG* count) = 0;
  virtual HRESULT QueryRowIDs(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, ILongArray** ids) = 0;
  virtual HRESULT QueryRelatedRecords(BSTR mapName, IUnknown* sourceDescription, IFIDSet* sourceIds, IUnknown* relateDescription, IUnknown** result) = 0;
  virtual HRESULT QueryRasterValue(BSTR mapName, IUnknown* tableDescription, ILongArray* ids, BSTR fieldName, IUnknown* imageType, IUnknown** results) = 0;
  virtual HRESULT QueryAttachmentInfos(BSTR mapName, LONG tableId, ILongArray* objectIds, IUnknown** infos) = 0;
  virtual HRESULT QueryAttachmentData(BSTR mapName, LONG tableId, ILongArray* attachmentIds, LONG transportType, IUnknown** data) = 0;
  virtual HRESULT QueryHTMLPopups(BSTR mapName, LONG tableId, ILongArray* objectIds, IStringArray** popups) = 0;
  virtual HRESULT GetDefaultLayerDrawingDescriptions(BSTR mapName, ILongArray* layerIds, IUnknown* symbolOutputOptions, IUnknown** descriptions) = 0;
  virtual HRESULT GetMapTableSubtypeInfos(BSTR mapName, ILongArray* tableIds, IUnknown** infos) = 0;
  virtual HRESULT GetDocumentInfo(IPropertySet** info) = 0;
  virtual HRESULT get_MapCount(LONG* count) = 0;
  virtual HRESULT get_MapName(LONG index, BSTR* name) = 0;
  virtual HRESULT get_DefaultMapName(BSTR* name) = 0;
  virtual HRESULT GetServerInfo(BSTR mapName, IMapServerInfo** serverInfo) = 0;
  virtual HRESULT ExportMapImage(IUnknown* mapDescription, IUnknown* imageDescription, IUnknown** mapImage) = 0;
  virtual HRESULT Find(IUnknown* mapDescription, IUnknown* imageDisplay, BSTR searchString, VARIANT_BOOL contains, BSTR searchFields, LONG option, ILongArray* layerIds, IUnknown** results) = 0;
  virtual HRESULT Identify(IUnknown* mapDescription, IUnknown* imageDisplay, IGeometry* searchShape, LONG tolerance, LONG option, ILongArray* layerIds, IUnknown** results) = 0;
  virtual HRESULT QueryHyperlinks(IUnknown* mapDescription, IUnknown* imageDisplay, ILongArray* layerIds, IUnknown** hyperlinks) = 0;
  virtual HRESULT ComputeScale(IUnknown* mapDescription, IUnknown* imageDisplay, double* scale) = 0;
  virtual HRESULT ComputeDistance(BSTR mapName, IPoint* fromPoint, IPoint* toPoint, LONG units, double* distance) = 0;
  virtual HRESULT ToMapPoints(IUnknown* mapDescription, IUnknown* imageDisplay, ILongArray* screenX, ILongArray* screenY, IUnknown** points) = 0;
  virtual HRESULT FromMapPoints(IUnknown* mapDescription, IUnknown* imageDisplay, IUnknown* points, ILongArray** screenX, ILongArray** screenY) = 0;
  virtual HRESULT GetLegendInfo(IUnknown* mapDescription, BSTR unused, ILongArray* layerIds, IUnknown* legendPatch, IUnknown* imageType, IUnknown** legendInfos) = 0;
  virtual HRESULT GetSQLSyntaxInfo(BSTR mapName, LONG layerId, IUnknown** syntaxInfo) = 0;
  virtual HRESULT GetSupportedImageReturnTypes(LONG* returnTypes) = 0;
  virtual HRESULT ExportScaleBar(IUnknown* scaleBar, IUnknown* mapDescription, IUnknown* mapDisplay, IUnknown* backgroundColor, IUnknown* imageDescription, IUnknown** image) = 0;
  virtual HRESULT QueryFeatureCount2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, LONG* count) = 0;
  virtual HRESULT QueryFeatureIDs2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, IFIDSet** ids) = 0;
  virtual HRESULT QueryFeatureData2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, IUnknown* resultOptions, IUnknown** result) = 0;
  virtual HRESULT GetServiceConfigurationInfo(IPropertySet** info) = 0;
  virtual HRESULT GetLegendInfo2(IUnknown* mapDescription, IUnknown* imageDisplay, ILongArray* layerIds, IUnknown* legendPatch, IUnknown* imageType, IUnknown** legendInfos) = 0;

 protected:
  ~IMapServer4() = default;
};
OLE_DECLARE_IID(IMapServer4, "{F1EC368E-D632-4F3F-A595-7742EC824E2B}");

struct IMapServerImpl : IUnknown {
  virtual HRESULT GetFeatureTemplates(BSTR mapName, LONG layerId, IArray** templates) = 0;
  virtual HRESULT GetMapDefinitionContents(BSTR mapName, IUnknown** contents) = 0;
  virtual HRESULT GetLayerDrawingDescriptionByID(BSTR mapName, LONG layerId, LONG mode, IUnknown** description) = 0;
  virtual HRESULT GetLegendInfoInternal(BSTR mapName, ILongArray* layerIds, IUnknown* legendPatch, IUnknown* imageType, IUnknown* mapDescription, IUnknown* imageDisplay, IUnknown** legendInfos) = 0;
  virtual HRESULT GetServiceLayersJSON(const wchar_t* resourceName, BSTR* json) = 0;
  // Registers a cache description computed elsewhere as the current instance's only cache.
  virtual HRESULT PutCacheDescription(IUnknown* provider) = 0;
  virtual HRESULT GetServiceLayersJSONWithOptions(const wchar_t* resourceName, IUnknown* options, IUnknown* argument, BSTR* json) = 0;
  virtual HRESULT GetDefaultLayerDrawingDescriptions(BSTR mapName, ILongArray* layerIds, IUnknown* symbolOutputOptions, LONG flag, IUnknown** descriptions) = 0;
  virtual HRESULT get_ConnectionCheckInterval(LONG* seconds) = 0;
  virtual HRESULT put_AntialiasingModes(LONG antialiasingMode, LONG textAntialiasingMode) = 0;

 protected:
  ~IMapServerImpl() = default;
};
OLE_DECLARE_IID(IMapServerImpl, "{B6B590A6-BFF5-4F45-8E5F-5515116A7346}");

struct IMapServerDataAccess : IUnknown {
  virtual HRESULT GetDataSource(BSTR mapName, LONG layerId, IUnknown** dataSource) = 0;
  virtual HRESULT GetDisplayDataSource(BSTR mapName, LONG layerId, IUnknown** dataSource) = 0;

 protected:
  ~IMapServerDataAccess() = default;
};
OLE_DECLARE_IID(IMapServerDataAccess, "{A3072B50-65E2-4035-B438-8363EDD349C0}");

struct IMapServerTileManager : IUnknown {
  virtual HRESULT ExportSupertile(BSTR mapName, LONG layerId, IUnknown* tileDescription, IUnknown* unused, VARIANT_BOOL justInTime, double scale, IUnknown** supertile) = 0;

 protected:
  ~IMapServerTileManager() = default;
};
OLE_DECLARE_IID(IMapServerTileManager, "{6B5F296E-17AF-4D0D-9C93-ACA3A1B845CD}");

struct IDynamicMapServer : IUnknown {
  virtual HRESULT ExportMapImageEx(IUnknown* mapDescription, IUnknown* imageDescription, IUnknown* options, IUnknown** mapImage) = 0;

 protected:
  ~IDynamicMapServer() = default;
};
OLE_DECLARE_IID(IDynamicMapServer, "{54797275-7250-4FC4-84AF-9C845C0C4FF2}");

struct IMapServerErrors : IUnknown {
  virtual HRESULT GetErrors(IArray** errors) = 0;

 protected:
  ~IMapServerErrors() = default;
};
OLE_DECLARE_IID(IMapServerErrors, "{6C08C268-1CB3-4D9B-B003-3271D4458A88}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
