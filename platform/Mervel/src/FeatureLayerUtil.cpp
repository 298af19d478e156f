#include "Mervel/FeatureLayerUtil.h"

#include "Mervel/CIMValues.h"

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
