// The search results document that identify and find answer: one entry per result of the
// map engine, with the client's layer ids, the display field, the attributes and the
// geometry in the output spatial reference, then the exceeded-transfer-limit member when
// the engine stopped at the record limit.
#pragma once

#include <map>

#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Servimo/SearchResults.h>
#include <ole/oleauto.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

// Writes the document into `response` (the JSON bytes, variant type 27) and the number of
// results into `written`. `dynamicIds` maps engine layer ids to the request's (an entry
// of -1 keeps the engine's id). A missing result list is answered as an empty one, never
// as an empty body. E_FAIL without an instance; the failure of any write.
HRESULT WriteSearchResultsJSON(Osmirex* service, ServiceInstance* instance, ISpatialReference* outputReference,
                               EnumSearchResult* results, const std::map<long, long>& dynamicIds,
                               const SearchResultFormat& format, long maxRecordCount, VARIANT* response,
                               long* written);

// Brings a result geometry, in place, into `outputReference` (when given and defined),
// with true curves as segments unless `keepCurves`, generalized by `maxAllowableOffset`
// (0: not). False without a geometry.
bool PrepareResultGeometry(IGeometry* geometry, double maxAllowableOffset, ISpatialReference* outputReference,
                           bool keepCurves);

// "ovraGeometryPoint" ... "ovraGeometryEnvelope" for engine types 1 to 5, else
// "ovraGeometryNull".
const wchar_t* SearchResultGeometryTypeName(long type);

}  // namespace ovra
