/*
 * Exercises the functions that read layer properties from web map JSON, flatten group layers, read
 * the nesting limit setting and test the members of CIM groups. JSON comes from literals, goes
 * through a rule, and the result is compared as UTF-8 text or a list of titles. Flattening changes
 * the parsed object in place, so those tests read the same object again afterwards. The CIM group
 * test builds its definitions in memory and links groups to members by URI.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "WebMapTestSupport.h"
#include "webmap/WebMapLayerRules.h"

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using webmaptest::ParseObject;

std::string Text(const BString& text) { return text.ToUtf8(); }

// The titles of a JSON object's "layers", in order.
std::vector<std::string> Titles(const JSONObj& object) {
  std::vector<std::string> titles;
  object.GetArray(L"layers").ForEachObject([&](const JSONObj& layer) { titles.push_back(Text(layer.GetString(L"title"))); });
  return titles;
}

// The rows drop one key at a time to show the order of the fallbacks: title, then name, then id.
// The last row has only an id, but with idFallback false its title is empty.
TEST(WebMapLayerRules, TitleTypeAndTemplateFallbacks) {
  struct Case {
    const wchar_t* json;
    bool idFallback;
    const char* title;
  } cases[] = {
      {L"{\"title\":\"T\",\"name\":\"N\",\"id\":\"I\"}", true, "T"},
      {L"{\"name\":\"N\",\"id\":\"I\"}", true, "N"},
      {L"{\"id\":\"I\"}", true, "I"},
      {L"{\"id\":\"I\"}", false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(ovra::GetLayerTitle(JSONObj(ParseObject(c.json).get()), c.idFallback)), c.title)
        << ole::ToUtf8(c.json);

  // Inside a basemap the basemap's title wins, even an empty one: no "name" or "id" fallback.
  auto baseMap = ParseObject(L"{\"title\":\"\",\"baseMapLayers\":[{\"name\":\"N\",\"id\":\"I\"}]}");
  // The layer is taken from its parent instead of being parsed alone, because the rule finds the
  // basemap's title starting from the layer object.
  JSONObj inBaseMap = JSONObj(baseMap.get()).GetArray(L"baseMapLayers").GetObj(0);
  EXPECT_TRUE(ovra::GetParentBaseMapTitle(inBaseMap));
  EXPECT_EQ(Text(ovra::GetLayerTitle(inBaseMap, true)), "");

  EXPECT_EQ(Text(ovra::GetLayerType(JSONObj(ParseObject(L"{\"layerType\":\"\",\"type\":\"WMS\"}").get()))), "WMS");
  EXPECT_EQ(Text(ovra::GetTemplateURL(JSONObj(ParseObject(L"{\"urlTemplate\":\"u\"}").get()))), "u");
  // The match is case-sensitive: groupLayer is not a group, GroupLayer is.
  EXPECT_FALSE(ovra::IsGroupLayerJSON(JSONObj(ParseObject(L"{\"layerType\":\"groupLayer\"}").get())));
  EXPECT_TRUE(ovra::IsGroupLayerJSON(JSONObj(ParseObject(L"{\"layerType\":\"GroupLayer\"}").get())));
}

// Emptiness looks through nesting: objects and arrays holding nothing but empty objects and arrays
// are empty too. One plain value ends that, even 0, null or an empty string.
TEST(WebMapLayerRules, EmptyJSONObjects) {
  struct Case {
    const wchar_t* json;
    bool empty;
  } cases[] = {
      {L"{}", true},
      {L"{\"a\":{},\"b\":[{}]}", true},
      {L"{\"a\":{\"b\":[]}}", true},
      {L"{\"a\":0}", false},
      {L"{\"a\":null}", false},
      {L"{\"a\":{\"b\":\"\"}}", false},
      {L"{\"a\":[{\"b\":true}]}", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ovra::IsEmptyJSONObject(JSONObj(ParseObject(c.json).get())), c.empty) << ole::ToUtf8(c.json);
}

TEST(WebMapLayerRules, FlattenGroupLayersKeepsDepthFirstOrder) {
  auto map = ParseObject(
      L"{\"layers\":[{\"layerType\":\"GroupLayer\",\"title\":\"G1\",\"layers\":[{\"title\":\"A\"},"
      L"{\"layerType\":\"GroupLayer\",\"title\":\"G2\",\"layers\":[{\"title\":\"B\"}]}]},{\"title\":\"C\"},"
      L"{\"layerType\":\"GroupLayer\",\"title\":\"Empty\",\"layers\":[]}]}");
  // Each group gives way to its members at its own position: G1 yields A and, through G2, B; then
  // comes C; the group without members leaves nothing behind.
  EXPECT_TRUE(ovra::FlattenGroupLayers(JSONObj(map.get())));
  EXPECT_EQ(Titles(JSONObj(map.get())), (std::vector<std::string>{"A", "B", "C"}));

  std::vector<JSONObj> nested;
  auto group = ParseObject(L"{\"title\":\"G\",\"layers\":[{\"title\":\"A\",\"layers\":[{\"title\":\"B\"}]},{\"title\":\"C\"}]}");
  // Unlike flattening, this lists the starting object first and descends into objects that have
  // layers, though neither G nor A carries a layerType.
  EXPECT_TRUE(ovra::CollectNestedLayers(JSONObj(group.get()), nested));
  std::vector<std::string> order;
  for (const JSONObj& layer : nested) order.push_back(Text(layer.GetString(L"title")));
  EXPECT_EQ(order, (std::vector<std::string>{"G", "A", "B", "C"}));
}

// Groups nested past a limit are cut: their deeper members are dropped and the operations say so. Without
// a setting no web map the parser reads is cut: the deepest nesting it takes flattens whole.
TEST(WebMapLayerRules, NestingPastTheLimitIsCut) {
  // Wraps the leaf from the inside out, so depth is the number of groups around it. C sits beside
  // the outermost group and shows whether a cut spares the siblings.
  auto nestedGroups = [](int depth) {
    std::wstring json = L"{\"title\":\"leaf\"}";
    for (int i = 0; i < depth; ++i) json = L"{\"layerType\":\"GroupLayer\",\"layers\":[" + json + L"]}";
    return L"{\"layers\":[" + json + L",{\"title\":\"C\"}]}";
  };
  auto within = ParseObject(nestedGroups(40).c_str());
  EXPECT_TRUE(ovra::FlattenGroupLayers(JSONObj(within.get()), 40));
  EXPECT_EQ(Titles(JSONObj(within.get())), (std::vector<std::string>{"leaf", "C"}));

  // The limit is inclusive: 40 groups passed above, but with 41 the leaf is dropped, false reports
  // the cut, and C stays.
  auto past = ParseObject(nestedGroups(41).c_str());
  EXPECT_FALSE(ovra::FlattenGroupLayers(JSONObj(past.get()), 40));
  EXPECT_EQ(Titles(JSONObj(past.get())), (std::vector<std::string>{"C"}));

  // Probes the parser without recording a test failure, which ParseObject would do for refused
  // text. The thread's error object is cleared so that a refusal leaves nothing for later calls.
  auto parses = [](const std::wstring& text) {
    ComPtr<IJSONObject> object = ovra::CreateJSONObject();
    const bool read = object && SUCCEEDED(object->FromJSONString(BString(text)));
    SetErrorInfo(0, nullptr);
    return read;
  };
  // Counts up until one group more is refused, so deepest is the last depth accepted and the test
  // follows the parser's real limit.
  int deepest = 0;
  while (parses(nestedGroups(deepest + 1))) ++deepest;
  ASSERT_GT(deepest, 32);
  auto deep = ParseObject(nestedGroups(deepest).c_str());
  EXPECT_TRUE(ovra::FlattenGroupLayers(JSONObj(deep.get())));
  EXPECT_EQ(Titles(JSONObj(deep.get())), (std::vector<std::string>{"leaf", "C"}));

  // The limit setting: whole numbers from 1 to the parser's depth, also as the decimal text hosts pass;
  // anything else keeps the default.
  const int none = ovra::kDefaultGroupNestingLimit;
  // Text has to be digits from end to end, so 8x and -3 give the default, as does a number too
  // long for a 64-bit integer. A leading zero does not mean octal: 0512 is 512, not 330. The
  // number 100000 is over the upper bound and is ignored, not clamped.
  struct Case {
    Variant value;
    int limit;
  } cases[] = {{Variant(), none},         {Variant(LONG(8)), 8},      {Variant(LONGLONG(12)), 12},
               {Variant(LONG(0)), none},  {Variant(LONG(100000)), none}, {Variant(L"64"), 64},
               {Variant(L"8"), 8},        {Variant(L"-3"), none},     {Variant(L"8x"), none},
               {Variant(L""), none},      {Variant(L"99999999999999999999"), none}, {Variant(L"0512"), 512}};
  for (const Case& c : cases) {
    ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
    ASSERT_TRUE(settings);
    // The empty row sets no property, so it tests a missing setting and not an empty value.
    if (c.value.vt != VT_EMPTY) settings->SetProperty(BString(ovra::c_groupNestingLimitSetting), c.value);
    EXPECT_EQ(ovra::GroupNestingLimit(settings.get()), c.limit);
  }
  EXPECT_EQ(ovra::GroupNestingLimit(nullptr), ovra::kDefaultGroupNestingLimit);
}

TEST(WebMapLayerRules, StringArraysAndPairs) {
  ComPtr<IStringArray> array = ovra::CreateStringArray();
  for (const wchar_t* text : {L"a", L"b", L"c"}) array->Add(BString(text));
  ComPtr<IStringArray> reversed = ovra::ReverseStringArray(array.get());
  ASSERT_TRUE(reversed);
  LONG count = 0;
  reversed->get_Count(&count);
  ASSERT_EQ(count, 3);
  BString first, last;
  reversed->get_Element(0, first.Out());
  reversed->get_Element(2, last.Out());
  EXPECT_EQ(Text(first), "c");
  EXPECT_EQ(Text(last), "a");

  BString value;
  // Names match without regard to case and the first match wins: TOKEN finds Token with "one", not
  // the later token with "two".
  EXPECT_TRUE(ovra::FindStringPairValue({{L"Token", L"one"}, {L"token", L"two"}}, L"TOKEN", value));
  EXPECT_EQ(Text(value), "one");
  // value still holds "one" from the lookup before, so the check after this proves that a failed
  // lookup clears it.
  EXPECT_FALSE(ovra::FindStringPairValue({{L"a", L"b"}}, L"c", value));
  EXPECT_TRUE(value.IsEmpty());
}

// A group whose members (also inside a nested group) all have one map layer type; one of another type or
// no member at all gives false; a group listing itself is walked once.
TEST(WebMapLayerRules, AllLayersOfMapLayerType) {
  auto definitions = ovra::CreateCIMDefinitionArray();
  auto makeLayer = [&](const wchar_t* uri, LONG type, bool group) {
    auto layer = ovra::CreateAs<ICIMLayerDefinition>(group ? CLSID_CIMGroupLayer : CLSID_CIMRasterLayer);
    layer->put_URI(uri);
    layer->put_MapLayerType(type);
    definitions->Add(layer.As<ICIMDefinition>().get());
    return layer;
  };
  auto setMembers = [](ICIMLayerDefinition* group, std::vector<std::wstring> uris) {
    SAFEARRAY* list = Kesh::NewTextsArray(uris);
    ComPtr<ICIMLayerDefinition>(group).As<ICIMGroupLayerDefinition>()->put_Layers(list);
    SafeArrayDestroy(list);
  };
  auto top = makeLayer(L"CIMPATH=top.json", 1, true);
  auto inner = makeLayer(L"CIMPATH=inner.json", 1, true);
  makeLayer(L"CIMPATH=a.json", 1, false);
  makeLayer(L"CIMPATH=b.json", 2, false);
  // top lists itself, so a walk that did not remember visited groups would never end. The only
  // plain layer reached is a, of type 1, hence true for 1 and false for 2.
  setMembers(top.get(), {L"CIMPATH=a.json", L"CIMPATH=inner.json", L"CIMPATH=top.json"});
  setMembers(inner.get(), {L"CIMPATH=a.json"});
  auto group = [](const ComPtr<ICIMLayerDefinition>& layer) { return layer.As<ICIMGroupLayerDefinition>(); };
  EXPECT_TRUE(ovra::AreAllLayersOfMapLayerType(group(top).get(), definitions.get(), 1));
  EXPECT_FALSE(ovra::AreAllLayersOfMapLayerType(group(top).get(), definitions.get(), 2));
  // Only the nested group changes here: b has type 2, so the false result shows that the walk
  // enters inner.
  setMembers(inner.get(), {L"CIMPATH=b.json"});
  EXPECT_FALSE(ovra::AreAllLayersOfMapLayerType(group(top).get(), definitions.get(), 1));
  setMembers(top.get(), {});
  EXPECT_FALSE(ovra::AreAllLayersOfMapLayerType(group(top).get(), definitions.get(), 1));
}

}  // namespace
