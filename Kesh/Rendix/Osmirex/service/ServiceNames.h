// The names the map service shares with its host and its SOAP clients: service
// property names, SOAP element and XML type names, and option keywords. Spelled exactly
// as they appear on the wire; case matters.
#pragma once

#include <Qzbase/BString.h>

#include "frame/LazyBstrConstant.h"

namespace ovra {

// Service property names (read from the host's property set).
namespace props {
// `inline` gives the whole program one object per name however many files include this header, and
// `constinit` makes the compiler reject a constant that would need code run at load. These objects
// are therefore initialized before other static initializers run, which the `extern const BString`
// names below cannot promise, since order across translation units is not fixed.
inline constinit const LazyBstrConstant enableLayerMetadata{L"enableLayerMetadata"};
inline constinit const LazyBstrConstant MaxDomainCodeCount{L"MaxDomainCodeCount"};
// The key begins in lower case while the ServiceInstance field is `EnableDynamicLayers`. The
// string is the host's spelling and must not be aligned with the field.
inline constinit const LazyBstrConstant enableDynamicLayers{L"enableDynamicLayers"};
inline constinit const LazyBstrConstant dynamicDataWorkspaces{L"dynamicDataWorkspaces"};
inline constinit const LazyBstrConstant SupportedImageReturnTypes{L"SupportedImageReturnTypes"};
// ServiceInstance starts this limit at 1000, and GetRecordLimit falls back on it for a limit kind
// or geometry type it does not know.
inline constinit const LazyBstrConstant MaxRecordCount{L"MaxRecordCount"};
// A float multiplier, 1.0 by default, that GetRecordLimit leaves out of its fallback: with
// MaxRecordCount 1000 and a factor of 2, an unknown limit kind still gives 1000.
inline constinit const LazyBstrConstant maxRecordCountFactor{L"maxRecordCountFactor"};
inline constinit const LazyBstrConstant MaxBufferCount{L"MaxBufferCount"};
// Height and width are limited separately, each 4096 by default, so an image can meet one limit
// and exceed the other.
inline constinit const LazyBstrConstant MaxImageHeight{L"MaxImageHeight"};
inline constinit const LazyBstrConstant MaxImageWidth{L"MaxImageWidth"};
inline constinit const LazyBstrConstant MaxDpi{L"MaxDpi"};
inline constinit const LazyBstrConstant MaxSampleSize{L"MaxSampleSize"};
// The field is an `int16_t` that starts at -1, the numeric value of VARIANT_TRUE, so a comparison
// with 1 would miss the default.
inline constinit const LazyBstrConstant AccessInternalObjects{L"AccessInternalObjects"};
inline constinit const LazyBstrConstant SchemaLockingEnabled{L"SchemaLockingEnabled"};
// Named in the negative: the default VARIANT_FALSE means the restriction is off. Take care not to
// invert it when handling it beside the `enable` switches.
inline constinit const LazyBstrConstant DisableIdentifyRelates{L"DisableIdentifyRelates"};
inline constinit const LazyBstrConstant standardizedQueries{L"standardizedQueries"};
// The field starts true while `StandardizedQueries` starts false, so the two cannot share one
// default for an absent property.
inline constinit const LazyBstrConstant useEstimateForExceedsLimit{L"useEstimateForExceedsLimit"};
inline constinit const LazyBstrConstant allowFileGDBEdits{L"allowFileGDBEdits"};
inline constinit const LazyBstrConstant isHalvaneService{L"isHalvaneService"};
// Two independent modes with different starting values, 0 here and 2 for text, so one must not be
// copied into the other.
inline constinit const LazyBstrConstant AntialiasingMode{L"AntialiasingMode"};
inline constinit const LazyBstrConstant TextAntialiasingMode{L"TextAntialiasingMode"};
// `IsCached`, `CacheOnDemand` and `IgnoreCache` have VARIANT_BOOL fields that start VARIANT_FALSE.
// VARIANT_TRUE is -1, so comparing such a field with `true` fails even when it is set.
inline constinit const LazyBstrConstant IsCached{L"IsCached"};
inline constinit const LazyBstrConstant CacheOnDemand{L"CacheOnDemand"};
inline constinit const LazyBstrConstant IgnoreCache{L"IgnoreCache"};
inline constinit const LazyBstrConstant ClientCachingAllowed{L"ClientCachingAllowed"};
inline constinit const LazyBstrConstant ExportTilesAllowed{L"ExportTilesAllowed"};
// The count starts at 0 and is separate from `ExportTilesAllowed`; turning on the permission does
// not raise it.
inline constinit const LazyBstrConstant MaxExportTilesCount{L"MaxExportTilesCount"};
inline constinit const LazyBstrConstant createSuperTileOnDemand{L"createSuperTileOnDemand"};
inline constinit const LazyBstrConstant tileServers{L"tileServers"};
// The scale fields start at 0.0 and the LOD fields at -1, so a check for a limit left at its
// default needs a different value for each pair.
inline constinit const LazyBstrConstant minScale{L"minScale"};
inline constinit const LazyBstrConstant maxScale{L"maxScale"};
inline constinit const LazyBstrConstant minLOD{L"minLOD"};
inline constinit const LazyBstrConstant maxLOD{L"maxLOD"};
inline constinit const LazyBstrConstant jobsDirectory{L"jobsDirectory"};
// ServiceInstance keeps this setting as a pair, a time reference object and a daylight saving
// bool, with a second such pair for the preferred zone. AddOnDemandInstance carries both over from
// the first instance and makes its own copies of the references.
inline constinit const LazyBstrConstant dateFieldsTimezoneID{L"dateFieldsTimezoneID"};
// The key has a capital L in `DayLight` and ends in `Time`, unlike the field
// `dateFieldsRespectsDaylightSaving`. Tidying the capital here, or in the preferred zone's key,
// would make the lookup ask for another name.
inline constinit const LazyBstrConstant dateFieldsRespectsDayLightSavingTime{L"dateFieldsRespectsDayLightSavingTime"};
inline constinit const LazyBstrConstant preferredTimezoneID{L"preferredTimezoneID"};
inline constinit const LazyBstrConstant preferredTimezoneRespectsDayLightSavingTime{L"preferredTimezoneRespectsDayLightSavingTime"};
inline constinit const LazyBstrConstant datesInUnknownTimezone{L"datesInUnknownTimezone"};
// ServiceInstance holds the output location as separate physical and virtual directories, and the
// cache location likewise, so a value stored under the wrong key ends up as the wrong kind of
// path.
inline constinit const LazyBstrConstant OutputDir{L"OutputDir"};
inline constinit const LazyBstrConstant VirtualOutputDir{L"VirtualOutputDir"};
inline constinit const LazyBstrConstant outputStore{L"outputStore"};
inline constinit const LazyBstrConstant serviceId{L"serviceId"};
inline constinit const LazyBstrConstant MapObject{L"MapObject"};
inline constinit const LazyBstrConstant FilePath{L"FilePath"};
inline constinit const LazyBstrConstant FileName{L"FileName"};
// Upper case with an underscore, unlike its neighbours; both are part of the key.
inline constinit const LazyBstrConstant INPUT_DIRECTORY{L"INPUT_DIRECTORY"};
inline constinit const LazyBstrConstant ConnectionCheckInterval{L"ConnectionCheckInterval"};
inline constinit const LazyBstrConstant isGPMapService{L"isGPMapService"};
inline constinit const LazyBstrConstant dynamicMapsOnly{L"dynamicMapsOnly"};
// Pooling takes three separate keys: a switch, a size and a timeout whose name carries its unit.
inline constinit const LazyBstrConstant EnablePVQConnectionPooling{L"EnablePVQConnectionPooling"};
inline constinit const LazyBstrConstant PVQConnectionPoolSize{L"PVQConnectionPoolSize"};
inline constinit const LazyBstrConstant PVQConnectionPoolTimeoutSec{L"PVQConnectionPoolTimeoutSec"};
inline constinit const LazyBstrConstant DmapsServiceCacheSize{L"DmapsServiceCacheSize"};
inline constinit const LazyBstrConstant CacheDir{L"CacheDir"};
inline constinit const LazyBstrConstant VirtualCacheDir{L"VirtualCacheDir"};
inline constinit const LazyBstrConstant SOMCacheDir{L"SOMCacheDir"};
// A web tile server has two addresses, kept in two BString fields beside the flag
// `usesWebTileServer`. The fields begin with a lower-case w, the keys with a capital.
inline constinit const LazyBstrConstant WebTileServerBundleURL{L"WebTileServerBundleURL"};
inline constinit const LazyBstrConstant WebTileServerTileURL{L"WebTileServerTileURL"};
inline constinit const LazyBstrConstant ConfigurationName{L"ConfigurationName"};
inline constinit const LazyBstrConstant cacheStoreId{L"cacheStoreId"};
inline constinit const LazyBstrConstant DataFrame{L"DataFrame"};
inline constinit const LazyBstrConstant DisableDownsamplingTilesForExportMap{L"DisableDownsamplingTilesForExportMap"};
// This setting and the next have VARIANT_BOOL fields, while `ExifInfoEnabled` is a plain bool; all
// three start false. Assigning `true` directly to the first two would store 1 instead of
// VARIANT_TRUE.
inline constinit const LazyBstrConstant disableCoordinateQuantization{L"disableCoordinateQuantization"};
inline constinit const LazyBstrConstant failOnStartWhenDataInaccessible{L"failOnStartWhenDataInaccessible"};
inline constinit const LazyBstrConstant exifInfoEnabled{L"exifInfoEnabled"};
}  // namespace props

// Log source of the capability check and the SOAP dispatcher.
inline constinit const LazyBstrConstant kMapServerSource{L"MapServer"};
// Environment property read on activation.
extern const BString kPushIdentityToDatabase;
// Log source of the default layer drawing descriptions.
extern const BString kDefaultLayerDrawingDescriptionsSource;

namespace soap {

// Response element of each operation.
namespace response {
// Each constant here is named after its operation and holds that name plus `Response`, so
// `GetMapCount` holds `GetMapCountResponse`. It is not the text of the request element.
inline constinit const LazyBstrConstant GetDocumentInfo{L"GetDocumentInfoResponse"};
inline constinit const LazyBstrConstant GetMapCount{L"GetMapCountResponse"};
inline constinit const LazyBstrConstant GetMapName{L"GetMapNameResponse"};
inline constinit const LazyBstrConstant GetDefaultMapName{L"GetDefaultMapNameResponse"};
inline constinit const LazyBstrConstant GetServerInfo{L"GetServerInfoResponse"};
inline constinit const LazyBstrConstant ExportMapImage{L"ExportMapImageResponse"};
inline constinit const LazyBstrConstant Find{L"FindResponse"};
inline constinit const LazyBstrConstant Identify{L"IdentifyResponse"};
inline constinit const LazyBstrConstant QueryFeatureCount{L"QueryFeatureCountResponse"};
inline constinit const LazyBstrConstant QueryFeatureIDs{L"QueryFeatureIDsResponse"};
inline constinit const LazyBstrConstant QueryFeatureData{L"QueryFeatureDataResponse"};
// Where an operation name ends in 2, the digit stays before the suffix:
// `QueryFeatureCount2Response`, not `QueryFeatureCountResponse2`. The two forms answer under
// different elements, so a reply must use the constant of the operation that was called.
inline constinit const LazyBstrConstant QueryFeatureCount2{L"QueryFeatureCount2Response"};
inline constinit const LazyBstrConstant QueryFeatureIDs2{L"QueryFeatureIDs2Response"};
inline constinit const LazyBstrConstant QueryFeatureData2{L"QueryFeatureData2Response"};
inline constinit const LazyBstrConstant QueryRowCount{L"QueryRowCountResponse"};
inline constinit const LazyBstrConstant QueryRowIDs{L"QueryRowIDsResponse"};
inline constinit const LazyBstrConstant QueryData{L"QueryDataResponse"};
inline constinit const LazyBstrConstant QueryRelatedRecords{L"QueryRelatedRecordsResponse"};
inline constinit const LazyBstrConstant QueryRelatedRecords2{L"QueryRelatedRecords2Response"};
inline constinit const LazyBstrConstant QueryRasterValue{L"QueryRasterValueResponse"};
inline constinit const LazyBstrConstant QueryRasterValue2{L"QueryRasterValue2Response"};
inline constinit const LazyBstrConstant QueryAttachmentInfos{L"QueryAttachmentInfosResponse"};
inline constinit const LazyBstrConstant QueryAttachmentInfos2{L"QueryAttachmentInfos2Response"};
inline constinit const LazyBstrConstant QueryAttachmentData{L"QueryAttachmentDataResponse"};
inline constinit const LazyBstrConstant QueryAttachmentData2{L"QueryAttachmentData2Response"};
inline constinit const LazyBstrConstant QueryHTMLPopups{L"QueryHTMLPopupsResponse"};
inline constinit const LazyBstrConstant QueryHTMLPopups2{L"QueryHTMLPopups2Response"};
inline constinit const LazyBstrConstant GetDefaultLayerDrawingDescriptions{L"GetDefaultLayerDrawingDescriptionsResponse"};
inline constinit const LazyBstrConstant GetMapTableSubtypeInfos{L"GetMapTableSubtypeInfosResponse"};
inline constinit const LazyBstrConstant GetMapTableSubtypeInfos2{L"GetMapTableSubtypeInfos2Response"};
inline constinit const LazyBstrConstant QueryDataStatistics{L"QueryDataStatisticsResponse"};
inline constinit const LazyBstrConstant QueryHyperlinks{L"QueryHyperlinksResponse"};
inline constinit const LazyBstrConstant ComputeScale{L"ComputeScaleResponse"};
inline constinit const LazyBstrConstant ComputeDistance{L"ComputeDistanceResponse"};
inline constinit const LazyBstrConstant ToMapPoints{L"ToMapPointsResponse"};
inline constinit const LazyBstrConstant FromMapPoints{L"FromMapPointsResponse"};
inline constinit const LazyBstrConstant GetLegendInfo{L"GetLegendInfoResponse"};
inline constinit const LazyBstrConstant GetLegendInfo2{L"GetLegendInfo2Response"};
inline constinit const LazyBstrConstant GetSQLSyntaxInfo{L"GetSQLSyntaxInfoResponse"};
inline constinit const LazyBstrConstant GetSupportedImageReturnTypes{L"GetSupportedImageReturnTypesResponse"};
inline constinit const LazyBstrConstant IsFixedScaleMap{L"IsFixedScaleMapResponse"};
inline constinit const LazyBstrConstant HasSingleFusedMapCache{L"HasSingleFusedMapCacheResponse"};
inline constinit const LazyBstrConstant GetTileCacheInfo{L"GetTileCacheInfoResponse"};
inline constinit const LazyBstrConstant GetTileImageInfo{L"GetTileImageInfoResponse"};
inline constinit const LazyBstrConstant GetMapTile{L"GetMapTileResponse"};
inline constinit const LazyBstrConstant HasLayerCache{L"HasLayerCacheResponse"};
inline constinit const LazyBstrConstant GetLayerTile{L"GetLayerTileResponse"};
// This name and the next two differ only in the middle word. A swapped constant still compiles and
// shows up only as a reply under the wrong element.
inline constinit const LazyBstrConstant GetCacheDescriptionInfo{L"GetCacheDescriptionInfoResponse"};
inline constinit const LazyBstrConstant GetCacheControlInfo{L"GetCacheControlInfoResponse"};
inline constinit const LazyBstrConstant GetCacheStorageInfo{L"GetCacheStorageInfoResponse"};
inline constinit const LazyBstrConstant GetVirtualCacheDirectory{L"GetVirtualCacheDirectoryResponse"};
inline constinit const LazyBstrConstant ExportScaleBar{L"ExportScaleBarResponse"};
inline constinit const LazyBstrConstant GetCacheName{L"GetCacheNameResponse"};
inline constinit const LazyBstrConstant GetServiceConfigurationInfo{L"GetServiceConfigurationInfoResponse"};
inline constinit const LazyBstrConstant GenerateDataClasses{L"GenerateDataClassesResponse"};
}  // namespace response

// Argument elements, one constant per operation that reads them.
namespace arg {
// The part before the underscore is the operation and the part after it is the element text, so
// `GetMapName_Index` holds just `Index`. The prefix lets equal texts used by several operations
// have distinct identifiers.
inline constinit const LazyBstrConstant GetMapName_Index{L"Index"};
inline constinit const LazyBstrConstant ExportMapImage_ImageDescription{L"ImageDescription"};
inline constinit const LazyBstrConstant Find_SearchString{L"SearchString"};
inline constinit const LazyBstrConstant Find_Contains{L"Contains"};
inline constinit const LazyBstrConstant Find_SearchFields{L"SearchFields"};
// The element's value is one of the `keyword` texts that begin with `ovraFind`.
inline constinit const LazyBstrConstant Find_FindOption{L"FindOption"};
inline constinit const LazyBstrConstant Identify_SearchShape{L"SearchShape"};
inline constinit const LazyBstrConstant Identify_Tolerance{L"Tolerance"};
// Takes the `keyword` texts that begin with `ovraIdentify`; those for find are a separate set.
inline constinit const LazyBstrConstant Identify_IdentifyOption{L"IdentifyOption"};
// QueryData reads an element of the same name through its own constant, so changing one leaves the
// other as it was.
inline constinit const LazyBstrConstant QueryFeatureData2_QueryResultOptions{L"QueryResultOptions"};
inline constinit const LazyBstrConstant QueryData_QueryResultOptions{L"QueryResultOptions"};
// Only the first form of this operation has a source table ID constant; the form ending in 2 has
// just the ID set and the relate description.
inline constinit const LazyBstrConstant QueryRelatedRecords_SourceTableID{L"SourceTableID"};
inline constinit const LazyBstrConstant QueryRelatedRecords_SourceFIDSet{L"SourceFIDSet"};
inline constinit const LazyBstrConstant QueryRelatedRecords_RelateDescription{L"RelateDescription"};
inline constinit const LazyBstrConstant QueryRelatedRecords2_SourceFIDSet{L"SourceFIDSet"};
inline constinit const LazyBstrConstant QueryRelatedRecords2_RelateDescription{L"RelateDescription"};
// `SourceTableID` here, but `TableID` for QueryAttachmentInfos and QueryHTMLPopups. The texts
// differ on the wire, so the constants are not interchangeable.
inline constinit const LazyBstrConstant QueryRasterValue_SourceTableID{L"SourceTableID"};
inline constinit const LazyBstrConstant QueryRasterValue_RowIDs{L"RowIDs"};
inline constinit const LazyBstrConstant QueryRasterValue_ImageType{L"ImageType"};
inline constinit const LazyBstrConstant QueryRasterValue2_RowIDs{L"RowIDs"};
inline constinit const LazyBstrConstant QueryRasterValue2_ImageType{L"ImageType"};
inline constinit const LazyBstrConstant QueryAttachmentInfos_TableID{L"TableID"};
inline constinit const LazyBstrConstant QueryAttachmentInfos_RowIDs{L"RowIDs"};
inline constinit const LazyBstrConstant QueryAttachmentInfos2_RowIDs{L"RowIDs"};
// This operation has constants for both `SourceTableID` and `TableID`. They are different
// elements, and a value sent under one is not found under the other.
inline constinit const LazyBstrConstant QueryAttachmentData_SourceTableID{L"SourceTableID"};
inline constinit const LazyBstrConstant QueryAttachmentData_TableID{L"TableID"};
inline constinit const LazyBstrConstant QueryAttachmentData_AttachmentIDs{L"AttachmentIDs"};
inline constinit const LazyBstrConstant QueryAttachmentData_TransportType{L"TransportType"};
inline constinit const LazyBstrConstant QueryAttachmentData2_AttachmentIDs{L"AttachmentIDs"};
inline constinit const LazyBstrConstant QueryAttachmentData2_TransportType{L"TransportType"};
inline constinit const LazyBstrConstant QueryHTMLPopups_TableID{L"TableID"};
inline constinit const LazyBstrConstant QueryHTMLPopups_RowIDs{L"RowIDs"};
inline constinit const LazyBstrConstant QueryHTMLPopups2_RowIDs{L"RowIDs"};
inline constinit const LazyBstrConstant QueryDataStatistics_StatisticsRequest{L"StatisticsRequest"};
inline constinit const LazyBstrConstant ComputeDistance_FromPoint{L"FromPoint"};
inline constinit const LazyBstrConstant ComputeDistance_ToPoint{L"ToPoint"};
inline constinit const LazyBstrConstant ComputeDistance_Units{L"Units"};
// X and y values are separate elements, here and in FromMapPoints, so reading screen coordinates
// takes two lookups.
inline constinit const LazyBstrConstant ToMapPoints_ScreenXValues{L"ScreenXValues"};
inline constinit const LazyBstrConstant ToMapPoints_ScreenYValues{L"ScreenYValues"};
inline constinit const LazyBstrConstant FromMapPoints_ScreenXValues{L"ScreenXValues"};
inline constinit const LazyBstrConstant FromMapPoints_ScreenYValues{L"ScreenYValues"};
// `MapPoints` and `Multipoint` are two distinct element names for this operation; code that looks
// up only one of them ignores a message that carries the other.
inline constinit const LazyBstrConstant FromMapPoints_MapPoints{L"MapPoints"};
inline constinit const LazyBstrConstant FromMapPoints_Multipoint{L"Multipoint"};
inline constinit const LazyBstrConstant GetLegendInfo_ImageType{L"ImageType"};
// The element is `LegendPatch` while the type name is `MapServerLegendPatch`; looking up the
// element by the type name finds nothing.
inline constinit const LazyBstrConstant GetLegendInfo_LegendPatch{L"LegendPatch"};
inline constinit const LazyBstrConstant GetLegendInfo2_ImageType{L"ImageType"};
inline constinit const LazyBstrConstant GetLegendInfo2_LegendPatch{L"LegendPatch"};
// Level, row and column are three separate elements. Swapping row and column still gives a
// well-formed request, but for another tile.
inline constinit const LazyBstrConstant GetLayerTile_Level{L"Level"};
inline constinit const LazyBstrConstant GetLayerTile_Row{L"Row"};
inline constinit const LazyBstrConstant GetLayerTile_Column{L"Column"};
inline constinit const LazyBstrConstant GetLayerTile_Format{L"Format"};
// The text is `MapDisplay`, so the shared `element::MapImageDisplay` does not match this argument.
inline constinit const LazyBstrConstant ExportScaleBar_MapDisplay{L"MapDisplay"};
// The capital G in the middle is part of the element name.
inline constinit const LazyBstrConstant ExportScaleBar_BackGroundColor{L"BackGroundColor"};
inline constinit const LazyBstrConstant ExportScaleBar_ImageDescription{L"ImageDescription"};
inline constinit const LazyBstrConstant ExportScaleBar_ScaleBar{L"ScaleBar"};
inline constinit const LazyBstrConstant GenerateDataClasses_DataClassificationDef{L"DataClassificationDef"};
}  // namespace arg

// Element names shared by many operations.
namespace element {
// These are declarations only. A new name needs a line here and a definition in ServiceNames.cpp;
// with the first alone, code that uses it compiles but does not link.
extern const BString Result;
extern const BString MapName;
extern const BString MapDescription;
extern const BString MapImageDisplay;
extern const BString LayerDescription;
extern const BString QueryFilter;
// `LayerID` and `LayerIDs` differ by one letter and are separate elements, so check which of them
// the operation reads.
extern const BString LayerID;
extern const BString LayerIDs;
extern const BString MapTableDescription;
extern const BString FieldName;
extern const BString TableIDs;
// The similar type name is longer, `ServerSymbolOutputOptions`.
extern const BString SymbolOutputOptions;
}  // namespace element

// XML type names of argument objects, in the platform's namespace.
namespace xmltype {
// A type name tells what an element contains, and an element name where it stands in the message,
// so elements of different names can share one type. Some texts occur in both roles; pick the
// constant by role, not by spelling.
extern const BString ImageDescription;
extern const BString ImageDisplay;
extern const BString MapDescription;
extern const BString ImageType;
extern const BString MapServerLegendPatch;
extern const BString Geometry;
// A list has a type name of its own, `ArrayOf` plus the item type, so `ArrayOfLayerDescription` is
// not interchangeable with the element name `LayerDescription`.
extern const BString ArrayOfInt;
extern const BString QueryFilter;
extern const BString Point;
extern const BString Color;
extern const BString MapTableDescription;
extern const BString ServerSymbolOutputOptions;
extern const BString ArrayOfLayerDescription;
extern const BString StatisticsRequest;
extern const BString DataClassificationDef;
extern const BString QueryResultOptions;
extern const BString FIDSet;
extern const BString RelateDescription;
extern const BString ScaleBar;
}  // namespace xmltype

// Values of the "FindOption" and "IdentifyOption" elements.
namespace keyword {
// Here the `ovra` prefix belongs to the text itself, unlike the operation prefixes in `arg`, so
// identifier and string are identical.
inline constinit const LazyBstrConstant ovraFindVisibleLayers{L"ovraFindVisibleLayers"};
inline constinit const LazyBstrConstant ovraFindAllLayers{L"ovraFindAllLayers"};
inline constinit const LazyBstrConstant ovraIdentifyTopmost{L"ovraIdentifyTopmost"};
inline constinit const LazyBstrConstant ovraIdentifyAllLayers{L"ovraIdentifyAllLayers"};
inline constinit const LazyBstrConstant ovraIdentifyVisibleLayers{L"ovraIdentifyVisibleLayers"};
// The popup keywords cannot be formed by adding a suffix to the plain ones: `ovraIdentifyTopmost`
// pairs with `TopOne` here, and the visible variant below drops `Layers`. Compare with the whole
// text, since `ovraIdentifyVisible` begins two different keywords.
inline constinit const LazyBstrConstant ovraIdentifyTopOneWithHTMLPopup{L"ovraIdentifyTopOneWithHTMLPopup"};
inline constinit const LazyBstrConstant ovraIdentifyVisibleWithHTMLPopup{L"ovraIdentifyVisibleWithHTMLPopup"};
}  // namespace keyword
}  // namespace soap
}  // namespace ovra
