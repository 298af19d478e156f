/*
 * Zeroes the offset shared by a symbol's marker layers while the object lives and writes the kept
 * x and y back when it is destroyed. The constructor compares first and changes the markers
 * afterwards, so a symbol with differing offsets is left as it was. The symbol_ pointer is set
 * after that change and tells the destructor that there is something to write back.
 */
#include "drawing/MarkerOffsetStash.h"

#include <vector>

#include <Mervel/SymbolReaders.h>

namespace {

// The marker layers of `symbol` with their list index.
std::vector<std::pair<LONG, ComPtr<ICIMMarker>>> Markers(ICIMPointSymbol* symbol) {
  std::vector<std::pair<LONG, ComPtr<ICIMMarker>>> markers;
  ComPtr<ICIMMultiLayerSymbol> layered;
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  if (!symbol || FAILED(symbol->QueryInterface(IID_ICIMMultiLayerSymbol, layered.OutVoid())) ||
      layered->get_SymbolLayers(layers.GetAddressOf()) != S_OK || !layers || FAILED(layers->get_Count(&count))) {
    return markers;
  }
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    ComPtr<ICIMMarker> marker;
    if (SUCCEEDED(layers->get_Item(i, layer.GetAddressOf())) && layer &&
        SUCCEEDED(layer->QueryInterface(IID_ICIMMarker, marker.OutVoid()))) {
      markers.emplace_back(i, marker);
    }
  }
  return markers;
}

// Where a marker is drawn from its anchor, in points.
void EffectiveOffset(ICIMMarker* marker, double* x, double* y) {
  *x = 0.0;
  *y = 0.0;
  if (FAILED(Kesh::QueryMarkerEffectiveOffset(marker, x, y))) *x = *y = 0.0;
}

}  // namespace

MarkerOffsetStash::MarkerOffsetStash(ICIMPointSymbol* symbol) {
  auto markers = Markers(symbol);
  if (markers.empty()) return;
  for (auto& [index, marker] : markers) {
    double x, y;
    EffectiveOffset(marker.get(), &x, &y);
    // The layer at list index 0 gives the reference. If it is not a marker the reference stays 0,
    // 0, and just markers without an offset then match.
    if (index == 0) x_ = x, y_ = y;
    if (x != x_ || y != y_) {
      common_ = false;
      return;
    }
  }
  for (auto& entry : markers) {
    entry.second->put_OffsetX(0.0);
    entry.second->put_OffsetY(0.0);
    entry.second->put_OffsetZ(0.0);
  }
  symbol_ = symbol;
}

MarkerOffsetStash::~MarkerOffsetStash() {
  if (!symbol_ || !common_) return;
  // The layers are listed again, so the offset goes to the markers the symbol holds at this
  // moment.
  for (auto& entry : Markers(symbol_.get())) {
    entry.second->put_OffsetX(x_);
    entry.second->put_OffsetY(y_);
  }
}
