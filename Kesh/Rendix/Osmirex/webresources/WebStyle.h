// A web style written to a resource folder or archive. Not built yet: it answers its interfaces, whose methods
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

class WebStyle final : public ClassShell<&CLSID_WebStyle, IWebStyle, ICPPWebStyle> {
 public:
  explicit WebStyle(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"WebStyle"; }
  // IWebStyle
  // ICPPWebStyle
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
