// The frame of the identify and find requests: their log scopes, the operation input,
// the instance (its engine reset to the default view and the instance released when the
// request ends), the map's spatial reference, and the answer of the engine's results.
#pragma once

#include <memory>
#include <optional>

#include <Formix/SpatialReference.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/RESTSupport.h>
#include <Servimo/SearchResults.h>
#include <ole/comptr.h>

#include "rest/Clipping.h"
#include "rest/HistoricMoment.h"
#include "rest/VersionSwitch.h"
#include "service/LogMessages.h"
#include "service/OperationLogScope.h"
#include "service/Osmirex.h"
#include "service/RestoreScopes.h"
#include "service/ServiceInstance.h"

class CXMapView;
class DynamicMapService;

namespace ovra {

class SearchRequest {
 public:
  // `begin` and `end` are the request's log messages; an "amf" or "kmz" `outputFormat` is
  // refused.
  SearchRequest(Osmirex* object, const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                const wchar_t* outputFormat, const wchar_t* handler, LogMessageId begin, LogMessageId end,
                const wchar_t* method);
  SearchRequest(const SearchRequest&) = delete;
  SearchRequest& operator=(const SearchRequest&) = delete;

  // Whether the handler may go on; otherwise Result() is its answer.
  bool Ready() const { return ready_; }
  HRESULT Result() const { return result_; }
  IJSONObject* Input() const { return input_.get(); }
  ServiceInstance* Instance() const { return instance_; }
  DynamicMapService* Engine() const { return engine_; }
  ISpatialReference* MapReference() const { return mapReference_.get(); }

  // Reads the layers of `view` (else of the map) in the request's "gdbVersion" until the
  // request ends; false, with the 400 answer in `answer`, when the version is unknown.
  bool ChangeVersion(CXMapView* view, IJSONObject** responseProperties, VARIANT* response, HRESULT* answer);

  // Ends the preparation log, switches the data to the request's "historicMoment" for
  // the life of the scope returned and refreshes the engine's versions.
  std::unique_ptr<HistoricMomentScope> BeginSearch(CXMapView* view);

  // The search results document of `results`, or the error of a failed search (never
  // an empty list), with the request's metering at the cost of `unit`.
  HRESULT Answer(HRESULT status, EnumSearchResult* results, ISpatialReference* outputReference,
                 const DynamicIdMap& dynamicIds, const SearchResultFormat& format, CostUnit unit,
                 IJSONObject** responseProperties, VARIANT* response);

 private:
  Osmirex* object_;
  OperationLogScope requestScope_;
  OperationLogScope preparation_;
  ComPtr<IJSONObject> input_;
  ServiceInstance* instance_ = nullptr;
  DynamicMapService* engine_ = nullptr;
  std::optional<ServiceInstanceLease> lease_;
  std::optional<ResetViewScope> reset_;
  std::unique_ptr<Kesh::DatabaseVersionChanger> version_;  // ends before the view is reset
  ComPtr<ISpatialReference> mapReference_;
  HRESULT result_ = E_FAIL;
  bool ready_ = false;
};

}  // namespace ovra
