// Output statistics and the least-squares regression of the engine.
#include "Servimo/DynamicMapService.h"

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/RecordSet.h>

#include "ResultCursor.h"
#include "ResultRows.h"
#include "StatisticsPlan.h"

using servimo::ClearResult;

namespace {

// The rows as a record set (at most `limit` rows when it is above 0).
HRESULT WriteRecordSet(const servimo::ResultRows& rows, long limit, QueryResult& result) {
  ComPtr<ICursor> cursor;
  HRESULT hr = servimo::CreateResultCursor(rows, std::wstring(), false, rows.shapeKind, nullptr, &cursor);
  if (FAILED(hr)) return hr;
  ComPtr<IFields> fields;
  ComPtr<IRecordSetInit> init;
  if (FAILED(hr = cursor->get_Fields(&fields))) return hr;
  hr = QzCreateInstance(tabulon::CLSID_RecordSet, nullptr, CLSCTX_ALL, IID_IRecordSetInit, init.OutVoid());
  if (FAILED(hr) || !init) return FAILED(hr) ? hr : E_FAIL;
  ComPtr<ITable> table;
  if (FAILED(hr = init->CreateTable(fields, &table))) return hr;
  LONG fieldCount = 0;
  fields->get_FieldCount(&fieldCount);
  // Maps the cursor's field positions to those of the new table, matched by name, so the two need
  // not agree in field order.
  std::vector<LONG> target(static_cast<size_t>(fieldCount), -1);
  for (LONG i = 0; i < fieldCount; ++i) {
    ComPtr<IField> field;
    BString name;
    if (FAILED(hr = fields->get_Field(i, &field)) || FAILED(hr = field->get_Name(name.Out())) ||
        FAILED(hr = table->FindField(name, &target[size_t(i)])))
      return hr;
  }
  int32_t stored = 0;
  ComPtr<IRow> row;
  // The limit is tested before NextRow, so with a limit of 2 a third row is not fetched. A limit
  // of 0 or less reads to the end of the cursor.
  while ((limit <= 0 || stored < limit) && (hr = cursor->NextRow(&row)) == S_OK && row) {
    ComPtr<IRow> copy;
    if (FAILED(hr = table->CreateRow(&copy))) return hr;
    for (LONG i = 0; i < fieldCount; ++i) {
      VARIANT value;
      VariantInit(&value);
      hr = row->get_Value(i, &value);
      // Empty and null values are not written, so the new row keeps what CreateRow gave it. The
      // outcome is checked after VariantClear so that a failed put still frees the value.
      if (SUCCEEDED(hr) && value.vt != VT_EMPTY && value.vt != VT_NULL) hr = copy->put_Value(target[size_t(i)], value);
      VariantClear(&value);
      if (FAILED(hr)) return hr;
    }
    if (FAILED(hr = copy->Store())) return hr;
    ++stored;
  }
  // The cursor's end arrives as a success code other than S_OK or as a null row, and passes here;
  // a failed NextRow does not.
  if (FAILED(hr)) return hr;
  ComPtr<IRecordSet> records = init.As<IRecordSet>();
  if (!records) return E_NOINTERFACE;
  // The result is filled in last, so an earlier failure leaves it without a partial record set.
  result.result = records.As<IUnknown>();
  result.recordCount = stored;
  return S_OK;
}

}  // namespace

HRESULT DynamicMapService::QueryStatistics(long id, const wchar_t* whereClause, IQueryFilter* filter, const StatisticsRequest& request,
                                           const QueryResultFormat& format, QueryResult& result) {
  ClearResult(result);
  ITable* table = Table(id);
  HRESULT hr = servimo::TableOf(table, id, result);
  if (FAILED(hr)) return hr;
  // Refused before the plan runs, so an unsupported format costs no query.
  if (format.formatCode != 0 && format.formatCode != 3)
    return servimo::Refuse(result, E_INVALIDARG,
                           L"Statistics are answered as a record set (format code 0) or JSON (3), not in format code " +
                               std::to_wstring(format.formatCode) + L".");
  servimo::StatisticsPlan plan;
  // Prepare and Run take the result themselves and their codes are returned unchanged, while a
  // failed write below goes through Failed.
  if (FAILED(hr = plan.Prepare(table, request, nullptr, result))) return hr;
  servimo::ResultRows rows;
  if (FAILED(hr = plan.Run(table, filter, whereClause, &rows, result))) return hr;
  rows.NameAfter(*this, id);
  hr = format.formatCode == 0 ? WriteRecordSet(rows, format.recordLimit, result)
                              : rows.Write(format, std::wstring(), nullptr, result);
  if (FAILED(hr)) return servimo::Failed(result, hr);
  return S_OK;
}

// Expresses the regression as three statistics over one pair of fields and hands them to
// QueryStatistics, whose format codes and record limit therefore apply here too. The answer has
// the columns Slope, Intercept and R2.
HRESULT DynamicMapService::QueryRegression(long id, const wchar_t* whereClause, const wchar_t* x, const wchar_t* y,
                                           IQueryFilter* filter, bool standardizedQueries, const QueryResultFormat& format,
                                           QueryResult& result) {
  ClearResult(result);
  ITable* table = Table(id);
  HRESULT hr = servimo::TableOf(table, id, result);
  if (FAILED(hr)) return hr;
  std::wstring xs = x ? x : L"", ys = y ? y : L"";
  if (xs.empty() || ys.empty()) return servimo::Refuse(result, E_INVALIDARG, L"The regression needs an x and a y field.");
  if (standardizedQueries) {
    // Both clauses must also pass the standardized rules.
    BString own;
    if (filter) filter->get_WhereClause(&own);
    // The filter can carry a clause of its own besides the argument, so both are checked; a
    // missing one is checked as an empty string.
    for (const wchar_t* clause : {whereClause ? whereClause : L"", own.c_str()}) {
      String checked;
      if (FAILED(hr = GdbCoreUtil::ValidateWhereClauseEx(true, nullptr, table, clause, checked))) return servimo::Failed(result, hr);
    }
  }
  StatisticsRequest request;
  // The y field comes first: x = Area and y = Price give "Price,Area". The three parts share this
  // string.
  String fields((ys + L"," + xs).c_str());
  for (auto [type, name] : {std::pair{20, L"Slope"}, std::pair{21, L"Intercept"}, std::pair{22, L"R2"}}) {
    StatisticsRequestPart part;
    part.field = fields;
    part.type = type;
    part.outName = String(name);
    request.parts.push_back(part);
  }
  return QueryStatistics(id, whereClause, filter, request, format, result);
}
