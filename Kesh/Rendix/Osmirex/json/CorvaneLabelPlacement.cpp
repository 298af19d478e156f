// Placement members of the Corvane label engine: points, lines and polygons, then
// stacking, duplicate removal and label overlap for every feature type.
#include <cmath>
#include <map>
#include <string>

#include <Mervel/LabelAngleExpressions.h>
#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "json/LabelPlacement.h"
#include "json/LiteralNames.h"

namespace ovra {
namespace {

void Put(IJSONObject* object, const wchar_t* name, const wchar_t* value) {
  object->AddString(BString(name), BString(value));
}

template <class T>
bool IsSet(T* object, HRESULT (T::*getter)(VARIANT_BOOL*)) {
  VARIANT_BOOL value = VARIANT_FALSE;
  return SUCCEEDED((object->*getter)(&value)) && value != VARIANT_FALSE;
}

template <class T>
LONG ReadLong(T* object, HRESULT (T::*getter)(LONG*), LONG fallback) {
  LONG value = fallback;
  if (FAILED((object->*getter)(&value))) value = fallback;
  return value;
}

double ReadDouble(ICIMCorvaneLabelPlacementProperties* p, HRESULT (ICIMCorvaneLabelPlacementProperties::*getter)(double*)) {
  double value = 0;
  if (FAILED((p->*getter)(&value))) value = 0;
  return value;
}

void PutWeight(IJSONObject* labelClass, const wchar_t* name, LONG weight) {
  const wchar_t* value = CorvaneWeightLiteral(weight);
  if (std::wstring(value) != L"allow") Put(labelClass, name, value);
}

// The offset of a label that is not centred, left out at the default of one point.
void PutOffset(ICIMCorvaneLabelPlacementProperties* p, IJSONObject* labelClass) {
  const double d = ConvertDistanceToPoints(ReadDouble(p, &ICIMCorvaneLabelPlacementProperties::get_OffsetDistance),
                                           ReadLong(p, &ICIMCorvaneLabelPlacementProperties::get_OffsetDistanceUnit, 3),
                                           0);
  if (std::fabs(d - 1) > 0.01) labelClass->AddDouble(LiteralBSTR(L"offsetDistance"), d);
}

// The separators of the collection; nothing for the default pair (space, comma).
void PutStackSeparators(IArrayOfCIMCorvaneStackingSeparator* separators, IJSONObject* labelClass) {
  ComPtr<IJSONArray> array = CreateJSONArray();
  if (!array) return;
  LONG count = 0;
  separators->get_Count(&count);
  int kept = 0;
  bool defaultSpace = false, defaultComma = false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMCorvaneStackingSeparator> separator;
    if (FAILED(separators->get_Item(i, &separator)) || !separator) continue;
    BString text;
    separator->get_Separator(text.Out());
    if (text.Length() != 1) continue;
    const bool visible = IsSet(separator.get(), &ICIMCorvaneStackingSeparator::get_Visible);
    const bool forced = IsSet(separator.get(), &ICIMCorvaneStackingSeparator::get_ForceSplit);
    const bool after = IsSet(separator.get(), &ICIMCorvaneStackingSeparator::get_SplitAfter);
    const wchar_t c = text.c_str()[0];
    if (c == L' ' && !visible && !forced && after) defaultSpace = true;
    if (c == L',' && visible && !forced && after) defaultComma = true;
    ComPtr<IJSONObject> entry = CreateJSONObject();
    if (!entry) continue;
    entry->AddString(LiteralBSTR(L"separator"), text);
    if (visible) entry->AddBoolean(LiteralBSTR(L"visible"), VARIANT_TRUE);
    if (forced) entry->AddBoolean(LiteralBSTR(L"forced"), VARIANT_TRUE);
    if (!after) Put(entry, L"breakPosition", L"before");
    array->AddObject(entry);
    ++kept;
  }
  if (defaultSpace && defaultComma && kept == 2) return;
  labelClass->AddArray(LiteralBSTR(L"stackSeparators"), array);
}

}  // namespace

HRESULT WriteCorvanePointPlacement(ICIMCorvaneLabelPlacementProperties* properties, bool returnExtended,
                                   IJSONObject* labelClass) {
  if (!properties || !labelClass) return E_INVALIDARG;
  ComPtr<ICIMCorvaneLabelPlacementProperties> hold(properties);
  ComPtr<IJSONObject> holdClass(labelClass);
  using P = ICIMCorvaneLabelPlacementProperties;
  static const int kZones[] = {2, 6, 0, 2, 8, 5, 3, 4, 7, 1};
  const LONG method = ReadLong(properties, &P::get_PointPlacementMethod, 0);
  int zone = method >= 0 && method <= 9 ? kZones[method] : 2;
  bool movable = false;
  ComPtr<ICIMCorvanePointPriorities> priorities;
  properties->get_PointPriorities(&priorities);
  if (method == 0 && priorities) {
    std::map<LONG, int> candidates;
    AddZoneCandidates(priorities.get(), candidates);
    if (!candidates.empty()) {
      zone = candidates.begin()->second;
      movable = candidates.size() > 1;
    }
  }
  Put(labelClass, L"labelPlacement", PointPlacementLiteral(zone));
  Put(labelClass, L"deconflictionStrategy", DeconflictionLiteral(movable, IsSet(properties, &P::get_NeverRemoveLabel)));

  ComPtr<ICIMCorvaneRotationProperties> rotation;
  properties->get_RotationProperties(&rotation);
  BString title, expression;
  bool rotated = false;
  if (rotation && IsSet(rotation.get(), &ICIMCorvaneRotationProperties::get_Enable) &&
      SUCCEEDED(Kesh::GetRotationExpression(rotation, title, expression)))
    rotated = !expression.IsEmpty() && !(expression == L"0");
  if (rotated) {
    // Along the angle: straight, or perpendicular when asked; 2 perpendicular; any other
    // alignment (an unreadable one counts as 1) horizontal.
    const LONG alignment = ReadLong(rotation.get(), &ICIMCorvaneRotationProperties::get_AlignmentType, 1);
    const bool perpendicular = IsSet(rotation.get(), &ICIMCorvaneRotationProperties::get_PerpendicularToAngle);
    Put(labelClass, L"textLayout",
        alignment == 0 ? (perpendicular ? L"perpendicular" : L"straight")
                       : (alignment == 2 ? L"perpendicular" : L"horizontal"));
  }
  if (returnExtended) {
    if (rotated) {
      ComPtr<IJSONObject> angleInfo;
      if (SUCCEEDED(labelClass->CreateMemberObject(LiteralBSTR(L"labelAngleInfo"), &angleInfo)) && angleInfo) {
        ComPtr<IJSONObject> info;
        if (SUCCEEDED(angleInfo->CreateMemberObject(LiteralBSTR(L"angleExpressionInfo"), &info)) && info) {
          if (!title.IsEmpty()) info->AddString(LiteralBSTR(L"title"), title);
          info->AddString(LiteralBSTR(L"expression"), expression);
          Put(info, L"returnType", L"number");
        }
        const LONG type = ReadLong(rotation.get(), &ICIMCorvaneRotationProperties::get_RotationType, 1);
        Put(angleInfo, L"rotationType", type == 0 ? L"geographic" : L"arithmetic");
      }
      Put(labelClass, L"textOrientation",
          IsSet(rotation.get(), &ICIMCorvaneRotationProperties::get_OrientByDirection) ? L"direction" : L"page");
    }
    PutWeight(labelClass, L"allowOverlapOfFeatureInterior", ReadLong(properties, &P::get_FeatureWeight, 0));
    if (zone != 6) PutOffset(properties, labelClass);
  }
  return S_OK;
}

HRESULT WriteCorvaneLinePlacement(ICIMCorvaneLabelPlacementProperties* properties, bool returnExtended,
                                  IJSONObject* labelClass) {
  if (!properties || !labelClass) return E_INVALIDARG;
  ComPtr<ICIMCorvaneLabelPlacementProperties> hold(properties);
  ComPtr<IJSONObject> holdClass(labelClass);
  using P = ICIMCorvaneLabelPlacementProperties;
  const LONG method = ReadLong(properties, &P::get_LinePlacementMethod, 0);
  const bool centred = method >= 0 && method <= 3;
  LONG position = 0;
  ComPtr<ICIMCorvaneAlongLinePosition> along;
  if (SUCCEEDED(properties->get_AlongLinePosition(&along)) && along)
    position = ReadLong(along.get(), &ICIMCorvaneAlongLinePosition::get_Position, 0);
  // Row placements by position: before, start, end, after, anywhere along.
  static const int kCentre[] = {12, 13, 14, 10, 11};
  static const int kAbove[] = {2, 3, 4, 0, 1};
  static const int kBelow[] = {7, 8, 9, 5, 6};
  const int column = position >= 1 && position <= 4 ? static_cast<int>(position) - 1 : 4;
  int index = kCentre[column];
  if (!centred) {
    const LONG side = ReadLong(properties, &P::get_LineOffsetSide, 1);
    const bool below = side == 2 || side == 4;
    index = below ? kBelow[column] : kAbove[column];
    const wchar_t* orientation = side == 0   ? LineOrientationLiteral(true, true, true, true)
                                 : side == 3 ? LineOrientationLiteral(true, false, false, false)
                                 : side == 4 ? LineOrientationLiteral(false, true, false, false)
                                             : L"page";
    if (std::wstring(orientation) != L"page") Put(labelClass, L"lineOrientation", orientation);
  }
  Put(labelClass, L"labelPlacement", LinePlacementLiteral(index));
  static const int kLayouts[] = {0, 1, 2, 3, 0, 1, 2, 3};
  Put(labelClass, L"textLayout", TextLayoutLiteral(method >= 0 && method <= 7 ? kLayouts[method] : 0));
  const bool alongLine = index == 1 || index == 6 || index == 11;
  const bool kept = IsSet(properties, &P::get_NeverRemoveLabel);
  Put(labelClass, L"deconflictionStrategy", DeconflictionLiteral(alongLine, kept));
  if (alongLine) {
    const bool overrun = kept || IsSet(properties, &P::get_AllowOverrun);
    labelClass->AddBoolean(LiteralBSTR(L"allowOverrun"), overrun ? VARIANT_TRUE : VARIANT_FALSE);
    const bool repeat = IsSet(properties, &P::get_RepeatLabel);
    labelClass->AddBoolean(LiteralBSTR(L"repeatLabel"), repeat ? VARIANT_TRUE : VARIANT_FALSE);
    if (repeat)
      labelClass->AddDouble(LiteralBSTR(L"repeatLabelDistance"),
                            ConvertDistanceToPoints(ReadDouble(properties, &P::get_RepeatDistance),
                                                    ReadLong(properties, &P::get_RepeatDistanceUnit, 3), 216));
  }
  if (IsSet(properties, &P::get_ConnectLines)) {
    Put(labelClass, L"lineConnection",
        ReadLong(properties, &P::get_LineConnectionType, 0) == 0 ? L"minimizeLabels" : L"unambiguousLabels");
  } else {
    Put(labelClass, L"lineConnection", L"none");
    const LONG multiPart = ReadLong(properties, &P::get_MultiPartOption, 0);
    Put(labelClass, L"multiPart",
        multiPart == 0 ? L"labelPerFeature" : multiPart == 2 ? L"labelPerSegment" : L"labelPerPart");
  }
  if (returnExtended) {
    if (IsSet(properties, &P::get_AlignToLineDirection)) Put(labelClass, L"textOrientation", L"direction");
    PutWeight(labelClass, L"allowOverlapOfFeatureInterior", ReadLong(properties, &P::get_FeatureWeight, 0));
    if (!centred) PutOffset(properties, labelClass);
  }
  return S_OK;
}

HRESULT WriteCorvaneLabelPlacement(ICIMCorvaneLabelPlacementProperties* properties, bool returnExtended,
                                   IJSONObject* labelClass) {
  if (!properties || !labelClass) return E_INVALIDARG;
  ComPtr<ICIMCorvaneLabelPlacementProperties> hold(properties);
  ComPtr<IJSONObject> holdClass(labelClass);
  using P = ICIMCorvaneLabelPlacementProperties;
  ComPtr<ICIMLabelPlacementProperties> kind = hold.As<ICIMLabelPlacementProperties>();
  LONG featureType = -1;
  if (!kind || FAILED(kind->get_FeatureType(&featureType))) featureType = -1;
  if (featureType == 0 || featureType == 1) {
    const HRESULT hr = featureType == 0 ? WriteCorvanePointPlacement(properties, returnExtended, labelClass)
                                        : WriteCorvaneLinePlacement(properties, returnExtended, labelClass);
    if (FAILED(hr)) return hr;
  } else if (featureType == 2) {
    Put(labelClass, L"labelPlacement", L"ovraServerPolygonPlacementAlwaysHorizontal");
    Put(labelClass, L"multiPart", IsSet(properties, &P::get_LabelLargestPart) ? L"labelLargest" : L"labelPerPart");
    labelClass->AddBoolean(LiteralBSTR(L"allowOverrun"),
                           IsSet(properties, &P::get_AllowOverrun) ? VARIANT_TRUE : VARIANT_FALSE);
    Put(labelClass, L"deconflictionStrategy",
        DeconflictionLiteral(!IsSet(properties, &P::get_FixedPosition), IsSet(properties, &P::get_NeverRemoveLabel)));
    labelClass->AddBoolean(LiteralBSTR(L"repeatLabel"), VARIANT_FALSE);
    if (returnExtended) {
      PutWeight(labelClass, L"allowOverlapOfFeatureInterior", ReadLong(properties, &P::get_FeatureWeight, 0));
      PutWeight(labelClass, L"allowOverlapOfFeatureBoundary", ReadLong(properties, &P::get_BoundaryWeight, 0));
    }
  } else {
    return E_UNEXPECTED;
  }
  const bool stack = IsSet(properties, &P::get_CanStackLabel);
  labelClass->AddBoolean(LiteralBSTR(L"stackLabel"), stack ? VARIANT_TRUE : VARIANT_FALSE);
  ComPtr<ICIMCorvaneStackingProperties> stacking;
  if (stack) {
    properties->get_StackingProperties(&stacking);
    const LONG alignment =
        stacking ? ReadLong(stacking.get(), &ICIMCorvaneStackingProperties::get_StackAlignment, -1) : -1;
    Put(labelClass, L"stackAlignment", alignment == 0 || alignment == 1 ? L"dynamic" : L"textSymbol");
  }
  const bool removeDuplicates = IsSet(properties, &P::get_RemoveDuplicates);
  Put(labelClass, L"removeDuplicates", removeDuplicates ? L"all" : L"none");
  if (removeDuplicates)
    labelClass->AddDouble(LiteralBSTR(L"removeDuplicatesDistance"),
                          ConvertDistanceToPoints(ReadDouble(properties, &P::get_RemoveDuplicatesDistance),
                                                  ReadLong(properties, &P::get_RemoveDuplicatesDistanceUnit, 3), 216));
  if (returnExtended) {
    if (stack) {
      if (stacking)
        labelClass->AddLong(LiteralBSTR(L"stackRowLength"),
                            ReadLong(stacking.get(), &ICIMCorvaneStackingProperties::get_MaximumNumberOfCharsPerLine, 0));
      if (ReadLong(properties, &P::get_StackSeparatorMode, 0) == 1) {
        ComPtr<IJSONArray> array;
        ComPtr<IJSONObject> space;
        if (SUCCEEDED(labelClass->CreateMemberArray(LiteralBSTR(L"stackSeparators"), &array)) && array &&
            SUCCEEDED(array->CreateObject(&space)) && space)
          Put(space, L"separator", L" ");
      } else if (stacking) {
        ComPtr<IArrayOfCIMCorvaneStackingSeparator> separators;
        if (SUCCEEDED(stacking->get_StackingSeparators(&separators)) && separators)
          PutStackSeparators(separators, labelClass);
      }
    }
    if (IsSet(properties, &P::get_AllowLabelOverlap)) Put(labelClass, L"allowOverlapOfLabel", L"allow");
  }
  return S_OK;
}

}  // namespace ovra
