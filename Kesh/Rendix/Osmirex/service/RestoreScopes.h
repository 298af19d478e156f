// Request-scoped records that undo a change when they go out of scope, also when an
// exception passes: a 32-bit field or a COM pointer field gets its old value back, the
// request's method name is cleared, an instance's map engine returns to its default view.
#pragma once

#include <cstdint>
#include <memory>

#include <Servimo/DynamicMapService.h>
#include <ole/comptr.h>

#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {

// Writes the value the field held at construction back into it.
class RestoreIntScope {
 public:
  explicit RestoreIntScope(int32_t* field) : field_(field), saved_(field ? *field : 0) {}
  ~RestoreIntScope() {
    if (field_) *field_ = saved_;
  }
  RestoreIntScope(const RestoreIntScope&) = delete;
  RestoreIntScope& operator=(const RestoreIntScope&) = delete;

 private:
  int32_t* field_;
  int32_t saved_;
};

// Keeps the object the field held at construction (one reference) and puts it back when
// the field holds another one by then.
template <class T>
class RestoreComPointerScope {
 public:
  explicit RestoreComPointerScope(ComPtr<T>& field) : field_(std::addressof(field)), saved_(field) {}
  ~RestoreComPointerScope() {
    if (field_->get() != saved_.get()) *field_ = saved_;
  }
  RestoreComPointerScope(const RestoreComPointerScope&) = delete;
  RestoreComPointerScope& operator=(const RestoreComPointerScope&) = delete;

 private:
  ComPtr<T>* field_;
  ComPtr<T> saved_;
};

// Empties the service object's current method name.
class ClearRequestTextScope {
 public:
  explicit ClearRequestTextScope(Osmirex* service) : service_(service) {}
  ~ClearRequestTextScope() {
    if (service_) service_->request.methodName = BString();
  }
  ClearRequestTextScope(const ClearRequestTextScope&) = delete;
  ClearRequestTextScope& operator=(const ClearRequestTextScope&) = delete;

 private:
  Osmirex* service_;
};

// Returns the instance's map engine to its default view.
class ResetViewScope {
 public:
  explicit ResetViewScope(ServiceInstance* instance) : instance_(instance) {}
  ~ResetViewScope() {
    if (instance_ && instance_->engine) instance_->engine->ResetToDefaultView();
  }
  ResetViewScope(const ResetViewScope&) = delete;
  ResetViewScope& operator=(const ResetViewScope&) = delete;

 private:
  ServiceInstance* instance_;
};

}  // namespace ovra
