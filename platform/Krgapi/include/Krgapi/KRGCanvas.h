// The drawing canvas: a Cairo target sized in pixels at a resolution, raster for the
// bitmap formats and vector for SVG, PDF, PostScript and EMF, encoded into a stream when
// done. Painting goes through the functions of KRGPaint.h.
#pragma once

#include <memory>
#include <string>

#include <cairo.h>

#include <ole/stream.h>

#include "Krgapi/KRGExport.h"
#include "Krgapi/KRGPaint.h"

// Antialiasing of graphics (the map documents' codes).
enum ovraKRGAntialiasingMode : LONG {
  ovraKRGAntialiasingNone = 0,
  ovraKRGAntialiasingFastest = 1,
  ovraKRGAntialiasingFast = 3,
  ovraKRGAntialiasingNormal = 6,
  ovraKRGAntialiasingBest = 8,
};

// Pixel layout of a raster canvas: 24-bit RGB, or 32-bit ARGB when the encoder keeps an
// alpha channel.
enum ovraKRGRasterType : LONG {
  ovraKRGRasterRGB = 24,
  ovraKRGRasterARGB = 32,
};

namespace KRG {

enum class TextAlign { Left, Center, Right };
enum class TextBaseline { Top, Middle, Baseline, Bottom };

struct TextStyle {
  std::string family = "DejaVu Sans";  // a family, or a comma-separated list of them
  // The font's style name ("Bold", "Semibold Italic", "Light Condensed", ...): the
  // weight, slant and width it names override bold and italic.
  std::string styleName;
  double sizePx = 13.0;  // text above kMaxTextPx, or not above 0, is neither drawn nor measured
  bool bold = false;
  bool italic = false;
  bool kerning = true;
  RGBA color;
  double haloPx = 0.0;  // 0: no halo
  RGBA haloColor{255, 255, 255, 255};
  TextAlign align = TextAlign::Left;
  TextBaseline baseline = TextBaseline::Baseline;
};

// A shaped text's extents in pixels: the logical box (advance by line height) with the
// baseline `baseline` below its top, the ink box relative to the logical box's top left,
// and the number of glyphs shaping gave.
struct TextMetrics {
  double width = 0, height = 0, baseline = 0;
  double inkX = 0, inkY = 0, inkWidth = 0, inkHeight = 0;
  int glyphs = 0;
};

// Whether a font has a character: found, the family is not installed (another stands in
// for it), or the font has no glyph for it.
enum class GlyphLookup { Found, NoFont, NoGlyph };

class Canvas {
 public:
  static constexpr double kMaxTextPx = 4096;

  // E_INVALIDARG (with error info) for a size below 1 pixel or an unknown format.
  static HRESULT Create(int width, int height, double dpi, const ExportSettings& settings,
                        std::unique_ptr<Canvas>* out);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  double Dpi() const { return dpi_; }
  double PointsToPixels(double points) const { return points * dpi_ / 72.0; }
  const ExportSettings& Settings() const { return settings_; }
  // Drawing happens in pixel units with the origin at the top left; painting through
  // KRGPaint.h (an EMF canvas writes only what is painted that way).
  cairo_t* Context() const { return cr_; }

  // Any mode but None smooths graphics (Fastest and Fast the cheap way, Best the finest).
  void SetAntialiasing(ovraKRGAntialiasingMode graphics, bool text);
  void Clear(RGBA background);
  static void SetSource(cairo_t* cr, RGBA color);
  // Draws `text` (UTF-8; invalid bytes show as replacement characters) anchored at (x, y)
  // in pixels, rotated by `angleDegrees` counter-clockwise. Text is shaped (font
  // fallback, bidirectional order, complex scripts, kerning) with fixed font options:
  // no hinting, unhinted metrics, unrounded glyph positions.
  void DrawText(const std::string& text, double x, double y, double angleDegrees, const TextStyle& style);
  // Width and height in pixels that DrawText would take.
  void MeasureText(const std::string& text, const TextStyle& style, double* width, double* height);
  // The extents of the layout DrawText draws (they need no canvas).
  static void MeasureText(const std::string& text, const TextStyle& style, TextMetrics* metrics);
  // Adds the outlines of `text`, placed as DrawText places it (unrotated), to the
  // context's current path.
  void AddTextPath(const std::string& text, double x, double y, const TextStyle& style);
  // Whether the font of `style` (its family itself, with its style) has `character`.
  static GlyphLookup FindGlyph(const TextStyle& style, char32_t character);

  // Encodes what was drawn into `out`; the canvas takes no more drawing afterwards.
  HRESULT Encode(IStream* out);

 private:
  Canvas() = default;

  int width_ = 0, height_ = 0;
  double dpi_ = 96.0;
  ExportSettings settings_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::string vectorBytes_;
  bool textAntialias_ = true;
  bool finished_ = false;
};

// Starts setting up this thread's fonts for text (the system's font configuration is read
// on a thread of its own), so that a map drawn soon after finds them ready instead of
// waiting for them at its first label.
void PrepareText();

// Encodes a Cairo ARGB32 image (premultiplied) as a bitmap format.
HRESULT EncodeImage(cairo_surface_t* image, double dpi, const ExportSettings& settings, IStream* out);

// A decoded picture (any format GDAL reads) as a Cairo ARGB32 surface.
class Image {
 public:
  // Pictures are symbols: far smaller than this by default.
  static constexpr int kDefaultMaxSide = 4096;
  static constexpr int kLargestSide = 32767;  // what a Cairo image surface holds
  // E_INVALIDARG (with error info) for a picture wider or higher than MaxSide() pixels;
  // E_FAIL for bytes that are no picture.
  static HRESULT Decode(const std::string& bytes, std::unique_ptr<Image>* out);
  // The largest width and height Decode takes (process-wide), clamped to 1..kLargestSide.
  static void SetMaxSide(int pixels);
  static int MaxSide();
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  cairo_surface_t* Surface() const { return surface_; }
  int Width() const { return cairo_image_surface_get_width(surface_); }
  int Height() const { return cairo_image_surface_get_height(surface_); }

 private:
  explicit Image(cairo_surface_t* surface) : surface_(surface) {}
  cairo_surface_t* surface_;
};

}  // namespace KRG
