/*
 * Reduces a CIM polygon symbol to one simple fill with one outline, using the first stroke and the
 * first fill among its layers. The layers are searched once, the classic fill is created only if
 * one of the two was found, and the stroke is converted before any colour is set. Both outputs are
 * cleared at the start and written together at the end, so a failure in between leaves them null.
 */
#include "drawing/PolygonFillConversion.h"

#include <ole/errorinfo.h>

#include <Mervel/CIMValues.h>

#include "drawing/ClassicColors.h"
#include "drawing/StrokeConversion.h"
#include "frame/TypedCreators.h"

namespace ovra {

HRESULT ConvertCIMPolygonSymbolToFillSymbol(ICIMPolygonSymbol* symbol, VARIANT_BOOL* hasOutline, IColor** color,
                                            ISimpleFillSymbol** fill) {
  if (!color || !fill) return E_POINTER;
  if (!symbol) return ole::PostErrorInfo(GUID_NULL, L"Osmirex", L"No polygon symbol to convert.", E_INVALIDARG);
  *color = nullptr;
  *fill = nullptr;
  ComPtr<ICIMMultiLayerSymbol> layered = Kesh::As<ICIMMultiLayerSymbol>(symbol);
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  if (!layered || FAILED(layered->get_SymbolLayers(&layers)) || !layers || FAILED(layers->get_Count(&count)))
    return S_OK;
  ComPtr<ICIMStroke> stroke;
  ComPtr<ICIMSymbolLayer> fillLayer;
  // Ends as soon as both kinds are found. Layers that cannot be read are skipped, and later
  // strokes or fills have no effect.
  for (LONG i = 0; i < count && !(stroke && fillLayer); ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    if (FAILED(layers->get_Item(i, &layer)) || !layer) continue;
    if (!stroke) stroke = Kesh::As<ICIMStroke>(layer);
    if (!fillLayer && Kesh::As<ICIMFill>(layer)) fillLayer = layer;
  }
  // Finding neither kind is no error: the caller gets S_OK with both outputs null and must test
  // them.
  if (!fillLayer && !stroke) return S_OK;
  ComPtr<ISimpleFillSymbol> result;
  HRESULT hr = TryCreateAs<ISimpleFillSymbol>(result, carto::CLSID_SimpleFillSymbol);
  if (FAILED(hr)) return hr;
  ComPtr<ISimpleLineSymbol> outline;
  if (stroke && FAILED(hr = ConvertCIMStrokeToLineSymbol(stroke, &outline))) return hr;
  ComPtr<IColor> handed;
  if (fillLayer) {
    ComPtr<IColor> fillColor;
    QueryCIMSymbolColors(fillLayer, &fillColor);
    result->put_Style(0);
    result->put_Color(fillColor);
    result->put_Outline(outline);
    // A second object of the same value, so the caller may change it freely.
    QueryCIMSymbolColors(fillLayer, &handed);
    // `hasOutline` may be null, and it is written only on this branch, so a caller that reads it
    // should set it beforehand.
    if (hasOutline) *hasOutline = stroke ? VARIANT_TRUE : VARIANT_FALSE;
  } else {
    // With no fill to take a colour from, the interior is made invisible so that only the outline
    // shows.
    if (FAILED(hr = TryCreateColor(handed))) return hr;
    handed->put_Transparency(0);
    result->put_Color(handed);
    result->put_Outline(outline);
  }
  *color = handed.Detach();
  *fill = result.Detach();
  return S_OK;
}

}  // namespace ovra
