// Draws CIM symbols on a canvas: a symbol is read once into its drawing layers (solid
// fills and strokes (dashed by their dash effects), hatch, picture and gradient fills,
// vector, picture and character markers), then drawn for each geometry in pixel
// coordinates, as it is or varied for one feature (its colour, size, angle, opacity).
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <Krgapi/KRGCanvas.h>
#include <Modelra/CIM.h>

namespace Kesh {

class CIMSymbolPainter {
 public:
  // Lays the geometry's path on the context (pixel coordinates).
  using PathFn = std::function<void(cairo_t*)>;
  struct Layer;  // one drawing layer, read from a symbol layer

  // What a feature's visual variables change of the symbol it is drawn with.
  struct Variation {
    bool colored = false;  // fills (lines: strokes; markers: their graphics' fills) take `color`
    KRG::RGBA color;
    double size = -1;        // points: markers' size, lines' width; below 0 the symbol's own
    double outlineSize = -1;  // points: the width of an area's outline; below 0 its own
    double angle = std::nan("");  // degrees counter-clockwise: the marker's angle; NaN its own
    double opacity = 1.0;         // 0 to 1, over the symbol's own
  };

  explicit CIMSymbolPainter(ICIMSymbol* symbol);
  ~CIMSymbolPainter();
  // S_OK, or why the symbol cannot be drawn (a picture that cannot be decoded, a malformed
  // marker frame or geometry); such a painter draws nothing.
  HRESULT Status() const { return status_; }
  const std::wstring& Error() const { return error_; }
  // Width and height in points of the box that holds every marker layer drawn about its
  // anchor (rotation and offsets included); 0 x 0 without markers.
  void MarkerExtent(double* width, double* height, const Variation* variation = nullptr) const;
  // Whether the symbol draws markers, and whether it draws anything on an area's path (a
  // point symbol drawn on an area is drawn at a point of it).
  bool HasMarkers() const;
  bool HasAreaLayers() const;

  void DrawFill(KRG::Canvas& canvas, const PathFn& path, const Variation* variation = nullptr) const;
  void DrawLine(KRG::Canvas& canvas, const PathFn& path, const Variation* variation = nullptr) const;
  void DrawMarker(KRG::Canvas& canvas, double x, double y, const Variation* variation = nullptr) const;

 private:
  void Fail(HRESULT hr, const std::wstring& error);
  // The largest marker size and stroke width, points (0 without).
  double MarkerSize() const;
  double StrokeWidth() const;

  std::vector<std::shared_ptr<Layer>> layers_;  // bottom first
  double angle_ = 0.0;
  HRESULT status_ = S_OK;
  std::wstring error_;
};

}  // namespace Kesh
