// Map service sublayers written into their web map layer: visible ids, override entries, groups,
// dynamic entries and item ids; bad stored JSON and self-holding groups; and a layer read by the
// import, written and read again.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/MapServerREST.h>

#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/MapServiceSublayerWriter.h"
#include "webmap/MapServiceSublayers.h"

namespace {

using Kesh::JSONWrapper::JSONObj;
using ovra::CreateAs;
using webmaptest::Converter;
using webmaptest::ParseObject;

// An empty expression, floorField or stored text means the property is not set at all, so a case
// spells out only the facts it depends on. A non-empty stored text is what the dynamic cases have
// in common.
struct SublayerFacts {
  SublayerFacts(std::wstring id, std::wstring name, bool visible = true, std::wstring expression = L"",
               std::wstring floorField = L"", std::wstring stored = L"")
      : id(std::move(id)), name(std::move(name)), visible(visible), expression(std::move(expression)),
        floorField(std::move(floorField)), stored(std::move(stored)) {}
  std::wstring id, name;
  bool visible;
  std::wstring expression, floorField, stored;
};

// Fills one object through two of its interfaces. The fixed scales 5000 and 50 show up in the
// expected text only for entries built from stored JSON; ordinary entries are expected without
// them, so changing them here breaks just the dynamic cases.
ComPtr<ICIMSubLayer> Sublayer(const SublayerFacts& facts) {
  auto sublayer = CreateAs<ICIMSubLayer>(CLSID_CIMMapServiceSubLayer);
  auto service = Kesh::As<ICIMServiceSubLayer>(sublayer.get());
  sublayer->put_Id(facts.id.c_str());
  sublayer->put_Name(facts.name.c_str());
  sublayer->put_Visible(facts.visible ? VARIANT_TRUE : VARIANT_FALSE);
  service->put_MinScale(5000);
  service->put_MaxScale(50);
  if (!facts.expression.empty()) service->put_DefinitionExpression(facts.expression.c_str());
  if (!facts.floorField.empty()) {
    auto floor = CreateAs<ICIMLayerFloorFilterSettings>(CLSID_CIMLayerFloorFilterSettings);
    floor->put_FloorField(facts.floorField.c_str());
    service->putref_FloorInfo(floor.get());
  }
  if (!facts.stored.empty()) service->put_DynamicLayerDefinition(facts.stored.c_str());
  return sublayer;
}

// Keeps the order of the items, which the expected texts rely on: ids in "visibleLayers" and
// entries in "layers" follow it.
ComPtr<IArrayOfCIMSubLayerBase> List(const std::vector<ComPtr<ICIMSubLayer>>& items) {
  auto list = CreateAs<IArrayOfCIMSubLayerBase>(CLSID_ArrayOfCIMSubLayerBase);
  for (const auto& item : items) list->Add(item.get());
  return list;
}

// The group is itself visible and has an id, yet the expected texts hold neither its id nor its
// name: group 9 with visible 5 and hidden 6 gives "visibleLayers":[5].
ComPtr<ICIMSubLayer> Group(const std::wstring& id, const std::vector<ComPtr<ICIMSubLayer>>& members) {
  auto group = CreateAs<ICIMSubLayer>(CLSID_CIMMapServiceGroupSubLayer);
  group->put_Id(id.c_str());
  group->put_Name(L"Group");
  group->put_Visible(VARIANT_TRUE);
  Kesh::As<ICIMCompositeSubLayer>(group.get())->putref_SubLayers(List(members).get());
  return group;
}

// With no sublayers the list is never set, so that case covers a layer without an assigned list,
// not one with an empty list. The result is another interface of the same object, the one the
// writer takes.
ComPtr<ICIMMapServiceLayerDefinition> MapImageLayer(const std::vector<ComPtr<ICIMSubLayer>>& sublayers) {
  auto layer = CreateAs<ICIMServiceLayerDefinition>(CLSID_CIMMapImageLayer);
  if (!sublayers.empty()) layer->putref_SubLayers(List(sublayers).get());
  return Kesh::As<ICIMMapServiceLayerDefinition>(layer.get());
}

// The writer adds to the object parsed from before, and the whole object comes back as text.
// Comparisons are therefore exact down to member order and number form, such as 5000.0 for a
// scale.
std::wstring Written(ICIMMapServiceLayerDefinition* layer, bool hasItemId = false, const wchar_t* before = L"{}") {
  Converter converter;
  JSONObj json(ParseObject(before).get());
  ovra::WriteServiceSublayers(*converter.object, layer, json, hasItemId);
  return json.ToJSONString().str();
}

TEST(MapServiceSublayerWriter, SublayerRules) {
  // Four numbers that are easy to mix up: the stored id 1002 never reaches the output, 7 becomes
  // the written id and the visible id, 3 stays inside "source", and 4 becomes "parentLayerId".
  // "drawingInfo" stands before "definitionExpression" here but after it in the expected entry, so
  // the test also fixes the order of the written members.
  const std::wstring dynamicStored = LR"({"id":1002,"source":{"type":"mapLayer","mapLayerId":3},)"
                                     LR"("drawingInfo":{"renderer":{"type":"simple"}},"clientSubLayerId":7,)"
                                     LR"("definitionExpression":"POP > 10","parentLayerId":4})";
  // Each case has its own sublayer objects. In the mixed dynamic case, sublayer 0 with "Y = 2"
  // would keep an ordinary entry if it stood alone; next to the dynamic one, "layers" holds only
  // entry 7, while "visibleLayers" still names both 0 and 7. A plain sublayer gets an entry when
  // "layers" already holds one, but not when that array is empty.
  struct Case {
    const char* name;
    std::vector<ComPtr<ICIMSubLayer>> sublayers;
    bool hasItemId;
    const wchar_t* before;
    const wchar_t* expected;
  } cases[] = {
      {"visible ids only",
       {Sublayer({L"0", L"A"}), Sublayer({L"1", L"B"}), Sublayer({L"2", L"C"})}, false, L"{}",
       LR"({"timeAnimation":false,"visibleLayers":[0,1,2]})"},
      {"one expression keeps every ordinary entry",
       {Sublayer({L"0", L"A", false}), Sublayer({L"1", L"B", true, L"X = 1"})}, false, L"{}",
       LR"({"timeAnimation":false,"layers":[{"id":0,"name":"A"},)"
       LR"({"id":1,"name":"B","layerDefinition":{"definitionExpression":"X = 1"}}],"visibleLayers":[1]})"},
      {"a floor field alone keeps the entries",
       {Sublayer({L"3", L"Rooms", true, L"", L"LEVEL_ID"})}, false, L"{}",
       LR"({"timeAnimation":false,"layers":[{"id":3,"name":"Rooms","layerDefinition":)"
       LR"({"floorInfo":{"floorField":"LEVEL_ID"}}}],"visibleLayers":[3]})"},
      {"a group writes its members in its place",
       {Group(L"9", {Sublayer({L"5", L"Highways"}), Sublayer({L"6", L"Streets", false})})}, false, L"{}",
       LR"({"timeAnimation":false,"visibleLayers":[5]})"},
      {"layers held before stay",
       {Sublayer({L"0", L"A"})}, false, LR"({"layers":[{"id":0}]})",
       LR"({"layers":[{"id":0},{"id":0,"name":"A"}],"timeAnimation":false,"visibleLayers":[0]})"},
      {"an empty layers value counts as absent",
       {Sublayer({L"0", L"A"})}, false, LR"({"layers":[]})",
       LR"({"timeAnimation":false,"visibleLayers":[0]})"},
      {"a dynamic entry replaces the ordinary ones",
       {Sublayer({L"0", L"A", true, L"Y = 2"}), Sublayer({L"3", L"Towns", true, L"", L"", dynamicStored})}, false,
       L"{}",
       LR"({"timeAnimation":false,"visibleLayers":[0,7],"layers":[{"id":7,"name":"Towns","minScale":5000.0,)"
       LR"("maxScale":50.0,"defaultVisibility":true,"layerDefinition":{"source":{"type":"mapLayer","mapLayerId":3},)"
       LR"("definitionExpression":"POP > 10","drawingInfo":{"renderer":{"type":"simple"}}},"parentLayerId":4}]})"},
      {"an item id writes no dynamic entry, only the visible id",
       {Sublayer({L"3", L"Towns", true, L"", L"", dynamicStored})}, true, L"{}",
       LR"({"timeAnimation":false,"visibleLayers":[7]})"},
      {"no parent gives -1, a client id text is read",
       {Sublayer({L"3", L"Towns", false, L"", L"", LR"({"clientSubLayerId":"12"})"})}, false, L"{}",
       LR"({"timeAnimation":false,"layers":[{"id":12,"name":"Towns","minScale":5000.0,"maxScale":50.0,)"
       LR"("defaultVisibility":false,"parentLayerId":-1}]})"},
      {"stored JSON that does not parse writes nothing",
       {Sublayer({L"3", L"Towns", true, L"", L"", L"{\"clientSubLayerId\":4,"})}, false, L"{}",
       LR"({"timeAnimation":false})"},
      {"ids that are not numbers name no visible layer",
       {Sublayer({L"x1", L"A"}),
        Sublayer({L"3", L"Towns", true, L"", L"", LR"({"clientSubLayerId":"seven","parentLayerId":"up"})"})},
       false, L"{}",
       LR"({"timeAnimation":false,"layers":[{"name":"Towns","minScale":5000.0,"maxScale":50.0,)"
       LR"("defaultVisibility":true,"parentLayerId":-1}]})"},
      {"stored JSON nested too deep writes nothing",
       {Sublayer({L"3", L"Towns", true, L"", L"", L"{\"clientSubLayerId\":4,\"source\":" + std::wstring(5000, L'[') +
                                                    std::wstring(5000, L']') + L"}"})},
       false, L"{}", LR"({"timeAnimation":false})"},
      {"no sublayers: the time animation only", {}, false, L"{}", LR"({"timeAnimation":false})"},
  };
  // A mismatch does not stop the loop, so one run reports each failing case by its name.
  for (const Case& c : cases) {
    auto layer = MapImageLayer(c.sublayers);
    EXPECT_EQ(c.expected, Written(layer.get(), c.hasItemId, c.before)) << c.name;
  }
}

TEST(MapServiceSublayerWriter, LargeStoredJSONIsWrittenWhole) {
  // A long expression: the stored JSON passes a megabyte and still comes back whole.
  const std::wstring expression = L"CODE IN (" + std::wstring(1200000, L'1') + L")";
  // The expression is spliced in without escaping, which works because it holds no quotes or
  // backslashes.
  const std::wstring stored = LR"({"clientSubLayerId":7,"source":{"type":"mapLayer","mapLayerId":3},)"
                              LR"("definitionExpression":")" + expression + L"\"}";
  auto layer = MapImageLayer({Sublayer({L"3", L"Towns", true, L"", L"", stored})});
  // The output is parsed again and single members are compared, so a failure is not tied to the
  // text of the other members.
  const JSONObj written(ParseObject(Written(layer.get()).c_str()).get());
  const JSONObj entry = written.GetArray(L"layers").GetObj(0);
  // Stops the test here if the entry is absent, before its members are read.
  ASSERT_TRUE(entry);
  // The id comes from the stored client id 7, not from the sublayer's own id 3.
  EXPECT_EQ(entry.GetLong(L"id"), 7);
  EXPECT_EQ(entry.GetChild(L"layerDefinition").GetString(L"definitionExpression").str(), expression);
}

TEST(MapServiceSublayerWriter, TimeAnimationAndNullArguments) {
  auto layer = MapImageLayer({});
  layer->put_TimeAnimation(VARIANT_TRUE);
  EXPECT_EQ(LR"({"timeAnimation":true})", Written(layer.get()));
  Converter converter;
  JSONObj json(ParseObject(L"{}").get());
  ovra::WriteServiceSublayers(*converter.object, nullptr, json, false);
  // An empty JSONObj has nothing to write into; this call only has to return.
  ovra::WriteServiceSublayers(*converter.object, layer.get(), JSONObj(), false);
  // Only the call with the null layer was given this object. A count of 0 shows that it added
  // nothing, not even "timeAnimation", which a real layer without sublayers does get.
  EXPECT_EQ(0, json.GetMemberCount());
}

TEST(MapServiceSublayerWriter, GroupsHoldingThemselvesAndDeepTreesEnd) {
  // The walk goes from group 0 to group 1, then to leaf 2, then meets group 0 again. The leaf's id
  // must appear exactly once.
  auto inner = Group(L"1", {Sublayer({L"2", L"Leaf"})});
  auto outer = Group(L"0", {inner});
  // The inner group also holds the outer one: the walk meets it again and stops there.
  ComPtr<IArrayOfCIMSubLayerBase> members;
  Kesh::As<ICIMCompositeSubLayer>(inner.get())->get_SubLayers(members.GetAddressOf());
  members->Add(outer.get());
  EXPECT_EQ(LR"({"timeAnimation":false,"visibleLayers":[2]})", Written(MapImageLayer({outer}).get()));
  // Takes the loop apart once the output has been checked. The groups hold counted references to
  // each other through their lists, so without this step neither count would reach zero and they
  // would never be released.
  Kesh::As<ICIMCompositeSubLayer>(inner.get())->putref_SubLayers(nullptr);

  ComPtr<ICIMSubLayer> deep = Sublayer({L"1", L"Bottom"});
  // Each round wraps the previous tree in one more group, with ids 1000 to 1399. The visible leaf
  // ends up below 400 groups and its id is expected to be missing, so the walk must give up before
  // reaching it.
  for (int i = 0; i < 400; ++i) deep = Group(std::to_wstring(1000 + i), {deep});
  EXPECT_EQ(LR"({"timeAnimation":false})", Written(MapImageLayer({deep}).get()));
}

// ---- read, write, read again ----

struct Described {
  // A parent of -1 marks a top-level layer. Parent and children are written out as given, so a
  // tree has to state both sides consistently: 2 lists 5 and 6, and both name 2 as parent.
  LONG id, parent;
  std::vector<LONG> children;
  std::wstring name;
};

// Builds the service from two JSON texts that share one layer list; only the root text carries
// "supportsDynamicLayers". Names go in unescaped, so they must not contain quotes or backslashes.
ComPtr<IMapServerRESTImpl> Service(const std::vector<Described>& layers, bool dynamic) {
  std::wstring list = L"[";
  for (const Described& l : layers) {
    std::wstring children = L"null";
    if (!l.children.empty()) {
      children = L"[";
      // The text starts as a lone bracket, so a length above 1 means an id is already there and a
      // comma is due: 5 and 6 give [5,6].
      for (LONG c : l.children) children += (children.size() > 1 ? L"," : L"") + std::to_wstring(c);
      children += L"]";
    }
    // The first literal is wrapped in a std::wstring because two plain character pointers cannot
    // be added.
    list += (list.size() > 1 ? L"," : L"") + std::wstring(L"{\"id\":") + std::to_wstring(l.id) + L",\"name\":\"" +
            l.name + L"\",\"parentLayerId\":" + std::to_wstring(l.parent) + L",\"subLayerIds\":" + children +
            L",\"defaultVisibility\":true}";
  }
  list += L"]";
  const std::wstring root =
      L"{\"supportsDynamicLayers\":" + std::wstring(dynamic ? L"true" : L"false") + L",\"layers\":" + list + L"}";
  const std::wstring described = L"{\"layers\":" + list + L"}";
  return Kesh::CreateMapServerRESTFromJSON(ParseObject(root.c_str()).get(), ParseObject(described.c_str()).get());
}

// "id:name[v] {expression}" per sublayer, members in parentheses.
std::wstring Outline(IArrayOfCIMSubLayerBase* list) {
  std::wstring text;
  LONG count = 0;
  if (!list) return text;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSubLayer> item;
    list->get_Item(i, item.GetAddressOf());
    // Declared inside the loop so that each sublayer starts with empty strings and cannot show the
    // expression of the one before.
    BString id, name, expression;
    VARIANT_BOOL visible = VARIANT_FALSE;
    item->get_Id(id.Out());
    item->get_Name(name.Out());
    item->get_Visible(&visible);
    text += (text.empty() ? L"" : L" ") + id.str() + L":" + name.str() + (visible ? L"[v]" : L"[-]");
    if (auto service = Kesh::As<ICIMServiceSubLayer>(item.get()))
      if (service->get_DefinitionExpression(expression.Out()) == S_OK && !expression.IsEmpty())
        text += L" {" + expression.str() + L"}";
    if (auto composite = Kesh::As<ICIMCompositeSubLayer>(item.get())) {
      ComPtr<IArrayOfCIMSubLayerBase> children;
      composite->get_SubLayers(children.GetAddressOf());
      text += L"(" + Outline(children.get()) + L")";
    }
  }
  return text;
}

struct Reread {
  std::wstring first, second, written;
};

// Both reads use the same service, so it must stay alive for the whole call. The callers pass a
// temporary, which lives until their full statement ends.
Reread ReadWriteRead(const wchar_t* webLayer, IMapServerRESTImpl* rest) {
  Converter converter;
  // A new layer for each read keeps the second outline free of anything the first read left
  // behind.
  auto read = [&](const JSONObj& json) {
    auto layer = CreateAs<ICIMServiceLayerDefinition>(CLSID_CIMMapImageLayer);
    ovra::ReadMapServiceLayerPropertiesWith(*converter.object, json, layer.get(), rest);
    return layer;
  };
  auto outline = [](ICIMServiceLayerDefinition* layer) {
    ComPtr<IArrayOfCIMSubLayerBase> list;
    layer->get_SubLayers(list.GetAddressOf());
    return Outline(list.get());
  };
  Reread result;
  auto first = read(JSONObj(ParseObject(webLayer).get()));
  result.first = outline(first.get());
  // Starts from an empty object instead of the original web layer, so the second read sees only
  // what the writer produced.
  JSONObj written(ParseObject(L"{}").get());
  ovra::WriteServiceSublayers(*converter.object, Kesh::As<ICIMMapServiceLayerDefinition>(first.get()).get(), written,
                              false);
  result.written = written.ToJSONString().str();
  // The text is read again as a client would get it.
  auto second = read(JSONObj(ParseObject(result.written.c_str()).get()));
  result.second = outline(second.get());
  return result;
}

TEST(MapServiceSublayerWriter, VisibilityAndExpressionsComeBack) {
  const std::vector<Described> service = {
      {2, -1, {5, 6}, L"Roads"}, {5, 2, {}, L"Highways"}, {6, 2, {}, L"Streets"}, {7, -1, {}, L"Rivers"}};
  // Layer 6 is hidden because "visibleLayers" leaves it out, and its entry gives only an
  // expression, so its name comes from the service. Group 2 is not listed either but is expected
  // as visible.
  const Reread r = ReadWriteRead(LR"({"visibleLayers":[5,7],"layers":[
      {"id":6,"layerDefinition":{"definitionExpression":"WIDTH > 3"}}]})",
                                 Service(service, false).get());
  EXPECT_EQ(L"2:Roads[v](5:Highways[v] 6:Streets[-] {WIDTH > 3}) 7:Rivers[v]", r.first);
  EXPECT_EQ(r.first, r.second) << ole::ToUtf8(r.written.c_str());
}

TEST(MapServiceSublayerWriter, DynamicSublayersComeBack) {
  const std::vector<Described> service = {{1000, -1, {}, L"Parcels"}, {1001, -1, {}, L"Zoning"}};
  // Client ids 0 and 1 point at service layers 1000 and 1001, and the outline shows the service
  // ids. The first entry's own name "Lots" wins over "Parcels"; the second has none and takes
  // "Zoning" from the service.
  const Reread r = ReadWriteRead(LR"({"layers":[
      {"id":0,"name":"Lots","layerDefinition":{"source":{"type":"mapLayer","mapLayerId":1000},
       "definitionExpression":"AREA > 5","drawingInfo":{"renderer":{"type":"simple"}}}},
      {"id":1,"defaultVisibility":false,"layerDefinition":{"source":{"type":"mapLayer","mapLayerId":1001}}}]})",
                                 Service(service, true).get());
  EXPECT_EQ(L"1000:Lots[v] 1001:Zoning[v]", r.first);
  // The import keys dynamic sublayers by their service layer, so the client ids of "visibleLayers" show none
  // of them; visibility is left out of the comparison.
  // The entries' ids are numbers, which is what the import reads them as.
  EXPECT_NE(std::wstring::npos, r.written.find(LR"("layers":[{"id":0,"name":"Lots")")) << ole::ToUtf8(r.written.c_str());
  EXPECT_NE(std::wstring::npos, r.written.find(LR"("definitionExpression":"AREA > 5")"));
  // Both marks are three characters long, hence the fixed erase length. Ids, names, expressions
  // and nesting stay in the text and are still compared.
  auto names = [](std::wstring text) {
    for (const wchar_t* mark : {L"[v]", L"[-]"})
      for (size_t at; (at = text.find(mark)) != std::wstring::npos;) text.erase(at, 3);
    return text;
  };
  EXPECT_EQ(names(r.first), names(r.second)) << ole::ToUtf8(r.written.c_str());
}

}  // namespace
