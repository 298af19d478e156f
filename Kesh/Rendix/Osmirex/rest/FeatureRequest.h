// The frame of the requests below features/{oid}: the operation input, the instance (the
// map's, or the request's own "layer" on the dynamicLayer route), the layer id, the
// request's version, the historic moment and the object id. The engine's view is reset and
// the instance released when it ends.
#pragma once

#include <memory>

#include <Qzbase/IJSONObject.h>
#include <Qzbase/RESTSupport.h>
#include <ole/comptr.h>

#include "rest/HistoricMoment.h"
#include "rest/VersionSwitch.h"

class DynamicMapService;

namespace ovra {

class Osmirex;
class RESTRequestContext;
class ServiceInstanceLease;
struct ServiceInstance;

class FeatureRequest {
 public:
  // `method` names the request in its log lines, `handler` the dynamic layer builder's;
  // `lenientInput` treats an operation input that does not parse as no parameters;
  // without `readMoment` "historicMoment" is not read.
  FeatureRequest(Osmirex* object, const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                 const wchar_t* method, const wchar_t* handler, bool lenientInput, IJSONObject** responseProperties, VARIANT* response,
                 bool readMoment = true);
  ~FeatureRequest();
  FeatureRequest(const FeatureRequest&) = delete;
  FeatureRequest& operator=(const FeatureRequest&) = delete;

  // Whether the handler may go on; otherwise Result() is its answer (an error document
  // may have been written).
  bool Ready() const { return result_ == S_OK && !answered_; }
  HRESULT Result() const { return result_; }
  ServiceInstance* Instance() const { return instance_; }
  DynamicMapService* Engine() const;
  IJSONObject* Input() const { return input_; }
  long LayerId() const { return layerId_; }
  long ObjectId() const { return objectId_; }

 private:
  HRESULT result_ = E_FAIL;
  bool answered_ = false;
  ServiceInstance* instance_ = nullptr;
  long layerId_ = -1;
  long objectId_ = 0;
  ComPtr<IJSONObject> input_;
  std::unique_ptr<RESTRequestContext> dynamic_;
  std::unique_ptr<ServiceInstanceLease> lease_;
  std::unique_ptr<Kesh::DatabaseVersionChanger> version_;
  std::unique_ptr<HistoricMomentScope> historic_;
};

}  // namespace ovra
