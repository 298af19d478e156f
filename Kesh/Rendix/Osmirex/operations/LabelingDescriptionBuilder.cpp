/*
 * Turns a layer's CIM label classes into classic label classes and hands them out as one labeling
 * description. BuildDefaultLabelingDescription drives the work: it picks the labeling engine from
 * the map, reads that engine's placement properties for each visible class, and lets StandardClass
 * or CorvaneClass create the classic class. The position functions are pure tables from options
 * and priorities to a code, which PointClass and LineClass store in a new placement part.
 * FillLabelClass then copies the expression, symbol, scales and name. Priorities come last,
 * because ApplyLabelClassPriorities matches classes by the names set in that step. A visible class
 * that cannot be converted fails the whole description.
 */
#include "operations/LabelingDescriptionBuilder.h"

#include <cwctype>

#include <Formix/GeometryTypes.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Rendix/MapServiceHelpers.h>
#include <Tabulon/Table.h>

#include "drawing/TextSymbolConversion.h"
#include "frame/TypedCreators.h"
#include "operations/OperationMessages.h"
#include "service/LogMessages.h"
#include "service/ServiceNames.h"

namespace ovra {
namespace {

// Lies outside the position codes 0 to 8 that the point tables return, so it cannot be taken for a
// real position. PointClass turns it into null, which the builder reports as E_UNEXPECTED.
constexpr LONG kNoClass = -1;

// The label class of a placement part; null when either cannot be made.
template <class Placement>
ComPtr<ILabelClass> ClassWithPlacement(const ComPtr<Placement>& placement) {
  if (!placement) return nullptr;
  ComPtr<ILabelClass> item = CreateAs<ILabelClass>(carto::CLSID_LabelClass);
  if (!item || FAILED(item->put_Placement(placement.get()))) return nullptr;
  return item;
}

// Checks for kNoClass before creating anything, so a "no class" code from CorvanePointPosition
// never reaches a placement part.
ComPtr<ILabelClass> PointClass(LONG code) {
  if (code == kNoClass) return nullptr;
  ComPtr<IPointPlacement> placement = CreateAs<IPointPlacement>(carto::CLSID_PointPlacement);
  if (!placement || FAILED(placement->put_PlacementCode(code))) return nullptr;
  return ClassWithPlacement(placement);
}

// Has no check for kNoClass, as neither line table returns -1; their fallback is 0.
ComPtr<ILabelClass> LineClass(LONG code) {
  ComPtr<ILinePlacement> placement = CreateLinePlacement();
  if (!placement || FAILED(placement->put_PositionCode(code))) return nullptr;
  return ClassWithPlacement(placement);
}

// Polygon placements share the placement code 0; the inside flag is what tells one from another.
ComPtr<ILabelClass> PolygonClass(VARIANT_BOOL inside) {
  ComPtr<IPolygonPlacement> placement = CreateAs<IPolygonPlacement>(carto::CLSID_PolygonPlacement);
  if (!placement || FAILED(placement->put_PlacementCode(0)) || FAILED(placement->put_InsidePolygon(inside)))
    return nullptr;
  return ClassWithPlacement(placement);
}

// Reads the eight zone priorities into `out` in one of two orders, and the order must match the
// code table used afterwards. Row by row (above, center, below) suits StandardPointPosition,
// clockwise from above left suits CorvanePointPosition. Center right, for example, is index 4 in
// the first and index 3 in the second; both tables give it code 8.
template <class Priorities>
void ReadZones(Priorities* p, LONG out[8], bool clockwise) {
  // Cleared first, so that a null `p` or a getter that writes nothing leaves 0, which both tables
  // read as "no priority set".
  for (int i = 0; i < 8; ++i) out[i] = 0;
  if (!p) return;
  p->get_AboveLeft(&out[0]), p->get_AboveCenter(&out[1]), p->get_AboveRight(&out[2]);
  if (clockwise) {
    p->get_CenterRight(&out[3]), p->get_BelowRight(&out[4]), p->get_BelowCenter(&out[5]);
    p->get_BelowLeft(&out[6]), p->get_CenterLeft(&out[7]);
  } else {
    p->get_CenterLeft(&out[3]), p->get_CenterRight(&out[4]), p->get_BelowLeft(&out[5]);
    p->get_BelowCenter(&out[6]), p->get_BelowRight(&out[7]);
  }
}

// The standard engine's label class for the geometry type; E_UNEXPECTED for a type
// not handled, S_OK with null when no class results.
HRESULT StandardClass(LONG geometryType, ICIMStandardLabelPlacementProperties* standard, ComPtr<ILabelClass>& out) {
  switch (geometryType) {
    case formix::kGeometryPoint:
    case formix::kGeometryMultipoint: {
      LONG method = 0;
      standard->get_PointPlacementMethod(&method);
      ComPtr<ICIMStandardPointPriorities> priorities;
      standard->get_PointPriorities(&priorities);
      // Leaves `out` null with S_OK; the builder treats a visible class without a result as
      // E_UNEXPECTED.
      if (!priorities) return S_OK;
      LONG zones[8];
      ReadZones(priorities.get(), zones, false);
      out = PointClass(StandardPointPosition(method, zones));
      return S_OK;
    }
    case formix::kGeometryPolyline:
    // Geometry type 13 takes the same path as polylines.
    case 13: {
      ComPtr<ICIMStandardLinePosition> options;
      ComPtr<ICIMStandardLinePriorities> priorities;
      standard->get_LinePosition(&options);
      standard->get_LinePriorities(&priorities);
      // Both parts are needed: the options choose the side and the place along the line, the
      // priorities only refine the code.
      if (options && priorities) out = ConvertStandardLinePlacement(options.get(), priorities.get());
      return S_OK;
    }
    case formix::kGeometryPolygon:
    case formix::kGeometryMultiPatch: {
      VARIANT_BOOL inside = VARIANT_FALSE;
      standard->get_LabelsInsidePolygon(&inside);
      out = CreatePolygonPlacement(inside);
      return S_OK;
    }
    default:
      return E_UNEXPECTED;
  }
}

// The Corvane engine's label class by its feature type. Points: the placement method, the
// zones flag (EnablePointPlacementPriorities) and the zone priorities; lines: the line
// placement method as the kind, the along-line position and the offset side as the
// secondary flag; polygons: whether labels may leave the polygon.
HRESULT CorvaneClass(ICIMCorvaneLabelPlacementProperties* corvane, ComPtr<ILabelClass>& out) {
  // Starts at a value no case handles, so a missing base interface or a getter that writes nothing
  // ends in E_UNEXPECTED instead of being taken for a point class. The layer's own geometry type
  // plays no part here, unlike in StandardClass.
  LONG featureType = -1;
  ComPtr<ICIMLabelPlacementProperties> base = ComPtr<ICIMCorvaneLabelPlacementProperties>(corvane).As<ICIMLabelPlacementProperties>();
  if (base) base->get_FeatureType(&featureType);
  switch (featureType) {
    case 0: {
      LONG method = 0;
      VARIANT_BOOL zones = VARIANT_FALSE;
      corvane->get_PointPlacementMethod(&method);
      corvane->get_EnablePointPlacementPriorities(&zones);
      ComPtr<ICIMCorvanePointPriorities> priorities;
      corvane->get_PointPriorities(&priorities);
      LONG values[8];
      // Null priorities give eight zeros. With the zones flag set that means no class; without it
      // the values are not looked at.
      ReadZones(priorities.get(), values, true);
      out = PointClass(CorvanePointPosition(method, zones != VARIANT_FALSE, values));
      return S_OK;
    }
    case 1: {
      LONG kind = 0, position = 0, side = 0;
      corvane->get_LinePlacementMethod(&kind);
      ComPtr<ICIMCorvaneAlongLinePosition> along;
      corvane->get_AlongLinePosition(&along);
      // Without an along-line part `position` stays 0, which picks the last entry of the row in
      // CorvaneLinePosition.
      if (along) along->get_Position(&position);
      corvane->get_LineOffsetSide(&side);
      out = LineClass(CorvaneLinePosition(kind, position, side));
      return S_OK;
    }
    case 2: {
      VARIANT_BOOL outside = VARIANT_FALSE;
      corvane->get_CanPlaceLabelOutsidePolygon(&outside);
      // The flag has the opposite sense of the standard engine's inside flag;
      // CreateCorvanePolygonPlacement inverts it.
      out = CreateCorvanePolygonPlacement(outside);
      return S_OK;
    }
    default:
      return E_UNEXPECTED;
  }
}

// Narrows a half-open range from both ends. Text made up of white space alone ends with `first`
// equal to `last` and gives an empty string.
std::wstring Trimmed(const std::wstring& text) {
  size_t first = 0, last = text.size();
  while (first < last && std::iswspace(static_cast<wint_t>(text[first]))) ++first;
  while (last > first && std::iswspace(static_cast<wint_t>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

// Steps of one visible CIM label class after its placement: expression, symbol, scales,
// name. E_FAIL for an expression the classic class cannot hold.
HRESULT FillLabelClass(ICIMLabelClass* source, ILabelClass* item, VARIANT_BOOL convert, const ServerLogger& logger) {
  BString where, expression;
  source->get_WhereClause(where.Out());
  item->put_WhereClause(where);
  source->get_Expression(expression.Out());
  LONG engine = 0;
  source->get_ExpressionEngine(&engine);
  // A plain, case-sensitive search of the whole text, so the word also counts inside a literal or
  // a longer name. The error ends the build of the description, not just this class.
  if (expression.str().find(L"FindLabel") != std::wstring::npos) return E_FAIL;
  if (convert != VARIANT_FALSE) {
    // Only the text given to the converters is trimmed; the unconverted path below stores the
    // expression as it was read. An engine other than 0, 1 or 2 runs no converter, so `converted`
    // and `error` both stay empty and an empty expression is stored.
    String text(Trimmed(expression.str())), converted, error;
    if (engine == 0) MapServiceHelpers::ConvertVBScriptExpression(text, converted, error);
    else if (engine == 1) MapServiceHelpers::ConvertJScriptExpression(text, converted, error);
    else if (engine == 2) MapServiceHelpers::ConvertPythonScriptExpression(text, converted, error);
    if (!error.str().empty()) {
      // The item's expression is not set here; the check after the branches decides whether the
      // class can go on.
      logger.LogMessage(5, kDefaultLayerDrawingDescriptionsSource, logmsg::kLabelExpressionNotConverted.code,
                        error.c_str());
    } else {
      item->put_Expression(BString(converted));
      // Parser code 0 goes with the converted form. The codes 1 to 3 in the other branch name the
      // script language of an expression that is kept.
      item->put_ParserCode(0);
    }
  } else {
    // The CIM engine numbers and the classic parser codes are ordered differently: 0 becomes 2, 1
    // becomes 3 and 2 becomes 1. For another engine number the item keeps the parser code it was
    // created with.
    if (engine == 0) item->put_ParserCode(2);
    else if (engine == 1) item->put_ParserCode(3);
    else if (engine == 2) item->put_ParserCode(1);
    item->put_Expression(expression);
  }
  // Reads back what the item really holds instead of following the branches above, so a failed
  // conversion and an empty source expression meet in one test.
  BString kept;
  item->get_Expression(kept.Out());
  if (kept.IsEmpty()) {
    if (logger.WillLog(5))
      logger.LogMessage(5, kDefaultLayerDrawingDescriptionsSource, logmsg::kLabelingDropped.code,
                        L"Dropping LabelingDescription from FeatureLayerDrawingDescription as one or more label classes "
                        L"contain label expressions that are not supported.");
    return E_FAIL;
  }
  VARIANT_BOOL coded = VARIANT_FALSE;
  source->get_UseCodedValue(&coded);
  item->put_UseCodedValue(coded);
  ComPtr<ICIMSymbolReference> reference;
  source->get_TextSymbol(&reference);
  ComPtr<ITextSymbol> symbol;
  // A symbol that is missing or cannot be converted does not fail the class; the item then keeps
  // the text symbol it was created with.
  if (reference && SUCCEEDED(ConvertCIMTextSymbolToClassic(reference.get(), &symbol)) && symbol)
    item->put_TextSymbol(symbol.get());
  double maximum = 0.0, minimum = 0.0;
  source->get_MaximumScale(&maximum);
  source->get_MinimumScale(&minimum);
  item->put_MaximumScale(maximum);
  item->put_MinimumScale(minimum);
  BString name;
  source->get_Name(name.Out());
  item->put_Name(name);
  return S_OK;
}

// Follows layer, definition, feature layer definition and label classes; a missing link gives
// null.
ComPtr<IArrayOfCIMLabelClass> LabelClassesOf(IMELayer* layer) {
  ComPtr<ICIMLayerDefinition> definition;
  if (layer) layer->get_LayerDefinition(&definition);
  ComPtr<ICIMGeoFeatureLayerDefinition> feature = definition.As<ICIMGeoFeatureLayerDefinition>();
  ComPtr<IArrayOfCIMLabelClass> classes;
  if (feature) feature->get_LabelClasses(&classes);
  return classes;
}

// The engine is told by the type of the map's general placement properties: if they answer the
// Corvane interface it is Corvane, otherwise, or when there is no map definition, standard. `map`
// must not be null; the builder checks it before the call.
bool UsesCorvaneEngine(IMEMap* map) {
  ComPtr<ICIMMapDefinition> definition;
  if (FAILED(map->get_MapDefinition(&definition)) || !definition) return false;
  ComPtr<ICIMGeneralPlacementProperties> general;
  definition->get_GeneralPlacementProperties(&general);
  return static_cast<bool>(general.As<ICIMCorvaneGeneralPlacementProperties>());
}

}  // namespace

// The loop does not stop at a match, so a later zone wins. With priorities {1, 2, 1, 0, 0, 0, 0,
// 0} index 0 sets code 1, then index 2 sets code 2, which is returned. With no 1 among them, or
// another method, the code stays 6.
LONG StandardPointPosition(LONG method, const LONG priorities[8]) {
  static constexpr LONG kCodes[8] = {1, 0, 2, 7, 8, 4, 3, 5};
  LONG code = 6;
  if (method == 0)
    for (int i = 0; i < 8; ++i)
      if (priorities[i] == 1) code = kCodes[i];
  return code;
}

// The side options choose a column: above or left is S, else on the line is R, else below or right
// is Q. The place options then choose the code, a later one replacing an earlier one, so at end
// beats at start and at start beats anywhere along. Without a side or without a place the code is
// 0.
LONG StandardLinePosition(const bool o[8], const LONG groups[3][3]) {
  enum Kind { S, R, Q, N };
  const Kind kind = (o[0] || o[3]) ? S : o[2] ? R : (!o[1] && !o[4]) ? N : Q;
  if (kind == N) return 0;
  // The enum value doubles as the row of `groups` and the index into the code tables, so S, R and
  // Q must stay 0, 1 and 2. N has no row and has returned already.
  const LONG* g = groups[kind];  // S group A, R group B, Q group C
  static constexpr LONG kAlong[3] = {1, 11, 6};
  static constexpr LONG kStartLate[3] = {3, 13, 8}, kStartFirst[3] = {2, 12, 7};
  static constexpr LONG kEndLate[3] = {4, 14, 9}, kEndFirst[3] = {0, 10, 5};
  LONG code = 0;
  if (o[5]) code = kAlong[kind];
  if (o[6]) {
    // The start is first only if its priority is at least 1 and lower than each other non-zero
    // priority of its group; a tie counts as not first. For S, {1, 2, 3} gives code 2, while {2,
    // 1, 3} or {1, 1, 0} gives 3.
    const bool notFirst = g[0] < 1 || (g[1] != 0 && g[1] <= g[0]) || (g[2] != 0 && g[2] <= g[0]);
    code = notFirst ? kStartLate[kind] : kStartFirst[kind];
  }
  if (o[7]) {
    // The same test for the end priority g[2]: for S, {3, 2, 1} gives code 0 and {1, 2, 3} gives
    // 4.
    const bool notFirst = g[2] < 1 || (g[1] != 0 && g[1] <= g[2]) || (g[0] != 0 && g[0] <= g[2]);
    code = notFirst ? kEndLate[kind] : kEndFirst[kind];
  }
  return code;
}

LONG CorvanePointPosition(LONG method, bool zones, const LONG priorities[8]) {
  if (method == 0) return kNoClass;
  if (!zones) {
    switch (method) {
      case 3: return 2;
      case 2: return 0;
      case 4: return 8;
      case 5: return 5;
      case 6: return 3;
      case 7: return 4;
      case 8: return 7;
      case 9: return 1;
      default: return 6;
    }
  }
  bool anySet = false;
  int best = -1;
  for (int i = 0; i < 8; ++i) {
    if (priorities[i] != 0) anySet = true;
    // The strict comparison keeps the first of equal priorities in clockwise order. For {0, 3, 2,
    // 0, 0, 0, 0, 2} index 2 wins over index 7, and the code is 2. Values of 8 and more set
    // `anySet` but never compete.
    if (priorities[i] != 0 && priorities[i] < 8 && (best < 0 || priorities[i] < priorities[best])) best = i;
  }
  if (!anySet) return kNoClass;
  static constexpr LONG kCodes[8] = {1, 0, 2, 8, 5, 3, 4, 7};
  // With priorities set but none below 8, `best` is still -1 and above left is used, code 1.
  return kCodes[best < 0 ? 0 : best];
}

LONG CorvaneLinePosition(LONG kind, LONG position, LONG secondary) {
  // Picks from the codes for positions 1 to 4, or `other` for any other position. Kind 2 at
  // position 3 gives 9, and at position 0 gives 6.
  auto row = [position](LONG p1, LONG p2, LONG p3, LONG p4, LONG other) {
    switch (position) {
      case 1: return p1;
      case 2: return p2;
      case 3: return p3;
      case 4: return p4;
      default: return other;
    }
  };
  if (kind == 1 || kind == 3) return row(2, 3, 4, 0, 1);
  if (kind == 2 || kind == 4) return row(7, 8, 9, 5, 6);
  // The secondary flag matters only for kinds outside 1 to 4, and only when it is 1.
  if (secondary == 1) return row(12, 13, 14, 10, 11);
  return 0;
}

ComPtr<ILabelClass> ConvertStandardLinePlacement(ICIMStandardLinePosition* p, ICIMStandardLinePriorities* q) {
  if (!p || !q) return nullptr;
  VARIANT_BOOL v[8] = {VARIANT_FALSE, VARIANT_FALSE, VARIANT_FALSE, VARIANT_FALSE,
                       VARIANT_FALSE, VARIANT_FALSE, VARIANT_FALSE, VARIANT_FALSE};
  // The reading order is the index order StandardLinePosition expects: side options at 0 to 4,
  // place options at 5 to 7.
  p->get_Above(&v[0]), p->get_Below(&v[1]), p->get_OnLine(&v[2]), p->get_Left(&v[3]);
  p->get_Right(&v[4]), p->get_AnywhereAlong(&v[5]), p->get_AtStart(&v[6]), p->get_AtEnd(&v[7]);
  bool options[8];
  for (int i = 0; i < 8; ++i) options[i] = v[i] != VARIANT_FALSE;
  LONG g[3][3] = {};
  q->get_AboveStart(&g[0][0]), q->get_AboveAlong(&g[0][1]), q->get_AboveEnd(&g[0][2]);
  q->get_CenterStart(&g[1][0]), q->get_CenterAlong(&g[1][1]), q->get_CenterEnd(&g[1][2]);
  q->get_BelowStart(&g[2][0]), q->get_BelowAlong(&g[2][1]), q->get_BelowEnd(&g[2][2]);
  return LineClass(StandardLinePosition(options, g));
}

ComPtr<ILabelClass> CreatePolygonPlacement(VARIANT_BOOL insidePolygon) { return PolygonClass(insidePolygon); }

ComPtr<ILabelClass> CreateCorvanePolygonPlacement(VARIANT_BOOL outsideAllowed) {
  return PolygonClass(outsideAllowed == VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);
}

void ApplyLabelClassPriorities(IMELayer* layer, ILabelClasses* classes) {
  ComPtr<IArrayOfCIMLabelClass> source = LabelClassesOf(layer);
  if (!source || !classes) return;
  LONG count = 0, sourceCount = 0;
  classes->get_Count(&count);
  source->get_Count(&sourceCount);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILabelClass> item;
    if (FAILED(classes->get_Element(i, &item)) || !item) continue;
    BString name;
    item->get_Name(name.Out());
    // The first name match ends the search. If the layer has "Roads" with priority 2 and then
    // "roads" with priority 5, classic classes of either spelling get 2. A class without a match
    // keeps its priority.
    for (LONG j = 0; j < sourceCount; ++j) {
      ComPtr<ICIMLabelClass> cim;
      if (FAILED(source->get_Item(j, &cim)) || !cim) continue;
      BString cimName;
      cim->get_Name(cimName.Out());
      if (QzCompareNoCase(name.c_str(), cimName.c_str()) != 0) continue;
      LONG priority = 0;
      cim->get_Priority(&priority);
      item->put_Priority(priority);
      break;
    }
  }
}

HRESULT BuildDefaultLabelingDescription(IMELayer* layer, IMEMap* map, VARIANT_BOOL convertExpressions,
                                        const ServerLogger& logger, ILabelingDescription** labeling) {
  if (!labeling) return E_POINTER;
  *labeling = nullptr;
  ComPtr<ICIMLayerDefinition> definition;
  if (layer) layer->get_LayerDefinition(&definition);
  ComPtr<ICIMGeoFeatureLayerDefinition> feature = definition.As<ICIMGeoFeatureLayerDefinition>();
  if (!feature) return S_FALSE;
  VARIANT_BOOL visible = VARIANT_FALSE;
  feature->get_LabelVisibility(&visible);
  // Comes before the feature class and map checks, so a layer with labels off gives S_OK even when
  // `map` is null.
  if (visible == VARIANT_FALSE) return S_OK;

  ComPtr<IFeatureClass> featureClass;
  if (layer->get_FeatureClass(&featureClass) != S_OK || !featureClass) return E_FAIL;
  // If the shape type cannot be read this value remains, and StandardClass answers it with
  // E_UNEXPECTED.
  LONG geometryType = formix::kGeometryNull;
  featureClass->get_ShapeType(&geometryType);
  ComPtr<ILabelingDescription> description = CreateAs<ILabelingDescription>(carto::CLSID_LabelingDescription);
  ComPtr<ILabelClasses> collection = CreateAs<ILabelClasses>(carto::CLSID_LabelClasses);
  if (!description || !collection) return E_FAIL;
  if (!map) return E_POINTER;
  const bool corvane = UsesCorvaneEngine(map);

  ComPtr<IArrayOfCIMLabelClass> classes;
  feature->get_LabelClasses(&classes);
  LONG count = 0;
  if (classes) classes->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMLabelClass> source;
    if (FAILED(classes->get_Item(i, &source)) || !source) continue;
    // Starts as true, so a class whose visibility cannot be read is converted; the layer's flag
    // above starts as false and has the opposite default.
    VARIANT_BOOL classVisible = VARIANT_TRUE;
    source->get_Visibility(&classVisible);
    if (classVisible == VARIANT_FALSE) continue;
    ComPtr<ILabelClass> item;
    HRESULT hr = S_OK;
    if (corvane) {
      ComPtr<ICIMCorvaneLabelPlacementProperties> properties;
      source->get_CorvaneLabelPlacementProperties(&properties);
      if (properties) hr = CorvaneClass(properties.get(), item);
    } else {
      ComPtr<ICIMStandardLabelPlacementProperties> properties;
      source->get_StandardLabelPlacementProperties(&properties);
      if (properties) hr = StandardClass(geometryType, properties.get(), item);
    }
    // Also catches a null item with a successful `hr`: no placement properties for the map's
    // engine, or a table that gave no class.
    if (FAILED(hr) || !item) return E_UNEXPECTED;
    hr = FillLabelClass(source.get(), item.get(), convertExpressions, logger);
    if (FAILED(hr)) return hr;
    hr = collection->Add(item.get());
    if (FAILED(hr)) return hr;
  }
  // Needs the filled collection, since it finds the classes by the names FillLabelClass has put.
  // Ownership passes to the caller only after the collection is attached, so a failure on the way
  // leaves `labeling` null.
  ApplyLabelClassPriorities(layer, collection.get());
  HRESULT hr = description->put_LabelClasses(collection.get());
  if (FAILED(hr)) return hr;
  *labeling = description.Detach();
  return S_OK;
}

}  // namespace ovra
