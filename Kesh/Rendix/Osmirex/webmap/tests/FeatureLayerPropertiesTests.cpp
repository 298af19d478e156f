#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/WebMapConstants.h>

#include "LayerPropertiesTestSupport.h"
#include "webmap/FeatureLayerProperties.h"
#include "webmap/JSONWebConverter.h"

namespace {

using webmaptest::Converter;
using webmaptest::FieldOrder;
using webmaptest::Fields;
using webmaptest::LayerJSON;
using webmaptest::NewFeatureLayer;
using webmaptest::TableOf;

struct FeatureLayer : ::testing::Test {
  // A feature layer whose table has the fields A, B, C (C an integer) and an object id.
  ComPtr<ICIMLayerDefinition> Read(const std::wstring& json) {
    LayerJSON layer(json.c_str());
    ComPtr<ICIMLayerDefinition> cim = NewFeatureLayer();
    TableOf(cim.get())->putref_FieldDescriptions(Fields({{L"A", 4}, {L"B", 4}, {L"C", 1}, {L"OBJECTID", 6}}).get());
    ovra::ReadGeoFeatureLayerProperties(*converter.object, layer.json,
                                        Kesh::As<ICIMGeoFeatureLayerDefinition>(cim.get()).get());
    return cim;
  }
  std::vector<std::string> Overridden(const wchar_t* overrides) {
    auto cim = Read(std::wstring(L"{\"layerDefinition\":{\"fieldOverrides\":") + overrides + L"}}");
    ComPtr<IArrayOfCIMFieldDescription> fields;
    TableOf(cim.get())->get_FieldDescriptions(&fields);
    return FieldOrder(fields.get());
  }
  Converter converter;
};

TEST_F(FeatureLayer, FieldOverrides) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Overridden(L"[{\"name\":\"B\"},{\"name\":\"A\",\"alias\":\"x\"}]"), (V{"B:1", "A:1", "C:0", "OBJECTID:0"}));
  EXPECT_EQ(Overridden(L"[{\"name\":\"B\"},{\"name\":\"Z\"},{\"name\":\"B\"},{\"name\":\"b\"},{},7]"),
            (V{"B:1", "A:0", "C:0", "OBJECTID:0"}));
  EXPECT_EQ(Overridden(L"[]"), (V{"A:0", "B:0", "C:0", "OBJECTID:0"}));
  // Not an array: the fields stay as they were.
  EXPECT_EQ(Overridden(L"{\"name\":\"B\"}"), (V{"A:1", "B:1", "C:1", "OBJECTID:1"}));
}

TEST(FeatureLayerFields, OverridesSortTheRestByName) {
  LayerJSON overrides(L"{\"list\":[{\"name\":\"m\"}]}");
  auto result = ovra::ApplyFieldOverrides(Fields({{L"z", 4}, {L"m", 4}, {L"B", 4}, {L"a", 4}}).get(),
                                          overrides.json.GetArray(L"list"));
  EXPECT_EQ(FieldOrder(result.get()), (std::vector<std::string>{"m:1", "B:0", "a:0", "z:0"}));
}

TEST(FeatureLayerFields, DefaultDisplayField) {
  EXPECT_EQ(ovra::DefaultDisplayFieldOf(Fields({{L"ID", 1}, {L"CODE", 4}, {L"Admin_NAME", 4}}).get()), L"Admin_NAME");
  EXPECT_EQ(ovra::DefaultDisplayFieldOf(Fields({{L"ID", 1}, {L"CODE", 4}, {L"X", 4}}).get()), L"CODE");
  EXPECT_EQ(ovra::DefaultDisplayFieldOf(Fields({{L"FID", 6}, {L"ID", 1}}).get()), L"FID");
  EXPECT_EQ(ovra::DefaultDisplayFieldOf(nullptr), L"");
}

TEST_F(FeatureLayer, DisplayFieldAndDefinitionExpression) {
  struct Case {
    const wchar_t* json;
    const char* field;
    bool expression;
  } cases[] = {
      {L"{\"displayFieldExpressionInfo\":{\"expression\":\"$feature.A\",\"title\":\"t\"},"
       L"\"layerDefinition\":{\"displayField\":\"B\"}}",
       "<unset>", true},
      {L"{\"layerDefinition\":{\"displayField\":\"B\"}}", "B", false},
      {L"{\"layerDefinition\":{\"displayField\":\"\"}}", "A", false},
      {L"{\"layerDefinition\":{\"definitionExpression\":\"POP > 1\"}}", "A", false},
  };
  for (const Case& c : cases) {
    auto table = TableOf(Read(c.json).get());
    BString field;
    EXPECT_EQ(webmaptest::TextOf(table->get_DisplayField(field.Out()), field), c.field) << ole::ToUtf8(c.json);
    ComPtr<ICIMExpressionInfo> info;
    EXPECT_EQ(table->get_DisplayExpressionInfo(&info) == S_OK && info, c.expression) << ole::ToUtf8(c.json);
  }
  BString expression;
  TableOf(Read(L"{\"layerDefinition\":{\"definitionExpression\":\"POP > 1\"}}").get())
      ->get_DefinitionExpression(expression.Out());
  EXPECT_EQ(expression.str(), L"POP > 1");
}

TEST_F(FeatureLayer, SpatialFilterWithoutGeometryTypeIsReported) {
  const wchar_t* geometry = L"{\"xmin\":0,\"ymin\":0,\"xmax\":10,\"ymax\":10}";
  auto cim = Read(std::wstring(L"{\"layerDefinition\":{\"geometry\":") + geometry +
                  L",\"spatialRel\":\"ovraSpatialRelWithin\"}}");
  ASSERT_EQ(converter->Messages().size(), 1u);
  EXPECT_EQ(converter->Messages()[0].type, 1u);
  EXPECT_NE(converter->Messages()[0].text.str().find(L"geometryType"), std::wstring::npos);
  BString stored;
  LONG relation = 0;
  auto table = TableOf(cim.get());
  EXPECT_NE(table->get_FilterGeometry(stored.Out()), S_OK);  // the reader gave no geometry
  table->get_SpatialRelationship(&relation);
  EXPECT_EQ(relation, 7);

  cim = Read(std::wstring(L"{\"layerDefinition\":{\"geometry\":") + geometry +
             L",\"geometryType\":\"ovraGeometryEnvelope\",\"spatialRel\":\"touchy\"}}");
  EXPECT_EQ(converter->Messages().size(), 1u);
  table = TableOf(cim.get());
  ASSERT_EQ(table->get_FilterGeometry(stored.Out()), S_OK);
  EXPECT_NE(stored.str().find(L"xmax"), std::wstring::npos);
  EXPECT_EQ(table->get_SpatialRelationship(&relation), S_FALSE);
}

TEST_F(FeatureLayer, RendererLabelsAndShowLabels) {
  const std::string renderer = webmaptest::kPolygonRenderer;
  const std::wstring json = L"{\"showLabels\":true,\"layerDefinition\":{\"drawingInfo\":{\"renderer\":" +
                            std::wstring(renderer.begin(), renderer.end()) +
                            L",\"labelingInfo\":[{\"labelExpression\":\"[NAME]\"},7],\"scaleSymbols\":true}}}";
  auto geo = Kesh::As<ICIMGeoFeatureLayerDefinition>(Read(json).get());
  ComPtr<ICIMRenderer> cimRenderer;
  ComPtr<IArrayOfCIMLabelClass> labels;
  VARIANT_BOOL show = VARIANT_FALSE, scale = VARIANT_FALSE;
  LONG count = 0;
  EXPECT_EQ(geo->get_Renderer(&cimRenderer), S_OK);
  ASSERT_EQ(geo->get_LabelClasses(&labels), S_OK);
  labels->get_Count(&count);
  geo->get_LabelVisibility(&show);
  geo->get_ScaleSymbols(&scale);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(show, VARIANT_TRUE);
  EXPECT_EQ(scale, VARIANT_TRUE);

  // Without "showLabels" labels end off; a renderer that does not read leaves none.
  geo = Kesh::As<ICIMGeoFeatureLayerDefinition>(
      Read(L"{\"layerDefinition\":{\"drawingInfo\":{\"renderer\":{\"type\":\"simple\",\"symbol\":{\"type\":7}}}}}").get());
  geo->get_LabelVisibility(&show);
  EXPECT_EQ(show, VARIANT_FALSE);
  EXPECT_EQ(geo->get_Renderer(&cimRenderer), S_FALSE);
}

TEST(SceneLayer, ExcludedIdsFloorAndLabels) {
  Converter converter;
  const std::wstring json = std::wstring(L"{\"layerDefinition\":{\"") + Kesh::WebMapConstants::c_excludeObjectIds +
                            L"\":[5,3,5,\"x\"],\"definitionExpression\":\"A=1\",\"floorInfo\":{\"floorField\":\"F\"}}}";
  LayerJSON layer(json.c_str());
  auto scene = ovra::CreateAs<ICIMIndexedSceneLayerDefinition>(CLSID_CIMSceneServiceLayer);
  scene->put_LabelVisibility(VARIANT_TRUE);
  ovra::ReadSceneLayerProperties(*converter.object, layer.json, scene.get());
  SAFEARRAY* ids = nullptr;
  ASSERT_EQ(scene->get_ExcludedObjectIDs(&ids), S_OK);
  EXPECT_EQ(Kesh::TextsOf(ids), (std::vector<std::wstring>{L"5", L"3", L"5"}));
  VARIANT_BOOL show = VARIANT_FALSE;
  scene->get_LabelVisibility(&show);
  EXPECT_EQ(show, VARIANT_TRUE);  // a scene layer without "showLabels" keeps its value
  ComPtr<ICIMLayerFloorFilterSettings> floor;
  ASSERT_EQ(scene->get_LayerFloorFilterSettings(&floor), S_OK);
  BString expression;
  scene->get_DefinitionExpression(expression.Out());
  EXPECT_EQ(expression.str(), L"A=1");
}

}  // namespace
