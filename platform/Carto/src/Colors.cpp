#include "Carto/Colors.h"
#include "Carto/CIELab.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Qzbase/IClone.h>
#include <Qzbase/QzObject.h>

#include "CartoRegistration.h"
#include "XMLProperties.h"

namespace {

struct Rgb {
  double r, g, b;  // 0..1
};

// Channels are 0..255, so the packed value fits a LONG.
LONG Pack(const Rgb& c) {
  auto byte = [](double v) { return static_cast<LONG>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return byte(c.r) | (byte(c.g) << 8) | (byte(c.b) << 16);
}
// Rounded half away from zero, held to the LONG range (NaN gives 0).
LONG Round(double v) {
  if (std::isnan(v)) return 0;
  v = std::round(v);
  if (v >= static_cast<double>(std::numeric_limits<LONG>::max())) return std::numeric_limits<LONG>::max();
  if (v <= static_cast<double>(std::numeric_limits<LONG>::min())) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(v);
}
LONG Percent(double fraction) { return Round(fraction * 100); }
Rgb Unpack(LONG v) { return {(v & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, ((v >> 16) & 0xFF) / 255.0}; }

// Hue sector formula shared by the HSV and HLS models.
Rgb FromHueChroma(double hue, double chroma, double m) {
  double h = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0) / 60.0;
  double x = chroma * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  Rgb c{};
  switch (static_cast<int>(h)) {
    case 0: c = {chroma, x, 0}; break;
    case 1: c = {x, chroma, 0}; break;
    case 2: c = {0, chroma, x}; break;
    case 3: c = {0, x, chroma}; break;
    case 4: c = {x, 0, chroma}; break;
    default: c = {chroma, 0, x}; break;
  }
  return {c.r + m, c.g + m, c.b + m};
}
double HueOf(const Rgb& c) {
  double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b}), d = mx - mn;
  if (d <= 0) return 0;
  double h = mx == c.r ? std::fmod((c.g - c.b) / d, 6.0) : mx == c.g ? (c.b - c.r) / d + 2 : (c.r - c.g) / d + 4;
  h *= 60;
  return h < 0 ? h + 360 : h;
}

// The IColor part of every model; Derived gives ToRgb/FromRgb, its class id and its
// channels (Channels(f) calls f(name, field) for each), and copies itself. Its XML content
// is its channels, transparency and null flag, one element each.
template <class Derived, class Model>
class ColorObject : public QzObject<Model, IClone, IXMLSerialize> {
 public:
  HRESULT GetClassID(CLSID* clsid) override { return clsid ? (*clsid = Derived::kClassId, S_OK) : E_POINTER; }
  HRESULT WriteContent(BSTR* content) override {
    if (!content) return E_POINTER;
    std::wstring out;
    Self().Channels([&out](const wchar_t* name, LONG& field) { carto::xml::Write(out, name, carto::LongSlot{field}); });
    carto::xml::Write(out, L"Transparency", carto::LongSlot{transparency_});
    carto::xml::Write(out, L"NullColor", carto::BoolSlot{null_ ? VARIANT_TRUE : VARIANT_FALSE});
    *content = carto::xml::NewBstr(out);
    return *content ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT ReadContent(IXMLElement* element) override {
    return carto::xml::ForEachChild(element, [this](const std::wstring& name, IXMLElement* child) -> HRESULT {
      if (name == L"NullColor") {
        carto::BoolSlot flag;
        HRESULT hr = carto::xml::Read(child, flag);
        if (SUCCEEDED(hr)) null_ = flag.v != VARIANT_FALSE;
        return hr;
      }
      carto::LongSlot value;
      LONG* target = nullptr;
      Self().Channels([&](const wchar_t* channel, LONG& field) {
        if (name == channel) target = &field;
      });
      if (!target && name != L"Transparency") return carto::xml::Refuse(L"A colour holds an element that is no channel.");
      HRESULT hr = carto::xml::Read(child, value);
      if (FAILED(hr)) return hr;
      if (target) return *target = value.v, S_OK;
      if (value.v < 0 || value.v > 255) return carto::xml::Refuse(L"A colour's transparency is not a byte.");
      transparency_ = static_cast<BYTE>(value.v);
      return S_OK;
    });
  }

  HRESULT get_RGB(LONG* value) override { return value ? (*value = Self().ToRgb(), S_OK) : E_POINTER; }
  HRESULT put_RGB(LONG value) override { return Self().FromRgb(Unpack(value)), S_OK; }
  HRESULT get_CMYK(LONG* value) override {
    if (!value) return E_POINTER;
    Rgb c = Unpack(Self().ToRgb());
    double k = 1 - std::max({c.r, c.g, c.b});
    auto part = [k](double v) { return k >= 1 ? LONG{0} : Percent((1 - v - k) / (1 - k)); };
    *value = (part(c.r) << 24) | (part(c.g) << 16) | (part(c.b) << 8) | Percent(k);
    return S_OK;
  }
  HRESULT put_CMYK(LONG value) override {
    double c = ((value >> 24) & 0xFF) / 100.0, m = ((value >> 16) & 0xFF) / 100.0, y = ((value >> 8) & 0xFF) / 100.0,
           k = (value & 0xFF) / 100.0;
    Self().FromRgb({(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)});
    return S_OK;
  }
  HRESULT get_Transparency(BYTE* value) override { return value ? (*value = transparency_, S_OK) : E_POINTER; }
  HRESULT put_Transparency(BYTE value) override { return transparency_ = value, S_OK; }
  HRESULT get_NullColor(VARIANT_BOOL* value) override {
    return value ? (*value = null_ ? VARIANT_TRUE : VARIANT_FALSE, S_OK) : E_POINTER;
  }
  HRESULT put_NullColor(VARIANT_BOOL value) override { return null_ = value != VARIANT_FALSE, S_OK; }
  HRESULT GetCIELAB(double* l, double* a, double* b) override {
    if (!l || !a || !b) return E_POINTER;
    const Rgb c = Unpack(Self().ToRgb());
    carto::RgbToLab({c.r, c.g, c.b}, l, a, b);
    return S_OK;
  }
  HRESULT SetCIELAB(double l, double a, double b) override {
    if (!std::isfinite(l) || !std::isfinite(a) || !std::isfinite(b)) return E_INVALIDARG;
    const carto::LabRgb c = carto::LabToRgb(l, a, b);
    Self().FromRgb({c.r, c.g, c.b});
    return S_OK;
  }

  HRESULT Clone(IClone** copy) override {
    if (!copy) return E_POINTER;
    *copy = new (std::nothrow) Derived(Self());
    return *copy ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Assign(IClone* source) override {
    auto* other = dynamic_cast<Derived*>(source);
    if (!other) return E_INVALIDARG;
    Self() = *other;
    return S_OK;
  }
  HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    ComPtr<IColor> color;
    *equal = VARIANT_FALSE;
    if (other && SUCCEEDED(other->QueryInterface(IID_IColor, color.OutVoid()))) {
      LONG rgb = 0;
      BYTE t = 0;
      VARIANT_BOOL n = VARIANT_FALSE;
      color->get_RGB(&rgb);
      color->get_Transparency(&t);
      color->get_NullColor(&n);
      if (rgb == Self().ToRgb() && t == transparency_ && (n != VARIANT_FALSE) == null_) *equal = VARIANT_TRUE;
    }
    return S_OK;
  }
  HRESULT IsIdentical(IClone* other, VARIANT_BOOL* identical) override {
    if (!identical) return E_POINTER;
    *identical = other == static_cast<IClone*>(this) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 protected:
  ColorObject() = default;
  ColorObject(const ColorObject& other) : QzObject<Model, IClone, IXMLSerialize>(), transparency_(other.transparency_), null_(other.null_) {}
  ColorObject& operator=(const ColorObject& other) {
    transparency_ = other.transparency_;
    null_ = other.null_;
    return *this;
  }
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != IID_IColor) return QzObject<Model, IClone, IXMLSerialize>::QueryOther(iid, out);
    *out = static_cast<IColor*>(static_cast<Model*>(this));
    this->AddRef();
    return S_OK;
  }

 private:
  Derived& Self() { return static_cast<Derived&>(*this); }
  BYTE transparency_ = 255;
  bool null_ = false;
};

#define CARTO_COLOR_CHANNEL(Name, field)                                                  \
  HRESULT get_##Name(LONG* value) override { return value ? (*value = field, S_OK) : E_POINTER; } \
  HRESULT put_##Name(LONG value) override { return field = value, S_OK; }

class RgbColor : public ColorObject<RgbColor, IRgbColor> {
 public:
  static constexpr const CLSID& kClassId = carto::CLSID_RgbColor;
  template <class F>
  void Channels(F f) { f(L"Red", r_); f(L"Green", g_); f(L"Blue", b_); }
  CARTO_COLOR_CHANNEL(Red, r_)
  CARTO_COLOR_CHANNEL(Green, g_)
  CARTO_COLOR_CHANNEL(Blue, b_)
  LONG ToRgb() const {
    auto byte = [](LONG v) { return std::clamp<LONG>(v, 0, 255); };
    return byte(r_) | (byte(g_) << 8) | (byte(b_) << 16);
  }
  void FromRgb(const Rgb& c) {
    LONG v = Pack(c);
    r_ = v & 0xFF, g_ = (v >> 8) & 0xFF, b_ = (v >> 16) & 0xFF;
  }

 private:
  LONG r_ = 0, g_ = 0, b_ = 0;
};

class CmykColor : public ColorObject<CmykColor, ICmykColor> {
 public:
  static constexpr const CLSID& kClassId = carto::CLSID_CmykColor;
  template <class F>
  void Channels(F f) { f(L"Cyan", c_); f(L"Magenta", m_); f(L"Yellow", y_); f(L"Black", k_); }
  CARTO_COLOR_CHANNEL(Cyan, c_)
  CARTO_COLOR_CHANNEL(Magenta, m_)
  CARTO_COLOR_CHANNEL(Yellow, y_)
  CARTO_COLOR_CHANNEL(Black, k_)
  LONG ToRgb() const {
    double k = k_ / 100.0;
    return Pack({(1 - c_ / 100.0) * (1 - k), (1 - m_ / 100.0) * (1 - k), (1 - y_ / 100.0) * (1 - k)});
  }
  void FromRgb(const Rgb& c) {
    double k = 1 - std::max({c.r, c.g, c.b});
    auto part = [k](double v) { return k >= 1 ? LONG{0} : Percent((1 - v - k) / (1 - k)); };
    c_ = part(c.r), m_ = part(c.g), y_ = part(c.b), k_ = Percent(k);
  }

 private:
  LONG c_ = 0, m_ = 0, y_ = 0, k_ = 0;
};

class GrayColor : public ColorObject<GrayColor, IGrayColor> {
 public:
  static constexpr const CLSID& kClassId = carto::CLSID_GrayColor;
  template <class F>
  void Channels(F f) { f(L"Level", level_); }
  CARTO_COLOR_CHANNEL(Level, level_)
  LONG ToRgb() const {
    double v = std::clamp<LONG>(level_, 0, 255) / 255.0;
    return Pack({v, v, v});
  }
  void FromRgb(const Rgb& c) { level_ = Round((0.299 * c.r + 0.587 * c.g + 0.114 * c.b) * 255); }

 private:
  LONG level_ = 0;
};

class HsvColor : public ColorObject<HsvColor, IHsvColor> {
 public:
  static constexpr const CLSID& kClassId = carto::CLSID_HsvColor;
  template <class F>
  void Channels(F f) { f(L"Hue", h_); f(L"Saturation", s_); f(L"Value", v_); }
  CARTO_COLOR_CHANNEL(Hue, h_)
  CARTO_COLOR_CHANNEL(Saturation, s_)
  CARTO_COLOR_CHANNEL(Value, v_)
  LONG ToRgb() const {
    double v = v_ / 100.0, chroma = v * s_ / 100.0;
    return Pack(FromHueChroma(h_, chroma, v - chroma));
  }
  void FromRgb(const Rgb& c) {
    double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b});
    h_ = Round(HueOf(c));
    s_ = mx <= 0 ? 0 : Percent((mx - mn) / mx);
    v_ = Percent(mx);
  }

 private:
  LONG h_ = 0, s_ = 0, v_ = 0;
};

class HlsColor : public ColorObject<HlsColor, IHlsColor> {
 public:
  static constexpr const CLSID& kClassId = carto::CLSID_HlsColor;
  template <class F>
  void Channels(F f) { f(L"Hue", h_); f(L"Lightness", l_); f(L"Saturation", s_); }
  CARTO_COLOR_CHANNEL(Hue, h_)
  CARTO_COLOR_CHANNEL(Lightness, l_)
  CARTO_COLOR_CHANNEL(Saturation, s_)
  LONG ToRgb() const {
    double l = l_ / 100.0, chroma = (1 - std::fabs(2 * l - 1)) * s_ / 100.0;
    return Pack(FromHueChroma(h_, chroma, l - chroma / 2));
  }
  void FromRgb(const Rgb& c) {
    double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b}), l = (mx + mn) / 2;
    h_ = Round(HueOf(c));
    s_ = mx == mn ? 0 : Percent((mx - mn) / (1 - std::fabs(2 * l - 1)));
    l_ = Percent(l);
  }

 private:
  LONG h_ = 0, l_ = 0, s_ = 0;
};

#undef CARTO_COLOR_CHANNEL

}  // namespace

CARTO_REGISTER(RgbColor);
CARTO_REGISTER(CmykColor);
CARTO_REGISTER(GrayColor);
CARTO_REGISTER(HsvColor);
CARTO_REGISTER(HlsColor);
