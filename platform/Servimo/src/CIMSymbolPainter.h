// Draws CIM symbols on a canvas: a symbol is read once into its drawing layers (solid
// fills and strokes, hatch fills, vector and picture markers), then drawn for each
// geometry in pixel coordinates.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <Krgapi/KRGCanvas.h>
#include <Modelra/CIM.h>

namespace servimo {

class CIMSymbolPainter {
 public:
  // Lays the geometry's path on the context (pixel coordinates).
  using PathFn = std::function<void(cairo_t*)>;

  explicit CIMSymbolPainter(ICIMSymbol* symbol);
  ~CIMSymbolPainter();
  bool Empty() const;
  // The symbol's size in points (markers: their size; lines: their width).
  double SizePoints() const;

  void DrawFill(KRG::Canvas& canvas, const PathFn& path) const;
  void DrawLine(KRG::Canvas& canvas, const PathFn& path) const;
  void DrawMarker(KRG::Canvas& canvas, double x, double y) const;
  // A swatch of the symbol centred in a w x h pixel box.
  void DrawSwatch(KRG::Canvas& canvas, double w, double h) const;

 private:
  struct Layer;
  std::vector<std::shared_ptr<Layer>> layers_;  // bottom first
  enum class Kind { None, Point, Line, Polygon } kind_ = Kind::None;
  double angle_ = 0.0;
};

}  // namespace servimo
