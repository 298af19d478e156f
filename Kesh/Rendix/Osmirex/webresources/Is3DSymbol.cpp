/*
 * Asks the symbol for its layers and probes each by interface until one answers as a 3D marker; a
 * null symbol, one without layers or a failed list call gives false.
 */
#include "webresources/Is3DSymbol.h"

#include <ole/comptr.h>

namespace ovra {

bool Is3DSymbol(ICIMSymbol* symbol) {
  if (!symbol) return false;
  ComPtr<ICIMMultiLayerSymbol> layered;
  if (FAILED(symbol->QueryInterface(IID_ICIMMultiLayerSymbol, layered.OutVoid())) || !layered) return false;
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  if (FAILED(layered->get_SymbolLayers(layers.GetAddressOf())) || !layers || FAILED(layers->get_Count(&count)))
    return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    // An unreadable layer is skipped, so a 3D marker after it is still found.
    if (FAILED(layers->get_Item(i, layer.GetAddressOf())) || !layer) continue;
    ComPtr<IUnknown> marker;
    if (SUCCEEDED(layer->QueryInterface(IID_ICIMObjectMarker3D, marker.OutVoid())) && marker) return true;
    if (SUCCEEDED(layer->QueryInterface(IID_ICIMglTFMarker3D, marker.OutVoid())) && marker) return true;
  }
  return false;
}

}  // namespace ovra
