#include "operations/ColorConversion.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <Mervel/CIMColorModels.h>
#include <Mervel/ColorRampColors.h>
#include <Mervel/RasterColorizerXUtils.h>

#include "frame/TypedCreators.h"

namespace ovra {

ComPtr<IKRGColor> ClassicColorToKRGColor(IColor* color) {
  if (!color) return nullptr;
  ComPtr<IColor> classic(color);
  BYTE transparency = 255;
  if (FAILED(color->get_Transparency(&transparency))) return nullptr;
  const double alpha = transparency / 255.0 * 100.0;
  // CMYK, grey and RGB channels and alpha pass through single precision.
  auto single = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  ComPtr<ICIMColor> cim;
  if (ComPtr<ICmykColor> cmyk = classic.As<ICmykColor>()) {
    LONG c = 0, m = 0, y = 0, k = 0;
    if (FAILED(cmyk->get_Cyan(&c)) || FAILED(cmyk->get_Magenta(&m)) || FAILED(cmyk->get_Yellow(&y)) || FAILED(cmyk->get_Black(&k)))
      return nullptr;
    cim = Kesh::CreateCMYKColor(single(c), single(m), single(y), single(k), single(alpha));
  } else if (ComPtr<IGrayColor> gray = classic.As<IGrayColor>()) {
    LONG level = 0;
    if (FAILED(gray->get_Level(&level))) return nullptr;
    cim = Kesh::CreateGrayColor(single(level), single(alpha));
  } else if (ComPtr<IHsvColor> hsv = classic.As<IHsvColor>()) {
    LONG h = 0, s = 0, v = 0;
    if (FAILED(hsv->get_Hue(&h)) || FAILED(hsv->get_Saturation(&s)) || FAILED(hsv->get_Value(&v))) return nullptr;
    cim = Kesh::CreateHSVColor(h, s, v, alpha);
  } else if (ComPtr<IHlsColor> hls = classic.As<IHlsColor>()) {
    LONG h = 0, l = 0, s = 0;
    if (FAILED(hls->get_Hue(&h)) || FAILED(hls->get_Lightness(&l)) || FAILED(hls->get_Saturation(&s))) return nullptr;
    cim = Kesh::CreateHSLColor(h, s, l, alpha);
  } else if (ComPtr<IRgbColor> rgb = classic.As<IRgbColor>()) {
    LONG value = 0;
    VARIANT_BOOL isNull = VARIANT_FALSE;
    if (FAILED(rgb->get_RGB(&value)) || FAILED(rgb->get_NullColor(&isNull))) return nullptr;
    cim = Kesh::CreateRGBColor(single(value & 0xFF), single((value >> 8) & 0xFF), single((value >> 16) & 0xFF),
                               isNull ? 0.0 : single(alpha));
  }
  return cim ? Kesh::ToKRGColor(cim) : nullptr;
}

void CopyKRGColorToClassicColor(IKRGColor* from, IColor* to) {
  if (!from || !to) return;
  ComPtr<IKRGRGBColor> rgb = ComPtr<IKRGColor>(from).As<IKRGRGBColor>();
  if (!rgb) {
    ComPtr<IKRGColor> converted;
    if (FAILED(from->ConvertTo(ovraKRGColorSpaceRGB, &converted)) || !converted) return;
    rgb = converted.As<IKRGRGBColor>();
    if (!rgb) return;
  }
  BYTE b[4] = {};
  if (FAILED(rgb->GetColorBytes(b))) return;
  to->put_RGB(b[0] * 65536 + b[1] * 256 + b[2]);
  to->put_Transparency(static_cast<BYTE>(std::trunc(b[3] / 100.0 * 255.0)));
}

namespace {

std::vector<double> Values(SAFEARRAY* array) {
  std::vector<double> values;
  if (!array) return values;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    double value = 0;
    SafeArrayGetElement(array, &i, &value);
    values.push_back(value);
  }
  SafeArrayDestroy(array);
  return values;
}

// Rounded half away from zero and held to the LONG range (NaN gives 0).
LONG Channel(double value) {
  if (std::isnan(value)) return 0;
  value = std::round(value);
  if (value >= static_cast<double>(std::numeric_limits<LONG>::max())) return std::numeric_limits<LONG>::max();
  if (value <= static_cast<double>(std::numeric_limits<LONG>::min())) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(value);
}

}  // namespace

ComPtr<IColor> CIMColorToClassicColor(ICIMColor* color) {
  if (!color) return nullptr;
  ComPtr<ICIMColor> cim(color);
  SAFEARRAY* raw = nullptr;
  color->get_Values(&raw);
  std::vector<double> v = Values(raw);
  ComPtr<IColor> result;
  size_t channels = 0;
  if (cim.As<ICIMCMYKColor>()) {
    channels = 4;
    v.resize(5, 100.0);
    if (auto c = CreateAs<ICmykColor>(carto::CLSID_CmykColor)) {
      c->put_Cyan(Channel(v[0]));
      c->put_Magenta(Channel(v[1]));
      c->put_Yellow(Channel(v[2]));
      c->put_Black(Channel(v[3]));
      result = c.As<IColor>();
    }
  } else if (cim.As<ICIMGrayColor>()) {
    channels = 1;
    v.resize(2, 100.0);
    if (auto c = CreateAs<IGrayColor>(carto::CLSID_GrayColor)) {
      c->put_Level(Channel(v[0]));
      result = c.As<IColor>();
    }
  } else if (cim.As<ICIMHSVColor>()) {
    channels = 3;
    v.resize(4, 100.0);
    if (auto c = CreateAs<IHsvColor>(carto::CLSID_HsvColor)) {
      c->put_Hue(Channel(v[0]));
      c->put_Saturation(Channel(v[1]));
      c->put_Value(Channel(v[2]));
      result = c.As<IColor>();
    }
  } else if (cim.As<ICIMHSLColor>()) {
    channels = 3;
    v.resize(4, 100.0);
    if (auto c = CreateAs<IHlsColor>(carto::CLSID_HlsColor)) {
      c->put_Hue(Channel(v[0]));
      c->put_Saturation(Channel(v[1]));
      c->put_Lightness(Channel(v[2]));
      result = c.As<IColor>();
    }
  } else if (cim.As<ICIMRGBColor>()) {
    channels = 3;
    v.resize(4, 100.0);
    if (auto c = CreateRgbColor()) {
      // Packed wide; the colour reads only the low three bytes.
      const int64_t packed = int64_t{Channel(v[0])} | (int64_t{Channel(v[1])} << 8) | (int64_t{Channel(v[2])} << 16);
      c->put_RGB(static_cast<LONG>(packed & 0xFFFFFF));
      result = c.As<IColor>();
    }
  }
  if (result) result->put_Transparency(static_cast<BYTE>(static_cast<long>(std::trunc(v[channels] / 100.0 * 255.0)) & 0xFF));
  return result;
}

ComPtr<IFillSymbol> CreateFillSymbolFromCIMColor(ICIMColor* color) {
  ComPtr<IColor> classic = CIMColorToClassicColor(color);
  if (!classic) return nullptr;
  ComPtr<ISimpleFillSymbol> fill = CreateSimpleFillSymbol();
  if (!fill) return nullptr;
  fill->put_Color(classic);
  return fill.As<IFillSymbol>();
}

}  // namespace ovra
