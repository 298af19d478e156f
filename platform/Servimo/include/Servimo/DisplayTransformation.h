// Where a map lands on a device: the visible bounds (map units) fitted to the device frame
// (pixels, top left 0) and turned about the frame's centre by the rotation (degrees,
// counter-clockwise). A device rectangle goes back to the map as the envelope of its four
// corners, so the frame of a turned map covers more than its visible bounds.
#pragma once

#include <Formix/Geometry.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IDisplayTransformation : IUnknown {
  virtual HRESULT put_VisibleBounds(IEnvelope* bounds) = 0;
  // A copy of the visible bounds (null before they are set).
  virtual HRESULT get_VisibleBounds(IEnvelope** bounds) = 0;
  virtual HRESULT put_DeviceFrame(LONG left, LONG top, LONG right, LONG bottom) = 0;
  virtual HRESULT put_Rotation(double degrees) = 0;
  virtual HRESULT get_Rotation(double* degrees) = 0;
  // The map envelope of a device rectangle. E_FAIL with error info before the visible
  // bounds and a device frame of at least one pixel are set.
  virtual HRESULT TransformRect(LONG left, LONG top, LONG right, LONG bottom, IEnvelope* mapBounds) = 0;

 protected:
  ~IDisplayTransformation() = default;
};
OLE_DECLARE_IID(IDisplayTransformation, "{1F090334-5370-4B93-8F8C-E94A50B9617E}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace servimo {
inline constexpr CLSID CLSID_DisplayTransformation = OLE_GUID("{35473D04-D3AA-4505-A79B-98403988F0D5}");
}  // namespace servimo
