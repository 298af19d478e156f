// Raster layers: their rasters opened through GDAL, and drawn at the output resolution,
// projected on the fly and resampled as the layer asks.
#pragma once

#include <gdal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MapDrawer.h"

namespace servimo {

// Opens the raster named `name` (a GDAL dataset name) read-only, with `options` (GDAL
// open options, may be null). Null, with the reason in `error`, when it cannot be opened,
// has no bands or no georeferencing.
GDALDatasetH OpenRaster(const std::string& name, const char* const* options, std::wstring* error);

// Draws a raster layer on the canvas (already turned for the frame's rotation). S_FALSE
// for a layer without a raster (invalid), else S_OK or the failure with error info.
HRESULT DrawRasterLayer(IMELayer* layer, const DrawFrame& frame, KRG::Canvas& canvas);

// Paints a picture of `width` x `height` RGBA pixels (not premultiplied), its top left at
// pixel (x0, y0) of the canvas.
HRESULT PaintRGBA(const std::vector<uint8_t>& rgba, int x0, int y0, int width, int height, KRG::Canvas& canvas);

}  // namespace servimo
