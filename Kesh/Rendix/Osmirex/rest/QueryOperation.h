// The core of the map service's query operations (layers/{id}/query, dynamicLayer/query
// and queryAnalytic): reads the request, builds the filter the service allows, picks the
// mode and the output format, calls the map engine and writes the answer or the REST error.
#pragma once

#include <cstdint>

#include <Qzbase/IJSONObject.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>
#include <Servimo/BinningParameters.h>
#include <Servimo/QueryRecords.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/Table.h>

#include "rest/QueryOptions.h"

class DynamicMapService;
struct IMELayer;

namespace ovra {

class Osmirex;
struct ServiceInstance;

// `object` answers the request; `metering` is the object whose metering record and current
// method name are written (the same object for every caller so far).
HRESULT REST_Query(Osmirex* object, ServiceInstance* instance, Osmirex* metering,
                   const RESTSupport::PathValues& pathValues, long id, IJSONObject* input, const wchar_t* format,
                   IJSONObject* requestProperties, IJSONObject** responseProperties, VARIANT* response);

// The layer's display table where it has one, else its feature class; null when neither.
// No new reference.
ITable* GetLayerTable(IMELayer* layer);

// The data-change tag of a table: its change counter as decimal text; false (empty text)
// when the table cannot tell.
bool GetTableEntityTag(IUnknown* table, String& tag);

// What the statistics, binning and analytics modes get from the core once it has read the
// common parameters and built the filter. The pointers live until the core returns.
struct QueryModeRequest {
  Osmirex* object = nullptr;
  Osmirex* metering = nullptr;
  ServiceInstance* instance = nullptr;
  DynamicMapService* engine = nullptr;
  long id = -1;
  IJSONObject* input = nullptr;
  IJSONObject* requestProperties = nullptr;
  IQueryFilter* filter = nullptr;
  ITable* table = nullptr;  // the layer's or table's data
  String definitionExpression;
  String objectIdField;
  QueryOptions* options = nullptr;
  int32_t formatCode = 3;  // 3 JSON, 7 GeoJSON, 9 protocol buffer
  IUnknown* resultOptions = nullptr;
  IUnknown* datumTransformation = nullptr;
  bool returnZ = false;
  bool returnM = false;
  bool returnTrueCurves = false;
  // False when "resultType" asked for the standard result (the format's last flag).
  bool finalFlag = true;
  int32_t maxRecordCount = 1000;
  IJSONArray* outStatistics = nullptr;  // null when the request has none
  IJSONArray* outAnalytics = nullptr;
  BinningParameters binning;
};

// The format record of a mode's engine call, in the core's field order.
QueryResultFormat MakeQueryResultFormat(const QueryModeRequest& request, bool returnGeometry, bool finalFlag);

// Mode call sites of the core, defined by the statistics, binning and analytics code
// (weak defaults in QueryOperation.cpp answer that the mode is not served yet).
// Binning: fills `binning` from "lod", "lodType", "lodSR"; a refusal is answered into the
// response by the function (non-zero `*answered`) and its HRESULT returned.
HRESULT ParseBinningParameters(Osmirex* object, ServiceInstance* instance, long id, IJSONObject* input,
                               BinningParameters& binning, bool* answered, IJSONObject** responseProperties,
                               VARIANT* response);
// Mode 3 (with binning when request.binning.lod > 0): writes the answer or the REST error.
HRESULT RunQueryStatisticsMode(QueryModeRequest& request, IJSONObject** responseProperties, VARIANT* response);
// Mode 4: writes the answer or the REST error.
HRESULT RunQueryAnalyticsMode(QueryModeRequest& request, IJSONObject** responseProperties, VARIANT* response);

}  // namespace ovra
