// The scene-layer modification and polygon-filter resource writer. Not built yet: it answers its interfaces, whose methods
// return E_NOTIMPL.
#pragma once

#include <Osmirex/ClassIds.h>

#include "frame/ClassShell.h"
#include "webresources/WebResourceInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class WebSceneLayerModificationResource final : public ClassShell<&CLSID_WebSceneLayerModificationResource, IWebSceneLayerModificationResource> {
 public:
  explicit WebSceneLayerModificationResource(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"WebSceneLayerModificationResource"; }
  // IWebSceneLayerModificationResource
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
