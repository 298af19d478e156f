// What a layer may offer for legends limited to an area.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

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

// A layer whose legend can be limited to an area (the classes of what a view shows)
// answers this; the engine's feature layers do once their data is open.
struct IMEDynamicLegend : IUnknown {
  virtual HRESULT get_SupportsDynamicLegends(VARIANT_BOOL* supports) = 0;

 protected:
  ~IMEDynamicLegend() = default;
};
OLE_DECLARE_IID(IMEDynamicLegend, "{4E0C2B61-93D7-4F1A-A8B5-7C2D6E19F043}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The layer's dynamic-legend flag: false unless it answers IMEDynamicLegend.
inline VARIANT_BOOL LayerSupportsDynamicLegends(IUnknown* layer) {
  ComPtr<IMEDynamicLegend> dynamic;
  VARIANT_BOOL supports = VARIANT_FALSE;
  if (!layer || FAILED(layer->QueryInterface(IID_IMEDynamicLegend, dynamic.OutVoid())) || !dynamic ||
      FAILED(dynamic->get_SupportsDynamicLegends(&supports)))
    return VARIANT_FALSE;
  return supports != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
}
