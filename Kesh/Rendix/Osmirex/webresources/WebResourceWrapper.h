// Holds the web style and the scene-layer and voxel resource writers. Not built yet: it answers its interfaces, whose methods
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

class WebResourceWrapper final : public ClassShell<&CLSID_WebResourceWrapper, IWebResourceWrapper> {
 public:
  explicit WebResourceWrapper(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"WebResourceWrapper"; }
  // IWebResourceWrapper
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
