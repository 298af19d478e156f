// The vertical coordinate system a spatial reference carries beside its horizontal one.
#pragma once

#include <Formix/SpatialReference.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace formix {
// get_Kind of a vertical coordinate system.
inline constexpr LONG kSpatialReferenceVertical = 3;
}  // namespace formix

// The sub-object is itself a spatial reference of the vertical kind; spatial references of this
// library answer the interface. Equality (IsEqual) takes the vertical system into account.
struct ISpatialReferenceVertical : IUnknown {
  // S_FALSE and null when there is none.
  virtual HRESULT get_VerticalCoordinateSystem(ISpatialReference** vcs) = 0;
  // Null removes it; a spatial reference that is not vertical gives E_INVALIDARG.
  virtual HRESULT put_VerticalCoordinateSystem(ISpatialReference* vcs) = 0;

 protected:
  ~ISpatialReferenceVertical() = default;
};
OLE_DECLARE_IID(ISpatialReferenceVertical, "{170572BF-545C-45A8-A45D-0D33C79441C7}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
