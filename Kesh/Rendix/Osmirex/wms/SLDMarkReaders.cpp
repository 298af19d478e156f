// SLD marks: well-known shapes drawn as vector markers.
#include <cmath>
#include <utility>
#include <vector>

#include <Qzbase/String.h>

#include "wms/SLDMarkerSupport.h"
#include "wms/SLDNodeAccess.h"
#include "wms/SLDocument.h"

namespace ovra {

using sld::Create;
using sld::Select;

namespace {

using Points = std::vector<std::pair<double, double>>;

// Twelve corners, clockwise from the right corner of the top arm, with arms 0.4 wide. The first
// corner is not repeated, because RingJson closes the ring.
const Points kCross = {{0.2, 1},   {0.2, 0.2},   {1, 0.2},   {1, -0.2},  {0.2, -0.2},  {0.2, -1},
                       {-0.2, -1}, {-0.2, -0.2}, {-1, -0.2}, {-1, 0.2}, {-0.2, 0.2}, {-0.2, 1}};

// A positive angle turns counterclockwise with y pointing up: a quarter turn takes (1, 0) to (0,
// 1). The order of the points is kept.
Points Rotated(const Points& points, double angle) {
  Points turned;
  const double c = std::cos(angle), s = std::sin(angle);
  for (const auto& [x, y] : points) turned.emplace_back(x * c - y * s, x * s + y * c);
  return turned;
}

}  // namespace

// Every shape lies within -1 to 1 on both axes, the frame parseMark gives its marker; a new shape
// has to keep to that. Names match in any case. An unknown name gives false and empty text, and
// parseGraphic then goes on to the external graphic.
bool SLDocument::createMarkGeometry(const std::wstring& name, std::wstring* geometryJson) {
  if (!geometryJson) return false;
  geometryJson->clear();
  const String shape(name);
  Points points;
  if (shape.EqualsNoCase(L"circle")) {
    // A circle of radius 1 about (0, 0), clockwise, as a fine ring.
    for (int i = 0; i < 72; ++i) points.emplace_back(std::sin(i * M_PI / 36), std::cos(i * M_PI / 36));
  } else if (shape.EqualsNoCase(L"square")) {
    points = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  } else if (shape.EqualsNoCase(L"cross")) {
    points = kCross;
  } else if (shape.EqualsNoCase(L"x")) {
    // An eighth of a turn, in radians: the corner (0.2, 1) moves to about (-0.57, 0.85).
    points = Rotated(kCross, 0.7853981633974483);
  } else if (shape.EqualsNoCase(L"diamond")) {
    points = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
  } else if (shape.EqualsNoCase(L"triangle")) {
    // Three points 120 degrees apart, starting at the top: (0, 1), then about (-0.87, -0.5) and
    // (0.87, -0.5).
    for (double a : {0.0, 2.0943951023931953, 4.1887902047863905}) points.emplace_back(-std::sin(a), std::cos(a));
  } else if (shape.EqualsNoCase(L"star")) {
    for (int k = 0; k < 10; ++k) {
      // Steps of 36 degrees, with even k on the outer radius and odd k on the inner one: k = 0
      // gives (0, 1), k = 1 about (0.24, 0.32).
      const double r = k % 2 == 0 ? 1.0 : 0.4, a = k * 0.6283185307179586;
      points.emplace_back(r * std::sin(a), r * std::cos(a));
    }
  } else {
    return false;
  }
  *geometryJson = sld::RingJson(points);
  return true;
}

// Fill, graphic fill and stroke each become one marker graphic over the same outline, added in
// that order. A part that cannot be made is left out and does not fail the mark.
bool SLDocument::parseMark(IXMLDOMNode* graphic, ComPtr<ICIMMarker>& out) {
  out.Reset();
  if (!graphic) return false;
  const std::wstring size = sld::TextOr(graphic, L"sld:Size", L"6.0");
  const std::wstring rotation = sld::TextOr(graphic, L"sld:Rotation", L"0.0");
  ComPtr<IXMLDOMNode> mark = Select(graphic, L"sld:Mark");
  if (!mark) return false;
  std::wstring geometry;
  if (!createMarkGeometry(sld::TextOr(graphic, L"sld:Mark/sld:WellKnownName", L"square"), &geometry)) return false;
  ComPtr<IXMLDOMNode> fill = Select(graphic, L"sld:Mark/sld:Fill");
  ComPtr<IXMLDOMNode> graphicFill = fill ? Select(fill.get(), L"sld:GraphicFill") : nullptr;
  ComPtr<IArrayOfCIMMarkerGraphic> graphics = Create<IArrayOfCIMMarkerGraphic>(CLSID_ArrayOfCIMMarkerGraphic);
  if (!graphics) return false;

  if (fill) {
    const std::wstring color = getCssParameter(fill.get(), L"fill", L"");
    // There is no default colour here: a fill element without one, for instance with only a
    // graphic fill, adds no solid fill.
    if (!color.empty()) {
      ComPtr<ICIMSymbolLayer> layer = sld::CreateFillLayer(parseColor(color, getCssParameter(fill.get(), L"fill-opacity", L"1.0")));
      ComPtr<ICIMSymbol> symbol = sld::SymbolOfLayer(CLSID_CIMPolygonSymbol, layer.get());
      if (symbol) sld::AddMarkerGraphic(graphics.get(), geometry, symbol.get());
    }
  }
  if (graphicFill) {
    ComPtr<IXMLDOMNode> inner = Select(graphicFill.get(), L"sld:Graphic");
    ComPtr<ICIMMarker> innerMarker;
    // parseGraphic may come back to parseMark for the inner graphic, so fills can nest. The inner
    // marker needs its grid placement before it can serve as a polygon's symbol layer.
    if (inner && parseGraphic(inner.get(), innerMarker) && sld::PlaceOnGrid(innerMarker.get())) {
      ComPtr<ICIMSymbol> symbol = sld::SymbolOfLayer(CLSID_CIMPolygonSymbol, innerMarker.As<ICIMSymbolLayer>().get());
      if (symbol) sld::AddMarkerGraphic(graphics.get(), geometry, symbol.get());
    }
  }
  ComPtr<ICIMSolidStroke> stroke;
  if (parseStroke(mark.get(), 1.4143, stroke)) {
    ComPtr<ICIMSymbol> symbol = sld::SymbolOfLayer(CLSID_CIMLineSymbol, stroke.As<ICIMSymbolLayer>().get());
    if (symbol) sld::AddMarkerGraphic(graphics.get(), geometry, symbol.get());
  }
  // The frame matches the range of the shapes, so the size applies to the whole 2 by 2 square. The
  // rotation changes sign: 30 in the document becomes -30 on the marker.
  ComPtr<ICIMVectorMarker> marker =
      sld::CreateVectorMarker(toDouble(size), -toDouble(rotation), L"{\"xmin\":-1,\"ymin\":-1,\"xmax\":1,\"ymax\":1}");
  // The graphics list may be empty here, and the mark still counts as read.
  if (!marker || FAILED(marker->putref_MarkerGraphics(graphics.get()))) return false;
  out = marker.As<ICIMMarker>();
  return static_cast<bool>(out);
}

}  // namespace ovra
