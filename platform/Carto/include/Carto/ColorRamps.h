// Classic colour ramps: a ramp of Size colours, made by CreateRamp and read by index. The
// algorithmic ramp runs from FromColor to ToColor, mixing them in RGB (Algorithm 0) or
// walking the hue, saturation and value between them (Algorithm 1, the hue rising from
// FromColor's round to ToColor's). Colours are new RGB colours; a ramp not made yet has none.
#pragma once

#include "Carto/CartoProperties.h"
#include "Carto/Colors.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IColorRamp : IUnknown {
  virtual HRESULT get_Size(LONG* size) = 0;
  // A size below 0 gives E_INVALIDARG; a new size drops the colours made.
  virtual HRESULT put_Size(LONG size) = 0;
  // Makes Size colours; `ok` false (S_FALSE) when the ramp cannot: a size of 0, or an
  // end colour missing.
  virtual HRESULT CreateRamp(VARIANT_BOOL* ok) = 0;
  // The colour at `index` of the ramp made: a new reference; E_INVALIDARG, null, outside
  // 0..Size-1 or before CreateRamp.
  virtual HRESULT get_Color(LONG index, IColor** color) = 0;

 protected:
  ~IColorRamp() = default;
};
OLE_DECLARE_IID(IColorRamp, "{9A4A5C2E-6B7F-4D0F-8E61-3C2B5D9A7F14}");

#define CARTO_ALGORITHMIC_COLOR_RAMP_PROPERTIES(X) \
  X(OBJ, FromColor, IColor)                        \
  X(OBJ, ToColor, IColor)                          \
  X(LONG, Algorithm, LONG)

struct IAlgorithmicColorRamp : IUnknown {
  CARTO_ALGORITHMIC_COLOR_RAMP_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IAlgorithmicColorRamp() = default;
};
OLE_DECLARE_IID(IAlgorithmicColorRamp, "{3E7D1B60-2C48-4F9A-A5D3-81F6C0E2B947}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_AlgorithmicColorRamp = OLE_GUID("{C7A2E913-54D8-4B6E-9F02-6D1A8B3E5C70}");
}  // namespace carto
