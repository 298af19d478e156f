/*
 * Validates CIM graphics and paints them on a Cairo canvas. Checking and drawing read a graphic
 * through the same two helpers, one turning its geometry JSON into a geometry backed by OGR, the
 * other following its symbol reference, so both see the same input. Drawing parses a graphic,
 * projects it when its reference differs from the frame's, then either places text at a point or
 * hands pixel paths to a symbol painter. A graphic that fails does not stop the ones after it; the
 * first failure is what the caller gets.
 */
#include "CustomGraphics.h"

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Formix/OgrBridge.h>
#include <Krgapi/KRGError.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <ogr_geometry.h>

#include <cmath>
#include <memory>

#include <Mervel/CIMSymbolPainter.h>
#include <Mervel/CIMValues.h>

namespace servimo {
using namespace Kesh;
namespace {

// The geometry JSON of a graphic, whatever its kind.
std::wstring GeometryTextOf(ICIMGraphic* graphic) {
  BSTR raw = nullptr;
  // The interfaces are tried in this order and the first one that answers supplies the text; raw
  // stays null for a graphic of another kind.
  if (auto polygon = As<ICIMPolygonGraphic>(graphic)) polygon->get_Polygon(&raw);
  else if (auto line = As<ICIMLineGraphic>(graphic)) line->get_Line(&raw);
  else if (auto point = As<ICIMPointGraphic>(graphic)) point->get_Location(&raw);
  else if (auto text = As<ICIMTextGraphic>(graphic)) text->get_Shape(&raw);
  return TextOf(raw);
}

// On S_OK the geometry has an OGR geometry behind it, which Draw relies on when it clones without
// a test. Missing or unreadable geometry text gives E_INVALIDARG, while a converter that cannot be
// made keeps its own failure code.
HRESULT ReadGeometry(ICIMGraphic* graphic, ComPtr<IGeometry>& geometry) {
  const std::wstring json = GeometryTextOf(graphic);
  if (json.empty()) return KRG::ReportError(E_INVALIDARG, L"The custom graphic has no geometry.");
  ComPtr<IJSONConverterGeometry> converter;
  HRESULT hr = QzCreateInstance(formix::CLSID_GeometryJSONConverter, nullptr, CLSCTX_ALL, IID_IJSONConverterGeometry,
                                converter.OutVoid());
  // A success code that comes without an object becomes E_FAIL, so callers that test only FAILED
  // never go on with a null converter.
  if (FAILED(hr) || !converter) return KRG::ReportError(FAILED(hr) ? hr : E_FAIL, L"No geometry reader is available.");
  hr = converter->ReadGeometryText(BString(json), &geometry);
  if (FAILED(hr) || !geometry || !formix::GetOgrGeometry(geometry))
    return KRG::ReportError(E_INVALIDARG, L"The custom graphic's geometry cannot be read.");
  return S_OK;
}

// Null when the graphic has no reference or the reference holds no symbol. Each caller decides
// what that means: CheckCustomGraphic reports an error, Draw leaves the graphic out.
ComPtr<ICIMSymbol> SymbolOf(ICIMGraphic* graphic) {
  ComPtr<ICIMSymbolReference> reference;
  ComPtr<ICIMSymbol> symbol;
  graphic->get_Symbol(&reference);
  if (reference) reference->get_Symbol(&symbol);
  return symbol;
}

// A text symbol's font, size and colour (its fill's first solid colour, its halo's).
KRG::TextStyle StyleOf(ICIMTextSymbol* text, const KRG::Canvas& canvas) {
  KRG::TextStyle style;
  BSTR family = nullptr, styleName = nullptr;
  text->get_FontFamilyName(&family);
  text->get_FontStyleName(&styleName);
  const std::wstring f = TextOf(family), s = TextOf(styleName);
  // An unnamed family leaves the default of TextStyle in place.
  if (!f.empty()) style.family = ole::ToUtf8(f);
  style.styleName = ole::ToUtf8(s);
  // Weight and slant are read out of the style name, with case: "Bold Italic" sets both flags,
  // "bold" sets neither.
  style.bold = s.find(L"Bold") != std::wstring::npos;
  style.italic = s.find(L"Italic") != std::wstring::npos;
  style.sizePx = canvas.PointsToPixels(DoubleOr(text, &ICIMTextSymbol::get_Height, 10.0));
  // Takes the first solid fill whose colour can be converted. A layer of another kind leaves color
  // null for that round, since it is declared inside the loop, so no colour carries over from the
  // layer before.
  auto colorOf = [](ICIMPolygonSymbol* polygon, KRG::RGBA* out) {
    ComPtr<IArrayOfCIMSymbolLayer> layers;
    if (auto multi = As<ICIMMultiLayerSymbol>(polygon)) multi->get_SymbolLayers(&layers);
    LONG count = 0;
    if (layers) layers->get_Count(&count);
    for (LONG k = 0; k < count; ++k) {
      ComPtr<ICIMSymbolLayer> layer;
      ComPtr<ICIMColor> color;
      layers->get_Item(k, &layer);
      if (auto solid = As<ICIMSolidFill>(layer)) solid->get_Color(&color);
      if (ColorOf(color, out)) return true;
    }
    return false;
  };
  ComPtr<ICIMPolygonSymbol> fill, halo;
  text->get_Symbol(&fill);
  text->get_HaloSymbol(&halo);
  colorOf(fill, &style.color);
  // The halo gets a width only once its colour is known; a halo symbol without a usable solid fill
  // leaves haloPx at its default.
  if (halo && colorOf(halo, &style.haloColor))
    style.haloPx = canvas.PointsToPixels(DoubleOr(text, &ICIMTextSymbol::get_HaloSize, 1.0));
  style.align = KRG::TextAlign::Center;
  style.baseline = KRG::TextBaseline::Middle;
  return style;
}

// Keeps references to the frame and the canvas, so both must outlive it. Its pixel conversion only
// shifts and scales; DrawCustomGraphics calls SaveRotated on the canvas before the first Draw.
class GraphicDrawer {
 public:
  GraphicDrawer(const DrawFrame& frame, KRG::Canvas& canvas) : frame_(frame), canvas_(canvas) {}

  HRESULT Draw(ICIMGraphic* graphic) {
    VARIANT_BOOL visible = VARIANT_TRUE;
    // Only an explicit false hides a graphic; if the flag cannot be read, the graphic is drawn.
    if (graphic->get_Visible(&visible) == S_OK && visible == VARIANT_FALSE) return S_OK;
    ComPtr<IGeometry> geometry;
    HRESULT hr = ReadGeometry(graphic, geometry);
    if (FAILED(hr)) return hr;
    // Cloned because the projection below rewrites coordinates in place, and the clone is owned
    // here while the original stays with the geometry object.
    std::unique_ptr<OGRGeometry> shape(formix::GetOgrGeometry(geometry)->clone());
    // Graphics are given in the drawing's reference; one that names another is projected.
    ComPtr<ISpatialReference> own;
    geometry->get_SpatialReference(&own);
    const OGRSpatialReference* source = formix::GetOgrSpatialReference(own);
    // When either side has no reference, the coordinates are taken to be in the frame's reference
    // already.
    if (source && frame_.sr && !source->IsSame(frame_.sr)) {
      std::unique_ptr<OGRCoordinateTransformation> transform = Transformation(*source, *frame_.sr);
      if (!transform || shape->transform(transform.get()) != OGRERR_NONE)
        return KRG::ReportError(E_FAIL, L"The custom graphic cannot be projected into the map's spatial reference.");
    }
    ComPtr<ICIMSymbol> symbol = SymbolOf(graphic);
    if (auto text = As<ICIMTextGraphic>(graphic)) {
      BSTR raw = nullptr;
      text->get_Text(&raw);
      const std::string content = ole::ToUtf8(TextOf(raw));
      ComPtr<ICIMTextSymbol> textSymbol = As<ICIMTextSymbol>(symbol);
      // Nothing to write or no text symbol to write it with is passed over as a success, not
      // reported.
      if (content.empty() || !textSymbol) return S_OK;
      OGRPoint at;
      // A point places the text directly, any other shape by its centroid. The shape is already
      // projected here, so the centroid is in the frame's units.
      if (wkbFlatten(shape->getGeometryType()) == wkbPoint) at = *shape->toPoint();
      else if (shape->Centroid(&at) != OGRERR_NONE) return KRG::ReportError(E_FAIL, L"The text graphic has no place to go.");
      double x, y;
      ToPixel(at.getX(), at.getY(), &x, &y);
      canvas_.DrawText(content, x, y, DoubleOr(textSymbol.get(), &ICIMTextSymbol::get_Angle, 0.0), StyleOf(textSymbol, canvas_));
      return S_OK;
    }
    if (!symbol) return S_OK;
    CIMSymbolPainter painter(symbol);
    if (FAILED(painter.Status())) return KRG::ReportError(painter.Status(), painter.Error().c_str());
    DrawShape(*shape, painter);
    return S_OK;
  }

 private:
  // Map y grows upwards and pixel y downwards, hence the subtraction from YMax. With XMin 1000,
  // YMax 5000 and resolution 10, the point (1200, 4700) lands on pixel (20, 30).
  void ToPixel(double x, double y, double* px, double* py) const {
    *px = (x - frame_.extent.XMin) / frame_.resolution;
    *py = (frame_.extent.YMax - y) / frame_.resolution;
  }
  // Adds to the current path without starting a new one. The move at the first point opens a
  // separate subpath for each curve, and a curve without points adds nothing.
  void AddCurve(cairo_t* cr, const OGRSimpleCurve& curve, bool close) const {
    for (int i = 0; i < curve.getNumPoints(); ++i) {
      double x, y;
      ToPixel(curve.getX(i), curve.getY(i), &x, &y);
      if (i == 0) cairo_move_to(cr, x, y);
      else cairo_line_to(cr, x, y);
    }
    if (close && curve.getNumPoints() > 0) cairo_close_path(cr);
  }
  // The outer ring and the holes go into one path, so a single fill can leave the holes out;
  // filling ring by ring would paint over them.
  void AddPolygon(cairo_t* cr, const OGRPolygon& polygon) const {
    if (polygon.getExteriorRing()) AddCurve(cr, *polygon.getExteriorRing(), true);
    for (int i = 0; i < polygon.getNumInteriorRings(); ++i) AddCurve(cr, *polygon.getInteriorRing(i), true);
  }
  void DrawShape(const OGRGeometry& g, const CIMSymbolPainter& painter) const {
    // Flattening drops the Z and M variants, so a polygon with heights takes the plain polygon
    // case. Kinds not listed, such as geometry collections, draw nothing and still count as drawn.
    switch (wkbFlatten(g.getGeometryType())) {
      case wkbPolygon:
        painter.DrawFill(canvas_, [&](cairo_t* cr) { AddPolygon(cr, *g.toPolygon()); });
        break;
      case wkbMultiPolygon:
        painter.DrawFill(canvas_, [&](cairo_t* cr) {
          for (const OGRPolygon* p : *g.toMultiPolygon()) AddPolygon(cr, *p);
        });
        break;
      case wkbLineString:
        painter.DrawLine(canvas_, [&](cairo_t* cr) { AddCurve(cr, *g.toLineString(), false); });
        break;
      case wkbMultiLineString:
        painter.DrawLine(canvas_, [&](cairo_t* cr) {
          for (const OGRLineString* l : *g.toMultiLineString()) AddCurve(cr, *l, false);
        });
        break;
      case wkbPoint: {
        double x, y;
        ToPixel(g.toPoint()->getX(), g.toPoint()->getY(), &x, &y);
        painter.DrawMarker(canvas_, x, y);
        break;
      }
      case wkbMultiPoint:
        for (const OGRPoint* p : *g.toMultiPoint()) {
          double x, y;
          ToPixel(p->getX(), p->getY(), &x, &y);
          painter.DrawMarker(canvas_, x, y);
        }
        break;
      default:
        break;
    }
  }

  const DrawFrame& frame_;
  KRG::Canvas& canvas_;
};

}  // namespace

// Takes the reading steps of Draw without a canvas and is stricter on symbols: a missing one is an
// error here. Projection is not tried, as no frame is known yet, so a graphic that passes can
// still fail in Draw.
HRESULT CheckCustomGraphic(ICIMGraphic* graphic) {
  if (!graphic) return KRG::ReportError(E_POINTER, L"No custom graphic was given.");
  ComPtr<IGeometry> geometry;
  HRESULT hr = ReadGeometry(graphic, geometry);
  if (FAILED(hr)) return hr;
  ComPtr<ICIMSymbol> symbol = SymbolOf(graphic);
  if (As<ICIMTextGraphic>(graphic)) {
    if (!As<ICIMTextSymbol>(symbol)) return KRG::ReportError(E_INVALIDARG, L"A text graphic needs a text symbol.");
    return S_OK;
  }
  if (!symbol) return KRG::ReportError(E_INVALIDARG, L"The custom graphic has no symbol.");
  // Built only for its status, which tells whether the symbol can be painted.
  CIMSymbolPainter painter(symbol);
  if (FAILED(painter.Status())) return KRG::ReportError(painter.Status(), painter.Error().c_str());
  return S_OK;
}

HRESULT DrawCustomGraphics(const std::vector<ComPtr<ICIMGraphic>>& graphics, const DrawFrame& frame, KRG::Canvas& canvas) {
  // Returns before the canvas state is touched.
  if (graphics.empty()) return S_OK;
  cairo_t* cr = canvas.Context();
  // Paired with the cairo_restore after the loop, so the loop must not return early or the state
  // would leak into later drawing.
  SaveRotated(frame, canvas);
  GraphicDrawer drawer(frame, canvas);
  HRESULT result = S_OK;
  for (const auto& graphic : graphics) {
    HRESULT hr = drawer.Draw(graphic);
    // If the second and fourth of five graphics fail, the other three are drawn and the second
    // one's code is returned.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  cairo_restore(cr);
  return result;
}

}  // namespace servimo
