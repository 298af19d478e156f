// The layers resource and the queryDomains operation over HTTP: every document of the
// sample service at once, and the domains of the sample GeoPackage, each once.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpGet;

// Serves the document that DocumentName returns, so a derived fixture can reuse the setup and
// helpers with another sample.
class LayersResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    // The virtual call reaches the override because googletest runs SetUp after the whole fixture
    // has been constructed; from the constructor it would yield this class's own name.
    const std::string document = (ovra::test::SamplesDir() / DocumentName()).string();
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [
        {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << (dir_ / "output").string() << R"("}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
    port_ = server_.Port();
  }

  virtual const char* DocumentName() const { return "countries.msd"; }

  // Fetches and parses one answer. Its checks do not stop the test, and after a parse error the
  // returned document is null, so a caller should make sure that it is an object before indexing.
  // rapidjson documents cannot be copied; the result is moved out.
  rapidjson::Document Get(const std::string& target, unsigned status = 200) {
    const Reply reply = HttpGet(port_, target);
    EXPECT_EQ(status, reply.status) << reply.body;
    rapidjson::Document document;
    document.Parse(reply.body.c_str());
    EXPECT_FALSE(document.HasParseError()) << reply.body;
    return document;
  }

  // Collects the names in array order. Entries without a string name are left out and a value that
  // is no array gives an empty list, so a malformed answer shows up as a difference in the
  // caller's comparison and not as a crash.
  static std::vector<std::string> Names(const rapidjson::Value& array) {
    std::vector<std::string> names;
    if (!array.IsArray()) return names;
    for (const auto& entry : array.GetArray())
      if (entry.IsObject() && entry.HasMember("name") && entry["name"].IsString()) names.push_back(entry["name"].GetString());
    return names;
  }

  ovra::test::TempDir dir_{"ovra-layers-resource"};
  ovra::test::HostServer server_;
  unsigned short port_ = 0;
};

TEST_F(LayersResourceTest, ListsEveryLayerAndTableDocument) {
  const rapidjson::Document all = Get("/rest/services/Countries/MapServer/layers?f=json");
  ASSERT_TRUE(all.IsObject());
  // Comparing whole vectors fixes the order and the number of entries as well as the names.
  EXPECT_EQ((std::vector<std::string>{"Cities", "Countries"}), Names(all["layers"]));
  EXPECT_EQ((std::vector<std::string>{"Country facts"}), Names(all["tables"]));
  // Full documents: top-level layers have no parent member, and the closing members.
  for (const auto& layer : all["layers"].GetArray()) {
    // The member has to be absent, not merely null, for a layer at the top level.
    EXPECT_FALSE(layer.HasMember("parentLayer"));
    ASSERT_TRUE(layer.HasMember("capabilities"));
    EXPECT_STREQ("Map,Query,Data", layer["capabilities"].GetString());
    EXPECT_TRUE(layer.HasMember("advancedQueryCapabilities"));
  }
}

TEST_F(LayersResourceTest, QueryDomainsWritesEachDomainOnce) {
  // The order is part of the expectation and does not change with the order of the ids. The last
  // request of this test shows that layer 0 has no domains, so these four come from layer 1.
  const std::vector<std::string> expected = {"PopulationRange", "Continents", "SmallPopulation", "LargePopulation"};
  // Decoded, the lists are [0,1], [1,0,1] and [0,1,77,-3,"x"]. Naming layer 1 twice must not
  // repeat its domains, and unknown ids, negative ids and text are passed over without an error.
  for (const char* layers : {"%5B0,1%5D", "%5B1,0,1%5D", "%5B0,1,77,-3,%22x%22%5D"}) {
    SCOPED_TRACE(layers);
    const rapidjson::Document answer =
        Get(std::string("/rest/services/Countries/MapServer/queryDomains?f=json&layers=") + layers);
    ASSERT_TRUE(answer.IsObject() && answer.HasMember("domains"));
    EXPECT_EQ(expected, Names(answer["domains"]));
  }
  // A layer without domains still gives the member, as an empty array.
  const rapidjson::Document none = Get("/rest/services/Countries/MapServer/queryDomains?f=json&layers=%5B0%5D");
  EXPECT_TRUE(none["domains"].IsArray() && none["domains"].Empty());
  // "layers" must be an array.
  for (const char* layers : {"0,1", "1", "x"}) {
    SCOPED_TRACE(layers);
    // Requested directly and not through Get, which would also check the HTTP status; this loop
    // looks only at the code inside the error body.
    const Reply reply = HttpGet(port_, std::string("/rest/services/Countries/MapServer/queryDomains?f=json&layers=") + layers);
    rapidjson::Document refused;
    refused.Parse(reply.body.c_str());
    ASSERT_TRUE(refused.IsObject() && refused.HasMember("error"));
    EXPECT_EQ(400, refused["error"]["code"].GetInt());
    EXPECT_STREQ("Error parsing input.", refused["error"]["message"].GetString());
  }
}

// The buildings of samples/objects3d.gpkg, a 3D object class whose assets are kept in the
// two standalone tables of the document.
class ObjectLayersResourceTest : public LayersResourceTest {
 protected:
  // Only the document changes. The service is still named "Countries" in the configuration, so the
  // addresses stay as they are. The tests of the base fixture are not run again for this class.
  const char* DocumentName() const override { return "objects3d.msd"; }
};

TEST_F(ObjectLayersResourceTest, AssetTablesAreLeftOutAndTheLayerDescribesItsObjects) {
  const rapidjson::Document all = Get("/rest/services/Countries/MapServer/layers?f=json");
  ASSERT_TRUE(all.IsObject());
  EXPECT_EQ((std::vector<std::string>{"Buildings"}), Names(all["layers"]));
  // The two asset tables must not be listed here; they appear by id and name at the end of the
  // expected "infoFor3D" below.
  EXPECT_TRUE(all["tables"].IsArray() && all["tables"].Empty());
  const rapidjson::Value& layer = all["layers"][0];
  ASSERT_TRUE(layer.HasMember("infoFor3D"));
  // Polyhedral surfaces with heights: a multipatch layer with Z and no M.
  EXPECT_STREQ("ovraGeometryMultiPatch", layer["geometryType"].GetString());
  EXPECT_TRUE(layer.HasMember("hasZ") && layer["hasZ"].GetBool());
  // The absence of M values is told by leaving the member out, while "hasZ" is present and true.
  EXPECT_FALSE(layer.HasMember("hasM"));
  EXPECT_STREQ("JSON, geoJSON", layer["supportedQueryFormats"].GetString());
  // Adjacent literals join without anything between them, so this is one line of compact JSON. It
  // is compared as text, which fixes member order and spacing too.
  const std::string expected = R"({"supportedFormats":[["glb","model/gltf-binary","*.glb","Binary glTF model"],)"
                               R"(["gltf","model/gltf+json","*.gltf","glTF model"],["obj","model/obj","*.obj","OBJ mesh"]],)"
                               R"("queryFormats":["glb","gltf"],"editFormats":["glb","gltf","obj"],)"
                               R"("transformFieldRoles":{"translationX":"translation_x","translationY":"translation_y",)"
                               R"("translationZ":"translation_z","rotationZ":"rotation_z","scaleX":"scale_x"},)"
                               R"("assetTypeField":"asset_type","sourceHashField":"source_hash","parentFeatureField":"parent_id",)"
                               R"("assetHashAlgorithm":"SHA256",)"
                               R"("assetMapFields":[{"name":"feature_id","type":"ovraFieldTypeInteger","alias":"feature_id"},)"
                               R"({"name":"asset_id","type":"ovraFieldTypeInteger","alias":"asset_id"},)"
                               R"({"name":"asset_name","type":"ovraFieldTypeString","alias":"asset_name","length":0},)"
                               R"({"name":"lod","type":"ovraFieldTypeInteger","alias":"lod"}],)"
                               R"("assetMapFieldRoles":{"featureId":"feature_id","assetId":"asset_id","assetName":"asset_name","lod":"lod"},)"
                               R"("tables":[{"id":1,"name":"Buildings_AssetMaps_3DObjects","role":"assetMaps"},)"
                               R"({"id":2,"name":"Buildings_Assets_3DObjects","role":"assets"}]})";
  // The single layer's document is used because there the end of the body is the end of the layer;
  // in the list, more text would follow it.
  const Reply reply = HttpGet(port_, "/rest/services/Countries/MapServer/0?f=json");
  ASSERT_EQ(200u, reply.status) << reply.body;
  const size_t at = reply.body.find("\"infoFor3D\":");
  ASSERT_NE(std::string::npos, at) << reply.body;
  // 12 is the length of "infoFor3D": with its two quotes and colon (1 + 9 + 1 + 1), so the cut
  // begins at the value's opening brace. Cutting to the expected length leaves the rest for the
  // next check.
  EXPECT_EQ(expected, reply.body.substr(at + 12, expected.size())) << reply.body.substr(at);
  // The information closes the document.
  EXPECT_EQ("}", reply.body.substr(at + 12 + expected.size()));
}

}  // namespace
