// How a binning query aggregates features into cells.
#pragma once

#include <cstdint>

struct BinningParameters {
  int32_t lod = 0;      // the level of detail; 0 means no binning
  int32_t lodSR = 0;    // the WKID the cells are laid out in
  int32_t lodType = 0;  // 1 geohash, 2 flat hexagon, 3 square, 4 pointy hexagon
};
