/*
 * Reduces a stack of CIM layers to one colour, one outline and a width or hatch style. A single
 * walk sorts what it finds into two groups by the overprint flag, and the groups are weighed
 * against each other only after the last layer. Polygons prefer the clear group, polylines the
 * group with the greater size. The readers for strokes and markers supply the colours and sizes,
 * and colours that are null or marked as null are mostly passed over.
 */
#include "drawing/SymbolLayerReduction.h"

#include <Mervel/CIMValues.h>
#include <Mervel/SymbolReaders.h>

#include "drawing/ClassicColors.h"
#include "drawing/PolygonFillConversion.h"
#include "drawing/StrokeConversion.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

bool Usable(IColor* color) {
  if (!color) return false;
  // When the flag cannot be read it stays false, so the colour counts as usable.
  VARIANT_BOOL isNull = VARIANT_FALSE;
  color->get_NullColor(&isNull);
  return isNull == VARIANT_FALSE;
}

// What one overprint group has found so far. `outlineDone` and `fillDone` close the group to
// further candidates of that kind; `solidColor` and `hatchColor` are kept apart so that a solid
// colour wins when `color` is set from them.
struct Group {
  ComPtr<IColor> color;
  double size = 0.0;
  ComPtr<ISimpleLineSymbol> outline;
  bool outlineDone = false, fillDone = false;
  ComPtr<IColor> solidColor, hatchColor;
};

// Merges the style of one more hatch into the running one. Horizontal and vertical (2 and 3) give
// the cross 6, the two diagonals (4 and 5) give 7, and both results then stay. For other pairs the
// newer style wins: 2 followed by 4 gives 4, and 2 followed by 0 goes back to 0.
LONG CombineHatch(LONG accumulated, LONG current) {
  if (accumulated == 0) return current;
  if ((accumulated == 2 && current == 3) || (accumulated == 3 && current == 2)) return 6;
  if ((accumulated == 5 && current == 4) || (accumulated == 4 && current == 5)) return 7;
  if (accumulated == 6 || accumulated == 7) return accumulated;
  return current;
}

// Gives the caller a reference of its own while `from` keeps its one. The old value of `to` is
// released first, because a polyline's results are written twice; callers must therefore pass
// pointers that are null or valid. A null `from` clears the target.
template <class I>
void Hand(ComPtr<I>& from, I** to) {
  if (!to) return;
  if (*to) (*to)->Release();
  *to = from ? ComPtr<I>(from).Detach() : nullptr;
}

}  // namespace

bool IsEmptyLineSymbol(ISimpleLineSymbol* line) {
  if (!line) return true;
  // The start values decide how a failed read counts: an unreadable style makes the line empty, an
  // unreadable width does not.
  LONG style = 5;
  if (FAILED(line->get_Style(&style))) style = 5;
  double width = -1.0;
  if (FAILED(line->get_Width(&width))) width = -1.0;
  ComPtr<IColor> color;
  line->get_Color(&color);
  return style == 5 || width == 0.0 || !Usable(color);
}

HRESULT GetCIMStrokeColorAndWidth(ICIMStroke* stroke, IColor** color, double* width) {
  if (!color) return E_POINTER;
  *color = QueryStrokeColor(stroke).Detach();
  // An unreadable width leaves the caller's value as it was.
  if (stroke && width) *width = Kesh::DoubleOr(stroke, &ICIMStroke::get_Width, *width);
  return S_OK;
}

HRESULT GetMarkerGraphicColors(ICIMSymbol* symbol, IColor** fill, IColor** outline, double* width) {
  if (!fill || !width) return E_POINTER;
  ComPtr<IColor> fillColor, outlineColor;
  ComPtr<ICIMMultiLayerSymbol> layered = Kesh::As<ICIMMultiLayerSymbol>(symbol);
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  if (layered && SUCCEEDED(layered->get_SymbolLayers(&layers)) && layers && SUCCEEDED(layers->get_Count(&count))) {
    // Later layers overwrite earlier ones, so the last fill and the last stroke give the colours.
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMSymbolLayer> layer;
      if (FAILED(layers->get_Item(i, &layer)) || !layer) continue;
      if (ComPtr<ICIMStroke> stroke = Kesh::As<ICIMStroke>(layer)) {
        outlineColor = QueryStrokeColor(stroke);
        *width = Kesh::DoubleOr(stroke.get(), &ICIMStroke::get_Width, *width);
      } else if (Kesh::As<ICIMFill>(layer)) {
        QueryCIMSymbolColors(layer, &fillColor);
      }
      // A hairline outline is the colour the marker is seen in.
      if (*width == 0.1) {
        fillColor = outlineColor;
        outlineColor = nullptr;
      }
    }
  }
  *fill = fillColor.Detach();
  if (outline) *outline = outlineColor.Detach();
  return S_OK;
}

HRESULT GetMarkerStrokeColorAndSize(ICIMMarker* marker, IColor** color, double* size) {
  if (!color) return E_POINTER;
  *color = nullptr;
  if (!marker) return S_OK;
  // The size is read before the marker's kind is known, so a marker of another kind still reports
  // its size, with a null colour.
  if (size) *size = Kesh::DoubleOr(marker, &ICIMMarker::get_Size, *size);
  if (auto vector = Kesh::As<ICIMVectorMarker>(marker)) {
    ComPtr<IArrayOfCIMMarkerGraphic> graphics;
    ComPtr<ICIMMarkerGraphic> first;
    ComPtr<ICIMSymbol> symbol;
    LONG count = 0;
    if (SUCCEEDED(vector->get_MarkerGraphics(&graphics)) && graphics && SUCCEEDED(graphics->get_Count(&count)) &&
        count > 0 && SUCCEEDED(graphics->get_Item(0, &first)) && first)
      first->get_Symbol(&symbol);
    double width = 0.0;
    return GetMarkerGraphicColors(symbol, color, nullptr, &width);
  }
  if (auto character = Kesh::As<ICIMCharacterMarker>(marker)) {
    ComPtr<ICIMPolygonSymbol> glyph;
    if (SUCCEEDED(character->get_Symbol(&glyph)) && glyph) {
      VARIANT_BOOL hasOutline = VARIANT_FALSE;
      // The glyph converter also delivers a fill symbol; only its colour is wanted, and the symbol
      // is released at scope end.
      ComPtr<ISimpleFillSymbol> dropped;
      ConvertCIMPolygonSymbolToFillSymbol(glyph, &hasOutline, color, &dropped);
    }
  }
  return S_OK;
}

HRESULT ReduceCIMSymbolLayers(IArrayOfCIMSymbolLayer* layers, LONG geometryType, IColor** color,
                              ISimpleLineSymbol** outline, double* width, LONG* hatchStyle) {
  if (!color) return E_POINTER;
  if (!layers) return E_FAIL;
  const bool polygon = geometryType == 4;
  const bool polyline = geometryType == 3 || geometryType == 13;
  Group clear, set;
  double maxWidth = 0.0, maxHatchWidth = 0.0;
  LONG accumulated = 0, current = 0;
  bool solidSeen = false, hatchSeen = false;
  LONG count = 0;
  if (FAILED(layers->get_Count(&count))) count = 0;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    if (FAILED(layers->get_Item(i, &layer)) || !layer) continue;
    VARIANT_BOOL flag = VARIANT_FALSE;
    const bool inSet = FAILED(layer->get_Overprint(&flag)) || flag != VARIANT_FALSE;
    Group& g = inSet ? set : clear;
    ComPtr<ICIMStroke> stroke = Kesh::As<ICIMStroke>(layer);
    ComPtr<ICIMMarker> marker = Kesh::As<ICIMMarker>(layer);
    if (polygon) {
      const bool isFill = static_cast<bool>(Kesh::As<ICIMFill>(layer));
      if (!stroke && !isFill && !marker) continue;
      // A marker that acts as a stroke competes with real strokes for the group's outline, and the
      // first usable one closes it. It also sets the group's colour, which a fill can replace
      // below.
      if (marker && Kesh::IsMarkerStroke(marker) && !g.outlineDone) {
        ComPtr<IColor> c;
        double size = 0.0;
        GetMarkerStrokeColorAndSize(marker, &c, &size);
        if (Usable(c) && size != 0.0) {
          ComPtr<ISimpleLineSymbol> line;
          if (HRESULT hr = TryCreateAs<ISimpleLineSymbol>(line, carto::CLSID_SimpleLineSymbol); FAILED(hr)) return hr;
          line->put_Width(size);
          line->put_Color(c);
          g.color = c, g.size = size, g.outline = line, g.outlineDone = true;
        }
      }
      if (stroke && !g.outlineDone) {
        ComPtr<ISimpleLineSymbol> line;
        if (HRESULT hr = ConvertCIMStrokeToLineSymbol(stroke, &line); FAILED(hr)) return hr;
        if (!IsEmptyLineSymbol(line)) g.outline = line, g.outlineDone = true;
      }
      if (isFill) {
        ComPtr<ICIMHatchFill> hatch = Kesh::As<ICIMHatchFill>(layer);
        if (Kesh::As<ICIMSolidFill>(layer)) solidSeen = true;
        if (hatch) hatchSeen = true;
        double hatchWidth = 0.0;
        if (!g.fillDone) {
          ComPtr<IColor> c;
          QueryCIMSymbolColors(layer, &c, &hatchWidth);
          if (Usable(c)) {
            // Both flags span the two groups. Once a solid fill has been seen in either, a hatch
            // in the other is taken as a plain colour and adds no style.
            if (!hatchSeen || solidSeen) {
              g.solidColor = c, g.fillDone = true;
            } else if (hatchWidth >= maxHatchWidth) {
              maxHatchWidth = hatchWidth;
              g.hatchColor = c;
              if (hatch) current = HatchStyleOf(Kesh::DoubleOr(hatch.get(), &ICIMHatchFill::get_Rotation, 0.0));
              accumulated = CombineHatch(accumulated, current);
            }
          }
        }
      }
      // Commit what the groups have found so far.
      for (Group* group : {&clear, &set}) {
        if (group->solidColor) {
          group->color = group->solidColor;
        } else if (group->hatchColor) {
          group->color = group->hatchColor;
          if (hatchStyle) *hatchStyle = accumulated;
          // A hatch in either group closes the clear group to further fills, while the set group
          // stays open. Two equally wide hatches at 0 and 90 degrees thus combine to 6 when both
          // have the flag set (2, then 2 with 3), but stay at 2 when both have it clear.
          clear.fillDone = true;
        }
      }
    } else if (polyline) {
      // Strokes in the set group are looked at to the end, those in the clear group only until it
      // is closed.
      if (stroke && (inSet || !g.outlineDone)) {
        ComPtr<ISimpleLineSymbol> line;
        if (HRESULT hr = ConvertCIMStrokeToLineSymbol(stroke, &line); FAILED(hr)) return hr;
        if (!IsEmptyLineSymbol(line)) {
          g.outline = line;
          ComPtr<IColor> c;
          double w = 0.0;
          GetCIMStrokeColorAndWidth(stroke, &c, &w);
          // `maxWidth` is shared by the groups. After a set stroke of width 2, a clear stroke of
          // width 1 leaves its own group at size 0, so the set group is chosen at the end.
          if (w >= maxWidth) maxWidth = w, g.color = c, g.size = w, g.outlineDone = true;
        }
      }
      if (marker && Kesh::IsMarkerStroke(marker) && !g.outlineDone) {
        ComPtr<IColor> c;
        double size = 0.0;
        GetMarkerStrokeColorAndSize(marker, &c, &size);
        // A marker stroke brings colour and size but no outline, so the caller may have to build
        // the line itself.
        if (Usable(c) && size != 0.0 && size >= maxWidth) maxWidth = size, g.color = c, g.size = size, g.outlineDone = true;
      }
    }
  }
  if (!polygon && !polyline) return S_OK;
  if (ComPtr<IColor> c = clear.color ? clear.color : set.color) Hand(c, color);
  if (ComPtr<ISimpleLineSymbol> l = clear.outline ? clear.outline : set.outline) Hand(l, outline);
  if (polyline) {
    // Equal sizes go to the clear group. Colour, outline and width must come from the same group,
    // so this overwrites what the two lines above handed out, even with null.
    Group& chosen = clear.size >= set.size ? clear : set;
    if (width) *width = chosen.size;
    Hand(chosen.color, color);
    Hand(chosen.outline, outline);
  }
  return S_OK;
}

}  // namespace ovra
