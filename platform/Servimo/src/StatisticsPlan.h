// What a statistics request reads of each row and how it folds the rows into groups:
// checked against the table once, then fed the rows of one cursor.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <Qzbase/BString.h>
#include <Servimo/QueryRecords.h>
#include <Servimo/StatisticsRequest.h>
#include <Tabulon/Table.h>

#include "ResultRows.h"
#include "StatisticAccumulator.h"

namespace servimo {

// Sets the filter's where clause to the definition expression joined with its own, and
// its sub-fields, for one query; the caller's filter gets its texts back at the end. Its
// order-by clause names the grouped rows' fields, so the row search goes without it.
class QueryFilterScope {
 public:
  ~QueryFilterScope();
  HRESULT Open(IQueryFilter* filter, const wchar_t* definitionExpression, const std::wstring& subFields);
  IQueryFilter* get() const { return filter_.get(); }

 private:
  ComPtr<IQueryFilter> filter_;
  BString where_, subFields_, postfix_;
  bool restore_ = false;
};

// The table of a layer or table id, or a refusal naming the id.
HRESULT TableOf(ITable* table, long id, QueryResult& result);

class StatisticsPlan {
 public:
  // Checks the parts, the group-by fields and the having and order-by clauses against
  // `table`. `keyColumn` (for cells) replaces the group-by fields by one key of its own.
  HRESULT Prepare(ITable* table, const StatisticsRequest& request, const ResultColumn* keyColumn, QueryResult& result);
  // The fields the cursor must read, comma separated.
  std::wstring SubFields() const;
  bool NeedsShape() const { return needsShape_; }
  // Finds the fields in the cursor's rows.
  HRESULT Bind(ICursor* cursor, QueryResult& result);
  // Opens the rows of `table` that pass `filter` and `whereClause` (through `scope`, which
  // must outlive the cursor) with the plan's fields, and binds the cursor.
  HRESULT Open(ITable* table, IQueryFilter* filter, const wchar_t* whereClause, QueryFilterScope& scope,
               ComPtr<ICursor>& cursor, QueryResult& result);
  // Folds every row of `table` that passes `filter` and `whereClause` in and finishes.
  HRESULT Run(ITable* table, IQueryFilter* filter, const wchar_t* whereClause, ResultRows* rows, QueryResult& result);
  // Folds `row` into its group; `key` is the cell key when the plan has a key column.
  void Add(IRow* row, const Variant* key = nullptr, IGeometry* keyShape = nullptr);
  // The groups (ascending by key) with their statistics, after the having clause and in
  // the order of the order-by clause.
  HRESULT Finish(ResultRows* rows, QueryResult& result);
  size_t PartCount() const { return parts_.size(); }

 private:
  struct Part {
    int type;
    std::wstring field, xField, outName;
    long valueIndex = -1, xIndex = -1;
    bool countRows = false, pointCount = false, hidden = false;
    double percentile = 0;
    bool descending = false;
    long outType;
  };
  struct Group {
    std::vector<StatisticAccumulator> values;
    ComPtr<IGeometry> shape;
  };
  struct KeyLess {
    bool operator()(const std::vector<Variant>& a, const std::vector<Variant>& b) const;
  };
  HRESULT AddPart(ITable* table, const StatisticsRequestPart& part, bool hidden, QueryResult& result);
  HRESULT RewriteHaving(ITable* table, const std::wstring& having, QueryResult& result);

  std::vector<Part> parts_;
  std::vector<ResultColumn> keys_;
  std::vector<long> keyIndex_;
  bool cellKey_ = false, needsShape_ = false;
  std::wstring shapeField_, having_, orderBy_;
  long shapeIndex_ = -1;
  std::map<std::vector<Variant>, Group, KeyLess> groups_;
};

}  // namespace servimo
