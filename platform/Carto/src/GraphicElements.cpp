/*
 * Holds the graphic elements of a map, each a geometry paired with a symbol or with text
 * properties, and the list that carries them. Marker, line and polygon elements share one template
 * and differ only in the interface that tells their kind.
 */
#include "Carto/GraphicElements.h"

#include "CartoRegistration.h"

namespace {

// An element of one kind: its geometry and the symbol interface of that kind.
template <class Kind>
class ShapeElement : public QzObject<IGraphicElement, Kind> {
  CARTO_IMPLEMENT(OBJ, Geometry, IUnknown)
  CARTO_IMPLEMENT(OBJ, Symbol, IUnknown)
};

class MarkerElement : public ShapeElement<IMarkerElement> {};
class LineElement : public ShapeElement<ILineElement> {};
class PolygonElement : public ShapeElement<IFillShapeElement> {};

// Written out apart from ShapeElement because its properties beside the geometry come from the
// text element list.
class TextElement : public QzObject<IGraphicElement, ITextElement> {
  CARTO_IMPLEMENT(OBJ, Geometry, IUnknown)
  CARTO_TEXT_ELEMENT_PROPERTIES(CARTO_IMPLEMENT)
};

class GraphicElements : public carto::ListHolder<IGraphicElements, IGraphicElement> {};

}  // namespace

CARTO_REGISTER(MarkerElement);
CARTO_REGISTER(LineElement);
CARTO_REGISTER(PolygonElement);
CARTO_REGISTER(TextElement);
CARTO_REGISTER(GraphicElements);
