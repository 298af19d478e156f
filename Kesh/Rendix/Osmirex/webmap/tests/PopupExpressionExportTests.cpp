// Popup expressions put in their web form: the CIM form the import makes of web expressions comes back
// as the web text, for one layer's popup right after it was written and for the whole map's written JSON.
#include <gtest/gtest.h>

#include <string>

#include <Modelra/ProjectDocument.h>
#include <Servimo/MEMap.h>

#include "SampleMapTestSupport.h"
#include "LayerPropertiesTestSupport.h"
#include "TestSupport.h"
#include "webmap/PopupExpressionExport.h"

namespace {

using namespace webmaptest;
using Kesh::JSONWrapper::JSONObj;
using Kesh::TolvexUtil::PathHelper;

std::string Text(IJSONObject* json) {
  BString text;
  if (!json || json->ToJSONString(text.Out()) != S_OK) return "<none>";
  return text.ToUtf8();
}

// The sample service's countries data (related to cities) as the table of its engine layer.
class SampleCountriesTable : public ::testing::Test {
 protected:
  void SetUp() override {
    map_ = webmaptest::OpenFirstMap(ovra::test::SamplesDir() / "countries.msd", document_);
    ASSERT_TRUE(map_);
    auto layers = map_.As<IMELayerContainer>();
    for (LONG i = 0; layers && i < 2 && !table_; ++i) {
      ComPtr<IMELayer> layer;
      BString name;
      ComPtr<IFeatureClass> featureClass;
      if (layers->get_Layer(i, &layer) == S_OK && layer->get_Name(name.Out()) == S_OK && name.str() == L"Countries" &&
          layer->get_FeatureClass(&featureClass) == S_OK)
        table_ = featureClass.As<ITable>();
    }
    ASSERT_TRUE(table_);
  }

  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  ComPtr<ITable> table_;
};

// Web texts through the import's rewrite to CIM form and back through the export's.
TEST_F(SampleCountriesTable, WebToCIMToWebGivesTheWebTextBack) {
  PathHelper paths;
  paths.InsertCIMPathAndItemId(L"CIMPATH=map/cities.json", L"web-cities");
  paths.InsertLayerToTableName(L"Countries", L"countries");
  paths.BuildRelationshipInfo(table_.get());
  struct Case {
    const wchar_t* web;
    bool changesInCIM;
  } cases[] = {
      {L"FeatureSetById($map, \"web-cities\")", true},
      {L"featuresetbyid( $MAP ,'web-cities' )", true},
      {L"FeatureSetByName($map, 'Countries', ['name'])", true},
      {L"Count(FeatureSetByRelationshipName($feature, \"cities\"))", true},
      {L"FeatureSetByRelationshipName($feature, 'CITIES')", true},
      {L"FeatureSetById($map, \"unknown\")", false},
      {L"FeatureSetByRelationshipName($feature, 'rivers')", false},
      {L"\"FeatureSetById($map, 'web-cities')\"", false},
      {L"// FeatureSetById($map, 'web-cities')\n1", false},
      {L"FeatureSetById($map, \"web-cities", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.web));
    const std::wstring cim = paths.ExpressionWebToCIM(L"Countries", c.web);
    EXPECT_EQ(cim != c.web, c.changesInCIM) << ole::ToUtf8(cim.c_str());
    const std::wstring web = paths.ExpressionCIMToWeb(L"Countries", cim);
    // The relationship's label comes back as the table gives it.
    if (std::wstring(c.web) == L"FeatureSetByRelationshipName($feature, 'CITIES')")
      EXPECT_EQ(web, L"FeatureSetByRelationshipName($feature, 'cities')");
    else
      EXPECT_EQ(web, c.web);
  }
}

// Right after a layer's popup: its expression infos and the expression elements, with a path helper of
// that layer and table only.
TEST_F(SampleCountriesTable, LayerPopupAfterItWasWritten) {
  PathHelper cimPaths;
  cimPaths.InsertLayerToTableName(L"Countries", L"countries");
  cimPaths.BuildRelationshipInfo(table_.get());
  const std::wstring related =
      cimPaths.ExpressionWebToCIM(L"Countries", L"Count(FeatureSetByRelationshipName($feature, 'cities'))");
  ASSERT_NE(related, L"Count(FeatureSetByRelationshipName($feature, 'cities'))");

  const std::wstring popupText =
      L"{\"expressionInfos\":[{\"name\":\"a\",\"expression\":\"" + related +
      L"\"},{\"name\":\"b\",\"expression\":\"$feature.name\"},{\"name\":\"c\",\"expression\":\"\"},7],"
      L"\"popupElements\":[{\"type\":\"expression\",\"expressionInfo\":{\"expression\":\"FeatureSetByName($map, "
      L"'countries')\"}},{\"type\":\"fields\"}]}";
  ComPtr<IJSONObject> popup = ParseObject(popupText.c_str());
  ovra::ConvertPopupExpressionPaths(popup.get(), L"Countries", table_.get());
  EXPECT_EQ(Text(popup.get()),
            R"js({"expressionInfos":[{"name":"a","expression":"Count(FeatureSetByRelationshipName($feature, 'cities'))"},)js"
            R"js({"name":"b","expression":"$feature.name"},{"name":"c","expression":""},7],)js"
            R"js("popupElements":[{"type":"expression","expressionInfo":{"expression":"FeatureSetByName($map, 'Countries')"}},)js"
            R"js({"type":"fields"}]})js");

  // No layer name, no table, no popup: nothing changes.
  ComPtr<IJSONObject> untouched = ParseObject(popupText.c_str());
  const std::string before = Text(untouched.get());
  ovra::ConvertPopupExpressionPaths(untouched.get(), L"", table_.get());
  ovra::ConvertPopupExpressionPaths(untouched.get(), L"Countries", nullptr);
  ovra::ConvertPopupExpressionPaths(nullptr, L"Countries", table_.get());
  EXPECT_EQ(Text(untouched.get()), before);
}

// After the whole map: the written JSON of each layer, by its title, with the converter's path helper.
TEST(DefinitionExpressionPaths, WrittenLayersAndTables) {
  Converter converter;
  converter->TolvexPaths().InsertCIMPathAndItemId(L"CIMPATH=map/cities.json", L"web-cities");
  converter->TolvexPaths().InsertLayerToTableName(L"Cities", L"cities");
  struct Case {
    const char* name;
    const wchar_t* written;  // null: nothing written for the layer
    const char* expected;
  } cases[] = {
      {"paths and names rewritten, others replaced by themselves",
       L"{\"title\":\"Cities\",\"popupInfo\":{\"expressionInfos\":[{\"expression\":\"FeatureSetById($map, "
       L"'CIMPATH=map/cities.json')\",\"name\":\"a\"},{\"expression\":\"FeatureSetByName($map, 'cities')\"},"
       L"{\"expression\":\"\"},\"text\"]}}",
       R"js({"title":"Cities","popupInfo":{"expressionInfos":[{"name":"a","expression":"FeatureSetById($map, 'web-cities')"},)js"
       R"js({"expression":"FeatureSetByName($map, 'Cities')"},{"expression":""},"text"]}})js"},
      {"without title: an empty layer name",
       L"{\"popupInfo\":{\"expressionInfos\":[{\"expression\":\"FeatureSetById($map, 'CIMPATH=map/cities.json')\"}]}}",
       R"js({"popupInfo":{"expressionInfos":[{"expression":"FeatureSetById($map, 'web-cities')"}]}})js"},
      {"no popup", L"{\"title\":\"Cities\"}", R"js({"title":"Cities"})js"},
      {"no expression infos", L"{\"popupInfo\":{\"expressionInfos\":[]}}", R"js({"popupInfo":{"expressionInfos":[]}})js"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = NewFeatureLayer();
    ComPtr<IJSONObject> written = ParseObject(c.written);
    converter->RememberWrittenJSON(Kesh::As<ICIMDefinition>(layer.get()).get(), JSONObj(written.get()));
    ovra::ConvertDefinitionExpressionPaths(*converter.object, layer.get());
    EXPECT_EQ(Text(written.get()), c.expected);
  }
  // A definition that was not written, and no definition at all.
  auto other = NewFeatureLayer();
  ovra::ConvertDefinitionExpressionPaths(*converter.object, other.get());
  ovra::ConvertDefinitionExpressionPaths(*converter.object, nullptr);
}

}  // namespace
