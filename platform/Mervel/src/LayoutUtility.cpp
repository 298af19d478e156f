/*
 * Lists and finds elements in a layout's tree of groups and fits a camera to a map extent. Both
 * searches share one depth-first walk that takes a callback and a stop flag, and they differ only
 * in what the callback does with an element. Fitting compares real lengths, so map coordinates and
 * page units are both converted to metres first. Invalid input is reported as an error before the
 * camera is changed.
 */
#include "Mervel/LayoutUtility.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include <Formix/GeometryTypes.h>
#include <Krgapi/KRGError.h>
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <ole/comptr.h>

namespace {

// Groups nest no deeper than this; a deeper (or cyclic) tree is refused.
constexpr int kMaxGroupDepth = 64;

// Null means that the object isn't a container or gave no elements; the walk treats both as empty.
ComPtr<IArrayOfCIMElement> ElementsOf(IUnknown* container) {
  ComPtr<ICIMElementContainer> view = ComPtr<IUnknown>(container).As<ICIMElementContainer>();
  ComPtr<IArrayOfCIMElement> elements;
  if (view) view->get_Elements(&elements);
  return elements;
}

// Visits the elements depth first in drawing order until `visit` returns true.
template <class Visit>
HRESULT Walk(IUnknown* container, int depth, bool* stopped, Visit&& visit) {
  // The starting container is depth 0. The error travels up through every level, so a tree nested
  // too deeply fails as a whole unless the visitor stopped earlier.
  if (depth > kMaxGroupDepth) return KRG::ReportError(E_INVALIDARG, L"The layout's groups are nested too deeply.");
  ComPtr<IArrayOfCIMElement> elements = ElementsOf(container);
  LONG count = 0;
  if (!elements || FAILED(elements->get_Count(&count))) return S_OK;
  // The flag is shared by all levels, so a stop inside a nested group also ends the loops above
  // it.
  for (LONG i = 0; i < count && !*stopped; ++i) {
    ComPtr<ICIMElement> element;
    if (FAILED(elements->get_Item(i, &element)) || !element) continue;
    // An element is visited before its children, so a group is reported ahead of what it contains.
    if (visit(element.get())) {
      *stopped = true;
      break;
    }
    if (element.As<ICIMElementContainer>()) {
      HRESULT hr = Walk(element.get(), depth + 1, stopped, visit);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

// Zero width or height passes, so callers that need a real area must test for it themselves. NaN
// and infinity fail the finite checks.
bool ValidBox(const WKSEnvelope& box) {
  return std::isfinite(box.XMin) && std::isfinite(box.YMin) && std::isfinite(box.XMax) && std::isfinite(box.YMax) &&
         box.XMax >= box.XMin && box.YMax >= box.YMin;
}

// Meters in one unit of the extent's coordinates: the linear unit of a projected system,
// one degree on the equator of a geographic one, 1 without a reference or for others.
double MapMetersPerUnit(ISpatialReference* sr) {
  LONG kind = formix::kSpatialReferenceUnknown;
  if (!sr || FAILED(sr->get_Kind(&kind))) return 1.0;
  BString name;
  double perUnit = 0;
  if (kind == formix::kSpatialReferenceProjected) {
    if (SUCCEEDED(sr->get_Unit(&name, &perUnit)) && perUnit > 0 && std::isfinite(perUnit)) return perUnit;
    // Zero tells the caller that the unit has no usable length, which it reports as an error.
    return 0.0;
  }
  if (kind == formix::kSpatialReferenceGeographic) {
    double axis = 0, flattening = 0;
    // Written as !(axis > 0) so that NaN is refused along with zero and negatives.
    if (FAILED(sr->GetSpheroid(&axis, &flattening)) || !(axis > 0)) return 0.0;
    // A missing angular unit is taken as degrees. With an axis of 6378137 m, one degree comes to
    // about 111319.5 m.
    if (FAILED(sr->get_Unit(&name, &perUnit)) || !(perUnit > 0)) perUnit = M_PI / 180.0;
    return axis * perUnit;
  }
  return 1.0;
}

class LayoutUtility : public QzObject<ILayoutUtility> {
 public:
  // Appends to the caller's array each element, at any depth, that supports `iid`. The array isn't
  // cleared first, and elements added before a failure stay in it.
  HRESULT ListElements(IUnknown* container, REFIID iid, IArrayOfCIMElement* elements) override {
    if (!container || !elements) return E_POINTER;
    if (!ComPtr<IUnknown>(container).As<ICIMElementContainer>())
      return KRG::ReportError(E_INVALIDARG, L"Elements are listed from a layout or a group element.");
    bool stopped = false;
    HRESULT added = S_OK;
    HRESULT hr = Walk(container, 0, &stopped, [&](ICIMElement* element) {
      ComPtr<IUnknown> answer;
      if (SUCCEEDED(element->QueryInterface(iid, answer.OutVoid())) && answer) {
        added = elements->Add(element);
        // A failed Add stops the walk, but the walk itself then returns S_OK, so the error is
        // carried out in `added`.
        return FAILED(added);
      }
      return false;
    });
    return FAILED(hr) ? hr : added;
  }

  // Returns the first element in drawing order whose name matches exactly, case included. S_FALSE
  // with a null output means there was no match or no name was given.
  HRESULT FindElementByName(IUnknown* container, const wchar_t* name, ICIMElement** element) override {
    if (!container || !element) return E_POINTER;
    *element = nullptr;
    if (!name) return S_FALSE;
    ComPtr<ICIMElement> found;
    bool stopped = false;
    HRESULT hr = Walk(container, 0, &stopped, [&](ICIMElement* candidate) {
      BString candidateName;
      if (candidate->get_Name(&candidateName) != S_OK || std::wcscmp(candidateName.c_str(), name) != 0) return false;
      found = candidate;
      return true;
    });
    if (FAILED(hr)) return hr;
    if (!found) return S_FALSE;
    *element = found.Detach();
    return S_OK;
  }

  // Centres the camera on the extent and picks the scale that fits it. An extent of 1000 by 500 m
  // in a frame of 0.2 by 0.2 m gives 5000 across and 2500 down, so the scale is 5000.
  HRESULT FitCameraToExtent(ICIMCamera* camera, WKSEnvelope extent, ISpatialReference* sr, WKSEnvelope frame,
                            LONG pageUnits) override {
    if (!camera) return E_POINTER;
    // An extent may be flat in one direction, since the other side still gives a positive scale; a
    // single point gives none and is refused.
    if (!ValidBox(extent) || (extent.XMax == extent.XMin && extent.YMax == extent.YMin))
      return KRG::ReportError(E_INVALIDARG, L"A camera is fitted to a finite, non-empty extent.");
    // Both frame sides must be positive because they are divisors below.
    if (!ValidBox(frame) || !(frame.XMax > frame.XMin) || !(frame.YMax > frame.YMin))
      return KRG::ReportError(E_INVALIDARG, L"A camera is fitted into a frame of finite, positive size.");
    const double pageMeters = formix::MetersPerUnit(pageUnits);
    if (!(pageMeters > 0)) return KRG::ReportError(E_INVALIDARG, L"The page units have no length.");
    const double mapMeters = MapMetersPerUnit(sr);
    if (!(mapMeters > 0)) return KRG::ReportError(E_INVALIDARG, L"The extent's spatial reference has no unit length.");
    // Ground meters per page meter along each side; the larger keeps the whole extent in view.
    const double scaleX = (extent.XMax - extent.XMin) * mapMeters / ((frame.XMax - frame.XMin) * pageMeters);
    const double scaleY = (extent.YMax - extent.YMin) * mapMeters / ((frame.YMax - frame.YMin) * pageMeters);
    const double scale = std::max(scaleX, scaleY);
    const double x = (extent.XMin + extent.XMax) / 2, y = (extent.YMin + extent.YMax) / 2;
    // Finite corners can still overflow when added or multiplied, so the results are checked again
    // before any is stored.
    if (!std::isfinite(scale) || !(scale > 0) || !std::isfinite(x) || !std::isfinite(y))
      return KRG::ReportError(E_INVALIDARG, L"The extent gives no finite scale in this frame.");
    HRESULT hr;
    // The setters run in order, so a failure at the scale leaves the new centre in place.
    if (FAILED(hr = camera->put_X(x)) || FAILED(hr = camera->put_Y(y)) || FAILED(hr = camera->put_Scale(scale))) return hr;
    return S_OK;
  }
};

}  // namespace

QZ_REGISTER_CLASS(LayoutUtility, "{1B9A21FE-7C94-459B-BBB6-24CB809E1D7C}");
