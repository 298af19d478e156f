// Classic colour ramps: a ramp of Size colours, made by CreateRamp and read by index. The
// algorithmic ramp runs from FromColor to ToColor, mixing them in RGB (Algorithm 0) or
// walking the hue, saturation and value between them (Algorithm 1, the hue rising from
// FromColor's round to ToColor's). Colours are new RGB colours; a ramp not made yet has none.
// A multipart ramp strings part ramps together.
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

// A ramp made of part ramps in order. CreateRamp shares Size among the parts as evenly as
// the count allows (the first parts take one more), makes each part and gathers their
// colours; false when a part cannot be made or there is no part.
struct IMultiPartColorRamp : IUnknown {
  virtual HRESULT get_NumberOfRamps(LONG* count) = 0;
  // E_INVALIDARG outside 0..NumberOfRamps-1.
  virtual HRESULT get_Ramp(LONG index, IColorRamp** ramp) = 0;
  // Appends a part; E_POINTER for null, E_INVALIDARG for the ramp itself.
  virtual HRESULT AddRamp(IColorRamp* ramp) = 0;

 protected:
  ~IMultiPartColorRamp() = default;
};
OLE_DECLARE_IID(IMultiPartColorRamp, "{5B8E0C47-91D3-4A26-B7E8-2F4C6A1D9E53}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_AlgorithmicColorRamp = OLE_GUID("{C7A2E913-54D8-4B6E-9F02-6D1A8B3E5C70}");
inline constexpr CLSID CLSID_MultiPartColorRamp = OLE_GUID("{0D6F3A82-7C15-4E9B-A84D-E2B91F60C537}");
}  // namespace carto
