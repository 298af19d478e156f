/*
 * Readies a client's query for the map engine and packages what the engine answers.
 * PrepareQueryInstance comes first, because FinishTableQueryClause uses the instance, and with
 * standardized queries its engine, without a check. The where clause grows in stages: SafeClause
 * converts the client's text, the table's own expression is joined to it, and the ownership rule
 * is applied to the outcome.
 */
#include "operations/QueryRequestSupport.h"

#include <climits>

#include <Carto/QueryResult.h>
#include <Qzbase/BString.h>
#include <Servimo/DynamicMapService.h>

#include "frame/TypedCreators.h"
#include "operations/DynamicDataSources.h"
#include "operations/LayerIdRemapping.h"
#include "operations/MapServerMethodFrame.h"
#include "operations/OperationMessages.h"
#include "operations/QueryFilterValidation.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {

void LogRefusedClause(Osmirex* service, const wchar_t* clause) {
  LogModuleMessage(service->Logger(), 1, service->request.methodName.c_str(), logmsg::kInvalidWhereClause,
                   clause ? clause : L"");
}

HRESULT SafeClause(Osmirex* service, ITable* table, const wchar_t* requested, String& out) {
  HRESULT hr = GetSafeWhereClauseSQL92(table, requested, out);
  if (FAILED(hr)) LogRefusedClause(service, requested);
  return hr;
}

HRESULT ApplyOwnershipRule(ServiceInstance* instance, ITable* table, String& clause) {
  if (!instance->ownershipBasedAccessControl) return S_OK;
  // The restricted clause goes into a separate string, so a failure leaves the caller's `clause`
  // as it was.
  String owned;
  HRESULT hr = RestrictWhereClauseToOwner(table, clause.c_str(), owned);
  if (FAILED(hr)) return hr;
  clause = owned;
  return S_OK;
}

HRESULT FinishTableQueryClause(ServiceInstance* instance, long id, const String& safe, String& out) {
  BString own;
  if (instance->StandardizedQueries)
    if (ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(*instance->engine, id))
      display->get_DefinitionExpression(&own);
  // Safe "A=1" with own "B=2 OR C=3" gives "(A=1) AND (B=2 OR C=3)"; without the parentheses the
  // OR would let rows past A=1. An empty safe clause is not joined, as "()" is not valid SQL.
  if (!own.IsEmpty())
    out = safe.IsEmpty() ? String(own.c_str()) : String::Format(L"(%s) AND (%s)", safe.c_str(), own.c_str());
  else
    out = safe;
  return ApplyOwnershipRule(instance, GetQueryTable(instance, id), out);
}

HRESULT PrepareQueryInstance(Osmirex* service, ServiceInstance* instance, const wchar_t* source, HRESULT missing,
                             BSTR mapName, IUnknown* request, long* layerId) {
  if (!instance || !instance->engine) {
    LogMapNotFound(service, source);
    return missing;
  }
  if (instance->AccessInternalObjects == 0) return E_ACCESSDENIED;
  DynamicMapService* engine = instance->engine.get();
  HRESULT hr = engine->RefreshDatabaseVersions(-1, nullptr, -1);
  if (FAILED(hr)) return hr;
  ServiceInstanceList& list = service->instances;
  // The emptiness test also protects front(), which is undefined on an empty list.
  if (instance->createdOnDemand && !list.instances.empty()) {
    list.currentIndex = 0;
    const DynamicMapService* first = list.instances.front()->engine.get();
    if (request) RemapLayerIDs(mapName, first, engine, request);
    if (layerId) RemapLayerID(mapName, first, engine, layerId);
  }
  return S_OK;
}

HRESULT CreateQueryResultObject(const QueryResult& answer, IUnknown** out) {
  *out = nullptr;
  ComPtr<IQueryResultSetter> setter = CreateQueryResult();
  if (!setter) return E_OUTOFMEMORY;
  HRESULT hr = setter->putref_Object(answer.result);
  if (SUCCEEDED(hr)) hr = setter->put_MimeData(answer.bytes);
  if (SUCCEEDED(hr)) hr = setter->put_Text(BString(answer.text));
  if (FAILED(hr)) return hr;
  ComPtr<IQueryResult> result = setter.As<IQueryResult>();
  // S_OK alone does not prove that an object was handed out, so callers need to test the pointer
  // too.
  if (result) *out = result.Detach();
  return S_OK;
}

void MeterQuery(Osmirex* service, double cost) {
  service->request.meteringUnits = 1;
  service->request.meteringCost = cost;
}

DynamicItemsScope::~DynamicItemsScope() {
  // The engine is borrowed, not owned, and has to outlive the scope.
  if (engine_) engine_->ClearDynamicItems();
}

}  // namespace ovra
