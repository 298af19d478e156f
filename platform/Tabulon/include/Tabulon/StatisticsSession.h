// Order-by sanitizing and output statistics over a table.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

#include "Tabulon/Table.h"
#include "Tabulon/Workspace.h"

class StatisticsSession {
 public:
  enum StatisticType { kCount, kSum, kMin, kMax, kAvg, kStddev, kVar };
  struct Statistic {
    StatisticType type;
    std::wstring field;  // "*" counts rows for kCount
    std::wstring outName;
  };
  struct Result {
    std::vector<std::wstring> names;  // group-by fields, then the statistics' out names
    std::vector<std::vector<Variant>> rows;  // one per group, groups in ascending order
  };

  // Keeps the items "name [ASC|DESC]" whose name `fieldExists` accepts (or that name an
  // output statistic, or an alias of `aliasMap`, which is replaced by its field), drops
  // every other item, and returns the kept items joined with ", ", prefixed by "ORDER BY "
  // when the clause had it. Empty when nothing is kept. A null `fieldExists`
  // accepts every well-formed name. `workspace`, `standardized` and `table` may be
  // null/false; names are checked by `fieldExists`, or by `table` when that is null.
  static String SanitizeOrderByClause(const wchar_t* clause, IWorkspace* workspace, bool standardized,
                                      const std::function<bool(const wchar_t*)>& fieldExists,
                                      const std::vector<Statistic>* statistics,
                                      const std::map<std::wstring, std::wstring>* aliasMap, ITable* table);

  // True when the clause is "[ORDER BY] name [ASC|DESC], ..." with well-formed names only.
  static bool IsPlainOrderByClause(const wchar_t* clause);

  // Statistics of the rows of `table` that pass `filter` (may be null), grouped by
  // `groupBy` fields. Count ignores nulls of its field; stddev and var are the sample
  // forms (n - 1). Unknown fields fail with E_INVALIDARG naming them; sum, avg, stddev and
  // var need numeric fields.
  static HRESULT Compute(ITable* table, IQueryFilter* filter, const std::vector<Statistic>& statistics,
                         const std::vector<std::wstring>& groupBy, Result* result);
};
