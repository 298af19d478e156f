/*
 * Checks how a layer's extent is written as JSON and how the full extent of a map is computed,
 * using the served sample map. The layer tests call the serializer with a JSON object, a layer and
 * a spatial reference, and look at the resulting text. The map test compares two ways of getting
 * the extent with the map's own value and with one of its layers. Null inputs are covered along
 * the way, since they end in different result codes.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "JSONWriterTestSupport.h"
#include "SampleMapFixture.h"
#include "json/JSONSerializerRendix.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

class ExtentJSONTest : public SampleMapFixture {
 protected:
  IMEMap* Map() { return instance_->engine->GetMap(); }
  JSONSerializerRendix serializer_;
};

TEST_F(ExtentJSONTest, LayerExtentReplacesOneAlreadyThere) {
  ComPtr<ISpatialReference> reference;
  ASSERT_EQ(S_OK, Map()->get_SpatialReference(&reference));
  ComPtr<IJSONObject> out = CreateJSONObject();
  // A string is stored under the same name first. A writer that merely added its member would
  // leave two of them, or the string; the checks below want one object.
  out->AddString(BString(L"extent"), BString(L"from the request"));
  EXPECT_EQ(S_OK, serializer_.QueryJSONExtent(out, instance_->engine->Layer(2), reference));
  const std::string text = json_test::ToText(out);
  ASSERT_TRUE(json_test::StrictJSON(text)) << text;
  rapidjson::Document document;
  document.Parse(text.c_str());
  const auto& extent = document["extent"];
  ASSERT_TRUE(extent.IsObject()) << text;
  EXPECT_LT(extent["xmin"].GetDouble(), extent["xmax"].GetDouble());
  EXPECT_EQ(4326, extent["spatialReference"]["wkid"].GetInt());
}

// No reference is not an error: the member is written, but empty, with S_OK. A null layer or a
// null output object gives S_FALSE instead.
TEST_F(ExtentJSONTest, WithoutASpatialReferenceTheExtentIsEmpty) {
  ComPtr<IJSONObject> out = CreateJSONObject();
  EXPECT_EQ(S_OK, serializer_.QueryJSONExtent(out, instance_->engine->Layer(0), nullptr));
  EXPECT_EQ(R"({"extent":{}})", json_test::ToText(out));
  EXPECT_EQ(S_FALSE, serializer_.QueryJSONExtent(out, nullptr, nullptr));
  EXPECT_EQ(S_FALSE, serializer_.QueryJSONExtent(nullptr, instance_->engine->Layer(0), nullptr));
}

TEST_F(ExtentJSONTest, FullExtentOfTheMapAndOfItsLayers) {
  ComPtr<IEnvelope> own, layers, engine;
  // The last argument chooses the source: false takes the map's own full extent, true the union
  // over its layers.
  EXPECT_EQ(S_OK, serializer_.QueryMapFullExtent(Map(), &own, false));
  EXPECT_EQ(S_OK, serializer_.QueryMapFullExtent(Map(), &layers, true));
  ASSERT_EQ(S_OK, Map()->get_FullExtent(&engine));
  ASSERT_TRUE(own && layers && engine);
  double a[4], b[4], c[4];
  own->QueryCoords(&a[0], &a[1], &a[2], &a[3]);
  engine->QueryCoords(&c[0], &c[1], &c[2], &c[3]);
  layers->QueryCoords(&b[0], &b[1], &b[2], &b[3]);
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(c[i], a[i]);  // the definition sets no full extent
  // The union holds the countries inside the group layer and the cities.
  ComPtr<IEnvelope> countries;
  ASSERT_EQ(S_OK, instance_->engine->Layer(2)->get_Extent(&countries));
  double d[4];
  countries->QueryCoords(&d[0], &d[1], &d[2], &d[3]);
  // Minimums may be smaller and maximums larger than those of layer 2, because other layers can
  // only widen the union.
  EXPECT_LE(b[0], d[0]);
  EXPECT_LE(b[1], d[1]);
  EXPECT_GE(b[2], d[2]);
  EXPECT_GE(b[3], d[3]);
  ComPtr<IEnvelope> none;
  // A null map still returns S_OK, so callers have to test the envelope itself for null.
  EXPECT_EQ(S_OK, serializer_.QueryMapFullExtent(nullptr, &none, true));
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace ovra
