/*
 * Creates a Cairo drawing surface suited to the output format, lets callers draw on it in pixel
 * units, and writes the finished document or image to a stream. Create picks the surface, drawing
 * goes through one context, and Encode ends the canvas's life as a drawing target. SVG, PDF and
 * PostScript collect their bytes in a member string, EMF goes through a writer attached to the
 * surface, and the other formats are encoded from pixels.
 */
#include "Krgapi/KRGCanvas.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <zlib.h>

#include <cmath>

#include "Krgapi/KRGError.h"
#include "Krgapi/KRGStreams.h"
#include "EMFWriter.h"

namespace KRG {
namespace {

// Cairo's write callback for the vector surfaces. The closure is the address of the canvas's
// vectorBytes_, so the canvas must not move in memory while its surface lives; passing on the
// unique_ptr leaves that address unchanged.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// gzip form of `bytes` (the svgz container).
bool Gzip(const std::string& bytes, std::string* out) {
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer in place of
  // its own.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete;
  // anything but Z_STREAM_END is reported as failure.
  out->resize(deflateBound(&z, bytes.size()) + 32);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = uInt(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out->data());
  z.avail_out = uInt(out->size());
  int rc = deflate(&z, Z_FINISH);
  out->resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

}  // namespace

HRESULT Canvas::Create(int width, int height, double dpi, const ExportSettings& settings,
                       std::unique_ptr<Canvas>* out) {
  if (!out) return E_POINTER;
  out->reset();
  if (width < 1 || height < 1) return ReportError(E_INVALIDARG, L"The image size must be at least 1 by 1 pixel.");
  // Written as a negated comparison so that NaN is refused as well as zero and negative values.
  if (!(dpi > 0.0)) return ReportError(E_INVALIDARG, L"The resolution must be above 0 dpi.");
  std::unique_ptr<Canvas> canvas(new Canvas());
  canvas->width_ = width;
  canvas->height_ = height;
  canvas->dpi_ = dpi;
  canvas->settings_ = settings;
  // Vector surfaces are measured in points, 72 to the inch. At 96 dpi the factor is 0.75, so 800
  // pixels become 600 points, and the cairo_scale below lets callers go on drawing in pixels.
  double scale = 72.0 / dpi;
  switch (settings.format) {
    case ImageFormat::SVG:
      canvas->surface_ = cairo_svg_surface_create_for_stream(&AppendBytes, &canvas->vectorBytes_, width * scale, height * scale);
      break;
    case ImageFormat::PDF:
      canvas->surface_ = cairo_pdf_surface_create_for_stream(&AppendBytes, &canvas->vectorBytes_, width * scale, height * scale);
      break;
    case ImageFormat::PostScript:  // encapsulated: the service names these files .eps
      canvas->surface_ = cairo_ps_surface_create_for_stream(&AppendBytes, &canvas->vectorBytes_, width * scale, height * scale);
      // EPS mode has to be chosen before anything is drawn on the page.
      cairo_ps_surface_set_eps(canvas->surface_, TRUE);
      break;
    case ImageFormat::EMF: {  // a bounded recording surface keeps Cairo's state; the writer writes the records
      cairo_rectangle_t extents{0, 0, double(width), double(height)};
      canvas->surface_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
      scale = 1.0;
      break;
    }
    case ImageFormat::Unknown:
      return ReportError(E_INVALIDARG, L"Unknown image format.");
    default:
      canvas->surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
      scale = 1.0;
  }
  // Cairo returns an error surface rather than null, so the status is what must be tested. On
  // these early returns the destructor releases whatever was already made.
  if (cairo_surface_status(canvas->surface_) != CAIRO_STATUS_SUCCESS)
    return ReportError(E_OUTOFMEMORY, L"The drawing surface could not be created.");
  if (settings.format == ImageFormat::EMF && !EMFWriter::Attach(canvas->surface_, width, height, dpi))
    return ReportError(E_OUTOFMEMORY, L"The EMF document could not be started.");
  canvas->cr_ = cairo_create(canvas->surface_);
  if (cairo_status(canvas->cr_) != CAIRO_STATUS_SUCCESS)
    return ReportError(E_OUTOFMEMORY, L"The drawing context could not be created.");
  cairo_scale(canvas->cr_, scale, scale);
  *out = std::move(canvas);
  return S_OK;
}

Canvas::~Canvas() {
  // cr_ is null after a vector Encode or a failed Create. Destroying an unfinished vector surface
  // can still call AppendBytes, which works because members outlive the destructor's body.
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

// Only shapes take their mode from here through the context; the text choice is just stored. A
// mode not named in the chain gets GOOD.
void Canvas::SetAntialiasing(ovraKRGAntialiasingMode graphics, bool text) {
  cairo_antialias_t mode = graphics == ovraKRGAntialiasingNone                                         ? CAIRO_ANTIALIAS_NONE
                           : graphics == ovraKRGAntialiasingFastest || graphics == ovraKRGAntialiasingFast ? CAIRO_ANTIALIAS_FAST
                           : graphics == ovraKRGAntialiasingBest                                        ? CAIRO_ANTIALIAS_BEST
                                                                                                         : CAIRO_ANTIALIAS_GOOD;
  cairo_set_antialias(cr_, mode);
  textAntialias_ = text;
}

void Canvas::SetSource(cairo_t* cr, RGBA c) {
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
}

void Canvas::Clear(RGBA background) {
  cairo_save(cr_);
  // SOURCE replaces the pixels, alpha included, so a transparent background really erases; the
  // default operator would leave the old drawing visible. The restore brings back the caller's
  // operator and source.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  SetSource(cr_, background);
  KRG::Paint(cr_);
  cairo_restore(cr_);
}

HRESULT Canvas::Encode(IStream* out) {
  if (!out) return E_POINTER;
  // Encoding works once. The flag is set before any step that can fail, so a failed call cannot be
  // repeated either, and a second call returns before it touches cr_, which may be null by then.
  if (finished_) return ReportError(E_UNEXPECTED, L"The canvas was already encoded.");
  finished_ = true;
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS)
    return ReportError(E_FAIL, ole::FromUtf8(std::string("Drawing failed: ") + cairo_status_to_string(cairo_status(cr_))).c_str());
  if (settings_.format == ImageFormat::EMF) {
    std::string document;
    if (!EMFWriter::Of(cr_)->Finish(&document)) return ReportError(E_FAIL, L"The EMF document could not be written.");
    return WriteAll(out, document.data(), document.size());
  }
  if (settings_.format != ImageFormat::SVG && settings_.format != ImageFormat::PDF &&
      settings_.format != ImageFormat::PostScript) {
    // Flushing completes pending drawing before the pixels are read directly.
    cairo_surface_flush(surface_);
    return EncodeImage(surface_, dpi_, settings_, out);
  }
  cairo_destroy(cr_);
  cr_ = nullptr;
  // Finishing makes Cairo write the rest of the document through AppendBytes, so vectorBytes_ is
  // complete only after this call.
  cairo_surface_finish(surface_);
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS || vectorBytes_.empty())
    return ReportError(E_FAIL, L"The vector document could not be written.");
  if (settings_.format == ImageFormat::SVG && settings_.compressed) {
    std::string packed;
    if (!Gzip(vectorBytes_, &packed)) return ReportError(E_FAIL, L"The SVG document could not be compressed.");
    return WriteAll(out, packed.data(), packed.size());
  }
  return WriteAll(out, vectorBytes_.data(), vectorBytes_.size());
}

}  // namespace KRG
