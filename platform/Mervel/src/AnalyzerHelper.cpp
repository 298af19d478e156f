#include "Mervel/AnalyzerHelper.h"

#include "Mervel/CIMValues.h"

bool AnalyzerHelper::Has3DMarkers(ICIMSymbol* symbol) {
  ComPtr<ICIMMultiLayerSymbol> layered = Kesh::As<ICIMMultiLayerSymbol>(symbol);
  ComPtr<IArrayOfCIMSymbolLayer> list;
  LONG count = 0;
  if (!layered || FAILED(layered->get_SymbolLayers(&list)) || !list || FAILED(list->get_Count(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    if (FAILED(list->get_Item(i, &layer)) || !layer) continue;
    if (Kesh::As<ICIMglTFMarker3D>(layer) || Kesh::As<ICIMObjectMarker3D>(layer)) return true;
  }
  return false;
}
