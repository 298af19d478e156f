#include "drawing/StrokeConversion.h"

#include <Mervel/CIMValues.h>

#include "drawing/ClassicColors.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

enum LineStyle : LONG { kSolid = 0, kDash = 1, kDot = 2, kDashDot = 3, kDashDotDot = 4, kNullLine = 5 };

double WidthOf(ICIMStroke* stroke) { return Kesh::DoubleOr(stroke, &ICIMStroke::get_Width, 0.0); }

// The style chosen by the stroke's effects; false to leave the new line's default.
bool StyleOf(ICIMStroke* stroke, double width, LONG* style) {
  ComPtr<ICIMSymbolLayer> layer = Kesh::As<ICIMSymbolLayer>(stroke);
  ComPtr<IArrayOfCIMGeometricEffect> effects;
  if (!layer || FAILED(layer->get_Effects(&effects)) || !effects) return false;
  LONG count = 0;
  if (FAILED(effects->get_Count(&count))) return false;
  if (count == 0) {
    *style = width == 0.0 ? kNullLine : kSolid;
    return true;
  }
  ComPtr<ICIMGeometricEffect> first;
  BSTR kind = nullptr;
  if (FAILED(effects->get_Item(0, &first)) || !first || FAILED(first->get_EffectKind(&kind))) return false;
  if (Kesh::TextOf(kind) != L"Dashes") return false;
  SAFEARRAY* raw = nullptr;
  if (FAILED(first->get_Parameters(&raw)) || !raw) return false;
  const std::vector<double> dashes = Kesh::DoublesOf(raw);
  switch (dashes.size()) {
    case 2: *style = dashes[0] == 5e-07 ? kDot : kDash; return true;
    case 4: *style = kDashDot; return true;
    case 6: *style = kDashDotDot; return true;
    default: return false;
  }
}

// The outline line of a fill, or none.
HRESULT OutlineOf(ICIMStroke* stroke, ComPtr<ISimpleLineSymbol>& line) {
  if (!stroke) return S_OK;
  HRESULT hr = ConvertCIMStrokeToLineSymbol(stroke, line.GetAddressOf());
  return FAILED(hr) ? hr : S_OK;
}

HRESULT NewFill(ComPtr<ISimpleFillSymbol>& fill) {
  return TryCreateAs<ISimpleFillSymbol>(fill, carto::CLSID_SimpleFillSymbol);
}

}  // namespace

LONG HatchStyleOf(double angle) {
  if (angle == 0) return 2;
  if (angle == 90) return 3;
  if (angle == 135) return 4;
  if (angle == 45) return 5;
  return 0;
}

HRESULT ConvertCIMStrokeToLineSymbol(ICIMStroke* stroke, ISimpleLineSymbol** line) {
  if (!line) return E_POINTER;
  if (!stroke) return S_FALSE;
  ComPtr<ISimpleLineSymbol> result;
  HRESULT hr = TryCreateAs<ISimpleLineSymbol>(result, carto::CLSID_SimpleLineSymbol);
  if (FAILED(hr)) return hr;
  ComPtr<IColor> color = QueryStrokeColor(stroke);
  const double width = WidthOf(stroke);
  LONG style = kSolid;
  const bool styled = StyleOf(stroke, width, &style);
  if (!color && FAILED(hr = CreatePlaceholderColor(&color))) return hr;
  if (styled) result->put_Style(style);
  result->put_Color(color);
  result->put_Width(width);
  *line = result.Detach();
  return S_OK;
}

HRESULT ConvertCIMFillToSimpleFill(ICIMSymbolLayer* fill, ICIMStroke* outline, ISimpleFillSymbol** result) {
  if (!result) return E_POINTER;
  if (!fill) return S_FALSE;
  ComPtr<ISimpleFillSymbol> symbol;
  HRESULT hr = NewFill(symbol);
  if (FAILED(hr)) return hr;
  ComPtr<IColor> color;
  QueryCIMSymbolColors(fill, &color);
  ComPtr<ISimpleLineSymbol> line;
  if (FAILED(hr = OutlineOf(outline, line))) return hr;
  symbol->put_Style(0);
  symbol->put_Color(color);
  symbol->put_Outline(line);
  *result = symbol.Detach();
  return S_OK;
}

HRESULT ConvertCIMHatchFillToSimpleFill(ICIMHatchFill* hatch, ICIMStroke* outline, ISimpleFillSymbol** result,
                                        ICIMHatchFill* second) {
  if (!result) return E_POINTER;
  if (!hatch) return S_FALSE;
  ComPtr<ISimpleFillSymbol> symbol;
  HRESULT hr = NewFill(symbol);
  if (FAILED(hr)) return hr;
  const double angle = Kesh::DoubleOr(hatch, &ICIMHatchFill::get_Rotation, 0.0);
  LONG style = 0;
  if (!second) {
    style = HatchStyleOf(angle);
  } else {
    const double other = Kesh::DoubleOr(second, &ICIMHatchFill::get_Rotation, 0.0);
    if ((angle == 0 && other == 90) || (angle == 90 && other == 0)) style = 6;
    else if ((angle == 45 && other == 135) || (angle == 135 && other == 45)) style = 7;
  }
  // Only the first line layer of the first hatch gives the colour and width.
  ComPtr<IColor> color;
  double width = 0.0;
  ComPtr<ICIMLineSymbol> lines;
  ComPtr<ICIMMultiLayerSymbol> layered;
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  ComPtr<ICIMSymbolLayer> first;
  LONG count = 0;
  if (SUCCEEDED(hatch->get_LineSymbol(&lines)) && lines) layered = Kesh::As<ICIMMultiLayerSymbol>(lines);
  if (layered && SUCCEEDED(layered->get_SymbolLayers(&layers)) && layers && SUCCEEDED(layers->get_Count(&count)) &&
      count > 0 && SUCCEEDED(layers->get_Item(0, &first)))
    if (ComPtr<ICIMStroke> stroke = Kesh::As<ICIMStroke>(first)) {
      color = QueryStrokeColor(stroke);
      width = WidthOf(stroke);
    }
  if (!color || width == 0.0) {
    style = 0;
    if (FAILED(hr = CreatePlaceholderColor(&color))) return hr;
  }
  ComPtr<ISimpleLineSymbol> line;
  if (FAILED(hr = OutlineOf(outline, line))) return hr;
  symbol->put_Style(style);
  symbol->put_Color(color);
  symbol->put_Outline(line);
  *result = symbol.Detach();
  return S_OK;
}

}  // namespace ovra
