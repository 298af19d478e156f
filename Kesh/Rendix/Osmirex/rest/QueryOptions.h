// The query operations' parameter readers: the options record of one query request, the
// query filter built from the request, and the checks of its SQL format, feature
// encoding and coordinate quantization parameters. None writes a REST error: each answers
// an HRESULT and, where it has one, the text the caller answers with code 400.
#pragma once

#include <cstdint>

#include <Formix/JSONConverterGeometry.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/String.h>
#include <Qzbase/TimeObjects.h>
#include <Tabulon/QueryFilter.h>
#include <ole/comptr.h>

struct IMELayer;

namespace ovra {

struct QueryOptions {
  VARIANT_BOOL returnGeometry = VARIANT_TRUE;
  double maxAllowableOffset = 0.0;
  int32_t geometryPrecision = -1;
  bool extentOnly = false;
  bool countOnly = false;
  double distance = 0.0;
  String units;
  int64_t historicMoment = -1;
  ComPtr<IJSONObject> quantizationParameters;
  int32_t featureEncoding = 1;  // 1 default encoding, 2 compressed shape buffer
  // 0 features, 1 object ids, 2 count or extent, 3 statistics, 4 analytics.
  int32_t resultKind = 0;
  int32_t sqlFormat = 2;  // 0 standard, 1 native, 2 none
};

void InitQueryOptions(QueryOptions& options);

// "sqlFormat": none, native or standard (any letter case); native is refused when the
// service uses standardized queries.
HRESULT ParseSqlFormatParameter(QueryOptions& options, IJSONObject* input, bool standardizedQueries,
                                BString& error);

// The request's filter parameters into `options` and a new filter (`*filter`, one
// reference, only on success). `displayFieldType` is the field type code (4 when the
// field is missing); `shapeField` is empty for tables; `defaultOrderField` orders paged
// requests without "orderByFields". A failure with an empty `error` is answered as
// invalid arguments.
HRESULT ParseQueryParameters(IJSONConverterGeometry* converter, IJSONObject* input, ISpatialReference* mapSR,
                             ISpatialReferenceFactory2* factory, const String& displayField, int32_t displayFieldType,
                             const String& shapeField, VARIANT_BOOL shapeFieldFlag, QueryOptions& options,
                             const String& defaultOrderField, int32_t maxRecordCount, const String& format,
                             IQueryFilter** filter, String& error);

// Empty or "ovraDefault" 1, "ovraCompressedShapeBuffer" 2 (any letter case); any other
// keyword E_UNEXPECTED with `*encoding` unchanged.
HRESULT ParseFeatureEncoding(const BString& keyword, int32_t* encoding);

// Rewrites the client's "quantizationParameters" in place: "mode" "view", "extent" as an
// envelope in the filter's output spatial reference (the layer's extent when the client
// gave none), "originPosition" "upperLeft" when absent.
HRESULT NormalizeQuantizationParameters(IJSONObject* parameters, IQueryFilter* filter, IMELayer* layer,
                                        ISpatialReference* mapSR);

}  // namespace ovra
