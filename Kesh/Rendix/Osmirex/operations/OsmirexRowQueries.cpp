// The row queries of a standalone table (or a layer): data, count and ids. Every road
// builds the engine's where clause the same way (safe form, the table's own expression
// under standardized queries, ownership), so the count, ids and rows of one request agree.
#include <optional>

#include <Carto/RequestDescriptions.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/DynamicMapService.h>

#include "operations/MapServerMethodFrame.h"
#include "operations/PrepareRequestDescriptions.h"
#include "operations/QueryFilterValidation.h"
#include "operations/QueryRequestSupport.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {
namespace {

constexpr wchar_t kData[] = L"Osmirex::QueryData";
constexpr wchar_t kCount[] = L"Osmirex::QueryRowCount";
constexpr wchar_t kIds[] = L"Osmirex::QueryRowIDs";

// The id and definition expression of a table description, else of a layer description
// (id -1 and no expression for neither).
void ReadDescription(IUnknown* description, IStandaloneTableDescription* table, long* id, BString& expression) {
  LONG value = -1;
  if (table) {
    table->get_ID(&value);
    table->get_DefinitionExpression(expression.Out());
  } else if (ComPtr<ILayerDescription> layer = ComPtr<IUnknown>(description).As<ILayerDescription>()) {
    layer->get_ID(&value);
    layer->get_DefinitionExpression(expression.Out());
  }
  *id = value;
}

// The steps every row query takes between the instance and the engine call: the safe
// form of the description's expression, the description's data source, the filter, and
// the finished clause.
HRESULT PrepareRowQuery(Osmirex* service, ServiceInstance* instance, const wchar_t* name,
                        IStandaloneTableDescription* table, long id, const BString& expression, IQueryFilter* filter,
                        String& where) {
  String safe;
  HRESULT hr = SafeClause(service, GetQueryTable(instance, id), expression.c_str(), safe);
  if (FAILED(hr)) return ReportComError(service, hr, IID_IMapServer, name);
  DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager();
  if (!manager) return E_POINTER;
  if (table && FAILED(hr = PrepareTableDescription(table, instance, manager, name, service->Logger()))) return hr;
  if (FAILED(hr = ValidateQueryFilter(service, instance, id, filter, true)))
    return ReportComError(service, hr, IID_IMapServer, name);
  return FinishTableQueryClause(instance, id, safe, where);
}

// The instance of a row query's map, leased for the request, and the table id and
// definition expression its description names.
struct RowQuery {
  RowQuery(Osmirex* service, BSTR mapName) : lease(InstanceForMap(service, mapName), &service->instances) {}
  // Checks the instance (`missing` when there is none) and reads the description.
  HRESULT Open(Osmirex* service, const wchar_t* name, HRESULT missing, BSTR mapName, IUnknown* description,
               IStandaloneTableDescription* table) {
    HRESULT hr = PrepareQueryInstance(service, lease.Instance(), name, missing, mapName, description, nullptr);
    if (FAILED(hr)) return hr;
    ReadDescription(description, table, &id, expression);
    return S_OK;
  }
  // Keeps the engine's dynamic items for the rest of the request and builds the clause of
  // the engine call.
  HRESULT Prepare(Osmirex* service, const wchar_t* name, IStandaloneTableDescription* table, IQueryFilter* filter,
                  String& where) {
    dynamicItems.emplace(lease.Instance()->engine.get());
    return PrepareRowQuery(service, lease.Instance(), name, table, id, expression, filter, where);
  }

  ServiceInstanceLease lease;
  long id = -1;
  BString expression;
  std::optional<DynamicItemsScope> dynamicItems;
};

}  // namespace

HRESULT Osmirex::QueryData(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, IUnknown* resultOptions,
                           IUnknown** result) {
  RequestScope scope(this);
  if (!result) return E_POINTER;
  *result = nullptr;
  if (!tableDescription) return E_INVALIDARG;
  CurrentOperationScope operation(this, kData);
  if (ComPtr<ILayerDescription> layer = ComPtr<IUnknown>(tableDescription).As<ILayerDescription>()) {
    request.queryDataMarker = true;
    return QueryFeatureData2(mapName, tableDescription, filter, resultOptions, result);
  }
  ComPtr<IStandaloneTableDescription> table = ComPtr<IUnknown>(tableDescription).As<IStandaloneTableDescription>();
  if (!table) return E_INVALIDARG;
  LONG formatCode = 0;
  if (ComPtr<IQueryResultOptions> options = ComPtr<IUnknown>(resultOptions).As<IQueryResultOptions>())
    options->get_Format(&formatCode);
  if (formatCode < 0 || formatCode > 4) return E_INVALIDARG;

  RowQuery query(this, mapName);
  HRESULT hr = query.Open(this, kData, E_INVALIDARG, mapName, tableDescription, table);
  if (FAILED(hr)) return hr;
  ServiceInstance* instance = query.lease.Instance();
  const long id = query.id;
  if (!GetQueryTable(instance, id)) return E_INVALIDARG;
  DynamicMapService* engine = instance->engine.get();
  String where;
  if (FAILED(hr = query.Prepare(this, kData, table, filter, where))) return hr;

  QueryResultFormat format(formatCode, false, nullptr, instance->MaxRecordCount, nullptr, true, true, false, -1,
                           nullptr, 1, true);
  QueryResult answer;
  hr = engine->QueryData(kData, id, where.c_str(), filter, format, static_cast<IMapServer*>(this), answer, true);
  if (FAILED(hr)) return ReportComError(this, hr, IID_IMapServer, kData);
  MeterQuery(this, answer.recordCount * costPerQueryObject);
  return CreateQueryResultObject(answer, result);
}

HRESULT Osmirex::QueryRowCount(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, LONG* count) {
  RequestScope scope(this);
  if (!count) return E_POINTER;
  *count = 0;
  CurrentOperationScope operation(this, kCount);
  if (tableDescription && ComPtr<IUnknown>(tableDescription).As<ILayerDescription>())
    return QueryFeatureCount2(mapName, tableDescription, filter, count);
  ComPtr<IStandaloneTableDescription> table;
  if (tableDescription) table = ComPtr<IUnknown>(tableDescription).As<IStandaloneTableDescription>();
  if (!table) return E_INVALIDARG;
  HRESULT hr = CheckLayerDefinitionExpression(this, tableDescription);
  if (FAILED(hr)) return ReportComError(this, hr, IID_IMapServer, kCount);

  RowQuery query(this, mapName);
  if (FAILED(hr = query.Open(this, kCount, E_FAIL, mapName, tableDescription, table))) return hr;
  ServiceInstance* instance = query.lease.Instance();
  const long id = query.id;
  DynamicMapService* engine = instance->engine.get();
  String where;
  if (FAILED(hr = query.Prepare(this, kCount, table, filter, where))) return hr;
  MeterQuery(this, costPerRequestUnit[kCostQueryCount]);
  return engine->QueryRowCount(id, where.c_str(), filter, count);
}

HRESULT Osmirex::QueryRowIDs(BSTR mapName, IUnknown* tableDescription, IQueryFilter* filter, ILongArray** ids) {
  RequestScope scope(this);
  if (!ids) return E_POINTER;
  *ids = nullptr;
  if (!tableDescription) return E_INVALIDARG;
  CurrentOperationScope operation(this, kIds);
  // Any description is read as a table's: a layer's is answered here too.
  ComPtr<IStandaloneTableDescription> table = ComPtr<IUnknown>(tableDescription).As<IStandaloneTableDescription>();
  RowQuery query(this, mapName);
  HRESULT hr = query.Open(this, kIds, E_FAIL, mapName, tableDescription, table);
  if (FAILED(hr)) return hr;
  ServiceInstance* instance = query.lease.Instance();
  const long id = query.id;
  DynamicMapService* engine = instance->engine.get();
  String where;
  if (FAILED(hr = query.Prepare(this, kIds, table, filter, where))) return hr;

  ComPtr<IUnknown> answer;
  hr = engine->QueryRowIDs(kIds, id, where.c_str(), filter, 1, &answer);
  if (ComPtr<IFIDSet> set = answer.As<IFIDSet>()) {
    LONG found = 0;
    set->Count(&found);
    MeterQuery(this, found * costPerQueryObject);
  }
  *ids = answer.As<ILongArray>().Detach();
  return hr;
}

}  // namespace ovra
