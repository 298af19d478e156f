// Analytics mode of a query: "outAnalytics" read into the engine's analytic request, the
// data source's support checked, and the window-function query or the regression run.
#pragma once

#include <string>

#include <Qzbase/IJSONObject.h>
#include <Qzbase/String.h>
#include <Servimo/AnalyticRequest.h>
#include <Servimo/QueryRecords.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/Table.h>

class DynamicMapService;

namespace ovra {

// Fills the parts, orderByFields and analyticWhere; E_INVALIDARG for every refusal.
HRESULT ParseOutAnalytics(IJSONObject* input, AnalyticRequest& request);

// The database kind of the dataset's workspace: E_INVALIDARG for null arguments, E_FAIL
// when the workspace does not tell it.
HRESULT GetWorkspaceDBMSKind(IUnknown* dataset, LONG* kind);

// False when the kind cannot be read (`name` empty) or a percentile analytic meets a
// database that has none (`name` says which).
bool CheckAnalyticsSupport(const AnalyticRequest& request, IUnknown* dataset, String& name);

// Whether the database computes the regression as statistics itself.
bool SupportsNativeRegression(IUnknown* dataset);

// What the analytics mode needs from the query core.
struct AnalyticsQuery {
  DynamicMapService* engine = nullptr;
  long id = -1;
  const wchar_t* definitionExpression = nullptr;
  IQueryFilter* filter = nullptr;
  IJSONObject* input = nullptr;
  ITable* table = nullptr;                // the queried table (its dataset for the checks)
  IFeatureClass* featureClass = nullptr;  // may be null for a standalone table
  bool standardizedQueries = false;
};

// Runs the analytics mode. On success S_OK, `result` holds the engine's answer and `units`
// the metering units; any failure is answered in the response (`HandleError`) and its
// code returned.
HRESULT RunQueryAnalytics(const AnalyticsQuery& query, const QueryResultFormat& format, QueryResult& result,
                          long* units, IJSONObject** responseProperties, VARIANT* response);

}  // namespace ovra
