// The statistics query of a chart series: where clause, category fields, one output
// statistic per aggregated field under a made-up name, and the ordering.
#include <Mervel/RepositoryUtil.h>

#include <cwctype>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

// Item `i` of a list, empty past its end: lists of a series need not be of one length.
std::wstring ItemOf(const std::vector<std::wstring>& list, size_t i) { return i < list.size() ? list[i] : std::wstring(); }

std::wstring Lowered(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) { return Lowered(a) == Lowered(b); }

std::wstring NewOutputName() {
  BString guid;
  Kesh::RepositoryUtil::CreateGUIDString(guid.Out(), true);
  return L"f" + std::wstring(guid.c_str() ? guid.c_str() : L"");
}

// "onStatisticField", "outStatisticFieldName", "statisticType" and, for a median, its
// percentile parameters.
void AppendStatistic(IJSONArray* statistics, const std::wstring& field, const std::wstring& outName,
                     const std::wstring& statisticType) {
  ComPtr<IJSONObject> entry;
  if (!statistics || FAILED(statistics->CreateObject(entry.GetAddressOf())) || !entry) return;
  const std::wstring lowered = Lowered(statisticType);
  PutText(entry.get(), L"onStatisticField", field.c_str());
  PutText(entry.get(), L"outStatisticFieldName", outName.c_str());
  if (lowered == L"median") {
    PutText(entry.get(), L"statisticType", L"percentile_cont");
    ComPtr<IJSONObject> parameters;
    if (SUCCEEDED(entry->CreateMemberObject(BString(L"statisticParameters"), parameters.GetAddressOf())) &&
        parameters) {
      PutNumber(parameters.get(), L"value", 0.5);
      PutText(parameters.get(), L"orderBy", L"asc");
    }
  } else {
    PutText(entry.get(), L"statisticType", lowered == L"mean" ? L"avg" : lowered.c_str());
  }
}

// An order-by entry cut at every "(" and ")"; text after the last separator is the last
// token, empty or not.
std::vector<std::wstring> Tokens(const std::wstring& entry) {
  std::vector<std::wstring> tokens(1);
  for (wchar_t c : entry) {
    if (c == L'(' || c == L')')
      tokens.emplace_back();
    else
      tokens.back() += c;
  }
  return tokens;
}

}  // namespace

std::wstring JSONSerializerRendix::ChartSeriesQuery::YText(const std::wstring& field,
                                                           const std::wstring& statisticType) const {
  if (field.empty() || statisticType.empty()) return field;
  auto found = outputNames.find(field + statisticType);
  // Without category fields there are no output statistics: the field stays itself.
  return found != outputNames.end() && !found->second.empty() ? found->second : field;
}

HRESULT JSONSerializerRendix::QueryJSONChartSeriesQuery(ICIMChartSeries* series, ITable* table,
                                                        ChartSeriesQuery* result) {
  if (!series || !result) return E_POINTER;
  *result = ChartSeriesQuery{};
  HRESULT hr = TryCreateJSONObject(result->query);
  if (FAILED(hr) || !result->query) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  IJSONObject* query = result->query.get();

  BString where = Text(series, &ICIMChartSeries::get_WhereClause);
  if (!where.IsEmpty()) PutText(query, L"where", where.c_str());
  const std::vector<std::wstring> fields = Texts(series, &ICIMChartSeries::get_Fields);
  const std::vector<std::wstring> statistics = Texts(series, &ICIMChartSeries::get_FieldAggregations);
  const std::vector<std::wstring> categories = Texts(series, &ICIMChartSeries::get_GroupFields);

  ComPtr<IJSONArray> outStatistics;
  if (!categories.empty()) {
    ComPtr<IJSONArray> groupBy;
    if (FAILED(query->CreateMemberArray(BString(L"groupByFieldsForStatistics"), groupBy.GetAddressOf())) || !groupBy ||
        FAILED(query->CreateMemberArray(BString(L"outStatistics"), outStatistics.GetAddressOf())) || !outStatistics)
      return E_OUTOFMEMORY;
    for (const std::wstring& category : categories) groupBy->AddString(BString(category.c_str()));
    for (size_t i = 0; i < fields.size(); ++i) {
      const std::wstring statisticType = ItemOf(statistics, i);
      if (statisticType.empty()) continue;
      std::wstring field = fields[i];
      if (i > 0 && field.empty() && EqualsNoCase(statisticType, L"COUNT")) {
        BString oidName;
        if (table) table->get_OIDFieldName(oidName.Out());
        field = oidName.IsEmpty() ? L"OBJECTID" : oidName.c_str();
        result->objectIdFieldName = field;
      }
      const std::wstring outName = NewOutputName();
      result->outputNames[field + statisticType] = outName;
      AppendStatistic(outStatistics.get(), field, outName, statisticType);
    }
  }

  const std::vector<std::wstring> orderBy = Texts(series, &ICIMChartSeries::get_OrderFields);
  const std::vector<double> directions = Doubles(series, &ICIMChartSeries::get_SortOrders);
  if (orderBy.empty()) return S_OK;
  ComPtr<IJSONArray> orderByFields;
  if (FAILED(query->CreateMemberArray(BString(L"orderByFields"), orderByFields.GetAddressOf())) || !orderByFields)
    return E_OUTOFMEMORY;
  for (size_t k = 0; k < orderBy.size(); ++k) {
    const std::vector<std::wstring> tokens = Tokens(orderBy[k]);
    // A plain field is written as it stands, whether or not it is a category field.
    std::wstring text = orderBy[k];
    if (tokens.size() >= 2) {
      const std::wstring key = tokens[1] + tokens[0];
      auto found = result->outputNames.find(key);
      if (found == result->outputNames.end()) {
        found = result->outputNames.emplace(key, NewOutputName()).first;
        if (outStatistics) AppendStatistic(outStatistics.get(), tokens[1], found->second, tokens[0]);
      }
      text = found->second;
    }
    // A direction missing from the list appends nothing, as an unknown one does.
    const double direction = k < directions.size() ? directions[k] : -1.0;
    if (direction == 0.0)
      text += L" ASC";
    else if (direction == 1.0)
      text += L" DESC";
    orderByFields->AddString(BString(text.c_str()));
  }
  return S_OK;
}

}  // namespace ovra
