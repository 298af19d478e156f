#include "soap/SoapOperationTable.h"

#include <cwchar>
#include <iterator>

#include <Qzbase/BString.h>

#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "soap/SoapRequestReader.h"

namespace ovra {
namespace {

// The three operations the dispatcher answers itself: one map server call, one "Result".
HRESULT AnswerGetMapCount(Osmirex* service, ISoapMessage*, ISoapMessage* response) {
  LONG count = 0;
  HRESULT hr = static_cast<IMapServer*>(service)->get_MapCount(&count);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"GetMapCountResponse").Integer(count);
}

HRESULT AnswerGetDefaultMapName(Osmirex* service, ISoapMessage*, ISoapMessage* response) {
  BString name;
  HRESULT hr = static_cast<IMapServer*>(service)->get_DefaultMapName(name.Out());
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"GetDefaultMapNameResponse").String(name);
}

HRESULT AnswerGetSupportedImageReturnTypes(Osmirex* service, ISoapMessage*, ISoapMessage* response) {
  LONG type = 0;
  HRESULT hr = static_cast<IMapServer*>(service)->GetSupportedImageReturnTypes(&type);
  if (FAILED(hr)) return hr;
  BString keyword = ImageReturnTypeToString(type);
  hr = SoapResultWriter(response, L"GetSupportedImageReturnTypesResponse").String(keyword);
  return FAILED(hr) ? hr : S_OK;
}

// The shared cache and tile handlers, under each operation's response name.
HRESULT AnswerHasLayerCache(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  return Osmirex::HandleSOAP_HasLayerCache(service, request, response, nullptr);
}

HRESULT AnswerHasSingleFusedMapCache(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  return Osmirex::HandleSOAP_HasLayerCache(service, request, response, L"HasSingleFusedMapCacheResponse");
}

HRESULT AnswerGetLayerTile(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  return Osmirex::HandleSOAP_GetLayerTile(service, request, response, nullptr);
}

HRESULT AnswerGetMapTile(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  return Osmirex::HandleSOAP_GetLayerTile(service, request, response, L"GetMapTileResponse");
}

constexpr int32_t Q = kQueryOperation, M = kMapOperation, D = kDataOperation;

const SoapOperation kOperations[] = {
    {L"GetDocumentInfo", M, nullptr, 10000, 10001, &Osmirex::HandleSOAP_GetDocumentInfo},
    {L"GetMapCount", M, nullptr, 10002, 10003, &AnswerGetMapCount},
    {L"GetMapName", M, nullptr, 10004, 10005, &Osmirex::HandleSOAP_GetMapName},
    {L"GetDefaultMapName", M, nullptr, 10006, 10007, &AnswerGetDefaultMapName},
    {L"GetServerInfo", M, L"root", 10008, 10009, &Osmirex::HandleSOAP_GetServerInfo},
    {L"ExportMapImage", M, L"export", 10010, 10011, &Osmirex::HandleSOAP_ExportMapImage},
    {L"ExportScaleBar", M, nullptr, 10012, 10013, &Osmirex::HandleSOAP_ExportScaleBar},
    {L"Find", D, L"find", 10014, 10015, &Osmirex::HandleSOAP_Find},
    {L"Identify", Q, L"identify", 10016, 10017, &Osmirex::HandleSOAP_Identify},
    {L"QueryFeatureCount", Q, L"query", 10018, 10019, &Osmirex::HandleSOAP_QueryFeatureCount},
    {L"QueryFeatureIDs", Q, L"query", 10020, 10021, &Osmirex::HandleSOAP_QueryFeatureIDs},
    {L"QueryFeatureData", D, L"query", 10022, 10023, &Osmirex::HandleSOAP_QueryFeatureData},
    {L"QueryFeatureCount2", Q, L"query", 10024, 10025, &Osmirex::HandleSOAP_QueryFeatureCount2},
    {L"QueryFeatureIDs2", Q, L"query", 10026, 10027, &Osmirex::HandleSOAP_QueryFeatureIDs2},
    {L"QueryFeatureData2", D, L"query", 10028, 10029, &Osmirex::HandleSOAP_QueryFeatureData2},
    {L"QueryHyperlinks", Q, nullptr, 10030, 10031, &Osmirex::HandleSOAP_QueryHyperlinks},
    {L"ComputeScale", M, nullptr, 10032, 10033, &Osmirex::HandleSOAP_ComputeScale},
    {L"ComputeDistance", M, nullptr, 10034, 10035, &Osmirex::HandleSOAP_ComputeDistance},
    {L"ToMapPoints", M, nullptr, 10036, 10037, &Osmirex::HandleSOAP_ToMapPoints},
    {L"FromMapPoints", M, nullptr, 10038, 10039, &Osmirex::HandleSOAP_FromMapPoints},
    {L"GetLegendInfo", M, nullptr, 10040, 10041, &Osmirex::HandleSOAP_GetLegendInfo},
    {L"GetLegendInfo2", M, nullptr, 10040, 10041, &Osmirex::HandleSOAP_GetLegendInfo2},
    {L"GetSQLSyntaxInfo", Q, nullptr, 10042, 10043, &Osmirex::HandleSOAP_GetSQLSyntaxInfo},
    {L"GetSupportedImageReturnTypes", M, nullptr, 10044, 10045, &AnswerGetSupportedImageReturnTypes},
    {L"IsFixedScaleMap", M, nullptr, 10046, 10047, &Osmirex::HandleSOAP_IsFixedScaleMap},
    {L"HasSingleFusedMapCache", M, nullptr, 10048, 10049, &AnswerHasSingleFusedMapCache},
    {L"GetTileCacheInfo", M, nullptr, 10050, 10051, &Osmirex::HandleSOAP_GetTileCacheInfo},
    {L"GetTileImageInfo", M, nullptr, 10052, 10053, &Osmirex::HandleSOAP_GetTileImageInfo},
    {L"GetMapTile", M, L"tile", 10054, 10055, &AnswerGetMapTile},
    {L"HasLayerCache", M, nullptr, 10056, 10057, &AnswerHasLayerCache},
    {L"GetLayerTile", M, L"tile", 10058, 10059, &AnswerGetLayerTile},
    {L"GetVirtualCacheDirectory", M, nullptr, 10060, 10061, &Osmirex::HandleSOAP_GetVirtualCacheDirectory},
    {L"GetCacheName", M, nullptr, 10062, 10063, &Osmirex::HandleSOAP_GetCacheName},
    {L"GetCacheDescriptionInfo", M, nullptr, 10064, 10065, &Osmirex::HandleSOAP_GetCacheDescriptionInfo},
    {L"GetCacheControlInfo", M, nullptr, 10066, 10067, &Osmirex::HandleSOAP_GetCacheControlInfo},
    {L"GetServiceConfigurationInfo", M, nullptr, 10068, 10069, &Osmirex::HandleSOAP_GetServiceConfigurationInfo},
    {L"QueryRowCount", Q, L"query", 10102, 10103, &Osmirex::HandleSOAP_QueryRowCount},
    {L"QueryRowIDs", Q, L"query", 10104, 10105, &Osmirex::HandleSOAP_QueryRowIDs},
    {L"QueryData", D, L"query", 10106, 10107, &Osmirex::HandleSOAP_QueryData},
    {L"QueryRelatedRecords", D, L"queryRelatedRecords", 10100, 10101, &Osmirex::HandleSOAP_QueryRelatedRecords},
    {L"GetCacheStorageInfo", M, nullptr, 10108, 10109, &Osmirex::HandleSOAP_GetCacheStorageInfo},
    {L"QueryRasterValue", D, nullptr, 10110, 10111, &Osmirex::HandleSOAP_QueryRasterValue},
    {L"QueryAttachmentInfos", D, nullptr, 10114, 10112, &Osmirex::HandleSOAP_QueryAttachmentInfos},
    {L"QueryAttachmentData", D, nullptr, 10115, 10113, &Osmirex::HandleSOAP_QueryAttachmentData},
    {L"QueryHTMLPopups", Q, nullptr, 10116, 10117, &Osmirex::HandleSOAP_QueryHTMLPopups},
    {L"GetDefaultLayerDrawingDescriptions", M, nullptr, 10118, 10119, &Osmirex::HandleSOAP_GetDefaultLayerDrawingDescriptions},
    {L"GetMapTableSubtypeInfos", M, nullptr, 10120, 10121, &Osmirex::HandleSOAP_GetMapTableSubtypeInfos},
    {L"QueryRelatedRecords2", D, L"queryRelatedRecords", 10122, 10123, &Osmirex::HandleSOAP_QueryRelatedRecords2},
    {L"QueryRasterValue2", D, nullptr, 10124, 10125, &Osmirex::HandleSOAP_QueryRasterValue2},
    {L"QueryAttachmentInfos2", D, nullptr, 10126, 10127, &Osmirex::HandleSOAP_QueryAttachmentInfos2},
    {L"QueryAttachmentData2", D, nullptr, 10128, 10129, &Osmirex::HandleSOAP_QueryAttachmentData2},
    {L"QueryHTMLPopups2", Q, nullptr, 10130, 10131, &Osmirex::HandleSOAP_QueryHTMLPopups2},
    {L"GetMapTableSubtypeInfos2", M, nullptr, 10132, 10133, &Osmirex::HandleSOAP_GetMapTableSubtypeInfos2},
    {L"QueryDataStatistics", D, L"queryStatistics", 10134, 10135, &Osmirex::HandleSOAP_QueryDataStatistics},
    {L"GenerateDataClasses", M, L"generateRenderer", 10136, 10137, &Osmirex::HandleSOAP_GenerateDataClasses},
};

}  // namespace

const SoapOperation* SoapOperations(size_t* count) {
  if (count) *count = std::size(kOperations);
  return kOperations;
}

const SoapOperation* FindSoapOperation(const wchar_t* name) {
  if (!name) return nullptr;
  for (const SoapOperation& operation : kOperations)
    if (wcscasecmp(operation.name, name) == 0) return &operation;
  return nullptr;
}

}  // namespace ovra
