/*
 * Samples colours from CIM colour ramps, builds ramps from colour stops, and moves colours and
 * random HSV ramps between CIM and KRG. Sampling turns an index into a position t from 0 to 1,
 * which At resolves by ramp kind, going down into the parts of multipart ramps. Blending is done
 * on RGB channels held as doubles, with alpha in percent, and rounding waits until the CIM colour
 * is made. Failures come back as a null pointer, false or an HRESULT.
 */
#include "Mervel/ColorRampColors.h"
#include "Mervel/CIMColorModels.h"

#include <cmath>
#include <initializer_list>
#include <vector>

#include <Qzbase/ClassRegistry.h>

#include "Mervel/CIMValues.h"

namespace Kesh {

namespace {

// Channels are doubles so that blending loses nothing before the final rounding. Alpha is in
// percent here, unlike the 0 to 255 of KRG::RGBA: an alpha of 51 is read as 20.
struct Mix {
  double r = 0, g = 0, b = 0, alpha = 100;
};

bool Read(ICIMColor* color, Mix* out) {
  KRG::RGBA rgba;
  if (!ColorOf(color, &rgba)) return false;
  *out = Mix{double(rgba.r), double(rgba.g), double(rgba.b), rgba.a / 255.0 * 100.0};
  return true;
}

bool At(ICIMColorRamp* ramp, double t, Mix* out, int depth);

// Each channel moves in a straight line: red from 0 to 200 at t 0.25 gives 50. If either colour
// cannot be read, *out is left as it was.
bool Between(ICIMColor* from, ICIMColor* to, double t, Mix* out) {
  Mix a, b;
  if (!Read(from, &a) || !Read(to, &b)) return false;
  *out = Mix{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.alpha + (b.alpha - a.alpha) * t};
  return true;
}

bool At(ICIMColorRamp* ramp, double t, Mix* out, int depth) {
  // The depth limit ends the recursion for multipart ramps nested too deeply or containing
  // themselves.
  if (!ramp || depth > 16) return false;
  if (auto linear = As<ICIMLinearContinuousColorRamp>(ramp)) {
    ComPtr<ICIMColor> from, to;
    linear->get_FromColor(&from);
    linear->get_ToColor(&to);
    return Between(from.get(), to.get(), t, out);
  }
  if (auto polar = As<ICIMPolarContinuousColorRamp>(ramp)) {
    ComPtr<ICIMColor> from, to;
    polar->get_FromColor(&from);
    polar->get_ToColor(&to);
    return Between(from.get(), to.get(), t, out);
  }
  if (auto list = As<ICIMColorListRamp>(ramp)) {
    ComPtr<IArrayOfCIMColor> colors;
    list->get_Colors(&colors);
    LONG n = 0;
    if (!colors || colors->get_Count(&n) != S_OK || n <= 0) return false;
    // Picks the nearest listed colour without blending. With 5 colours, t 0.3 gives 1.2 and so
    // index 1. A t from 0 to 1 keeps the index within the list.
    LONG at = static_cast<LONG>(std::lround(t * (n - 1)));
    ComPtr<ICIMColor> color;
    colors->get_Item(at, &color);
    return Read(color.get(), out);
  }
  if (auto multipart = As<ICIMMultipartColorRamp>(ramp)) {
    ComPtr<IArrayOfCIMColorRamp> parts;
    multipart->get_ColorRamps(&parts);
    LONG n = 0;
    if (!parts || parts->get_Count(&n) != S_OK || n <= 0) return false;
    SAFEARRAY* raw = nullptr;
    multipart->get_Weights(&raw);
    std::vector<double> weights = DoublesOf(raw);
    // Missing weights become 1 and surplus ones are cut off, so there is exactly one per part.
    weights.resize(static_cast<size_t>(n), 1.0);
    double total = 0;
    for (double& w : weights) {
      // Written as a negation so that NaN is replaced too, along with zero and negative weights.
      if (!(w > 0)) w = 1.0;
      total += w;
    }
    double start = 0;
    for (LONG i = 0; i < n; ++i) {
      const double end = start + weights[static_cast<size_t>(i)] / total;
      // Weights 2, 1, 1 end the parts at 0.5, 0.75 and 1. A t of 0.6 falls in the second part, at
      // (0.6 - 0.5) / 0.25 = 0.4 of its length. The last part also takes a t that rounding has
      // left just above its end.
      if (t <= end || i == n - 1) {
        ComPtr<ICIMColorRamp> part;
        parts->get_Item(i, &part);
        const double span = end - start;
        const double local = span > 0 ? std::fmin(1.0, std::fmax(0.0, (t - start) / span)) : 0.0;
        return At(part.get(), local, out, depth + 1);
      }
      start = end;
    }
  }
  // A ramp with none of the four interfaces above has no colour to sample.
  return false;
}

}  // namespace

namespace {

// A new CIM colour of `clsid` holding `values` (the model's channels, then alpha in percent).
ComPtr<ICIMColor> CreateColorOf(REFCLSID clsid, std::initializer_list<double> values) {
  ComPtr<ICIMColor> color;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ICIMColor, color.OutVoid())) || !color) return {};
  // From here on the array is ours to free, and each way out below destroys it. The element count
  // has to suit the colour model, which the callers see to.
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(values.size()));
  if (!array) return {};
  LONG i = 0;
  for (double v : values) {
    if (FAILED(SafeArrayPutElement(array, &i, &v))) {
      SafeArrayDestroy(array);
      return {};
    }
    ++i;
  }
  // The array is destroyed before the result is tested, so success and failure both free it.
  HRESULT hr = color->put_Values(array);
  SafeArrayDestroy(array);
  if (FAILED(hr)) return {};
  return color;
}

}  // namespace

ComPtr<ICIMColor> CreateRGBColor(double red, double green, double blue, double alphaPercent) {
  return CreateColorOf(CLSID_CIMRGBColor, {red, green, blue, alphaPercent});
}

ComPtr<ICIMColor> CreateCMYKColor(double cyan, double magenta, double yellow, double black, double alphaPercent) {
  return CreateColorOf(CLSID_CIMCMYKColor, {cyan, magenta, yellow, black, alphaPercent});
}

// Gray has a single channel, so alpha is the second value here and not the fourth or fifth.
ComPtr<ICIMColor> CreateGrayColor(double level, double alphaPercent) {
  return CreateColorOf(CLSID_CIMGrayColor, {level, alphaPercent});
}

ComPtr<ICIMColor> CreateHSVColor(double hue, double saturation, double value, double alphaPercent) {
  return CreateColorOf(CLSID_CIMHSVColor, {hue, saturation, value, alphaPercent});
}

ComPtr<ICIMColor> CreateHSLColor(double hue, double saturation, double lightness, double alphaPercent) {
  return CreateColorOf(CLSID_CIMHSLColor, {hue, saturation, lightness, alphaPercent});
}

ComPtr<ICIMColor> GetCIMColorFromCIMColorRamp(ICIMColorRamp* ramp, LONG index, LONG count, bool reverse) {
  if (!ramp || count <= 0 || index < 0 || index >= count) return {};
  // Index 1 of 5 gives t 0.25, or 0.75 when reversed. A count of 1 would divide by zero, so it
  // takes the start of the ramp, or the end when reversed.
  double t = count > 1 ? double(index) / double(count - 1) : 0.0;
  if (reverse) t = 1.0 - t;
  Mix mix;
  if (!At(ramp, t, &mix, 0)) return {};
  // The result is an RGB colour whatever model the ramp's colours use, with channels and alpha
  // rounded to whole numbers.
  return CreateRGBColor(std::round(mix.r), std::round(mix.g), std::round(mix.b), std::round(mix.alpha));
}

namespace {

ComPtr<ICIMColorRamp> LinearRamp(ICIMColor* from, ICIMColor* to) {
  ComPtr<ICIMLinearContinuousColorRamp> ramp;
  if (FAILED(QzCreateInstance(CLSID_CIMLinearContinuousColorRamp, nullptr, CLSCTX_ALL,
                              ole::iid_of<ICIMLinearContinuousColorRamp>(), ramp.OutVoid())) ||
      !ramp || FAILED(ramp->putref_FromColor(from)) || FAILED(ramp->putref_ToColor(to)))
    return nullptr;
  return ramp.As<ICIMColorRamp>();
}

}  // namespace

ComPtr<ICIMColorRamp> CreateStopsColorRamp(const std::vector<ComPtr<ICIMColor>>& colors,
                                           const std::vector<double>& values) {
  if (colors.empty() || colors.size() != values.size()) return nullptr;
  // One colour gives a ramp from that colour to itself. With two, the values play no part, since a
  // single segment fills the whole ramp.
  if (colors.size() <= 2) return LinearRamp(colors.front().get(), colors.back().get());
  ComPtr<ICIMMultipartColorRamp> multipart;
  ComPtr<IArrayOfCIMColorRamp> parts;
  if (FAILED(QzCreateInstance(CLSID_CIMMultipartColorRamp, nullptr, CLSCTX_ALL, ole::iid_of<ICIMMultipartColorRamp>(),
                              multipart.OutVoid())) ||
      FAILED(QzCreateInstance(CLSID_ArrayOfCIMColorRamp, nullptr, CLSCTX_ALL, ole::iid_of<IArrayOfCIMColorRamp>(),
                              parts.OutVoid())) ||
      !multipart || !parts)
    return nullptr;
  const double range = values.back() - values.front();
  SAFEARRAY* weights = SafeArrayCreateVector(VT_R8, 0, ULONG(colors.size() - 1));
  if (!weights) return nullptr;
  bool built = true;
  for (size_t i = 0; built && i + 1 < colors.size(); ++i) {
    ComPtr<ICIMColorRamp> segment = LinearRamp(colors[i].get(), colors[i + 1].get());
    // Each weight is the segment's share of the range: values 0, 10 and 40 give 0.25 and 0.75.
    // When the range is not positive the segments get equal shares, which also avoids dividing by
    // zero. The values are taken to be in ascending order.
    double weight = range > 0.0 ? (values[i + 1] - values[i]) / range : 1.0 / double(colors.size() - 1);
    LONG at = LONG(i);
    built = segment && SUCCEEDED(parts->Add(segment.get())) && SUCCEEDED(SafeArrayPutElement(weights, &at, &weight));
  }
  // The flag carries a failure down to here instead of returning early, so the one
  // SafeArrayDestroy below serves both outcomes.
  built = built && SUCCEEDED(multipart->put_Weights(weights)) && SUCCEEDED(multipart->putref_ColorRamps(parts.get()));
  SafeArrayDestroy(weights);
  return built ? multipart.As<ICIMColorRamp>() : nullptr;
}

bool GetRampColorsWithPositions(ICIMColorRamp* ramp, std::vector<ComPtr<ICIMColor>>* colors,
                                std::vector<double>* positions, LONG count) {
  if (!ramp || !colors || !positions || count <= 0) return false;
  // Results are gathered locally and moved out at the end, so a failed sample leaves the caller's
  // vectors unchanged.
  std::vector<ComPtr<ICIMColor>> found;
  std::vector<double> at;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMColor> color = GetCIMColorFromCIMColorRamp(ramp, i, count, false);
    if (!color) return false;
    found.push_back(color);
    // Must follow the same formula as the t in GetCIMColorFromCIMColorRamp, so that each position
    // fits its colour. A count of 3 gives 0, 0.5 and 1.
    at.push_back(count > 1 ? double(i) / double(count - 1) : 0.0);
  }
  *colors = std::move(found);
  *positions = std::move(at);
  return true;
}

namespace {

// The hue, saturation, value and alpha of an HSV colour; false for another colour or too few values.
bool HSVBound(ICIMColor* color, double* hue, double* saturation, double* value, double* alpha) {
  // Used purely as a type test; the values are read through the general colour interface.
  ComPtr<IUnknown> hsv;
  if (!color || FAILED(color->QueryInterface(IID_ICIMHSVColor, hsv.OutVoid())) || !hsv) return false;
  SAFEARRAY* raw = nullptr;
  if (FAILED(color->get_Values(&raw))) return false;
  const std::vector<double> v = DoublesOf(raw);
  if (v.size() < 3) return false;
  *hue = v[0], *saturation = v[1], *value = v[2];
  // Alpha is optional twice over: the caller may pass null, and a colour with three values leaves
  // the caller's alpha as it was.
  if (alpha && v.size() > 3) *alpha = v[3];
  return true;
}

}  // namespace

HRESULT ToKRGColorRamp(ICIMColorRamp* ramp, KRG::ColorRamp* out) {
  if (!out) return E_POINTER;
  ComPtr<ICIMRandomHSVColorRamp> random = As<ICIMRandomHSVColorRamp>(ramp);
  if (!random) return E_INVALIDARG;
  // Filled locally and copied out at the end. A bound that is missing or not HSV keeps the
  // defaults of KRG::ColorRamp, and the call still succeeds.
  KRG::ColorRamp made;
  ComPtr<ICIMColor> low, high;
  random->get_MinH(&low);
  random->get_MaxH(&high);
  double h = 0, s = 0, v = 0;
  // Alpha is taken from the low bound alone; the high bound passes null for it.
  if (HSVBound(low.get(), &h, &s, &v, &made.alphaPercent))
    made.minHue = h, made.minSaturation = s, made.minValue = v;
  if (HSVBound(high.get(), &h, &s, &v, nullptr)) made.maxHue = h, made.maxSaturation = s, made.maxValue = v;
  LONG seed = 0;
  if (FAILED(random->get_Seed(&seed))) seed = 0;
  // A negative seed wraps round instead of failing: -1 becomes 4294967295.
  made.seed = static_cast<uint32_t>(seed);
  *out = made;
  return S_OK;
}

// Alpha goes from 0 to 255 into whole percent, so 128 becomes 50. The rounding means that
// converting back need not give the same alpha.
ComPtr<ICIMColor> ToCIMColor(const KRG::RGBA& color) {
  return CreateRGBColor(color.r, color.g, color.b, std::round(color.a / 255.0 * 100.0));
}

}  // namespace Kesh
