// Raster layers: their rasters opened through GDAL, and drawn at the output resolution,
// projected on the fly and resampled as the layer asks.
#pragma once

#include <gdal.h>

#include <string>

#include "MapDrawer.h"

namespace servimo {

// Opens the raster named `name` (a GDAL dataset name) read-only, with `options` (GDAL
// open options, may be null). Null, with the reason in `error`, when it cannot be opened,
// has no bands or no georeferencing.
GDALDatasetH OpenRaster(const std::string& name, const char* const* options, std::wstring* error);

// Draws a raster layer on the canvas (already turned for the frame's rotation). S_FALSE
// for a layer without a raster (invalid), else S_OK or the failure with error info.
HRESULT DrawRasterLayer(IMELayer* layer, const DrawFrame& frame, KRG::Canvas& canvas);

}  // namespace servimo
