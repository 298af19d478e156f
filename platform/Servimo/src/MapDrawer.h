// Draws the visible layers of a view on a canvas: features queried by extent and
// definition expression, symbolized by their renderer, labelled, projected on the fly.
#pragma once

#include <Krgapi/KRGCanvas.h>
#include <Qzbase/CancelTracker.h>
#include <Servimo/CXMapView.h>
#include <Servimo/LabelResults.h>
#include <ogr_spatialref.h>

#include <memory>
#include <string>
#include <vector>

namespace servimo {

struct DrawFrame {
  WKSEnvelope extent;   // in the drawing's spatial reference
  double resolution;    // map units per pixel
  double rotation;      // degrees, counter-clockwise
  double scale;
  const OGRSpatialReference* sr;  // null: the data's own
  ICancelTracker* cancel;         // asked between layers and features; null: never stops
};

// True once the frame's tracker asks the drawing to stop.
bool Canceled(const DrawFrame& frame);
// E_ABORT with error info: the drawing was stopped by its tracker.
HRESULT CanceledDrawing();

// The transformation from `source` to `target` with longitude (easting) first; null when
// none can be made.
std::unique_ptr<OGRCoordinateTransformation> Transformation(const OGRSpatialReference& source,
                                                            const OGRSpatialReference& target);

// Saves the canvas state and turns it about its centre by the frame's rotation; the
// caller restores the state when done.
void SaveRotated(const DrawFrame& frame, KRG::Canvas& canvas);

// Log code of the engine's errors.
constexpr long kEngineErrorCode = 10837;

// Draws every visible layer of `view` bottom first, then their labels. A layer failing to
// draw (its query, its data or its symbols) is left out and logged; the result is S_FALSE
// when some layers were left out, the first layer's failure (with error info) when every
// layer that has features was, E_ABORT (CanceledDrawing) when the frame's tracker stopped it.
// `labels` (may be null) receives what the label placement did, `failures` (may be null)
// the texts of the layers left out.
HRESULT DrawLayers(const CXMapView& view, const DrawFrame& frame, KRG::Canvas& canvas, LabelResults* labels = nullptr,
                   std::vector<std::wstring>* failures = nullptr);

}  // namespace servimo
