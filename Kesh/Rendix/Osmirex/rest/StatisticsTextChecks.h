// Request texts of statistics and analytics checked before they reach the engine: field
// names against the table, order-by lists by the geodatabase's sanitizer, having and
// analytic where clauses by the where-clause grammar (with aggregates in the having clause).
#pragma once

#include <Servimo/AnalyticRequest.h>
#include <Servimo/StatisticsRequest.h>
#include <Tabulon/Table.h>

namespace ovra {

// E_INVALIDARG, with error info naming the text, for a statistic field, group-by field,
// percentile order or having clause that does not pass; the order-by keeps only the
// table's fields and the output names. `table` null checks names for form only.
HRESULT CheckStatisticsTexts(ITable* table, StatisticsRequest& request);

// The same for analytic fields, partitions, window orders, the row order (table fields and
// output names) and the analytic where clause.
HRESULT CheckAnalyticTexts(ITable* table, AnalyticRequest& request, const StatisticsRequest* statistics);

}  // namespace ovra
