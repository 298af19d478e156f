/*
 * Searches element containers for elements of a given interface and reads the geometry behind a
 * graphic element. The search walks the elements in order and, on request, descends into groups,
 * gathering matches in one shared list. Geometry is stored as JSON text, which GetGeometry fetches
 * from the graphic and hands to a converter.
 */
#include "Mervel/ElementUtil.h"

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

namespace Kesh::ElementUtil {

namespace {

// Bounds the recursion, so that groups nested in a circle cannot exhaust the stack.
constexpr int kMaxGroupDepth = 64;

// Adds a group before its members. The container passed in is at depth 0 and is not itself tested.
void Collect(ICIMElementContainer* container, bool recursive, REFIID kind, const ElementFilter& filter, int depth,
             std::vector<ComPtr<ICIMElement>>& found) {
  if (!container || depth > kMaxGroupDepth) return;
  ComPtr<IArrayOfCIMElement> elements;
  LONG count = 0;
  if (container->get_Elements(&elements) != S_OK || !elements || FAILED(elements->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMElement> element;
    if (FAILED(elements->get_Item(i, &element)) || !element) continue;
    ComPtr<IUnknown> answer;
    // The query serves only as a type test; the list keeps the ICIMElement pointer. An empty
    // filter accepts everything.
    if (SUCCEEDED(element->QueryInterface(kind, answer.OutVoid())) && answer && (!filter || filter(element.get())))
      found.push_back(element);
    // A group is entered even if it failed the test itself, since its members may still match.
    if (recursive)
      if (auto group = element.As<ICIMElementContainer>()) Collect(group.get(), true, kind, filter, depth + 1, found);
  }
}

// The first matching interface decides. An unknown kind of graphic, or a getter that sets nothing,
// leaves the text empty.
BString ShapeTextOf(ICIMGraphic* graphic) {
  BString text;
  if (auto point = ComPtr<ICIMGraphic>(graphic).As<ICIMPointGraphic>()) point->get_Location(&text);
  else if (auto line = ComPtr<ICIMGraphic>(graphic).As<ICIMLineGraphic>()) line->get_Line(&text);
  else if (auto polygon = ComPtr<ICIMGraphic>(graphic).As<ICIMPolygonGraphic>()) polygon->get_Polygon(&text);
  else if (auto textGraphic = ComPtr<ICIMGraphic>(graphic).As<ICIMTextGraphic>()) textGraphic->get_Shape(&text);
  return text;
}

}  // namespace

std::vector<ComPtr<ICIMElement>> FindElementsIf(ICIMElementContainer* container, bool recursive, REFIID kind,
                                                const ElementFilter& filter) {
  std::vector<ComPtr<ICIMElement>> found;
  Collect(container, recursive, kind, filter, 0, found);
  return found;
}

// Null stands for every failure: no graphic element, no graphic, no shape text, or text the
// converter cannot read.
ComPtr<IGeometry> GetGeometry(ICIMElement* element) {
  auto graphicElement = ComPtr<ICIMElement>(element).As<ICIMGraphicElement>();
  ComPtr<ICIMGraphic> graphic;
  if (!graphicElement || graphicElement->get_Graphic(&graphic) != S_OK || !graphic) return nullptr;
  const BString text = ShapeTextOf(graphic.get());
  if (text.IsEmpty()) return nullptr;
  ComPtr<IJSONConverterGeometry> reader;
  if (FAILED(QzCreateInstance(formix::CLSID_GeometryJSONConverter, nullptr, CLSCTX_ALL, IID_IJSONConverterGeometry,
                              reader.OutVoid())) ||
      !reader)
    return nullptr;
  ComPtr<IGeometry> geometry;
  if (FAILED(reader->ReadGeometryText(text, &geometry)) || !geometry) return nullptr;
  return geometry;
}

}  // namespace Kesh::ElementUtil
