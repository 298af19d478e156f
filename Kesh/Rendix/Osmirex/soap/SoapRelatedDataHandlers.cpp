// SOAP handlers of related records, raster values, attachments, popups, default drawing
// descriptions and subtype infos, with their "2" forms.
#include <cwchar>

#include <Carto/RequestDescriptions.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/FIDSet.h>

#include "frame/TypedCreators.h"
#include "operations/OsmirexDocumentInfo.h"
#include "operations/MapServerMethodFrame.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/ServiceInstance.h"
#include "soap/SoapRequestReader.h"

namespace ovra {
namespace {

constexpr LONG kTransportTypeEmbedded = 1;
constexpr LONG kTransportTypeUrl = 2;

// A table description holding `tableId`, as the first forms pass the source table.
HRESULT TableDescriptionOfId(LONG tableId, ComPtr<IUnknown>& description) {
  ComPtr<ILayerDescription> created = CreateLayerDescriptionObject();
  if (!created) return E_OUTOFMEMORY;
  HRESULT hr = created->put_ID(tableId);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> table;
  if (FAILED(hr = created->QueryInterface(carto::IID_MapTableDescription, table.OutVoid())) || !table)
    return FAILED(hr) ? hr : E_NOINTERFACE;
  description = table;
  return S_OK;
}

// "FieldName" (empty when absent) and the image type: a request's "ImageType" becomes the
// service object's current one, which every later request without one goes on using.
HRESULT ReadFieldAndImageType(Osmirex* service, SoapRequestReader& reader, BString& fieldName,
                              ComPtr<IUnknown>& imageType) {
  fieldName = BString(L"");
  HRESULT hr = reader.String(L"FieldName", false, fieldName);
  if (FAILED(hr)) return hr;
  ComPtr<IImageType> type;
  if (FAILED(hr = reader.ObjectAs(L"ImageType", L"ImageType", false, type))) return hr;
  if (type && type.get() != service->defaultImageType.get()) service->defaultImageType = type;
  imageType = service->defaultImageType.As<IUnknown>();
  return S_OK;
}
// 2 for the URL keyword in any letter case, else 1.
HRESULT ReadTransportType(SoapRequestReader& reader, LONG& transportType) {
  transportType = kTransportTypeEmbedded;
  BString text;
  HRESULT hr = reader.String(L"TransportType", false, text);
  if (FAILED(hr)) return hr;
  if (hr == S_OK && wcscasecmp(text.c_str(), L"ovraTransportTypeUrl") == 0) transportType = kTransportTypeUrl;
  return S_OK;
}

HRESULT ReadMapAndTable(SoapRequestReader& reader, BString& mapName, ComPtr<IUnknown>& table) {
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  hr = reader.Object(L"MapTableDescription", L"MapTableDescription", true, table);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> queried;
  if (table) table->QueryInterface(carto::IID_MapTableDescription, queried.OutVoid());
  table = queried;
  return S_OK;
}

HRESULT ReadMapAndTableId(SoapRequestReader& reader, const wchar_t* idElement, BString& mapName, LONG& id) {
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  hr = reader.Integer(idElement, true, id);
  return FAILED(hr) ? hr : S_OK;
}

// Either of the above, then the required ArrayOfInt `idsElement` (RowIDs or AttachmentIDs).
HRESULT ReadMapTableAndIds(SoapRequestReader& reader, const wchar_t* idsElement, BString& mapName,
                           ComPtr<IUnknown>& table, ComPtr<ILongArray>& ids) {
  HRESULT hr = ReadMapAndTable(reader, mapName, table);
  if (FAILED(hr)) return hr;
  hr = reader.ObjectAs(idsElement, L"ArrayOfInt", true, ids);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ReadMapTableIdAndIds(SoapRequestReader& reader, const wchar_t* idElement, const wchar_t* idsElement,
                             BString& mapName, LONG& id, ComPtr<ILongArray>& ids) {
  HRESULT hr = ReadMapAndTableId(reader, idElement, mapName, id);
  if (FAILED(hr)) return hr;
  hr = reader.ObjectAs(idsElement, L"ArrayOfInt", true, ids);
  return FAILED(hr) ? hr : S_OK;
}

// "SourceFIDSet" and "RelateDescription" of both forms of the related records.
HRESULT ReadSourceAndRelate(SoapRequestReader& reader, ComPtr<IFIDSet>& ids, ComPtr<IUnknown>& relate) {
  HRESULT hr = reader.ObjectAs(L"SourceFIDSet", L"FIDSet", true, ids);
  if (FAILED(hr)) return hr;
  hr = reader.Object(L"RelateDescription", L"RelateDescription", true, relate);
  return FAILED(hr) ? hr : S_OK;
}

// Attachment infos and popups of rows: MapName, the table (its TableID in the first forms)
// and RowIDs to one method, whose result is the answer.
template <class Result>
HRESULT AnswerRowsOfTableId(Osmirex* service, ISoapMessage* request, ISoapMessage* response,
                            const wchar_t* context, const wchar_t* responseName,
                            HRESULT (IMapServer3::*method)(BSTR, LONG, ILongArray*, Result**)) {
  SoapRequestReader reader(service, request, context);
  BString mapName;
  LONG tableId = 0;
  ComPtr<ILongArray> rowIds;
  HRESULT hr = ReadMapTableIdAndIds(reader, L"TableID", L"RowIDs", mapName, tableId, rowIds);
  if (FAILED(hr)) return hr;
  ComPtr<Result> result;
  hr = (static_cast<IMapServer3*>(service)->*method)(mapName, tableId, rowIds.get(), &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, responseName).Object(result.get());
}

template <class Result>
HRESULT AnswerRowsOfTable(Osmirex* service, ISoapMessage* request, ISoapMessage* response,
                          const wchar_t* context, const wchar_t* responseName,
                          HRESULT (IMapServer4::*method)(BSTR, IUnknown*, ILongArray*, Result**)) {
  SoapRequestReader reader(service, request, context);
  BString mapName;
  ComPtr<IUnknown> table;
  ComPtr<ILongArray> rowIds;
  HRESULT hr = ReadMapTableAndIds(reader, L"RowIDs", mapName, table, rowIds);
  if (FAILED(hr)) return hr;
  ComPtr<Result> result;
  hr = (static_cast<IMapServer4*>(service)->*method)(mapName, table.get(), rowIds.get(), &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, responseName).Object(result.get());
}

// The instance of the map must have an engine, and its coded values must stay within the
// limit: S_OK to go on, S_FALSE when the empty answer was written, E_FAIL for no map.
HRESULT CheckSubtypeDomains(Osmirex* service, ServiceInstance* instance, const wchar_t* source,
                            const wchar_t* context, ISoapMessage* response, const wchar_t* responseName,
                            HRESULT* written) {
  if (!instance || !instance->engine) {
    LogMapNotFound(service, source);
    return E_FAIL;
  }
  if (CodedValuesWithinLimit(instance)) return S_OK;
  service->Logger().LogMessage(1, context, logmsg::kSubtypeInfosDomainLimit.code,
                               L"Total number of coded domain values in this service exceeds the "
                               L"MaxDomainCodeCount, hence operation can not be performed.");
  ComPtr<IArray> empty = CreateArray();
  if (!empty) return E_OUTOFMEMORY;
  *written = SoapResultWriter(response, responseName).Object(empty.get());
  return S_FALSE;
}

}  // namespace

HRESULT Osmirex::HandleSOAP_QueryRelatedRecords(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryRelatedRecords");
  BString mapName;
  LONG sourceId = 0;
  ComPtr<IFIDSet> ids;
  ComPtr<IUnknown> relate;
  HRESULT hr = ReadMapAndTableId(reader, L"SourceTableID", mapName, sourceId);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ReadSourceAndRelate(reader, ids, relate))) return hr;
  ComPtr<IUnknown> table;
  if (FAILED(hr = TableDescriptionOfId(sourceId, table))) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer*>(service)->QueryRelatedRecords(mapName, table.get(), ids.get(), relate.get(), &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryRelatedRecordsResponse").Object(result.get());
}

HRESULT Osmirex::HandleSOAP_QueryRelatedRecords2(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryRelatedRecords2");
  BString mapName;
  ComPtr<IUnknown> table, relate;
  ComPtr<IFIDSet> ids;
  HRESULT hr = ReadMapAndTable(reader, mapName, table);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ReadSourceAndRelate(reader, ids, relate))) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer4*>(service)->QueryRelatedRecords2(mapName, table.get(), ids.get(), relate.get(),
                                                                &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryRelatedRecords2Response").Object(result.get());
}

HRESULT Osmirex::HandleSOAP_QueryRasterValue(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryRasterValue");
  BString mapName, fieldName;
  LONG sourceId = 0;
  ComPtr<ILongArray> rowIds;
  ComPtr<IUnknown> imageType;
  HRESULT hr = ReadMapTableIdAndIds(reader, L"SourceTableID", L"RowIDs", mapName, sourceId, rowIds);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ReadFieldAndImageType(service, reader, fieldName, imageType))) return hr;
  ComPtr<IUnknown> table;
  if (FAILED(hr = TableDescriptionOfId(sourceId, table))) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer*>(service)->QueryRasterValue(mapName, table.get(), rowIds.get(), fieldName,
                                                           imageType.get(), &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryRasterValueResponse").Object(result.get());
}

HRESULT Osmirex::HandleSOAP_QueryRasterValue2(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryRasterValue2");
  BString mapName, fieldName;
  ComPtr<IUnknown> table, imageType;
  ComPtr<ILongArray> rowIds;
  HRESULT hr = ReadMapTableAndIds(reader, L"RowIDs", mapName, table, rowIds);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ReadFieldAndImageType(service, reader, fieldName, imageType))) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer4*>(service)->QueryRasterValue2(mapName, table.get(), rowIds.get(), fieldName,
                                                             imageType.get(), &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryRasterValue2Response").Object(result.get());
}

HRESULT Osmirex::HandleSOAP_QueryAttachmentInfos(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  return AnswerRowsOfTableId(service, request, response, L"Osmirex::QueryAttachmentInfos",
                             L"QueryAttachmentInfosResponse", &IMapServer3::QueryAttachmentInfos);
}

HRESULT Osmirex::HandleSOAP_QueryAttachmentInfos2(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  return AnswerRowsOfTable(service, request, response, L"Osmirex::QueryAttachmentInfos2",
                           L"QueryAttachmentInfos2Response", &IMapServer4::QueryAttachmentInfos2);
}

HRESULT Osmirex::HandleSOAP_QueryAttachmentData(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryAttachmentData");
  BString mapName;
  LONG tableId = 0, transportType = kTransportTypeEmbedded;
  ComPtr<ILongArray> attachmentIds;
  HRESULT hr = ReadMapTableIdAndIds(reader, L"TableID", L"AttachmentIDs", mapName, tableId, attachmentIds);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ReadTransportType(reader, transportType))) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer3*>(service)->QueryAttachmentData(mapName, tableId, attachmentIds.get(), transportType,
                                                               &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryAttachmentDataResponse").Object(result.get());
}

HRESULT Osmirex::HandleSOAP_QueryAttachmentData2(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryAttachmentData2");
  BString mapName;
  ComPtr<IUnknown> table;
  LONG transportType = kTransportTypeEmbedded;
  ComPtr<ILongArray> attachmentIds;
  HRESULT hr = ReadMapTableAndIds(reader, L"AttachmentIDs", mapName, table, attachmentIds);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ReadTransportType(reader, transportType))) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer4*>(service)->QueryAttachmentData2(mapName, table.get(), attachmentIds.get(),
                                                                transportType, &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryAttachmentData2Response").Object(result.get());
}

HRESULT Osmirex::HandleSOAP_QueryHTMLPopups(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  return AnswerRowsOfTableId(service, request, response, L"Osmirex::QueryHTMLPopups", L"QueryHTMLPopupsResponse",
                             &IMapServer3::QueryHTMLPopups);
}

HRESULT Osmirex::HandleSOAP_QueryHTMLPopups2(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  return AnswerRowsOfTable(service, request, response, L"Osmirex::QueryHTMLPopups2", L"QueryHTMLPopups2Response",
                           &IMapServer4::QueryHTMLPopups2);
}

HRESULT Osmirex::HandleSOAP_GetDefaultLayerDrawingDescriptions(Osmirex* service, ISoapMessage* request,
                                                              ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::GetDefaultLayerDrawingDescriptions");
  BString mapName;
  ComPtr<ILongArray> layerIds;
  ComPtr<IUnknown> options;
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.ObjectAs(L"LayerIDs", L"ArrayOfInt", true, layerIds))) return hr;
  if (FAILED(hr = reader.Object(L"SymbolOutputOptions", L"ServerSymbolOutputOptions", false, options))) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer3*>(service)->GetDefaultLayerDrawingDescriptions(mapName, layerIds.get(), options.get(),
                                                                              &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"GetDefaultLayerDrawingDescriptionsResponse").Object(result.get());
}

HRESULT Osmirex::HandleSOAP_GetMapTableSubtypeInfos(Osmirex* service, ISoapMessage* request,
                                                   ISoapMessage* response) {
  const wchar_t* context = L"Osmirex::GetMapTableSubtypeInfos";
  SoapRequestReader reader(service, request, context);
  BString mapName;
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  {
    ServiceInstanceLease lease(InstanceForMap(service, mapName), &service->instances);
    ServiceInstance* instance = lease.Instance();
    if (instance && instance->engine) instance->engine->RefreshDatabaseVersions(-1, nullptr, -1);
    HRESULT written = S_OK;
    hr = CheckSubtypeDomains(service, instance, L"MapServer.GetMapTableSubtypeInfos", context, response,
                             L"GetMapTableSubtypeInfosResponse", &written);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) return written;
  }
  ComPtr<ILongArray> tableIds;
  if (FAILED(hr = reader.ObjectAs(L"TableIDs", L"ArrayOfInt", false, tableIds))) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer3*>(service)->GetMapTableSubtypeInfos(mapName, tableIds.get(), &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"GetMapTableSubtypeInfosResponse").Object(result.get());
}

HRESULT Osmirex::HandleSOAP_GetMapTableSubtypeInfos2(Osmirex* service, ISoapMessage* request,
                                                    ISoapMessage* response) {
  const wchar_t* context = L"Osmirex::GetMapTableSubtypeInfos2";
  SoapRequestReader reader(service, request, context);
  BString mapName;
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  HRESULT written = S_OK;
  hr = CheckSubtypeDomains(service, InstanceForMap(service, mapName), L"MapServer.GetMapTableSubtypeInfos2", context,
                           response, L"GetMapTableSubtypeInfos2Response", &written);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) return written;
  ComPtr<IUnknown> descriptions;
  hr = reader.Object(L"TableIDs", L"ArrayOfLayerDescription", false, descriptions);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer4*>(service)->GetMapTableSubtypeInfos2(mapName, descriptions.get(), &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"GetMapTableSubtypeInfos2Response").Object(result.get());
}

}  // namespace ovra
