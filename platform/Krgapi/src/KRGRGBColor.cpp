// The RGB colour class.
#include <algorithm>

#include <Qzbase/QzObject.h>

#include "Krgapi/KRGColor.h"

namespace KRG {
namespace {

// Holds the colour packed as 0xAARRGGBB in value_, opaque black at first.
class KRGRGBColor : public QzObject<IKRGRGBColor> {
 public:
  HRESULT get_ColorSpace(long* space) override {
    if (!space) return E_POINTER;
    *space = ovraKRGColorSpaceRGB;
    return S_OK;
  }
  // The result is this same object with one more reference, not a copy, so a change made through
  // it changes this colour.
  HRESULT ConvertTo(long space, IKRGColor** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (space != ovraKRGColorSpaceRGB) return E_INVALIDARG;
    *out = this;
    AddRef();
    return S_OK;
  }
  HRESULT get_Alpha(double* percent) override {
    if (!percent) return E_POINTER;
    *percent = ((value_ >> 24) & 0xFF) * 100.0 / 255.0;
    return S_OK;
  }
  HRESULT put_Alpha(double percent) override {
    // Adding 0.5 rounds to the nearest of the 255 steps: 50 percent gives 128, which get_Alpha
    // reads back as about 50.2. Percentages below 0 or above 100 are clamped first.
    ULONG alpha = static_cast<ULONG>(std::clamp(percent, 0.0, 100.0) / 100.0 * 255.0 + 0.5);
    value_ = (value_ & 0x00FFFFFFu) | (alpha << 24);
    return S_OK;
  }
  HRESULT get_Value(ULONG* value) override {
    if (!value) return E_POINTER;
    *value = value_;
    return S_OK;
  }
  HRESULT put_Value(ULONG value) override {
    value_ = value;
    return S_OK;
  }
  HRESULT GetColorBytes(BYTE bytes[4]) override {
    if (!bytes) return E_POINTER;
    // Lowest byte first, so 0xFF102030 comes out as 30, 20, 10, FF in hex: blue, green, red,
    // alpha.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<BYTE>(value_ >> (8 * i));
    return S_OK;
  }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != IID_IKRGColor) return QzObject::QueryOther(iid, out);
    *out = static_cast<IKRGColor*>(this);
    AddRef();
    return S_OK;
  }

 private:
  ULONG value_ = 0xFF000000u;
};

}  // namespace

QZ_REGISTER_CLASS(KRGRGBColor, "{5D018700-52DE-4DDB-B8F5-395A1BC6FEFE}");

ComPtr<IKRGRGBColor> CreateRGBColor(uint8_t red, uint8_t green, uint8_t blue, double alphaPercent) {
  ComPtr<IKRGRGBColor> color = QzMakeObject<KRGRGBColor, IKRGRGBColor>();
  if (!color) return color;
  // The value goes in first, with a zero alpha byte, because put_Value replaces all four bytes and
  // would wipe an alpha set before it.
  color->put_Value((ULONG(red) << 16) | (ULONG(green) << 8) | ULONG(blue));
  color->put_Alpha(alphaPercent);
  return color;
}

bool ToRGBA(IKRGColor* color, RGBA* out) {
  // `out` is written only on success, so callers must check the result before using it.
  if (!color || !out) return false;
  ComPtr<IKRGColor> rgb;
  if (FAILED(color->ConvertTo(ovraKRGColorSpaceRGB, &rgb)) || !rgb) return false;
  ComPtr<IKRGRGBColor> value = rgb.As<IKRGRGBColor>();
  ULONG v = 0;
  if (!value || FAILED(value->get_Value(&v))) return false;
  *out = RGBA{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)};
  return true;
}

}  // namespace KRG
