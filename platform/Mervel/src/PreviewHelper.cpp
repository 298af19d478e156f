/*
 * Draws a single symbol or text onto a canvas and encodes it as an image. CreateCanvas comes first
 * and uses the size, resolution and antialiasing set before it; the Draw methods then paint on
 * canvas_, and ClearImage writes the image to the stream and lets the canvas go.
 * GenerateFullSizeImage runs that whole sequence for a marker. The measuring methods need no
 * canvas. Symbol drawing is scaled through the cairo context, so positions are divided by
 * symbolScale_ beforehand to end up on the intended pixels.
 */
#include "Mervel/PreviewHelper.h"
#include <Krgapi/KRG3D.h>

#include <Krgapi/KRGError.h>
#include <Qzbase/BString.h>

#include <algorithm>
#include <cmath>

#include "Mervel/CIMSymbolPainter.h"
#include "Mervel/CIMValues.h"

namespace Kesh {
namespace {

// Lays the points of `points` on the context as one path, in a context scaled by `scale`.
void PointsPath(cairo_t* cr, IPointCollection* points, bool close, double scale) {
  LONG count = 0;
  points->get_PointCount(&count);
  for (LONG i = 0; i < count; ++i) {
    double x = 0, y = 0;
    points->QueryPointCoords(i, &x, &y);
    // The context multiplies by the scale again. At scale 2 the point (200, 100) is laid at (100,
    // 50) and appears at pixel (200, 100), while line widths and marker sizes double.
    x /= scale, y /= scale;
    i == 0 ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
  }
  if (close && count > 0) cairo_close_path(cr);
}

// The painter's failure with its message, or S_OK.
HRESULT Drawable(const CIMSymbolPainter& painter) {
  return SUCCEEDED(painter.Status()) ? S_OK : KRG::ReportError(painter.Status(), painter.Error().c_str());
}

// Scales the symbol's drawing (sizes and widths) while it lives; geometries are laid in
// pixels divided by the scale.
class SymbolScaleScope {
 public:
  SymbolScaleScope(cairo_t* cr, double scale) : cr_(cr) {
    cairo_save(cr_);
    cairo_scale(cr_, scale, scale);
  }
  ~SymbolScaleScope() { cairo_restore(cr_); }
  SymbolScaleScope(const SymbolScaleScope&) = delete;
  SymbolScaleScope& operator=(const SymbolScaleScope&) = delete;

 private:
  cairo_t* cr_;
};

// The text style of a text symbol at `pixelsPerPoint`: its font, its height and the colour of
// its fill's first solid layer (black without one).
KRG::TextStyle TextStyleOf(ICIMTextSymbol* symbol, double pixelsPerPoint) {
  KRG::TextStyle style;
  BString family, styleName;
  if (SUCCEEDED(symbol->get_FontFamilyName(family.Out())) && family.get() && *family.get())
    style.family = ole::ToUtf8(family.get());
  if (SUCCEEDED(symbol->get_FontStyleName(styleName.Out())) && styleName.get())
    style.styleName = ole::ToUtf8(styleName.get());
  double height = 0;
  symbol->get_Height(&height);
  // A height that is not finite becomes 0, which DrawSymbol then refuses.
  style.sizePx = std::isfinite(height) ? height * pixelsPerPoint : 0.0;
  style.color = KRG::RGBA{0, 0, 0, 255};
  ComPtr<ICIMPolygonSymbol> fill;
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  LONG count = 0;
  if (SUCCEEDED(symbol->get_Symbol(&fill)) && fill) {
    ComPtr<ICIMMultiLayerSymbol> multi = As<ICIMMultiLayerSymbol>(fill.get());
    if (multi && SUCCEEDED(multi->get_SymbolLayers(&layers)) && layers) layers->get_Count(&count);
  }
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSymbolLayer> layer;
    ComPtr<ICIMColor> color;
    if (FAILED(layers->get_Item(i, &layer)) || !layer) continue;
    ComPtr<ICIMSolidFill> solid = As<ICIMSolidFill>(layer.get());
    // Stops at the first solid fill whose colour can be read; one that cannot be read lets the
    // search go on to the next layer.
    if (solid && SUCCEEDED(solid->get_Color(&color)) && color && ColorOf(color, &style.color)) break;
  }
  style.align = KRG::TextAlign::Center;
  style.baseline = KRG::TextBaseline::Middle;
  return style;
}

}  // namespace

// Both results are 0 without a symbol.
void PreviewHelper::QueryTextSize(ICIMTextSymbol* symbol, const std::wstring& text, double& width, double& height) {
  width = height = 0;
  if (!symbol) return;
  KRG::TextMetrics metrics;
  // At one pixel a point the extents are in points.
  KRG::Canvas::MeasureText(ole::ToUtf8(text), TextStyleOf(symbol, 1.0), &metrics);
  width = metrics.width;
  height = metrics.height;
}

HRESULT PreviewHelper::DrawSymbol(ICIMTextSymbol* symbol, const std::wstring& text) {
  if (!symbol) return E_POINTER;
  HRESULT hr = Ready();
  if (FAILED(hr)) return hr;
  // The scale goes into the text size, so no SymbolScaleScope is used here and the position stays
  // in plain pixels. A height of 12 at 96 dpi and scale 2 gives 12 * 96 / 72 * 2 = 32 pixels.
  const KRG::TextStyle style = TextStyleOf(symbol, dpiX_ / 72.0 * symbolScale_);
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(style.sizePx > 0) || style.sizePx > KRG::Canvas::kMaxTextPx)
    return KRG::ReportError(E_INVALIDARG, L"The text symbol's height cannot be drawn.");
  canvas_->DrawText(ole::ToUtf8(text), canvas_->Width() / 2.0, canvas_->Height() / 2.0, 0.0, style);
  return S_OK;
}

PreviewHelper::PreviewHelper(int32_t width, int32_t height, IKRGImageEncoderProperties* properties, REFGUID format,
                             IKRGColor* background)
    : width_(width), height_(height), properties_(properties), format_(format), background_(background) {}

PreviewHelper::PreviewHelper(int32_t width, int32_t height, IKRGImageEncoderProperties* properties,
                             IKRGColor* background)
    : PreviewHelper(width, height, properties, KRG::CLSID_ExportPNG, background) {}

PreviewHelper::~PreviewHelper() = default;

// Replaces the size and antialiasing set earlier, and they stay replaced afterwards. The type is a
// copy, so the caller does not learn which raster type CreateCanvas settled on.
HRESULT PreviewHelper::GenerateFullSizeImage(IStream* stream, ovraKRGRasterType type, IKRGBasicMarkerSymbol* marker,
                                             bool antialias) {
  if (!stream || !marker) return E_POINTER;
  double width = 0, height = 0;
  HRESULT hr = marker->get_Extent(&width, &height);
  if (FAILED(hr)) return hr;
  const auto pixels = [](double points, double dpi) {
    // Rounds up so that the marker's edge is not cut off: 20 points at 96 dpi are 26.67 and become
    // 27 pixels. Results are held between 1 and 4096, and a value that is not finite becomes 1,
    // since casting it to an integer would be undefined.
    const double value = std::ceil(points * dpi / 72.0);
    return static_cast<int32_t>(std::isfinite(value) ? std::clamp(value, 1.0, 4096.0) : 1.0);
  };
  SetSize(pixels(width, dpiX_), pixels(height, dpiY_), dpiX_, dpiY_);
  SetAntiAliasing(antialias ? ovraKRGAntialiasingBest : ovraKRGAntialiasingNone);
  if (FAILED(hr = CreateCanvas(stream, type))) return hr;
  if (FAILED(hr = marker->Draw(canvas_, canvas_->Width() / 2.0, canvas_->Height() / 2.0))) return hr;
  return ClearImage();
}

// CreateCanvas reads both values, but DrawSymbol reads dpiX_ again, so a change between the two
// alters the text size on a canvas that already exists.
void PreviewHelper::SetDpi(double x, double y) {
  dpiX_ = x;
  dpiY_ = y;
}

void PreviewHelper::SetSize(int32_t width, int32_t height, double dpiX, double dpiY) {
  width_ = width;
  height_ = height;
  SetDpi(dpiX, dpiY);
}

void PreviewHelper::SetAntiAliasing(ovraKRGAntialiasingMode mode) { antialiasing_ = mode; }

// The Draw methods divide by the scale, so zero, negative, infinite and NaN values fall back to 1.
void PreviewHelper::SetSymbolScale(double scale) { symbolScale_ = scale > 0 && std::isfinite(scale) ? scale : 1.0; }

// The type is both input and output: it asks for alpha and comes back as what the canvas really
// has.
HRESULT PreviewHelper::CreateCanvas(IStream* stream, ovraKRGRasterType& type) {
  if (!stream) return E_POINTER;
  // The previous canvas is dropped before anything can fail below, so after such a failure Ready
  // reports an error instead of letting drawing go on with the old canvas.
  canvas_ = nullptr;
  ownCanvas_.reset();
  stream_ = nullptr;
  if (dpiX_ != dpiY_) return KRG::ReportError(E_INVALIDARG, L"Different horizontal and vertical resolutions are not supported.");
  KRG::ExportSettings settings;
  if (properties_) {
    HRESULT hr = KRG::ReadExportSettings(properties_, &settings);
    if (FAILED(hr)) return hr;
  }
  settings.format = KRG::FormatFromClassId(format_);
  // An 8-bit PNG setting is kept. Other PNGs get 32 bits if the caller wants ARGB or the settings
  // ask for transparency, else 24. An RGB request with transparency thus comes back as ARGB, and
  // an ARGB request for another format comes back as RGB.
  if (settings.format == KRG::ImageFormat::PNG && settings.colorDepth != 8)
    settings.colorDepth = type == ovraKRGRasterARGB || settings.transparency ? 32 : 24;
  HRESULT hr = volumetric_ ? KRG3D::CachedCanvas(width_, height_, dpiX_, settings, &canvas_)
                           : KRG::Canvas::Create(width_, height_, dpiX_, settings, &ownCanvas_);
  if (FAILED(hr)) return hr;
  // canvas_ does not own the canvas: it points either to ownCanvas_ or to the one handed out by
  // KRG3D.
  if (!volumetric_) canvas_ = ownCanvas_.get();
  type = settings.format == KRG::ImageFormat::PNG && settings.colorDepth == 32 ? ovraKRGRasterARGB : ovraKRGRasterRGB;
  canvas_->SetAntialiasing(antialiasing_, antialiasing_ != ovraKRGAntialiasingNone);
  // Without a background colour the canvas is cleared to white with zero alpha.
  KRG::RGBA color{255, 255, 255, 0};
  if (background_) KRG::ToRGBA(background_, &color);
  canvas_->Clear(color);
  stream_ = stream;
  return S_OK;
}

HRESULT PreviewHelper::Ready() const {
  return canvas_ ? S_OK : KRG::ReportError(E_UNEXPECTED, L"The preview canvas has not been created.");
}

HRESULT PreviewHelper::DrawPointSymbol(ICIMPointSymbol* symbol) {
  if (!symbol) return E_POINTER;
  HRESULT hr = Ready();
  if (FAILED(hr)) return hr;
  CIMSymbolPainter painter(As<ICIMSymbol>(symbol));
  if (FAILED(hr = Drawable(painter))) return hr;
  SymbolScaleScope scaled(canvas_->Context(), symbolScale_);
  // The centre is given in scaled units: on a canvas 100 pixels wide at scale 2 it is 25, which
  // the context puts back at pixel 50.
  painter.DrawMarker(*canvas_, canvas_->Width() / 2.0 / symbolScale_, canvas_->Height() / 2.0 / symbolScale_);
  return S_OK;
}

HRESULT PreviewHelper::DrawLineSymbol(ICIMLineSymbol* symbol, IPointCollection* path) {
  if (!symbol) return E_POINTER;
  HRESULT hr = Ready();
  if (FAILED(hr)) return hr;
  double w = canvas_->Width() / symbolScale_, h = canvas_->Height() / symbolScale_;
  CIMSymbolPainter painter(As<ICIMSymbol>(symbol));
  if (FAILED(hr = Drawable(painter))) return hr;
  SymbolScaleScope scaled(canvas_->Context(), symbolScale_);
  // Without a path the line runs at mid-height from 5 to 95 percent of the width.
  painter.DrawLine(*canvas_, [&](cairo_t* cr) {
    if (path) return PointsPath(cr, path, false, symbolScale_);
    cairo_move_to(cr, w * 0.05, h / 2);
    cairo_line_to(cr, w * 0.95, h / 2);
  });
  return S_OK;
}

HRESULT PreviewHelper::DrawPolygonSymbol(ICIMPolygonSymbol* symbol, bool inset, IPointCollection* patch, bool clip) {
  if (!symbol) return E_POINTER;
  HRESULT hr = Ready();
  if (FAILED(hr)) return hr;
  double w = canvas_->Width() / symbolScale_, h = canvas_->Height() / symbolScale_, margin = inset ? 0.05 : 0.0;
  auto path = [&](cairo_t* cr) {
    if (patch) return PointsPath(cr, patch, true, symbolScale_);
    // With inset, a canvas 200 pixels wide at scale 1 gets a rectangle from x 10 with a width of
    // 180, which leaves room for an outline.
    cairo_rectangle(cr, w * margin, h * margin, w * (1 - 2 * margin), h * (1 - 2 * margin));
  };
  CIMSymbolPainter painter(As<ICIMSymbol>(symbol));
  if (FAILED(hr = Drawable(painter))) return hr;
  cairo_t* cr = canvas_->Context();
  SymbolScaleScope scaled(cr, symbolScale_);
  // This inner save confines the clip to the fill. It must be restored before the scope ends,
  // because cairo undoes saved states in reverse order.
  cairo_save(cr);
  if (clip) {
    // Path points left on the context would otherwise become part of the clip region.
    cairo_new_path(cr);
    path(cr);
    KRG::Clip(cr);
  }
  painter.DrawFill(*canvas_, path);
  cairo_restore(cr);
  return S_OK;
}

HRESULT PreviewHelper::ClearImage() {
  if (!canvas_) return S_FALSE;
  // The canvas and stream are let go even if encoding fails, so a second call returns S_FALSE and
  // a retry has to start from CreateCanvas.
  HRESULT hr = canvas_->Encode(stream_);
  canvas_ = nullptr;
  ownCanvas_.reset();
  stream_ = nullptr;
  return hr;
}

// Width and height are written only on success, and the symbol scale is not applied to them.
HRESULT PreviewHelper::QuerySymbolSize(ICIMSymbolReference* reference, double& width, double& height, IUnknown*) {
  if (!reference) return E_POINTER;
  ComPtr<ICIMSymbol> symbol;
  reference->get_Symbol(&symbol);
  if (!As<ICIMPointSymbol>(symbol)) return KRG::ReportError(E_INVALIDARG, L"Only point symbols can be measured.");
  CIMSymbolPainter painter(symbol);
  HRESULT hr = Drawable(painter);
  if (FAILED(hr)) return hr;
  painter.MarkerExtent(&width, &height);
  return S_OK;
}

}  // namespace Kesh
