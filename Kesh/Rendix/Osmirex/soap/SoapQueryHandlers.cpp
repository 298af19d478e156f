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

// MapName, LayerID and QueryFilter of the three queries of a layer by id, with a fresh
// layer description holding that id.
HRESULT ReadLayerByID(SoapRequestReader& reader, BString& mapName, ComPtr<ILayerDescription>& description,
                      ComPtr<IQueryFilter>& filter) {
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  LONG layerId = 0;
  if (FAILED(hr = reader.Integer(L"LayerID", true, layerId))) return hr;
  if (FAILED(hr = reader.ObjectAs(L"QueryFilter", L"QueryFilter", false, filter))) return hr;
  ComPtr<ILayerDescription> created;
  if (FAILED(hr = TryCreateAs<ILayerDescription>(created, carto::CLSID_LayerDescription))) return hr;
  if (FAILED(hr = created->put_ID(layerId))) return hr;
  description = created;
  return S_OK;
}

// MapName, the description element (LayerDescription or MapTableDescription) and
// QueryFilter of the other six.
template <class Description>
HRESULT ReadDescribed(SoapRequestReader& reader, const wchar_t* element, REFIID iid, BString& mapName,
                      ComPtr<Description>& description, ComPtr<IQueryFilter>& filter) {
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.ObjectAs(element, element, true, description, iid))) return hr;
  hr = reader.ObjectAs(L"QueryFilter", L"QueryFilter", false, filter);
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace

HRESULT Osmirex::HandleSOAP_QueryFeatureCount(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryFeatureCount");
  BString mapName;
  ComPtr<ILayerDescription> layer;
  ComPtr<IQueryFilter> filter;
  HRESULT hr = ReadLayerByID(reader, mapName, layer, filter);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  if (FAILED(hr = service->QueryFeatureCount(mapName, layer.get(), filter.get(), &count))) return hr;
  return SoapResultWriter(response, L"QueryFeatureCountResponse").Integer(count);
}

HRESULT Osmirex::HandleSOAP_QueryFeatureIDs(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryFeatureIDs");
  BString mapName;
  ComPtr<ILayerDescription> layer;
  ComPtr<IQueryFilter> filter;
  HRESULT hr = ReadLayerByID(reader, mapName, layer, filter);
  if (FAILED(hr)) return hr;
  ComPtr<IFIDSet> ids;
  if (FAILED(hr = service->QueryFeatureIDs(mapName, layer.get(), filter.get(), &ids))) return hr;
  return SoapResultWriter(response, L"QueryFeatureIDsResponse").Object(ids.get());
}

HRESULT Osmirex::HandleSOAP_QueryFeatureData(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryFeatureData");
  BString mapName;
  ComPtr<ILayerDescription> layer;
  ComPtr<IQueryFilter> filter;
  HRESULT hr = ReadLayerByID(reader, mapName, layer, filter);
  if (FAILED(hr)) return hr;
  // The result as a record set (format 0), whatever the request carries.
  ComPtr<IQueryResultOptions> options;
  if (FAILED(hr = TryCreateAs<IQueryResultOptions>(options, carto::CLSID_QueryResultOptions))) return hr;
  if (FAILED(hr = options->put_Format(0))) return hr;
  ComPtr<IUnknown> result;
  if (FAILED(hr = service->QueryFeatureData(mapName, layer.get(), filter.get(), options.get(), &result))) return hr;
  ComPtr<IUnknown> inner;
  if (ComPtr<IQueryResult> queryResult = result.As<IQueryResult>()) queryResult->get_Object(&inner);
  SoapResultWriter writer(response, L"QueryFeatureDataResponse");
  return writer.Object(inner.get());
}

HRESULT Osmirex::HandleSOAP_QueryFeatureCount2(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  const wchar_t* context = L"Osmirex::QueryFeatureCount2";
  HRESULT hr = CheckConnectedToData(service, context);
  if (FAILED(hr)) return hr;
  SoapRequestReader reader(service, request, context);
  BString mapName;
  ComPtr<ILayerDescription> layer;
  ComPtr<IQueryFilter> filter;
  if (FAILED(hr = ReadDescribed(reader, L"LayerDescription", IID_ILayerDescription, mapName, layer, filter)))
    return hr;
  LONG count = 0;
  hr = static_cast<IMapServer2*>(service)->QueryFeatureCount2(mapName, layer.get(), filter.get(), &count);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryFeatureCount2Response").Integer(count);
}

HRESULT Osmirex::HandleSOAP_QueryFeatureIDs2(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  const wchar_t* context = L"Osmirex::QueryFeatureIDs2";
  HRESULT hr = CheckConnectedToData(service, context);
  if (FAILED(hr)) return hr;
  SoapRequestReader reader(service, request, context);
  BString mapName;
  ComPtr<ILayerDescription> layer;
  ComPtr<IQueryFilter> filter;
  if (FAILED(hr = ReadDescribed(reader, L"LayerDescription", IID_ILayerDescription, mapName, layer, filter)))
    return hr;
  ComPtr<IFIDSet> ids;
  hr = static_cast<IMapServer2*>(service)->QueryFeatureIDs2(mapName, layer.get(), filter.get(), &ids);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryFeatureIDs2Response").Object(ids.get());
}

HRESULT Osmirex::HandleSOAP_QueryFeatureData2(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryFeatureData2");
  BString mapName;
  ComPtr<ILayerDescription> layer;
  ComPtr<IQueryFilter> filter;
  ComPtr<IQueryResultOptions> options;
  HRESULT hr = ReadDescribed(reader, L"LayerDescription", IID_ILayerDescription, mapName, layer, filter);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.ObjectAs(L"QueryResultOptions", L"QueryResultOptions", false, options))) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer2*>(service)->QueryFeatureData2(mapName, layer.get(), filter.get(), options.get(),
                                                             &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryFeatureData2Response").Object(result.get());
}

HRESULT Osmirex::HandleSOAP_QueryRowCount(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  const wchar_t* context = L"Osmirex::QueryRowCount";
  HRESULT hr = CheckConnectedToData(service, context);
  if (FAILED(hr)) return hr;
  SoapRequestReader reader(service, request, context);
  BString mapName;
  ComPtr<IUnknown> table;
  ComPtr<IQueryFilter> filter;
  if (FAILED(hr = ReadDescribed(reader, L"MapTableDescription", carto::IID_MapTableDescription, mapName, table,
                                filter)))
    return hr;
  LONG count = 0;
  hr = static_cast<IMapServer*>(service)->QueryRowCount(mapName, table.get(), filter.get(), &count);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryRowCountResponse").Integer(count);
}

HRESULT Osmirex::HandleSOAP_QueryRowIDs(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  const wchar_t* context = L"Osmirex::QueryRowIDs";
  HRESULT hr = CheckConnectedToData(service, context);
  if (FAILED(hr)) return hr;
  SoapRequestReader reader(service, request, context);
  BString mapName;
  ComPtr<IUnknown> table;
  ComPtr<IQueryFilter> filter;
  if (FAILED(hr = ReadDescribed(reader, L"MapTableDescription", carto::IID_MapTableDescription, mapName, table,
                                filter)))
    return hr;
  ComPtr<ILongArray> ids;
  hr = static_cast<IMapServer*>(service)->QueryRowIDs(mapName, table.get(), filter.get(), &ids);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryRowIDsResponse").Object(ids.get());
}

HRESULT Osmirex::HandleSOAP_QueryData(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryData");
  BString mapName;
  ComPtr<IUnknown> table;
  ComPtr<IQueryFilter> filter;
  ComPtr<IQueryResultOptions> options;
  HRESULT hr =
      ReadDescribed(reader, L"MapTableDescription", carto::IID_MapTableDescription, mapName, table, filter);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.ObjectAs(L"QueryResultOptions", L"QueryResultOptions", false, options))) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer*>(service)->QueryData(mapName, table.get(), filter.get(), options.get(), &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryDataResponse").Object(result.get());
}

}  // namespace ovra
