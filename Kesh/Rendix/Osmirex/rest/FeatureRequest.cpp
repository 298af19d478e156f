#include "rest/FeatureRequest.h"

#include <Servimo/DynamicMapService.h>

#include "rest/FeatureResource.h"
#include "rest/RESTRequestContext.h"
#include "rest/RequestFrame.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {

FeatureRequest::FeatureRequest(Osmirex* object, const RESTSupport::PathValues& pathValues,
                               const wchar_t* operationInput, const wchar_t* method, const wchar_t* handler,
                               bool lenientInput, IJSONObject** responseProperties, VARIANT* response,
                               bool readMoment) {
  if (pathValues.count(L"layers")) {
    HRESULT hr = S_OK;
    if (!ParseOperationInput(operationInput, input_, &hr)) {
      if (!lenientInput || !input_) {
        result_ = hr;
        return;
      }
      input_->Clear();
    }
    BString mapName;
    instance_ = GetRequestEngineInstance(object, pathValues, input_, mapName, method);
    if (!instance_) {
      result_ = E_INVALIDARG;
      return;
    }
    lease_ = std::make_unique<ServiceInstanceLease>(instance_, &object->instances);
    if (!ParseLayerPathId(pathValues, &layerId_)) {
      result_ = E_INVALIDARG;
      return;
    }
  } else {
    dynamic_ = std::make_unique<RESTRequestContext>(object, pathValues, operationInput, method, handler);
    if (const RESTSupport::RESTError* error = dynamic_->Error()) {
      result_ = RESTSupport::HandleError(*error, responseProperties, response);
      answered_ = true;
      return;
    }
    if (FAILED(result_ = dynamic_->Result())) return;
    instance_ = dynamic_->Instance();
    input_ = dynamic_->Input();
    layerId_ = dynamic_->DynamicLayerId();
  }
  bool refused = false;
  DynamicMapService* engine = Engine();
  HRESULT hr = ChangeToRequestVersion(engine ? engine->Table(layerId_) : nullptr, input_, &version_, responseProperties,
                                      response, &refused);
  if (refused) {
    result_ = hr;
    answered_ = true;
    return;
  }
  // A moment that cannot be read is refused rather than answered with the current row.
  if (readMoment && HistoricMomentUnreadable(input_)) {
    result_ = RESTSupport::HandleError(400, L"Error parsing input.", responseProperties, response);
    answered_ = true;
    return;
  }
  const int64_t moment = readMoment ? ReadHistoricMoment(input_) : -1;
  historic_ = std::make_unique<HistoricMomentScope>(Engine(), moment,
                                                    moment < 0 ? std::vector<long>{} : std::vector<long>{layerId_});
  if (!ParsePathId(pathValues, L"features", &objectId_) || !engine ||
      (!engine->Layer(layerId_) && !engine->StandaloneTable(layerId_))) {
    result_ = E_INVALIDARG;
    return;
  }
  result_ = S_OK;
}

FeatureRequest::~FeatureRequest() {
  historic_.reset();
  version_.reset();
  // The dynamic route's context resets the view itself.
  if (!dynamic_ && instance_ && instance_->engine) instance_->engine->ResetToDefaultView();
  lease_.reset();
  dynamic_.reset();
}

DynamicMapService* FeatureRequest::Engine() const { return instance_ ? instance_->engine.get() : nullptr; }

}  // namespace ovra
