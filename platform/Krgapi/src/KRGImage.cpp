/*
 * Wraps a decoded picture as a COM object that can be measured, saved and drawn. CreateImage
 * decodes the bytes first and makes the object only when that succeeds, so a failed decode leaves
 * the caller's pointer null. The object owns the picture and lends its surface to the encoder when
 * saving and to cairo when drawing.
 */
#include "Krgapi/KRGImage.h"

#include <cmath>
#include <memory>
#include <new>

#include <ole/comptr.h>
#include <ole/refcounted.h>

#include "Krgapi/KRGCanvas.h"
#include "Krgapi/KRGError.h"
#include "Krgapi/KRGExport.h"
#include "Krgapi/KRGPaint.h"
#include "Krgapi/KRGStreams.h"

namespace KRG {
namespace {

class ImageObject final : public ole::RefCounted<IKRGImage> {
 public:
  ImageObject(std::unique_ptr<Image> image, double dpi) : image_(std::move(image)), dpi_(dpi) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != ole::iid_of<IUnknown>() && iid != ole::iid_of<IKRGImage>()) return E_NOINTERFACE;
    *out = static_cast<IKRGImage*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT get_Size(double* width, double* height) override {
    if (!width || !height) return E_POINTER;
    *width = image_->Width();
    *height = image_->Height();
    return S_OK;
  }
  HRESULT get_Resolution(double* x, double* y) override {
    if (!x || !y) return E_POINTER;
    *x = *y = dpi_;
    return S_OK;
  }
  HRESULT WriteToFile(BSTR path) override {
    if (!path) return E_POINTER;
    ComPtr<IStream> stream;
    HRESULT hr = CreateStreamOnFILE(path, L"wb", &stream);
    if (FAILED(hr)) return hr;
    // The output is a 24-bit BMP whatever extension the path has.
    ExportSettings settings;
    settings.format = ImageFormat::BMP;
    settings.colorDepth = 24;
    return EncodeImage(image_->Surface(), dpi_, settings, stream);
  }
  HRESULT DrawOn(Canvas* canvas) override {
    if (!canvas) return E_POINTER;
    cairo_t* cr = canvas->Context();
    cairo_save(cr);
    // The picture's top left goes at the origin of the current transform, which therefore decides
    // its place and scale. The save and restore around it keep this source out of later drawing.
    cairo_set_source_surface(cr, image_->Surface(), 0, 0);
    Paint(cr);
    cairo_restore(cr);
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS ? S_OK : ReportError(E_FAIL, L"The picture could not be drawn.");
  }

 private:
  std::unique_ptr<Image> image_;
  double dpi_;
};

}  // namespace

// A resolution that is not finite or not above zero becomes 96: 0, -72 and NaN all give 96, while
// 300 is kept.
HRESULT CreateImage(const std::string& bytes, double dpi, IKRGImage** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::unique_ptr<Image> image;
  HRESULT hr = Image::Decode(bytes, &image);
  if (FAILED(hr)) return hr;
  *out = new (std::nothrow) ImageObject(std::move(image), std::isfinite(dpi) && dpi > 0 ? dpi : 96.0);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace KRG
