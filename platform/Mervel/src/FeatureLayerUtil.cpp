/*
 * Reads parts of feature layers and chart renderers: the display filters that apply in the layer's
 * current mode, and the marker of a chart symbol. ForEachDisplayFilter relies on
 * DisplayFiltersOfMode to choose the list.
 */
#include "Mervel/FeatureLayerUtil.h"

#include "Mervel/CIMValues.h"

ComPtr<IArrayOfCIMDisplayFilter> FeatureLayerUtil::DisplayFiltersOfMode(ICIMFeatureLayerDefinition* layer) {
  if (!layer) return {};
  // Mode 1 is assumed when the layer gives no answer. Mode 0 prefers the manual list, 1 takes the
  // common list, and other values give none.
  LONG mode = 1;
  if (layer->get_DisplayFiltersType(&mode) != S_OK) mode = 1;
  ComPtr<IArrayOfCIMDisplayFilter> filters;
  // A document without a manual list keeps its manual filters in the one list.
  if (mode == 0 && layer->get_ManualDisplayFilters(&filters) == S_OK && filters) return filters;
  filters = nullptr;
  if (mode != 0 && mode != 1) return {};
  if (layer->get_DisplayFilters(&filters) != S_OK) return {};
  return filters;
}

// S_FALSE means there is no list, while an empty list gives S_OK without visits. With
// includeUnreadable the visitor must accept null, which stands for an entry that could not be
// read.
HRESULT FeatureLayerUtil::ForEachDisplayFilter(ICIMFeatureLayerDefinition* layer, bool includeUnreadable,
                                               const std::function<void(ICIMDisplayFilter*)>& visit) {
  if (!layer || !visit) return E_POINTER;
  ComPtr<IArrayOfCIMDisplayFilter> filters = DisplayFiltersOfMode(layer);
  LONG count = 0;
  if (!filters) return S_FALSE;
  HRESULT hr = filters->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDisplayFilter> filter;
    if ((FAILED(filters->get_Item(i, &filter)) || !filter) && !includeUnreadable) continue;
    visit(filter);
  }
  return S_OK;
}

// Follows renderer, symbol reference, symbol and layers, and returns the first layer that is a
// marker. A gap anywhere on the way gives an empty pointer.
ComPtr<ICIMMarker> FeatureLayerUtil::GetChartMarker(ICIMChartRenderer* renderer) {
  if (!renderer) return {};
  ComPtr<ICIMSymbolReference> reference;
  renderer->get_ChartSymbol(&reference);
  ComPtr<ICIMSymbol> symbol;
  if (reference) reference->get_Symbol(&symbol);
  ComPtr<ICIMMultiLayerSymbol> layered = Kesh::As<ICIMMultiLayerSymbol>(symbol.get());
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  if (layered) layered->get_SymbolLayers(&layers);
  LONG count = 0;
  if (!layers || layers->get_Count(&count) != S_OK) return {};
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    layers->get_Item(i, &layer);
    if (ComPtr<ICIMMarker> marker = Kesh::As<ICIMMarker>(layer.get())) return marker;
  }
  return {};
}
