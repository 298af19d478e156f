// Summary statistics over the rows of a layer or standalone table.
#include <Carto/RequestDescriptions.h>
#include <Carto/StatisticsDescriptions.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/RecordSet.h>

#include "operations/MapServerInfoBuilder.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/QueryFilterValidation.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "service/RestoreScopes.h"

namespace ovra {
namespace {

constexpr wchar_t kLogContext[] = L"Osmirex::QueryDataStatistics";

// The id and definition expression of a layer or table description; false for any other
// object.
bool ReadDescription(IUnknown* description, LONG* id, BString& expression) {
  ComPtr<ILayerDescription> layer;
  ComPtr<IStandaloneTableDescription> table;
  // The layer interface is tried first, so an object that offered both would be read as a layer.
  if (SUCCEEDED(layer.QueryFrom(description)) && layer) {
    layer->get_ID(id);
    layer->get_DefinitionExpression(expression.Out());
    return true;
  }
  if (SUCCEEDED(table.QueryFrom(description)) && table) {
    table->get_ID(id);
    table->get_DefinitionExpression(expression.Out());
    return true;
  }
  return false;
}

// The engine's parts of the client's statistic descriptions, in order, with the
// request's order-by and group-by fields. E_INVALIDARG without descriptions.
HRESULT BuildStatisticsRecord(IUnknown* client, StatisticsRequest& record, LONG* count) {
  ComPtr<IStatisticsRequest> request;
  // The result of QueryFrom is not tested on its own; a client object of another kind leaves
  // `request` null and is turned down below.
  request.QueryFrom(client);
  ComPtr<IStatisticDescriptions> descriptions;
  if (!request || FAILED(request->get_StatisticDescriptions(&descriptions)) || !descriptions) return E_INVALIDARG;
  HRESULT hr = descriptions->get_Count(count);
  if (FAILED(hr)) return hr;
  record.parts.reserve(static_cast<size_t>(*count));
  for (LONG i = 0; i < *count; ++i) {
    ComPtr<IStatisticDescription> description;
    // A null element is an error even when the call succeeded, so success is turned into
    // E_INVALIDARG here and a real failure code is kept.
    if (FAILED(hr = descriptions->get_Element(i, &description)) || !description) return FAILED(hr) ? hr : E_INVALIDARG;
    BString field, output;
    LONG type = -1;
    description->get_StatisticFieldName(field.Out());
    // A type that cannot be read goes on as -1 and does not end the loop, so the parts still match
    // the client's descriptions one to one.
    if (FAILED(description->get_StatisticType(&type))) type = -1;
    description->get_OutStatisticFieldName(output.Out());
    record.parts.push_back({String(field.c_str()), type, String(output.c_str()), 0.0, String()});
  }
  BString orderBy, groupBy;
  request->get_OrderByFields(orderBy.Out());
  request->get_GroupByFields(groupBy.Out());
  record.orderBy = String(orderBy.c_str());
  record.groupBy = String(groupBy.c_str());
  return S_OK;
}

}  // namespace

// The where clause is put together in steps: the description's expression, then the layer's
// default expression, then the owner restriction. It reaches the engine beside the client's
// filter, which is validated separately and not merged into the clause.
HRESULT Osmirex::QueryDataStatistics(BSTR mapName, IUnknown* tableDescription, IUnknown* statisticsRequest,
                                     IQueryFilter* filter, IUnknown** result) {
  RequestScope scope(this);
  if (!tableDescription || !statisticsRequest || !result) return E_POINTER;
  *result = nullptr;
  CurrentOperationScope operation(this, kLogContext);
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) {
    LogMapNotFound(this, kLogContext);
    return E_FAIL;
  }
  DynamicMapService* engine = instance->engine.get();
  engine->RefreshDatabaseVersions(-1, nullptr, -1);
  ResetViewScope reset(instance);
  HRESULT built = S_OK;
  // Neither the returned description nor `built` is read, so a failure here does not end the
  // query.
  GetCachedMapServerInfo(this, instance, true, &built);

  LONG id = -1;
  BString expression;
  if (!ReadDescription(tableDescription, &id, expression)) return E_INVALIDARG;
  ComPtr<ITable> table = GetQueryTable(instance, id);

  String where;
  HRESULT hr = S_OK;
  // Only the expression sent by the client goes through this conversion; an empty one skips it and
  // leaves `where` empty.
  if (!expression.IsEmpty() && FAILED(hr = GetSafeWhereClauseSQL92(table.get(), expression.c_str(), where))) return hr;
  // The layer's own expression is joined to the client's, so the client can narrow the rows but
  // not widen them. The parentheses matter because AND binds tighter than OR: "A = 1 OR B = 2"
  // with "C = 3" has to become "(A = 1 OR B = 2) AND (C = 3)".
  if (instance->StandardizedQueries) {
    LayerDescription defaults;
    if (engine->QueryDefaultLayerDescription(id, defaults) && !defaults.definitionExpression.IsEmpty()) {
      where = where.IsEmpty() ? defaults.definitionExpression
                              : String::Format(L"(%s) AND (%s)", defaults.definitionExpression.c_str(), where.c_str());
    }
  }
  if (FAILED(hr = ValidateQueryFilter(this, instance, id, filter, true)))
    return ReportComError(this, hr, IID_IMapServer, kLogContext);

  StatisticsRequest record;
  LONG statistics = 0;
  if (FAILED(hr = BuildStatisticsRecord(statisticsRequest, record, &statistics))) return hr;

  // This comes last so that the restriction is built from the complete clause. When no restriction
  // applies, `where` stays as it was.
  if (instance->ownershipBasedAccessControl) {
    String owned;
    bool restricted = false;
    if (FAILED(hr = RestrictWhereClauseToOwner(table.get(), where.c_str(), owned, nullptr, &restricted))) return hr;
    if (restricted) where = owned;
  }

  QueryResultFormat format(0, false, nullptr, instance->MaxRecordCount, nullptr, true, true, false, -1, nullptr, 1,
                           true);
  QueryResult answer;
  hr = engine->QueryStatistics(id, where.c_str(), filter, record, format, answer);
  // Metered whatever the engine answered.
  MeteringOperationName = BString(L"queryStatistics");
  // Units count the statistics asked for, not the rows returned: 3 statistics give 3 units and 3
  // times the rate. Requests turned down before the engine call are not metered.
  request.meteringUnits = statistics;
  request.meteringCost = statistics * costPerStatisticsObject;
  ComPtr<IRecordSet> records;
  // Without a result `records` stays null, and the caller gets a null pointer along with the
  // engine's code.
  if (answer.result) records.QueryFrom(answer.result.get());
  *result = records.As<IUnknown>().Detach();
  return hr;
}

}  // namespace ovra
