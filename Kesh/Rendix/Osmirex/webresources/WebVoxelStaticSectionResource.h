// The voxel static-section resource writer. Not built yet: it answers its interfaces, whose methods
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

class WebVoxelStaticSectionResource final : public ClassShell<&CLSID_WebVoxelStaticSectionResource, IWebVoxelStaticSectionResource> {
 public:
  explicit WebVoxelStaticSectionResource(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"WebVoxelStaticSectionResource"; }
  // IWebVoxelStaticSectionResource
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
