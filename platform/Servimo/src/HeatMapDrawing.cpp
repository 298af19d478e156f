#include "HeatMapDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <Krgapi/KRGError.h>
#include <Mervel/CIMValues.h>
#include <Mervel/ColorRampColors.h>

#include "RasterDrawer.h"

namespace servimo {
namespace {

// The kernel reaches this far at most: a larger radius would cost the square of it per point.
constexpr double kMaxRadiusPx = 256.0;
constexpr int kColors = 256;

// The stretch range of the renderer: [0, 1] unless it gives an ascending pair within it.
void StretchRange(ICIMHeatMapRenderer* renderer, double* low, double* high) {
  *low = 0.0, *high = 1.0;
  SAFEARRAY* range = nullptr;
  if (renderer->get_ColorStretchRange(&range) != S_OK || !range) return;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(range, 1, &lower);
  SafeArrayGetUBound(range, 1, &upper);
  double a = 0.0, b = 1.0;
  if (upper - lower == 1 && SUCCEEDED(SafeArrayGetElement(range, &lower, &a)) &&
      SUCCEEDED(SafeArrayGetElement(range, &upper, &b)) && std::isfinite(a) && std::isfinite(b) && a >= 0.0 &&
      b <= 1.0 && a < b)
    *low = a, *high = b;
  SafeArrayDestroy(range);
}

}  // namespace

HRESULT PaintHeatMap(ICIMHeatMapRenderer* renderer, const std::vector<HeatPoint>& points, KRG::Canvas& canvas) {
  if (!renderer) return E_POINTER;
  ComPtr<ICIMColorRamp> ramp;
  renderer->get_ColorScheme(&ramp);
  std::array<KRG::RGBA, kColors> colors;
  for (int i = 0; i < kColors; ++i) {
    ComPtr<ICIMColor> color = Kesh::GetCIMColorFromCIMColorRamp(ramp.get(), i, kColors, false);
    if (!color || !Kesh::ColorOf(color.get(), &colors[size_t(i)]))
      return KRG::ReportError(E_INVALIDARG, L"The heat map's colour scheme gives no colours.");
  }
  double radius = 0.0, minimum = 0.0, maximum = 0.0;
  renderer->get_Radius(&radius);
  renderer->get_MinDensity(&minimum);
  renderer->get_MaxDensity(&maximum);
  radius = canvas.PointsToPixels(radius);
  if (!std::isfinite(radius) || radius <= 0.0) return KRG::ReportError(E_INVALIDARG, L"The heat map has no radius.");
  radius = std::min(radius, kMaxRadiusPx);
  if (!std::isfinite(minimum) || minimum < 0.0) minimum = 0.0;
  const int width = canvas.Width(), height = canvas.Height();
  std::vector<float> density(size_t(width) * height, 0.0f);
  const int reach = int(std::ceil(radius));
  for (const HeatPoint& point : points) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.weight) || point.weight <= 0.0)
      continue;
    const int x0 = std::max(0, int(std::floor(point.x)) - reach), x1 = std::min(width - 1, int(point.x) + reach);
    const int y0 = std::max(0, int(std::floor(point.y)) - reach), y1 = std::min(height - 1, int(point.y) + reach);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const double dx = (x + 0.5 - point.x) / radius, dy = (y + 0.5 - point.y) / radius;
        const double d = dx * dx + dy * dy;
        if (d < 1.0) density[size_t(y) * width + x] += float(point.weight * (1.0 - d) * (1.0 - d));
      }
  }
  if (!(std::isfinite(maximum) && maximum > minimum)) {
    minimum = 0.0;
    maximum = *std::max_element(density.begin(), density.end());
    if (maximum <= 0.0) return S_OK;  // nothing to show
  }
  double low = 0.0, high = 1.0;
  StretchRange(renderer, &low, &high);
  std::vector<uint8_t> rgba(density.size() * 4, 0);
  for (size_t p = 0; p < density.size(); ++p) {
    if (density[p] <= minimum) continue;
    const double ratio = std::min(1.0, (density[p] - minimum) / (maximum - minimum));
    if (ratio < low) continue;
    const int index = int(std::lround((ratio - low) / (high - low) * (kColors - 1)));
    const KRG::RGBA& c = colors[size_t(std::clamp(index, 0, kColors - 1))];
    rgba[p * 4] = c.r, rgba[p * 4 + 1] = c.g, rgba[p * 4 + 2] = c.b, rgba[p * 4 + 3] = c.a;
  }
  return PaintRGBA(rgba, 0, 0, width, height, canvas);
}

}  // namespace servimo
