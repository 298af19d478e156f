// The EMF canvas's record writer: what is painted on the canvas's context is written as
// EMF records through libuemf (Cairo keeps the paths, transforms and clips).
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

typedef struct _PangoLayout PangoLayout;

namespace KRG {

class EMFWriter {
 public:
  // Logical units per pixel of the image (a mapping mode scales them to the pixels).
  // Whole pixels: readers scale coordinates and font sizes by the mapping, but not all
  // of them scale pen widths.
  static constexpr int kUnitsPerPixel = 1;

  // A writer for a canvas of `width` x `height` pixels at `dpi`, owned by `surface` (the
  // canvas's Cairo target); null when it could not be made.
  static EMFWriter* Attach(cairo_surface_t* surface, int width, int height, double dpi);
  // The writer of the canvas whose context `cr` is, or null for any other target.
  static EMFWriter* Of(cairo_t* cr);
  ~EMFWriter();
  EMFWriter(const EMFWriter&) = delete;
  EMFWriter& operator=(const EMFWriter&) = delete;

  // Each writes the operation with the context's current path, source and state; the
  // path is left as it is.
  void Fill(cairo_t* cr);
  void Stroke(cairo_t* cr);
  void Paint(cairo_t* cr, double alpha);
  // Called before cairo_clip: the current path joins the clip written with later drawing.
  void Clip(cairo_t* cr);
  // The layout's lines as text records at the current point; false when the source is no
  // plain colour (the caller fills the text's outlines instead).
  bool ShowLayout(cairo_t* cr, PangoLayout* layout);
  // The whole document; false when a record could not be made.
  bool Finish(std::string* bytes);

  struct DevicePath;
  struct ClipChain;
  struct Handles;

 private:
  EMFWriter(int width, int height, double dpi);
  enum class Kind { Fill, Stroke, Paint };
  struct DCState {
    long fillMode = -1, miter = -1, textColor = -1;
  };

  void Append(char* record);
  // Writes the clip of `cr` when it differs from the one written last; false when
  // nothing of the canvas is left to draw on.
  bool UpdateClip(cairo_t* cr);
  void WritePath(const DevicePath& path);
  void SetFillMode(bool evenOdd);
  // Draws the operation with Cairo into a picture of the pixels it covers.
  void Rasterize(cairo_t* cr, Kind kind, double alpha);
  // Writes an ARGB32 picture into the device rectangle (x, y, w, h).
  void Picture(cairo_surface_t* image, double x, double y, double w, double h, double alpha);
  void SurfacePicture(cairo_t* cr, cairo_pattern_t* source, double alpha);

  int width_, height_;
  double dpi_;
  std::string bytes_;
  uint32_t records_ = 0;
  std::unique_ptr<Handles> handles_;  // libuemf's object handle table
  bool failed_ = false;
  DCState dc_, savedDc_;
  std::shared_ptr<const ClipChain> clip_;  // the clip written last (null: none)
};

}  // namespace KRG
