// Pie charts of a chart renderer: the slice colours, the others and default slices and
// the outline that one pie of a feature is painted with.
#pragma once

#include <string>
#include <vector>

#include <Krgapi/KRGCanvas.h>
#include <Modelra/CIM.h>

namespace servimo {

struct PieChartStyle {
  std::vector<std::wstring> fields;  // one per slice
  std::vector<KRG::RGBA> colors;     // of the slices
  double size = 12.0;                // points across, without a size variable
  bool groupOthers = false;
  double othersShare = 0.0;          // slices below this share (0..1) join the others slice
  KRG::RGBA othersColor;
  bool showDefault = false;          // features without values draw a whole pie of this colour
  KRG::RGBA defaultColor;
  bool outlined = false;
  KRG::RGBA outlineColor;
  double outlineWidth = 0.0;         // points
  // The size variable: `sizeField` (or the slices' sum with `sizeBySum`) from minValue to
  // maxValue spans minSize to maxSize points.
  bool sized = false, sizeBySum = false;
  std::wstring sizeField;
  double minSize = 0.0, maxSize = 0.0, minValue = 0.0, maxValue = 0.0;
};

// The style of a chart renderer whose marker is a pie chart marker. E_INVALIDARG (with
// error info) for another marker, no fields, or a slice without a fill colour.
HRESULT ReadPieChartStyle(ICIMChartRenderer* renderer, PieChartStyle* style);

// The diameter in points of a feature's pie: the size variable's, or the style's size.
double PieDiameter(const PieChartStyle& style, double sizeValue);

// Paints one pie about (x, y) pixels, `diameter` pixels across, of the slices' values
// (values that are not positive draw no slice), clockwise from twelve o'clock. Nothing is
// drawn for a feature without positive values unless the style shows a default.
void PaintPie(cairo_t* cr, double x, double y, double diameter, double outlinePixels, const std::vector<double>& values,
              const PieChartStyle& style);

}  // namespace servimo
