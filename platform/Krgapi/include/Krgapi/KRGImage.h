// A decoded picture as an object of the graphics library: its size in pixels and
// resolution, written to a BMP file of its own or drawn onto a canvas.
#pragma once

#include <string>

#include <ole/oleauto.h>
#include <ole/unknown.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace KRG {
class Canvas;
}

struct IKRGImage : IUnknown {
  virtual HRESULT get_Size(double* width, double* height) = 0;      // pixels
  virtual HRESULT get_Resolution(double* x, double* y) = 0;         // dots per inch
  // Writes the picture as a BMP file (created or truncated); the stream's or encoder's
  // failure with error info.
  virtual HRESULT WriteToFile(BSTR path) = 0;
  // Paints the picture at its pixel size with its top left at the canvas's origin.
  virtual HRESULT DrawOn(KRG::Canvas* canvas) = 0;

 protected:
  ~IKRGImage() = default;
};
OLE_DECLARE_IID(IKRGImage, "{BAEEFD8C-C940-4D1E-B3C8-22A87D97D295}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace KRG {
// Decodes `bytes` (any picture GDAL reads, at most Image::MaxSide() pixels a side) into
// an image of `dpi` (96 when not above 0 or not finite); Image::Decode's failure.
HRESULT CreateImage(const std::string& bytes, double dpi, IKRGImage** out);
}  // namespace KRG
