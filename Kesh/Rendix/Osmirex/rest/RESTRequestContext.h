// The frame of a request on the dynamicLayer resource's operations: the request's
// instance (held for the request), its "layer" definition registered with the engine
// and put into a map view of its own; the layer's or table's display table carries the
// definition's expression, which the operations read. The destructor puts the display
// table's own expression back, resets the engine's view and releases the instance.
#pragma once

#include <memory>

#include <ole/comptr.h>
#include <Modelra/CIM.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/RESTSupport.h>
#include <Qzbase/String.h>

#include "rest/DynamicLayerSources.h"

class CXMapView;

namespace ovra {

class Osmirex;
class ServiceInstanceLease;
struct ServiceInstance;

class RESTRequestContext {
 public:
  // `method` names the request in its log lines; the layer builder's lines name
  // `builderMethod`, the same when not given.
  RESTRequestContext(Osmirex* object, const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                     const wchar_t* method, const wchar_t* builderMethod = nullptr);
  ~RESTRequestContext();
  RESTRequestContext(const RESTRequestContext&) = delete;
  RESTRequestContext& operator=(const RESTRequestContext&) = delete;

  // S_OK once the dynamic layer is registered; the failure otherwise.
  HRESULT Result() const { return result_; }
  ServiceInstance* Instance() const { return instance_; }
  IJSONObject* Input() const { return input_; }
  long DynamicLayerId() const { return layerId_; }
  CXMapView* View() const { return view_.get(); }
  // The definition's 400, when it was refused; null otherwise.
  const RESTSupport::RESTError* Error() const { return error_.get(); }

 private:
  HRESULT result_ = E_FAIL;
  long layerId_ = -1;
  ServiceInstance* instance_ = nullptr;
  ServiceInstance* resetInstance_ = nullptr;  // whose engine view is reset at the end
  std::unique_ptr<ServiceInstanceLease> lease_;
  std::unique_ptr<CXMapView> view_;
  RESTErrorPtr error_;
  ComPtr<IJSONObject> input_;
  // The display table that carries the request's definition expression for the request,
  // and the expression it had before.
  ComPtr<ICIMDisplayTableDefinition> narrowed_;
  String ownExpression_;
};

}  // namespace ovra
