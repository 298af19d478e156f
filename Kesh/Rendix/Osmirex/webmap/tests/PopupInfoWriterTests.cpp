// The popup info writer: element order, the media and element kinds, popup-level field infos and
// expression infos, the disable flag of layers and tables, slot 6 of the layer helper, and web popups read
// by the import and written back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/DataConnectionData.h>
#include <Mervel/JSONDeserializerRendix.h>

#include "TestSupport.h"

#include "LayerExportTestSupport.h"
#include "webmap/JSONLayerHelper.h"
#include "webmap/PopupInfoWriter.h"

namespace {

using namespace webmaptest;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Builds CIM popups from small pieces of JSON text, runs the popup writers on them and checks the
// web JSON that comes out. Media entries are composed into a list, the list into a popup, and the
// popup is written into a fresh object whose elements can be condensed to one line for comparison.
// The first half calls the content writer directly, without a converter. The second half goes
// through the layer, table, layer-helper and data-source entry points, which also decide whether a
// popup and its disable flag are written at all.
JSONObj NewObject() { return JSONObj(ovra::CreateJSONObject().get()); }

// Takes the members without outer braces. The comma is added only for non-empty text, so an empty
// argument gives a valid popup that holds nothing but its type.
ComPtr<ICIMPopupInfo> Popup(const std::wstring& members) {
  return ReadCIM<ICIMPopupInfo>(L"{\"type\":\"CIMPopupInfo\"" + (members.empty() ? L"" : L"," + members) + L"}");
}

// The extra text is appended as ready-made JSON members, without escaping.
// Media(L"CIMTextMediaInfo", 0, 1) gives {"type":"CIMTextMediaInfo","row":0,"column":1}.
std::wstring Media(const std::wstring& type, LONG row, LONG column, const std::wstring& more = L"") {
  return L"{\"type\":\"" + type + L"\",\"row\":" + std::to_wstring(row) + L",\"column\":" + std::to_wstring(column) +
         (more.empty() ? L"" : L"," + more) + L"}";
}

// Returns a member without outer braces, so it can be joined to others by a comma before it is
// parsed. The entry order is kept, and it matters for entries that share a row and column.
std::wstring MediaList(const std::vector<std::wstring>& entries) {
  std::wstring text = L"\"mediaInfos\":[";
  for (size_t i = 0; i < entries.size(); ++i) text += (i ? L"," : L"") + entries[i];
  return text + L"]";
}

// Passes no field descriptions, so fields written through this helper have their own name as
// label. Tests that need descriptions call the writer themselves.
JSONObj Write(ICIMPopupInfo* popup, const ovra::PopupRelationshipIds& ids = {},
              const ovra::PopupTableMediaInfo* defaults = nullptr) {
  JSONObj popupInfo = NewObject();
  // An EXPECT is needed because gtest's fatal ASSERT macros return without a value and do not
  // compile in a function that returns one.
  EXPECT_EQ(S_OK, ovra::WritePopupContent(nullptr, popup, nullptr, popupInfo, &ids, nullptr, defaults));
  return popupInfo;
}

// The "type" of each element, with its "text" or "title" where it has one.
std::wstring Elements(const JSONObj& popupInfo) {
  // An element with neither a text nor a title of its own contributes just its type, so the result
  // can read "text:a,attachments". Media titles sit one level deeper and do not show up here.
  std::wstring text;
  popupInfo.GetArray(L"popupElements").ForEachObject([&](const JSONObj& element) {
    std::wstring name = element.GetString(L"text").str();
    if (name.empty()) name = element.GetString(L"title").str();
    text += (text.empty() ? L"" : L",") + element.GetString(L"type").str() + (name.empty() ? L"" : L":" + name);
  });
  return text;
}

// The unnamed namespace keeps this type apart from the struct of the same name in the field info
// tests.
struct OrderCase {
  const char* label;
  std::vector<std::wstring> media;
  const wchar_t* elements;
};

class PopupElementOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(PopupElementOrder, ByRowThenColumn) {
  auto popup = Popup(MediaList(GetParam().media));
  ASSERT_TRUE(popup);
  EXPECT_EQ(Elements(Write(popup.get())), GetParam().elements);
}

// The text goes into the JSON unescaped, so it must not contain quotes or backslashes.
std::wstring TextAt(const wchar_t* text, LONG row, LONG column) {
  return Media(L"CIMTextMediaInfo", row, column, std::wstring(L"\"text\":\"") + text + L"\"");
}
// Display type 2 is written as "list". Its row and column are both 0, which the ordering cases
// rely on.
const std::wstring kListAttachments = Media(L"CIMAttachmentsMediaInfo", 0, 0, L"\"displayType\":2");

// In the mixed case the list-style entry comes first in the list but shares place (0,0) with "a",
// so it follows it: "z" in row -1, then "a", the attachments, and "b" in column 1. The preview
// entry sorts purely by place, which puts it ahead of the text in column 1 although it is listed
// later.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopupElementOrder,
    testing::Values(
        OrderCase{"RowsThenColumns", {TextAt(L"c", 1, 0), TextAt(L"b", 0, 1), TextAt(L"a", 0, 0)}, L"text:a,text:b,text:c"},
        OrderCase{"EqualPlacesKeepListOrder", {TextAt(L"a", 0, 0), TextAt(L"b", 0, 0)}, L"text:a,text:b"},
        // A list-style attachments entry among positioned ones: after the entries of its own place.
        OrderCase{"ListAttachmentsAfterItsPlace",
                  {kListAttachments, TextAt(L"b", 0, 1), TextAt(L"a", 0, 0), TextAt(L"z", -1, 0)},
                  L"text:z,text:a,attachments,text:b"},
        OrderCase{"PreviewAttachmentsPlacedAsAny",
                  {TextAt(L"a", 0, 1), Media(L"CIMAttachmentsMediaInfo", 0, 0, L"\"displayType\":0")},
                  L"attachments,text:a"}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.label; });

TEST(PopupElementOrder, ManyListAttachmentsStayWithinTheVector) {
  std::vector<std::wstring> media;
  // Every third entry is a list-style attachment in rows 0 to 3; the texts spread over rows 0 to
  // 12 and columns 0 to 4. With so few places for 2000 entries there are many ties, and an
  // inconsistent comparison may show its effect only on a long list.
  for (int i = 0; i < 2000; ++i)
    media.push_back(i % 3 ? TextAt(L"t", (i * 7919) % 13, i % 5) : Media(L"CIMAttachmentsMediaInfo", i % 4, 0, L"\"displayType\":2"));
  auto popup = Popup(MediaList(media));
  ASSERT_TRUE(popup);
  const JSONObj popupInfo = Write(popup.get());
  // Equal counts show that ordering neither loses nor adds an entry; the order itself is left to
  // the small cases.
  EXPECT_EQ(popupInfo.GetArray(L"popupElements").GetCount(), 2000);
}

TEST(PopupContent, KeysInOrderAndTheFirstTextAsDescription) {
  // Braced shape names in the title are standardized on the way out. The first text serves as the
  // description and still stays in the elements. Two attachment entries give two elements but a
  // single "showAttachments", and without a display type they are written as "preview".
  auto popup = Popup(L"\"title\":\"{NAME} of {Shape_Area}\"," +
                     MediaList({TextAt(L"<b>First</b>", 0, 0), TextAt(L"Second", 1, 0),
                                Media(L"CIMAttachmentsMediaInfo", 2, 0), Media(L"CIMAttachmentsMediaInfo", 3, 0)}));
  ASSERT_TRUE(popup);
  EXPECT_EQ(Write(popup.get()).ToJSONString().str(),
            LR"({"title":"{NAME} of {Shape__Area}","mediaInfos":[],"description":"<b>First</b>","showAttachments":true,)"
            LR"("popupElements":[{"text":"<b>First</b>","type":"text"},{"text":"Second","type":"text"},)"
            LR"({"displayType":"preview","type":"attachments"},{"displayType":"preview","type":"attachments"}],)"
            LR"("fieldInfos":[],"expressionInfos":[]})");
}

TEST(PopupContent, HtmlOnlyTitleAndTextAreLeftEmpty) {
  auto popup = Popup(L"\"title\":\"<b></b>\"," + MediaList({TextAt(L"<p> </p>", 0, 0)}));
  ASSERT_TRUE(popup);
  const JSONObj popupInfo = Write(popup.get());
  EXPECT_TRUE(popupInfo.GetString(L"title").IsEmpty());
  // Reading a string cannot tell an empty value from a missing one, so the variant type is checked
  // as well: the description has to be present as an empty string.
  EXPECT_EQ(popupInfo.GetValue(L"description").vt, VT_BSTR);
  EXPECT_TRUE(popupInfo.GetString(L"description").IsEmpty());
}

struct ElementCase {
  const char* label;
  // A single media entry, so the expected array holds one element, or none when the entry is
  // dropped.
  std::wstring media;
  const wchar_t* elements;  // "popupElements" written
};

class PopupElementKinds : public testing::TestWithParam<ElementCase> {};

TEST_P(PopupElementKinds, WritesTheElement) {
  auto popup = Popup(MediaList({GetParam().media}));
  ASSERT_TRUE(popup);
  // Owns has a usable id and Broken a negative one, so the cases can tell a bad id from a name
  // that is not in the map.
  const JSONObj popupInfo = Write(popup.get(), {{L"Owns", 3}, {L"Broken", -1}});
  // The array is put into a holder object because only it is to be compared; the other popup
  // members are left out. A missing array turns into an empty string and fails, since even a
  // dropped element expects "[]".
  EXPECT_EQ(JSONObj(popupInfo).GetArray(L"popupElements") ? [&] {
    JSONObj holder = NewObject();
    holder.AddProperty(L"popupElements", popupInfo.GetArray(L"popupElements"));
    return holder.ToJSONString().str();
  }() : L"", std::wstring(L"{\"popupElements\":") + GetParam().elements + L"}");
}

// Refresh rate 90 with unit 2 becomes an interval of 1.5, that is 90 / 60, and a negative rate
// leaves the interval out. The relationship id is written as the string "3", not as a number. In
// the fields element the title loses its markup, and the field listed twice is written once.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopupElementKinds,
    testing::Values(
        ElementCase{"RelationshipIdAsText",
                    Media(L"CIMRelationshipMediaInfo", 0, 0,
                          LR"("relationshipName":"Owns","title":"{Shape_Length}","description":"d","displayCount":5,"orderByFields":[{"field":"NAME","order":"DESC"}])"),
                    LR"([{"title":"{Shape__Length}","description":"d","relationshipId":"3","displayCount":5,"displayType":"list","orderByFields":[{"field":"NAME","order":"desc"}],"type":"relationship"}])"},
        ElementCase{"UnknownRelationshipDropped", Media(L"CIMRelationshipMediaInfo", 0, 0, LR"("relationshipName":"Gone")"), L"[]"},
        ElementCase{"NegativeRelationshipDropped", Media(L"CIMRelationshipMediaInfo", 0, 0, LR"("relationshipName":"Broken")"), L"[]"},
        ElementCase{"ExpressionAsDictionary",
                    Media(L"CIMExpressionMediaInfo", 0, 0, LR"("expressionInfo":{"expression":"return {}","title":"T"})"),
                    LR"([{"expressionInfo":{"expression":"return {}","title":"T","returnType":"dictionary"},"type":"expression"}])"},
        ElementCase{"EmptyExpressionDropped", Media(L"CIMExpressionMediaInfo", 0, 0, LR"("expressionInfo":{"title":"T"})"), L"[]"},
        ElementCase{"ImageAsMedia",
                    Media(L"CIMImageMediaInfo", 0, 0, LR"("title":"I","sourceURL":"https://h/i.png","refreshRate":90,"refreshRateUnit":2)"),
                    LR"([{"mediaInfos":[{"type":"image","title":"I","caption":"","value":{"sourceURL":"https://h/i.png"},"refreshInterval":1.5}],"type":"media"}])"},
        ElementCase{"NegativeRefreshLeftOut",
                    Media(L"CIMImageMediaInfo", 0, 0, LR"("title":"I","refreshRate":-5)"),
                    LR"([{"mediaInfos":[{"type":"image","title":"I","caption":"","value":{}}],"type":"media"}])"},
        ElementCase{"PieChart",
                    Media(L"CIMPieChartMediaInfo", 0, 0, LR"("title":"P","fields":["POP","Shape_Area"])"),
                    LR"([{"mediaInfos":[{"type":"piechart","caption":"","title":"P","value":{"fields":["POP","Shape__Area"],"normalizeField":""}}],"type":"media"}])"},
        ElementCase{"ListAttachments", kListAttachments, LR"([{"displayType":"list","type":"attachments"}])"},
        ElementCase{"FieldsElement",
                    Media(L"CIMTableMediaInfo", 0, 0, LR"("title":"<i>Facts</i>","fields":["POP","POP"])"),
                    LR"([{"title":"Facts","fieldInfos":[{"fieldName":"POP","visible":true,"label":"POP"}],"type":"fields"}])"}),
    [](const testing::TestParamInfo<ElementCase>& info) { return info.param.label; });

TEST(PopupContent, ChartFieldsStandardizedInTheCIMPopup) {
  auto popup = Popup(MediaList({Media(L"CIMBarChartMediaInfo", 0, 0, LR"("fields":["Shape_Area"])")}));
  ASSERT_TRUE(popup);
  // Writing has a side effect on its input: the chart's field names are rewritten in the CIM popup
  // itself. The media must therefore be read back after this call, and a caller that keeps the
  // popup will see the changed names.
  const JSONObj popupInfo = Write(popup.get());
  EXPECT_EQ(popupInfo.GetArray(L"mediaInfos").GetObj(0).GetString(L"type").str(), L"barchart");
  BString media;
  popup->get_MediaInfos(media.Out());
  EXPECT_NE(media.str().find(L"\"Shape__Area\""), std::wstring::npos) << ole::ToUtf8(media.c_str());
}

TEST(PopupContent, PopupFieldInfosFromWrittenFieldsAndDefaults) {
  auto popup = Popup(MediaList({Media(L"CIMTableMediaInfo", 0, 0, LR"("fields":["B","X"])")}));
  ASSERT_TRUE(popup);
  ovra::PopupTableMediaInfo defaults;
  // The element lists B and X, while the defaults say A, X, B. The popup-level list takes its
  // order from the defaults and its membership from what was written, so the result is X, B and A
  // is left out.
  defaults.fields = {L"A", L"X", L"B"};
  const JSONObj popupInfo = Write(popup.get(), {}, &defaults);
  std::wstring names;
  popupInfo.GetArray(L"fieldInfos").ForEachObject([&](const JSONObj& info) {
    names += info.GetString(L"fieldName").str() + L",";
  });
  EXPECT_EQ(names, L"X,B,") << "default order first, only written fields";
}

TEST(PopupContent, WholePopupFieldInfosWithoutAFieldsElement) {
  auto popup = Popup(L"");
  ovra::PopupTableMediaInfo defaults;
  defaults.fields = {L"A"};
  const JSONObj popupInfo = Write(popup.get(), {}, &defaults);
  // With no fields element there are no written names to filter by, so the defaults are listed in
  // full, but marked as not visible.
  EXPECT_EQ(popupInfo.GetArray(L"fieldInfos").GetObj(0).GetBool(L"visible"), VARIANT_FALSE);
}

TEST(PopupContent, ExpressionInfos) {
  // The last two entries lack a name and an expression respectively, and either gap drops the
  // entry. Return type 2 comes out as "number" and 1 as "string". The bare $feature.Shape_Area is
  // standardized although it has no braces.
  auto popup = Popup(
      LR"("expressionInfos":[{"type":"CIMExpressionInfo","name":"n","title":"N","expression":"$feature.Shape_Area","returnType":2},)"
      LR"({"type":"CIMExpressionInfo","name":"s","title":"S","expression":"'a'","returnType":1},)"
      LR"({"type":"CIMExpressionInfo","name":"","expression":"1"},{"type":"CIMExpressionInfo","name":"e","expression":""}])");
  ASSERT_TRUE(popup);
  JSONObj holder = NewObject();
  // Just the expression list is moved into a holder, which keeps the other popup members out of
  // the text comparison.
  holder.AddProperty(L"expressionInfos", Write(popup.get()).GetArray(L"expressionInfos"));
  EXPECT_EQ(holder.ToJSONString().str(),
            LR"({"expressionInfos":[{"expression":"$feature.Shape__Area","title":"N","name":"n","returnType":"number"},)"
            LR"({"expression":"'a'","title":"S","name":"s","returnType":"string"}]})");
}

// The related-records sort order: "relatedRecordsInfo" before the elements whenever the list has entries,
// its "orderByFields" in web form.
TEST(PopupContent, RelatedRecordsSortOrder) {
  // The first two cases separate the list from its content: as soon as the list has an entry,
  // "relatedRecordsInfo" is written, even if "up" or an empty order word then drops the entry.
  // When none survives, "orderByFields" is missing rather than empty. An empty list behaves like
  // no list at all.
  const struct {
    const char* name;
    const wchar_t* order;  // the popup's "relatedRecordsSortOrder"; null: none
    const wchar_t* json;
  } cases[] = {
      {"kept entries", LR"([{"field":"relationships/Owns/NAME","order":"DESC"},{"field":"POP","order":"up"}])",
       LR"({"mediaInfos":[],"relatedRecordsInfo":{"showRelatedRecords":true,"orderByFields":)"
       LR"([{"field":"relationships/3/NAME","order":"desc"}]},"popupElements":[],"fieldInfos":[],"expressionInfos":[]})"},
      {"every entry dropped", LR"([{"field":"POP","order":""}])",
       LR"({"mediaInfos":[],"relatedRecordsInfo":{"showRelatedRecords":true},"popupElements":[],"fieldInfos":[],)"
       LR"("expressionInfos":[]})"},
      {"empty list", L"[]", LR"({"mediaInfos":[],"popupElements":[],"fieldInfos":[],"expressionInfos":[]})"},
      {"none", nullptr, LR"({"mediaInfos":[],"popupElements":[],"fieldInfos":[],"expressionInfos":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto popup = Popup(c.order ? L"\"relatedRecordsSortOrder\":" + std::wstring(c.order) : L"");
    ASSERT_TRUE(popup);
    EXPECT_EQ(Write(popup.get(), {{L"Owns", 3}}).ToJSONString().str(), c.json);
  }
}

// The popup's own field descriptions reach the field infos; the first one of a name wins.
TEST(PopupContent, PopupFieldDescriptionsLabelTheFields) {
  auto table = ReadCIM<ICIMDisplayTableDefinition>(
      LR"({"type":"CIMFeatureTable","fieldDescriptions":[{"type":"CIMFieldDescription","fieldName":"POP",)"
      LR"("alias":"Population","visible":true}]})");
  // The label has three candidates: the alias "Population", "People" and "Second". The expected
  // "People" shows both that the popup beats the table and that the earlier duplicate wins.
  auto popup = Popup(LR"("fieldDescriptions":[{"type":"CIMPopupFieldDescription","fieldName":"POP","label":"People"},)"
                     LR"({"type":"CIMPopupFieldDescription","fieldName":"POP","label":"Second"}])");
  ASSERT_TRUE(table);
  ASSERT_TRUE(popup);
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  table->get_FieldDescriptions(&descriptions);
  ovra::PopupTableMediaInfo defaults;
  defaults.fields = {L"POP"};
  JSONObj popupInfo = NewObject();
  // Called directly since the Write helper has no way to pass field descriptions. A null
  // relationship map is accepted here.
  ASSERT_EQ(S_OK, ovra::WritePopupContent(nullptr, popup.get(), descriptions.get(), popupInfo, nullptr, nullptr, &defaults));
  EXPECT_EQ(popupInfo.GetArray(L"fieldInfos").GetObj(0).GetString(L"label").str(), L"People");
}

// M values of the shape have no web form: their popup name and the expressions using it (in any letter
// case) are left out of "fieldInfos" and "expressionInfos".
TEST(PopupContent, MValueFieldsAndTheirExpressionsLeftOut) {
  // The "hasM" flag on the shape field is what brings the M value name into play; NAME is an
  // ordinary field that must survive.
  auto table = ReadCIM<ICIMDisplayTableDefinition>(
      LR"({"type":"CIMFeatureTable","fieldDescriptions":[{"type":"CIMFieldDescription","fieldName":"NAME","visible":true},)"
      LR"({"type":"CIMFieldDescription","fieldName":"Shape","fieldType":7,"hasM":true,"visible":true}]})");
  auto popup = Popup(
      LR"("expressionInfos":[{"type":"CIMExpressionInfo","name":"m","expression":"$feature.SHAPE_m * 2"},)"
      LR"({"type":"CIMExpressionInfo","name":"n","expression":"$feature.NAME"}])");
  ASSERT_TRUE(table);
  ASSERT_TRUE(popup);
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  table->get_FieldDescriptions(&descriptions);
  ovra::PopupTableMediaInfo defaults;
  // Of the four names, Shape_M is dropped for itself and expression/m because its expression reads
  // $feature.SHAPE_m. That leaves NAME and expression/n.
  defaults.fields = {L"NAME", L"Shape_M", L"expression/m", L"expression/n"};
  JSONObj popupInfo = NewObject();
  ASSERT_EQ(S_OK, ovra::WritePopupContent(nullptr, popup.get(), descriptions.get(), popupInfo, nullptr, nullptr, &defaults));
  std::wstring fields;
  popupInfo.GetArray(L"fieldInfos").ForEachObject(
      [&](const JSONObj& info) { fields += (fields.empty() ? L"" : L",") + info.GetString(L"fieldName").str(); });
  EXPECT_EQ(fields, L"NAME,expression/n");
  const JSONArr expressions = popupInfo.GetArray(L"expressionInfos");
  // Fatal on purpose, as the next line reads the entry at index 0.
  ASSERT_EQ(expressions.GetCount(), 1);
  EXPECT_EQ(expressions.GetObj(0).GetString(L"name").str(), L"n");
}

TEST(PopupContent, NoTargetFails) {
  auto popup = Popup(L"");
  // The popup is valid and the target wraps no object, so the failure can come from the target
  // alone.
  EXPECT_EQ(E_FAIL, ovra::WritePopupContent(nullptr, popup.get(), nullptr, JSONObj(), nullptr, nullptr, nullptr));
}

// A member without outer braces, meant to be appended to a layer's other members. Its one visible
// field is what a default popup has to list.
const std::wstring kFeatureTable =
    LR"("featureTable":{"type":"CIMFeatureTable","fieldDescriptions":[{"type":"CIMFieldDescription","fieldName":"NAME","alias":"Name","visible":true}]})";

struct WrapperCase {
  const char* label;
  std::wstring layer;
  // Tells whether a "popupInfo" object is expected, not whether the layer text contains one; the
  // first case has one that must not be written.
  bool popupInfo;
  bool disabled;
};

class LayerPopupWrapper : public testing::TestWithParam<WrapperCase> {};

TEST_P(LayerPopupWrapper, PopupAndDisableFlag) {
  Converter converter;
  auto layer = ReadCIM<ICIMFeatureLayerDefinition>(GetParam().layer);
  ASSERT_TRUE(layer);
  JSONObj json = NewObject();
  ovra::WriteLayerPopupInfo(*converter.object, layer.get(), json);
  EXPECT_EQ(bool(json.GetChild(L"popupInfo")), GetParam().popupInfo);
  EXPECT_EQ(json.GetBool(L"disablePopup"), GetParam().disabled ? VARIANT_TRUE : VARIANT_FALSE);
}

// Switching popups off suppresses the popup even though the layer defines one. A layer with popups
// on and none defined still gets a generated popup.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerPopupWrapper,
    testing::Values(
        WrapperCase{"OffWithPopupOnlyTheFlag",
                    LayerText(L"CIMFeatureLayer", L"L", L"\"showPopups\":false,\"popupInfo\":{\"type\":\"CIMPopupInfo\"}," + kFeatureTable),
                    false, true},
        WrapperCase{"OnWithPopup",
                    LayerText(L"CIMFeatureLayer", L"L", L"\"showPopups\":true,\"popupInfo\":{\"type\":\"CIMPopupInfo\"}," + kFeatureTable),
                    true, false},
        WrapperCase{"OnWithoutPopupGetsTheDefault", LayerText(L"CIMFeatureLayer", L"L", L"\"showPopups\":true," + kFeatureTable),
                    true, false}),
    [](const testing::TestParamInfo<WrapperCase>& info) { return info.param.label; });

// The title can come only from the layer's name, as no popup is defined. The field label is the
// alias "Name", which shows that the table's descriptions are used for the generated popup.
TEST(LayerPopupWrapper, DefaultPopupListsTheVisibleFields) {
  Converter converter;
  auto layer = ReadCIM<ICIMFeatureLayerDefinition>(LayerText(L"CIMFeatureLayer", L"L", L"\"showPopups\":true," + kFeatureTable));
  ASSERT_TRUE(layer);
  JSONObj json = NewObject();
  ovra::WriteLayerPopupInfo(*converter.object, layer.get(), json);
  const JSONObj popupInfo = json.GetChild(L"popupInfo");
  EXPECT_EQ(popupInfo.GetString(L"title").str(), L"L");
  EXPECT_EQ(Elements(popupInfo), L"fields");
  const JSONObj field = popupInfo.GetArray(L"fieldInfos").GetObj(0);
  EXPECT_EQ(field.GetString(L"fieldName").str(), L"NAME");
  EXPECT_EQ(field.GetString(L"label").str(), L"Name");
}

struct SlotCase {
  const char* label;
  std::wstring definition;  // CIM JSON; empty: null
  // False passes a null JSON pointer to the helper.
  bool json;
  HRESULT hr;
};

class LayerHelperPopupSlot : public testing::TestWithParam<SlotCase> {};

TEST_P(LayerHelperPopupSlot, Arguments) {
  auto helper = ovra::CreateJSONLayerHelper();
  ASSERT_TRUE(helper);
  ComPtr<IUnknown> definition;
  // An empty text skips parsing and leaves the pointer null, which is the null-definition case.
  if (!GetParam().definition.empty()) definition = ReadCIM<IUnknown>(GetParam().definition);
  JSONObj json = NewObject();
  EXPECT_EQ(helper->WritePopupInfo(definition.get(), nullptr, GetParam().json ? json.Get() : nullptr), GetParam().hr);
  // The failing cases check nothing but the result code. Both successful ones expect the title
  // "T", by different routes: the feature layer's popup has that title, while the standalone table
  // defines no popup and supplies its name.
  if (GetParam().hr == S_OK) {
    EXPECT_EQ(json.GetBool(L"disablePopup"), VARIANT_FALSE);
    EXPECT_EQ(json.GetChild(L"popupInfo").GetString(L"title").str(), L"T");
  }
}

// The codes separate bad arguments from an unsuitable definition: a null definition or null JSON
// gives E_INVALIDARG, and a group layer, which is a real object, gives E_FAIL.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerHelperPopupSlot,
    testing::Values(SlotCase{"NullDefinition", L"", true, E_INVALIDARG},
                    SlotCase{"GroupLayer", GroupText(L"G", {}), true, E_FAIL},
                    SlotCase{"NullJSON", LayerText(L"CIMFeatureLayer", L"L", L"\"showPopups\":true"), false, E_INVALIDARG},
                    SlotCase{"FeatureLayer",
                             LayerText(L"CIMFeatureLayer", L"L",
                                       L"\"showPopups\":true,\"popupInfo\":{\"type\":\"CIMPopupInfo\",\"title\":\"T\"}," + kFeatureTable),
                             true, S_OK},
                    SlotCase{"StandaloneTable",
                             L"{\"type\":\"CIMStandaloneTable\",\"name\":\"T\",\"showPopups\":true}", true, S_OK}),
    [](const testing::TestParamInfo<SlotCase>& info) { return info.param.label; });

// A web popup read by the import into a table and written back.
TEST(PopupRoundTrip, WebPopupThroughTheImport) {
  // The description repeats the text element, as the export does itself, so both can come back
  // unchanged.
  const wchar_t* web =
      LR"({"title":"{NAME}","description":"<b>About</b>",)"
      LR"("popupElements":[{"type":"text","text":"<b>About</b>"},)"
      LR"({"type":"fields","title":"Facts","fieldInfos":[{"fieldName":"NAME"},{"fieldName":"POP"}]},)"
      LR"({"type":"media","mediaInfos":[{"type":"columnchart","title":"Pop","caption":"","value":{"fields":["POP"],"normalizeField":""}},)"
      LR"({"type":"image","title":"Flag","caption":"","value":{"sourceURL":"https://h/f.png"},"refreshInterval":2}]},)"
      LR"({"type":"attachments","displayType":"list"},)"
      LR"({"type":"expression","expressionInfo":{"expression":"return {type: 'text', text: 'x'}","title":"E"}}],)"
      LR"("expressionInfos":[{"name":"pop2","title":"Twice","expression":"$feature.POP * 2","returnType":"number"}]})";
  Converter converter;
  auto table = ReadCIM<ICIMStandaloneTableDefinition>(
      LR"({"type":"CIMStandaloneTable","name":"T","showPopups":true,"fieldDescriptions":[)"
      LR"({"type":"CIMFieldDescription","fieldName":"NAME","alias":"Name","visible":true},)"
      LR"({"type":"CIMFieldDescription","fieldName":"POP","alias":"Population","visible":true}]})");
  ASSERT_TRUE(table);
  // The import stores the popup in the table definition, and the export below reads it from there.
  // This step has to succeed first, or the table would be written with a generated popup instead.
  ASSERT_EQ(S_OK, converter->JSONReader().ReadPopupInfo(ParseObject(web).get(), table.get()));
  JSONObj json = NewObject();
  ovra::WriteTablePopupInfo(*converter.object, table.get(), json);
  const JSONObj popupInfo = json.GetChild(L"popupInfo");
  EXPECT_EQ(popupInfo.GetString(L"title").str(), L"{NAME}");
  EXPECT_EQ(popupInfo.GetString(L"description").str(), L"<b>About</b>");
  // One web media element with a chart and an image comes back as two media elements with one
  // entry each, so the later element indexes are shifted by one against the input.
  EXPECT_EQ(Elements(popupInfo), L"text:<b>About</b>,fields:Facts,media,media,attachments,expression");
  const JSONArr elements = popupInfo.GetArray(L"popupElements");
  // The web input gave no labels; this one is the alias from the table's field descriptions.
  EXPECT_EQ(elements.GetObj(1).GetArray(L"fieldInfos").GetObj(1).GetString(L"label").str(), L"Population");
  EXPECT_EQ(elements.GetObj(2).GetArray(L"mediaInfos").GetObj(0).GetString(L"type").str(), L"columnchart");
  EXPECT_EQ(elements.GetObj(3).GetArray(L"mediaInfos").GetObj(0).GetDouble(L"refreshInterval"), 2.0);
  EXPECT_EQ(elements.GetObj(4).GetString(L"displayType").str(), L"list");
  EXPECT_EQ(elements.GetObj(5).GetNestedString(L"expressionInfo.title").str(), L"E");
  // The popup-level list gathers the chart and the image again, although the elements hold them
  // separately.
  EXPECT_EQ(popupInfo.GetArray(L"mediaInfos").GetCount(), 2);
  EXPECT_EQ(popupInfo.GetBool(L"showAttachments"), VARIANT_TRUE);
  const JSONObj expression = popupInfo.GetArray(L"expressionInfos").GetObj(0);
  EXPECT_EQ(expression.GetString(L"expression").str(), L"$feature.POP * 2");
  EXPECT_EQ(expression.GetString(L"returnType").str(), L"number");
  std::wstring fields;
  popupInfo.GetArray(L"fieldInfos").ForEachObject([&](const JSONObj& info) { fields += info.GetString(L"fieldName").str() + L","; });
  EXPECT_EQ(fields, L"NAME,POP,");
  EXPECT_EQ(json.GetBool(L"disablePopup"), VARIANT_FALSE);
}

// Layers whose data a source opens: the sample cities table gives the field descriptions.
class SourceLayerPopup : public testing::Test {
 protected:
  // The layer argument is ignored: its signature matches the data source callback, and each layer
  // gets the same sample table. A null return tells the writer that the data did not open.
  static ComPtr<IUnknown> OpenCities(ICIMLayerDefinition*) {
    auto connection = ovra::CreateAs<ICIMDataConnection>(CLSID_CIMStandardDataConnection);
    if (!connection) return nullptr;
    connection->put_WorkspaceConnectionString(
        (L"DATABASE=" + (ovra::test::SamplesDir() / "naturalearth.gpkg").wstring()).c_str());
    connection->put_Dataset(L"cities");
    ComPtr<ITable> table;
    if (FAILED(Kesh::GetTableFromDataConnection(connection.get(), table.GetAddressOf()))) return nullptr;
    return Kesh::As<IUnknown>(table.get());
  }
  // Inside the fixture's tests this member hides the free function of the same name, so a call
  // there runs the whole layer path rather than the content writer.
  JSONObj Write(const std::wstring& more, const ovra::PopupDatasetSource& source = OpenCities) {
    auto layer = ReadCIM<ICIMLayerDefinition>(LayerText(L"CIMFeatureLayer", L"Cities", more));
    EXPECT_TRUE(layer);
    JSONObj json = NewObject();
    // The guard is needed because the failed EXPECT above lets the function go on. A layer that
    // does not parse leaves the object empty.
    if (layer) ovra::WriteSourceLayerPopupInfo(*converter_.object, layer.get(), source, json);
    return json;
  }
  // gtest creates a new fixture for each test, so changes to the converter last for the rest of
  // one test and do not reach the next.
  Converter converter_;
};

TEST_F(SourceLayerPopup, PopupFromTheOpenedData) {
  const JSONObj json = Write(LR"("showPopups":true,"popupInfo":{"type":"CIMPopupInfo","title":"{name}"})");
  EXPECT_EQ(json.GetBool(L"disablePopup"), VARIANT_FALSE);
  const JSONObj popupInfo = json.GetChild(L"popupInfo");
  EXPECT_EQ(popupInfo.GetString(L"title").str(), L"{name}");
  // Looks for one known column instead of comparing the full list, so other columns in the sample
  // table do not matter.
  bool named = false;
  popupInfo.GetArray(L"fieldInfos").ForEachObject([&](const JSONObj& info) {
    named = named || info.GetString(L"fieldName").str() == L"name";
  });
  EXPECT_TRUE(named) << popupInfo.ToJSONString().c_str();
}

TEST_F(SourceLayerPopup, WhatIsLeftOut) {
  EXPECT_EQ(Write(LR"("showPopups":false,"popupInfo":{"type":"CIMPopupInfo"})").ToJSONString().str(),
            LR"({"disablePopup":true})");
  // This differs from the layer writer tested above, which generates a default popup for a layer
  // that has none.
  EXPECT_EQ(Write(LR"("showPopups":true)").GetMemberCount(), 0) << "no popup of its own: not even the flag";
  EXPECT_EQ(Write(LR"("showPopups":true,"popupInfo":{"type":"CIMPopupInfo"})",
                  [](ICIMLayerDefinition*) { return ComPtr<IUnknown>(); })
                .GetMemberCount(),
            0)
      << "data that does not open";
  // Has to come after the other checks, because the converter keeps the entry. From here on the
  // layer "Cities" counts as shared, so the switched-off popup that gave {"disablePopup":true} in
  // the first check now writes nothing.
  converter_->SharedSceneLayers().push_back(Uri(L"Cities"));
  EXPECT_EQ(Write(LR"("showPopups":false)").GetMemberCount(), 0) << "shared scene layers get no popup";
}

}  // namespace
