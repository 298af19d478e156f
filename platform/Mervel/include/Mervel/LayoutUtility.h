// The layout utility: searches of a layout's elements and the fitting of a map frame's
// camera to an extent.
#pragma once

#include <ole/guid.h>
#include <ole/oleauto.h>

#include <Formix/SpatialReference.h>
#include <Modelra/CIM.h>
#include <Qzbase/WKSEnvelope.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ILayoutUtility : IUnknown {
  // Appends to `elements` every element of `container` (an ICIMElementContainer: a layout
  // or a group element) that answers `iid`, in drawing order, going into each group element
  // where it stands (a matching group comes before its members). E_POINTER without
  // container or list; E_INVALIDARG when the container holds no elements list interface.
  virtual HRESULT ListElements(IUnknown* container, REFIID iid, IArrayOfCIMElement* elements) = 0;
  // The first element, in the same order, whose name is `name` (whole and case-sensitive);
  // S_FALSE and null when none is.
  virtual HRESULT FindElementByName(IUnknown* container, const wchar_t* name, ICIMElement** element) = 0;
  // Centres `camera` on `extent` (in `sr`, null: meters) and sets its scale so that the
  // whole extent fits into `frame`, an envelope on the page in `pageUnits`
  // (formix::UnitCode). The heading is left as it is. E_INVALIDARG, camera unchanged, for an
  // extent or frame that is not finite, reversed or empty, or page units of no length.
  virtual HRESULT FitCameraToExtent(ICIMCamera* camera, WKSEnvelope extent, ISpatialReference* sr, WKSEnvelope frame,
                                    LONG pageUnits) = 0;

 protected:
  ~ILayoutUtility() = default;
};
OLE_DECLARE_IID(ILayoutUtility, "{793BE7D0-19A6-48CD-83D5-A98D45371E76}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace mervel {
inline constexpr CLSID CLSID_LayoutUtility = OLE_GUID("{1B9A21FE-7C94-459B-BBB6-24CB809E1D7C}");
}  // namespace mervel
