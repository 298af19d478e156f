// A map image taken from a tile cache instead of drawn: the mosaic of the cache level
// nearest the request's resolution, when the request is in the cache's spatial reference.
#pragma once

#include <memory>

#include <Formix/SpatialReference.h>
#include <Krgapi/KRGCanvas.h>
#include <Servimo/EngineRecords.h>

#include "MapDrawer.h"

namespace servimo {

// Paints the cache's mosaic over `frame` on a new canvas of the image's size, cleared
// with `background` first. S_OK with the canvas; S_FALSE (no canvas) when the cache
// cannot give this image: no cache view, another spatial reference, a rotated frame, the
// chosen level holds no tiles, or the view allows only exact levels and none has the
// request's resolution. A failure of GDAL or the canvas is returned.
HRESULT DrawCachedMapImage(IUnknown* tileCache, ISpatialReference* requestSR, const DrawFrame& frame,
                           const _ImageDescriptionDef& image, const KRG::ExportSettings& settings, KRG::RGBA background,
                           std::unique_ptr<KRG::Canvas>* out);

}  // namespace servimo
