// The symbol preview painter: draws one CIM symbol into a small image (a swatch or a
// legend patch) of a given pixel size and encodes it into a stream.
//
// Use: construct, SetDpi / SetSize / SetAntiAliasing, CreateCanvas with the output
// stream, one Draw*Symbol, then ClearImage, which encodes the image into the stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <Formix/Geometry.h>
#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGExport.h>
#include <Modelra/CIM.h>

#include "Mervel/KRGSymbols.h"

namespace Kesh {

class PreviewHelper {
 public:
  // `properties` (may be null: the format's defaults) carries the encoder settings,
  // `format` the format's class id (KRG::CLSID_ExportPNG, ...); without `background`
  // the image starts transparent.
  PreviewHelper(int32_t width, int32_t height, IKRGImageEncoderProperties* properties, REFGUID format,
                IKRGColor* background);
  // A PNG preview.
  PreviewHelper(int32_t width, int32_t height, IKRGImageEncoderProperties* properties, IKRGColor* background);
  ~PreviewHelper();
  PreviewHelper(const PreviewHelper&) = delete;
  PreviewHelper& operator=(const PreviewHelper&) = delete;

  void SetDpi(double x, double y);
  void SetSize(int32_t width, int32_t height, double dpiX, double dpiY);
  void SetAntiAliasing(ovraKRGAntialiasingMode mode);
  // Draws the symbol `scale` times its size (marker sizes, line widths), the geometries
  // unchanged; 1 by default.
  void SetSymbolScale(double scale);
  // Draws a volumetric symbol's preview: CreateCanvas takes the thread's kept canvas
  // (KRG3D::CachedCanvas) instead of a canvas of its own.
  void SetVolumetric(bool on) { volumetric_ = on; }

  // Starts the image that ClearImage writes into `stream`. `type` is the layout asked
  // for and comes back as the one drawn: ARGB whenever the encoder keeps transparency.
  // E_INVALIDARG (with error info) for a size below 1 pixel, an unknown format or
  // different horizontal and vertical resolutions.
  HRESULT CreateCanvas(IStream* stream, ovraKRGRasterType& type);

  // Drawing needs the canvas (E_UNEXPECTED before CreateCanvas). A symbol that cannot be
  // drawn (a picture that cannot be decoded, a malformed marker geometry) gives the
  // painter's failure with error info and draws nothing. Geometries are in pixels, origin
  // top left.
  // A point symbol's markers about the image's centre.
  HRESULT DrawPointSymbol(ICIMPointSymbol* symbol);
  // A line symbol along `path`, else across the middle of the image.
  HRESULT DrawLineSymbol(ICIMLineSymbol* symbol, IPointCollection* path = nullptr);
  // A polygon symbol filling `patch`, else a rectangle: inset by a twentieth of the image
  // on each side when `inset`, else the whole image. `clip` keeps outlines inside the
  // patch.
  HRESULT DrawPolygonSymbol(ICIMPolygonSymbol* symbol, bool inset, IPointCollection* patch, bool clip);

  // A text symbol's `text` (its font, height and fill colour) centred in the image, at the
  // symbol scale. E_POINTER without symbol; E_INVALIDARG (with error info) for a height that
  // is not above 0 or too large to draw.
  HRESULT DrawSymbol(ICIMTextSymbol* symbol, const std::wstring& text);
  // The box `text` takes drawn with the symbol, in points (0 x 0 for a height that cannot be drawn).
  static void QueryTextSize(ICIMTextSymbol* symbol, const std::wstring& text, double& width, double& height);

  // Encodes the image into the stream and drops the canvas; S_FALSE when there is none.
  HRESULT ClearImage();

  // The marker drawn at its own size into an image just holding it (at least 1 x 1 pixel,
  // at the helper's resolution), encoded into `stream`: CreateCanvas, Draw, ClearImage in
  // one. `antialias` asks for smoothed edges. E_POINTER without stream or marker.
  HRESULT GenerateFullSizeImage(IStream* stream, ovraKRGRasterType type, IKRGBasicMarkerSymbol* marker,
                                bool antialias);

  // A point symbol's size in points: the box holding its markers (0 x 0 without any).
  // E_INVALIDARG for other symbols, leaving the sizes; `graphic` is not used.
  static HRESULT QuerySymbolSize(ICIMSymbolReference* reference, double& width, double& height, IUnknown* graphic);

 private:
  HRESULT Ready() const;

  int32_t width_, height_;
  double dpiX_ = 96.0, dpiY_ = 96.0;
  ovraKRGAntialiasingMode antialiasing_ = ovraKRGAntialiasingBest;
  double symbolScale_ = 1.0;
  ComPtr<IKRGImageEncoderProperties> properties_;
  GUID format_;
  ComPtr<IKRGColor> background_;
  ComPtr<IStream> stream_;
  bool volumetric_ = false;
  std::unique_ptr<KRG::Canvas> ownCanvas_;
  KRG::Canvas* canvas_ = nullptr;  // the own canvas or the thread's
};

}  // namespace Kesh
