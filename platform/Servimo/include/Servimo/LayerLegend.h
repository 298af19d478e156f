// What a layer may offer for legends limited to an area.
#pragma once

#include <ole/comptr.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A layer that limits its legend by its own description's geometry answers this: it is
// handed the area as it is, not met with that geometry first. The engine's own layers do
// not; a provider's layer may.
struct IMEAreaLegend : IUnknown {
 protected:
  ~IMEAreaLegend() = default;
};
OLE_DECLARE_IID(IMEAreaLegend, "{9B9EA925-1E3F-4369-9295-144061065230}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
