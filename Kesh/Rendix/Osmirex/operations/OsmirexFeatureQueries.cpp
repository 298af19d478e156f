// The feature queries of a layer: count, ids and data, for the layer as the document
// defines it and for the client's whole layer description.
#include <Carto/RequestDescriptions.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/DynamicMapService.h>

#include "operations/MapServerInfoBuilder.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/PrepareRequestDescriptions.h"
#include "operations/QueryFilterValidation.h"
#include "operations/QueryRequestSupport.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {
namespace {

// Answers count, id and data queries on one layer of a map. Each service method checks its
// pointers, clears its output and passes a kind and an untyped output pointer to one of two shared
// paths. One takes the where clause from the document's layer definition, the other from the
// client's layer description after preparing it. Both lease an instance, prepare it and validate
// the filter before the engine runs the query. The method names held here identify the operation
// and are passed on to the preparation.
constexpr wchar_t kCount[] = L"Osmirex::QueryFeatureCount";
constexpr wchar_t kIds[] = L"Osmirex::QueryFeatureIDs";
constexpr wchar_t kData[] = L"Osmirex::QueryFeatureData";
constexpr wchar_t kCount2[] = L"Osmirex::QueryFeatureCount2";
constexpr wchar_t kIds2[] = L"Osmirex::QueryFeatureIDs2";
constexpr wchar_t kData2[] = L"Osmirex::QueryFeatureData2";

// The kind also fixes what the untyped `out` pointer of the shared paths really is: LONG* for
// kCount, IFIDSet** for kIds and IUnknown** for kData. The compiler can't check this pairing, so a
// new caller must keep to it.
enum class Kind { kCount, kIds, kData };

// Gives -1 for a null pointer, for an object that is no layer description, and when the id can't
// be read.
long LayerIdOf(IUnknown* layerDescription) {
  LONG id = -1;
  ComPtr<ILayerDescription> layer;
  if (layerDescription) layer.QueryFrom(layerDescription);
  if (layer) layer->get_ID(&id);
  return id;
}

// The id query's answer handed out as an IFIDSet (null when it is none), metered by its count.
HRESULT HandOutIds(Osmirex* service, HRESULT hr, IUnknown* answer, IFIDSet** ids) {
  ComPtr<IFIDSet> set;
  if (answer) set = ComPtr<IUnknown>(answer).As<IFIDSet>();
  // Only an answer that is an id set is metered: 250 ids cost 250 times costPerQueryObject. The
  // query's own code is returned unchanged, so a success code other than S_OK reaches the caller.
  if (set) {
    LONG count = 0;
    set->Count(&count);
    MeterQuery(service, count * service->costPerQueryObject);
  }
  *ids = set.Detach();
  return hr;
}

// The rows of `id` as `format` asks, in a query result object.
HRESULT RunDataQuery(Osmirex* service, DynamicMapService* engine, const wchar_t* method, const wchar_t* errorSource,
                     long id, const wchar_t* where, IQueryFilter* filter, const QueryResultFormat& format,
                     bool requireObject, IUnknown** result) {
  // `method` is the name given to the engine, `errorSource` the one reported to the client; the
  // two can differ.
  QueryResult answer;
  HRESULT hr = engine->QueryData(method, id, where, filter, format, static_cast<IMapServer*>(service), answer, true);
  if (FAILED(hr)) return ReportComError(service, hr, IID_IMapServer, errorSource);
  // A caller that sets `requireObject` gets E_FAIL for a query that succeeds without a result.
  // Otherwise the empty answer goes on to CreateQueryResultObject.
  if (requireObject && !answer.result) return E_FAIL;
  MeterQuery(service, answer.recordCount * service->costPerQueryObject);
  return CreateQueryResultObject(answer, result);
}

// The three queries of the layer as the document defines it.
HRESULT QueryDefaultLayer(Osmirex* service, Kind kind, const wchar_t* name, BSTR mapName, IUnknown* layerDescription,
                          IQueryFilter* filter, void* out) {
  CurrentOperationScope operation(service, name);
  // Held until the function returns, because the engine and the layer's table used below are the
  // instance's.
  ServiceInstanceLease lease(InstanceForMap(service, mapName, layerDescription), &service->instances);
  ServiceInstance* instance = lease.Instance();
  long id = LayerIdOf(layerDescription);
  // Receives the address of the id, so the id should be used only after this call. Its success is
  // also what lets the lines below use the instance and its engine without a check. An instance
  // that can't be prepared gives E_INVALIDARG for data and E_FAIL for counts and ids.
  HRESULT hr = PrepareQueryInstance(service, instance, name, kind == Kind::kData ? E_INVALIDARG : E_FAIL, mapName,
                                    nullptr, &id);
  if (FAILED(hr)) return hr;
  DynamicMapService* engine = instance->engine.get();
  LayerDescription record;
  engine->QueryDefaultLayerDescription(id, record);
  // The clause comes from the document alone; an expression in the client's layer description is
  // not read on this path.
  String where = record.definitionExpression;
  if (FAILED(hr = ValidateQueryFilter(service, instance, id, filter, true)))
    return ReportComError(service, hr, IID_IMapServer, name);
  // Must come before the calls to where.c_str() below, since a change to the string could make an
  // earlier pointer stale.
  if (FAILED(hr = ApplyOwnershipRule(instance, GetQueryTable(instance, id), where))) return hr;

  switch (kind) {
    case Kind::kCount:
      // A count costs a flat request rate, whatever number comes back, and is charged before the
      // query runs.
      MeterQuery(service, service->costPerRequestUnit[kCostQueryCount]);
      return engine->QueryRowCount(id, where.c_str(), filter, static_cast<LONG*>(out));
    case Kind::kIds: {
      ComPtr<IUnknown> answer;
      hr = engine->QueryRowIDs(name, id, where.c_str(), filter, 0, &answer);
      return HandOutIds(service, hr, answer, static_cast<IFIDSet**>(out));
    }
    case Kind::kData: {
      // The document's form: records with their shapes, whatever the client's options say.
      QueryResultFormat format(0, true, nullptr, instance->MaxRecordCount, nullptr, true, true, false, -1, nullptr, 1,
                               true);
      return RunDataQuery(service, engine, name, name, id, where.c_str(), filter, format, true,
                          static_cast<IUnknown**>(out));
    }
  }
  // Reached only with a value outside the enumeration.
  return E_UNEXPECTED;
}

// The three queries of the client's layer description.
HRESULT QueryDescribedLayer(Osmirex* service, Kind kind, const wchar_t* name, BSTR mapName, IUnknown* layerDescription,
                            IQueryFilter* filter, IUnknown* resultOptions, void* out) {
  CurrentOperationScope operation(service, name);
  ComPtr<ILayerDescription> layer;
  layer.QueryFrom(layerDescription);
  if (!layer) return E_INVALIDARG;
  BString expression;
  layer->get_DefinitionExpression(&expression);
  HRESULT hr = S_OK;
  if (kind == Kind::kCount && FAILED(hr = CheckLayerDefinitionExpression(service, layerDescription)))
    return ReportComError(service, hr, IID_IMapServer, name);
  // A hostile expression is refused before any data is touched; the preparation checks
  // its names against the layer's own fields.
  String formChecked;
  // Only the verdict is used: `formChecked` is dropped, and the query later runs with the clause
  // from the prepared record. The instance argument is null because nothing is leased yet.
  if (FAILED(hr = SafeClause(service, nullptr, expression.c_str(), formChecked)))
    return ReportComError(service, hr, IID_IMapServer, name);

  // The data query's format is checked before any engine call.
  bool geometry = true;
  long formatCode = 0;
  ComPtr<IUnknown> firstTransformation, secondTransformation;
  if (kind == Kind::kData) {
    if (ComPtr<ILayerResultOptions> options = layer.As<ILayerResultOptions>()) {
      // Starts as true, so shapes stay in the answer if the option can't be read.
      VARIANT_BOOL include = VARIANT_TRUE;
      options->get_IncludeGeometry(&include);
      geometry = include != VARIANT_FALSE;
      ComPtr<IGeometryResultOptions> shapes;
      if (SUCCEEDED(options->get_GeometryResultOptions(&shapes)) && shapes) firstTransformation = shapes.As<IUnknown>();
    }
    ComPtr<IQueryResultOptions> options;
    if (resultOptions) options.QueryFrom(resultOptions);
    if (options) {
      LONG code = 0;
      options->get_Format(&code);
      formatCode = code;
      options->get_GeoTransformation(&secondTransformation);
    }
    // Codes 0 to 4 pass; -1 or 5 ends the request before an instance is leased.
    if (formatCode < 0 || formatCode > 4) return E_INVALIDARG;
  }

  ServiceInstanceLease lease(InstanceForMap(service, mapName, layerDescription), &service->instances);
  ServiceInstance* instance = lease.Instance();
  if (FAILED(hr = PrepareQueryInstance(service, instance, name, kind == Kind::kData ? E_INVALIDARG : E_FAIL, mapName,
                                       layerDescription, nullptr)))
    return hr;
  DynamicMapService* engine = instance->engine.get();
  // Two ids are in play. The client's own id finds the table for the ownership rule, while
  // record.layerId, set by the preparation, is the one the filter check and the engine use.
  const long requestedId = LayerIdOf(layerDescription);
  // Declared after the lease, so it ends while the instance is still held, on the early returns
  // too.
  DynamicItemsScope dynamicItems(engine);
  DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager();
  if (!manager) return E_POINTER;
  HRESULT built = S_OK;
  // A null result is accepted here; the preparation then works without layer infos.
  CachedMapServerInfo* info = GetCachedMapServerInfo(service, instance, true, &built);
  LayerDescription record;
  // Has to succeed before the filter is checked, because the check needs the layer id it writes
  // into the record.
  if (FAILED(hr = PrepareLayerDescription(instance, layer, name, manager, service->Logger(),
                                          info ? &info->layerInfos : nullptr, record)))
    return hr;
  if (FAILED(hr = ValidateQueryFilter(service, instance, record.layerId, filter, true)))
    return ReportComError(service, hr, IID_IMapServer, name);

  // Taken from the prepared record and not from the raw expression read at the start.
  String where = record.definitionExpression;
  switch (kind) {
    case Kind::kCount:
      if (FAILED(hr = ApplyOwnershipRule(instance, GetQueryTable(instance, requestedId), where))) return hr;
      MeterQuery(service, service->costPerRequestUnit[kCostQueryCount]);
      return engine->QueryRowCount(record.layerId, where.c_str(), filter, static_cast<LONG*>(out));
    case Kind::kIds: {
      if (FAILED(hr = ApplyOwnershipRule(instance, GetQueryTable(instance, requestedId), where))) return hr;
      ComPtr<IUnknown> answer;
      hr = engine->QueryRowIDs(name, record.layerId, where.c_str(), filter, 0, &answer);
      return HandOutIds(service, hr, answer, static_cast<IFIDSet**>(out));
    }
    case Kind::kData: {
      QueryResultFormat format(static_cast<int32_t>(formatCode), geometry, firstTransformation, instance->MaxRecordCount,
                               secondTransformation, true, true, false, -1, nullptr, 1, true);
      // The marker swaps the name given to the engine for a single query. It is cleared at once,
      // so that the next query on this service runs under its own name.
      const wchar_t* method = service->request.queryDataMarker ? L"MapServer::QueryData" : name;
      service->request.queryDataMarker = false;
      return RunDataQuery(service, engine, method, L"MapServer.QueryFeatureData", record.layerId, where.c_str(),
                          filter, format, false, static_cast<IUnknown**>(out));
    }
  }
  return E_UNEXPECTED;
}

}  // namespace

// The count is zeroed before the description is checked, so a refused request still leaves a
// defined value.
HRESULT Osmirex::QueryFeatureCount(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, LONG* count) {
  RequestScope scope(this);
  if (!count) return E_POINTER;
  *count = 0;
  if (!layerDescription) return E_INVALIDARG;
  return QueryDefaultLayer(this, Kind::kCount, kCount, mapName, layerDescription, filter, count);
}

HRESULT Osmirex::QueryFeatureIDs(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, IFIDSet** ids) {
  RequestScope scope(this);
  if (!ids) return E_POINTER;
  *ids = nullptr;
  if (!layerDescription) return E_INVALIDARG;
  return QueryDefaultLayer(this, Kind::kIds, kIds, mapName, layerDescription, filter, ids);
}

// The fourth argument, the client's result options, is ignored: the answer has the document's
// fixed form.
HRESULT Osmirex::QueryFeatureData(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, IUnknown*,
                                  IUnknown** result) {
  RequestScope scope(this);
  if (!result) return E_POINTER;
  *result = nullptr;
  if (!layerDescription) return E_INVALIDARG;
  return QueryDefaultLayer(this, Kind::kData, kData, mapName, layerDescription, filter, result);
}

HRESULT Osmirex::QueryFeatureCount2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, LONG* count) {
  RequestScope scope(this);
  if (!count) return E_POINTER;
  *count = 0;
  if (!layerDescription) return E_INVALIDARG;
  // The null stands for the result options, which are read only for data queries.
  return QueryDescribedLayer(this, Kind::kCount, kCount2, mapName, layerDescription, filter, nullptr, count);
}

HRESULT Osmirex::QueryFeatureIDs2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter, IFIDSet** ids) {
  RequestScope scope(this);
  if (!ids) return E_POINTER;
  *ids = nullptr;
  if (!layerDescription) return E_INVALIDARG;
  return QueryDescribedLayer(this, Kind::kIds, kIds2, mapName, layerDescription, filter, nullptr, ids);
}

HRESULT Osmirex::QueryFeatureData2(BSTR mapName, IUnknown* layerDescription, IQueryFilter* filter,
                                   IUnknown* resultOptions, IUnknown** result) {
  RequestScope scope(this);
  // With both pointers null this method answers E_INVALIDARG, where the other five answer
  // E_POINTER. Each early exit clears the marker, or it would carry over to a later query.
  if (!layerDescription) {
    request.queryDataMarker = false;
    return E_INVALIDARG;
  }
  if (!result) {
    request.queryDataMarker = false;
    return E_POINTER;
  }
  *result = nullptr;
  HRESULT hr = QueryDescribedLayer(this, Kind::kData, kData2, mapName, layerDescription, filter, resultOptions, result);
  // Needed although the data query clears the marker itself: the shared path can return earlier,
  // for instance on a refused expression or format code.
  request.queryDataMarker = false;
  return hr;
}

}  // namespace ovra
