#include "rest/RESTRequestContext.h"

#include <Qzbase/BString.h>
#include <Servimo/CXMapView.h>
#include <Servimo/DynamicMapService.h>

#include "frame/ModuleState.h"
#include "operations/DynamicDataSources.h"
#include "rest/DynamicLayerDefinitions.h"
#include "rest/RequestFrame.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {

RESTRequestContext::RESTRequestContext(Osmirex* object, const RESTSupport::PathValues& pathValues,
                                       const wchar_t* operationInput, const wchar_t* method,
                                       const wchar_t* builderMethod) {
  if (!object) return;
  HRESULT hr = S_OK;
  if (!ParseOperationInput(operationInput ? operationInput : L"", input_, &hr)) {
    result_ = FAILED(hr) ? hr : E_INVALIDARG;
    return;
  }
  BString mapName;
  ServiceInstance* instance = GetRequestEngineInstance(object, pathValues, input_, mapName, method);
  if (!instance) {
    result_ = E_INVALIDARG;
    return;
  }
  if (!instance->EnableDynamicLayers) {
    result_ = E_INVALIDARG;
    return;
  }
  instance_ = instance;
  lease_ = std::make_unique<ServiceInstanceLease>(instance, &object->instances);
  ComPtr<IJSONObject> layer;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (FAILED(input_->GetChild(BString(L"layer"), &layer, &found)) || !found || !layer) {
    result_ = E_INVALIDARG;
    return;
  }
  resetInstance_ = instance;
  DynamicMapService& engine = *instance->engine;
  view_ = std::make_unique<CXMapView>();
  if (FAILED(hr = view_->Init(engine.GetMap(), &engine, true))) {
    result_ = hr;
    return;
  }
  LayerDescription description;
  error_ = ParseDynamicLayerDefinition(object, instance, view_.get(), layer, builderMethod ? builderMethod : method,
                                       object->Logger(), description);
  if (error_) {
    result_ = E_INVALIDARG;
    return;
  }
  layerId_ = description.layerId;
  if (engine.Layer(layerId_)) view_->InsertLayerDescription(description, -1, nullptr);
  // Query, generateRenderer and the other operations read the table's own expression:
  // it holds the definition's for this request.
  if (ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(engine, layerId_)) {
    BString own;
    if (FAILED(hr = display->get_DefinitionExpression(own.Out()))) {
      result_ = hr;
      return;
    }
    if (String(own.c_str()) != description.definitionExpression) {
      if (FAILED(hr = display->put_DefinitionExpression(BString(description.definitionExpression.c_str())))) {
        result_ = hr;
        return;
      }
      narrowed_ = display;
      ownExpression_ = String(own.c_str());
    }
  }
  result_ = S_OK;
}

RESTRequestContext::~RESTRequestContext() {
  if (narrowed_) narrowed_->put_DefinitionExpression(BString(ownExpression_.c_str()));
  if (resetInstance_ && resetInstance_->engine) resetInstance_->engine->ResetToDefaultView();
  lease_.reset();
  view_.reset();
}

}  // namespace ovra
