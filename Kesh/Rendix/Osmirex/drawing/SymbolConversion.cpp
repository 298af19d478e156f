/*
 * Turns a CIM symbol into a classic one by settling the geometry type, reading the symbol's layers
 * and sending both down a point, line or polygon path. Each path tries the closest matches first
 * and ends in a fallback that keeps little more than colour, width or hatch style. The result code
 * tells the two apart: S_OK for a recognised shape, S_FALSE for a fallback. Symbols leave through
 * HandOut, which adds the caller's reference before the local smart pointers drop theirs.
 */
#include "drawing/SymbolConversion.h"

#include <Mervel/AnalyzerHelper.h>
#include <Mervel/SymbolReaders.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Visorin/RandomSymbol.h>

#include <Mervel/CIMValues.h>
#include "frame/TypedCreators.h"
#include "drawing/ClassicColors.h"
#include "drawing/MarkerConversion.h"
#include "drawing/PictureFillConversion.h"
#include "drawing/PictureMarkerFallback.h"
#include "drawing/StrokeConversion.h"
#include "drawing/SymbolLayerReduction.h"
#include "drawing/TextSymbolConversion.h"

namespace ovra {
namespace {

using Kesh::As;

HRESULT HandOut(IUnknown* object, IUnknown** out, HRESULT result) {
  // A null object leaves `out` untouched but still returns `result`, so S_OK alone does not prove
  // that a symbol was written. Callers have to check the pointer as well.
  if (object) {
    object->AddRef();
    *out = object;
  }
  return result;
}

ComPtr<IColor> ClassicColorOf(ICIMSymbol* symbol, bool outline) {
  ComPtr<IColor> color;
  if (auto cim = Kesh::GetSymbolColor(symbol, outline, false, false, false)) ConvertCIMColorToClassic(cim, &color);
  return color;
}

// Gradient and water fills count as solid here, so they end up as a simple fill in one colour.
bool IsSolidLikeFill(IUnknown* layer) {
  return As<ICIMSolidFill>(layer) || As<ICIMGradientFill>(layer) || As<ICIMWaterFill>(layer);
}

// The layer reduction yields a colour only for geometry types 3, 4 and 13. A point or multipoint
// therefore reaches the placeholder branch with `color` still null, and its random marker is
// recoloured there.
HRESULT RandomFallback(LONG type, IArrayOfCIMSymbolLayer* layers, IUnknown** out) {
  ComPtr<IColor> color;
  if (layers) ReduceCIMSymbolLayers(layers, type, &color, nullptr, nullptr, nullptr);
  ComPtr<IUnknown> result;
  CreateRandomSymbol(type, &result, color);
  if (!color && (type == 1 || type == 2)) {
    ComPtr<IColor> placeholder;
    if (SUCCEEDED(CreatePlaceholderColor(&placeholder))) {
      if (auto marker = As<IMarkerSymbol>(result)) marker->put_Color(placeholder);
    }
  }
  return HandOut(result, out, S_FALSE);
}

// A circle of the symbol's colour and size.
HRESULT SimpleMarkerOf(ICIMSymbol* symbol, IUnknown** out) {
  auto marker = CreateAs<ISimpleMarkerSymbol>(carto::CLSID_SimpleMarkerSymbol);
  // A class that cannot be created counts as S_OK with nothing written, here and in the other
  // simple symbols built in this namespace.
  if (!marker) return S_OK;
  marker->put_Style(0);
  marker->put_Color(ClassicColorOf(symbol, false));
  marker->put_Size(Kesh::GetSymbolSize(symbol, false));
  return HandOut(marker, out, S_OK);
}

// Tries the conversions from most to least faithful: simple marker, picture marker, plain circle
// on request, circle for 3D markers, a drawn picture, classic text, random marker. The order
// matters because the first result ends the search; with `simpleMarkerFallback` set nothing after
// the circle is reached, so no picture is drawn and no swatch file is needed.
HRESULT PointPath(LONG type, ICIMSymbolReference* reference, ICIMSymbol* symbol, IArrayOfCIMSymbolLayer* layers,
                  bool swatch, const String& swatchFile, const String& virtualDirectory, IUnknown** out,
                  bool simpleMarkerFallback) {
  ComPtr<ISimpleMarkerSymbol> simple;
  if (ConvertVectorMarkerToSimpleMarker(symbol, &simple) == 0 && simple) return HandOut(simple, out, S_OK);
  if (auto picture = ConvertCIMPictureMarkerToClassic(symbol)) return HandOut(picture, out, S_OK);
  if (simpleMarkerFallback) return SimpleMarkerOf(symbol, out);
  if (AnalyzerHelper::Has3DMarkers(symbol)) {
    auto marker = CreateAs<ISimpleMarkerSymbol>(carto::CLSID_SimpleMarkerSymbol);
    if (!marker) return S_OK;
    marker->put_Style(0);
    ComPtr<IColor> color;
    if (layers) ReduceCIMSymbolLayers(layers, type, &color, nullptr, nullptr, nullptr);
    marker->put_Color(color);
    return HandOut(marker, out, S_OK);
  }
  if (auto point = As<ICIMPointSymbol>(symbol)) {
    // A size beyond any image (or not a number) keeps the symbol's colour and size in a
    // simple marker; one too small to draw goes on to the random fallback.
    if (PointSymbolTooLargeForPicture(reference)) return SimpleMarkerOf(symbol, out);
    ComPtr<IUnknown> marker;
    HRESULT hr = ConvertPointSymbolToPictureMarker(reference, point, swatch, swatchFile, virtualDirectory, &marker);
    // A failed drawing ends the whole conversion, while success without a marker falls through to
    // the tests below.
    if (FAILED(hr)) return hr;
    if (marker) return HandOut(marker, out, S_OK);
  }
  // A text symbol gets here only when the caller passes type 1 or 2. With type 0 it matches none
  // of the inferred types and goes straight to the random fallback.
  if (As<ICIMTextSymbol>(symbol)) {
    ComPtr<ITextSymbol> text;
    HRESULT hr = ConvertCIMTextSymbolToClassic(reference, &text);
    if (FAILED(hr)) return hr;
    return HandOut(text, out, S_OK);
  }
  return RandomFallback(type, layers, out);
}

HRESULT LinePath(LONG type, IArrayOfCIMSymbolLayer* layers, LONG count, IUnknown** out) {
  // A lone stroke converts directly and counts as exact. `layers` needs no null test here because
  // `count` is above zero only when a list was read.
  if (count == 1) {
    ComPtr<ICIMSymbolLayer> layer;
    layers->get_Item(0, &layer);
    if (auto stroke = As<ICIMStroke>(layer)) {
      ComPtr<ISimpleLineSymbol> line;
      ConvertCIMStrokeToLineSymbol(stroke, &line);
      return HandOut(line, out, S_OK);
    }
  }
  ComPtr<IColor> color;
  ComPtr<ISimpleLineSymbol> line;
  double width = 0.0;
  // Several layers, or one that is no stroke, are merged into one line. `width` stays 0 when the
  // reduction finds no size, and is then used as it is on the random symbol below.
  if (layers) ReduceCIMSymbolLayers(layers, type, &color, &line, &width, nullptr);
  ComPtr<IUnknown> result = line.As<IUnknown>();
  if (!result) {
    CreateRandomSymbol(type, &result, color);
    if (auto simple = As<ISimpleLineSymbol>(result)) simple->put_Width(width);
  }
  // The placeholder is applied to the reduced line too, not only to a random one, so a line
  // without a found colour gets a defined one.
  if (!color) {
    ComPtr<IColor> placeholder;
    if (auto simple = As<ILineSymbol>(result); simple && SUCCEEDED(CreatePlaceholderColor(&placeholder))) {
      simple->put_Color(placeholder);
    }
  }
  return HandOut(result, out, S_FALSE);
}

HRESULT PictureFill(ICIMSymbolReference* reference, IUnknown* fill, IUnknown* second, IUnknown* stroke, bool swatch,
                    const String& swatchFile, const String& virtualDirectory, IUnknown** out) {
  ComPtr<IPictureFillSymbol> result;
  // `second` is first asked for as a fill and then passed on as a layer, so a third layer of
  // another kind reaches the converter as null.
  ConvertCIMPictureFillToClassic(reference, As<ICIMFill>(fill), As<ICIMFill>(second).As<ICIMSymbolLayer>(),
                                 As<ICIMStroke>(stroke), swatch, swatchFile, virtualDirectory, &result);
  return HandOut(result, out, S_OK);
}

// Matches the layer count and kinds against known patterns, with the stroke expected in the first
// layer and the fills after it. What matches no pattern, such as two layers that do not start with
// a stroke, goes to the reduction at the end and returns S_FALSE.
HRESULT PolygonPath(LONG type, ICIMSymbolReference* reference, ICIMSymbol* symbol, IArrayOfCIMSymbolLayer* layers,
                    LONG count, bool swatch, const String& swatchFile, const String& virtualDirectory, IUnknown** out,
                    bool skipMarkerConversion) {
  // A mesh symbol is tested before its layers are looked at: it becomes a solid fill without
  // outline, in the colour read with the outline option on.
  if (As<ICIMMeshSymbol>(symbol)) {
    auto fill = CreateAs<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol);
    if (!fill) return S_OK;
    fill->put_Style(0);
    fill->put_Color(ClassicColorOf(symbol, true));
    fill->put_Outline(nullptr);
    return HandOut(fill, out, S_OK);
  }
  ComPtr<ICIMSymbolLayer> l[3];
  // At most three layers are loaded, as no pattern is longer. With four layers the first three are
  // read, but no count test matches and the general fallback handles the full list.
  for (LONG i = 0; i < count && i < 3; ++i) layers->get_Item(i, &l[i]);
  auto stroke = count > 0 ? As<ICIMStroke>(l[0]) : nullptr;
  if (count == 3 && stroke) {
    if (IsPictureFillSymbol(symbol) && As<ICIMFill>(l[1])) {
      return PictureFill(reference, l[1], l[2], stroke, swatch, swatchFile, virtualDirectory, out);
    }
    auto hatch1 = As<ICIMHatchFill>(l[1]), hatch2 = As<ICIMHatchFill>(l[2]);
    if (hatch1 && hatch2) {
      ComPtr<ISimpleFillSymbol> fill;
      ConvertCIMHatchFillToSimpleFill(hatch1, stroke, &fill, hatch2);
      return HandOut(fill, out, S_OK);
    }
    // The vector marker between outline and fill is dropped. What remains is a plain fill with the
    // symbol's fill and outline colours, and this still counts as S_OK.
    if (As<ICIMVectorMarker>(l[1]) && As<ICIMFill>(l[2])) {
      auto fill = CreateAs<IFillSymbol>(carto::CLSID_SimpleFillSymbol);
      if (!fill) return S_OK;
      auto line = CreateAs<ISimpleLineSymbol>(carto::CLSID_SimpleLineSymbol);
      // Without a line object the fill is still handed out, with a null outline.
      if (line) {
        line->put_Color(ClassicColorOf(symbol, true));
        line->put_Width(Kesh::GetSymbolSize(symbol, false));
        line->put_Style(0);
      }
      fill->put_Color(ClassicColorOf(symbol, false));
      fill->put_Outline(line.As<IUnknown>());
      return HandOut(fill, out, S_OK);
    }
  } else if (count == 2 && stroke && As<ICIMFill>(l[1])) {
    if (IsSolidLikeFill(l[1])) {
      ComPtr<ISimpleFillSymbol> fill;
      ConvertCIMFillToSimpleFill(l[1], stroke, &fill);
      return HandOut(fill, out, S_OK);
    }
    if (As<ICIMPictureFill>(l[1])) return PictureFill(reference, l[1], nullptr, stroke, swatch, swatchFile, virtualDirectory, out);
    if (auto hatch = As<ICIMHatchFill>(l[1])) {
      ComPtr<ISimpleFillSymbol> fill;
      ConvertCIMHatchFillToSimpleFill(hatch, stroke, &fill, nullptr);
      return HandOut(fill, out, S_OK);
    }
  } else if (count == 1) {
    // An outline alone still needs a fill symbol to carry it, so the stroke becomes the outline
    // and the missing fill colour is filled by the placeholder.
    if (stroke) {
      auto fill = CreateAs<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol);
      if (!fill) return S_OK;
      ComPtr<ISimpleLineSymbol> line;
      ConvertCIMStrokeToLineSymbol(stroke, &line);
      fill->put_Outline(line.As<IUnknown>());
      ComPtr<IColor> placeholder;
      if (SUCCEEDED(CreatePlaceholderColor(&placeholder))) fill->put_Color(placeholder);
      return HandOut(fill, out, S_OK);
    }
    if (IsSolidLikeFill(l[0])) {
      ComPtr<ISimpleFillSymbol> fill;
      ConvertCIMFillToSimpleFill(l[0], nullptr, &fill);
      return HandOut(fill, out, S_OK);
    }
    if (auto hatch = As<ICIMHatchFill>(l[0])) {
      ComPtr<ISimpleFillSymbol> fill;
      ConvertCIMHatchFillToSimpleFill(hatch, nullptr, &fill, nullptr);
      return HandOut(fill, out, S_OK);
    }
    if (As<ICIMPictureFill>(l[0])) return PictureFill(reference, l[0], nullptr, nullptr, swatch, swatchFile, virtualDirectory, out);
    // A single layer of another kind, such as a marker, is converted as if the geometry were a
    // point, so the caller can get a marker symbol for a polygon. Type 1 never leads back to this
    // path, so the recursion is one level deep.
    return ConvertCIMSymbolToClassic(1, reference, swatch, swatchFile, virtualDirectory, out, skipMarkerConversion, false);
  }
  // The general polygon fallback.
  ComPtr<IColor> color;
  ComPtr<ISimpleLineSymbol> outline;
  double width = 0.0;
  LONG style = 0;
  // Only type 4 gets values from the reduction. For type 9 it writes nothing, so the colour comes
  // from the symbol on the next line and the style stays 0.
  if (layers) ReduceCIMSymbolLayers(layers, type, &color, &outline, &width, &style);
  if (!color) color = ClassicColorOf(symbol, false);
  ComPtr<IUnknown> result;
  // A non-zero style is a hatch and needs a simple fill of its own, since the random symbol takes
  // only a colour.
  if (style != 0) {
    if (auto fill = CreateAs<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol)) {
      fill->put_Style(style);
      fill->put_Color(color);
      result = fill.As<IUnknown>();
    }
  } else {
    CreateRandomSymbol(type, &result, color);
  }
  if (auto fill = As<ISimpleFillSymbol>(result)) {
    ComPtr<IColor> placeholder;
    if (!color && SUCCEEDED(CreatePlaceholderColor(&placeholder))) fill->put_Color(placeholder);
    // The outline is written even when null, so the random fill does not keep one of its own.
    fill->put_Outline(outline.As<IUnknown>());
  }
  return HandOut(result, out, S_FALSE);
}

}  // namespace

bool IsPictureFillSymbol(ICIMSymbol* symbol) {
  auto layered = As<ICIMMultiLayerSymbol>(symbol);
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  if (!layered || layered->get_SymbolLayers(&layers) != S_OK || !layers || FAILED(layers->get_Count(&count))) return false;
  // The first picture marker met from the end decides at once, while a picture fill with an empty
  // URL only lets the search go on. With a sourced picture fill in layer 0 and a picture marker
  // without polygon-fill placement in layer 1, the answer is false.
  for (LONG i = count - 1; i >= 0; --i) {
    ComPtr<ICIMSymbolLayer> layer;
    if (FAILED(layers->get_Item(i, &layer)) || !layer) continue;
    if (As<ICIMPictureMarker>(layer)) {
      ComPtr<ICIMMarkerPlacement> placement;
      if (auto marker = As<ICIMMarker>(layer)) marker->get_MarkerPlacement(&placement);
      return static_cast<bool>(As<ICIMMarkerPlacementPolygonFill>(placement));
    }
    if (auto fill = As<ICIMPictureFill>(layer)) {
      BString url;
      fill->get_URL(&url);
      if (!url.IsEmpty()) return true;
    }
  }
  return false;
}

HRESULT ConvertCIMSymbolToClassic(LONG geometryType, ICIMSymbolReference* reference, bool swatch,
                                  const String& swatchFile, const String& virtualDirectory, IUnknown** symbol,
                                  bool skipMarkerConversion, bool simpleMarkerFallback) {
  if (!symbol) return E_POINTER;
  if (!reference) return S_OK;
  ComPtr<ICIMSymbol> cim;
  reference->get_Symbol(&cim);
  LONG type = geometryType;
  // Only type 0 is inferred; a type given by the caller stands even if the symbol is of another
  // kind. A symbol that matches none of the four keeps type 0 and gets the random fallback.
  if (type == 0) {
    if (As<ICIMPointSymbol>(cim)) type = 1;
    else if (As<ICIMLineSymbol>(cim)) type = 3;
    else if (As<ICIMPolygonSymbol>(cim)) type = 4;
    else if (As<ICIMMeshSymbol>(cim)) type = 9;
  }
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  // A symbol without layers goes on with a null list and count 0, which is why the paths test
  // `layers` before reducing. A layered symbol whose list cannot be read ends here with nothing
  // written.
  if (auto layered = As<ICIMMultiLayerSymbol>(cim)) {
    if (layered->get_SymbolLayers(&layers) != S_OK || !layers) return S_OK;
    // A count of 0 keeps the paths from indexing a list whose length is unknown.
    if (FAILED(layers->get_Count(&count))) count = 0;
  }
  if (type == 4 || type == 9) {
    return PolygonPath(type, reference, cim, layers, count, swatch, swatchFile, virtualDirectory, symbol,
                       skipMarkerConversion);
  }
  if (type == 3 || type == 13) return LinePath(type, layers, count, symbol);
  if ((type == 1 || type == 2) && !skipMarkerConversion) {
    return PointPath(type, reference, cim, layers, swatch, swatchFile, virtualDirectory, symbol, simpleMarkerFallback);
  }
  return RandomFallback(type, layers, symbol);
}

}  // namespace ovra
