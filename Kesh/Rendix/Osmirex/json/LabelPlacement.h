// Placement members of web label classes, for the standard and the Corvane label
// engines, and the vocabulary both share (placement literals, overlap and deconfliction
// values, distances in points).
#pragma once

#include <map>

#include <Modelra/CIM.h>
#include <Qzbase/IJSONObject.h>

namespace ovra {

// "labelPlacement" of a point zone 0-8 (other zones: above right).
const wchar_t* PointPlacementLiteral(int zone);
// "labelPlacement" of a line placement index 0-14 (other indexes: above along).
const wchar_t* LinePlacementLiteral(int index);
// "textLayout": 0 horizontal, 1 straight, 2 followFeature, 3 perpendicular.
const wchar_t* TextLayoutLiteral(int code);
// "lineOrientation" from the sides a label may take: "unconstrained", "direction", "page".
const wchar_t* LineOrientationLiteral(bool left, bool right, bool above, bool below);
// "static", "none", "dynamic" or "dynamicNeverRemove".
const wchar_t* DeconflictionLiteral(bool movable, bool kept);
// Overlap values of the engines' weights: "allow", "avoid", "exclude"; the standard
// label weight 2 gives null (no member).
const wchar_t* StandardFeatureWeightLiteral(LONG weight);
const wchar_t* StandardLabelWeightLiteral(LONG weight);
const wchar_t* CorvaneWeightLiteral(LONG weight);
// A Corvane distance (unit 1 mm, 2 in, 3 pt) in points; 0 for values not above 0, the
// fallback for other units.
double ConvertDistanceToPoints(double value, int unitCode, double fallback);

// Candidates of the zone priorities (priority to zone; later zones win ties), as the
// standard engine's points build them; used by the Corvane point writer.
void AddZoneCandidates(ICIMCorvanePointPriorities* priorities, std::map<LONG, int>& candidates);

// The standard engine's line priorities as three rows of five positions each (index 0 is
// position 1). The CIM object keeps positions 2, 3 and 4 of a row (its Start, Along and End
// values); positions 1 and 5 stay 0. A value that cannot be read is 0 (no candidate).
struct StandardLinePriorityRows {
  LONG AbovePriorities[5] = {};
  LONG OnLinePriorities[5] = {};
  LONG BelowPriorities[5] = {};
};
StandardLinePriorityRows ReadStandardLinePriorityRows(ICIMStandardLinePriorities* priorities);

// Standard engine; geometry kinds 0 point, 1 line, 2 polygon.
HRESULT WriteStandardLabelPlacement(int geometryKind, ICIMStandardLabelPlacementProperties* properties,
                                    bool returnExtended, IJSONObject* labelClass);
HRESULT WriteStandardPointPlacement(ICIMStandardLabelPlacementProperties* properties, bool returnExtended,
                                    IJSONObject* labelClass);
HRESULT WriteStandardLinePlacement(ICIMStandardLabelPlacementProperties* properties, bool returnExtended,
                                   IJSONObject* labelClass);

// Corvane engine: the feature type of the properties picks points, lines or polygons.
HRESULT WriteCorvaneLabelPlacement(ICIMCorvaneLabelPlacementProperties* properties, bool returnExtended,
                                   IJSONObject* labelClass);
HRESULT WriteCorvanePointPlacement(ICIMCorvaneLabelPlacementProperties* properties, bool returnExtended,
                                   IJSONObject* labelClass);
HRESULT WriteCorvaneLinePlacement(ICIMCorvaneLabelPlacementProperties* properties, bool returnExtended,
                                  IJSONObject* labelClass);

}  // namespace ovra
