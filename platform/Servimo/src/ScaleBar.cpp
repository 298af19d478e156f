// The scale bar: a round length of the map's units in alternating black and white
// divisions, "0" at its start, the length and the unit's name at its end.
#include <algorithm>
#include <cmath>
#include <string>

#include <Formix/ClassIds.h>
#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGError.h>
#include <Qzbase/QzObject.h>
#include <ole/numbers.h>
#include <ole/oleauto.h>

#include "Servimo/PageLayout.h"

namespace {

constexpr double kMetersPerInch = 0.0254;
constexpr LONG kDivisions = 4;

// The largest of 1, 2, 2.5 and 5 times a power of ten not above `limit` (> 0).
double RoundLength(double limit) {
  const double power = std::pow(10.0, std::floor(std::log10(limit)));
  double best = power;
  for (double step : {2.0, 2.5, 5.0, 10.0})
    if (step * power <= limit) best = step * power;
  return best;
}

std::string UnitName(IPageMap* map) {
  ComPtr<ISpatialReference> sr;
  if (map) map->get_SpatialReference(&sr);
  BSTR name = nullptr;
  double perUnit = 0.0;
  std::string text;
  if (sr && SUCCEEDED(sr->get_Unit(&name, &perUnit)) && name) text = ole::ToUtf8(name, SysStringLen(name));
  SysFreeString(name);
  if (text.empty()) return "Units";
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text + "s";
}

std::string LengthText(double length) {
  // Whole lengths without decimals; 2.5 and its kin with one.
  const bool whole = std::fabs(length - std::round(length)) < 1e-9 * std::max(1.0, length);
  return ole::FormatDouble(length, 'f', whole ? 0 : (length < 1.0 ? 6 : 1));
}

class ScaleBar : public QzObject<IScaleBar> {
 public:
  HRESULT get_Map(IPageMap** map) override { return map_.CopyTo(map); }
  HRESULT putref_Map(IPageMap* map) override { return map_ = map, S_OK; }
  HRESULT QueryBounds(IPageDisplayTransformation*, IEnvelope* frame, IEnvelope* bounds) override {
    if (!frame || !bounds) return E_POINTER;
    double xmin, ymin, xmax, ymax;
    HRESULT hr = frame->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    return SUCCEEDED(hr) ? bounds->PutCoords(xmin, ymin, xmax, ymax) : hr;
  }
  HRESULT QueryLastLength(double* mapUnits, LONG* divisions) override {
    if (!mapUnits || !divisions) return E_POINTER;
    *mapUnits = length_;
    *divisions = length_ > 0.0 ? kDivisions : 0;
    return S_OK;
  }
  HRESULT Draw(KRG::Canvas* canvas, double left, double top, double right, double bottom) override {
    if (!canvas) return E_POINTER;
    length_ = 0.0;
    double scale = 0.0, metersPerUnit = 1.0;
    if (map_) {
      map_->get_MapScale(&scale);
      map_->get_MetersPerUnit(&metersPerUnit);
    }
    if (!(scale > 0.0) || !(metersPerUnit > 0.0))
      return KRG::ReportError(E_FAIL, L"The scale bar's map has no scale: it needs a visible extent and a device frame.");
    const double dpi = canvas->Dpi();
    const double width = right - left, height = bottom - top;
    const double margin = std::min(width, height) * 0.1;
    // Text takes up to a third of the height, the bar another third.
    KRG::TextStyle style;
    style.sizePx = std::clamp(height / 3.0, 1.0, canvas->PointsToPixels(10.0));
    style.baseline = KRG::TextBaseline::Top;
    const std::string units = UnitName(map_);
    double unitsWidth = 0.0, textHeight = 0.0;
    canvas->MeasureText(" " + units, style, &unitsWidth, &textHeight);
    // Map units per pixel of the page, and the longest bar that leaves room for its text.
    const double unitsPerPixel = scale * kMetersPerInch / dpi / metersPerUnit;
    const double available = width - 2 * margin - unitsWidth;
    if (available < kDivisions) return KRG::ReportError(E_FAIL, L"The scale bar's frame is too small to draw it in.");
    length_ = RoundLength(available * unitsPerPixel);
    const double barPx = length_ / unitsPerPixel;
    const double barHeight = std::max(2.0, std::round(std::min(height / 3.0, canvas->PointsToPixels(6.0))));
    // On whole pixels, the outline inside the bar, so its edges stay crisp.
    const double x0 = std::round(left + margin), y0 = std::round(top + (height - barHeight - textHeight) / 2);
    const double lineWidth = std::max(1.0, std::round(canvas->PointsToPixels(0.5)));

    cairo_t* cr = canvas->Context();
    cairo_save(cr);
    for (LONG i = 0; i < kDivisions; ++i) {
      cairo_rectangle(cr, x0 + barPx * i / kDivisions, y0, barPx / kDivisions, barHeight);
      KRG::Canvas::SetSource(cr, i % 2 == 0 ? KRG::RGBA{0, 0, 0, 255} : KRG::RGBA{255, 255, 255, 255});
      KRG::Fill(cr);
    }
    cairo_rectangle(cr, x0 + lineWidth / 2, y0 + lineWidth / 2, barPx - lineWidth, barHeight - lineWidth);
    KRG::Canvas::SetSource(cr, KRG::RGBA{0, 0, 0, 255});
    cairo_set_line_width(cr, lineWidth);
    KRG::Stroke(cr);
    cairo_restore(cr);

    const double textTop = y0 + barHeight + 1;
    style.align = KRG::TextAlign::Left;
    canvas->DrawText("0", x0, textTop, 0.0, style);
    style.align = KRG::TextAlign::Center;
    canvas->DrawText(LengthText(length_), x0 + barPx, textTop, 0.0, style);
    style.align = KRG::TextAlign::Left;
    canvas->DrawText(units, x0 + barPx + unitsWidth / 4, y0, 0.0, style);
    return S_OK;
  }

 private:
  ComPtr<IPageMap> map_;
  double length_ = 0.0;
};

const QzClassRegistrar kScaleBar(servimo::CLSID_ScaleBar, L"ScaleBar", &QzCreateObjectOf<ScaleBar>);

}  // namespace
