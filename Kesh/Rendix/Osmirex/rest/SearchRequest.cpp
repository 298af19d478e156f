/*
 * Carries an identify or find request from its input to its answer. The constructor parses the
 * input, leases the instance and finds the map; a handler then checks Ready(), may change the
 * version, calls BeginSearch, runs the search itself and passes the outcome to Answer. The members
 * hold the lease, the view reset and the version change, so all of these are undone when the
 * object is destroyed, in reverse order of declaration.
 */
#include "rest/SearchRequest.h"

#include <Qzbase/String.h>
#include <Servimo/DynamicMapService.h>

#include "frame/ModuleState.h"
#include "rest/RequestFrame.h"
#include "rest/SearchOperationSupport.h"
#include "rest/SearchResultsJSON.h"

namespace ovra {

SearchRequest::SearchRequest(Osmirex* object, const RESTSupport::PathValues& pathValues,
                             const wchar_t* operationInput, const wchar_t* outputFormat, const wchar_t* handler,
                             LogMessageId begin, LogMessageId end, const wchar_t* method)
    : object_(object),
      requestScope_(&object->Logger(), object->requestStatistics.get(), ResourceModule(), handler, begin, end, 4),
      preparation_(&object->Logger(), object->requestStatistics.get(), ResourceModule(), handler,
                   logmsg::kSearchPreparationBegin, logmsg::kSearchPreparationEnd, 5) {
  // Every early return below leaves ready_ false and the answer in result_. The destructor still
  // runs, so a lease already taken is given back.
  HRESULT hr = S_OK;
  if (!ParseOperationInput(operationInput, input_, &hr)) {
    result_ = hr;
    return;
  }
  BString mapName;
  instance_ = GetRequestEngineInstance(object, pathValues, input_, mapName, method);
  if (!instance_) {
    result_ = E_INVALIDARG;
    return;
  }
  // The lease comes before the reset scope, so the engine's view is restored while the instance is
  // still held.
  lease_.emplace(instance_, &object->instances);
  reset_.emplace(instance_);
  engine_ = instance_->engine.get();
  // A null format counts as empty text and passes; the comparison ignores case, so "KMZ" is
  // refused as well.
  const String format(outputFormat ? outputFormat : L"");
  if (format.EqualsNoCase(L"amf") || format.EqualsNoCase(L"kmz")) {
    result_ = E_INVALIDARG;
    return;
  }
  IMEMap* map = engine_->GetMap();
  if (!map) {
    result_ = E_FAIL;
    return;
  }
  map->get_SpatialReference(&mapReference_);
  result_ = S_OK;
  ready_ = true;
}

bool SearchRequest::ChangeVersion(CXMapView* view, IJSONObject** responseProperties, VARIANT* response,
                                  HRESULT* answer) {
  BString version;
  ReadText(input_, L"gdbVersion", version);
  // The refusal has its own flag, so the caller must go by the returned bool and not by the value
  // in `answer`.
  bool refused = false;
  *answer = ChangeViewToVersion(view, engine_->GetMap(), version.c_str(), &version_, responseProperties, response, &refused);
  return !refused;
}

std::unique_ptr<HistoricMomentScope> SearchRequest::BeginSearch(CXMapView* view) {
  preparation_.End();
  // The data of an archived layer read at "historicMoment" until the request ends.
  const int64_t moment = ReadHistoricMoment(input_);
  // The scope works on the engine of the leased instance, so the caller must let it end before
  // this object.
  auto scope = std::make_unique<HistoricMomentScope>(engine_, moment, HistoricMomentIds(engine_, view, moment));
  RefreshSearchVersions(engine_, input_);
  return scope;
}

HRESULT SearchRequest::Answer(HRESULT status, EnumSearchResult* results, ISpatialReference* outputReference,
                              const DynamicIdMap& dynamicIds, const SearchResultFormat& format, CostUnit unit,
                              IJSONObject** responseProperties, VARIANT* response) {
  // A failed search is answered before the results are looked at, since the writer would turn a
  // null list into an empty "results" array.
  if (FAILED(status)) return RESTSupport::HandleError(status, responseProperties, response);
  long written = 0;
  const HRESULT hr = WriteSearchResultsJSON(object_, instance_, outputReference, results, dynamicIds, format,
                                            instance_->MaxRecordCount, response, &written);
  if (FAILED(hr)) return RESTSupport::HandleError(hr, responseProperties, response);
  // Metering is set only once the document is written; both error paths return before it.
  object_->request.meteringUnits = 1;
  object_->request.meteringCost = object_->costPerRequestUnit[unit];
  SetContentType(responseProperties, L"text/plain");
  return S_OK;
}

}  // namespace ovra
