// The statistics (with binning) and analytics modes of the query core.
#include <Qzbase/BString.h>
#include <Qzbase/RESTSupport.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/StatisticsRequest.h>
#include <ole/comptr.h>

#include "rest/ExceedsLimit.h"
#include "rest/OutputStatistics.h"
#include "rest/QueryAnalytics.h"
#include "rest/QueryOperation.h"
#include "rest/RequestFrame.h"
#include "rest/StatisticsTextChecks.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using RESTSupport::HandleError;
using RESTSupport::RESTError;

constexpr int32_t kFormatJson = 3;
constexpr int32_t kFormatPbf = 9;

// The engine's bytes as the answer, tagged as a JSON body; the core adds the properties.
HRESULT AnswerResultBytes(const QueryResult& result, VARIANT* response) {
  if (!result.bytes || !response) return E_FAIL;
  SAFEARRAY* copy = nullptr;
  HRESULT hr = SafeArrayCopy(result.bytes, &copy);
  if (FAILED(hr) || !copy) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  VariantClear(response);
  response->vt = 27;
  response->parray = copy;
  return S_OK;
}

void Meter(Osmirex* metering, long units) {
  if (!metering) return;
  metering->request.meteringUnits = static_cast<int32_t>(units);
  metering->request.meteringCost = static_cast<double>(units) * metering->costPerStatisticsObject;
}

}  // namespace

HRESULT RunQueryStatisticsMode(QueryModeRequest& request, IJSONObject** responseProperties, VARIANT* response) {
  if (!request.object || !request.engine) return E_FAIL;
  SetMeteringName(request.metering, request.requestProperties, L"queryStatistics");
  BString ids;
  LONG id = 0;
  // The host hands a single id over as a number.
  if ((ReadText(request.input, L"objectIds", ids) && !ids.IsEmpty()) || ReadLong(request.input, L"objectIds", &id))
    return HandleError(400, L"\"outStatistics\" cannot be used in conjunction with the \"objectIds\" parameter",
                       responseProperties, response);
  ComPtr<IFeatureClass> featureClass = ComPtr<ITable>(request.table).As<IFeatureClass>();
  StatisticsRequest statistics;
  HRESULT hr = ParseOutStatistics(request.input, featureClass, statistics);
  if (FAILED(hr)) return HandleError(hr, responseProperties, response);
  if (FAILED(CheckStatisticsTexts(request.table, statistics)))
    return HandleError(RESTError::InvalidArgs, responseProperties, response);
  const bool binning = request.binning.lod > 0;
  QueryResult result;
  if (!binning) {
    if (request.formatCode != kFormatJson) return HandleError(RESTError::BadOutputFormat, responseProperties, response);
    if (request.instance && request.instance->UseEstimateForExceedsLimit) {
      // A single exceedslimit statistic that the row-count estimate settles is answered
      // without querying; anything else falls through to the query.
      ComPtr<IJSONObject> statistic;
      FindExceedsLimitStatistic(request.input, &statistic);
      BString where;
      if (request.filter) request.filter->get_WhereClause(where.Out());
      if (IsExceedsLimitByEstimate(statistic, where.c_str(), request.definitionExpression.c_str(), featureClass) &&
          SUCCEEDED(GenerateExceedsLimitResponse(statistic, response, responseProperties)))
        return S_OK;
    }
    QueryResultFormat format = MakeQueryResultFormat(request, false, request.finalFlag);
    hr = request.engine->QueryStatistics(request.id, request.definitionExpression.c_str(), request.filter, statistics,
                                         format, result);
  } else {
    const bool returnGeometry = !request.options || request.options->returnGeometry == VARIANT_TRUE;
    QueryResultFormat format = MakeQueryResultFormat(request, returnGeometry, request.finalFlag);
    hr = request.engine->QueryBinning(request.id, request.definitionExpression.c_str(), request.filter, statistics,
                                      format, result, request.binning);
  }
  if (FAILED(hr)) return HandleError(hr, responseProperties, response);
  if (FAILED(hr = AnswerResultBytes(result, response))) return HandleError(hr, responseProperties, response);
  Meter(request.metering, static_cast<long>(statistics.parts.size()));
  return S_OK;
}

HRESULT RunQueryAnalyticsMode(QueryModeRequest& request, IJSONObject** responseProperties, VARIANT* response) {
  if (!request.object || !request.engine) return E_FAIL;
  SetMeteringName(request.metering, request.requestProperties, L"queryAnalytic");
  if (request.formatCode != kFormatJson && request.formatCode != kFormatPbf)
    return HandleError(RESTError::BadOutputFormat, responseProperties, response);
  const bool returnGeometry = !request.options || request.options->returnGeometry == VARIANT_TRUE;
  QueryResultFormat format = MakeQueryResultFormat(request, returnGeometry, request.finalFlag);
  ComPtr<IFeatureClass> featureClass = ComPtr<ITable>(request.table).As<IFeatureClass>();
  AnalyticsQuery query;
  query.engine = request.engine;
  query.id = request.id;
  query.definitionExpression = request.definitionExpression.c_str();
  query.filter = request.filter;
  query.input = request.input;
  query.table = request.table;
  query.featureClass = featureClass;
  query.standardizedQueries = request.instance && request.instance->StandardizedQueries;
  QueryResult result;
  long units = 0;
  HRESULT hr = RunQueryAnalytics(query, format, result, &units, responseProperties, response);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = AnswerResultBytes(result, response))) return HandleError(hr, responseProperties, response);
  Meter(request.metering, units);
  return S_OK;
}

}  // namespace ovra
