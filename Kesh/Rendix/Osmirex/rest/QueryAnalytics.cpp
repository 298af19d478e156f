#include "rest/QueryAnalytics.h"

#include <cwctype>
#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/RESTSupport.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/StatisticsRequest.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/SqlParse.h>
#include <Tabulon/Workspace.h>
#include <ole/comptr.h>

#include "rest/OutputStatistics.h"
#include "rest/RequestFrame.h"
#include "rest/StatisticsTextChecks.h"

namespace ovra {
namespace {

using RESTSupport::HandleError;
using RESTSupport::RESTError;

constexpr int32_t kPercentileCont = 7;
constexpr int32_t kPercentileDisc = 8;
constexpr int32_t kNtile = 16;
constexpr LONG kKindWithoutPercentiles = 5;

bool Same(const BString& text, const wchar_t* keyword) {
  const wchar_t* a = text.c_str();
  const wchar_t* b = keyword;
  for (; *a && *b; ++a, ++b) {
    if (std::towupper(*a) != std::towupper(*b)) return false;
  }
  return *a == *b;
}

ComPtr<IJSONObject> Child(IJSONObject* object, const wchar_t* name) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!object || FAILED(object->GetChild(BString(name), child.GetAddressOf(), &found)) || !found) return nullptr;
  return child;
}

bool ReadNumber(IJSONObject* object, const wchar_t* name, double* value) {
  double v = 0.0;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (!object || FAILED(object->GetDouble(BString(name), &v, &found)) || !found) return false;
  *value = v;
  return true;
}

HRESULT ReadPreceding(IJSONObject* extent, AnalyticRequestPart& part) {
  part.boundaryForm = false;
  ComPtr<IJSONObject> preceding = Child(extent, L"PRECEDING");
  BString type;
  if (!preceding || !ReadText(preceding, L"type", type) || type.IsEmpty()) return E_INVALIDARG;
  if (Same(type, L"UNBOUNDED")) {
    part.startKind = 0;
  } else if (Same(type, L"CURRENT_ROW")) {
    part.startKind = 2;
  } else if (Same(type, L"NUMERIC_CONSTANT")) {
    part.startKind = 1;
    LONG value = 0;
    if (!ReadLong(preceding, L"value", &value)) return E_INVALIDARG;
    part.startValue = value;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT ReadBoundary(IJSONObject* extent, AnalyticRequestPart& part) {
  ComPtr<IJSONObject> boundary = Child(extent, L"BOUNDARY");
  BString start, end;
  if (!boundary || !ReadText(boundary, L"start", start) || start.IsEmpty() || !ReadText(boundary, L"end", end) ||
      end.IsEmpty())
    return E_INVALIDARG;
  if (Same(start, L"UNBOUNDED_PRECEDING")) part.startKind = 0;
  else if (Same(start, L"CURRENT_ROW")) part.startKind = 2;
  else if (Same(start, L"NUMERIC_PRECEDING")) part.startKind = 1;
  else return E_INVALIDARG;
  if (Same(end, L"UNBOUNDED_FOLLOWING")) part.endKind = 3;
  else if (Same(end, L"CURRENT_ROW")) part.endKind = 2;
  else if (Same(end, L"NUMERIC_FOLLOWING")) part.endKind = 4;
  else return E_INVALIDARG;
  LONG value = 0;
  if (part.startKind == 1) {
    if (!ReadLong(boundary, L"startValue", &value)) return E_INVALIDARG;
    part.startValue = value;
  }
  if (part.endKind == 4) {
    if (!ReadLong(boundary, L"endValue", &value)) return E_INVALIDARG;
    part.endValue = value;
  }
  return S_OK;
}

HRESULT ReadWindowFrame(IJSONObject* frame, AnalyticRequestPart& part) {
  BString type;
  ReadText(frame, L"type", type);
  if (Same(type, L"ROWS")) part.frameType = 1;
  else if (Same(type, L"RANGE")) part.frameType = 2;
  else return E_INVALIDARG;
  ComPtr<IJSONObject> extent = Child(frame, L"extent");
  if (!extent) return E_INVALIDARG;
  BString extentType;
  ReadText(extent, L"extentType", extentType);
  if (Same(extentType, L"PRECEDING")) return ReadPreceding(extent, part);
  if (Same(extentType, L"BOUNDARY")) return ReadBoundary(extent, part);
  return E_INVALIDARG;
}

HRESULT ReadParameters(IJSONObject* parameters, AnalyticRequestPart& part) {
  ReadNumber(parameters, L"value", &part.value);
  BString text;
  if (ReadText(parameters, L"orderBy", text)) part.orderBy = String(text.c_str());
  if (ReadText(parameters, L"partitionBy", text)) part.partitionBy = String(text.c_str());
  LONG offset = 1;
  ReadLong(parameters, L"offset", &offset);
  if (part.type == kNtile) part.field = ReadText(parameters, L"nTileExpression", text) ? String(text.c_str()) : String();
  part.offset = offset < 1 ? 1 : offset;
  if (part.orderBy.IsEmpty()) return S_OK;
  ComPtr<IJSONObject> frame = Child(parameters, L"windowFrame");
  return frame ? ReadWindowFrame(frame, part) : S_OK;
}

ComPtr<IWorkspace> WorkspaceOf(IUnknown* dataset) {
  ComPtr<IDataset> data = ComPtr<IUnknown>(dataset).As<IDataset>();
  ComPtr<IWorkspace> workspace;
  if (!data || FAILED(data->get_Workspace(workspace.GetAddressOf()))) return nullptr;
  return workspace;
}

HRESULT RunRegression(const AnalyticsQuery& query, IJSONObject* element, const QueryResultFormat& format,
                      QueryResult& result, long* units, IJSONObject** responseProperties, VARIANT* response) {
  BString expression;
  ReadText(element, L"onAnalyticField", expression);
  if (expression.IsEmpty())
    return HandleError(400, L"Invalid query parameters. onAnalyticField is required.", responseProperties, response);
  // The special fields come from a feature class; a standalone table has none to give.
  if (!query.featureClass) return HandleError(RESTError::InvalidArgs, responseProperties, response);
  std::vector<std::wstring> special = GdbCoreUtil::GetSpecialFields(query.featureClass);
  String placeholders = GdbCoreUtil::ReplaceSpecialFields(expression.c_str(), special, true);
  std::vector<SqlParse::SelectItem> items;
  if (FAILED(SqlParse::ParseSelectList(placeholders.c_str(), &items)))
    return HandleError(RESTError::InvalidArgs, responseProperties, response);
  if (items.size() != 2)
    return HandleError(400, L"Invalid query parameters. Two analytic fields are required.", responseProperties,
                       response);
  String x = GdbCoreUtil::ReplaceSpecialFields(items[0].column.c_str(), special, false);
  String y = GdbCoreUtil::ReplaceSpecialFields(items[1].column.c_str(), special, false);
  // Each item must be a field of the layer, the same check as every other analytic field.
  StatisticsRequest check;
  check.parts.resize(2);
  check.parts[0].type = check.parts[1].type = 1;
  check.parts[0].field = x;
  check.parts[1].field = y;
  if (x.IsEmpty() || y.IsEmpty() || FAILED(CheckStatisticsTexts(query.table, check)))
    return HandleError(RESTError::InvalidArgs, responseProperties, response);
  HRESULT hr = S_OK;
  if (SupportsNativeRegression(query.table)) {
    StatisticsRequest request;
    const wchar_t* names[] = {L"Slope", L"Intercept", L"R2"};
    for (int i = 0; i < 3; ++i) {
      StatisticsRequestPart part;
      part.field = String((std::wstring(y.c_str()) + L"," + x.c_str()).c_str());
      part.type = 20 + i;
      part.outName = String(names[i]);
      request.parts.push_back(part);
    }
    hr = query.engine->QueryStatistics(query.id, query.definitionExpression, query.filter, request, format, result);
  } else {
    hr = query.engine->QueryRegression(query.id, query.definitionExpression, x.c_str(), y.c_str(), query.filter,
                                       query.standardizedQueries, format, result);
  }
  if (FAILED(hr)) return HandleError(hr, responseProperties, response);
  if (units) *units = 3;
  return S_OK;
}

}  // namespace

HRESULT ParseOutAnalytics(IJSONObject* input, AnalyticRequest& request) {
  if (!input) return E_INVALIDARG;
  ComPtr<IJSONArray> analytics;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input->GetArray(BString(L"outAnalytics"), analytics.GetAddressOf(), &found)) || !found || !analytics)
    return E_INVALIDARG;
  LONG count = 0;
  if (FAILED(analytics->GetCount(&count))) return E_INVALIDARG;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> element;
    found = VARIANT_FALSE;
    HRESULT hr = analytics->GetObject(i, element.GetAddressOf(), &found);
    // An element that is no object is a bad request, whatever the read answered.
    if (FAILED(hr) || !found || !element) return FAILED(hr) ? hr : E_INVALIDARG;
    AnalyticRequestPart part;
    BString text;
    if (!ReadText(element, L"analyticType", text) || FAILED(ParseStatisticType(text.c_str(), &part.type)))
      return E_INVALIDARG;
    if (ReadText(element, L"onAnalyticField", text)) part.field = String(text.c_str());
    if (ReadText(element, L"outAnalyticFieldName", text)) part.outName = String(text.c_str());
    if (ComPtr<IJSONObject> parameters = Child(element, L"analyticParameters")) {
      hr = ReadParameters(parameters, part);
      if (FAILED(hr)) return hr;
    }
    request.parts.push_back(part);
  }
  BString text;
  if (ReadText(input, L"orderByFields", text)) request.orderByFields = String(text.c_str());
  if (ReadText(input, L"analyticWhere", text)) request.analyticWhere = String(text.c_str());
  return S_OK;
}

HRESULT GetWorkspaceDBMSKind(IUnknown* dataset, LONG* kind) {
  if (!dataset || !kind) return E_INVALIDARG;
  ComPtr<IWorkspace> workspace = WorkspaceOf(dataset);
  ComPtr<IDatabaseConnectionInfo> connection = workspace ? workspace.As<IDatabaseConnectionInfo>() : nullptr;
  if (!connection) return E_FAIL;
  return connection->get_DBMSKind(kind);
}

bool CheckAnalyticsSupport(const AnalyticRequest& request, IUnknown* dataset, String& name) {
  LONG kind = -1;
  if (FAILED(GetWorkspaceDBMSKind(dataset, &kind))) return false;
  if (kind != kKindWithoutPercentiles) return true;
  for (const auto& part : request.parts) {
    if (part.type == kPercentileCont || part.type == kPercentileDisc) {
      name = String(L"Percentile_cont/Percentile_disc");
      return false;
    }
  }
  return true;
}

bool SupportsNativeRegression(IUnknown* dataset) {
  LONG kind = -1;
  if (FAILED(GetWorkspaceDBMSKind(dataset, &kind))) return false;
  return kind == 1 || kind == 4 || kind == 5 || kind == 7 || kind == 14;
}

HRESULT RunQueryAnalytics(const AnalyticsQuery& query, const QueryResultFormat& format, QueryResult& result,
                          long* units, IJSONObject** responseProperties, VARIANT* response) {
  if (units) *units = 0;
  if (!query.engine || !query.input) return HandleError(RESTError::InvalidArgs, responseProperties, response);
  ComPtr<IJSONArray> analytics;
  VARIANT_BOOL found = VARIANT_FALSE;
  query.input->GetArray(BString(L"outAnalytics"), analytics.GetAddressOf(), &found);
  LONG count = 0;
  if (analytics) analytics->GetCount(&count);
  if (count == 1) {
    ComPtr<IJSONObject> element;
    found = VARIANT_FALSE;
    BString type;
    if (SUCCEEDED(analytics->GetObject(0, element.GetAddressOf(), &found)) && found && element &&
        ReadText(element, L"analyticType", type) && Same(type, L"LinRegR2"))
      return RunRegression(query, element, format, result, units, responseProperties, response);
  }

  AnalyticRequest request;
  HRESULT hr = ParseOutAnalytics(query.input, request);
  if (FAILED(hr)) return HandleError(hr, responseProperties, response);
  String name;
  if (!CheckAnalyticsSupport(request, query.table, name)) {
    // An unreadable database kind leaves the name empty: " not supported.".
    String message = String::Format(L"%s not supported.", name.c_str());
    return HandleError(500, message.c_str(), responseProperties, response);
  }
  StatisticsRequest statistics;
  ComPtr<IJSONArray> outStatistics;
  found = VARIANT_FALSE;
  if (SUCCEEDED(query.input->GetArray(BString(L"outStatistics"), outStatistics.GetAddressOf(), &found)) && found &&
      outStatistics) {
    request.hasStatistics = true;
    hr = ParseOutStatistics(query.input, query.featureClass, statistics);
    if (FAILED(hr)) return HandleError(hr, responseProperties, response);
    statistics.orderBy = String();
  }
  if ((request.hasStatistics && FAILED(CheckStatisticsTexts(query.table, statistics))) ||
      FAILED(CheckAnalyticTexts(query.table, request, request.hasStatistics ? &statistics : nullptr)))
    return HandleError(RESTError::InvalidArgs, responseProperties, response);
  hr = query.engine->QueryAnalytic(query.id, query.definitionExpression, query.filter, request, statistics, format,
                                   result);
  if (FAILED(hr)) return HandleError(hr, responseProperties, response);
  if (units) *units = static_cast<long>(statistics.parts.size() + request.parts.size());
  return S_OK;
}

}  // namespace ovra
