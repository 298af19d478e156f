/*
 * Reads facts out of CIM symbols: their enabled layers and colours, the 3D line style, simple
 * marker shapes and a patch size in pixels. GetSymbolLayers filters, orders and copies layer
 * references into a new array, and can collect their colours on the way. The marker tests share
 * one path that extracts a single closed ring and compares it with its bounding box. Values that
 * cannot be read mostly lead to a default, null or false.
 */
#include "Mervel/SymbolLayerReaders.h"

#include <algorithm>
#include <cmath>

#include <Qzbase/ClassRegistry.h>

#include "Mervel/CIMValues.h"
#include "Mervel/PreviewHelper.h"
#include "Mervel/SymbolWalks.h"

namespace Kesh {
namespace {

// A layer whose state cannot be read counts as enabled, so it is left out only when it says so
// itself.
bool Enabled(ICIMSymbolLayer* layer) {
  VARIANT_BOOL enable = VARIANT_TRUE;
  return FAILED(layer->get_Enable(&enable)) || enable != VARIANT_FALSE;
}

ComPtr<ICIMColor> TintOf(ICIMSymbolLayer* layer) {
  ComPtr<ICIMColor> tint;
  if (auto picture = As<ICIMPictureMarker>(layer)) picture->get_TintColor(&tint);
  else if (auto model = As<ICIMglTFMarker3D>(layer)) model->get_TintColor(&tint);
  else if (auto object = As<ICIMObjectMarker3D>(layer)) object->get_TintColor(&tint);
  return tint;
}

// Fills and strokes report their colour whatever tints says; that flag only admits the tint of
// markers. The result is null when a layer has no colour to give.
ComPtr<ICIMColor> LayerColor(ICIMSymbolLayer* layer, bool tints) {
  if (auto fill = As<ICIMFill>(layer)) return GetFillColor(fill);
  if (auto stroke = As<ICIMStroke>(layer)) return GetStrokeColor(stroke);
  return tints ? TintOf(layer) : nullptr;
}

// The outline of a vector marker's single graphic, when it is one closed ring.
bool SingleRing(ICIMMarker* marker, std::vector<std::pair<double, double>>* ring) {
  ComPtr<ICIMVectorMarker> vector = As<ICIMVectorMarker>(marker);
  ComPtr<IArrayOfCIMMarkerGraphic> graphics;
  LONG count = 0;
  // Several graphics could form any shape together, so markers with more than one are not judged.
  if (!vector || FAILED(vector->get_MarkerGraphics(&graphics)) || !graphics || FAILED(graphics->get_Count(&count)) ||
      count != 1)
    return false;
  ComPtr<ICIMMarkerGraphic> graphic;
  BString geometry;
  if (FAILED(graphics->get_Item(0, &graphic)) || !graphic || FAILED(graphic->get_Geometry(geometry.Out())) ||
      !geometry.c_str())
    return false;
  std::vector<std::vector<std::pair<double, double>>> outlines;
  bool closed = false;
  if (!ReadMarkerOutlines(geometry.c_str(), &outlines, &closed) || !closed || outlines.size() != 1) return false;
  *ring = std::move(outlines.front());
  // A ring written closed repeats its start.
  if (ring->size() > 1 && ring->front() == ring->back()) ring->pop_back();
  // Counted after the repeated start is dropped: a triangle written with four points still has
  // three corners.
  return ring->size() >= 3;
}

struct Box {
  // The inverted infinite start lets the first point set all four sides. Without points the width
  // stays negative infinity, which EvenBox refuses.
  double xmin = INFINITY, ymin = INFINITY, xmax = -INFINITY, ymax = -INFINITY;
  explicit Box(const std::vector<std::pair<double, double>>& points) {
    for (const auto& [x, y] : points)
      xmin = std::min(xmin, x), ymin = std::min(ymin, y), xmax = std::max(xmax, x), ymax = std::max(ymax, y);
  }
  double Width() const { return xmax - xmin; }
  double Height() const { return ymax - ymin; }
};

// Equal sides within a thousandth of the width, which must be finite and above 0.
bool EvenBox(const Box& box) {
  const double w = box.Width(), h = box.Height();
  return w > 0 && std::isfinite(w) && std::isfinite(h) && std::fabs(w - h) <= w * 1e-3;
}

}  // namespace

// Returns null when the array cannot be created or filled. When colors is given, colours are
// appended to what it already holds, and those added before a failure remain there.
ComPtr<IArrayOfCIMSymbolLayer> GetSymbolLayers(ICIMSymbol* symbol, IArrayOfCIMColor* colors, bool strokesFirst,
                                               bool tints, bool noMarkers, bool lastFirst, bool fillsFirst) {
  ComPtr<IArrayOfCIMSymbolLayer> list;
  if (FAILED(QzCreateInstance(CLSID_ArrayOfCIMSymbolLayer, nullptr, CLSCTX_ALL, IID_IArrayOfCIMSymbolLayer,
                              list.OutVoid())))
    return nullptr;
  std::vector<ComPtr<ICIMSymbolLayer>> layers;
  ForEachSymbolLayer(symbol, [&](ICIMSymbolLayer* layer, bool*) {
    if (!Enabled(layer) || (noMarkers && As<ICIMMarker>(layer))) return;
    layers.emplace_back(layer);
  });
  // The reversal has to come before the sort. The stable sort keeps that reversed order within
  // each group; reversing afterwards would put the preferred group last.
  if (lastFirst) std::reverse(layers.begin(), layers.end());
  // Lower ranks come first. If both flags are set, strokesFirst wins; if neither is, all ranks are
  // equal and the order stays.
  auto rank = [&](ICIMSymbolLayer* layer) {
    if (strokesFirst) return As<ICIMStroke>(layer) ? 0 : 1;
    if (fillsFirst) return As<ICIMFill>(layer) ? 0 : 1;
    return 0;
  };
  // With strokesFirst, layers fill A, stroke B, fill C, stroke D become B, D, A, C.
  std::stable_sort(layers.begin(), layers.end(),
                   [&](const ComPtr<ICIMSymbolLayer>& a, const ComPtr<ICIMSymbolLayer>& b) { return rank(a) < rank(b); });
  for (auto& layer : layers) {
    if (FAILED(list->Add(layer))) return nullptr;
    if (!colors) continue;
    // Layers without a colour add nothing, so positions in colors need not match positions in the
    // returned list.
    if (ComPtr<ICIMColor> color = LayerColor(layer, tints); color && FAILED(colors->Add(color))) return nullptr;
  }
  return list;
}

// The first enabled stroke decides. A symbol without one counts as a tube.
ovraCIMSimple3DLineStyle Get3DLineType(ICIMSymbol* symbol) {
  LONG style = ovraCIMSimple3DLineStyleTube;
  ForEachSymbolLayer(symbol, [&](ICIMSymbolLayer* layer, bool* proceed) {
    ComPtr<ICIMStroke> stroke = As<ICIMStroke>(layer);
    if (!stroke || !Enabled(layer)) return;
    // A failed or S_FALSE read may leave style with any value, so the default is set again.
    if (stroke->get_LineStyle3D(&style) != S_OK) style = ovraCIMSimple3DLineStyleTube;
    *proceed = false;
  });
  // The range is checked before the cast, so a number outside the enumeration becomes a tube.
  return style >= ovraCIMSimple3DLineStyleTube && style <= ovraCIMSimple3DLineStyleWall
             ? static_cast<ovraCIMSimple3DLineStyle>(style)
             : ovraCIMSimple3DLineStyleTube;
}

// Returns one colour to stand for the stroke: its own, its picture's tint, or the start of its
// gradient. Null means that none was found.
ComPtr<ICIMColor> GetStrokeColor(ICIMStroke* stroke) {
  ComPtr<ICIMColor> color;
  if (auto solid = As<ICIMSolidStroke>(stroke)) {
    solid->get_Color(&color);
  } else if (auto picture = As<ICIMPictureStroke>(stroke)) {
    picture->get_TintColor(&color);
  } else if (auto gradient = As<ICIMGradientStroke>(stroke)) {
    ComPtr<ICIMColorRamp> ramp;
    ComPtr<IArrayOfCIMColor> list;
    LONG count = 0;
    if (SUCCEEDED(gradient->get_ColorRamp(&ramp)) && ramp) {
      // A continuous ramp gives its starting colour and a list ramp its first entry. Other ramps
      // and empty lists leave the result null.
      if (auto linear = As<ICIMLinearContinuousColorRamp>(ramp)) linear->get_FromColor(&color);
      else if (auto listed = As<ICIMColorListRamp>(ramp);
               listed && SUCCEEDED(listed->get_Colors(&list)) && list && SUCCEEDED(list->get_Count(&count)) && count > 0)
        list->get_Item(0, &color);
    }
  }
  return color;
}

bool EqualColors(ICIMColor* a, ICIMColor* b) {
  // Two absent colours are equal; an absent one and a present one are not.
  if (!a || !b) return !a && !b;
  KRG::RGBA left, right;
  const bool readLeft = ColorOf(a, &left), readRight = ColorOf(b, &right);
  // Two colours that both cannot be read count as equal, and one readable colour differs from an
  // unreadable one.
  if (!readLeft || !readRight) return readLeft == readRight;
  return left.r == right.r && left.g == right.g && left.b == right.b && left.a == right.a;
}

// Accepts a ring of at least 16 corners that all lie at the same distance from the centre of an
// even box.
bool IsMarkerCircular(ICIMMarker* marker) {
  std::vector<std::pair<double, double>> ring;
  if (!SingleRing(marker, &ring)) return false;
  const Box box(ring);
  if (!EvenBox(box)) return false;
  const double cx = (box.xmin + box.xmax) / 2, cy = (box.ymin + box.ymax) / 2, radius = box.Width() / 2;
  // A polygon of few corners is no circle even when its corners lie on one.
  if (ring.size() < 16) return false;
  // The allowance grows with the marker: a ring 10 units wide may be off by 0.01 at each corner.
  for (const auto& [x, y] : ring)
    if (std::fabs(std::hypot(x - cx, y - cy) - radius) > box.Width() * 1e-3) return false;
  return true;
}

// Recognises squares whose sides run along the axes. A square standing on its tip fails, because
// its corners lie in the middle of the box's sides.
bool IsMarkerSquare(ICIMMarker* marker) {
  std::vector<std::pair<double, double>> ring;
  if (!SingleRing(marker, &ring) || ring.size() != 4) return false;
  const Box box(ring);
  if (!EvenBox(box)) return false;
  // Every corner on a corner of its box.
  const double tolerance = box.Width() * 1e-3;
  for (const auto& [x, y] : ring) {
    const bool onX = std::fabs(x - box.xmin) <= tolerance || std::fabs(x - box.xmax) <= tolerance;
    const bool onY = std::fabs(y - box.ymin) <= tolerance || std::fabs(y - box.ymax) <= tolerance;
    if (!onX || !onY) return false;
  }
  return true;
}

// Measures a point symbol in whole pixels. S_FALSE means that no size applies and leaves width and
// height unwritten, so callers must not test with SUCCEEDED alone.
HRESULT QueryPatchSize(ICIMSymbolReference* reference, LONG* width, LONG* height) {
  if (!reference || !width || !height) return E_POINTER;
  ComPtr<ICIMSymbol> symbol = UnwrapSymbol(reference);
  if (!As<ICIMPointSymbol>(symbol)) return S_FALSE;
  double w = 0, h = 0;
  if (FAILED(PreviewHelper::QuerySymbolSize(reference, w, h, nullptr))) return S_FALSE;
  constexpr double kPixelsPerPoint = 96.0 / 72.0;
  constexpr double kLargest = 256;
  auto pixels = [&](double points) {
    // Rounds up so the symbol is not cut off: 10 points are 13.33 pixels and give 14. The small
    // subtraction keeps rounding noise from adding a pixel, so 18 points stay at 24. Results are
    // held between 1 and 256, which is why 200 points give 256.
    return static_cast<LONG>(std::clamp(std::ceil(points * kPixelsPerPoint - 1e-9), 1.0, kLargest));
  };
  // NaN would pass through the clamp, and casting it to LONG is undefined, so sizes are checked
  // before pixels is called.
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return S_FALSE;
  *width = pixels(w);
  *height = pixels(h);
  return S_OK;
}

}  // namespace Kesh
