// What the feature, row and related-record queries share around their engine call: the
// where clause the engine receives, the result object handed to the client, metering,
// the check of client object ids and the scope that drops a request's dynamic items.
#pragma once

#include <Qzbase/String.h>
#include <Servimo/QueryRecords.h>
#include <Tabulon/FIDSet.h>
#include <Tabulon/Table.h>

class DynamicMapService;

namespace ovra {

class Osmirex;
struct ServiceInstance;

// Logs a refused where clause or definition expression (level 1, code 10849) under the
// service's current operation name.
void LogRefusedClause(Osmirex* service, const wchar_t* clause);

// `requested` in its safe form for `table` (null: its form only); a refusal is logged and
// returned.
HRESULT SafeClause(Osmirex* service, ITable* table, const wchar_t* requested, String& out);

// `clause` restricted to the rows the logged-in user owns when the instance asks for it.
HRESULT ApplyOwnershipRule(ServiceInstance* instance, ITable* table, String& clause);

// The clause a query of the layer or table `id` hands the engine, from the safe form of
// the request's expression: joined as "(safe) AND (own)" with the table's own definition
// expression when the instance uses standardized queries, then the ownership rule.
HRESULT FinishTableQueryClause(ServiceInstance* instance, long id, const String& safe, String& out);

// The instance of a query ready for the engine call: without one or without an engine
// "Failed to find the map." is logged under `source` and `missing` returned;
// E_ACCESSDENIED when the service hides its internal objects; then the engine's versions
// are refreshed. An instance created on demand resets the current index and has
// `request` (a description or null) and `*layerId` (or null) remapped onto its map.
HRESULT PrepareQueryInstance(Osmirex* service, ServiceInstance* instance, const wchar_t* source, HRESULT missing,
                             BSTR mapName, IUnknown* request, long* layerId);

// A query result object holding the engine's answer (object, bytes, text), handed out
// through IQueryResult; null in `out` when it does not answer that interface.
HRESULT CreateQueryResultObject(const QueryResult& answer, IUnknown** out);

// The request's metering: units 1 and `cost`.
void MeterQuery(Osmirex* service, double cost);

// Drops the dynamic layers and tables a request made in the engine, however it ends.
class DynamicItemsScope {
 public:
  explicit DynamicItemsScope(DynamicMapService* engine) : engine_(engine) {}
  ~DynamicItemsScope();
  DynamicItemsScope(const DynamicItemsScope&) = delete;
  DynamicItemsScope& operator=(const DynamicItemsScope&) = delete;

 private:
  DynamicMapService* engine_;
};

}  // namespace ovra
