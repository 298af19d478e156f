// Popup expression paths: the rewriting rules of the Tolvex paths, the relationship information of
// the sample service's engine map, a group with a nested group, and the web map road's registration.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/ClassRegistry.h>
#include <Servimo/MEMap.h>
#include <Servimo/MapLayerIDs.h>

#include "SampleMapTestSupport.h"
#include "LayerPropertiesTestSupport.h"
#include "TestSupport.h"
#include "webmap/ExpressionPaths.h"
#include <Mervel/CIMValues.h>
#include <Mervel/PopupUtils.h>

namespace {

using namespace webmaptest;
using Kesh::TolvexUtil::PathHelper;

// A call is rewritten only when function, $map and the quoted argument fit and the argument is
// registered. Function name and $map match in any case, and spacing and quote style are kept. An
// unknown id, $datastore, a longer identifier such as MyFeatureSetById, and calls inside a text
// literal or a comment stay as they are.
TEST(TolvexPaths, RewritingRules) {
  PathHelper paths;
  // The CIM path comes first here although the rewriting goes the other way, from the item id
  // "web-cities" to that path.
  paths.InsertCIMPathAndItemId(L"CIMPATH=map/cities.json", L"web-cities");
  paths.InsertLayerToTableName(L"Cities", L"cities");
  paths.InsertRelationshipNameToInfo(L"countries_cities", {L"fid", L"base_id", L"fid", L"related_id"});
  struct Case {
    const wchar_t* layer;
    const wchar_t* web;
    const wchar_t* cim;
  } cases[] = {
      {L"", L"FeatureSetById($map, \"web-cities\")", L"FeatureSetById($map, \"CIMPATH=map/cities.json\")"},
      {L"", L"featuresetbyid( $MAP ,'web-cities' )", L"featuresetbyid( $MAP ,'CIMPATH=map/cities.json' )"},
      {L"", L"FeatureSetByName($map, \"Cities\", [\"name\"])", L"FeatureSetByName($map, \"cities\", [\"name\"])"},
      {L"", L"FeatureSetById($map, \"unknown\")", L"FeatureSetById($map, \"unknown\")"},
      {L"", L"FeatureSetById($datastore, \"web-cities\")", L"FeatureSetById($datastore, \"web-cities\")"},
      {L"", L"MyFeatureSetById($map, \"web-cities\")", L"MyFeatureSetById($map, \"web-cities\")"},
      {L"", L"\"FeatureSetById($map, 'web-cities')\"", L"\"FeatureSetById($map, 'web-cities')\""},
      {L"", L"// FeatureSetById($map, 'web-cities')\n1", L"// FeatureSetById($map, 'web-cities')\n1"},
      {L"", L"FeatureSetById($map, \"web-cities", L"FeatureSetById($map, \"web-cities"},
      {L"", L"FeatureSetById($map, ((((", L"FeatureSetById($map, (((("},
      {L"", L"", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(paths.ExpressionWebToCIM(c.layer, c.web), c.cim) << ole::ToUtf8(c.web);
  // Unbalanced and huge input is left as it was.
  const std::wstring huge = L"FeatureSetByName($map, \"" + std::wstring(200000, L'(');
  // 200,000 opening brackets inside a text that never closes: the scan has to reach the end and
  // give back the same text, so it cannot afford a level of recursion for each bracket.
  EXPECT_EQ(paths.ExpressionWebToCIM(L"Cities", huge), huge);
}

ComPtr<ICIMPopupInfo> PopupWith(const wchar_t* expression) {
  auto popup = ovra::CreateAs<ICIMPopupInfo>(CLSID_CIMPopupInfo);
  auto infos = ovra::CreateAs<IArrayOfCIMExpressionInfo>(CLSID_ArrayOfCIMExpressionInfo);
  auto info = ovra::CreateAs<ICIMExpressionInfo>(CLSID_CIMExpressionInfo);
  // An EXPECT and not an ASSERT, because the fatal form returns without a value and does not
  // compile in a function that returns one.
  EXPECT_TRUE(popup && infos && info);
  info->put_Name(L"e");
  info->put_Expression(expression);
  infos->Add(info.get());
  popup->putref_ExpressionInfos(infos.get());
  return popup;
}

// The callback returns nothing and so cannot end the walk; the flag makes it ignore what follows
// the first info. A popup without infos gives the same empty text as an empty expression.
std::wstring FirstExpression(ICIMPopupInfo* popup) {
  std::wstring text;
  bool first = true;
  Kesh::PopupUtils::ForEachExpressionInfo(popup, [&](ICIMExpressionInfo* info) {
    if (!first) return;
    first = false;
    BString expression;
    info->get_Expression(expression.Out());
    text = expression.str();
  });
  return text;
}

// Finds a layer by its exact name and returns the first match, or null when none fits, so callers
// check the result before using it. The listing has to reach inside groups, since the nested group
// test looks up its inner layers here.
ComPtr<ICIMLayerDefinition> EngineLayerDefinition(IMEMap* map, const wchar_t* name) {
  auto layers = ComPtr<IMEMap>(map).As<IMELayerContainer>();
  ComPtr<IEnumMELayer> all;
  if (!layers || layers->GetLayers(nullptr, VARIANT_TRUE, &all) != S_OK) return {};
  ComPtr<IMELayer> layer;
  while (all->Next(&layer) == S_OK && layer) {
    BString layerName;
    layer->get_Name(layerName.Out());
    ComPtr<ICIMLayerDefinition> definition;
    if (layerName.str() == name && layer->get_LayerDefinition(&definition) == S_OK) return definition;
    // Emptied before the next call, so a layer already seen cannot linger in the pointer.
    layer = nullptr;
  }
  return {};
}

// The sample's countries-to-cities relationship (GeoPackage related tables): its lookups, and a
// countries popup naming the related cities rewritten to the relationship's CIM path.
TEST(ExpressionPaths, SampleServiceMap) {
  // Declared before the map, so it is destroyed after it and the project outlives the map it gave
  // out.
  ComPtr<IProjectDocument> document;
  auto map = OpenFirstMap(ovra::test::SamplesDir() / "countries.msd", document);
  ASSERT_TRUE(map);
  // Read separately from the converter, so the relationship's name and id are taken from the
  // sample rather than written into the test.
  const MapLayerRelationships relationships(map.get(), true, false);
  const auto lookup = relationships.GetRelationshipIdLookup();
  // Stops the test when the count is wrong, because the lines below dereference the first entry.
  ASSERT_EQ(lookup.size(), 1u);
  const std::wstring relationshipName = lookup.begin()->first;
  EXPECT_FALSE(relationshipName.empty());
  EXPECT_EQ(lookup.begin()->second.second, L"cities");

  auto countries = EngineLayerDefinition(map.get(), L"Countries");
  ASSERT_TRUE(countries);
  auto popup = PopupWith(L"Count(FeatureSetByRelationshipName($feature, \"Cities\"))");
  // The popups must be on the engine's definitions before PrepareTableRelationshipInfo runs, since
  // that call rewrites the expressions it finds there. The two popups name each other's layer, so
  // the outcome must not depend on which layer is visited first.
  countries->putref_PopupInfo(popup.get());
  auto cities = EngineLayerDefinition(map.get(), L"Cities");
  auto citiesPopup = PopupWith(L"FeatureSetByName($map, 'Countries')");
  cities->putref_PopupInfo(citiesPopup.get());

  Converter converter;
  // A null map counts as nothing to do: it succeeds and leaves the lookup empty.
  EXPECT_EQ(converter.converter->PrepareTableRelationshipInfo(nullptr), S_OK);
  EXPECT_TRUE(converter->RelationshipIdsByName().empty());
  ASSERT_EQ(converter.converter->PrepareTableRelationshipInfo(map.get()), S_OK);
  ASSERT_EQ(converter->RelationshipIdsByName().count(relationshipName), 1u);
  EXPECT_EQ(converter->RelationshipIdsByName().at(relationshipName), lookup.begin()->second.first);
  ASSERT_TRUE(converter->TolvexPaths().FindRelationshipInfo(relationshipName));
  // The layer name maps to the table name, which here differs only in its capital letter. That is
  // why 'Countries' becomes 'countries' in the second popup below.
  EXPECT_EQ(converter->TolvexPaths().FindTableName(L"Countries"), L"countries");

  ComPtr<ICIMPopupInfo> after;
  // Read back through the layer, so the test does not assume the definition still holds the popup
  // object it was given.
  countries->get_PopupInfo(&after);
  EXPECT_EQ(FirstExpression(after.get()),
            L"Count(FeatureSetByRelationshipName($feature, \"" + relationshipName + L"\"))");
  cities->get_PopupInfo(&after);
  EXPECT_EQ(FirstExpression(after.get()), L"FeatureSetByName($map, 'countries')");

  // A null map empties the lookups and leaves the paths as they are.
  ovra::LoadTolvexRelationshipInfo(*converter.object, nullptr);
  EXPECT_TRUE(converter->RelationshipIdsByName().empty());
  EXPECT_TRUE(converter->TolvexPaths().FindRelationshipInfo(relationshipName));
}

// Related-field names, web form (relationship id) to CIM form (relationship name).
TEST(RelatedFieldNames, WebFormToCIMForm) {
  // Maps relationship id to name. Id 9 has an empty name on purpose: it is found, but gives
  // nothing to write.
  const Kesh::PopupUtils::RelationshipNameLookup lookup{{0, L"countries_cities"}, {7, L"other"}, {9, L""}};
  struct Case {
    const wchar_t* web;
    const wchar_t* cim;
  } cases[] = {
      {L"relationships/0/name", L"relationships/countries_cities/name"},
      {L"relationships/7/pop_max", L"relationships/other/pop_max"},
      {L"relationships/3/name", L"relationships/3/name"},      // no such id
      {L"relationships/9/name", L"relationships/9/name"},      // a relationship without a name
      {L"relationships/-1/name", L"relationships/-1/name"},    // not an id
      {L"relationships/0x1/name", L"relationships/0x1/name"},
      {L"relationships/0/", L"relationships/0/"},              // no field
      {L"relationships/0", L"relationships/0"},
      {L"relationships/", L"relationships/"},
      {L"relationships/99999999999999999999/a", L"relationships/99999999999999999999/a"},
      {L"Relationships/0/name", L"Relationships/0/name"},
      {L"name", L"name"},
      {L"expression/e", L"expression/e"},
      {L"", L""},
  };
  // A name changes only if it starts with the lower-case prefix, has a plain decimal id with a
  // named entry, and ends in a field: relationships/7/pop_max becomes relationships/other/pop_max.
  // The twenty-digit id is too big for 64 bits and must not wrap round to a known one.
  for (const auto& c : cases)
    EXPECT_EQ(Kesh::PopupUtils::RelatedFieldNameFromWebmapSpec(lookup, c.web), c.cim) << ole::ToUtf8(c.web);

  auto popup = ovra::CreateAs<ICIMPopupInfo>(CLSID_CIMPopupInfo);
  // A null popup is an error, while a popup without field names is merely nothing to do.
  EXPECT_EQ(Kesh::PopupUtils::RelatedFieldNamesFromWebmapSpec(lookup, nullptr), E_POINTER);
  EXPECT_EQ(Kesh::PopupUtils::RelatedFieldNamesFromWebmapSpec(lookup, popup.get()), S_FALSE);
}

// The array belongs to the caller, who has to destroy it.
SAFEARRAY* Texts(std::initializer_list<const wchar_t*> texts) {
  std::vector<std::wstring> list(texts.begin(), texts.end());
  return Kesh::NewTextsArray(list);
}

// Keeps the stored order, so a comparison also catches names that were moved.
std::vector<std::wstring> FieldNamesOf(ICIMPopupInfo* popup) {
  SAFEARRAY* raw = nullptr;
  popup->get_FieldNames(&raw);
  return Kesh::TextsOf(raw);
}

// The sample's countries popup names a cities field through the feature service's relationship id:
// the engine map's pass rewrites it to the relationship's name and keeps the others; the related
// table's field descriptions are kept under the relationship's name.
TEST(RelatedFieldNames, SampleServiceMap) {
  ComPtr<IProjectDocument> document;
  auto map = OpenFirstMap(ovra::test::SamplesDir() / "countries.msd", document);
  ASSERT_TRUE(map);
  const MapLayerRelationships relationships(map.get(), true, false);
  const auto lookup = relationships.GetRelationshipIdLookup();
  ASSERT_EQ(lookup.size(), 1u);
  const std::wstring relationshipName = lookup.begin()->first;

  auto countries = EngineLayerDefinition(map.get(), L"Countries");
  ASSERT_TRUE(countries);
  auto popup = PopupWith(L"1");
  // A plain field, a name with the relationship's id and a name with an id the map does not have;
  // only the middle one may change.
  SAFEARRAY* names = Texts({L"name", L"relationships/0/name", L"relationships/5/name"});
  ASSERT_TRUE(names);
  popup->put_FieldNames(names);
  // The test made the array and frees it here, before the conversion reads the popup's names.
  SafeArrayDestroy(names);
  countries->putref_PopupInfo(popup.get());

  Converter converter;
  ASSERT_EQ(converter.converter->PrepareTableRelationshipInfo(map.get()), S_OK);
  ComPtr<ICIMPopupInfo> after;
  countries->get_PopupInfo(&after);
  EXPECT_EQ(FieldNamesOf(after.get()),
            (std::vector<std::wstring>{L"name", L"relationships/" + relationshipName + L"/name", L"relationships/5/name"}));

  // Guards the at() below, which throws when the key is missing.
  ASSERT_EQ(converter->RelatedFieldDescriptions().count(relationshipName), 1u);
  ComPtr<IArrayOfCIMFieldDescription> fields = converter->RelatedFieldDescriptions().at(relationshipName);
  ASSERT_TRUE(fields);
  bool hasName = false;
  LONG count = 0;
  fields->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> field;
    BString fieldName;
    // The field is used only after get_Item succeeded, so a failing item is skipped instead of
    // being dereferenced.
    if (fields->get_Item(i, &field) == S_OK && field->get_FieldName(fieldName.Out()) == S_OK)
      hasName = hasName || fieldName.str() == L"name";
  }
  EXPECT_TRUE(hasName);

  // A second load keeps the lookups of that map only; a null map empties both.
  ovra::LoadTolvexRelationshipInfo(*converter.object, nullptr);
  EXPECT_TRUE(converter->RelatedFieldDescriptions().empty());
}

// A group holding a layer and a group of two: the three leaf popups are rewritten, the groups' not.
TEST(ExpressionPaths, NestedGroupsRewriteTheirLeavesOnly) {
  const std::wstring gpkg = (ovra::test::SamplesDir() / "naturalearth.gpkg").wstring();
  // Builds a feature layer whose popup asks for 'leaf1'. Since leaf1 lies on the dataset
  // countries, a rewritten popup must say 'countries', even in leaf2 and leaf3, which lie on
  // cities.
  auto layer = [&](const std::wstring& name, const std::wstring& dataset) {
    return L"{\"type\":\"CIMFeatureLayer\",\"name\":\"" + name + L"\",\"uRI\":\"CIMPATH=map/" + name +
           L".json\",\"featureTable\":{\"type\":\"CIMFeatureTable\",\"dataConnection\":{\"type\":"
           L"\"CIMStandardDataConnection\",\"workspaceFactory\":4,\"workspaceConnectionString\":\"DATABASE=" +
           gpkg + L"\",\"dataset\":\"" + dataset + L"\",\"datasetType\":0}}," + L"\"popupInfo\":" +
           L"{\"type\":\"CIMPopupInfo\",\"expressionInfos\":[{\"type\":\"CIMExpressionInfo\",\"name\":\"e\","
           L"\"expression\":\"FeatureSetByName($map, 'leaf1')\"}]}}";
  };
  // The members arrive as URIs already in quotes. The group's popup has the same expression as the
  // leaves, so a different result can only come from the kind of layer.
  auto group = [](const std::wstring& name, const std::wstring& members) {
    return L"{\"type\":\"CIMGroupLayer\",\"name\":\"" + name + L"\",\"uRI\":\"CIMPATH=map/" + name +
           L".json\",\"layers\":[" + members + L"],\"popupInfo\":{\"type\":\"CIMPopupInfo\",\"expressionInfos\":"
           L"[{\"type\":\"CIMExpressionInfo\",\"name\":\"e\",\"expression\":\"FeatureSetByName($map, 'leaf1')\"}]}}";
  };
  // The map lists only the outer group. The definitions stand side by side in one flat array, and
  // the nesting comes from the member URIs alone.
  const std::wstring msd =
      L"{\"type\":\"CIMMapDocument\",\"name\":\"Groups\",\"version\":\"3.1.0\",\"mapDefinitions\":[{\"type\":"
      L"\"CIMMap\",\"name\":\"Groups\",\"uRI\":\"CIMPATH=map/map.json\",\"layers\":[\"CIMPATH=map/outer.json\"],"
      L"\"spatialReference\":{\"wkid\":4326}}],\"layerDefinitions\":[" +
      group(L"outer", L"\"CIMPATH=map/leaf1.json\",\"CIMPATH=map/inner.json\"") + L"," +
      group(L"inner", L"\"CIMPATH=map/leaf2.json\",\"CIMPATH=map/leaf3.json\"") + L"," + layer(L"leaf1", L"countries") +
      L"," + layer(L"leaf2", L"cities") + L"," + layer(L"leaf3", L"cities") + L"]}";
  // Created before the document and the map, so it is destroyed after both have let go of the
  // file.
  ovra::test::TempDir folder;
  const std::filesystem::path file = folder / "groups.msd";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // map is opened.
  std::ofstream(file, std::ios::binary) << ole::ToUtf8(msd.c_str());
  ComPtr<IProjectDocument> document;
  auto map = OpenFirstMap(file, document);
  ASSERT_TRUE(map);

  Converter converter;
  ASSERT_EQ(converter.converter->PrepareTableRelationshipInfo(map.get()), S_OK);
  for (const wchar_t* name : {L"leaf1", L"leaf2", L"leaf3", L"outer", L"inner"}) {
    auto definition = EngineLayerDefinition(map.get(), name);
    ASSERT_TRUE(definition) << ole::ToUtf8(name);
    ComPtr<ICIMPopupInfo> popup;
    definition->get_PopupInfo(&popup);
    // Leaves are told from groups by the start of their name, so a new leaf needs a name beginning
    // with "leaf".
    const bool leaf = std::wstring(name).starts_with(L"leaf");
    EXPECT_EQ(FirstExpression(popup.get()),
              leaf ? L"FeatureSetByName($map, 'countries')" : L"FeatureSetByName($map, 'leaf1')")
        << ole::ToUtf8(name);
  }
}

// The web map road: a popup of a layer bound to its table registers the pair and is rewritten; an
// unbound layer or one without a name registers nothing and keeps its expressions.
TEST(ExpressionPaths, WebMapPopupRegistration) {
  // The first half uses a layer that has the right name but no table attached, so there is no
  // table name to register for "Areas".
  Converter converter;
  auto layer = NewFeatureLayer();
  auto popup = PopupWith(L"FeatureSetByName($map, \"Areas\")");
  layer->put_Name(L"Areas");
  ovra::ConvertLayerPopupExpressions(*converter.object, popup.get(), layer.get());
  EXPECT_EQ(FirstExpression(popup.get()), L"FeatureSetByName($map, \"Areas\")");
  EXPECT_TRUE(converter->TolvexPaths().FindTableName(L"Areas").empty());
  // With a null popup or a null layer the call only has to return; there is nothing to compare
  // afterwards.
  ovra::ConvertLayerPopupExpressions(*converter.object, nullptr, layer.get());
  ovra::ConvertLayerPopupExpressions(*converter.object, popup.get(), nullptr);

  // Bound to the sample's countries table: registered, its relationship read, the expression rewritten.
  ComPtr<IProjectDocument> document;
  auto map = OpenFirstMap(ovra::test::SamplesDir() / "countries.msd", document);
  ASSERT_TRUE(map);
  ComPtr<IMELayer> countries;
  auto layers = map.As<IMELayerContainer>();
  // Looks at no more than the first two top-level layers and ends as soon as Countries is found.
  for (LONG i = 0; layers && i < 2 && !countries; ++i) {
    ComPtr<IMELayer> candidate;
    BString name;
    if (layers->get_Layer(i, &candidate) == S_OK && candidate->get_Name(name.Out()) == S_OK && name.str() == L"Countries")
      countries = candidate;
  }
  ASSERT_TRUE(countries);
  ComPtr<IFeatureClass> featureClass;
  ASSERT_EQ(countries->get_FeatureClass(&featureClass), S_OK);
  auto table = TableOf(layer.get());
  // Attaching the open table to the table definition is what makes the layer bound. It must happen
  // before the next conversion, which takes the table's name and relationships from it.
  ASSERT_EQ(Kesh::As<ICIMCompanions>(table.get())->SetCompanion(IID_ITable, featureClass.As<ITable>().get()), S_OK);
  auto bound = PopupWith(L"FeatureSetByRelationshipName($feature, 'cities')");
  ovra::ConvertLayerPopupExpressions(*converter.object, bound.get(), layer.get());
  // The web layer's name now leads to the table's name, although the two have nothing in common.
  EXPECT_EQ(converter->TolvexPaths().FindTableName(L"Areas"), L"countries");
  const std::wstring rewritten = FirstExpression(bound.get());
  // The relationship's name is not spelled out: it is enough that the argument changed while the
  // function, $feature and the single quote stayed.
  EXPECT_NE(rewritten, L"FeatureSetByRelationshipName($feature, 'cities')");
  EXPECT_TRUE(rewritten.starts_with(L"FeatureSetByRelationshipName($feature, '")) << ole::ToUtf8(rewritten.c_str());
}

// The web scene's pass over its definitions: empty expressions are skipped, others rewritten.
TEST(ExpressionPaths, SceneDefinitions) {
  Converter converter;
  // The pair is registered by hand, because this test has no item from which the path could be
  // learned.
  converter->TolvexPaths().InsertCIMPathAndItemId(L"CIMPATH=scene/a.json", L"a");
  auto layer = NewFeatureLayer();
  layer->put_Name(L"Layer");
  auto popup = PopupWith(L"");
  ComPtr<IArrayOfCIMExpressionInfo> infos;
  // The list comes from the popup itself, so the second info joins the empty one that PopupWith
  // put there.
  popup->get_ExpressionInfos(&infos);
  auto second = ovra::CreateAs<ICIMExpressionInfo>(CLSID_CIMExpressionInfo);
  second->put_Expression(L"FeatureSetById($map, 'a')");
  infos->Add(second.get());
  layer->putref_PopupInfo(popup.get());
  auto definitions = ovra::CreateAs<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
  definitions->Add(Kesh::As<ICIMDefinition>(layer.get()).get());
  ovra::ConvertDefinitionsPopupExpressions(*converter.object, definitions.get());
  EXPECT_EQ(FirstExpression(popup.get()), L"");
  BString expression;
  // Read from the info directly, as FirstExpression would give only the empty one before it.
  second->get_Expression(expression.Out());
  EXPECT_EQ(expression.str(), L"FeatureSetById($map, 'CIMPATH=scene/a.json')");
}

}  // namespace
