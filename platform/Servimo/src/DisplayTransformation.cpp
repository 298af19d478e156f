/*
 * Converts device rectangles to map envelopes for a display given by visible bounds, a device
 * frame and a rotation. The setters only store their values, and TransformRect works out the scale
 * afresh on each call, so they may be called in any order before it. Bounds and a frame of at
 * least one pixel each way must be set by then.
 */
#include "Servimo/DisplayTransformation.h"

#include <algorithm>
#include <cmath>

#include <Formix/ClassIds.h>
#include <Krgapi/KRGError.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>

namespace {

class DisplayTransformation : public QzObject<IDisplayTransformation> {
 public:
  HRESULT put_VisibleBounds(IEnvelope* bounds) override {
    if (!bounds) return E_POINTER;
    double b[4];
    HRESULT hr = bounds->QueryCoords(&b[0], &b[1], &b[2], &b[3]);
    if (FAILED(hr)) return hr;
    // Written as negated comparisons so that NaN coordinates are refused as well. The stored
    // bounds are overwritten only after this test, so a refused call keeps the earlier ones.
    if (!(b[2] > b[0]) || !(b[3] > b[1])) return KRG::ReportError(E_INVALIDARG, L"The visible bounds are empty.");
    std::copy(b, b + 4, bounds_);
    hasBounds_ = true;
    return S_OK;
  }
  // Unset bounds give S_OK with a null envelope. Otherwise the caller gets a new envelope, and
  // changing it does not move the display.
  HRESULT get_VisibleBounds(IEnvelope** bounds) override {
    if (!bounds) return E_POINTER;
    *bounds = nullptr;
    if (!hasBounds_) return S_OK;
    ComPtr<IEnvelope> copy;
    HRESULT hr = QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, copy.OutVoid());
    if (FAILED(hr) || !copy) return FAILED(hr) ? hr : E_FAIL;
    if (FAILED(hr = copy->PutCoords(bounds_[0], bounds_[1], bounds_[2], bounds_[3]))) return hr;
    *bounds = copy.Detach();
    return S_OK;
  }
  // Takes any values; TransformRect is what refuses a frame that is too small or turned over.
  HRESULT put_DeviceFrame(LONG left, LONG top, LONG right, LONG bottom) override {
    frame_[0] = left, frame_[1] = top, frame_[2] = right, frame_[3] = bottom;
    return S_OK;
  }
  HRESULT put_Rotation(double degrees) override {
    if (!std::isfinite(degrees)) return E_INVALIDARG;
    rotation_ = degrees;
    return S_OK;
  }
  HRESULT get_Rotation(double* degrees) override { return degrees ? (*degrees = rotation_, S_OK) : E_POINTER; }

  HRESULT TransformRect(LONG left, LONG top, LONG right, LONG bottom, IEnvelope* mapBounds) override {
    if (!mapBounds) return E_POINTER;
    // Widened to double before subtracting, so far apart LONG edges cannot overflow.
    const double width = double(frame_[2]) - frame_[0], height = double(frame_[3]) - frame_[1];
    if (!hasBounds_ || !(width >= 1.0) || !(height >= 1.0))
      return KRG::ReportError(E_FAIL, L"The display has no visible bounds or device frame.");
    // The bounds fill the frame at the coarser of the two resolutions, about its centre.
    const double resolution = std::max((bounds_[2] - bounds_[0]) / width, (bounds_[3] - bounds_[1]) / height);
    // Bounds of 1000 by 500 from the origin in a 100 by 100 frame give resolutions 10 and 5, and
    // 10 is used. Unrotated, the whole frame then spans x 0 to 1000 and y -250 to 750 around the
    // centre (500, 250).
    const double cx = (bounds_[0] + bounds_[2]) / 2, cy = (bounds_[1] + bounds_[3]) / 2;
    const double px = (frame_[0] + frame_[2]) / 2.0, py = (frame_[1] + frame_[3]) / 2.0;
    const double a = rotation_ * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    double xmin = HUGE_VAL, ymin = HUGE_VAL, xmax = -HUGE_VAL, ymax = -HUGE_VAL;
    // Under rotation any corner can be the extreme one, so all four are turned and the result is
    // the upright box around them. The infinite starting values let the first corner set every
    // side.
    for (const double dx : {double(left), double(right)})
      for (const double dy : {double(top), double(bottom)}) {
        // Device y points down; the map shown turns counter-clockwise by the rotation.
        const double ux = (dx - px) * resolution, uy = (py - dy) * resolution;
        const double x = cx + ux * c - uy * s, y = cy + ux * s + uy * c;
        xmin = std::min(xmin, x), xmax = std::max(xmax, x);
        ymin = std::min(ymin, y), ymax = std::max(ymax, y);
      }
    return mapBounds->PutCoords(xmin, ymin, xmax, ymax);
  }

 private:
  double bounds_[4] = {0, 0, 0, 0};
  bool hasBounds_ = false;
  LONG frame_[4] = {0, 0, 0, 0};
  double rotation_ = 0.0;
};

const QzClassRegistrar kDisplayTransformation(servimo::CLSID_DisplayTransformation, L"DisplayTransformation",
                                              &QzCreateObjectOf<DisplayTransformation>);

}  // namespace
