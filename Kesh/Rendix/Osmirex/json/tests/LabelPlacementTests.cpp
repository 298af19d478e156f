// Placement members of both label engines, checked against their tables.
#include <cmath>
#include <limits>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/LabelPlacement.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::ToText;

// A null literal becomes the text "(null)", so a missing literal can be compared and printed like
// the others.
std::string W(const wchar_t* text) { return text ? ole::ToUtf8(text) : "(null)"; }

// These literals are the strings the writers put into the JSON, so a changed one also breaks the
// expected texts of the placement cases further down.
TEST(LabelPlacementVocabulary, LiteralsAndFallbacks) {
  EXPECT_EQ("ovraServerPointLabelPlacementAboveCenter", W(PointPlacementLiteral(0)));
  EXPECT_EQ("ovraServerPointLabelPlacementCenterRight", W(PointPlacementLiteral(8)));
  // Numbers just past the end, negative and far out of range share one fallback, above right. The
  // same literal is expected from the point cases that name no zone.
  for (int zone : {9, -1, 100}) EXPECT_EQ("ovraServerPointLabelPlacementAboveRight", W(PointPlacementLiteral(zone)));
  EXPECT_EQ("ovraServerLinePlacementAboveAfter", W(LinePlacementLiteral(0)));
  EXPECT_EQ("ovraServerLinePlacementBelowAlong", W(LinePlacementLiteral(6)));
  EXPECT_EQ("ovraServerLinePlacementCenterEnd", W(LinePlacementLiteral(14)));
  // The last line index with its own entry is 14; 15 and -1 fall back to above along.
  for (int index : {15, -1}) EXPECT_EQ("ovraServerLinePlacementAboveAlong", W(LinePlacementLiteral(index)));
  EXPECT_EQ("followFeature", W(TextLayoutLiteral(2)));
  EXPECT_EQ("horizontal", W(TextLayoutLiteral(4)));
  // One flag of the first pair alone gives "direction", and both flags of either pair give
  // "unconstrained". A single flag of the second pair, or no flag, gives "page".
  EXPECT_EQ("direction", W(LineOrientationLiteral(true, false, false, false)));
  EXPECT_EQ("unconstrained", W(LineOrientationLiteral(true, true, false, false)));
  EXPECT_EQ("unconstrained", W(LineOrientationLiteral(false, false, true, true)));
  EXPECT_EQ("page", W(LineOrientationLiteral(false, false, true, false)));
  EXPECT_EQ("page", W(LineOrientationLiteral(false, false, false, false)));
  // Weight 2 has no literal, which is why the standard cases with "labelWeight":2 expect no
  // allowOverlapOfLabel member even when extended is true.
  EXPECT_EQ("(null)", W(StandardLabelWeightLiteral(2)));
  EXPECT_EQ("exclude", W(StandardLabelWeightLiteral(3)));
  EXPECT_EQ("allow", W(StandardFeatureWeightLiteral(1)));
  EXPECT_EQ("avoid", W(StandardFeatureWeightLiteral(2)));
  // The step lies between 999 and 1000: 999 still avoids and 1000 excludes. A negative weight is
  // treated as "avoid" and not as an error.
  EXPECT_EQ("avoid", W(CorvaneWeightLiteral(999)));
  EXPECT_EQ("exclude", W(CorvaneWeightLiteral(1000)));
  EXPECT_EQ("avoid", W(CorvaneWeightLiteral(-1)));
}

// Units 1, 2 and 3 are millimetres, inches and points: 25.4 mm and 1 inch both give 72, and 10
// points stay 10. Units 0 and 4 can't be converted and give the fallback instead.
TEST(LabelPlacementVocabulary, DistancesInPoints) {
  // The fallback differs between rows so that a result taken from it can be told from a converted
  // one: 10 in unit 0 gives 216, while 25.4 in unit 1 gives 72 although its fallback is 0.
  struct Case { double value; int unit; double fallback; double points; };
  // A bad value is not the same as a bad unit. Negative numbers and NaN become 0 even with a
  // fallback of 216; only the unit decides whether the fallback is used.
  const Case cases[] = {{0, 3, 216, 0},   {-5, 1, 216, 0},  {10, 3, 216, 10}, {1, 2, 0, 72},
                        {25.4, 1, 0, 72}, {10, 0, 216, 216}, {10, 4, 0, 0},
                        {std::numeric_limits<double>::quiet_NaN(), 3, 216, 0}};
  // EXPECT_DOUBLE_EQ allows a few units in the last place, which the division by 25.4 may need.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(c.points, ConvertDistanceToPoints(c.value, c.unit, c.fallback)) << c.value << " " << c.unit;
}

// The members a writer gives for placement properties in CIM JSON.
template <class Properties, class Writer>
std::string Written(const std::string& properties, Writer write, HRESULT expected = S_OK) {
  ComPtr<Properties> object = FromJSON<Properties>(properties);
  // Non-fatal, so after a bad properties text the writer is still called, with a null pointer, and
  // the status check below reports a second failure.
  EXPECT_TRUE(object) << properties;
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(expected, write(object.get(), json.get())) << properties;
  return ToText(json);
}

// The geometry kind is an argument of the writer and not a member of the JSON: 0 is point, 1 line
// and 2 polygon. A comma is placed before members, so members must not be empty.
std::string Standard(int kind, const std::string& members, bool extended = true, HRESULT expected = S_OK) {
  return Written<ICIMStandardLabelPlacementProperties>(
      R"({"type":"CIMStandardLabelPlacementProperties",)" + members + "}",
      [&](ICIMStandardLabelPlacementProperties* p, IJSONObject* j) {
        // The extended flag lets further members through, among them labelAngleInfo,
        // textOrientation, lineOrientation and the allowOverlapOf group. With false the cases
        // expect none of these, even where the properties would supply them.
        return WriteStandardLabelPlacement(kind, p, extended, j);
      },
      expected);
}

// With no zones the priorities object is still written, only empty. Point cases rely on that,
// because the standard writer returns E_FAIL when the object is missing.
std::string Priorities(const std::string& zones) {
  return R"("pointPriorities":{"type":"CIMStandardPointPlacementPriorities")" + (zones.empty() ? "" : "," + zones) +
         "}";
}

// Shared by the tests of both engines. For the standard engine kind goes to the writer as an
// argument, for the other it becomes the featureType member. The label appears only in failure
// messages.
struct PlacementCase {
  const char* label;
  int kind;
  std::string members;
  bool extended;
  std::string expected;
};

// For points the lowest given priority wins: aboveLeft 2 with belowRight 1 gives below right and
// "dynamic". A tie at 1 between aboveLeft and aboveRight goes to above right and is "static".
// Placement method 1 gives the centre. For angles [30,60] only the first is used, as the
// expression "30"; a rotation field becomes a $feature expression instead.
TEST(StandardLabelPlacement, PointsLinesAndPolygons) {
  // The object is left open on purpose: each line case adds its priorities, if it has any, and
  // then the closing brace.
  const std::string line = R"("linePriorities":{"type":"CIMStandardLineLabelPriorities")";
  // labelCountOption drives several members at once. For polygons, 2 gives duplicates "all" within
  // 216 points and the largest part, 3 gives "none" and one label per part, and 7 leaves both
  // members out. For lines, 1 removes duplicates at distance 0.0 and minimizes labels, 2 uses
  // 216.0 and one label per feature, and 0 keeps duplicates with one label per part. The unlisted
  // value 9 writes no removeDuplicates, lineConnection or multiPart. overlapLabels turns the
  // strategy to "none" for points and polygons, but to "dynamicNeverRemove" in the line case.
  const PlacementCase cases[] = {
      {"two priorities", 0, Priorities(R"("aboveLeft":2,"belowRight":1)") + R"(,"labelWeight":2)", true,
       R"({"labelPlacement":"ovraServerPointLabelPlacementBelowRight","deconflictionStrategy":"dynamic","removeDuplicates":"none","stackLabel":false})"},
      {"tie to above right", 0, Priorities(R"("aboveLeft":1,"aboveRight":1)") + R"(,"labelWeight":2)", true,
       R"({"labelPlacement":"ovraServerPointLabelPlacementAboveRight","deconflictionStrategy":"static","removeDuplicates":"none","stackLabel":false})"},
      {"on top, overlapping", 0, Priorities("") + R"(,"pointPlacementMethod":1,"overlapLabels":true)", false,
       R"({"labelPlacement":"ovraServerPointLabelPlacementCenterCenter","deconflictionStrategy":"none","removeDuplicates":"none","stackLabel":false})"},
      {"angles", 0, Priorities("") + R"(,"pointPlacementMethod":2,"placementAngles":[30,60],"labelWeight":0)", true,
       R"({"labelPlacement":"ovraServerPointLabelPlacementAboveRight","deconflictionStrategy":"static","removeDuplicates":"none","textLayout":"straight","labelAngleInfo":{"angleExpressionInfo":{"expression":"30","returnType":"number"},"rotationType":"geographic"},"textOrientation":"page","stackLabel":false,"allowOverlapOfLabel":"allow"})"},
      {"rotation field", 0, Priorities("") + R"(,"pointPlacementMethod":3,"rotationField":"GEOM","rotationType":1,"labelWeight":3)", true,
       R"({"labelPlacement":"ovraServerPointLabelPlacementAboveRight","deconflictionStrategy":"static","removeDuplicates":"none","textLayout":"straight","labelAngleInfo":{"angleExpressionInfo":{"expression":"$feature[\"GEOM\"]","returnType":"number"},"rotationType":"arithmetic"},"textOrientation":"page","stackLabel":false,"allowOverlapOfLabel":"exclude"})"},
      {"rotation field, plain", 0, Priorities("") + R"(,"pointPlacementMethod":3,"rotationField":"GEOM","featureWeight":3)", false,
       R"({"labelPlacement":"ovraServerPointLabelPlacementAboveRight","deconflictionStrategy":"static","removeDuplicates":"none","textLayout":"straight","stackLabel":false})"},
      {"polygon count 2", 2, R"("labelCountOption":2,"labelsInsidePolygon":false,"featureWeight":2,"labelWeight":1)", true,
       R"({"labelPlacement":"ovraServerPolygonPlacementAlwaysHorizontal","removeDuplicates":"all","removeDuplicatesDistance":216.0,"multiPart":"labelLargest","deconflictionStrategy":"static","repeatLabel":false,"allowOverrun":true,"allowOverlapOfFeatureInterior":"avoid","stackLabel":false,"allowOverlapOfLabel":"avoid"})"},
      {"polygon count 3", 2, R"("labelCountOption":3,"overlapLabels":true)", false,
       R"({"labelPlacement":"ovraServerPolygonPlacementAlwaysHorizontal","removeDuplicates":"none","multiPart":"labelPerPart","deconflictionStrategy":"none","repeatLabel":false,"allowOverrun":false,"stackLabel":false})"},
      {"polygon count 7", 2, R"("labelCountOption":7,"labelsInsidePolygon":true)", false,
       R"({"labelPlacement":"ovraServerPolygonPlacementAlwaysHorizontal","deconflictionStrategy":"static","repeatLabel":false,"allowOverrun":false,"stackLabel":false})"},
      {"line along", 1, line + R"(},"linePosition":{"type":"CIMStandardLineLabelPosition","above":true,"anywhereAlong":true,"parallel":true},"labelCountOption":1,"labelWeight":2)", true,
       R"({"labelPlacement":"ovraServerLinePlacementAboveAlong","textLayout":"straight","deconflictionStrategy":"dynamic","allowOverrun":false,"repeatLabel":false,"removeDuplicates":"all","removeDuplicatesDistance":0.0,"lineConnection":"minimizeLabels","stackLabel":false})"},
      {"line along, kept", 1, line + R"(},"linePosition":{"type":"CIMStandardLineLabelPosition","onLine":true,"below":true,"anywhereAlong":true,"curved":true},"overlapLabels":true,"labelCountOption":2,"labelWeight":2)", false,
       R"({"labelPlacement":"ovraServerLinePlacementCenterAlong","textLayout":"followFeature","deconflictionStrategy":"dynamicNeverRemove","allowOverrun":true,"repeatLabel":false,"removeDuplicates":"all","removeDuplicatesDistance":216.0,"lineConnection":"none","multiPart":"labelPerFeature","stackLabel":false})"},
      // Above row at its end: p2 start 3, p3 along 1, p4 end 2.
      {"line at end", 1, line + R"(,"aboveStart":3,"aboveAlong":1,"aboveEnd":2},"linePosition":{"type":"CIMStandardLineLabelPosition","left":true,"atEnd":true,"horizontal":true,"curved":true},"labelCountOption":0,"labelWeight":2)", true,
       R"({"labelPlacement":"ovraServerLinePlacementAboveEnd","textLayout":"horizontal","deconflictionStrategy":"dynamic","removeDuplicates":"none","lineConnection":"none","multiPart":"labelPerPart","lineOrientation":"direction","stackLabel":false})"},
      {"line at start", 1, line + R"(,"aboveStart":1,"aboveAlong":2},"linePosition":{"type":"CIMStandardLineLabelPosition","above":true,"atStart":true,"perpendicular":true},"labelCountOption":3,"labelWeight":2)", true,
       R"({"labelPlacement":"ovraServerLinePlacementAboveBefore","textLayout":"perpendicular","deconflictionStrategy":"dynamic","removeDuplicates":"none","lineConnection":"none","stackLabel":false})"},
      {"line tie to above", 1, line + R"(,"aboveEnd":1,"belowEnd":1},"linePosition":{"type":"CIMStandardLineLabelPosition","above":true,"below":true,"atEnd":true,"parallel":true},"labelCountOption":9,"labelWeight":2)", true,
       R"({"labelPlacement":"ovraServerLinePlacementAboveAfter","textLayout":"straight","deconflictionStrategy":"static","lineOrientation":"unconstrained","stackLabel":false})"},
      {"line pick hides", 1, line + R"(,"aboveStart":-1,"aboveAlong":4},"linePosition":{"type":"CIMStandardLineLabelPosition","above":true,"atEnd":true,"parallel":true},"labelWeight":2)", false,
       R"({"labelPlacement":"ovraServerLinePlacementAboveAlong","textLayout":"straight","deconflictionStrategy":"static","stackLabel":false})"},
  };
  // The comparison is on the whole text, so the order of members and the form of numbers, such as
  // 216.0, count as well as the values. When several layout flags are set, horizontal beats
  // curved, as "line at end" shows. lineOrientation is expected for left alone and for above with
  // below, but is left out for above alone.
  for (const PlacementCase& c : cases) EXPECT_EQ(c.expected, Standard(c.kind, c.members, c.extended)) << c.label;
}

// A writer that fails must leave the target object as it was, so it has to find the problem before
// it adds its first member. Each case lacks or breaks one thing only.
TEST(StandardLabelPlacement, FailuresWriteNothing) {
  // Unlike the text of the same name in the test above, this one is closed and ends in a comma,
  // ready for linePosition.
  const std::string line = R"("linePriorities":{"type":"CIMStandardLineLabelPriorities"},)";
  // The same placement method succeeds in the case "on top, overlapping", where an empty
  // pointPriorities object is present; its absence alone causes E_FAIL.
  EXPECT_EQ("{}", Standard(0, R"("pointPlacementMethod":1)", true, E_FAIL));
  // The properties are valid for a point, so E_UNEXPECTED comes from kind 3, which is none of the
  // three geometry kinds.
  EXPECT_EQ("{}", Standard(3, Priorities(""), true, E_UNEXPECTED));
  // No side is given: neither above, below, on the line, left nor right.
  EXPECT_EQ("{}", Standard(1, line + R"("linePosition":{"type":"CIMStandardLineLabelPosition","anywhereAlong":true,"parallel":true})", true, E_FAIL));
  // A side and a layout are given, but no place along the line, such as atStart, atEnd or
  // anywhereAlong.
  EXPECT_EQ("{}", Standard(1, line + R"("linePosition":{"type":"CIMStandardLineLabelPosition","above":true,"parallel":true})", true, E_FAIL));
  // Side and place are given, but no layout: horizontal, parallel, curved and perpendicular are
  // all left out.
  EXPECT_EQ("{}", Standard(1, line + R"("linePosition":{"type":"CIMStandardLineLabelPosition","above":true,"atEnd":true})", true, E_FAIL));
  ComPtr<IJSONObject> json = CreateJSONObject();
  // Called directly because Written builds its properties from JSON and is not meant to pass null.
  // The writer answers E_INVALIDARG here, not the E_FAIL of incomplete properties.
  EXPECT_EQ(E_INVALIDARG, WriteStandardLabelPlacement(0, nullptr, true, json));
}

// The writer takes no kind argument: it learns the geometry from the featureType member, with the
// same numbers 0, 1 and 2. Here members may be empty, and the comma is then left out.
std::string Corvane(int featureType, const std::string& members, bool extended = true, HRESULT expected = S_OK) {
  return Written<ICIMCorvaneLabelPlacementProperties>(
      R"({"type":"CIMCorvaneLabelPlacementProperties","featureType":)" + std::to_string(featureType) +
          (members.empty() ? "" : "," + members) + "}",
      [&](ICIMCorvaneLabelPlacementProperties* p, IJSONObject* j) { return WriteCorvaneLabelPlacement(p, extended, j); },
      expected);
}

// The separator text is inserted without escaping, so it can't hold a quote or a backslash. An
// empty text is allowed and is used by one case.
std::string Separator(const char* text, bool visible, bool forced, bool after) {
  return std::string(R"({"type":"CIMCorvaneStackingSeparator","separator":")") + text + R"(","visible":)" +
         (visible ? "true" : "false") + R"(,"forceSplit":)" + (forced ? "true" : "false") + R"(,"splitAfter":)" +
         (after ? "true" : "false") + "}";
}

// Takes separators already joined by commas. The fixed 24 characters per line return as
// "stackRowLength":24 in the extended cases. Alignment 2, the default here, is written as
// "textSymbol", and 1 as "dynamic".
std::string Stacking(const std::string& separators, int alignment = 2) {
  return R"("canStackLabel":true,"stackingProperties":{"type":"CIMCorvaneStackingProperties","stackAlignment":)" +
         std::to_string(alignment) + R"(,"maximumNumberOfCharsPerLine":24,"stackingSeparators":[)" + separators + "]}";
}

TEST(CorvaneLabelPlacement, PointsLinesAndPolygons) {
  // The default pair: a hidden space and a visible comma, both splitting after and not forced.
  // When these two are the whole list, stackSeparators is left out; with more entries, the pair is
  // written along with the rest. In separator mode 1 the same pair gives a list with only the
  // space.
  const std::string pair = Separator(" ", false, false, true) + "," + Separator(",", true, false, true);
  // Left open so that the cases can add an alignment before closing it. Type 0 gives straight text
  // and type 2 perpendicular, while perpendicularToAngle turns type 0 into perpendicular too. With
  // type 1 the text stays horizontal even if alignLabelToAngle is set. Rotation that is enabled
  // but names no field adds no rotation members.
  const std::string rotation = R"("rotationProperties":{"type":"CIMCorvaneRotationProperties","enable":true,"rotationField":"ANGLE","rotationType":1)";
  // Separators of more than one character and empty ones are dropped, but repeats stay: "<>", "",
  // ";", ";" leaves two ";" entries. If nothing remains, an empty list is written, which differs
  // from leaving the member out for the default pair. Members at their defaults are omitted too:
  // breakPosition appears only for a split before, and visible and forced only when true.
  const PlacementCase cases[] = {
      {"point without priorities", 0, "", false,
       R"({"labelPlacement":"ovraServerPointLabelPlacementAboveRight","deconflictionStrategy":"static","stackLabel":false,"removeDuplicates":"none"})"},
      {"point priorities kept", 0, R"("neverRemoveLabel":true,"pointPriorities":{"type":"CIMCorvanePointPlacementPriorities","belowCenter":1,"aboveLeft":2})", false,
       R"({"labelPlacement":"ovraServerPointLabelPlacementBelowCenter","deconflictionStrategy":"dynamicNeverRemove","stackLabel":false,"removeDuplicates":"none"})"},
      {"point method 9, offset 2 mm", 0, R"("pointPlacementMethod":9,"offsetDistance":2.0,"offsetDistanceUnit":1)", true,
       R"({"labelPlacement":"ovraServerPointLabelPlacementAboveLeft","deconflictionStrategy":"static","offsetDistance":5.669291338582677,"stackLabel":false,"removeDuplicates":"none"})"},
      {"point method 12, default offset", 0, R"("pointPlacementMethod":12,"offsetDistance":1.005,"offsetDistanceUnit":3)", true,
       R"({"labelPlacement":"ovraServerPointLabelPlacementAboveRight","deconflictionStrategy":"static","stackLabel":false,"removeDuplicates":"none"})"},
      {"point centred, no offset", 0, R"("pointPlacementMethod":1,"offsetDistance":5,"offsetDistanceUnit":3)", true,
       R"({"labelPlacement":"ovraServerPointLabelPlacementCenterCenter","deconflictionStrategy":"static","stackLabel":false,"removeDuplicates":"none"})"},
      {"point rotated", 0, "\"pointPlacementMethod\":3,\"featureWeight\":1000," + rotation + R"(,"alignmentType":0})", true,
       R"({"labelPlacement":"ovraServerPointLabelPlacementAboveRight","deconflictionStrategy":"static","textLayout":"straight","labelAngleInfo":{"angleExpressionInfo":{"expression":"$feature[\"ANGLE\"]","returnType":"number"},"rotationType":"arithmetic"},"textOrientation":"page","allowOverlapOfFeatureInterior":"exclude","offsetDistance":0.0,"stackLabel":false,"removeDuplicates":"none"})"},
      {"point rotated, plain", 0, "\"pointPlacementMethod\":1," + rotation + "}", false,
       R"({"labelPlacement":"ovraServerPointLabelPlacementCenterCenter","deconflictionStrategy":"static","textLayout":"horizontal","stackLabel":false,"removeDuplicates":"none"})"},
      {"point rotated, perpendicular by type", 0, "\"pointPlacementMethod\":1," + rotation + R"(,"alignmentType":2})", false,
       R"({"labelPlacement":"ovraServerPointLabelPlacementCenterCenter","deconflictionStrategy":"static","textLayout":"perpendicular","stackLabel":false,"removeDuplicates":"none"})"},
      {"point rotated, along and perpendicular", 0, "\"pointPlacementMethod\":1," + rotation + R"(,"alignmentType":0,"perpendicularToAngle":true})", false,
       R"({"labelPlacement":"ovraServerPointLabelPlacementCenterCenter","deconflictionStrategy":"static","textLayout":"perpendicular","stackLabel":false,"removeDuplicates":"none"})"},
      {"point rotated, type 1 with the old flag", 0, "\"pointPlacementMethod\":1," + rotation + R"(,"alignmentType":1,"alignLabelToAngle":true})", false,
       R"({"labelPlacement":"ovraServerPointLabelPlacementCenterCenter","deconflictionStrategy":"static","textLayout":"horizontal","stackLabel":false,"removeDuplicates":"none"})"},
      {"point rotation without field", 0, R"("pointPlacementMethod":1,"rotationProperties":{"type":"CIMCorvaneRotationProperties","enable":true})", true,
       R"({"labelPlacement":"ovraServerPointLabelPlacementCenterCenter","deconflictionStrategy":"static","stackLabel":false,"removeDuplicates":"none"})"},
      {"line offset side 1", 1, R"("linePlacementMethod":5,"lineOffsetSide":1)", false,
       R"({"labelPlacement":"ovraServerLinePlacementAboveAlong","textLayout":"straight","deconflictionStrategy":"dynamic","allowOverrun":false,"repeatLabel":false,"lineConnection":"none","multiPart":"labelPerFeature","stackLabel":false,"removeDuplicates":"none"})"},
      {"line offset side 4", 1, R"("linePlacementMethod":5,"lineOffsetSide":4,"offsetDistance":2.0,"offsetDistanceUnit":3)", true,
       R"({"lineOrientation":"direction","labelPlacement":"ovraServerLinePlacementBelowAlong","textLayout":"straight","deconflictionStrategy":"dynamic","allowOverrun":false,"repeatLabel":false,"lineConnection":"none","multiPart":"labelPerFeature","offsetDistance":2.0,"stackLabel":false,"removeDuplicates":"none"})"},
      {"line side 0", 1, R"("linePlacementMethod":5,"lineOffsetSide":0,"offsetDistance":1,"offsetDistanceUnit":3)", true,
       R"({"lineOrientation":"unconstrained","labelPlacement":"ovraServerLinePlacementAboveAlong","textLayout":"straight","deconflictionStrategy":"dynamic","allowOverrun":false,"repeatLabel":false,"lineConnection":"none","multiPart":"labelPerFeature","stackLabel":false,"removeDuplicates":"none"})"},
      {"line centred at end", 1, R"("linePlacementMethod":1,"alongLinePosition":{"type":"CIMCorvaneAlongLinePosition","position":3},"offsetDistance":5,"connectLines":true,"lineConnectionType":1)", true,
       R"({"labelPlacement":"ovraServerLinePlacementCenterEnd","textLayout":"straight","deconflictionStrategy":"static","lineConnection":"unambiguousLabels","stackLabel":false,"removeDuplicates":"none"})"},
      {"line before, below", 1, R"("linePlacementMethod":6,"lineOffsetSide":2,"alongLinePosition":{"type":"CIMCorvaneAlongLinePosition","position":1},"multiPartOption":2,"offsetDistance":1,"alignToLineDirection":true)", true,
       R"({"labelPlacement":"ovraServerLinePlacementBelowBefore","textLayout":"followFeature","deconflictionStrategy":"static","lineConnection":"none","multiPart":"labelPerSegment","textOrientation":"direction","stackLabel":false,"removeDuplicates":"none"})"},
      {"line kept, repeated in inches", 1, R"("linePlacementMethod":9,"neverRemoveLabel":true,"repeatLabel":true,"repeatDistance":3,"repeatDistanceUnit":2,"multiPartOption":9,"offsetDistance":1)", false,
       R"({"labelPlacement":"ovraServerLinePlacementAboveAlong","textLayout":"horizontal","deconflictionStrategy":"dynamicNeverRemove","allowOverrun":true,"repeatLabel":true,"repeatLabelDistance":216.0,"lineConnection":"none","multiPart":"labelPerPart","stackLabel":false,"removeDuplicates":"none"})"},
      {"polygon", 2, R"("labelLargestPart":true,"allowOverrun":true,"fixedPosition":true,"boundaryWeight":500,"removeDuplicates":true,"removeDuplicatesDistance":10,"removeDuplicatesDistanceUnit":0,"allowLabelOverlap":true)", true,
       R"({"labelPlacement":"ovraServerPolygonPlacementAlwaysHorizontal","multiPart":"labelLargest","allowOverrun":true,"deconflictionStrategy":"static","repeatLabel":false,"allowOverlapOfFeatureBoundary":"avoid","stackLabel":false,"removeDuplicates":"all","removeDuplicatesDistance":216.0,"allowOverlapOfLabel":"allow"})"},
      {"polygon kept, default pair", 2, R"("neverRemoveLabel":true,"featureWeight":1000,)" + Stacking(pair), true,
       R"({"labelPlacement":"ovraServerPolygonPlacementAlwaysHorizontal","multiPart":"labelPerPart","allowOverrun":false,"deconflictionStrategy":"dynamicNeverRemove","repeatLabel":false,"allowOverlapOfFeatureInterior":"exclude","stackLabel":true,"stackAlignment":"textSymbol","removeDuplicates":"none","stackRowLength":24})"},
      {"comma before", 2, Stacking(Separator(" ", false, false, true) + "," + Separator(",", true, false, false), 1), true,
       R"({"labelPlacement":"ovraServerPolygonPlacementAlwaysHorizontal","multiPart":"labelPerPart","allowOverrun":false,"deconflictionStrategy":"dynamic","repeatLabel":false,"stackLabel":true,"stackAlignment":"dynamic","removeDuplicates":"none","stackRowLength":24,"stackSeparators":[{"separator":" "},{"separator":",","visible":true,"breakPosition":"before"}]})"},
      {"pair and more", 2, Stacking(pair + "," + Separator(":", true, true, false) + "," + Separator("?", true, true, false)), true,
       R"({"labelPlacement":"ovraServerPolygonPlacementAlwaysHorizontal","multiPart":"labelPerPart","allowOverrun":false,"deconflictionStrategy":"dynamic","repeatLabel":false,"stackLabel":true,"stackAlignment":"textSymbol","removeDuplicates":"none","stackRowLength":24,"stackSeparators":[{"separator":" "},{"separator":",","visible":true},{"separator":":","visible":true,"forced":true,"breakPosition":"before"},{"separator":"?","visible":true,"forced":true,"breakPosition":"before"}]})"},
      {"long, empty and repeated separators", 2, Stacking(Separator("<>", false, false, true) + "," + Separator("", false, false, true) + "," + Separator(";", false, false, true) + "," + Separator(";", false, false, true)), true,
       R"({"labelPlacement":"ovraServerPolygonPlacementAlwaysHorizontal","multiPart":"labelPerPart","allowOverrun":false,"deconflictionStrategy":"dynamic","repeatLabel":false,"stackLabel":true,"stackAlignment":"textSymbol","removeDuplicates":"none","stackRowLength":24,"stackSeparators":[{"separator":";"},{"separator":";"}]})"},
      {"only a long separator", 2, Stacking(Separator("<>", false, false, true)), true,
       R"({"labelPlacement":"ovraServerPolygonPlacementAlwaysHorizontal","multiPart":"labelPerPart","allowOverrun":false,"deconflictionStrategy":"dynamic","repeatLabel":false,"stackLabel":true,"stackAlignment":"textSymbol","removeDuplicates":"none","stackRowLength":24,"stackSeparators":[]})"},
      {"separator mode 1", 2, R"("stackSeparatorMode":1,)" + Stacking(pair), true,
       R"({"labelPlacement":"ovraServerPolygonPlacementAlwaysHorizontal","multiPart":"labelPerPart","allowOverrun":false,"deconflictionStrategy":"dynamic","repeatLabel":false,"stackLabel":true,"stackAlignment":"textSymbol","removeDuplicates":"none","stackRowLength":24,"stackSeparators":[{"separator":" "}]})"},
      {"stacking, plain", 2, R"("removeDuplicates":true,"removeDuplicatesDistance":310,"removeDuplicatesDistanceUnit":3,)" + Stacking(pair), false,
       R"({"labelPlacement":"ovraServerPolygonPlacementAlwaysHorizontal","multiPart":"labelPerPart","allowOverrun":false,"deconflictionStrategy":"dynamic","repeatLabel":false,"stackLabel":true,"stackAlignment":"textSymbol","removeDuplicates":"all","removeDuplicatesDistance":310.0})"},
  };
  // Distances go through the point conversion: a repeat of 3 inches is written as 216.0, and a
  // duplicate distance of 10 in unit 0 takes the fallback 216.0. neverRemoveLabel gives
  // "dynamicNeverRemove" for all three geometries. Without it, a polygon is "static" when
  // fixedPosition is set and "dynamic" otherwise.
  for (const PlacementCase& c : cases) EXPECT_EQ(c.expected, Corvane(c.kind, c.members, c.extended)) << c.label;
  // An unknown feature type fails as in the standard writer, with E_UNEXPECTED and an untouched
  // object. It stands outside the table because the loop expects S_OK.
  EXPECT_EQ("{}", Corvane(3, "", true, E_UNEXPECTED));
}

}  // namespace
}  // namespace ovra
