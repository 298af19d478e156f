/*
 * Reads the pie marker of a chart renderer into a flat style, then sizes and paints pies from that
 * style alone, without going back to the renderer. ReadPieChartStyle has to succeed before the
 * style is used. PieDiameter answers in points while PaintPie takes pixels, so the caller converts
 * between them. Fields, colours and values are matched by index, so the values must be passed in
 * the order of the style's fields.
 */
#include "PieChartDrawing.h"

#include <algorithm>
#include <cmath>

#include <Krgapi/KRGError.h>
#include <Krgapi/KRGPaint.h>
#include <Mervel/CIMValues.h>
#include <Mervel/FeatureLayerUtil.h>
#include <Mervel/SymbolWalks.h>
#include <Modelra/CIMObject.h>

namespace servimo {
namespace {

bool FirstFillColor(ICIMSymbol* symbol, KRG::RGBA* rgba) {
  bool found = false;
  Kesh::ForEachSymbolLayer(symbol, [&](ICIMSymbolLayer* layer, bool* proceed) {
    ComPtr<ICIMFill> fill = Kesh::As<ICIMFill>(layer);
    ComPtr<ICIMColor> color = fill ? Kesh::GetFillColor(fill.get()) : nullptr;
    // The first layer with a fill of readable colour decides, and the walk ends there; fills
    // without one are passed over.
    if (color && Kesh::ColorOf(color.get(), rgba)) found = true, *proceed = false;
  });
  return found;
}

// Takes over the array and destroys it on every path. Null or an array of more than one dimension
// gives an empty list.
std::vector<std::wstring> TextsOf(SAFEARRAY* array) {
  std::vector<std::wstring> texts;
  LONG low = 0, high = -1;
  if (array && SafeArrayGetDim(array) == 1 && SUCCEEDED(SafeArrayGetLBound(array, 1, &low)) &&
      SUCCEEDED(SafeArrayGetUBound(array, 1, &high)))
    for (LONG i = low; i <= high; ++i) {
      BSTR text = nullptr;
      // A null string becomes an empty entry, so the later fields keep their index. The element is
      // a copy that has to be freed.
      if (SUCCEEDED(SafeArrayGetElement(array, &i, &text))) texts.emplace_back(text ? text : L"", SysStringLen(text));
      SysFreeString(text);
    }
  if (array) SafeArrayDestroy(array);
  return texts;
}

}  // namespace

HRESULT ReadPieChartStyle(ICIMChartRenderer* renderer, PieChartStyle* style) {
  ComPtr<ICIMPieChartMarker> pie = Kesh::As<ICIMPieChartMarker>(FeatureLayerUtil::GetChartMarker(renderer).get());
  if (!pie) return KRG::ReportError(E_INVALIDARG, L"The chart renderer draws pie charts only.");
  SAFEARRAY* fields = nullptr;
  renderer->get_Fields(&fields);
  style->fields = TextsOf(fields);
  ComPtr<IArrayOfCIMSymbolReference> parts;
  LONG count = 0;
  if (pie->get_Parts(&parts) == S_OK && parts) parts->get_Count(&count);
  // Spare parts are ignored, but three fields with two parts are refused, since the third slice
  // would have no colour.
  if (style->fields.empty() || LONG(style->fields.size()) > count)
    return KRG::ReportError(E_INVALIDARG, L"The pie chart has no slice for each of its fields.");
  style->fields.resize(std::min(style->fields.size(), size_t(count)));
  for (size_t i = 0; i < style->fields.size(); ++i) {
    ComPtr<ICIMSymbolReference> part;
    ComPtr<ICIMSymbol> symbol;
    parts->get_Item(LONG(i), &part);
    if (part) part->get_Symbol(&symbol);
    KRG::RGBA rgba;
    if (!FirstFillColor(symbol.get(), &rgba))
      return KRG::ReportError(E_INVALIDARG, L"A slice of the pie chart has no fill colour.");
    // Colours are appended, so `style` must come in freshly constructed for them to line up with
    // the fields.
    style->colors.push_back(rgba);
  }
  pie->get_Size(&style->size);
  if (!std::isfinite(style->size) || style->size <= 0) style->size = 12.0;
  VARIANT_BOOL flag = VARIANT_FALSE;
  ComPtr<ICIMSymbol> symbol;
  double threshold = 0.0;
  // A missing piece of the others settings turns the grouping off instead of failing the read. The
  // threshold is a percentage: 5 becomes a share of 0.05.
  if (pie->get_GroupOthers(&flag) == S_OK && flag && pie->get_OthersThreshold(&threshold) == S_OK && threshold > 0 &&
      pie->get_OthersSymbol(&symbol) == S_OK && FirstFillColor(symbol.get(), &style->othersColor)) {
    style->groupOthers = true;
    style->othersShare = threshold / 100.0;
  }
  // Emptied before it is used again as an output, so the others symbol cannot be mistaken for the
  // default one.
  symbol = nullptr;
  flag = VARIANT_FALSE;
  style->showDefault = pie->get_ShowDefault(&flag) == S_OK && flag && pie->get_DefaultSymbol(&symbol) == S_OK &&
                       FirstFillColor(symbol.get(), &style->defaultColor);
  flag = VARIANT_FALSE;
  ComPtr<ICIMLineSymbol> outline;
  if (pie->get_ShowOutline(&flag) == S_OK && flag && pie->get_Outline(&outline) == S_OK && outline)
    Kesh::ForEachSymbolLayer(Kesh::As<ICIMSymbol>(outline.get()).get(), [&](ICIMSymbolLayer* layer, bool* proceed) {
      ComPtr<ICIMSolidStroke> stroke = Kesh::As<ICIMSolidStroke>(layer);
      ComPtr<ICIMColor> color;
      if (!stroke || stroke->get_Color(&color) != S_OK || !color || !Kesh::ColorOf(color.get(), &style->outlineColor))
        return;
      stroke->get_Width(&style->outlineWidth);
      // The first solid stroke with a readable colour decides: if its width is not positive the
      // pie has no outline, and later strokes are not tried.
      style->outlined = std::isfinite(style->outlineWidth) && style->outlineWidth > 0;
      *proceed = false;
    });
  ComPtr<ICIMSizeVisualVariable> variable;
  if (renderer->get_SizeVisualVariable(&variable) == S_OK && variable) {
    BString field;
    variable->get_Field(field.Out());
    variable->get_MinSize(&style->minSize);
    variable->get_MaxSize(&style->maxSize);
    variable->get_MinValue(&style->minValue);
    variable->get_MaxValue(&style->maxValue);
    flag = VARIANT_FALSE;
    // A named field wins over the sum of the slices.
    style->sizeBySum = field.IsEmpty() && variable->get_SumOfFields(&flag) == S_OK && flag;
    style->sizeField = field.str();
    // The strict value range keeps PieDiameter from dividing by zero.
    style->sized = (style->sizeBySum || !field.IsEmpty()) && style->maxSize > 0 && style->maxValue > style->minValue;
  }
  return S_OK;
}

double PieDiameter(const PieChartStyle& style, double sizeValue) {
  if (!style.sized) return style.size;
  if (!std::isfinite(sizeValue)) return style.minSize;
  // Values outside the range get the nearest end size. With values 0 to 100 and sizes 10 to 30, 25
  // gives 15 points and 250 gives 30.
  const double t = std::clamp((sizeValue - style.minValue) / (style.maxValue - style.minValue), 0.0, 1.0);
  return style.minSize + t * (style.maxSize - style.minSize);
}

void PaintPie(cairo_t* cr, double x, double y, double diameter, double outlinePixels, const std::vector<double>& values,
              const PieChartStyle& style) {
  const double radius = diameter / 2.0;
  if (!(radius > 0)) return;
  double sum = 0.0;
  for (double v : values)
    if (std::isfinite(v) && v > 0) sum += v;
  // The slices as (share, colour), the small ones gathered into the others slice at the end.
  std::vector<std::pair<double, KRG::RGBA>> slices;
  double others = 0.0;
  for (size_t i = 0; sum > 0 && i < values.size() && i < style.colors.size(); ++i) {
    if (!std::isfinite(values[i]) || values[i] <= 0) continue;
    const double share = values[i] / sum;
    // With values 90, 6 and 4 and a limit of 0.05, only the share 0.04 is gathered; a share equal
    // to the limit keeps its own slice.
    if (style.groupOthers && share < style.othersShare) others += share;
    else slices.emplace_back(share, style.colors[i]);
  }
  if (others > 0) slices.emplace_back(others, style.othersColor);
  if (slices.empty()) {
    if (!style.showDefault) return;
    slices.emplace_back(1.0, style.defaultColor);
  }
  // Cairo angles grow from the x axis towards positive y, which points down, so this is twelve
  // o'clock and the slices run clockwise.
  double angle = -M_PI / 2;
  for (const auto& [share, color] : slices) {
    const double end = angle + share * 2 * M_PI;
    cairo_new_path(cr);
    // A whole pie skips the centre, otherwise the outline would show a radius line.
    if (share < 1.0) cairo_move_to(cr, x, y);
    cairo_arc(cr, x, y, radius, angle, end);
    cairo_close_path(cr);
    KRG::Canvas::SetSource(cr, color);
    if (style.outlined && outlinePixels > 0) {
      // The path has to survive the fill, as the outline strokes the same one.
      KRG::FillPreserve(cr);
      KRG::Canvas::SetSource(cr, style.outlineColor);
      cairo_set_line_width(cr, outlinePixels);
      KRG::Stroke(cr);
    } else {
      KRG::Fill(cr);
    }
    angle = end;
  }
}

}  // namespace servimo
