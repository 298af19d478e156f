// Graphic elements of a layout or a graphics source: finding them in their container and reading
// the shape their graphic holds.
#pragma once

#include <functional>
#include <vector>

#include <Formix/Geometry.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace Kesh::ElementUtil {

using ElementFilter = std::function<bool(ICIMElement* element)>;

// The elements of `container` that answer `kind` and pass `filter` (any when null), depth first
// in drawing order; with `recursive` the members of group elements follow the group. Groups
// nested deeper than 64 levels are not entered.
std::vector<ComPtr<ICIMElement>> FindElementsIf(ICIMElementContainer* container, bool recursive, REFIID kind,
                                                const ElementFilter& filter);

// The geometry of a graphic element's graphic (point location, line, polygon or text shape);
// null for other elements, a graphic without a shape, or a shape that does not read.
ComPtr<IGeometry> GetGeometry(ICIMElement* element);

}  // namespace Kesh::ElementUtil
