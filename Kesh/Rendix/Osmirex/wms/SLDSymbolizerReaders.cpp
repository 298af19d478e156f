// The nine SLD symbolizer readers: point, line and polygon symbolizers as one symbol of the
// kind the layer's geometry needs. Symbolizers are read from the last to the first, so the
// last one's layers come first.
#include <algorithm>
#include <functional>

#include "wms/SLDMarkerSupport.h"
#include "wms/SLDNodeAccess.h"
#include "wms/SLDocument.h"

namespace ovra {

using sld::Create;
using sld::Select;
using sld::SelectAll;

namespace {

// The frame spans -4 to 4 on both axes, the same extent as the segment and the ring that this file
// draws in it. Change the frame and those coordinates together, or the geometry no longer fills
// the marker.
constexpr const wchar_t* kFrame4 = L"{\"xmin\":-4,\"ymin\":-4,\"xmax\":4,\"ymax\":4}";

// The symbol reference holding a new symbol of the class; its layer array in `layers`.
ComPtr<ICIMSymbolReference> NewReference(REFCLSID symbolClass, ComPtr<IArrayOfCIMSymbolLayer>& layers) {
  // On failure the result is null but `layers` may already be filled, so callers test the
  // reference and not the array.
  ComPtr<ICIMSymbolReference> reference = Create<ICIMSymbolReference>(CLSID_CIMSymbolReference);
  ComPtr<ICIMSymbol> symbol = sld::CreateLayeredSymbol(symbolClass, layers);
  if (!reference || !symbol || FAILED(reference->putref_Symbol(symbol.get()))) return nullptr;
  return reference;
}

// SelectAll returns document order and the layer arrays are filled by appending, so symbolizers A,
// B, C are added as C, B, A.
std::vector<ComPtr<IXMLDOMNode>> LastFirst(IXMLDOMNode* rule, const wchar_t* kind) {
  auto nodes = SelectAll(rule, kind);
  std::reverse(nodes.begin(), nodes.end());
  return nodes;
}

// A vector marker of size 10 drawing the geometry with the symbol.
ComPtr<ICIMSymbolLayer> MarkerOf(const std::wstring& geometry, ICIMSymbol* symbol) {
  ComPtr<IArrayOfCIMMarkerGraphic> graphics = Create<IArrayOfCIMMarkerGraphic>(CLSID_ArrayOfCIMMarkerGraphic);
  ComPtr<ICIMVectorMarker> marker = sld::CreateVectorMarker(10.0, 0.0, kFrame4);
  // The graphic is added to the array before the array is given to the marker, and a failure at
  // either step drops the whole marker, so no caller receives an empty one.
  if (!graphics || !marker || !sld::AddMarkerGraphic(graphics.get(), geometry, symbol) ||
      FAILED(marker->putref_MarkerGraphics(graphics.get())))
    return nullptr;
  return marker.As<ICIMSymbolLayer>();
}

}  // namespace

bool SLDocument::readMarker(IXMLDOMNode* symbolizer, ComPtr<ICIMMarker>& marker) {
  ComPtr<IXMLDOMNode> graphic = Select(symbolizer, L"sld:Graphic");
  // The external graphic is tried only when parseMark answers false, so a graphic holding both is
  // drawn from its mark.
  return graphic && (parseMark(graphic.get(), marker) || parseExternalGraphic(graphic.get(), marker));
}

// Appends up to three layers in a fixed order: stroke, solid fill, then the pattern of a graphic
// fill. Each part is optional and a failure in one does not stop the next; the answer is true when
// at least one layer went in.
bool SLDocument::addPolygonLayers(IXMLDOMNode* symbolizer, IArrayOfCIMSymbolLayer* layers) {
  bool added = false;
  ComPtr<ICIMSolidStroke> stroke;
  if (parseStroke(symbolizer, 10.0, stroke) && SUCCEEDED(layers->Add(stroke.As<ICIMSymbolLayer>().get())))
    added = true;
  if (ComPtr<IXMLDOMNode> fill = Select(symbolizer, L"sld:Fill")) {
    // The fallback is empty here, not a colour, so a fill without a "fill" parameter adds no solid
    // layer. A fill that holds just a graphic fill therefore yields the pattern alone.
    const std::wstring color = getCssParameter(fill.get(), L"fill", L"");
    if (!color.empty()) {
      ComPtr<ICIMSymbolLayer> layer =
          sld::CreateFillLayer(parseColor(color, getCssParameter(fill.get(), L"fill-opacity", L"1.0")).get());
      if (layer && SUCCEEDED(layers->Add(layer.get()))) added = true;
    }
  }
  if (ComPtr<IXMLDOMNode> graphicFill = Select(symbolizer, L"sld:Fill/sld:GraphicFill")) {
    ComPtr<IXMLDOMNode> graphic = Select(graphicFill.get(), L"sld:Graphic");
    ComPtr<ICIMMarker> marker;
    // The marker must be on its grid before it is added, as the grid is what repeats it over the
    // area. PlaceOnGrid refuses a marker without a usable size, and the pattern is then left out.
    if (graphic && parseGraphic(graphic.get(), marker) && sld::PlaceOnGrid(marker.get()) &&
        SUCCEEDED(layers->Add(marker.As<ICIMSymbolLayer>().get())))
      added = true;
  }
  return added;
}

// A symbol of the class with the layers `add` makes of each of the rule's symbolizers of one
// kind, the last one first; true when `add` answered true for one of them.
static bool FromSymbolizers(IXMLDOMNode* rule, const wchar_t* kind, REFCLSID symbolClass,
                            const std::function<bool(IXMLDOMNode*, IArrayOfCIMSymbolLayer*)>& add,
                            ComPtr<ICIMSymbolReference>& out) {
  // Shared frame of the readers that handle symbolizers one by one. `layers` belongs to the new
  // symbol, and `add` appends to it directly.
  out.Reset();
  if (!rule) return false;
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  ComPtr<ICIMSymbolReference> reference = NewReference(symbolClass, layers);
  if (!reference) return false;
  bool added = false;
  // The loop does not stop at a symbolizer that fails, so the remaining ones still contribute
  // their layers.
  for (const auto& symbolizer : LastFirst(rule, kind))
    if (add(symbolizer.get(), layers.get())) added = true;
  // `out` is set even when nothing was added, so callers must go by the return value: a reference
  // that is not null may hold a symbol without layers.
  out = reference;
  return added;
}

bool SLDocument::parsePointSymbolizerForPoints(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& out) {
  return FromSymbolizers(rule, L"sld:PointSymbolizer", CLSID_CIMPointSymbol,
                         [this](IXMLDOMNode* symbolizer, IArrayOfCIMSymbolLayer* layers) {
                           // For point geometry the marker goes into the point symbol as it is,
                           // without a placement.
                           ComPtr<ICIMMarker> marker;
                           return readMarker(symbolizer, marker) &&
                                  SUCCEEDED(layers->Add(marker.As<ICIMSymbolLayer>().get()));
                         },
                         out);
}

// A point symbol cannot show a stroke along a line, so each stroke is wrapped in a line symbol and
// drawn on a short horizontal segment inside a vector marker.
bool SLDocument::parseLineSymbolizerForPoints(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& out) {
  return FromSymbolizers(rule, L"sld:LineSymbolizer", CLSID_CIMPointSymbol,
                         [this](IXMLDOMNode* symbolizer, IArrayOfCIMSymbolLayer* layers) {
                           ComPtr<ICIMSolidStroke> stroke;
                           // Returning here skips this symbolizer alone; no empty marker is added
                           // for it.
                           if (!parseStroke(symbolizer, 10.0, stroke)) return false;
                           ComPtr<ICIMSymbol> line =
                               sld::SymbolOfLayer(CLSID_CIMLineSymbol, stroke.As<ICIMSymbolLayer>().get());
                           ComPtr<ICIMSymbolLayer> marker =
                               line ? MarkerOf(sld::SegmentJson(-4, 0, 4, 0), line.get()) : nullptr;
                           return marker && SUCCEEDED(layers->Add(marker.get()));
                         },
                         out);
}

// True with any polygon symbolizer, whether or not its marker could be made.
bool SLDocument::parsePolygonSymbolizerForPoints(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& out) {
  return FromSymbolizers(rule, L"sld:PolygonSymbolizer", CLSID_CIMPointSymbol,
                         [this](IXMLDOMNode* symbolizer, IArrayOfCIMSymbolLayer* layers) {
                           ComPtr<IArrayOfCIMSymbolLayer> polygonLayers;
                           ComPtr<ICIMSymbol> polygon =
                               sld::CreateLayeredSymbol(CLSID_CIMPolygonSymbol, polygonLayers);
                           if (!polygon) return true;
                           // The answer is ignored on purpose of the rule above: a polygon
                           // symbolizer with neither stroke nor fill still gets its marker, whose
                           // polygon symbol then has no layers.
                           addPolygonLayers(symbolizer, polygonLayers.get());
                           // Four corners are enough, because RingJson closes the ring by
                           // repeating the first point.
                           ComPtr<ICIMSymbolLayer> marker =
                               MarkerOf(sld::RingJson({{-4, -4}, {-4, 4}, {4, 4}, {4, -4}}), polygon.get());
                           if (marker) layers->Add(marker.get());
                           return true;
                         },
                         out);
}

// Every point symbolizer's marker in one inner point symbol, drawn by one vector marker
// placed on the line or polygon and as large as the largest marker.
static bool PlacedMarkers(IXMLDOMNode* rule, REFCLSID symbolClass, REFCLSID placementClass,
                          const std::function<bool(IXMLDOMNode*, ComPtr<ICIMMarker>&)>& read,
                          ComPtr<ICIMSymbolReference>& out) {
  // Two symbols are nested: the outer one has a single vector marker carrying the placement, and
  // that marker's one graphic draws `inner` at the origin. All point symbolizers thus share one
  // placement and stay stacked on the same spot.
  ComPtr<IArrayOfCIMSymbolLayer> layers, innerLayers;
  ComPtr<ICIMSymbolReference> reference = NewReference(symbolClass, layers);
  ComPtr<ICIMSymbol> inner = sld::CreateLayeredSymbol(CLSID_CIMPointSymbol, innerLayers);
  ComPtr<ICIMVectorMarker> vector = Create<ICIMVectorMarker>(CLSID_CIMVectorMarker);
  ComPtr<ICIMMarker> marker = vector.As<ICIMMarker>();
  ComPtr<ICIMMarkerPlacement> placement = Create<ICIMMarkerPlacement>(placementClass);
  ComPtr<IArrayOfCIMMarkerGraphic> graphics = Create<IArrayOfCIMMarkerGraphic>(CLSID_ArrayOfCIMMarkerGraphic);
  // The markers reach innerLayers only in the loop further down, after `inner` was handed to the
  // graphic. This order works only while these calls keep the object itself and not a copy.
  if (!reference || !inner || !vector || !marker || !placement || !graphics ||
      FAILED(vector.As<ICIMSymbolLayer>()->put_Enable(VARIANT_TRUE)) ||
      FAILED(marker->putref_MarkerPlacement(placement.get())) ||
      !sld::AddMarkerGraphic(graphics.get(), L"{\"x\":0,\"y\":0}", inner.get()) ||
      FAILED(vector->putref_MarkerGraphics(graphics.get())) || FAILED(layers->Add(vector.As<ICIMSymbolLayer>().get())))
    return false;
  // The interface query selects the case: the two settings apply to a placement along a line, and
  // a placement without that interface passes by.
  if (ComPtr<ICIMMarkerPlacementAlongLine> along = placement.As<ICIMMarkerPlacementAlongLine>()) {
    along->put_PlacePerPart(VARIANT_TRUE);
    along->put_AngleToLine(0);
  }
  double largest = 0.0;
  bool added = false;
  for (const auto& symbolizer : LastFirst(rule, L"sld:PointSymbolizer")) {
    ComPtr<ICIMMarker> item;
    // A symbolizer whose marker cannot be read or added is skipped and does not count towards the
    // size.
    if (!read(symbolizer.get(), item) || FAILED(innerLayers->Add(item.As<ICIMSymbolLayer>().get()))) continue;
    added = true;
    largest = std::max(largest, sld::MarkerSize(item.get()));
    // The outer size follows the running maximum: markers read with sizes 6, 12 and 8 set it to 6,
    // 12 and 12. With no marker it is never set.
    marker->put_Size(largest);
  }
  out = reference;
  return added;
}

bool SLDocument::parsePointSymbolizerForLines(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& out) {
  // PlacedMarkers returns early without touching `out`, so it has to be cleared here or a failure
  // would leave the caller's old reference in place.
  out.Reset();
  if (!rule) return false;
  return PlacedMarkers(rule, CLSID_CIMLineSymbol, CLSID_CIMMarkerPlacementAlongLineSameSize,
                       [this](IXMLDOMNode* s, ComPtr<ICIMMarker>& m) { return readMarker(s, m); }, out);
}

bool SLDocument::parsePointSymbolizerForPolygons(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& out) {
  out.Reset();
  if (!rule) return false;
  // Differs from the reader for lines in the symbol class and the placement: the markers appear at
  // the polygon's centre instead of along a line.
  return PlacedMarkers(rule, CLSID_CIMPolygonSymbol, CLSID_CIMMarkerPlacementAtCenter,
                       [this](IXMLDOMNode* s, ComPtr<ICIMMarker>& m) { return readMarker(s, m); }, out);
}

// The strokes of the rule's symbolizers of one kind in a symbol of the class.
static bool Strokes(const SLDocument& document, IXMLDOMNode* rule, const wchar_t* kind, REFCLSID symbolClass,
                    ComPtr<ICIMSymbolReference>& out) {
  // Works for line and polygon symbolizers alike, because parseStroke looks for an sld:Stroke
  // child in either.
  return FromSymbolizers(rule, kind, symbolClass,
                         [&document](IXMLDOMNode* symbolizer, IArrayOfCIMSymbolLayer* layers) {
                           ComPtr<ICIMSolidStroke> stroke;
                           return document.parseStroke(symbolizer, 10.0, stroke) &&
                                  SUCCEEDED(layers->Add(stroke.As<ICIMSymbolLayer>().get()));
                         },
                         out);
}

bool SLDocument::parseLineSymbolizerForLines(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& out) {
  // The reset is needed for a null rule, where the && stops before FromSymbolizers could clear
  // `out`.
  out.Reset();
  return rule && Strokes(*this, rule, L"sld:LineSymbolizer", CLSID_CIMLineSymbol, out);
}

bool SLDocument::parsePolygonSymbolizerForLines(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& out) {
  out.Reset();
  // Only the outline of the polygon symbolizer is used for lines; its fills are not read.
  return rule && Strokes(*this, rule, L"sld:PolygonSymbolizer", CLSID_CIMLineSymbol, out);
}

bool SLDocument::parseLineSymbolizerForPolygons(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& out) {
  out.Reset();
  // The polygon symbol receives strokes alone, so the area stays unfilled.
  return rule && Strokes(*this, rule, L"sld:LineSymbolizer", CLSID_CIMPolygonSymbol, out);
}

bool SLDocument::parsePolygonSymbolizerForPolygons(IXMLDOMNode* rule, ComPtr<ICIMSymbolReference>& out) {
  // Here the layers go straight into the polygon symbol, with no marker in between, and a
  // symbolizer that yields no layer does not count as added.
  return FromSymbolizers(rule, L"sld:PolygonSymbolizer", CLSID_CIMPolygonSymbol,
                         [this](IXMLDOMNode* symbolizer, IArrayOfCIMSymbolLayer* layers) {
                           return addPolygonLayers(symbolizer, layers);
                         },
                         out);
}

}  // namespace ovra
