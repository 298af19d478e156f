// The kind step of the common layer reader for point-cloud layers: the renderer of the layer
// definition, and nothing for layer JSON that carries none or a bad one.
#include <string>

#include <gtest/gtest.h>

#include <Modelra/CIMObject.h>

#include "LayerPropertiesTestSupport.h"
#include "webmap/CommonLayerProperties.h"
#include "webmap/OperationalLayerDispatcher.h"

namespace {

using webmaptest::Converter;
using webmaptest::LayerJSON;

// The type of the renderer the layer has after the common reader ran, or "none".
std::string RendererAfterRead(const wchar_t* json) {
  Converter converter;
  LayerJSON layer(json);
  auto cim = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMPointCloudLayer);
  EXPECT_TRUE(cim);
  if (!cim) return "none";
  ovra::ReadCommonLayerProperties(*converter.object, layer.json, cim.get());
  ComPtr<ICIMPointCloudRenderer> renderer;
  auto pointCloud = Kesh::As<ICIMPointCloudLayerDefinition>(cim.get());
  if (!pointCloud || pointCloud->get_Renderer(&renderer) != S_OK || !renderer) return "none";
  BString type;
  Kesh::As<ICIMObject>(renderer.get())->get_TypeName(type.Out());
  return type.ToUtf8();
}

TEST(PointCloudLayerProperties, RendererOfTheLayerDefinition) {
  const struct {
    const wchar_t* json;
    const char* renderer;
  } cases[] = {
      {LR"({"layerType":"PointCloudLayer","layerDefinition":{"drawingInfo":{"renderer":)"
       LR"({"type":"pointCloudUniqueValueRenderer","field":"CLASS_CODE","colorUniqueValueInfos":)"
       LR"([{"values":["2"],"color":[139,69,19]}]}}}})",
       "CIMPointCloudUniqueValueRenderer"},
      {LR"({"layerDefinition":{"drawingInfo":{"renderer":{"type":"pointCloudRGBRenderer"}}}})", "CIMPointCloudRGBRenderer"},
      {LR"({"layerDefinition":{"drawingInfo":{"renderer":{"type":"simple"}}}})", "none"},
      {LR"({"layerDefinition":{"drawingInfo":{"renderer":{"type":"pointCloudStretchRenderer","stops":{}}}}})", "none"},
      {LR"({"layerDefinition":{}})", "none"},
      {LR"({"layerDefinition":"pointCloudRGBRenderer"})", "none"},
      {LR"({"drawingInfo":{"renderer":{"type":"pointCloudRGBRenderer"}}})", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.renderer, RendererAfterRead(c.json)) << ole::ToUtf8(c.json);
}

// A point-cloud layer of a scene service, through the dispatcher: the layer factory makes a
// point-cloud layer and the common reader gives it its renderer.
TEST(PointCloudLayerProperties, SceneServiceLayerOfAWebScene) {
  Converter converter;
  ComPtr<IJSONObject> json = webmaptest::ParseObject(
      LR"({"layerType":"PointCloudLayer","title":"Lidar","url":"https://h.example.test/rest/services/Lidar/SceneServer/layers/0",)"
      LR"("layerDefinition":{"drawingInfo":{"renderer":{"type":"pointCloudRGBRenderer","field":"RGB"}}}})");
  ComPtr<ICIMLayerDocument> document =
      ovra::ConvertOperationalLayer(*converter.object, Kesh::JSONWrapper::JSONObj(json.get()), false);
  ASSERT_TRUE(document);
  auto layer = Kesh::As<ICIMPointCloudLayerDefinition>(ovra::GetFirstLayerDefinition(document.get()).get());
  ASSERT_TRUE(layer);
  ComPtr<ICIMPointCloudRenderer> renderer;
  ASSERT_EQ(S_OK, layer->get_Renderer(&renderer));
  BString field;
  renderer->get_Field(field.Out());
  EXPECT_EQ("RGB", field.ToUtf8());
}

}  // namespace
