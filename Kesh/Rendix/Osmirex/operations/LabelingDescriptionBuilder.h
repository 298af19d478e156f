// The default label classes of a layer's classic drawing description: each visible CIM
// label class as a classic label class with a placement from the placement properties of
// the map's labeling engine (standard or Corvane), its expression (kept, or converted to
// the simple form), text symbol, scale range, where clause, name and priority.
#pragma once

#include <Carto/ClassicRenderers.h>
#include <Modelra/CIM.h>
#include <Qzbase/ServerLogger.h>
#include <Servimo/MEMap.h>

namespace ovra {

// S_OK with the description (its collection possibly empty); S_OK and null when the
// layer's labels are off; S_FALSE without a CIM feature layer definition; E_POINTER for a
// null `labeling` or map; E_FAIL without a feature class, when an object cannot be
// created, for a "FindLabel" expression or an expression left empty; E_UNEXPECTED for a
// geometry or feature type not handled or a visible class without its engine's
// placement. `labeling` is null unless S_OK hands out a description.
HRESULT BuildDefaultLabelingDescription(IMELayer* layer, IMEMap* map, VARIANT_BOOL convertExpressions,
                                        const ServerLogger& logger, ILabelingDescription** labeling);

// The classic position codes of the placement tables (-1: no class results).
// Standard points: 6, or for method 0 the code of the last of the eight priorities
// (interface order) that equals 1.
LONG StandardPointPosition(LONG method, const LONG priorities[8]);
// Standard lines from the eight line options (above, below, on the line, left, right,
// anywhere along, at start, at end) and the three priority groups (above, on the line,
// below; start, along, end).
LONG StandardLinePosition(const bool options[8], const LONG groups[3][3]);
// Corvane points: -1 for method 0; with zones the zone of the smallest non-zero priority
// below 8 (clockwise from above left), -1 when all eight are 0; without them by method.
LONG CorvanePointPosition(LONG method, bool zones, const LONG priorities[8]);
// Corvane lines from the line placement kind, the position along the line and the
// secondary flag.
LONG CorvaneLinePosition(LONG kind, LONG position, LONG secondary);

// New classic label classes holding their placement part; null when one cannot be made.
ComPtr<ILabelClass> ConvertStandardLinePlacement(ICIMStandardLinePosition* options,
                                                 ICIMStandardLinePriorities* priorities);
ComPtr<ILabelClass> CreatePolygonPlacement(VARIANT_BOOL insidePolygon);
ComPtr<ILabelClass> CreateCorvanePolygonPlacement(VARIANT_BOOL outsideAllowed);

// Copies to each classic class the priority of the layer's first CIM label class (visible
// or not) of the same name, compared without regard to case.
void ApplyLabelClassPriorities(IMELayer* layer, ILabelClasses* classes);

}  // namespace ovra
