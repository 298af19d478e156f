// Placement members of the standard label engine: points by zone priorities or angles,
// lines by position flags and row priorities, polygons always horizontal.
#include <map>

#include <Mervel/LabelAngleExpressions.h>
#include <Qzbase/BString.h>

#include "json/LabelPlacement.h"
#include "json/LiteralNames.h"

namespace ovra {
namespace {

void Put(IJSONObject* object, const wchar_t* name, const wchar_t* value) {
  object->AddString(BString(name), BString(value));
}

// A flag that cannot be read counts as clear.
template <class T>
bool Flag(T* object, HRESULT (T::*getter)(VARIANT_BOOL*)) {
  VARIANT_BOOL value = VARIANT_FALSE;
  return SUCCEEDED((object->*getter)(&value)) && value != VARIANT_FALSE;
}

// Collects zones in a map from priority to zone, so the first map entry is the preferred one. A
// priority of 0 or less excludes its zone. With AboveLeft 1, AboveRight 1 and BelowLeft 2 the map
// ends as 1 to zone 2 and 2 to zone 4, because AboveRight is read after AboveLeft.
template <class Priorities>
void AddZoneCandidates(Priorities* priorities, std::map<LONG, int>& candidates) {
  // Later zones of this order win ties of priority.
  struct Zone {
    HRESULT (Priorities::*read)(LONG*);
    int zone;
  };
  // The order of the rows is the tie rule and must not be sorted by zone; the numbers are the
  // codes passed on to PointPlacementLiteral.
  const Zone zones[] = {{&Priorities::get_BelowLeft, 4},   {&Priorities::get_BelowCenter, 3},
                        {&Priorities::get_CenterLeft, 7},  {&Priorities::get_BelowRight, 5},
                        {&Priorities::get_AboveLeft, 1},   {&Priorities::get_CenterRight, 8},
                        {&Priorities::get_AboveCenter, 0}, {&Priorities::get_AboveRight, 2}};
  for (const Zone& z : zones) {
    LONG value = 0;
    if (SUCCEEDED((priorities->*z.read)(&value)) && value > 0) candidates[value] = z.zone;
  }
}

// The better of two priorities, where the lower number wins and 0 means unset: 2 and 3 give 2, 0
// and 3 give 3, and two zeros give 0, which callers discard.
LONG Pick(LONG a, LONG b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return a < b ? a : b;
}

}  // namespace

void AddZoneCandidates(ICIMCorvanePointPriorities* priorities, std::map<LONG, int>& candidates) {
  // The explicit template argument is essential: a plain call would prefer this non-template
  // overload and recurse without end.
  AddZoneCandidates<ICIMCorvanePointPriorities>(priorities, candidates);
}

// Chooses one zone from the placement method, then writes the members that depend on it. Only
// method 0 weighs zones against each other; the others use a fixed zone, with an angle for methods
// 2 and 3.
HRESULT WriteStandardPointPlacement(ICIMStandardLabelPlacementProperties* properties, bool returnExtended,
                                    IJSONObject* labelClass) {
  if (!properties || !labelClass) return E_INVALIDARG;
  // Holds a reference to both arguments until the call returns, so that they outlive the calls
  // made on them here.
  ComPtr<ICIMStandardLabelPlacementProperties> holdProperties(properties);
  ComPtr<IJSONObject> holdClass(labelClass);
  ComPtr<ICIMStandardPointPriorities> priorities;
  // The priorities are required for every method, although only method 0 reads them; without them
  // the call fails before writing anything.
  if (FAILED(properties->get_PointPriorities(&priorities)) || !priorities) return E_FAIL;
  LONG method = 0;
  properties->get_PointPlacementMethod(&method);
  int zone = 6;
  bool movable = false;
  BString field;
  double angle = 0;
  switch (method) {
    case 0: {
      std::map<LONG, int> candidates;
      AddZoneCandidates<ICIMStandardPointPriorities>(priorities.get(), candidates);
      // The first key is the lowest priority number and so the best zone; with no usable priority
      // zone 2 is taken.
      zone = candidates.empty() ? 2 : candidates.begin()->second;
      // Counts distinct priorities, not zones: two zones sharing a single priority leave one
      // entry, and the label is then not movable.
      movable = candidates.size() > 1;
      break;
    }
    case 1: zone = 6; break;
    case 2: {
      zone = 2;
      SAFEARRAY* angles = nullptr;
      if (SUCCEEDED(properties->get_PlacementAngles(&angles)) && angles) {
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(angles, 1, &lower);
        SafeArrayGetUBound(angles, 1, &upper);
        double first = 0;
        // Only the first angle is used. An empty array has its upper bound below the lower one, so
        // the element is not read and the angle stays 0.
        if (upper >= lower && SUCCEEDED(SafeArrayGetElement(angles, &lower, &first))) angle = first;
        // The getter hands the array over to the caller, so it has to be destroyed here on every
        // path that received one.
        SafeArrayDestroy(angles);
      }
      break;
    }
    case 3: {
      zone = 2;
      // The angle comes from this field for each feature, so the fixed `angle` stays 0.
      properties->get_RotationField(field.Out());
      break;
    }
    default: zone = 6; break;
  }
  const bool kept = Flag(properties, &ICIMStandardLabelPlacementProperties::get_OverlapLabels);
  Put(labelClass, L"labelPlacement", PointPlacementLiteral(zone));
  // `movable` is set by method 0 alone, so fixed and angled placements always pass false here.
  Put(labelClass, L"deconflictionStrategy", DeconflictionLiteral(movable, kept));
  Put(labelClass, L"removeDuplicates", L"none");
  const bool angled = method == 2 || method == 3;
  if (angled) {
    Put(labelClass, L"textLayout",
        Flag(properties, &ICIMStandardLabelPlacementProperties::get_PerpendicularToAngle) ? L"perpendicular" : L"straight");
  }
  if (returnExtended) {
    if (angled) {
      ComPtr<IJSONObject> angleInfo;
      if (SUCCEEDED(labelClass->CreateMemberObject(LiteralBSTR(L"labelAngleInfo"), &angleInfo)) && angleInfo) {
        ComPtr<IJSONObject> expression;
        if (SUCCEEDED(angleInfo->CreateMemberObject(LiteralBSTR(L"angleExpressionInfo"), &expression)) &&
            expression) {
          // One call covers both angled methods: method 2 passes an empty field with its angle,
          // method 3 passes its field with the angle 0.
          Put(expression, L"expression", Kesh::BuildLabelAngleExpression(field.c_str(), angle).c_str());
          Put(expression, L"returnType", L"number");
        }
        LONG rotationType = 0;
        properties->get_RotationType(&rotationType);
        Put(angleInfo, L"rotationType", rotationType == 0 ? L"geographic" : L"arithmetic");
      }
      Put(labelClass, L"textOrientation", L"page");
    }
    LONG weight = 0;
    properties->get_FeatureWeight(&weight);
    const wchar_t* interior = StandardFeatureWeightLiteral(weight);
    // Compared as a string because the literal is a pointer. "allow" is left out, so the member
    // appears only for a restriction.
    if (std::wstring(interior) != L"allow") Put(labelClass, L"allowOverlapOfFeatureInterior", interior);
  }
  return S_OK;
}

// Gathers the nine priorities in three rows, each holding start, along and end at indexes 1 to 3.
// Index 0 is not filled here, and a null argument returns the rows as constructed.
StandardLinePriorityRows ReadStandardLinePriorityRows(ICIMStandardLinePriorities* priorities) {
  StandardLinePriorityRows rows;
  if (!priorities) return rows;
  using LP = ICIMStandardLinePriorities;
  const struct {
    LONG* row;
    HRESULT (LP::*start)(LONG*);
    HRESULT (LP::*along)(LONG*);
    HRESULT (LP::*end)(LONG*);
  } kept[] = {{rows.AbovePriorities, &LP::get_AboveStart, &LP::get_AboveAlong, &LP::get_AboveEnd},
              {rows.OnLinePriorities, &LP::get_CenterStart, &LP::get_CenterAlong, &LP::get_CenterEnd},
              {rows.BelowPriorities, &LP::get_BelowStart, &LP::get_BelowAlong, &LP::get_BelowEnd}};
  for (const auto& r : kept) {
    HRESULT (LP::*getters[3])(LONG*) = {r.start, r.along, r.end};
    for (int i = 0; i < 3; ++i)
      if (FAILED((priorities->*getters[i])(&r.row[i + 1]))) r.row[i + 1] = 0;
  }
  return rows;
}

// Turns the position flags and row priorities into one placement code. Every check that can fail
// comes before the first Put, so a failing call leaves the label class unchanged.
HRESULT WriteStandardLinePlacement(ICIMStandardLabelPlacementProperties* properties, bool returnExtended,
                                   IJSONObject* labelClass) {
  if (!properties || !labelClass) return E_INVALIDARG;
  ComPtr<ICIMStandardLabelPlacementProperties> holdProperties(properties);
  ComPtr<IJSONObject> holdClass(labelClass);
  ComPtr<ICIMStandardLinePriorities> priorities;
  ComPtr<ICIMStandardLinePosition> position;
  if (FAILED(properties->get_LinePriorities(&priorities)) || !priorities) return E_FAIL;
  if (FAILED(properties->get_LinePosition(&position)) || !position) return E_FAIL;
  auto read = [&](HRESULT (ICIMStandardLinePosition::*getter)(VARIANT_BOOL*)) { return Flag(position.get(), getter); };
  const bool aboveFlag = read(&ICIMStandardLinePosition::get_Above);
  const bool belowFlag = read(&ICIMStandardLinePosition::get_Below);
  const bool onLine = read(&ICIMStandardLinePosition::get_OnLine);
  const bool left = read(&ICIMStandardLinePosition::get_Left);
  const bool right = read(&ICIMStandardLinePosition::get_Right);
  const bool anywhere = read(&ICIMStandardLinePosition::get_AnywhereAlong);
  const bool atStart = read(&ICIMStandardLinePosition::get_AtStart);
  const bool atEnd = read(&ICIMStandardLinePosition::get_AtEnd);
  const bool horizontal = read(&ICIMStandardLinePosition::get_Horizontal);
  const bool parallel = read(&ICIMStandardLinePosition::get_Parallel);
  const bool curved = read(&ICIMStandardLinePosition::get_Curved);
  const bool perpendicular = read(&ICIMStandardLinePosition::get_Perpendicular);
  // Left is treated as above and right as below, so the code that follows needs just three sides.
  // The original left and right flags are used again for the line orientation.
  const bool above = aboveFlag || left, centre = onLine, below = belowFlag || right;
  // At least one side, one position along the line and one orientation are needed; these three
  // tests are what let the later choices end in a plain last branch.
  if (!above && !centre && !below) return E_FAIL;
  if (!anywhere && !atStart && !atEnd) return E_FAIL;
  if (!horizontal && !parallel && !curved && !perpendicular) return E_FAIL;

  const StandardLinePriorityRows priorityRows = ReadStandardLinePriorityRows(priorities.get());
  // One side of the line with its priorities and the four placement codes that can result from it.
  struct Row {
    bool side;
    const LONG* priorities;  // positions 1 to 5
    int start, before, end, after;
  };
  // Below comes first and above last because a later row overwrites an equal priority, so above
  // wins ties over centre, and centre over below.
  const Row rows[] = {{below, priorityRows.BelowPriorities, 8, 7, 9, 5},
                      {centre, priorityRows.OnLinePriorities, 13, 12, 14, 10},
                      {above, priorityRows.AbovePriorities, 3, 2, 4, 0}};
  std::map<LONG, int> candidates;
  // Anywhere along the line ignores the stored priorities and ranks the sides in a fixed order:
  // above, centre, below. With centre and below set, the keys are 2 and 3 and code 11 wins.
  if (anywhere) {
    if (above) candidates[1] = 1;
    if (centre) candidates[2] = 11;
    if (below) candidates[3] = 6;
  } else {
    for (const Row& row : rows) {
      if (!row.side) continue;
      const LONG p2 = row.priorities[1], p3 = row.priorities[2], p4 = row.priorities[3];
      // The start takes precedence when both ends are set. If only the above side is on, with p2 =
      // 2, p3 = 0 and p4 = 1, Pick gives 1, so the map holds 1 to code 3 and 2 to code 2, and code
      // 3 is chosen.
      if (atStart) {
        if (const LONG p = Pick(p3, p4); p > 0) candidates[p] = row.start;
        if (p2 > 0) candidates[p2] = row.before;
      } else {
        // The mirror of the start case: the first two priorities share the end code, and the third
        // leads to the code after it.
        if (const LONG p = Pick(p2, p3); p > 0) candidates[p] = row.end;
        if (p4 > 0) candidates[p4] = row.after;
      }
    }
  }
  // Lowest priority number first, as for points; when every priority was unset, code 1 is used.
  const int placement = candidates.empty() ? 1 : candidates.begin()->second;
  const bool kept = Flag(properties, &ICIMStandardLabelPlacementProperties::get_OverlapLabels);
  Put(labelClass, L"labelPlacement", LinePlacementLiteral(placement));
  // Several orientation flags may be set at once, and the first in this order wins. Perpendicular
  // needs no test because the check above guarantees at least one flag.
  Put(labelClass, L"textLayout",
      horizontal ? L"horizontal" : parallel ? L"straight" : curved ? L"followFeature" : L"perpendicular");
  // Anywhere along the line always counts as movable, even with a single candidate, since the
  // label can still slide along the line.
  Put(labelClass, L"deconflictionStrategy", DeconflictionLiteral(anywhere || candidates.size() > 1, kept));
  if (anywhere) {
    labelClass->AddBoolean(LiteralBSTR(L"allowOverrun"), kept ? VARIANT_TRUE : VARIANT_FALSE);
    labelClass->AddBoolean(LiteralBSTR(L"repeatLabel"), VARIANT_FALSE);
  }
  LONG count = -1;
  // An unreadable option becomes -1, which matches no case, so the duplicate, connection and part
  // members are all left out.
  if (FAILED(properties->get_LabelCountOption(&count))) count = -1;
  switch (count) {
    case 0:
      Put(labelClass, L"removeDuplicates", L"none");
      Put(labelClass, L"lineConnection", L"none");
      Put(labelClass, L"multiPart", L"labelPerPart");
      break;
    case 1:
      Put(labelClass, L"removeDuplicates", L"all");
      labelClass->AddDouble(LiteralBSTR(L"removeDuplicatesDistance"), 0);
      // No "multiPart" is written for this option, nor for option 3 below.
      Put(labelClass, L"lineConnection", L"minimizeLabels");
      break;
    case 2:
      Put(labelClass, L"removeDuplicates", L"all");
      labelClass->AddDouble(LiteralBSTR(L"removeDuplicatesDistance"), 216);
      Put(labelClass, L"lineConnection", L"none");
      Put(labelClass, L"multiPart", L"labelPerFeature");
      break;
    case 3:
      Put(labelClass, L"removeDuplicates", L"none");
      Put(labelClass, L"lineConnection", L"none");
      break;
    default: break;
  }
  if (returnExtended) {
    // Receives the merged above and below flags along with the raw left and right ones. "page" is
    // left out like "allow" below.
    const std::wstring orientation = LineOrientationLiteral(left, right, above, below);
    if (orientation != L"page") Put(labelClass, L"lineOrientation", orientation.c_str());
    LONG weight = 0;
    properties->get_FeatureWeight(&weight);
    const wchar_t* interior = StandardFeatureWeightLiteral(weight);
    if (std::wstring(interior) != L"allow") Put(labelClass, L"allowOverlapOfFeatureInterior", interior);
  }
  return S_OK;
}

// Dispatches on the geometry kind, 0 for points, 1 for lines and 2 for polygons, then adds the
// members common to all three. Any other kind returns E_UNEXPECTED with nothing written.
HRESULT WriteStandardLabelPlacement(int geometryKind, ICIMStandardLabelPlacementProperties* properties,
                                    bool returnExtended, IJSONObject* labelClass) {
  if (!properties || !labelClass) return E_INVALIDARG;
  ComPtr<ICIMStandardLabelPlacementProperties> holdProperties(properties);
  ComPtr<IJSONObject> holdClass(labelClass);
  if (geometryKind == 0 || geometryKind == 1) {
    const HRESULT hr = geometryKind == 0 ? WriteStandardPointPlacement(properties, returnExtended, labelClass)
                                         : WriteStandardLinePlacement(properties, returnExtended, labelClass);
    // A failed point or line placement returns here, before the common members at the end are
    // added.
    if (FAILED(hr)) return hr;
  } else if (geometryKind == 2) {
    Put(labelClass, L"labelPlacement", L"ovraServerPolygonPlacementAlwaysHorizontal");
    LONG count = -1;
    if (FAILED(properties->get_LabelCountOption(&count))) count = -1;
    switch (count) {
      case 0:
        Put(labelClass, L"removeDuplicates", L"none");
        Put(labelClass, L"multiPart", L"labelLargest");
        break;
      case 1:
      case 2:
        Put(labelClass, L"removeDuplicates", L"all");
        // Options 1 and 2 differ only in this distance: 1 writes 0 and 2 writes 216.
        labelClass->AddDouble(LiteralBSTR(L"removeDuplicatesDistance"), count == 1 ? 0 : 216);
        Put(labelClass, L"multiPart", L"labelLargest");
        break;
      case 3:
        Put(labelClass, L"removeDuplicates", L"none");
        Put(labelClass, L"multiPart", L"labelPerPart");
        break;
      default: break;
    }
    // A polygon label has a single placement, so it is never movable and the strategy depends on
    // the overlap flag alone.
    Put(labelClass, L"deconflictionStrategy",
        DeconflictionLiteral(false, Flag(properties, &ICIMStandardLabelPlacementProperties::get_OverlapLabels)));
    labelClass->AddBoolean(LiteralBSTR(L"repeatLabel"), VARIANT_FALSE);
    // A flag that cannot be read keeps labels inside.
    VARIANT_BOOL inside = VARIANT_TRUE;
    if (FAILED(properties->get_LabelsInsidePolygon(&inside))) inside = VARIANT_TRUE;
    // The sense is reversed: keeping labels inside the polygon means that overrun is not allowed.
    labelClass->AddBoolean(LiteralBSTR(L"allowOverrun"), inside ? VARIANT_FALSE : VARIANT_TRUE);
    if (returnExtended) {
      LONG weight = 0;
      properties->get_FeatureWeight(&weight);
      const wchar_t* interior = StandardFeatureWeightLiteral(weight);
      if (std::wstring(interior) != L"allow") Put(labelClass, L"allowOverlapOfFeatureInterior", interior);
    }
  } else {
    return E_UNEXPECTED;
  }
  labelClass->AddBoolean(LiteralBSTR(L"stackLabel"), VARIANT_FALSE);
  if (returnExtended) {
    LONG weight = 2;
    // Reset after a failure because the getter may have changed the value; 2 is the weight assumed
    // when none can be read.
    if (FAILED(properties->get_LabelWeight(&weight))) weight = 2;
    // Null means that the weight has no web name. The test is needed because Put passes its value
    // on without checking it.
    if (const wchar_t* overlap = StandardLabelWeightLiteral(weight)) Put(labelClass, L"allowOverlapOfLabel", overlap);
  }
  return S_OK;
}

}  // namespace ovra
