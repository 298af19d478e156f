// The heat map renderer: blur radius, colour stops over the stretch range, intensities.
#include <algorithm>
#include <cmath>

#include <Mervel/ColorRampColors.h>
#include <Plandra/JSONSerializerCarto.h>
#include <Tabulon/Table.h>

#include "drawing/ClassicColors.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

// Writes a heat map renderer as JSON, turning the weight field, legend texts, radius, colour ramp
// and stretch range into output members in one pass. Ramp colours are converted to the classic
// colour type first, because ClassicColorJSON and the transparency change for the lowest stop work
// on that type. The intensities come last and depend on the extent of the data object, not on its
// values.
ComPtr<IJSONArray> ClassicColorJSON(IColor* color) {
  ComPtr<IJSONArray> array = CreateJSONArray();
  if (array && color) plandra::JSONSerializerCarto::ToJSONColorJA(color, array.get());
  return array;
}

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONHeatmapRenderer(LONG, IUnknown* dataObject, const ServerLogger*,
                                                       IUnknown* renderer, IJSONObject* output,
                                                       unsigned char* unsupported, bool, bool, bool unqualify) {
  ComPtr<ICIMHeatMapRenderer> heat = Kesh::As<ICIMHeatMapRenderer>(renderer);
  if (!heat) return S_FALSE;
  if (!output) return E_POINTER;
  BString field = Text(heat.get(), &ICIMHeatMapRenderer::get_WeightField);
  // Runs before any output, so a rejected field leaves the object empty of new members. The name
  // is passed by address and written only after the check.
  if (!CheckRendererField(dataObject, std::addressof(field), unqualify)) {
    if (unsupported) *unsupported = 1;
    return E_FAIL;
  }
  PutText(output, L"type", L"heatmap");
  PutText(output, L"field", field.c_str());

  ComPtr<IJSONObject> legend = CreateJSONObject();
  if (!legend) return E_OUTOFMEMORY;
  const std::pair<const wchar_t*, BString> texts[] = {
      {L"title", Text(heat.get(), &ICIMHeatMapRenderer::get_Heading)},
      {L"minLabel", Text(heat.get(), &ICIMHeatMapRenderer::get_MinLabel)},
      {L"maxLabel", Text(heat.get(), &ICIMHeatMapRenderer::get_MaxLabel)}};
  for (const auto& [key, text] : texts)
    if (!text.IsEmpty()) PutText(legend.get(), key, text.c_str());
  output->AddObject(BString(L"legendOptions"), legend.get());

  const double radius = Number(heat.get(), &ICIMHeatMapRenderer::get_Radius);
  // Scaled and rounded to a whole number, halves away from zero: a radius of 20 gives 15, and 10
  // gives 7.5 and so 8.
  PutLong(output, L"blurRadius", static_cast<LONG>(std::round(radius * 0.75)));

  double lo = 0.0, hi = 1.0;
  std::vector<double> stretch = Doubles(heat.get(), &ICIMHeatMapRenderer::get_ColorStretchRange);
  // A range that does not have exactly two values is ignored in favour of 0 to 1.
  if (stretch.size() == 2) lo = stretch[0], hi = stretch[1];

  // Out of memory is answered, never thrown out of the writer.
  const BString ratioKey(L"ratio"), colorKey(L"color");
  ComPtr<IJSONArray> stops = CreateJSONArray();
  if (!stops || !ratioKey.get() || !colorKey.get()) return E_OUTOFMEMORY;
  auto ramp = Object<ICIMColorRamp>(heat.get(), &ICIMHeatMapRenderer::get_ColorScheme);
  std::vector<ComPtr<ICIMColor>> colors;
  std::vector<double> positions;
  // If the ramp yields no colours, "colorStops" is still written, as an empty array.
  if (Kesh::GetRampColorsWithPositions(ramp.get(), &colors, &positions, 14) && !colors.empty()) {
    auto addStop = [&](double ratio, bool precise, IJSONArray* color) {
      ComPtr<IJSONObject> stop;
      if (FAILED(stops->CreateObject(stop.GetAddressOf())) || !stop) return;
      if (precise)
        stop->AddDoubleWithPrecision(ratioKey, ratio, 8);
      else
        stop->AddDouble(ratioKey, ratio);
      stop->AddArray(colorKey, color);
    };
    ComPtr<IColor> clear, first;
    ConvertCIMColorToClassic(colors[0].get(), clear.GetAddressOf());
    // The copy must be taken before the transparency is set to 0, otherwise the visible first
    // colour would be lost.
    if (clear) CopyColor(clear.get(), first.GetAddressOf());
    if (clear) clear->put_Transparency(0);
    ComPtr<IJSONArray> a = ClassicColorJSON(clear.get());
    ComPtr<IJSONArray> b = ClassicColorJSON(first.get());
    addStop(0.0, false, a.get());
    // Two stops share the ratio 0.01, which makes the first colour switch from transparent to
    // visible at once instead of fading in. With lo at 0.2 the opening ratios are 0, 0.01, 0.01
    // and 0.2; with lo at 0 the last one is raised to 0.01 to keep the order.
    addStop(0.01, false, a.get());
    addStop(0.01, false, b.get());
    addStop(std::max(0.01, lo), false, b.get());
    // Starts at 1 because colour 0 is covered by the four stops above.
    for (size_t i = 1; i < colors.size() && i < positions.size(); ++i) {
      ComPtr<IColor> classic;
      ConvertCIMColorToClassic(colors[i].get(), classic.GetAddressOf());
      ComPtr<IJSONArray> color = ClassicColorJSON(classic.get());
      // Maps the ramp position into the stretch range and caps it at 1: lo 0.2, hi 0.8 and
      // position 0.25 give 0.35.
      addStop(std::min(1.0, lo + (hi - lo) * positions[i]), true, color.get());
    }
  }
  output->AddArray(BString(L"colorStops"), stops.get());

  ComPtr<IGeoDataset> dataset = Kesh::As<IGeoDataset>(dataObject);
  ComPtr<IEnvelope> extent;
  if (dataset) dataset->get_Extent(extent.GetAddressOf());
  // Without an extent both intensity members are left out.
  if (extent) {
    const LONG level = Long(heat.get(), &ICIMHeatMapRenderer::get_RendererQuality);
    double maximum = 0.0;
    if (level > 0) {
      // Level 5 gives 5 * 179.2 + 256 = 1152. An extent 11520 wide and 23040 high then yields 10
      // and 20, and the smaller, 10, becomes the maximum. A level of 0 or less keeps the maximum
      // at 0.
      const double grid = double(level) * 1792.0 / 10.0 + 256.0;
      double width = 0, height = 0;
      extent->get_Width(&width);
      extent->get_Height(&height);
      maximum = std::min(width / grid, height / grid);
    }
    PutNumber(output, L"minPixelIntensity", 0.0);
    PutNumber(output, L"maxPixelIntensity", maximum);
  }
  return S_OK;
}

}  // namespace ovra
