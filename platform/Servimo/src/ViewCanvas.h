// The canvas of one drawing of a view: made at the image's size, cleared with the
// background and drawn with the view's layers and labels. The map export and the tile
// export services draw through it, so a tile cut from a supertile has the pixels of the
// same export.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Krgapi/ImageFormats.h>
#include <Krgapi/KRGCanvas.h>
#include <Servimo/CXMapView.h>
#include <Servimo/EngineRecords.h>
#include <Servimo/LabelResults.h>

#include "MapDrawer.h"

namespace servimo {

// The background of a drawing: the view's colour, else the map description's, else the
// map's, else white; transparent when the record asks for it and the format keeps alpha
// (32-bit PNG or a vector document).
KRG::RGBA ViewBackground(const CXMapView& view, const _ImageDescriptionDef& image, const KRG::ExportSettings& settings,
                         const KRG::ImageFormatInfo& format);

// Draws `view` over `frame` on a new canvas of the image's size and resolution with the
// record's antialiasing. The result is DrawLayers' (S_FALSE: some layers left out, their
// texts in `failures`); `out` holds the canvas unless creating it failed.
HRESULT DrawViewCanvas(const CXMapView& view, const DrawFrame& frame, const _ImageDescriptionDef& image,
                       const KRG::ExportSettings& settings, const KRG::ImageFormatInfo& format, LabelResults* labels,
                       std::vector<std::wstring>* failures, std::unique_ptr<KRG::Canvas>* out);

}  // namespace servimo
