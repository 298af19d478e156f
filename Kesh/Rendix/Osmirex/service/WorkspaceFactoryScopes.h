// Brackets around the creation of a dynamic service: the workspace factory switch and the
// factory controls, each undone when the scope ends, however it ends.
#pragma once

#include <Tabulon/ConnectionFileWorkspace.h>
#include <ole/comptr.h>

#include "frame/TypedCreators.h"

namespace ovra {

// A workspace factory as its control interface, or null.
inline ComPtr<IUnknown> CreateInHouseControl(REFCLSID clsid) {
  return ComPtr<IUnknown>(CreateAs<IWorkspaceFactoryControl>(clsid));
}

// Turns the factory's switch on for the scope; a new switched factory without one given.
// Nothing when off or when the factory has no switch.
class WorkspaceFactorySwitchScope {
 public:
  WorkspaceFactorySwitchScope(bool on, IUnknown* factory) {
    if (!on) return;
    ComPtr<IUnknown> source(factory);
    if (!source)
      source = ComPtr<IUnknown>(CreateAs<IWorkspaceFactory>(tabulon::CLSID_SwitchedPvqWorkspaceFactory));
    if (source) switch_ = source.As<IRequestFinisher>();
    if (switch_) switch_->put_Switch(VARIANT_TRUE);
  }
  ~WorkspaceFactorySwitchScope() {
    if (switch_) switch_->put_Switch(VARIANT_FALSE);
  }
  WorkspaceFactorySwitchScope(const WorkspaceFactorySwitchScope&) = delete;
  WorkspaceFactorySwitchScope& operator=(const WorkspaceFactorySwitchScope&) = delete;

 private:
  ComPtr<IRequestFinisher> switch_;
};

// Begins the control's bracket; ends it when it took effect.
class FactoryControlScope {
 public:
  explicit FactoryControlScope(IUnknown* control) {
    if (control) control_ = ComPtr<IUnknown>(control).As<IWorkspaceFactoryControl>();
    if (!control_) return;
    control_->Begin();
    control_->get_TookEffect(&tookEffect_);
  }
  ~FactoryControlScope() {
    if (!control_ || tookEffect_ == VARIANT_FALSE) return;
    control_->ReleaseShared();
    control_->End();
  }
  FactoryControlScope(const FactoryControlScope&) = delete;
  FactoryControlScope& operator=(const FactoryControlScope&) = delete;

 private:
  ComPtr<IWorkspaceFactoryControl> control_;
  VARIANT_BOOL tookEffect_ = VARIANT_FALSE;
};

}  // namespace ovra
