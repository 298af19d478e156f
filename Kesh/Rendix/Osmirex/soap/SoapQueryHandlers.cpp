// SOAP handlers of the feature and row queries.
#include <Carto/QueryResult.h>
#include <Carto/RequestDescriptions.h>
#include <Qzbase/ValueArrays.h>
#include <Tabulon/FIDSet.h>
#include <Tabulon/QueryFilter.h>

#include "frame/TypedCreators.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/OperationMessages.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "soap/SoapRequestReader.h"

namespace ovra {
namespace {

// The instance the request applies to runs without its data: logged, error info, E_FAIL.
HRESULT CheckConnectedToData(Osmirex* service, const wchar_t* context) {
  ServiceInstance* instance = RequestInstance(service);
  if (!instance || instance->disconnectedFromData != VARIANT_TRUE) return S_OK;
  LogModuleMessage(service->Logger(), 4, context, logmsg::kSoapDisconnectedFromData);
  return ReportDisconnectedFromData(service);
}

// MapName, the description (LayerDescription or MapTableDescription) and QueryFilter of a query.
template <class Description>
struct QueryRequest {
  BString mapName;
  ComPtr<Description> description;
  ComPtr<IQueryFilter> filter;
};

// MapName, LayerID and QueryFilter of the three queries of a layer by id, with a fresh
// layer description holding that id.
HRESULT ReadLayerByID(SoapRequestReader& reader, QueryRequest<ILayerDescription>& query) {
  HRESULT hr = reader.String(L"MapName", true, query.mapName);
  if (FAILED(hr)) return hr;
  LONG layerId = 0;
  if (FAILED(hr = reader.Integer(L"LayerID", true, layerId))) return hr;
  if (FAILED(hr = reader.ObjectAs(L"QueryFilter", L"QueryFilter", false, query.filter))) return hr;
  ComPtr<ILayerDescription> created;
  if (FAILED(hr = TryCreateAs<ILayerDescription>(created, carto::CLSID_LayerDescription))) return hr;
  if (FAILED(hr = created->put_ID(layerId))) return hr;
  query.description = created;
  return S_OK;
}

// MapName, the `element` description and QueryFilter of the other six.
template <class Description>
HRESULT ReadDescribed(SoapRequestReader& reader, const wchar_t* element, REFIID iid,
                      QueryRequest<Description>& query) {
  HRESULT hr = reader.String(L"MapName", true, query.mapName);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.ObjectAs(element, element, true, query.description, iid))) return hr;
  hr = reader.ObjectAs(L"QueryFilter", L"QueryFilter", false, query.filter);
  return FAILED(hr) ? hr : S_OK;
}

// The counts and ids of a description are refused while the instance runs without its data;
// the request is read only after that check.
template <class Description>
HRESULT ReadConnectedDescribed(Osmirex* service, ISoapMessage* request, const wchar_t* context,
                               const wchar_t* element, REFIID iid, QueryRequest<Description>& query) {
  HRESULT hr = CheckConnectedToData(service, context);
  if (FAILED(hr)) return hr;
  SoapRequestReader reader(service, request, context);
  return ReadDescribed(reader, element, iid, query);
}

// The data queries of a description: the above and their QueryResultOptions.
template <class Description>
HRESULT ReadDescribedData(SoapRequestReader& reader, const wchar_t* element, REFIID iid,
                          QueryRequest<Description>& query, ComPtr<IQueryResultOptions>& options) {
  HRESULT hr = ReadDescribed(reader, element, iid, query);
  if (FAILED(hr)) return hr;
  hr = reader.ObjectAs(L"QueryResultOptions", L"QueryResultOptions", false, options);
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace

HRESULT Osmirex::HandleSOAP_QueryFeatureCount(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryFeatureCount");
  QueryRequest<ILayerDescription> query;
  HRESULT hr = ReadLayerByID(reader, query);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = service->QueryFeatureCount(query.mapName, query.description.get(), query.filter.get(), &count);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryFeatureCountResponse").Integer(count);
}

HRESULT Osmirex::HandleSOAP_QueryFeatureIDs(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryFeatureIDs");
  QueryRequest<ILayerDescription> query;
  HRESULT hr = ReadLayerByID(reader, query);
  if (FAILED(hr)) return hr;
  ComPtr<IFIDSet> ids;
  hr = service->QueryFeatureIDs(query.mapName, query.description.get(), query.filter.get(), &ids);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryFeatureIDsResponse").Object(ids.get());
}

HRESULT Osmirex::HandleSOAP_QueryFeatureData(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryFeatureData");
  QueryRequest<ILayerDescription> query;
  HRESULT hr = ReadLayerByID(reader, query);
  if (FAILED(hr)) return hr;
  // The result as a record set (format 0), whatever the request carries.
  ComPtr<IQueryResultOptions> options;
  if (FAILED(hr = TryCreateAs<IQueryResultOptions>(options, carto::CLSID_QueryResultOptions))) return hr;
  if (FAILED(hr = options->put_Format(0))) return hr;
  ComPtr<IUnknown> result;
  hr = service->QueryFeatureData(query.mapName, query.description.get(), query.filter.get(), options.get(), &result);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> inner;
  if (ComPtr<IQueryResult> queryResult = result.As<IQueryResult>()) queryResult->get_Object(&inner);
  SoapResultWriter writer(response, L"QueryFeatureDataResponse");
  return writer.Object(inner.get());
}

HRESULT Osmirex::HandleSOAP_QueryFeatureCount2(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  QueryRequest<ILayerDescription> query;
  HRESULT hr = ReadConnectedDescribed(service, request, L"Osmirex::QueryFeatureCount2", L"LayerDescription",
                                      IID_ILayerDescription, query);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = static_cast<IMapServer2*>(service)->QueryFeatureCount2(query.mapName, query.description.get(),
                                                              query.filter.get(), &count);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryFeatureCount2Response").Integer(count);
}

HRESULT Osmirex::HandleSOAP_QueryFeatureIDs2(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  QueryRequest<ILayerDescription> query;
  HRESULT hr = ReadConnectedDescribed(service, request, L"Osmirex::QueryFeatureIDs2", L"LayerDescription",
                                      IID_ILayerDescription, query);
  if (FAILED(hr)) return hr;
  ComPtr<IFIDSet> ids;
  hr = static_cast<IMapServer2*>(service)->QueryFeatureIDs2(query.mapName, query.description.get(),
                                                            query.filter.get(), &ids);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryFeatureIDs2Response").Object(ids.get());
}

HRESULT Osmirex::HandleSOAP_QueryFeatureData2(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryFeatureData2");
  QueryRequest<ILayerDescription> query;
  ComPtr<IQueryResultOptions> options;
  HRESULT hr = ReadDescribedData(reader, L"LayerDescription", IID_ILayerDescription, query, options);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer2*>(service)->QueryFeatureData2(query.mapName, query.description.get(),
                                                             query.filter.get(), options.get(), &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryFeatureData2Response").Object(result.get());
}

HRESULT Osmirex::HandleSOAP_QueryRowCount(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  QueryRequest<IUnknown> query;
  HRESULT hr = ReadConnectedDescribed(service, request, L"Osmirex::QueryRowCount", L"MapTableDescription",
                                      carto::IID_MapTableDescription, query);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = static_cast<IMapServer*>(service)->QueryRowCount(query.mapName, query.description.get(), query.filter.get(),
                                                        &count);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryRowCountResponse").Integer(count);
}

HRESULT Osmirex::HandleSOAP_QueryRowIDs(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  QueryRequest<IUnknown> query;
  HRESULT hr = ReadConnectedDescribed(service, request, L"Osmirex::QueryRowIDs", L"MapTableDescription",
                                      carto::IID_MapTableDescription, query);
  if (FAILED(hr)) return hr;
  ComPtr<ILongArray> ids;
  hr = static_cast<IMapServer*>(service)->QueryRowIDs(query.mapName, query.description.get(), query.filter.get(),
                                                      &ids);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryRowIDsResponse").Object(ids.get());
}

HRESULT Osmirex::HandleSOAP_QueryData(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryData");
  QueryRequest<IUnknown> query;
  ComPtr<IQueryResultOptions> options;
  HRESULT hr = ReadDescribedData(reader, L"MapTableDescription", carto::IID_MapTableDescription, query, options);
  if (FAILED(hr)) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer*>(service)->QueryData(query.mapName, query.description.get(), query.filter.get(),
                                                    options.get(), &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryDataResponse").Object(result.get());
}

}  // namespace ovra
