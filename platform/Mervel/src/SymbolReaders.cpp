/*
 * Reads colour, size, rotation and offset from CIM symbols, writes colour and size back, and also
 * clones objects, converts colours to RGB and builds simple vector markers. Most symbol functions
 * start from LayersOf, which flattens a symbol into a list of its layers, and consult Enabled to
 * pass over layers that are switched off. Colour work goes deeper than size work: ColorSearch and
 * ColorLayers recurse into the symbols held by markers, while the size functions stay on the
 * top-level layers. ApplySymbolSize depends on GetSymbolSize for its scale factor, so the two must
 * agree on which layers count. No state outlives a call.
 */
#include "Mervel/SymbolReaders.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>

#include "Mervel/CIMValues.h"

namespace Kesh {
namespace {

// Any failure on the way, such as a symbol without layers or an unreadable count, gives an empty
// list rather than an error, so callers treat it as a symbol with nothing in it. Items that are
// null or cannot be fetched are dropped, so a position in the result may differ from the position
// in the symbol.
std::vector<ComPtr<ICIMSymbolLayer>> LayersOf(ICIMSymbol* symbol) {
  std::vector<ComPtr<ICIMSymbolLayer>> layers;
  ComPtr<ICIMMultiLayerSymbol> layered = As<ICIMMultiLayerSymbol>(symbol);
  ComPtr<IArrayOfCIMSymbolLayer> list;
  if (!layered || FAILED(layered->get_SymbolLayers(&list)) || !list) return layers;
  LONG count = 0;
  if (FAILED(list->get_Count(&count))) return layers;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    if (SUCCEEDED(list->get_Item(i, &layer)) && layer) layers.push_back(layer);
  }
  return layers;
}

// A layer counts as disabled only when the property is read successfully and is false; a failed
// read leaves it enabled.
bool Enabled(ICIMSymbolLayer* layer) {
  VARIANT_BOOL enable = VARIANT_TRUE;
  return FAILED(layer->get_Enable(&enable)) || enable != VARIANT_FALSE;
}

// Walks a symbol depth first and keeps the first stroke colour and the first fill colour it meets.
// Both slots are filled in one pass, so the caller can prefer one and fall back to the other.
struct ColorSearch {
  ColorSearch(bool outlineFirst, bool withTints, bool skipMarkers, bool reversed)
      : outline(outlineFirst), tints(withTints), noMarkers(skipMarkers), lastFirst(reversed) {}
  bool outline, tints, noMarkers, lastFirst;
  ComPtr<ICIMColor> stroke, fill;
  // Current nesting level, raised on entry to Symbol and lowered on exit. The top symbol enters at
  // 0 and the check lets 16 through, so 17 levels are visited before the recursion stops.
  int depth = 0;

  // A slot that is already set is never overwritten, which makes the visiting order decide the
  // result. With layers red then blue the search returns red, or blue when lastFirst reverses the
  // list.
  void Take(ComPtr<ICIMColor>& slot, ComPtr<ICIMColor> color) {
    if (!slot && color) slot = color;
  }
  void Symbol(ICIMSymbol* symbol) {
    if (!symbol || depth > 16) return;  // symbols nest only through markers and hatches
    ++depth;
    std::vector<ComPtr<ICIMSymbolLayer>> layers = LayersOf(symbol);
    if (lastFirst) std::reverse(layers.begin(), layers.end());  // assign() from its own range is undefined
    for (auto& layer : layers)
      if (Enabled(layer)) Layer(layer);
    --depth;
  }
  // The checks are independent rather than an else chain, so each interface the layer supports
  // gets its turn, and Take settles any contest in favour of the earlier one.
  void Layer(ICIMSymbolLayer* layer) {
    ComPtr<ICIMColor> color;
    if (auto solid = As<ICIMSolidStroke>(layer); solid && SUCCEEDED(solid->get_Color(&color))) Take(stroke, color);
    if (auto solid = As<ICIMSolidFill>(layer); solid && SUCCEEDED(solid->get_Color(&color))) Take(fill, color);
    if (auto water = As<ICIMWaterFill>(layer); water && SUCCEEDED(water->get_Color(&color))) Take(fill, color);
    // A hatch has no colour of its own here, so its line symbol is searched separately. The
    // separate search keeps the line's stroke out of this search's stroke slot: it is the colour
    // of a fill and is stored as one.
    if (auto hatch = As<ICIMHatchFill>(layer)) {
      ComPtr<ICIMLineSymbol> line;
      if (SUCCEEDED(hatch->get_LineSymbol(&line)) && line) {
        ColorSearch inner(true, tints, noMarkers, lastFirst);
        // Passing the level on keeps the limit effective across the new search; starting again at
        // 0 would let hatches within hatches recurse without end.
        inner.depth = depth;
        inner.Symbol(ComPtr<ICIMLineSymbol>(line).As<ICIMSymbol>());
        Take(fill, inner.stroke ? inner.stroke : inner.fill);
      }
    }
    if (tints) {
      if (auto p = As<ICIMPictureFill>(layer); p && SUCCEEDED(p->get_TintColor(&color))) Take(fill, color);
      if (auto p = As<ICIMPictureStroke>(layer); p && SUCCEEDED(p->get_TintColor(&color))) Take(stroke, color);
      if (auto p = As<ICIMPictureMarker>(layer); p && SUCCEEDED(p->get_TintColor(&color))) Take(fill, color);
      if (auto p = As<ICIMglTFMarker3D>(layer); p && SUCCEEDED(p->get_TintColor(&color))) Take(fill, color);
      if (auto p = As<ICIMObjectMarker3D>(layer); p && SUCCEEDED(p->get_TintColor(&color))) Take(fill, color);
    }
    // A material's colour is the surface colour of a mesh, not a tint.
    if (auto p = As<ICIMMaterialSymbolLayer>(layer); p && SUCCEEDED(p->get_Color(&color))) Take(fill, color);
    // Stops the descent into marker graphics and glyphs only. Tint colours of picture and 3D
    // markers were taken above and do not depend on this flag.
    if (noMarkers) return;
    if (auto vector = As<ICIMVectorMarker>(layer)) {
      ComPtr<IArrayOfCIMMarkerGraphic> graphics;
      LONG count = 0;
      if (FAILED(vector->get_MarkerGraphics(&graphics)) || !graphics || FAILED(graphics->get_Count(&count))) return;
      for (LONG i = 0; i < count; ++i) {
        ComPtr<ICIMMarkerGraphic> graphic;
        ComPtr<ICIMSymbol> inner;
        // A graphic's symbol goes through the same search, so its layers obey lastFirst too,
        // although the graphics themselves are visited in their stored order.
        if (SUCCEEDED(graphics->get_Item(i, &graphic)) && graphic && SUCCEEDED(graphic->get_Symbol(&inner))) Symbol(inner);
      }
    }
    if (auto character = As<ICIMCharacterMarker>(layer)) {
      ComPtr<ICIMPolygonSymbol> glyph;
      if (SUCCEEDED(character->get_Symbol(&glyph)) && glyph) Symbol(ComPtr<ICIMPolygonSymbol>(glyph).As<ICIMSymbol>());
    }
  }
};

// Replaces NaN and infinity with 0, so one bad property value cannot spread through the maxima,
// products and rotations below.
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

// The outline flag sets a preference, not a filter: a symbol with only a solid fill still gives
// its fill colour when outline is true. The result is empty when neither kind of colour was found
// or the symbol is null.
ComPtr<ICIMColor> GetSymbolColor(ICIMSymbol* symbol, bool outline, bool tints, bool noMarkers, bool lastFirst) {
  ColorSearch search(outline, tints, noMarkers, lastFirst);
  search.Symbol(symbol);
  if (outline) return search.stroke ? search.stroke : search.fill;
  return search.fill ? search.fill : search.stroke;
}

// The size is the largest among the enabled layers, not their sum: a line with strokes of 1 and 3
// gives 3. Point symbols are measured by their markers alone; other symbols by their strokes, plus
// their markers when withMarkers is set. The maximum starts at 0, so negative values never show
// and a symbol with nothing to measure gives 0.
double GetSymbolSize(ICIMSymbol* symbol, bool withMarkers) {
  const bool point = static_cast<bool>(As<ICIMPointSymbol>(symbol));
  double size = 0.0;
  for (auto& layer : LayersOf(symbol)) {
    if (!Enabled(layer)) continue;
    if (auto marker = As<ICIMMarker>(layer); marker && (point || withMarkers))
      size = std::fmax(size, Finite(DoubleOr(marker.get(), &ICIMMarker::get_Size, 0.0)));
    if (auto stroke = As<ICIMStroke>(layer); stroke && !point) {
      double width = DoubleOr(stroke.get(), &ICIMStroke::get_Width, 0.0);
      // The solid stroke's own width takes precedence, with the width read through ICIMStroke as
      // the fallback when that read fails.
      if (auto solid = As<ICIMSolidStroke>(layer)) width = DoubleOr(solid.get(), &ICIMSolidStroke::get_Width, width);
      size = std::fmax(size, Finite(width));
    }
  }
  return size;
}

// Unlike GetSymbolSize, this measures strokes on every kind of symbol, point symbols included, and
// never looks at markers.
double GetStrokeSize(ICIMSymbol* symbol) {
  double size = 0.0;
  for (auto& layer : LayersOf(symbol)) {
    auto stroke = As<ICIMStroke>(layer);
    if (!stroke || !Enabled(layer)) continue;
    double width = DoubleOr(stroke.get(), &ICIMStroke::get_Width, 0.0);
    if (auto solid = As<ICIMSolidStroke>(layer)) width = DoubleOr(solid.get(), &ICIMSolidStroke::get_Width, width);
    size = std::fmax(size, Finite(width));
  }
  return size;
}

// Scales the layers in proportion instead of giving them all the same size. With strokes of 1 and
// 4 and a requested size of 8, the current size is 4, the factor is 2 and the strokes become 2 and
// 8. A failed write returns at once, leaving the layers before it already scaled.
HRESULT ApplySymbolSize(ICIMSymbol* symbol, bool withMarkers, double size) {
  if (!symbol) return E_POINTER;
  if (!std::isfinite(size) || size < 0) return E_INVALIDARG;
  const double current = GetSymbolSize(symbol, withMarkers);
  // Without a positive current size there is no ratio to scale by, and the division below would
  // yield infinity or NaN. S_FALSE tells the caller that nothing was changed. A symbol once scaled
  // to 0 ends here on later calls, since its proportions are gone.
  if (!(current > 0)) return S_FALSE;
  const double factor = size / current;
  const bool point = static_cast<bool>(As<ICIMPointSymbol>(symbol));
  // Disabled layers are scaled as well, though they did not count towards the current size, so
  // they keep their proportion if they are enabled later.
  for (auto& layer : LayersOf(symbol)) {
    if (auto marker = As<ICIMMarker>(layer); marker && (point || withMarkers)) {
      const double value = Finite(DoubleOr(marker.get(), &ICIMMarker::get_Size, 0.0));
      if (FAILED(marker->put_Size(value * factor))) return E_FAIL;
    }
    if (auto stroke = As<ICIMStroke>(layer); stroke && !point) {
      const double value = Finite(DoubleOr(stroke.get(), &ICIMStroke::get_Width, 0.0));
      if (FAILED(stroke->put_Width(value * factor))) return E_FAIL;
    }
  }
  return S_OK;
}

namespace {

// The colour layers of a symbol and of its layers' own symbols, enabled ones only.
struct ColorLayers {
  // The lists hold references to the symbol's live layers, so writing through them changes the
  // symbol itself. Tinted markers are kept apart because they are recoloured only on request.
  std::vector<ComPtr<ICIMSymbolLayer>> fills, strokes, tints;
  // Here the level travels as a parameter, with the same limit of 16 as in ColorSearch. Line
  // symbols inside hatch fills are not entered, so their strokes are not collected.
  void Symbol(ICIMSymbol* symbol, int depth) {
    if (!symbol || depth > 16) return;
    for (auto& layer : LayersOf(symbol)) {
      if (!Enabled(layer)) continue;
      if (As<ICIMSolidFill>(layer) || As<ICIMWaterFill>(layer)) fills.push_back(layer);
      if (As<ICIMSolidStroke>(layer)) strokes.push_back(layer);
      if (As<ICIMPictureMarker>(layer) || As<ICIMglTFMarker3D>(layer) || As<ICIMObjectMarker3D>(layer))
        tints.push_back(layer);
      if (auto vector = As<ICIMVectorMarker>(layer)) {
        ComPtr<IArrayOfCIMMarkerGraphic> graphics;
        LONG count = 0;
        if (FAILED(vector->get_MarkerGraphics(&graphics)) || !graphics || FAILED(graphics->get_Count(&count))) continue;
        for (LONG i = 0; i < count; ++i) {
          ComPtr<ICIMMarkerGraphic> graphic;
          ComPtr<ICIMSymbol> inner;
          if (SUCCEEDED(graphics->get_Item(i, &graphic)) && graphic && SUCCEEDED(graphic->get_Symbol(&inner)))
            Symbol(inner, depth + 1);
        }
      }
      if (auto character = As<ICIMCharacterMarker>(layer)) {
        ComPtr<ICIMPolygonSymbol> glyph;
        if (SUCCEEDED(character->get_Symbol(&glyph)) && glyph)
          Symbol(ComPtr<ICIMPolygonSymbol>(glyph).As<ICIMSymbol>(), depth + 1);
      }
    }
  }
};

// A copy of the colour for each layer, so that no two layers share one object.
ComPtr<ICIMColor> ColorCopy(ICIMColor* color) {
  ComPtr<IClone> clone = As<IClone>(color);
  ComPtr<IClone> copy;
  if (!clone || FAILED(clone->Clone(&copy)) || !copy) return {};
  return As<ICIMColor>(copy.get());
}

}  // namespace

// Recolours every layer of one kind: strokes when outline is set, otherwise fills. The other kind
// is used only if the first has no layers at all. For a polygon with two fills and one stroke,
// outline changes just the stroke; without the stroke it would change both fills. Returns S_FALSE
// when there was nothing to recolour, and stops at the first failure with earlier layers already
// changed.
HRESULT ApplySymbolColor(ICIMSymbol* symbol, ICIMColor* color, bool outline, bool tints) {
  if (!symbol || !color) return E_POINTER;
  ColorLayers found;
  found.Symbol(symbol, 0);
  const std::vector<ComPtr<ICIMSymbolLayer>>* first = outline ? &found.strokes : &found.fills;
  const std::vector<ComPtr<ICIMSymbolLayer>>* second = outline ? &found.fills : &found.strokes;
  const std::vector<ComPtr<ICIMSymbolLayer>>& chosen = first->empty() ? *second : *first;
  bool applied = false;
  auto put = [&](ICIMSymbolLayer* layer) -> HRESULT {
    ComPtr<ICIMColor> copy = ColorCopy(color);
    if (!copy) return E_FAIL;
    // Stays E_FAIL if the layer matches none of the interfaces below.
    HRESULT hr = E_FAIL;
    if (auto solid = As<ICIMSolidFill>(layer)) hr = solid->putref_Color(copy.get());
    else if (auto water = As<ICIMWaterFill>(layer)) hr = water->putref_Color(copy.get());
    else if (auto stroke = As<ICIMSolidStroke>(layer)) hr = stroke->putref_Color(copy.get());
    else if (auto picture = As<ICIMPictureMarker>(layer)) hr = picture->putref_TintColor(copy.get());
    else if (auto model = As<ICIMglTFMarker3D>(layer)) hr = model->putref_TintColor(copy.get());
    else if (auto object = As<ICIMObjectMarker3D>(layer)) hr = object->putref_TintColor(copy.get());
    if (SUCCEEDED(hr)) applied = true;
    return hr;
  };
  for (auto& layer : chosen)
    if (HRESULT hr = put(layer.get()); FAILED(hr)) return hr;
  // Tints come on top of the chosen layers, so a symbol made only of picture or 3D markers is
  // recoloured through this step alone.
  if (tints)
    for (auto& layer : found.tints)
      if (HRESULT hr = put(layer.get()); FAILED(hr)) return hr;
  return applied ? S_OK : S_FALSE;
}

// Only point symbols carry an angle; for other symbols, or when the angle cannot be read, the
// result is 0.
double GetSymbolRotation(ICIMSymbol* symbol) {
  ComPtr<ICIMPointSymbol> point = As<ICIMPointSymbol>(symbol);
  return point ? Finite(DoubleOr(point.get(), &ICIMPointSymbol::get_Angle, 0.0)) : 0.0;
}

// Reports the offset of the first enabled marker layer and ignores later ones. A symbol without
// such a marker yields 0, 0 with S_OK, so the result code does not tell the two cases apart.
HRESULT QuerySymbolOuterOffset(ICIMSymbol* symbol, double* x, double* y) {
  if (!x || !y) return E_POINTER;
  *x = *y = 0.0;
  for (auto& layer : LayersOf(symbol)) {
    ComPtr<ICIMMarker> marker = As<ICIMMarker>(layer);
    if (!marker || !Enabled(layer)) continue;
    *x = Finite(DoubleOr(marker.get(), &ICIMMarker::get_OffsetX, 0.0));
    *y = Finite(DoubleOr(marker.get(), &ICIMMarker::get_OffsetY, 0.0));
    break;
  }
  return S_OK;
}

// Turns the marker's offset by its own rotation. An offset of (2, 0) with a rotation of 90 degrees
// becomes (0, 2), or (0, -2) when the marker rotates clockwise. A null marker gives 0, 0.
HRESULT QueryMarkerEffectiveOffset(ICIMMarker* marker, double* x, double* y) {
  if (!x || !y) return E_POINTER;
  *x = *y = 0.0;
  if (!marker) return S_OK;
  const double dx = Finite(DoubleOr(marker, &ICIMMarker::get_OffsetX, 0.0));
  const double dy = Finite(DoubleOr(marker, &ICIMMarker::get_OffsetY, 0.0));
  double degrees = Finite(DoubleOr(marker, &ICIMMarker::get_Rotation, 0.0));
  // Preset so that a failed read below means counter-clockwise, the positive direction of the
  // formula.
  VARIANT_BOOL clockwise = VARIANT_FALSE;
  marker->get_RotateClockwise(&clockwise);
  if (clockwise != VARIANT_FALSE) degrees = -degrees;
  const double a = degrees * M_PI / 180.0;
  *x = dx * std::cos(a) - dy * std::sin(a);
  *y = dx * std::sin(a) + dy * std::cos(a);
  return S_OK;
}

// True for the two marker kinds that carry symbols of their own, the ones the colour walks above
// descend into.
bool IsMarkerStroke(ICIMMarker* marker) {
  return As<ICIMVectorMarker>(marker) || As<ICIMCharacterMarker>(marker);
}

// The copy is made through IClone, with no XML involved. The output is cleared first and is set
// only by the final QueryInterface, so on success the caller owns one reference and must release
// it.
HRESULT XMLClone(IUnknown* source, REFIID iid, void** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  ComPtr<IClone> clone = As<IClone>(source);
  if (!clone) return source ? E_NOINTERFACE : E_INVALIDARG;
  ComPtr<IClone> result;
  HRESULT hr = clone->Clone(&result);
  if (FAILED(hr)) return hr;
  if (!result) return E_FAIL;
  return result->QueryInterface(iid, copy);
}

// Supports a single conversion, to RGB without colour profiles; any other space, or a profile on
// either side, is refused with E_INVALIDARG.
HRESULT ConvertCIMColor2ColorSpaceType(LONG space, ICIMColor* color, ICIMColor** converted, const wchar_t* fromProfile,
                                       const wchar_t* toProfile) {
  if (!converted) return E_POINTER;
  *converted = nullptr;
  if (!color || space != ovraKRGColorSpaceRGB || fromProfile || toProfile) return E_INVALIDARG;
  KRG::RGBA rgba{};
  if (!ColorOf(color, &rgba)) return E_INVALIDARG;
  ComPtr<ICIMColor> rgb;
  HRESULT hr = QzCreateInstance(CLSID_CIMRGBColor, nullptr, CLSCTX_ALL, IID_ICIMColor, rgb.OutVoid());
  if (FAILED(hr)) return hr;
  SAFEARRAY* values = SafeArrayCreateVector(VT_R8, 0, 4);
  if (!values) return E_OUTOFMEMORY;
  // The colour channels keep their 0 to 255 scale, while alpha is rescaled to 0 to 100: an alpha
  // of 51 becomes 20.
  const double v[4] = {double(rgba.r), double(rgba.g), double(rgba.b), rgba.a / 255.0 * 100.0};
  for (LONG i = 0; i < 4; ++i) SafeArrayPutElement(values, &i, const_cast<double*>(&v[i]));
  hr = rgb->put_Values(values);
  // Freed before the result is checked, so the failure path releases the array too.
  SafeArrayDestroy(values);
  if (FAILED(hr)) return hr;
  *converted = rgb.Detach();
  return S_OK;
}

// Builds the nesting from the inside out: fill and optional stroke into a polygon symbol, that
// into a marker graphic, and that into the vector marker. Any failed step returns null and the
// smart pointers release the parts built so far. A null colour leaves the fill without an assigned
// colour, and a null outline colour means no stroke.
ComPtr<ICIMVectorMarker> CreateSimpleMarker(ICIMColor* color, double size, ICIMColor* outlineColor,
                                            double outlineWidth, bool square, double rotation) {
  ComPtr<ICIMVectorMarker> marker;
  ComPtr<IArrayOfCIMMarkerGraphic> graphics;
  ComPtr<ICIMMarkerGraphic> graphic;
  ComPtr<ICIMMultiLayerSymbol> polygon;
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  ComPtr<ICIMSolidFill> fill;
  if (FAILED(QzCreateInstance(CLSID_CIMVectorMarker, nullptr, CLSCTX_ALL, IID_ICIMVectorMarker, marker.OutVoid())) ||
      FAILED(QzCreateInstance(CLSID_ArrayOfCIMMarkerGraphic, nullptr, CLSCTX_ALL, IID_IArrayOfCIMMarkerGraphic,
                              graphics.OutVoid())) ||
      FAILED(QzCreateInstance(CLSID_CIMMarkerGraphic, nullptr, CLSCTX_ALL, IID_ICIMMarkerGraphic, graphic.OutVoid())) ||
      FAILED(QzCreateInstance(CLSID_CIMPolygonSymbol, nullptr, CLSCTX_ALL, IID_ICIMMultiLayerSymbol, polygon.OutVoid())) ||
      FAILED(QzCreateInstance(CLSID_ArrayOfCIMSymbolLayer, nullptr, CLSCTX_ALL, IID_IArrayOfCIMSymbolLayer,
                              layers.OutVoid())) ||
      FAILED(QzCreateInstance(CLSID_CIMSolidFill, nullptr, CLSCTX_ALL, IID_ICIMSolidFill, fill.OutVoid())))
    return nullptr;
  // The stroke is added before the fill, which puts it first in the layer list.
  if (outlineColor) {
    ComPtr<ICIMSolidStroke> stroke;
    if (FAILED(QzCreateInstance(CLSID_CIMSolidStroke, nullptr, CLSCTX_ALL, IID_ICIMSolidStroke, stroke.OutVoid())) ||
        FAILED(stroke->putref_Color(outlineColor)) || FAILED(stroke->put_Width(Finite(outlineWidth))) ||
        FAILED(layers->Add(stroke.As<ICIMSymbolLayer>())))
      return nullptr;
  }
  // Both shapes span -5 to 5 on each axis and so fill the frame set below; changing one without
  // the other would alter the drawn size. The square's ring repeats its first point to close
  // itself.
  const wchar_t* shape = square ? L"{\"rings\":[[[-5,-5],[-5,5],[5,5],[5,-5],[-5,-5]]]}"
                                : L"{\"curveRings\":[[[0,5],{\"a\":[[0,5],[0,0],0,1]}]]}";
  if ((color && FAILED(fill->putref_Color(color))) || FAILED(layers->Add(fill.As<ICIMSymbolLayer>())) ||
      FAILED(polygon->putref_SymbolLayers(layers)) || FAILED(graphic->put_Geometry(shape)) ||
      FAILED(graphic->putref_Symbol(polygon.As<ICIMSymbol>())) || FAILED(graphics->Add(graphic)) ||
      FAILED(marker->putref_MarkerGraphics(graphics)) ||
      FAILED(marker->put_Frame(L"{\"xmin\":-5,\"ymin\":-5,\"xmax\":5,\"ymax\":5}")))
    return nullptr;
  ComPtr<ICIMMarker> base = marker.As<ICIMMarker>();
  // A negative or non-finite size falls back to 6, while 0 is accepted as given.
  if (!base || FAILED(base->put_Size(size < 0 || !std::isfinite(size) ? 6.0 : size)) ||
      FAILED(base->put_Rotation(Finite(rotation))))
    return nullptr;
  return marker;
}

}  // namespace Kesh
