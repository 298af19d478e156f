/*
 * Turns CIM colours into classic colour objects and picks the one colour that represents a fill
 * layer or a stroke. ConvertCIMColorToClassic reads the colour's value array, fills a classic
 * colour of the matching model and has ToRgb carry that over to RGB. The stroke, fill and ramp
 * readers find a CIM colour first and pass it through Converted, which turns a failure into a null
 * pointer. ConvertCIMColorToClassic writes its result just on success, so a caller must start from
 * a null pointer to tell whether it got a colour.
 */
#include "drawing/ClassicColors.h"

#include <cmath>
#include <vector>

#include <ole/errorinfo.h>

#include <Mervel/CIMValues.h>
#include <Mervel/SymbolReaders.h>

#include "frame/TypedCreators.h"

namespace ovra {
namespace {

// Truncation toward zero to 32 bits, wrapping like the integer it stands for; non-finite
// values give 0.
LONG Truncate(double value) {
  // NaN and infinity have to go before fmod, which returns NaN for an infinite argument;
  // converting NaN to an integer is undefined.
  if (!std::isfinite(value)) return 0;
  double t = std::fmod(std::trunc(value), 4294967296.0);
  // fmod keeps the sign of its argument, so a negative remainder is moved up into 0 to 4294967295
  // before the unsigned cast: -1.5 truncates to -1, becomes 4294967295 and comes back as the LONG
  // -1.
  if (t < 0) t += 4294967296.0;
  return static_cast<LONG>(static_cast<uint32_t>(t));
}
// Out-of-range channels wrap instead of clamping: 256 gives 0 and -1 gives 255.
LONG Byte(double value) { return Truncate(value) & 0xFF; }
// Maps a percentage to a byte: 100 gives 255, 50 gives 127 (127.5 truncated), and 200 wraps from
// 510 to 254.
BYTE AlphaByte(double alpha) { return static_cast<BYTE>(Truncate(alpha / 100.0 * 255.0) & 0xFF); }

// The present flag tells a colour without a value array from one whose array is empty; the empty
// one still converts, with At supplying the fallbacks.
std::vector<double> ValuesOf(ICIMColor* color, bool* present) {
  SAFEARRAY* raw = nullptr;
  *present = SUCCEEDED(color->get_Values(&raw)) && raw;
  return Kesh::DoublesOf(raw);
}
double At(const std::vector<double>& v, size_t i, double fallback = 0.0) { return i < v.size() ? v[i] : fallback; }

HRESULT RgbFromValues(const std::vector<double>& v, IColor** result) {
  ComPtr<IRgbColor> rgb;
  HRESULT hr = TryCreateAs<IRgbColor>(rgb, carto::CLSID_RgbColor);
  if (FAILED(hr)) return hr;
  // A missing alpha means opaque here; the CMYK, HSV, grey and HSL branches below read theirs
  // through At, where a missing one gives 0.
  const double alpha = v.size() >= 4 ? v[3] : 100.0;
  // Red sits in the low byte and blue in the third: 255, 128, 0 packs to 0x0080FF.
  rgb->put_RGB(Byte(At(v, 0)) | (Byte(At(v, 1)) << 8) | (Byte(At(v, 2)) << 16));
  rgb->put_Transparency(AlphaByte(alpha));
  *result = rgb.As<IColor>().Detach();
  return *result ? S_OK : E_NOINTERFACE;
}

// A model colour (CMYK, HSV, grey, HLS) brought to a classic RGB colour.
HRESULT ToRgb(IColor* model, BYTE alpha, IColor** result) {
  ComPtr<IColor> rgb;
  // A model that already answers to IRgbColor is copied, so the alpha written below lands on the
  // copy and not on the object passed in.
  if (ComPtr<IColor>(model).As<IRgbColor>()) {
    HRESULT hr = CopyColor(model, &rgb);
    if (FAILED(hr)) return hr;
  } else {
    ComPtr<IRgbColor> fresh;
    HRESULT hr = TryCreateAs<IRgbColor>(fresh, carto::CLSID_RgbColor);
    if (FAILED(hr)) return hr;
    LONG value = 0;
    BYTE transparency = 255;
    model->get_RGB(&value);
    model->get_Transparency(&transparency);
    fresh->put_RGB(value);
    fresh->put_Transparency(transparency);
    rgb = fresh.As<IColor>();
  }
  if (!rgb) return E_NOINTERFACE;
  // Both paths end with the caller's alpha, which replaces whatever transparency came over from
  // the model.
  rgb->put_Transparency(alpha);
  *result = rgb.Detach();
  return S_OK;
}

template <class Model>
HRESULT CreateModel(REFCLSID clsid, ComPtr<Model>& model) {
  return TryCreateAs<Model>(model, clsid);
}

ComPtr<IColor> Converted(ICIMColor* color) {
  ComPtr<IColor> result;
  // The HRESULT is dropped because a failed conversion and a colour without an RGB form both leave
  // result null. The null test also keeps an absent colour from posting error information.
  if (color) ConvertCIMColorToClassic(color, &result);
  return result;
}

// The second colour of a two-colour ramp (null when it has none or it does not convert).
ComPtr<IColor> RampColor(ICIMColorRamp* ramp) {
  // Of a multipart ramp just the first part counts, and it must itself be a linear continuous
  // ramp; the recursive call then reads that part's second colour. An empty part list gives null.
  if (auto multipart = Kesh::As<ICIMMultipartColorRamp>(ramp)) {
    ComPtr<IArrayOfCIMColorRamp> parts;
    ComPtr<ICIMColorRamp> first;
    LONG count = 0;
    if (FAILED(multipart->get_ColorRamps(&parts)) || !parts || FAILED(parts->get_Count(&count)) || count < 1 ||
        FAILED(parts->get_Item(0, &first)) || !first)
      return nullptr;
    return Kesh::As<ICIMLinearContinuousColorRamp>(first) ? RampColor(first) : nullptr;
  }
  ComPtr<ICIMLinearContinuousColorRamp> twoColor = Kesh::As<ICIMLinearContinuousColorRamp>(ramp);
  if (!twoColor) return nullptr;
  ComPtr<ICIMColor> from, to;
  twoColor->get_FromColor(&from);
  twoColor->get_ToColor(&to);
  ComPtr<IColor> first = Converted(from);  // converted first, as the ramp reads them
  return Converted(to);
}

}  // namespace

HRESULT ConvertCIMColorToClassic(ICIMColor* color, IColor** result) {
  if (!result) return E_POINTER;
  if (!color) return ole::PostErrorInfo(GUID_NULL, L"Osmirex", L"No CIM colour to convert.", E_INVALIDARG);
  bool present = false;
  std::vector<double> v = ValuesOf(color, &present);
  if (!present) return ole::PostErrorInfo(GUID_NULL, L"Osmirex", L"The CIM colour has no values.", E_INVALIDARG);
  ComPtr<ICIMColor> cim(color);
  HRESULT hr = S_OK;
  ComPtr<IColor> out;
  // The model is found by asking for its interface, and that fixes what the positions in v mean:
  // alpha is the fifth value for CMYK, the fourth for HSV, HSL, LAB and RGB, and the second for
  // grey.
  if (cim.As<ICIMCMYKColor>()) {
    ComPtr<ICmykColor> model;
    if (FAILED(hr = CreateModel(carto::CLSID_CmykColor, model))) return hr;
    const BYTE alpha = AlphaByte(At(v, 4));
    model->put_CMYK((Byte(At(v, 0)) << 24) | (Byte(At(v, 1)) << 16) | (Byte(At(v, 2)) << 8) | Byte(At(v, 3)));
    model->put_Transparency(alpha);
    hr = ToRgb(model.As<IColor>(), alpha, &out);
  } else if (cim.As<ICIMHSVColor>()) {
    ComPtr<IHsvColor> model;
    if (FAILED(hr = CreateModel(carto::CLSID_HsvColor, model))) return hr;
    const BYTE alpha = AlphaByte(At(v, 3));
    model->put_Hue(Truncate(At(v, 0)));
    model->put_Saturation(Truncate(At(v, 1)));
    model->put_Value(Truncate(At(v, 2)));
    model->put_Transparency(alpha);
    hr = ToRgb(model.As<IColor>(), alpha, &out);
  } else if (cim.As<ICIMGrayColor>()) {
    ComPtr<IGrayColor> model;
    if (FAILED(hr = CreateModel(carto::CLSID_GrayColor, model))) return hr;
    const BYTE alpha = AlphaByte(At(v, 1));
    model->put_Level(Truncate(At(v, 0)));
    model->put_Transparency(alpha);
    hr = ToRgb(model.As<IColor>(), alpha, &out);
  } else if (cim.As<ICIMLABColor>()) {
    // L, a and b go to the RGB colour as they are; an alpha only when there are exactly four.
    ComPtr<IRgbColor> rgb;
    if (FAILED(hr = TryCreateAs<IRgbColor>(rgb, carto::CLSID_RgbColor))) return hr;
    if (FAILED(hr = rgb->SetCIELAB(At(v, 0), At(v, 1), At(v, 2)))) return hr;
    if (v.size() == 4) rgb->put_Transparency(AlphaByte(v[3]));
    out = rgb.As<IColor>();
  } else if (cim.As<ICIMHSLColor>()) {
    ComPtr<IHlsColor> model;
    if (FAILED(hr = CreateModel(carto::CLSID_HlsColor, model))) return hr;
    const BYTE alpha = AlphaByte(At(v, 3));
    model->put_Hue(Truncate(At(v, 0)));
    model->put_Saturation(Truncate(At(v, 1)));
    model->put_Lightness(Truncate(At(v, 2)));
    model->put_Transparency(alpha);
    hr = ToRgb(model.As<IColor>(), alpha, &out);
  } else if (cim.As<ICIMRGBColor>()) {
    hr = RgbFromValues(v, &out);
  } else {
    // Other models go through the mapping core's conversion to the RGB colour space.
    ComPtr<ICIMColor> rgb;
    if (FAILED(Kesh::ConvertCIMColor2ColorSpaceType(ovraKRGColorSpaceRGB, color, &rgb, nullptr, nullptr)) || !rgb ||
        !rgb.As<ICIMRGBColor>())
      return S_OK;
    bool converted = false;
    std::vector<double> rv = ValuesOf(rgb, &converted);
    hr = RgbFromValues(rv, &out);
  }
  if (FAILED(hr)) return hr;
  // Catches the LAB branch, where a missing IColor interface leaves out null without setting a
  // failure code.
  if (!out) return E_FAIL;
  *result = out.Detach();
  return S_OK;
}

ComPtr<IColor> QueryStrokeColor(ICIMStroke* stroke) {
  if (!stroke) return nullptr;
  if (auto solid = Kesh::As<ICIMSolidStroke>(stroke)) {
    ComPtr<ICIMColor> color;
    solid->get_Color(&color);
    return Converted(color);
  }
  if (auto picture = Kesh::As<ICIMPictureStroke>(stroke)) {
    ComPtr<IArrayOfCIMColorSubstitution> pairs;
    ComPtr<ICIMColorSubstitution> first;
    ComPtr<ICIMColor> second;
    LONG count = 0;
    if (FAILED(picture->get_ColorSubstitutions(&pairs)) || !pairs || FAILED(pairs->get_Count(&count)) || count != 2 ||
        FAILED(pairs->get_Item(0, &first)) || !first || FAILED(first->get_NewColor(&second)))
      return nullptr;
    return Converted(second);
  }
  return nullptr;
}

HRESULT QueryCIMSymbolColors(ICIMSymbolLayer* layer, IColor** color, double* width) {
  if (!color) return E_POINTER;
  // The tests below run one after another and are not exclusive, so a layer answering to several
  // interfaces takes the colour of the last one that sets chosen.
  ComPtr<IColor> chosen;
  ComPtr<ICIMColor> cim;
  if (auto solid = Kesh::As<ICIMSolidFill>(layer); solid && SUCCEEDED(solid->get_Color(&cim)))
    if (ComPtr<IColor> c = Converted(cim)) chosen = c;
  if (auto water = Kesh::As<ICIMWaterFill>(layer); water && SUCCEEDED(water->get_Color(&cim)))
    if (ComPtr<IColor> c = Converted(cim)) chosen = c;
  if (auto hatch = Kesh::As<ICIMHatchFill>(layer)) {
    ComPtr<ICIMLineSymbol> line;
    ComPtr<IArrayOfCIMSymbolLayer> layers;
    LONG count = 0;
    ComPtr<ICIMMultiLayerSymbol> layered;
    if (SUCCEEDED(hatch->get_LineSymbol(&line)) && line) layered = Kesh::As<ICIMMultiLayerSymbol>(line);
    if (layered && SUCCEEDED(layered->get_SymbolLayers(&layers)) && layers && SUCCEEDED(layers->get_Count(&count))) {
      for (LONG i = 0; i < count; ++i) {
        ComPtr<ICIMSymbolLayer> item;
        if (FAILED(layers->get_Item(i, &item)) || !item) continue;
        ComPtr<ICIMStroke> stroke = Kesh::As<ICIMStroke>(item);
        if (!stroke) continue;
        // Later strokes overwrite earlier ones, so the last stroke in the list decides, and a null
        // colour from it also replaces an earlier one.
        chosen = QueryStrokeColor(stroke);
        // The present *width is passed as the fallback, so it is read before it is written and the
        // caller must have initialised it.
        if (width) *width = Kesh::DoubleOr(stroke.get(), &ICIMStroke::get_Width, *width);
      }
    }
  }
  if (auto gradient = Kesh::As<ICIMGradientFill>(layer)) {
    ComPtr<ICIMColorRamp> ramp;
    if (SUCCEEDED(gradient->get_ColorRamp(&ramp)) && ramp &&
        (Kesh::As<ICIMLinearContinuousColorRamp>(ramp) || Kesh::As<ICIMMultipartColorRamp>(ramp)))
      chosen = RampColor(ramp);
  }
  *color = chosen.Detach();
  return S_OK;
}

HRESULT CreatePlaceholderColor(IColor** result) {
  if (!result) return E_POINTER;
  ComPtr<IColor> color;
  HRESULT hr = TryCreateColor(color);
  if (FAILED(hr)) return hr;
  color->put_NullColor(VARIANT_TRUE);
  *result = color.Detach();
  return S_OK;
}

}  // namespace ovra
