/*
 * Decodes an image from a stream, stretches it to the requested size on a new canvas and encodes
 * that canvas with the settings read from the export object. Arguments and settings are checked
 * before the source is read, and a failing step ends the call with its own error code.
 */
#include "Krgapi/KRGResample.h"

#include <memory>
#include <string>

#include "Krgapi/KRGCanvas.h"
#include "Krgapi/KRGError.h"
#include "Krgapi/KRGStreams.h"

namespace KRG {

HRESULT ResampleAndExportImage(IStream* source, long width, long height, IKRGExport* encoder, IStream* out) {
  if (!source || !encoder || !out) return E_POINTER;
  if (width < 1 || height < 1 || width > Image::MaxSide() || height > Image::MaxSide())
    return ReportError(E_INVALIDARG, L"The image size is out of range.");
  ExportSettings settings;
  HRESULT hr = ReadExportSettings(encoder, &settings);
  if (FAILED(hr)) return hr;
  LARGE_INTEGER start{};
  // The source may have been left at its end by whoever wrote it, so it is rewound before reading.
  hr = source->Seek(start, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  std::string bytes;
  hr = ReadAll(source, &bytes);
  if (FAILED(hr)) return hr;
  std::unique_ptr<Image> image;
  hr = Image::Decode(bytes, &image);
  if (FAILED(hr)) return hr;
  std::unique_ptr<Canvas> canvas;
  hr = Canvas::Create(static_cast<int>(width), static_cast<int>(height), 96.0, settings, &canvas);
  if (FAILED(hr)) return hr;
  canvas->Clear(RGBA{255, 255, 255, 255});
  cairo_t* cr = canvas->Context();
  cairo_save(cr);
  // Each axis has its own factor, so proportions are not kept: 400 by 300 to 200 by 300 scales by
  // 0.5 and 1.
  cairo_scale(cr, static_cast<double>(width) / image->Width(), static_cast<double>(height) / image->Height());
  cairo_set_source_surface(cr, image->Surface(), 0, 0);
  // The filter belongs to the source pattern, so it must be set after the source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
  // Cairo keeps the first error in the context, so this one check covers the drawing calls above.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    return ReportError(E_FAIL, L"The image could not be resized.");
  return canvas->Encode(out);
}

}  // namespace KRG
