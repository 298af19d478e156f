// Draws CIM symbols on a canvas: a symbol is read once into its drawing layers (solid
// fills and strokes, hatch and picture fills, vector, picture and character markers),
// then drawn for each geometry in pixel coordinates.
#pragma once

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

  explicit CIMSymbolPainter(ICIMSymbol* symbol);
  ~CIMSymbolPainter();
  // S_OK, or why the symbol cannot be drawn (a picture that cannot be decoded, a malformed
  // marker frame or geometry); such a painter draws nothing.
  HRESULT Status() const { return status_; }
  const std::wstring& Error() const { return error_; }
  // Width and height in points of the box that holds every marker layer drawn about its
  // anchor (rotation and offsets included); 0 x 0 without markers.
  void MarkerExtent(double* width, double* height) const;

  void DrawFill(KRG::Canvas& canvas, const PathFn& path) const;
  void DrawLine(KRG::Canvas& canvas, const PathFn& path) const;
  void DrawMarker(KRG::Canvas& canvas, double x, double y) const;

 private:
  void Fail(HRESULT hr, const std::wstring& error);

  std::vector<std::shared_ptr<Layer>> layers_;  // bottom first
  double angle_ = 0.0;
  HRESULT status_ = S_OK;
  std::wstring error_;
};

}  // namespace Kesh
