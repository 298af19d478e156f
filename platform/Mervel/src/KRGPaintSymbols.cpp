// Paint symbols and text painters over the CIM symbol painter.
#include "Mervel/KRGPaintSymbols.h"

#include <cmath>
#include <memory>
#include <string>

#include <Krgapi/KRGError.h>
#include <ole/refcounted.h>

#include "Mervel/CIMSymbolPainter.h"
#include "Mervel/CIMValues.h"

namespace Kesh {
namespace {

// Draws one path with a CIM symbol, as an outline or as a filled area, depending on a flag fixed
// at construction. As with the marker symbol, the painter's status must be checked before the
// object is given out.
class KRGPaintSymbol final : public ole::RefCounted<IKRGPaintSymbol> {
 public:
  KRGPaintSymbol(ICIMSymbol* symbol, bool polygon) : painter_(symbol), polygon_(polygon) {}
  const CIMSymbolPainter& Painter() const { return painter_; }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IKRGSymbol && iid != IID_IKRGPaintSymbol) return E_NOINTERFACE;
    *out = static_cast<IKRGPaintSymbol*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT Draw(KRG::Canvas* canvas, const double* xy, LONG count, LONG part) override {
    // A null point array is tolerated only when there are no points to read from it.
    if (!canvas || (!xy && count > 0)) return E_POINTER;
    if (part != -1) return KRG::ReportError(E_INVALIDARG, L"Only the whole path is drawn.");
    // A single point makes no path. S_FALSE tells the caller that nothing was drawn, without
    // making it an error.
    if (count < 2) return S_FALSE;
    // Coordinates are interleaved, x at 2i and y at 2i+1, so count points take 2 * count doubles.
    // All are checked before drawing starts, so a bad point leaves the canvas untouched.
    for (LONG i = 0; i < 2 * count; ++i)
      if (!std::isfinite(xy[i])) return KRG::ReportError(E_INVALIDARG, L"A point of the path is not finite.");
    // The painter calls this to lay the path on its cairo context. It refers to the arguments by
    // reference and must not outlive this call.
    auto path = [&](cairo_t* cr) {
      cairo_move_to(cr, xy[0], xy[1]);
      for (LONG i = 1; i < count; ++i) cairo_line_to(cr, xy[2 * i], xy[2 * i + 1]);
      // Closing adds the edge from the last point back to the first, so callers need not repeat
      // the first point: three points give a full triangle.
      if (polygon_) cairo_close_path(cr);
    };
    if (polygon_)
      painter_.DrawFill(*canvas, path);
    else
      painter_.DrawLine(*canvas, path);
    return S_OK;
  }

 private:
  CIMSymbolPainter painter_;
  bool polygon_;
};

// Holds a text style read once from the CIM symbol and the text set through put_Text. One object
// carries two interfaces, so that the caller can set the text through one and draw through the
// other.
class KRGTextSymbol final : public ole::RefCounted<IKRGSymbol, IKRGTextPainter> {
 public:
  explicit KRGTextSymbol(ICIMTextSymbol* text) {
    BString family, style;
    // An empty family name is passed over, leaving the style's own default in place.
    if (text->get_FontFamilyName(&family) == S_OK && family.c_str() && *family.c_str())
      style_.family = ole::ToUtf8(std::wstring(family.c_str()));
    if (text->get_FontStyleName(&style) == S_OK && style.c_str()) style_.styleName = ole::ToUtf8(std::wstring(style.c_str()));
    heightPt_ = DoubleOr(text, &ICIMTextSymbol::get_Height, 10.0);
    offsetX_ = DoubleOr(text, &ICIMTextSymbol::get_OffsetX, 0.0);
    offsetY_ = DoubleOr(text, &ICIMTextSymbol::get_OffsetY, 0.0);
    // These starting values hold when a getter leaves its output alone: left aligned and on the
    // baseline. Codes not named in the mapping below end up the same way.
    LONG h = 0, v = 2;
    text->get_HorizontalAlignment(&h);
    text->get_VerticalAlignment(&v);
    style_.align = h == 1 ? KRG::TextAlign::Center : h == 2 ? KRG::TextAlign::Right : KRG::TextAlign::Left;
    style_.baseline = v == 0   ? KRG::TextBaseline::Top
                      : v == 1 ? KRG::TextBaseline::Middle
                      : v == 3 ? KRG::TextBaseline::Bottom
                               : KRG::TextBaseline::Baseline;
    VARIANT_BOOL kerning = VARIANT_TRUE;
    if (text->get_Kerning(&kerning) == S_OK) style_.kerning = kerning != VARIANT_FALSE;
    // Black is used when the symbol has no fill of its own.
    style_.color = KRG::RGBA{0, 0, 0, 255};
    ComPtr<ICIMPolygonSymbol> fill;
    if (text->get_Symbol(&fill) == S_OK && fill) {
      glyphs_ = std::make_unique<CIMSymbolPainter>(As<ICIMSymbol>(fill.get()).get());
      // The constructor cannot return a failure, so a fill that does not convert is recorded here
      // for the creator to check.
      status_ = glyphs_->Status();
      error_ = glyphs_->Error();
    }
  }
  HRESULT Status() const { return status_; }
  const std::wstring& Error() const { return error_; }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Both bases derive from IUnknown, so it has to be answered through one fixed base: COM
    // requires the same IUnknown pointer on every query.
    if (iid == IID_IUnknown || iid == IID_IKRGSymbol)
      *out = static_cast<IKRGSymbol*>(this);
    else if (iid == IID_IKRGTextPainter)
      *out = static_cast<IKRGTextPainter*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  HRESULT put_Text(const wchar_t* text, LONG length) override {
    if (!text) return E_POINTER;
    // A negative length means that the text ends at its null character; otherwise exactly that
    // many characters are taken.
    text_ = length < 0 ? ole::ToUtf8(std::wstring(text)) : ole::ToUtf8(text, static_cast<size_t>(length));
    return S_OK;
  }
  HRESULT Draw(KRG::Canvas* canvas, double x, double y) override {
    if (!canvas) return E_POINTER;
    if (!std::isfinite(x) || !std::isfinite(y)) return KRG::ReportError(E_INVALIDARG, L"The text point is not finite.");
    // Works on a copy because the pixel size depends on the canvas, while the symbol keeps its
    // height and offsets in points and can be drawn on canvases of different resolution.
    KRG::TextStyle style = style_;
    style.sizePx = canvas->PointsToPixels(heightPt_);
    // A positive vertical offset moves the text up, and y grows downwards, hence the minus. Where
    // 3 points are 4 pixels, offsets of 3 and 3 move a text at 100, 200 to 104, 196.
    const double px = x + canvas->PointsToPixels(offsetX_), py = y - canvas->PointsToPixels(offsetY_);
    if (text_.empty()) return S_OK;
    // With a fill symbol, the glyph outlines become the path that the painter fills. Otherwise the
    // text is drawn directly in the style's colour.
    if (glyphs_)
      glyphs_->DrawFill(*canvas, [&](cairo_t*) { canvas->AddTextPath(text_, px, py, style); });
    else
      canvas->DrawText(text_, px, py, 0.0, style);
    return S_OK;
  }

 private:
  KRG::TextStyle style_;
  double heightPt_ = 10.0, offsetX_ = 0.0, offsetY_ = 0.0;
  std::unique_ptr<CIMSymbolPainter> glyphs_;
  std::string text_;
  HRESULT status_ = S_OK;
  std::wstring error_;
};

// Shared by the line and polygon conversions, which differ only in the polygon flag. The output
// stays null on every failure.
HRESULT MakePaintSymbol(ICIMSymbol* symbol, IUnknown* cache, IUnknown* placements, bool polygon,
                        IKRGPaintSymbol** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!symbol) return E_POINTER;
  if (cache || placements)
    return KRG::ReportError(E_NOTIMPL, L"Symbol caches and marker placements are not supported.");
  auto* paint = new KRGPaintSymbol(symbol, polygon);
  const HRESULT status = paint->Painter().Status();
  if (FAILED(status)) {
    // Copied first, since Release destroys the painter that holds the text.
    const std::wstring error = paint->Painter().Error();
    paint->Release();
    return KRG::ReportError(status, error.c_str());
  }
  *out = paint;
  return S_OK;
}

}  // namespace

HRESULT ToKRGSymbol(ICIMPointSymbol* symbol, IKRGBasicMarkerSymbol** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!symbol) return E_POINTER;
  ComPtr<ICIMSymbol> base = As<ICIMSymbol>(symbol);
  if (!base) return E_INVALIDARG;
  ComPtr<IKRGSymbol> converted;
  HRESULT hr = ConvertToKRGSymbol(base.get(), &converted);
  if (FAILED(hr)) return hr;
  // The query gives the caller a reference of its own; the one in converted is released on return.
  return converted->QueryInterface(IID_IKRGBasicMarkerSymbol, reinterpret_cast<void**>(out));
}

HRESULT ToKRGSymbol(ICIMLineSymbol* symbol, IUnknown* cache, IUnknown* placements, bool, IKRGPaintSymbol** out) {
  // The temporary from As lives until the whole call has ended, so the raw pointer stays valid
  // inside it.
  return MakePaintSymbol(As<ICIMSymbol>(symbol).get(), cache, placements, false, out);
}

HRESULT ToKRGSymbol(ICIMPolygonSymbol* symbol, IUnknown* cache, IUnknown* placements, bool, IKRGPaintSymbol** out) {
  return MakePaintSymbol(As<ICIMSymbol>(symbol).get(), cache, placements, true, out);
}

// Text symbols become a KRGTextSymbol, and other kinds go to the general conversion. In that case
// the painter output stays null, so a caller that asked for one must test it.
HRESULT ConvertToKRGSymbol(ICIMSymbol* symbol, IKRGSymbol** out, IKRGTextPainter** painter, IUnknown* leaders) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (painter) *painter = nullptr;
  if (!symbol) return E_POINTER;
  if (leaders) return KRG::ReportError(E_NOTIMPL, L"Leaders are not supported.");
  ComPtr<ICIMTextSymbol> text = As<ICIMTextSymbol>(symbol);
  if (!text) return ConvertToKRGSymbol(symbol, out);
  auto* made = new KRGTextSymbol(text.get());
  if (FAILED(made->Status())) {
    const HRESULT status = made->Status();
    const std::wstring error = made->Error();
    made->Release();
    return KRG::ReportError(status, error.c_str());
  }
  *out = static_cast<IKRGSymbol*>(made);
  // The reference from creation belongs to out. The second pointer names the same object and needs
  // its own reference, since the caller releases both.
  if (painter) {
    *painter = static_cast<IKRGTextPainter*>(made);
    made->AddRef();
  }
  return S_OK;
}

}  // namespace Kesh
