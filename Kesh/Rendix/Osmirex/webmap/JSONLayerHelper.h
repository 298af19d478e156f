// Writes the layer-level pieces of layer JSON. Not built yet: it answers its interfaces, whose methods
// return E_NOTIMPL.
#pragma once

#include <Osmirex/ClassIds.h>

#include "frame/ClassShell.h"
#include "webmap/WebMapInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class JSONLayerHelper final : public ClassShell<&CLSID_JSONLayerHelper, IJSONLayerHelper> {
 public:
  explicit JSONLayerHelper(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"JSONLayerHelper"; }
  // IJSONLayerHelper
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
