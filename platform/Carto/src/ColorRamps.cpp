#include "Carto/ColorRamps.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <Qzbase/ClassRegistry.h>

#include "CartoRegistration.h"

namespace {

struct Hsv {
  double h, s, v;  // h 0..360, s and v 0..1
};

Hsv ToHsv(double r, double g, double b) {
  const double maxc = std::max({r, g, b}), minc = std::min({r, g, b}), d = maxc - minc;
  double h = 0.0;
  if (d > 0.0) {
    if (maxc == r)
      h = 60.0 * std::fmod((g - b) / d, 6.0);
    else if (maxc == g)
      h = 60.0 * ((b - r) / d + 2.0);
    else
      h = 60.0 * ((r - g) / d + 4.0);
  }
  if (h < 0.0) h += 360.0;
  return {h, maxc > 0.0 ? d / maxc : 0.0, maxc};
}

void FromHsv(const Hsv& c, double* r, double* g, double* b) {
  const double chroma = c.v * c.s;
  const double hh = std::fmod(std::fmod(c.h, 360.0) + 360.0, 360.0) / 60.0;
  const double x = chroma * (1.0 - std::fabs(std::fmod(hh, 2.0) - 1.0));
  double rr = 0, gg = 0, bb = 0;
  switch (static_cast<int>(hh)) {
    case 0: rr = chroma, gg = x; break;
    case 1: rr = x, gg = chroma; break;
    case 2: gg = chroma, bb = x; break;
    case 3: gg = x, bb = chroma; break;
    case 4: rr = x, bb = chroma; break;
    default: rr = chroma, bb = x; break;
  }
  const double m = c.v - chroma;
  *r = rr + m, *g = gg + m, *b = bb + m;
}

LONG Channel(double v) { return static_cast<LONG>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// The size and the colours made, shared by every ramp kind.
template <class Kind>
class RampColors : public QzObject<IColorRamp, Kind> {
 public:
  HRESULT get_Size(LONG* size) override { return size ? (*size = size_, S_OK) : E_POINTER; }
  HRESULT put_Size(LONG size) override {
    if (size < 0) return E_INVALIDARG;
    if (size != size_) colors_.clear();
    size_ = size;
    return S_OK;
  }
  HRESULT get_Color(LONG index, IColor** color) override {
    if (!color) return E_POINTER;
    *color = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= colors_.size()) return E_INVALIDARG;
    return colors_[static_cast<size_t>(index)].CopyTo(color);
  }

 protected:
  LONG size_ = 0;
  std::vector<ComPtr<IColor>> colors_;
};

class AlgorithmicColorRamp : public RampColors<IAlgorithmicColorRamp> {
 public:
  CARTO_ALGORITHMIC_COLOR_RAMP_PROPERTIES(CARTO_IMPLEMENT)

 public:
  HRESULT CreateRamp(VARIANT_BOOL* ok) override {
    if (!ok) return E_POINTER;
    *ok = VARIANT_FALSE;
    colors_.clear();
    LONG from = 0, to = 0;
    if (size_ <= 0 || !FromColor_.v || !ToColor_.v || FAILED(FromColor_.v->get_RGB(&from)) ||
        FAILED(ToColor_.v->get_RGB(&to)))
      return S_FALSE;
    const double r0 = (from & 0xFF) / 255.0, g0 = ((from >> 8) & 0xFF) / 255.0, b0 = ((from >> 16) & 0xFF) / 255.0;
    const double r1 = (to & 0xFF) / 255.0, g1 = ((to >> 8) & 0xFF) / 255.0, b1 = ((to >> 16) & 0xFF) / 255.0;
    const Hsv h0 = ToHsv(r0, g0, b0), h1 = ToHsv(r1, g1, b1);
    double hueSpan = h1.h - h0.h;
    if (hueSpan < 0.0) hueSpan += 360.0;
    std::vector<ComPtr<IColor>> made;
    for (LONG i = 0; i < size_; ++i) {
      const double t = size_ == 1 ? 0.0 : static_cast<double>(i) / (size_ - 1);
      double r, g, b;
      if (Algorithm_.v == 1) {
        FromHsv({h0.h + hueSpan * t, h0.s + (h1.s - h0.s) * t, h0.v + (h1.v - h0.v) * t}, &r, &g, &b);
      } else {
        r = r0 + (r1 - r0) * t, g = g0 + (g1 - g0) * t, b = b0 + (b1 - b0) * t;
      }
      ComPtr<IColor> color;
      HRESULT hr = QzCreateInstance(carto::CLSID_RgbColor, nullptr, 0, IID_IColor, color.OutVoid());
      if (FAILED(hr) || !color) return FAILED(hr) ? hr : E_FAIL;
      if (FAILED(hr = color->put_RGB(Channel(r) | (Channel(g) << 8) | (Channel(b) << 16)))) return hr;
      made.push_back(std::move(color));
    }
    colors_ = std::move(made);
    *ok = VARIANT_TRUE;
    return S_OK;
  }

 private:
};

class MultiPartColorRamp : public RampColors<IMultiPartColorRamp> {
 public:
  HRESULT CreateRamp(VARIANT_BOOL* ok) override {
    if (!ok) return E_POINTER;
    *ok = VARIANT_FALSE;
    colors_.clear();
    if (size_ <= 0 || parts_.empty()) return S_FALSE;
    const LONG count = static_cast<LONG>(parts_.size());
    std::vector<ComPtr<IColor>> made;
    for (LONG i = 0; i < count; ++i) {
      const LONG share = size_ / count + (i < size_ % count ? 1 : 0);
      if (share == 0) continue;
      IColorRamp* part = parts_[static_cast<size_t>(i)].get();
      VARIANT_BOOL partOk = VARIANT_FALSE;
      HRESULT hr = part->put_Size(share);
      if (SUCCEEDED(hr)) hr = part->CreateRamp(&partOk);
      if (FAILED(hr)) return hr;
      if (!partOk) return S_FALSE;
      for (LONG k = 0; k < share; ++k) {
        ComPtr<IColor> color;
        if (FAILED(hr = part->get_Color(k, color.GetAddressOf())) || !color) return FAILED(hr) ? hr : E_FAIL;
        made.push_back(std::move(color));
      }
    }
    colors_ = std::move(made);
    *ok = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT get_NumberOfRamps(LONG* count) override {
    return count ? (*count = static_cast<LONG>(parts_.size()), S_OK) : E_POINTER;
  }
  HRESULT get_Ramp(LONG index, IColorRamp** ramp) override {
    if (!ramp) return E_POINTER;
    *ramp = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= parts_.size()) return E_INVALIDARG;
    return parts_[static_cast<size_t>(index)].CopyTo(ramp);
  }
  HRESULT AddRamp(IColorRamp* ramp) override {
    if (!ramp) return E_POINTER;
    // A ramp holding itself would make its colours without end.
    ComPtr<IUnknown> self, other;
    QueryInterface(IID_IUnknown, self.OutVoid());
    ramp->QueryInterface(IID_IUnknown, other.OutVoid());
    if (self.get() == other.get()) return E_INVALIDARG;
    parts_.emplace_back(ramp);
    colors_.clear();
    return S_OK;
  }

 private:
  std::vector<ComPtr<IColorRamp>> parts_;
};

}  // namespace

CARTO_REGISTER(AlgorithmicColorRamp);
CARTO_REGISTER(MultiPartColorRamp);
