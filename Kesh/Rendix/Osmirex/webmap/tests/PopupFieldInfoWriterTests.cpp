// Popup field infos, related-records sort fields and the standard shape field names in popup texts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LayerExportTestSupport.h"
#include "webmap/PopupFieldInfoWriter.h"

namespace {

using namespace webmaptest;
using Kesh::JSONWrapper::JSONObj;

// Feeds hand-written field lists, sort entries and texts to the popup field writers and compares
// the resulting JSON as exact text, so member order counts as well as content. The field cases
// read one shared set of field descriptions, parsed again for each case, and hand it to the writer
// through a context that points at locals of the test body. Those locals must therefore outlive
// the call, and results are read back through the same target object the context was given. Sort
// fields and shape field names have their own case tables, which need no context.
JSONObj NewObject() { return JSONObj(ovra::CreateJSONObject().get()); }

// Each entry brings out a different branch: POP has a rounding value of 2 and gets "places":2,
// AREA has rounding option 1 and gets no places, and NEG has a negative rounding value. AREA's
// empty alias makes the label fall back to the field name. HIDDEN carries neither a read-only flag
// nor a number format. Several expected texts below depend on these values, so a change here means
// changing them too.
const wchar_t kDescriptions[] =
    LR"([{"type":"CIMFieldDescription","fieldName":"POP","alias":"Population","visible":true,"readOnly":false,)"
    LR"("numberFormat":{"type":"CIMNumericFormat","roundingOption":0,"roundingValue":2,"useSeparator":true}},)"
    LR"({"type":"CIMFieldDescription","fieldName":"AREA","alias":"","visible":true,"readOnly":true,)"
    LR"("numberFormat":{"type":"CIMNumericFormat","roundingOption":1,"roundingValue":3,"useSeparator":false}},)"
    LR"({"type":"CIMFieldDescription","fieldName":"NEG","alias":"Neg","visible":true,"readOnly":false,)"
    LR"("numberFormat":{"type":"CIMNumericFormat","roundingOption":0,"roundingValue":-1,"useSeparator":true}},)"
    LR"({"type":"CIMFieldDescription","fieldName":"HIDDEN","alias":"Hidden","visible":false}])";

ComPtr<IArrayOfCIMFieldDescription> Descriptions() {
  // The bare array is wrapped in a feature table so that it can be parsed as a definition and
  // taken out through the table's getter. If parsing fails the result stays null, which the
  // callers assert on.
  auto table = ReadCIM<ICIMDisplayTableDefinition>(std::wstring(LR"({"type":"CIMFeatureTable","fieldDescriptions":)") +
                                                   kDescriptions + L"}");
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  if (table) table->get_FieldDescriptions(&descriptions);
  return descriptions;
}

struct FieldCase {
  // Becomes part of the gtest test name, so it may hold letters and digits but no spaces or
  // punctuation.
  const char* label;
  std::vector<std::wstring> fields;
  bool wholePopup;
  ovra::PopupRelationshipIds ids;
  std::vector<std::wstring> excluded;
  const wchar_t* json;      // the "fieldInfos" written; null: none
  // These are the entries as they stood in the input list, not the web names:
  // "relationships/Owns/NAME/count" is returned unchanged although the JSON says
  // "relationships/3/NAME".
  const wchar_t* returned;  // the list entries returned, joined by ","
};

class PopupFieldInfos : public testing::TestWithParam<FieldCase> {};

TEST_P(PopupFieldInfos, WritesTheList) {
  const auto descriptions = Descriptions();
  ASSERT_TRUE(descriptions);
  ovra::PopupTableMediaInfo table;
  table.fields = GetParam().fields;
  ovra::PopupTableMediaInfo defaults;
  defaults.fields = GetParam().fields;
  ovra::PopupFieldContext context;
  // A whole-popup case has no table element, so the list can reach the writer only through the
  // defaults. In the other cases both pointers carry the same list.
  context.tableMediaInfo = GetParam().wholePopup ? nullptr : &table;
  context.defaultTableMediaInfo = &defaults;
  context.wholePopup = GetParam().wholePopup;
  context.fieldDescriptions = descriptions.get();
  context.relationshipIds = GetParam().ids;
  context.excludedNames.insert(GetParam().excluded.begin(), GetParam().excluded.end());
  JSONObj target = NewObject();
  context.target = target;
  const std::vector<std::wstring> written = ovra::WritePopupFieldInfos(context);
  std::wstring joined;
  // The separator goes in front of every name but the first, so no entries give an empty string
  // and two give "POP,AREA".
  for (const std::wstring& name : written) joined += (joined.empty() ? L"" : L",") + name;
  EXPECT_EQ(joined, GetParam().returned);
  // A null expectation means the member must be absent altogether, which differs from the "[]"
  // that other cases expect.
  if (!GetParam().json) {
    EXPECT_FALSE(target.GetArray(L"fieldInfos"));
    return;
  }
  // The whole target is serialized, so a stray extra member fails the case too. A missing array
  // gives an empty string here, which cannot equal the expected text.
  EXPECT_EQ(target.GetArray(L"fieldInfos") ? JSONObj(target).ToJSONString().str() : L"",
            std::wstring(L"{\"fieldInfos\":") + GetParam().json + L"}");
}

// For a related field the relationship name is swapped for its id and a trailing statistic is
// split off: with Owns = 3, "relationships/Owns/NAME/count" becomes field "relationships/3/NAME"
// with "statisticType":"count". An unknown or negative id drops the entry from both the JSON and
// the returned list. The last two cases differ in the whole-popup flag alone: an empty list writes
// nothing for a table element but "[]" for the whole popup.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopupFieldInfos,
    testing::Values(
        FieldCase{"FormatsLabelsAndEditability", {L"POP", L"AREA"}, false, {}, {},
                  LR"([{"fieldName":"POP","isEditable":true,"format":{"places":2,"digitSeparator":true},"visible":true,"label":"Population"},)"
                  LR"({"fieldName":"AREA","isEditable":false,"format":{"digitSeparator":false},"visible":true,"label":"AREA"}])",
                  L"POP,AREA"},
        FieldCase{"RepeatedFieldOnce", {L"POP", L"POP"}, false, {}, {},
                  LR"([{"fieldName":"POP","isEditable":true,"format":{"places":2,"digitSeparator":true},"visible":true,"label":"Population"}])",
                  L"POP"},
        FieldCase{"UnknownFieldStillWritten", {L"NAME"}, false, {}, {}, LR"([{"fieldName":"NAME","visible":true,"label":"NAME"}])",
                  L"NAME"},
        FieldCase{"ExpressionWithoutLabel", {L"expression/e0"}, false, {}, {}, LR"([{"fieldName":"expression/e0","visible":true}])",
                  L"expression/e0"},
        FieldCase{"ExcludedNameSkipped", {L"expression/e0", L"POP"}, false, {}, {L"expression/e0"},
                  LR"([{"fieldName":"POP","isEditable":true,"format":{"places":2,"digitSeparator":true},"visible":true,"label":"Population"}])",
                  L"POP"},
        FieldCase{"RelationshipsPrefixAlone", {L"relationships/"}, false, {}, {},
                  LR"([{"fieldName":"relationships/","visible":true,"label":"relationships/"}])", L"relationships/"},
        FieldCase{"RelatedFieldById", {L"relationships/Owns/NAME/count"}, false, {{L"Owns", 3}}, {},
                  LR"([{"fieldName":"relationships/3/NAME","visible":true,"label":"NAME","statisticType":"count"}])",
                  L"relationships/Owns/NAME/count"},
        FieldCase{"RelatedFieldWithoutIdSkipped", {L"relationships/Gone/NAME", L"POP"}, false, {{L"Owns", 3}}, {},
                  LR"([{"fieldName":"POP","isEditable":true,"format":{"places":2,"digitSeparator":true},"visible":true,"label":"Population"}])",
                  L"POP"},
        FieldCase{"NegativeIdSkipped", {L"relationships/Owns/NAME"}, false, {{L"Owns", -1}}, {}, L"[]", L""},
        FieldCase{"ShapeFieldStandardized", {L"Shape_Area"}, false, {}, {},
                  LR"([{"fieldName":"Shape__Area","visible":true,"label":"Shape_Area"}])", L"Shape_Area"},
        // HIDDEN has no read-only flag to read: not editable.
        FieldCase{"WholePopupAllHidden", {L"POP", L"HIDDEN"}, true, {}, {},
                  LR"([{"fieldName":"POP","isEditable":true,"format":{"places":2,"digitSeparator":true},"visible":false,"label":"Population"},)"
                  LR"({"fieldName":"HIDDEN","isEditable":false,"visible":false,"label":"Hidden"}])",
                  L"POP,HIDDEN"},
        FieldCase{"NegativeRoundingNoPlaces", {L"NEG"}, false, {}, {},
                  LR"([{"fieldName":"NEG","isEditable":true,"format":{"digitSeparator":true},"visible":true,"label":"Neg"}])",
                  L"NEG"},
        FieldCase{"EmptyListWritesNothing", {}, false, {}, {}, nullptr, L""},
        FieldCase{"WholePopupEmptyList", {}, true, {}, {}, L"[]", L""}),
    [](const testing::TestParamInfo<FieldCase>& info) { return info.param.label; });

// The parameterized suite is registered as Cases/PopupFieldInfos, so this plain test can use the
// bare name with a different fixture. A test filter on the bare name does not reach the
// parameterized cases.
TEST(PopupFieldInfos, NoTargetOrNoTableWritesNothing) {
  ovra::PopupFieldContext context;
  EXPECT_TRUE(ovra::WritePopupFieldInfos(context).empty());
  JSONObj target = NewObject();
  context.target = target;
  EXPECT_TRUE(ovra::WritePopupFieldInfos(context).empty());
  // With a target but no table, not even an empty "fieldInfos" may be left behind.
  EXPECT_EQ(target.GetMemberCount(), 0);
}

// The popup's own field descriptions: a non-empty label replaces the alias, a format replaces the field's;
// date formats by their web name, none for an empty pattern or one of no web layout.
TEST(PopupFieldInfos, PopupLabelsAndDateFormats) {
  auto table = ReadCIM<ICIMDisplayTableDefinition>(
      LR"({"type":"CIMFeatureTable","fieldDescriptions":[)"
      LR"({"type":"CIMFieldDescription","fieldName":"POP","alias":"Population","visible":true,"readOnly":false,)"
      LR"("numberFormat":{"type":"CIMNumericFormat","roundingOption":0,"roundingValue":2,"useSeparator":true}},)"
      LR"({"type":"CIMFieldDescription","fieldName":"BUILT","alias":"Built","visible":true,"readOnly":true,)"
      LR"("numberFormat":{"type":"CIMDateFormat","formatString":"MM/dd/yyyy"}},)"
      LR"({"type":"CIMFieldDescription","fieldName":"WEEK","alias":"Week","visible":true,"readOnly":true,)"
      LR"("numberFormat":{"type":"CIMDateFormat","formatString":"yyyy-ww"}},)"
      LR"({"type":"CIMFieldDescription","fieldName":"SEEN","alias":"Seen","visible":true,"readOnly":true,)"
      LR"("numberFormat":{"type":"CIMDateFormat","formatString":""}}]})");
  // POP changes the label and leaves the format alone, BUILT does the reverse with an empty label,
  // and NAME describes something the table does not have.
  auto popup = ReadCIM<ICIMPopupInfo>(
      LR"({"type":"CIMPopupInfo","fieldDescriptions":[)"
      LR"({"type":"CIMPopupFieldDescription","fieldName":"POP","label":"People"},)"
      LR"({"type":"CIMPopupFieldDescription","fieldName":"BUILT","label":"",)"
      LR"("format":{"type":"CIMDateFormat","formatString":"d/M/yyyy h:mm tt"}},)"
      LR"({"type":"CIMPopupFieldDescription","fieldName":"NAME","label":"No field of the layer"}]})");
  ASSERT_TRUE(table);
  ASSERT_TRUE(popup);
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  table->get_FieldDescriptions(&descriptions);
  ComPtr<IArrayOfCIMPopupFieldDescription> own;
  popup->get_FieldDescriptions(&own);
  ASSERT_TRUE(descriptions);
  ASSERT_TRUE(own);
  ovra::PopupFieldContext context;
  // The bound matches the three descriptions in the popup text above and has to change with them.
  for (LONG i = 0; i < 3; ++i) {
    ComPtr<ICIMPopupFieldDescription> item;
    BString name;
    ASSERT_EQ(own->get_Item(i, &item), S_OK);
    item->get_FieldName(name.Out());
    context.popupFieldDescriptions.emplace(name.str(), item);
  }
  ovra::PopupTableMediaInfo fields;
  fields.fields = {L"POP", L"BUILT", L"WEEK", L"SEEN", L"NAME"};
  context.tableMediaInfo = &fields;
  context.fieldDescriptions = descriptions.get();
  JSONObj target = NewObject();
  context.target = target;
  ovra::WritePopupFieldInfos(context);
  // POP keeps its numeric format because its popup description has none. BUILT keeps the alias
  // "Built" but takes the day-first pattern with time from the popup. NAME has no field behind it,
  // so it gets no "isEditable", and its label is the field name rather than the popup's label.
  EXPECT_EQ(target.ToJSONString().str(),
            LR"({"fieldInfos":[)"
            LR"({"fieldName":"POP","isEditable":true,"format":{"places":2,"digitSeparator":true},"visible":true,"label":"People"},)"
            LR"({"fieldName":"BUILT","isEditable":false,"format":{"dateFormat":"shortDateLEShortTime"},"visible":true,"label":"Built"},)"
            LR"({"fieldName":"WEEK","isEditable":false,"visible":true,"label":"Week"},)"
            LR"({"fieldName":"SEEN","isEditable":false,"visible":true,"label":"Seen"},)"
            LR"({"fieldName":"NAME","visible":true,"label":"NAME"}]})");

  // Without the popup's own description the field's date format is written.
  context.popupFieldDescriptions.clear();
  // The context holds a pointer to this struct, so replacing the list here is enough for the next
  // call to see it.
  fields.fields = {L"BUILT"};
  // A fresh target keeps the five entries of the first call out of the count below.
  JSONObj plain = NewObject();
  context.target = plain;
  ovra::WritePopupFieldInfos(context);
  EXPECT_EQ(plain.GetArray(L"fieldInfos").GetCount(), 1);
  EXPECT_EQ(plain.GetArray(L"fieldInfos").GetObj(0).GetNestedString(L"format.dateFormat").str(), L"shortDate");
}

struct OrderCase {
  const char* label;
  std::vector<ovra::PopupSortEntry> entries;
  const wchar_t* json;  // the target after the call
};

class OrderByFields : public testing::TestWithParam<OrderCase> {};

TEST_P(OrderByFields, KeepsAscAndDesc) {
  JSONObj target = NewObject();
  // The same id map serves each case, so "Owns" resolves to 3 and "Gone" is unknown.
  ovra::WriteOrderByFields(target, &GetParam().entries, {{L"Owns", 3}});
  EXPECT_EQ(target.ToJSONString().str(), GetParam().json);
}

// Order words are matched without regard to case but in full, so "Desc" is written as "desc" while
// "ascending" drops its entry. A related field of an unknown relationship keeps its text here,
// whereas the field infos skip it. When no entry remains the member is not written at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrderByFields,
    testing::Values(OrderCase{"CapitalsLowered", {{L"NAME", L"ASC"}, {L"POP", L"Desc"}},
                              LR"({"orderByFields":[{"field":"NAME","order":"asc"},{"field":"POP","order":"desc"}]})"},
                    OrderCase{"OtherWordsAndEmptiesDropped", {{L"NAME", L"ascending"}, {L"", L"asc"}, {L"POP", L""}}, L"{}"},
                    OrderCase{"RelatedFieldInWebForm", {{L"relationships/Owns/NAME", L"asc"}},
                              LR"({"orderByFields":[{"field":"relationships/3/NAME","order":"asc"}]})"},
                    OrderCase{"UnknownRelationshipKept", {{L"relationships/Gone/NAME", L"desc"}},
                              LR"({"orderByFields":[{"field":"relationships/Gone/NAME","order":"desc"}]})"},
                    OrderCase{"NoEntries", {}, L"{}"}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.label; });

struct StandardCase {
  const wchar_t* text;
  // True replaces just the names that stand in braces, as in popup titles; false replaces bare
  // names, as in expressions.
  bool braces;
  const wchar_t* expected;
};

TEST(StandardizeShapeFieldNames, ReplacesTheUnderscoreForms) {
  // The already standard text checks that a second pass changes nothing: "Shape_Area" does not
  // occur inside "Shape__Area".
  const StandardCase cases[] = {
      {L"", true, L""},
      {L"No field here", true, L"No field here"},
      {L"Area {Shape_Area}, length {Shape_Length}", true, L"Area {Shape__Area}, length {Shape__Length}"},
      {L"Shape_Area stays bare, {Shape_Area} braced", true, L"Shape_Area stays bare, {Shape__Area} braced"},
      {L"$feature.Shape_Area / $feature.Shape_Length", false, L"$feature.Shape__Area / $feature.Shape__Length"},
      {L"{Shape__Area} already standard", true, L"{Shape__Area} already standard"},
  };
  for (const StandardCase& c : cases)
    EXPECT_EQ(ovra::StandardizeShapeFieldNames(c.text, c.braces), c.expected) << ole::ToUtf8(c.text);
}

}  // namespace
