// Web label classes read back into CIM label classes: the expression, the class members
// and the placement properties of both label engines, chosen so that the label-class
// writers give the web members back.
#include <algorithm>
#include <cmath>
#include <string>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include "Mervel/JSONDeserializerRendix.h"
#include "Mervel/LabelAngleExpressions.h"

namespace Kesh {
namespace {

// Engine for classes that carry labelExpressionInfo; those with only a labelExpression get the
// constant below.
constexpr LONG kTolvex = 3;
// Web label expressions are already in their simple form: an engine of its own keeps
// them from the script converters.
constexpr LONG kSimpleExpression = 4;

// Null stands for any creation failure. Callers must test the pointer before use, and most of them
// turn null into E_FAIL.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> object;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_traits<I>::value, object.OutVoid()))) return nullptr;
  return object;
}

// Typed members: a member of another type counts as absent.
class Members {
 public:
  // Keeps a plain pointer without a reference of its own, so the JSON object must outlive this
  // reader. Null is allowed and behaves like an object without members.
  explicit Members(IJSONObject* json) : json_(json) {}

  // The gate for all the readers below: null or a failed query gives ovraJSONNone, which none of
  // them accepts, so they return before `json_` is dereferenced.
  ovraJSONType Type(const wchar_t* name) const {
    ovraJSONType type = ovraJSONNone;
    if (!json_ || FAILED(json_->GetMemberType(BString(name), &type))) return ovraJSONNone;
    return type;
  }
  // Writes `value` only on success, which lets a caller tell a missing member from an empty
  // string.
  bool Text(const wchar_t* name, std::wstring& value) const {
    if (Type(name) != ovraJSONString) return false;
    BString read;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(json_->GetString(BString(name), read.Out(), &found)) || !found) return false;
    value = read.str();
    return true;
  }
  // For callers to whom missing and empty mean the same: both give an empty string, which IndexOf
  // then looks up like any other text.
  std::wstring Text(const wchar_t* name) const {
    std::wstring value;
    Text(name, value);
    return value;
  }
  // Leaves `value` untouched on a missing, mistyped or non-finite number. Callers rely on this by
  // loading the default first, as with the 216 of repeatLabelDistance.
  bool Number(const wchar_t* name, double& value) const {
    const ovraJSONType type = Type(name);
    if (type != ovraJSONInteger && type != ovraJSONDouble) return false;
    double read = 0;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(json_->GetDouble(BString(name), &read, &found)) || !found || !std::isfinite(read)) return false;
    value = read;
    return true;
  }
  // The fallback also covers a member of another type, so the string "true" does not count as a
  // flag.
  bool Flag(const wchar_t* name, bool fallback) const {
    if (Type(name) != ovraJSONBoolean) return fallback;
    VARIANT_BOOL read = VARIANT_FALSE;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(json_->GetBoolean(BString(name), &read, &found)) || !found) return fallback;
    return read != VARIANT_FALSE;
  }
  ComPtr<IJSONObject> Object(const wchar_t* name) const {
    if (Type(name) != ovraJSONObject) return nullptr;
    ComPtr<IJSONObject> child;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(json_->GetChild(BString(name), &child, &found)) || !found) return nullptr;
    return child;
  }
  ComPtr<IJSONArray> Array(const wchar_t* name) const {
    if (Type(name) != ovraJSONArray) return nullptr;
    ComPtr<IJSONArray> array;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(json_->GetArray(BString(name), &array, &found)) || !found) return nullptr;
    return array;
  }

 private:
  IJSONObject* json_;
};

// Index of `value` in `literals`; -1 for an unknown or missing literal.
template <size_t N>
int IndexOf(const std::wstring& value, const wchar_t* const (&literals)[N]) {
  // The comparison is exact and case-sensitive. Callers use the index as a code, so the order of
  // each table is part of its meaning.
  for (size_t i = 0; i < N; ++i)
    if (value == literals[i]) return static_cast<int>(i);
  return -1;
}

// Zones in the order of the writers' zone numbers.
const wchar_t* const kPointPlacements[] = {
    L"ovraServerPointLabelPlacementAboveCenter", L"ovraServerPointLabelPlacementAboveLeft",
    L"ovraServerPointLabelPlacementAboveRight",  L"ovraServerPointLabelPlacementBelowCenter",
    L"ovraServerPointLabelPlacementBelowLeft",   L"ovraServerPointLabelPlacementBelowRight",
    L"ovraServerPointLabelPlacementCenterCenter", L"ovraServerPointLabelPlacementCenterLeft",
    L"ovraServerPointLabelPlacementCenterRight"};
// Indexes into the table above, which must change together with it. The first is the default for
// an unknown point placement; the second has no entry in either engine's zone priorities and is
// handled as a separate case.
constexpr int kAboveRight = 2, kCenterCenter = 6;

// Line placements: side (0 above, 1 below, 2 centre) and position.
enum class LinePosition { After, Along, Before, Start, End };
// Five entries per side, each group in the order of LinePosition, so the index is side * 5 +
// position. BelowStart is at 8: 8 / 5 gives side 1 and 8 % 5 gives 3, Start. Reordering the table
// or the enum alone breaks that split.
const wchar_t* const kLinePlacements[] = {
    L"ovraServerLinePlacementAboveAfter",  L"ovraServerLinePlacementAboveAlong",
    L"ovraServerLinePlacementAboveBefore", L"ovraServerLinePlacementAboveStart",
    L"ovraServerLinePlacementAboveEnd",    L"ovraServerLinePlacementBelowAfter",
    L"ovraServerLinePlacementBelowAlong",  L"ovraServerLinePlacementBelowBefore",
    L"ovraServerLinePlacementBelowStart",  L"ovraServerLinePlacementBelowEnd",
    L"ovraServerLinePlacementCenterAfter", L"ovraServerLinePlacementCenterAlong",
    L"ovraServerLinePlacementCenterBefore", L"ovraServerLinePlacementCenterStart",
    L"ovraServerLinePlacementCenterEnd"};
// Both engines test these indexes as bare numbers: 0 horizontal, 1 straight, 2 followFeature, 3
// perpendicular.
const wchar_t* const kTextLayouts[] = {L"horizontal", L"straight", L"followFeature", L"perpendicular"};
// ReadRequest splits the index into two flags: 1 and 2 make a label movable, 2 and 3 keep it from
// being removed.
const wchar_t* const kDeconflictions[] = {L"static", L"dynamic", L"dynamicNeverRemove", L"none"};
const wchar_t* const kOverlaps[] = {L"allow", L"avoid", L"exclude"};

// Several geometry codes share a kind, for example 3 and 13 both give 1. A result of -1 makes
// CreateCIMLabelProperties refuse the class.
int FeatureKind(LONG geometryType) {
  switch (geometryType) {
    case 1: case 2: return 0;
    case 3: case 13: return 1;
    case 4: case 9: return 2;
    default: return -1;
  }
}

// What the web members ask for, engine-neutral.
struct LabelRequest {
  // Must be set before ReadRequest runs, because it selects the placement table and the default
  // for stacking.
  int kind = 0;  // 0 point, 1 line, 2 polygon
  int zone = kAboveRight;
  int lineSide = 0;  // 0 above, 1 below, 2 centre
  LinePosition linePosition = LinePosition::Along;
  // The two are independent: "static" sets neither, "dynamic" only the first, "dynamicNeverRemove"
  // both and "none" only the second.
  bool movable = false, kept = false;  // deconfliction
  bool deconflictionGiven = false;
  // -1 means missing or unknown. Line labels then take 1, straight, in both engines.
  int textLayout = -1;
  bool directionOrientation = false;
  int lineOrientation = 0;  // 0 page, 1 direction, 2 unconstrained
  int removeDuplicates = -1;  // -1 missing, 0 none, 1 asked
  double removeDuplicatesDistance = 0;
  bool removeDuplicatesDistanceGiven = false;
  int multiPart = -1;  // 0 labelLargest, 1 labelPerPart, 2 labelPerFeature, 3 labelPerSegment
  int lineConnection = -1;  // 0 minimizeLabels, 1 unambiguousLabels, 2 none
  // The second flag tells an explicit false from a missing member. Polygons need it, since for
  // them missing means overrun is allowed.
  bool allowOverrun = false, allowOverrunGiven = false;
  bool repeatLabel = false;
  double repeatLabelDistance = 216;
  int interior = 0, boundary = 0;  // overlap: 0 allow, 1 avoid, 2 exclude
  int labelOverlap = 2;
  double offsetDistance = 1;
  bool stackLabel = true;
  bool dynamicStackAlignment = false;
  double stackRowLength = 24;
  // Null when the member is missing, which brings the default separators; an empty array is not
  // null and brings none.
  ComPtr<IJSONArray> stackSeparators;
  // Rotation.
  RotationExpressionParts angle;
  std::wstring angleExpression, angleTitle;
  LONG rotationType = 1;
};

// Cannot fail: a missing or unusable member falls back to a default. All defaults that depend on
// the web form are settled here, so both engine readers start from the same values.
void ReadRequest(const Members& m, LabelRequest& r) {
  const std::wstring placement = m.Text(L"labelPlacement");
  if (r.kind == 0) {
    const int zone = IndexOf(placement, kPointPlacements);
    r.zone = zone >= 0 ? zone : kAboveRight;
  } else if (r.kind == 1) {
    const int index = IndexOf(placement, kLinePlacements);
    // An unknown placement becomes index 1, above and along. A known one is split by the table's
    // layout: BelowEnd is 9, giving side 1 and position 4, End.
    const int i = index >= 0 ? index : 1;
    r.lineSide = i / 5;
    r.linePosition = static_cast<LinePosition>(i % 5);
  }
  const int deconfliction = IndexOf(m.Text(L"deconflictionStrategy"), kDeconflictions);
  r.deconflictionGiven = deconfliction >= 0;
  r.movable = deconfliction == 1 || deconfliction == 2;
  r.kept = deconfliction == 2 || deconfliction == 3;
  r.textLayout = IndexOf(m.Text(L"textLayout"), kTextLayouts);
  r.directionOrientation = m.Text(L"textOrientation") == L"direction";
  const std::wstring orientation = m.Text(L"lineOrientation");
  r.lineOrientation = orientation == L"direction" ? 1 : orientation == L"unconstrained" ? 2 : 0;
  const std::wstring duplicates = m.Text(L"removeDuplicates");
  // The three scopes collapse into one request. Any other text leaves -1, which must stay distinct
  // from 0 because lines remove duplicates by default.
  if (duplicates == L"none") r.removeDuplicates = 0;
  else if (duplicates == L"featureType" || duplicates == L"labelClass" || duplicates == L"all") r.removeDuplicates = 1;
  r.removeDuplicatesDistanceGiven = m.Number(L"removeDuplicatesDistance", r.removeDuplicatesDistance);
  const wchar_t* const multiParts[] = {L"labelLargest", L"labelPerPart", L"labelPerFeature", L"labelPerSegment"};
  r.multiPart = IndexOf(m.Text(L"multiPart"), multiParts);
  const wchar_t* const connections[] = {L"minimizeLabels", L"unambiguousLabels", L"none"};
  r.lineConnection = IndexOf(m.Text(L"lineConnection"), connections);
  r.allowOverrunGiven = m.Type(L"allowOverrun") == ovraJSONBoolean;
  r.allowOverrun = m.Flag(L"allowOverrun", false);
  r.repeatLabel = m.Flag(L"repeatLabel", false);
  m.Number(L"repeatLabelDistance", r.repeatLabelDistance);
  // IndexOf gives -1 for a missing literal, and the maximum lifts it to 0, so overlapping the
  // feature is allowed by default.
  r.interior = std::max(0, IndexOf(m.Text(L"allowOverlapOfFeatureInterior"), kOverlaps));
  r.boundary = std::max(0, IndexOf(m.Text(L"allowOverlapOfFeatureBoundary"), kOverlaps));
  // Unlike the two feature overlaps above, a missing value here means 2, exclude, so clamping to 0
  // would give the wrong default.
  const int labelOverlap = IndexOf(m.Text(L"allowOverlapOfLabel"), kOverlaps);
  r.labelOverlap = labelOverlap >= 0 ? labelOverlap : 2;
  m.Number(L"offsetDistance", r.offsetDistance);
  // Line labels are stacked only on request, points and polygons unless told otherwise.
  r.stackLabel = m.Flag(L"stackLabel", r.kind != 1);
  r.dynamicStackAlignment = m.Text(L"stackAlignment") == L"dynamic";
  m.Number(L"stackRowLength", r.stackRowLength);
  r.stackSeparators = m.Array(L"stackSeparators");
  if (ComPtr<IJSONObject> angleInfo = m.Object(L"labelAngleInfo")) {
    const Members a(angleInfo);
    if (ComPtr<IJSONObject> info = a.Object(L"angleExpressionInfo")) {
      const Members e(info);
      // The original text is kept next to its analysis: the standard engine uses only the parsed
      // field or angle, while the Corvane engine can store the whole expression.
      r.angleExpression = e.Text(L"expression");
      r.angleTitle = e.Text(L"title");
      r.angle = AnalyzeLabelAngleExpression(BString(r.angleExpression));
    }
    // Only "geographic" gives 0; any other text, or none, gives 1.
    const std::wstring type = a.Text(L"rotationType");
    r.rotationType = type == L"geographic" ? 0 : 1;
  }
}

// Standard engine ------------------------------------------------------------------------

HRESULT SetPointZones(ICIMStandardPointPriorities* p, int zone, bool movable) {
  using P = ICIMStandardPointPriorities;
  // Writer zone numbers of each priority.
  const struct {
    HRESULT (P::*put)(LONG);
    int zone;
  } zones[] = {{&P::put_AboveCenter, 0}, {&P::put_AboveLeft, 1},  {&P::put_AboveRight, 2}, {&P::put_BelowCenter, 3},
               {&P::put_BelowLeft, 4},   {&P::put_BelowRight, 5}, {&P::put_CenterLeft, 7}, {&P::put_CenterRight, 8}};
  // The chosen zone gets 1, and the others get 2 if the label may move, else 0. For zone 2, a
  // movable label has AboveRight at 1 and seven zones at 2. Zone 6 matches no entry, so the caller
  // must deal with it beforehand.
  for (const auto& z : zones) (p->*z.put)(z.zone == zone ? 1 : movable ? 2 : 0);
  return S_OK;
}

// Writes the overlap settings common to all kinds, then one branch per kind. Boundary overlap,
// offset and stacking are not used here; ReadCorvane handles them.
HRESULT ReadStandard(const LabelRequest& r, ICIMStandardLabelPlacementProperties* p) {
  p->put_OverlapLabels(r.kept ? VARIANT_TRUE : VARIANT_FALSE);
  // The interior index is not the weight: allow, avoid and exclude become 0, 2 and 3.
  p->put_FeatureWeight(r.interior == 0 ? 0 : r.interior == 1 ? 2 : 3);
  p->put_LabelWeight(r.labelOverlap);
  p->put_RotationType(r.rotationType);
  if (r.kind == 0) {
    ComPtr<ICIMStandardPointPriorities> priorities = Make<ICIMStandardPointPriorities>(CLSID_CIMStandardPointPlacementPriorities);
    if (!priorities) return E_FAIL;
    p->putref_PointPriorities(priorities);
    // Rotation is tested before the zone, so a rotated label ignores labelPlacement in this
    // engine. The order is field (method 3), fixed angle (2), centre (1), then zone priorities
    // (0).
    const LONG rotation = r.angle.rotationType;
    const std::wstring field = r.angle.fieldName.str();
    if (rotation != NoRotation && !field.empty()) {
      p->put_PointPlacementMethod(3);
      p->put_RotationField(field.c_str());
    } else if (rotation != NoRotation) {
      p->put_PointPlacementMethod(2);
      // The property takes a list of angles, so the single value is wrapped in a one-element
      // vector, which this function creates and destroys once the property is set.
      SAFEARRAY* angles = SafeArrayCreateVector(VT_R8, 0, 1);
      if (!angles) return E_OUTOFMEMORY;
      LONG index = 0;
      double value = r.angle.value;
      SafeArrayPutElement(angles, &index, &value);
      p->put_PlacementAngles(angles);
      SafeArrayDestroy(angles);
    } else if (r.zone == kCenterCenter) {
      p->put_PointPlacementMethod(1);
    } else {
      p->put_PointPlacementMethod(0);
      SetPointZones(priorities, r.zone, r.movable);
    }
    p->put_PerpendicularToAngle(r.textLayout == 3 ? VARIANT_TRUE : VARIANT_FALSE);
    p->put_LabelCountOption(1);
  } else if (r.kind == 1) {
    ComPtr<ICIMStandardLinePosition> position = Make<ICIMStandardLinePosition>(CLSID_CIMStandardLineLabelPosition);
    ComPtr<ICIMStandardLinePriorities> priorities =
        Make<ICIMStandardLinePriorities>(CLSID_CIMStandardLineLabelPriorities);
    if (!position || !priorities) return E_FAIL;
    p->putref_LinePosition(position);
    p->putref_LinePriorities(priorities);
    // A side seen from the line's direction reads as "direction"; both sides as
    // "unconstrained".
    if (r.lineSide == 2) {
      // A centred label has no side, so lineOrientation has no effect here.
      position->put_OnLine(VARIANT_TRUE);
    } else if (r.lineOrientation == 2) {
      // With "unconstrained" both sides are open, so it overrides the above or below of the
      // placement.
      position->put_Above(VARIANT_TRUE);
      position->put_Below(VARIANT_TRUE);
    } else if (r.lineSide == 0) {
      (position.get()->*(r.lineOrientation == 1 ? &ICIMStandardLinePosition::put_Left
                                                : &ICIMStandardLinePosition::put_Above))(VARIANT_TRUE);
    } else {
      (position.get()->*(r.lineOrientation == 1 ? &ICIMStandardLinePosition::put_Right
                                                : &ICIMStandardLinePosition::put_Below))(VARIANT_TRUE);
    }
    using LP = ICIMStandardLinePriorities;
    // Starts with the setters for above; the next two lines swap all three together for below or
    // centre, so the switch need not know the side.
    HRESULT (LP::*start)(LONG) = &LP::put_AboveStart, (LP::*along)(LONG) = &LP::put_AboveAlong,
                        (LP::*end)(LONG) = &LP::put_AboveEnd;
    if (r.lineSide == 1) start = &LP::put_BelowStart, along = &LP::put_BelowAlong, end = &LP::put_BelowEnd;
    if (r.lineSide == 2) start = &LP::put_CenterStart, along = &LP::put_CenterAlong, end = &LP::put_CenterEnd;
    // Start and Before both set AtStart, and End and After both set AtEnd; the priority tells them
    // apart. BelowEnd sets AtEnd and BelowAlong to 1, while BelowAfter sets AtEnd and BelowEnd to
    // 1. Along needs no priority.
    switch (r.linePosition) {
      case LinePosition::Along: position->put_AnywhereAlong(VARIANT_TRUE); break;
      case LinePosition::Start: position->put_AtStart(VARIANT_TRUE); (priorities.get()->*along)(1); break;
      case LinePosition::Before: position->put_AtStart(VARIANT_TRUE); (priorities.get()->*start)(1); break;
      case LinePosition::End: position->put_AtEnd(VARIANT_TRUE); (priorities.get()->*along)(1); break;
      case LinePosition::After: position->put_AtEnd(VARIANT_TRUE); (priorities.get()->*end)(1); break;
    }
    // A missing layout means straight. Exactly one of the four flags below ends up true.
    const int layout = r.textLayout >= 0 ? r.textLayout : 1;
    position->put_Horizontal(layout == 0 ? VARIANT_TRUE : VARIANT_FALSE);
    position->put_Parallel(layout == 1 ? VARIANT_TRUE : VARIANT_FALSE);
    position->put_Curved(layout == 2 ? VARIANT_TRUE : VARIANT_FALSE);
    position->put_Perpendicular(layout == 3 ? VARIANT_TRUE : VARIANT_FALSE);
    // Unjoined lines keep every label unless duplicates are asked to go.
    const bool unjoined = r.lineConnection == 2 && r.removeDuplicates != 1;
    // With nothing given the count stays 1. An explicit "none", unjoined lines or repetition along
    // the line give 0, and this is tested first, so repetition wins over duplicate removal.
    // Otherwise "all" gives 2 with a distance of 100, and 1 with a distance of 0.
    LONG count = 1;
    if (r.removeDuplicates == 0 || unjoined || (r.repeatLabel && r.linePosition == LinePosition::Along)) count = 0;
    else if (r.removeDuplicates == 1 && r.removeDuplicatesDistance > 0) count = 2;
    p->put_LabelCountOption(count);
  } else {
    p->put_PolygonPlacementMethod(0);
    // Duplicate removal wins over labelPerPart: labelPerPart alone gives 3, but together with
    // "all" and a distance of 50 it gives 2. With neither, 0 stays.
    LONG count = 0;
    if (r.removeDuplicates == 1) count = r.removeDuplicatesDistance > 0 ? 2 : 1;
    else if (r.multiPart == 1) count = 3;
    p->put_LabelCountOption(count);
    // Only an explicit false confines labels to the polygon; a missing allowOverrun does not.
    p->put_LabelsInsidePolygon(r.allowOverrunGiven && !r.allowOverrun ? VARIANT_TRUE : VARIANT_FALSE);
  }
  return S_OK;
}

// Corvane engine -------------------------------------------------------------------------

// Fixed point methods by writer zone; the zone priorities (method 0) stand for movable
// labels.
LONG CorvanePointMethod(int zone) {
  // Indexed by writer zone: 2 (above right) gives 3 and 6 (centre) gives 1. Each value from 1 to 9
  // occurs once, so a method leads back to a single zone. An index out of range gets the method of
  // above right.
  static const LONG kMethods[] = {2, 9, 3, 6, 7, 5, 1, 8, 4};
  return zone >= 0 && zone < 9 ? kMethods[zone] : 3;
}

HRESULT SetCorvaneZones(ICIMCorvanePointPriorities* p, int zone) {
  using P = ICIMCorvanePointPriorities;
  const struct {
    HRESULT (P::*put)(LONG);
    int zone;
  } zones[] = {{&P::put_AboveCenter, 0}, {&P::put_AboveLeft, 1},  {&P::put_AboveRight, 2}, {&P::put_BelowCenter, 3},
               {&P::put_BelowLeft, 4},   {&P::put_BelowRight, 5}, {&P::put_CenterLeft, 7}, {&P::put_CenterRight, 8}};
  // The other zones always get 2, with no case for fixed labels, because the caller comes here
  // only for movable ones. It also keeps the centre zone away, which has no entry.
  for (const auto& z : zones) (p->*z.put)(z.zone == zone ? 1 : 2);
  return S_OK;
}

// Spreads the three overlap indexes over 0, 500 and 1000; shared by interior and boundary.
LONG CorvaneWeight(int overlap) { return overlap == 0 ? 0 : overlap == 1 ? 500 : 1000; }

// A null array gets the default pair, space and comma, of which only the comma stays visible. A
// given array replaces the defaults entirely, even if no element of it is usable.
HRESULT ReadStackSeparators(IJSONArray* array, ICIMCorvaneStackingProperties* stacking) {
  ComPtr<IArrayOfCIMCorvaneStackingSeparator> separators =
      Make<IArrayOfCIMCorvaneStackingSeparator>(CLSID_ArrayOfCIMCorvaneStackingSeparator);
  if (!separators) return E_FAIL;
  auto add = [&](const wchar_t* text, bool after, bool visible, bool forced) {
    ComPtr<ICIMCorvaneStackingSeparator> separator =
        Make<ICIMCorvaneStackingSeparator>(CLSID_CIMCorvaneStackingSeparator);
    if (!separator) return;
    separator->put_Separator(text);
    separator->put_SplitAfter(after ? VARIANT_TRUE : VARIANT_FALSE);
    separator->put_Visible(visible ? VARIANT_TRUE : VARIANT_FALSE);
    separator->put_ForceSplit(forced ? VARIANT_TRUE : VARIANT_FALSE);
    separators->Add(separator);
  };
  if (!array) {
    add(L" ", true, false, false);
    add(L",", true, true, false);
  } else {
    LONG count = 0;
    // A count that cannot be read is treated as an empty array, so no separators are added and the
    // defaults do not come back.
    if (FAILED(array->GetCount(&count))) count = 0;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IJSONObject> element;
      VARIANT_BOOL found = VARIANT_FALSE;
      if (FAILED(array->GetObject(i, &element, &found)) || !found || !element) continue;
      const Members e(element);
      const std::wstring text = e.Text(L"separator");
      // A separator must be exactly one wide character. Empty or longer text drops that element
      // only, and the loop goes on.
      if (text.size() != 1) continue;
      // Only "before" splits ahead of the separator; a missing or unknown breakPosition splits
      // after it.
      add(text.c_str(), e.Text(L"breakPosition") != L"before", e.Flag(L"visible", false), e.Flag(L"forced", false));
    }
  }
  return stacking->putref_StackingSeparators(separators);
}

// Settings shared by all kinds come first, then the branch for the kind, then stacking. The order
// matters for duplicates: the line branch may overrule the value written in the shared part.
HRESULT ReadCorvane(const LabelRequest& r, ICIMCorvaneLabelPlacementProperties* p) {
  p->put_NeverRemoveLabel(r.kept ? VARIANT_TRUE : VARIANT_FALSE);
  p->put_FeatureWeight(CorvaneWeight(r.interior));
  p->put_BoundaryWeight(CorvaneWeight(r.boundary));
  // This property is a plain flag, so allow and avoid both set it and only exclude, also the
  // default, clears it.
  p->put_AllowLabelOverlap(r.labelOverlap == 0 || r.labelOverlap == 1 ? VARIANT_TRUE : VARIANT_FALSE);
  p->put_OffsetDistance(r.offsetDistance);
  p->put_OffsetDistanceUnit(3);
  // Lines remove duplicates unless told not to, and only an explicit request takes its
  // distance; points and polygons remove them only when asked.
  const bool removeDuplicates =
      r.kind == 1 ? r.removeDuplicates == 1 || (r.removeDuplicates == -1 && r.lineConnection != 2)
                  : r.removeDuplicates == 1;
  // A line with neither removeDuplicates nor lineConnection gets true with distance 0; with
  // lineConnection "none" it gets false. A point with the same members missing gets false.
  p->put_RemoveDuplicates(removeDuplicates ? VARIANT_TRUE : VARIANT_FALSE);
  // A negative distance is raised to 0, and a distance without an explicit request is ignored.
  p->put_RemoveDuplicatesDistance(r.removeDuplicates == 1 ? std::max(0.0, r.removeDuplicatesDistance) : 0);
  p->put_RemoveDuplicatesDistanceUnit(3);
  if (r.kind == 0) {
    const bool rotated = r.angle.rotationType != NoRotation;
    // Zone priorities are used only for a movable, unrotated label off the centre. AboveLeft with
    // "dynamic" gives method 0 with that zone first; with "static", or with any rotation, it gives
    // the fixed method 9.
    if (!rotated && r.movable && r.zone != kCenterCenter) {
      ComPtr<ICIMCorvanePointPriorities> priorities =
          Make<ICIMCorvanePointPriorities>(CLSID_CIMCorvanePointPlacementPriorities);
      if (!priorities) return E_FAIL;
      SetCorvaneZones(priorities, r.zone);
      p->putref_PointPriorities(priorities);
      p->put_PointPlacementMethod(0);
    } else {
      p->put_PointPlacementMethod(CorvanePointMethod(r.zone));
    }
    if (rotated) {
      ComPtr<ICIMCorvaneRotationProperties> rotation =
          Make<ICIMCorvaneRotationProperties>(CLSID_CIMCorvaneRotationProperties);
      if (!rotation) return E_FAIL;
      rotation->put_Enable(VARIANT_TRUE);
      rotation->put_RotationType(r.rotationType);
      rotation->put_AlignLabelToAngle(r.textLayout == 1 || r.textLayout == 3 ? VARIANT_TRUE : VARIANT_FALSE);
      rotation->put_PerpendicularToAngle(r.textLayout == 3 ? VARIANT_TRUE : VARIANT_FALSE);
      // Straight and perpendicular labels run along the angle (0), others stay horizontal (1).
      rotation->put_AlignmentType(r.textLayout == 1 || r.textLayout == 3 ? 0 : 1);
      rotation->put_OrientByDirection(r.directionOrientation ? VARIANT_TRUE : VARIANT_FALSE);
      if (r.angle.rotationType == SimpleField) {
        // A plain field reference keeps only its field.
        rotation->put_RotationField(r.angle.fieldName.c_str());
      } else {
        // Every other kind of rotation keeps the expression text as it was read, not the parsed
        // parts, so nothing of it is lost.
        ComPtr<ICIMAngleExpressionInfo> info = Make<ICIMAngleExpressionInfo>(CLSID_CIMAngleExpressionInfo);
        if (!info) return E_FAIL;
        info->put_Expression(r.angleExpression.c_str());
        if (!r.angleTitle.empty()) info->put_Title(r.angleTitle.c_str());
        rotation->putref_RotationExpressionInfo(info);
      }
      p->putref_RotationProperties(rotation);
    }
  } else if (r.kind == 1) {
    const int layout = r.textLayout >= 0 ? r.textLayout : 1;
    // The layout index is the method for centred labels, and 4 is added for labels beside the
    // line: followFeature gives 2 on the line and 6 above or below it.
    p->put_LinePlacementMethod(layout + (r.lineSide == 2 ? 0 : 4));
    ComPtr<ICIMCorvaneAlongLinePosition> along = Make<ICIMCorvaneAlongLinePosition>(CLSID_CIMCorvaneAlongLinePosition);
    if (!along) return E_FAIL;
    LONG position = 0;
    // These codes do not follow the order of LinePosition, so a cast would be wrong: End is 4 in
    // the enum but 3 here.
    switch (r.linePosition) {
      case LinePosition::Before: position = 1; break;
      case LinePosition::Start: position = 2; break;
      case LinePosition::End: position = 3; break;
      case LinePosition::After: position = 4; break;
      case LinePosition::Along: position = 0; break;
    }
    along->put_Position(position);
    p->putref_AlongLinePosition(along);
    // Page sides are 1 above and 2 below. "unconstrained" replaces them with 0, and "direction"
    // with 3 and 4 for the same two sides. A centred label is treated like above.
    LONG side = r.lineSide == 1 ? 2 : 1;
    if (r.lineOrientation == 2) side = 0;
    else if (r.lineOrientation == 1) side = r.lineSide == 1 ? 4 : 3;
    p->put_LineOffsetSide(side);
    // Repetition works only for labels along the line; at any other position repeatLabel is
    // ignored.
    const bool along_ = r.linePosition == LinePosition::Along;
    p->put_AllowOverrun(r.allowOverrun ? VARIANT_TRUE : VARIANT_FALSE);
    p->put_RepeatLabel(along_ && r.repeatLabel ? VARIANT_TRUE : VARIANT_FALSE);
    p->put_RepeatDistance(r.repeatLabelDistance);
    p->put_RepeatDistanceUnit(3);
    // Repeated labels are placed per part, never joined.
    const bool repeated = along_ && r.repeatLabel;
    // Lines are joined by default; only lineConnection "none" or repetition keeps them apart.
    p->put_ConnectLines(r.lineConnection == 2 || repeated ? VARIANT_FALSE : VARIANT_TRUE);
    p->put_LineConnectionType(r.lineConnection == 1 ? 1 : 0);
    // Repetition forces 1 whatever multiPart says. Otherwise labelPerFeature gives 0,
    // labelPerSegment 2, and the rest, a missing member included, 1.
    p->put_MultiPartOption(repeated ? 1 : r.multiPart == 2 ? 0 : r.multiPart == 3 ? 2 : 1);
    // Must stay after the shared setting above, which it overrides: with duplicates removed, the
    // repeats along a line would count as duplicates of each other.
    if (repeated) p->put_RemoveDuplicates(VARIANT_FALSE);
    p->put_AlignToLineDirection(r.directionOrientation ? VARIANT_TRUE : VARIANT_FALSE);
  } else {
    p->put_PolygonPlacementMethod(0);
    // Only labelPerPart clears this; a missing or different multiPart labels the largest part.
    p->put_LabelLargestPart(r.multiPart == 1 ? VARIANT_FALSE : VARIANT_TRUE);
    // A missing allowOverrun means allowed for polygons, whereas for lines it means not allowed.
    p->put_AllowOverrun(!r.allowOverrunGiven || r.allowOverrun ? VARIANT_TRUE : VARIANT_FALSE);
    p->put_FixedPosition(r.movable ? VARIANT_FALSE : VARIANT_TRUE);
  }
  p->put_CanStackLabel(r.stackLabel ? VARIANT_TRUE : VARIANT_FALSE);
  ComPtr<ICIMCorvaneStackingProperties> stacking =
      Make<ICIMCorvaneStackingProperties>(CLSID_CIMCorvaneStackingProperties);
  if (!stacking) return E_FAIL;
  // Written only for "dynamic"; otherwise the new object's own alignment stands.
  if (r.dynamicStackAlignment) stacking->put_StackAlignment(0);
  // Row lengths are whole characters; a negative one takes the default.
  const double length = r.stackRowLength < 0 ? 24 : std::floor(r.stackRowLength);
  // 24.9 becomes 24 and -1 becomes the default 24. The cap of one million keeps the cast within
  // LONG; the value is finite because Number refuses anything else.
  stacking->put_MaximumNumberOfCharsPerLine(static_cast<LONG>(std::min(length, 1.0e6)));
  if (FAILED(ReadStackSeparators(r.stackSeparators, stacking))) return E_FAIL;
  p->putref_StackingProperties(stacking);
  p->put_StackSeparatorMode(0);
  return S_OK;
}

}  // namespace

// Fills the expression, scales and name, then reads the placement members once and feeds both
// engines from that result. The class is complete only on S_OK, since the first properties are
// written before the geometry type is checked.
HRESULT JSONDeserializerRendix::CreateCIMLabelProperties(IJSONObject* json, LONG /*flags*/, LONG geometryType,
                                                         ICIMLabelClass* labelClass) const {
  if (!json || !labelClass) return E_POINTER;
  const Members m(json);
  // labelExpressionInfo takes precedence: when it is an object, a labelExpression beside it is
  // ignored.
  if (ComPtr<IJSONObject> info = m.Object(L"labelExpressionInfo")) {
    const Members e(info);
    labelClass->put_ExpressionEngine(kTolvex);
    labelClass->put_Expression(e.Text(L"expression").c_str());
    labelClass->put_ExpressionTitle(e.Text(L"title").c_str());
  } else {
    labelClass->put_ExpressionEngine(kSimpleExpression);
    labelClass->put_Expression(m.Text(L"labelExpression").c_str());
  }
  std::wstring where;
  // Uses the form that reports success, so a missing where leaves the clause untouched while an
  // empty one is written.
  if (m.Text(L"where", where)) labelClass->put_WhereClause(where.c_str());
  labelClass->put_UseCodedValue(m.Flag(L"useCodedValues", true) ? VARIANT_TRUE : VARIANT_FALSE);
  double maxScale = 0, minScale = 0, priority = 0;
  m.Number(L"maxScale", maxScale);
  m.Number(L"minScale", minScale);
  labelClass->put_MaximumScale(maxScale);
  labelClass->put_MinimumScale(minScale);
  std::wstring name = m.Text(L"name");
  labelClass->put_Name(name.empty() ? L"Label Class 1" : name.c_str());
  // The range test comes before the cast, because converting a double outside LONG's range is
  // undefined. A priority of 3e9 therefore gives 0, and 2.7 is cut to 2.
  if (m.Number(L"priority", priority) && std::fabs(priority) < 2147483647.0)
    labelClass->put_Priority(static_cast<LONG>(priority));
  else
    labelClass->put_Priority(0);
  labelClass->put_Visibility(VARIANT_TRUE);

  LabelRequest request;
  request.kind = FeatureKind(geometryType);
  if (request.kind < 0) return E_INVALIDARG;
  ReadRequest(m, request);
  ComPtr<ICIMStandardLabelPlacementProperties> standard =
      Make<ICIMStandardLabelPlacementProperties>(CLSID_CIMStandardLabelPlacementProperties);
  ComPtr<ICIMCorvaneLabelPlacementProperties> corvane =
      Make<ICIMCorvaneLabelPlacementProperties>(CLSID_CIMCorvaneLabelPlacementProperties);
  if (!standard || !corvane) return E_FAIL;
  // The feature type belongs to an interface that both property sets are asked for, so each is
  // passed as IUnknown and queried in one loop.
  for (IUnknown* placement : {static_cast<IUnknown*>(standard.get()), static_cast<IUnknown*>(corvane.get())})
    if (ComPtr<ICIMLabelPlacementProperties> kind = ComPtr<IUnknown>(placement).As<ICIMLabelPlacementProperties>())
      kind->put_FeatureType(request.kind);
  HRESULT hr = ReadStandard(request, standard);
  if (FAILED(hr)) return hr;
  hr = ReadCorvane(request, corvane);
  if (FAILED(hr)) return hr;
  // Attached only after both readers have succeeded, so the class never receives one engine's
  // properties without the other's.
  labelClass->putref_StandardLabelPlacementProperties(standard);
  labelClass->putref_CorvaneLabelPlacementProperties(corvane);
  // The text symbol, embedded CIM or web; one that does not read leaves the class without.
  if (ComPtr<IJSONObject> symbol = m.Object(L"symbol")) {
    ComPtr<ICIMSymbolReference> text;
    // The form of the JSON selects the reader. Its failure is not passed on: the label class is
    // still good without a text symbol, and the method returns S_OK.
    const HRESULT read = IsCIMForm(symbol.get()) ? CreateCIMSymbolReference(symbol.get(), text.GetAddressOf())
                                                 : ReadWebTextSymbol(symbol.get(), text.GetAddressOf());
    if (SUCCEEDED(read) && text) labelClass->putref_TextSymbol(text.get());
  }
  return S_OK;
}

}  // namespace Kesh
