// The generator over a recording map service and the feature service object of the
// platform, and over the sample document.
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <ole/registry.h>

#include <Osmirex/ClassIds.h>
#include <Qzbase/ServiceStore.h>

#include "GeneratorFakes.h"
#include "service/Osmirex.h"
#include "TestSupport.h"

namespace ovra::test {
namespace {

class GeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A registry of its own: the update flag is not set.
    ole::SetRegistryPath((std::filesystem::temp_directory_path() / ("sdgen-registry-" + std::to_string(::getpid()))).string());
    map_.Attach(new FakeMapServer());
    map_->answers[L""] =
        R"({"currentVersion":11.1,"mapName":"Layers","layers":[{"id":0,"name":"cities","geometryType":"ovraGeometryPoint"},)"
        R"({"id":3,"name":"roads"}],"tables":[{"id":4,"name":"facts"}],"spatialReference":{"wkid":3857},"units":"m"})";
    map_->answers[L"3"] = R"({"id":3,"name":"roads","capabilities":"Map,Query,Data","fields":[]})";
    generator_ = NewGenerator();
    ASSERT_TRUE(generator_);
    impl_ = generator_.As<ISDGeneratorImpl>();
  }
  ComPtr<FakeMapServer> map_;
  ComPtr<ISDGenerator> generator_;
  ComPtr<ISDGeneratorImpl> impl_;
};

struct LayerCase {
  const wchar_t* type;
  LONG id;
  HRESULT result;
  const wchar_t* mapResource;  // what the map service is asked, null: nothing
  const char* capabilities;    // "capabilities" of the answer, null: not checked
};

TEST_F(GeneratorTest, LayerJSONGoesToTheHandlerOfTheType) {
  const LayerCase cases[] = {
      {L"mapserver", 3, S_OK, L"3", "Map,Query,Data"},
      {L"MapServer", -1, S_OK, L"-1", nullptr},
      {L"FEATURESERVER", 3, S_OK, L"3", "Query,Editing"},
      {L"SceneServer", 3, E_FAIL, nullptr, nullptr},
      {L"ImageServer", 3, E_FAIL, nullptr, nullptr},
      {nullptr, 3, E_FAIL, nullptr, nullptr},
  };
  ASSERT_EQ(S_OK, generator_->SetServerObject(map_.As<IUnknown>()));
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.type ? c.type : L"(null)");
    map_->calls.clear();
    Answer answer;
    EXPECT_EQ(c.result, generator_->GetLayerJSON(c.type ? BString(c.type) : BString(), c.id, &answer));
    if (!c.mapResource) {
      EXPECT_EQ(nullptr, answer.bytes);
      EXPECT_TRUE(map_->calls.empty());
      continue;
    }
    ASSERT_EQ(1u, map_->calls.size());
    EXPECT_EQ(c.mapResource, map_->calls[0].resource);
    EXPECT_EQ(L"Map,Query,Data", map_->calls[0].capabilities);
    EXPECT_EQ(L"", map_->calls[0].operation);
    EXPECT_EQ(L"json", map_->calls[0].format);
    EXPECT_EQ(L"", map_->calls[0].requestProperties);
    if (c.capabilities) {
      EXPECT_STREQ(c.capabilities, Parse(answer.str())["capabilities"].GetString());
    }
  }
}

TEST_F(GeneratorTest, MapServerRootIsTheMapServicesAnswerUnchanged) {
  ASSERT_EQ(S_OK, generator_->SetServerObject(map_.As<IUnknown>()));
  Answer answer;
  ASSERT_EQ(S_OK, generator_->GetServiceJSON(BString(L"mapSERVER"), &answer));
  EXPECT_EQ(map_->answers[L""], answer.str());
  EXPECT_EQ(L"Map,Query,Data", map_->calls.at(0).capabilities);
  EXPECT_EQ(L"", map_->calls.at(0).resource);
  // Empty request properties: the aggregate form, the root with its layers.
  EXPECT_EQ(L"", map_->calls.at(0).requestProperties);
}

struct CapabilityCase {
  const char* name;
  bool withOptions;
  VARIANT value;
  const char* expected;
};

TEST_F(GeneratorTest, FeatureServerRootCarriesTheCapabilityList) {
  ASSERT_EQ(S_OK, generator_->SetServerObject(map_.As<IUnknown>()));
  const CapabilityCase cases[] = {
      {"no option set", false, {}, "Query,Editing"},
      {"given list", true, TextValue(L"Query"), "Query"},
      {"empty text", true, TextValue(L""), "Query,Editing"},
      {"not a text", true, LongValue(7), "Query,Editing"},
  };
  for (const CapabilityCase& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IPropertySet> options;
    if (c.withOptions) options = OptionsOf({{ServiceConstants::c_webCapabilities, c.value}});
    Answer answer;
    ASSERT_EQ(S_OK, impl_->WriteServiceJSON(BString(L"featureserver"), options, &answer));
    rapidjson::Document root = Parse(answer.str());
    EXPECT_STREQ(c.expected, root["capabilities"].GetString());
    // The same layers and table as the map.
    ASSERT_EQ(2u, root["layers"].Size());
    EXPECT_STREQ("roads", root["layers"][1]["name"].GetString());
    EXPECT_STREQ("ovraGeometryPoint", root["layers"][0]["geometryType"].GetString());
    EXPECT_EQ(4, root["tables"][0]["id"].GetInt());
    EXPECT_EQ(3857, root["spatialReference"]["wkid"].GetInt());
  }
}

TEST(FeatureRootInput, VersionIsAnEscapedJSONString) {
  EXPECT_EQ(L"{ \"includeAdvancedSymbols\" : true }", std::wstring(SDGenerator::FeatureRootInput(L"").c_str()));
  EXPECT_EQ(L"{ \"includeAdvancedSymbols\" : true, \"cimVersion\":\"3.1\"}",
            std::wstring(SDGenerator::FeatureRootInput(L"3.1").c_str()));
  const std::wstring hostile[] = {L"3\"}, \"x\":{\"", L"a\\b", L"line\nbreak\ttab\x01", std::wstring(10240, L'v')};
  for (const std::wstring& version : hostile) {
    const std::string text = ole::ToUtf8(std::wstring(SDGenerator::FeatureRootInput(version.c_str()).c_str()));
    rapidjson::Document input = Parse(text);
    ASSERT_TRUE(input.IsObject());
    EXPECT_EQ(2u, input.MemberCount());
    EXPECT_TRUE(input["includeAdvancedSymbols"].GetBool());
    EXPECT_EQ(ole::ToUtf8(version), input["cimVersion"].GetString());
  }
}

TEST_F(GeneratorTest, FailuresLeaveANullOut) {
  ASSERT_EQ(S_OK, generator_->SetServerObject(map_.As<IUnknown>()));
  {
    Answer answer;
    EXPECT_EQ(E_INVALIDARG, impl_->WriteServiceJSON(BString(L"GeocodeServer"), nullptr, &answer));
    EXPECT_EQ(nullptr, answer.bytes);
  }
  map_->failure = E_ACCESSDENIED;
  for (const wchar_t* type : {L"MapServer", L"FeatureServer"}) {
    Answer root, layer;
    EXPECT_TRUE(FAILED(generator_->GetServiceJSON(BString(type), &root))) << type;
    EXPECT_EQ(nullptr, root.bytes) << type;
    EXPECT_TRUE(FAILED(generator_->GetLayerJSON(BString(type), 3, &layer))) << type;
    EXPECT_EQ(nullptr, layer.bytes) << type;
  }
  EXPECT_EQ(E_POINTER, generator_->GetServiceJSON(BString(L"MapServer"), nullptr));
}

TEST_F(GeneratorTest, WithoutAFeatureServiceTheFeatureJSONFails) {
  // An object without a REST handler: the feature service object cannot be initialised.
  ComPtr<IUnknown> plain = CreateAs<IUnknown>(CLSID_PropertySet);
  EXPECT_EQ(S_OK, generator_->SetServerObject(plain));
  Answer answer;
  EXPECT_EQ(E_FAIL, generator_->GetServiceJSON(BString(L"FeatureServer"), &answer));
  EXPECT_EQ(nullptr, answer.bytes);
  EXPECT_EQ(S_OK, generator_->SetServerObject(nullptr));
  EXPECT_EQ(E_FAIL, generator_->GetServiceJSON(BString(L"MapServer"), &answer));
}

// The scene service JSON over an in-memory map.
class SceneTest : public GeneratorTest {
 protected:
  ComPtr<IUnknown> FeatureClass(LONG shapeType, ISpatialReference* sr = nullptr) {
    ComPtr<ISpatialReference> mercator = SpatialReferenceOf(3857, true);
    ComPtr<IEnvelope> extent = EnvelopeOf(0, 0, 1113194.9, 1118890.0, sr ? sr : mercator.get());
    ComPtr<IUnknown> object;
    object.Attach(static_cast<ITable*>(
        new FakeTable(shapeType, extent, {{L"OBJECTID", tabulon::kFieldOID}, {L"NAME", tabulon::kFieldString}})));
    return object;
  }
  ComPtr<IUnknown> PlainTable() {
    ComPtr<IUnknown> object;
    object.Attach(static_cast<ITable*>(new FakeTable(-1, nullptr, {{L"OBJECTID", tabulon::kFieldOID}})));
    return object;
  }
  rapidjson::Document Scene(IPropertySet* options = nullptr) {
    EXPECT_EQ(S_OK, generator_->SetServerObject(map_.As<IUnknown>()));
    Answer answer;
    EXPECT_EQ(S_OK, impl_->WriteServiceJSON(BString(L"sceneserver"), options, &answer));
    return Parse(answer.str());
  }
};

TEST_F(SceneTest, TablesAndRastersGiveNoLayers) {
  map_->layers = {{0, L"table", PlainTable()}, {1, L"raster", CreateAs<IUnknown>(CLSID_PropertySet)}};
  rapidjson::Document scene = Scene();
  EXPECT_STREQ("", scene["serviceName"].GetString());
  EXPECT_STREQ("1.2", scene["serviceVersion"].GetString());
  EXPECT_STREQ("REST", scene["supportedBindings"][0].GetString());
  EXPECT_EQ(0u, scene["layers"].Size());
}

TEST_F(SceneTest, LayerEntriesByShapeType) {
  map_->layers = {{5, L"buildings", FeatureClass(9)}, {6, L"parcels", FeatureClass(4)}, {7, L"facts", PlainTable()}};
  rapidjson::Document scene = Scene(OptionsOf({{L"serviceName", TextValue(L"City")}}));
  EXPECT_STREQ("City", scene["serviceName"].GetString());
  const auto& layers = scene["layers"];
  ASSERT_EQ(2u, layers.Size());
  EXPECT_EQ(5, layers[0]["id"].GetInt());
  EXPECT_STREQ("MeshPyramid", layers[0]["lodType"].GetString());
  EXPECT_STREQ("FeatureTree", layers[1]["lodType"].GetString());
  const char* keys[] = {"id", "version", "name", "lodType", "ZFactor", "alias", "description", "copyrightText",
                        "capabilities", "store"};
  size_t k = 0;
  for (auto it = layers[0].MemberBegin(); it != layers[0].MemberEnd(); ++it, ++k) EXPECT_STREQ(keys[k], it->name.GetString());
  EXPECT_EQ(1.0, layers[0]["ZFactor"].GetDouble());
  EXPECT_STREQ("buildings", layers[0]["alias"].GetString());
  EXPECT_STREQ("View", layers[0]["capabilities"][0].GetString());
  EXPECT_STREQ("Query", layers[0]["capabilities"][1].GetString());
  const auto& store = layers[0]["store"];
  EXPECT_NEAR(10.0, store["extent"][2].GetDouble(), 1e-6);
  EXPECT_NEAR(0.0, store["extent"][1].GetDouble(), 1e-9);
  ASSERT_EQ(2u, store["fields"].Size());
  EXPECT_STREQ("NAME", store["fields"][1]["name"].GetString());
  EXPECT_STREQ("ovraFieldTypeString", store["fields"][1]["type"].GetString());
  EXPECT_STREQ("Alias of NAME", store["fields"][1]["alias"].GetString());
}

TEST_F(SceneTest, VersionsAreNewGuidsEachCall) {
  map_->layers = {{0, L"a", FeatureClass(1)}, {1, L"b", FeatureClass(1)}};
  std::set<std::string> seen;
  const std::regex form("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");
  for (int call = 0; call < 2; ++call) {
    rapidjson::Document scene = Scene(OptionsOf({{L"serviceName", LongValue(3)}}));
    EXPECT_STREQ("", scene["serviceName"].GetString());
    for (const auto& layer : scene["layers"].GetArray()) {
      const std::string version = layer["version"].GetString();
      EXPECT_TRUE(std::regex_match(version, form)) << version;
      EXPECT_TRUE(seen.insert(version).second) << version;
    }
  }
}

TEST_F(SceneTest, FailuresLeaveANullOut) {
  struct Case {
    const char* name;
    std::vector<FakeLayer> layers;
    std::wstring mapName;
    HRESULT result;
  };
  const Case cases[] = {
      {"missing data", {{0, L"a", FeatureClass(1)}, {1, L"gone", nullptr}}, L"Layers", E_UNEXPECTED},
      {"no default map", {{0, L"a", FeatureClass(1)}}, L"", E_UNEXPECTED},
  };
  ASSERT_EQ(S_OK, generator_->SetServerObject(map_.As<IUnknown>()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map_->layers = c.layers;
    map_->mapName = c.mapName;
    Answer answer;
    EXPECT_EQ(c.result, impl_->WriteServiceJSON(BString(L"SceneServer"), nullptr, &answer));
    EXPECT_EQ(nullptr, answer.bytes);
  }
  // An extent in an unknown coordinate system cannot be projected to WGS 84.
  map_->mapName = L"Layers";
  ComPtr<ISpatialReferenceFactory> factory =
      CreateAs<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> unknown;
  ASSERT_EQ(S_OK, factory->CreateUnknownCoordinateSystem(&unknown));
  ComPtr<IUnknown> unprojectable;
  unprojectable.Attach(static_cast<ITable*>(new FakeTable(4, EnvelopeOf(0, 0, 10, 10, unknown), {})));
  map_->layers = {{0, L"nowhere", unprojectable}};
  Answer answer;
  EXPECT_TRUE(FAILED(impl_->WriteServiceJSON(BString(L"SceneServer"), nullptr, &answer)));
  EXPECT_EQ(nullptr, answer.bytes);
  Answer empty;
  ComPtr<ISDGenerator> fresh = NewGenerator();
  EXPECT_EQ(E_UNEXPECTED, fresh.As<ISDGeneratorImpl>()->WriteServiceJSON(BString(L"SceneServer"), nullptr, &empty));
  EXPECT_EQ(nullptr, empty.bytes);
}

}  // namespace
}  // namespace ovra::test
