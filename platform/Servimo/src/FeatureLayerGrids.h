// The level-of-detail grids a feature layer offers to binning: the cells of the binning query
// (BinGrid), geohash cells in WGS 84 and squares and hexagons in Web Mercator and WGS 84, every
// level down to the finest of its type. The cells count the features and compute the
// statistics a request asks for; none is kept ready.
#pragma once

#include <Servimo/LayerBinning.h>

namespace servimo {

// One object answering IMEBinningCapabilities (levels of detail supported),
// IMEAggregationSource and IMELODProvider; null when it cannot be made.
ComPtr<IUnknown> CreateFeatureLayerGrids();

}  // namespace servimo
