// The layers, layer and dynamicLayer resources over HTTP, each answer checked by
// python3-jsonschema against schemas/layer-resources.schema.json; the update document's
// extent against OGR's extent of the GeoPackage layer.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gdal.h>
#include <ogr_api.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpGet;
using ovra::test::HttpPost;
using ovra::test::PercentEncode;

// The service allows dynamic layers and has two workspaces for them: "ne", the sample GeoPackage,
// and "files", a folder that holds one layer file written here.
class LayerResourceSchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    const std::string gpkg = (ovra::test::SamplesDir() / "naturalearth.gpkg").string();
    // An output stream does not create directories, so this must come before world.lyrx is
    // written.
    std::filesystem::create_directory(dir_ / "files");
    // A layer file whose only layer reads "countries" from the GeoPackage. The workspaceLayer case
    // of the dynamicLayer test names it by its file name.
    std::ofstream(dir_ / "files" / "world.lyrx")
        << R"({"type": "CIMLayerDocument", "layerDefinitions": [{"type": "CIMFeatureLayer", "name": "World",
      "featureTable": {"type": "CIMFeatureTable", "dataConnection": {"type": "CIMStandardDataConnection",
      "workspaceConnectionString": "DATABASE=)" << gpkg << R"(", "dataset": "countries"}}}]})";
    // The value of "dynamicDataWorkspaces" is itself JSON inside a JSON string. The raw literals
    // keep their backslashes, so \"id\" reaches serve.json escaped and becomes "id" once the outer
    // document has been parsed.
    const std::string workspaces = R"([{\"id\": \"ne\", \"WorkspaceFactory\": \"GeoPackage\", \"path\": \")" + gpkg +
                                   R"(\"}, {\"id\": \"files\", \"WorkspaceFactory\": \"folderWorkspace\", )"
                                   R"(\"folderPath\": \")" + (dir_ / "files").string() + R"(\"}])";
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [
        {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << (ovra::test::SamplesDir() / "countries.msd").string()
                                       << R"(", "OutputDir": ")" << (dir_ / "output").string() << R"(",
                        "enableDynamicLayers": "true", "dynamicDataWorkspaces": ")" << workspaces << R"("}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
    port_ = server_.Port();
  }

  // The answer's body when it is 200 and valid against `definition`.
  std::string Valid(const Reply& reply, const char* definition) {
    // The checks in this helper are not fatal: the body comes back even after a failure, so
    // callers that index into it test its shape first.
    EXPECT_EQ(200u, reply.status) << reply.body.substr(0, 300);
    const std::string file = (dir_ / "answer.json").string();
    // The temporary stream closes at the end of the statement, so the validator finds the whole
    // answer on disk. Each call overwrites the file of the one before.
    std::ofstream(file, std::ios::binary) << reply.body;
    const std::string schemas = (ovra::test::SourceDir() / "host" / "tests" / "schemas").string();
    // Error output is merged into standard output because popen reads only the latter; the
    // validator's message then ends up in the failure text.
    const std::string command = "/usr/bin/python3 " + schemas + "/validate.py " + schemas +
                                "/layer-resources.schema.json " + definition + " " + file + " 2>&1";
    std::string said;
    // Stays -1 if the pipe cannot be opened. WIFEXITED(-1) is false, so that case is neither a
    // skip nor a success, and the expectation below fails.
    int status = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe)) said += buffer;
      status = pclose(pipe);
    }
    // Exit code 77 is taken as the sign that the validator could not run for lack of its package.
    // It is only noted here; TearDown turns it into a skip.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
      skipped_ = true;
      return reply.body;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << definition << ": " << said
                                                                << reply.body.substr(0, 400);
    return reply.body;
  }
  // Posts the definition as a form field. The JSON is percent-encoded, but `more` is appended as
  // it is, so it has to begin with "&" and be encoded already.
  Reply DynamicLayer(const std::string& layer, const std::string& more = "") {
    return HttpPost(port_, "/rest/services/Countries/MapServer/dynamicLayer",
                    "f=json&layer=" + PercentEncode(layer) + more);
  }
  void TearDown() override {
    // GTEST_SKIP returns from a void function, so it cannot stand in Valid, which returns a
    // string. Skipping this late also lets the checks that need no schema run first, and a failure
    // among them still counts as a failure.
    if (skipped_) GTEST_SKIP() << "python3-jsonschema is not installed";
  }

  ovra::test::TempDir dir_{"ovra-layer-schema"};
  ovra::test::HostServer server_;
  unsigned short port_ = 0;
  bool skipped_ = false;
};

// A plain pointer, so one operand of each concatenation has to be made a std::string.
constexpr const char* kService = "/rest/services/Countries/MapServer";

TEST_F(LayerResourceSchemaTest, LayersInItsThreeAnswers) {
  const std::string all = Valid(HttpGet(port_, std::string(kService) + "/layers?f=json"), "layers");
  const std::string aggregate =
      Valid(HttpGet(port_, std::string(kService) + "/layers?f=json&aggregate=true"), "layersAggregate");
  // Three dynamic layers replace the service's own: 20 draws on map layer 1, 21 on the cities and
  // 22 on countries_cities. The last is expected among the tables, the other two among the layers
  // in the order given.
  const std::string dynamicLayers = R"([{"id": 20, "source": {"mapLayerId": 1}},
      {"id": 21, "source": {"type": "dataLayer", "dataSource": {"workspaceId": "ne", "dataSourceName": "cities"}}},
      {"id": 22, "source": {"type": "dataLayer", "dataSource": {"workspaceId": "ne", "dataSourceName": "countries_cities"}}}])";
  const std::string dynamic = Valid(
      HttpGet(port_, std::string(kService) + "/layers?f=json&dynamicLayers=" + PercentEncode(dynamicLayers)), "layers");
  rapidjson::Document document;
  document.Parse(dynamic.c_str());
  ASSERT_TRUE(document.IsObject());
  // Fatal, because the lines below index into the array and rapidjson does not allow an index
  // beyond its end.
  ASSERT_EQ(2u, document["layers"].Size()) << dynamic.substr(0, 300);
  EXPECT_EQ(20, document["layers"][0]["id"].GetInt());
  EXPECT_EQ(21, document["layers"][1]["id"].GetInt());
  ASSERT_EQ(1u, document["tables"].Size());
  EXPECT_EQ(22, document["tables"][0]["id"].GetInt());
  // The aggregate answer holds the same documents as the plain one.
  rapidjson::Document plain, grouped;
  plain.Parse(all.c_str());
  grouped.Parse(aggregate.c_str());
  // The aggregate answer is an array of two groups, layers at 0 and tables at 1. Each group keeps
  // its documents under "resources", with the document itself in "contents".
  ASSERT_TRUE(plain.IsObject() && grouped.IsArray());
  EXPECT_EQ(plain["layers"].Size(), grouped[0]["resources"].Size());
  EXPECT_EQ(plain["tables"].Size(), grouped[1]["resources"].Size());
  // rapidjson compares objects without regard to member order, so this proves equal content and
  // not equal text.
  EXPECT_TRUE(plain["layers"][0] == grouped[0]["resources"][0]["contents"]);
}

TEST_F(LayerResourceSchemaTest, LayerTableAndUpdateDocuments) {
  Valid(HttpGet(port_, std::string(kService) + "/layers/1?f=json"), "featureLayer");
  Valid(HttpGet(port_, std::string(kService) + "/layers/2?f=json"), "table");
  // With returnUpdates=true the same address answers with the smaller update document, which has a
  // definition of its own in the schema.
  const std::string update = Valid(HttpGet(port_, std::string(kService) + "/layers/1?f=json&returnUpdates=true"),
                                   "layerUpdate");
  // The extent is the one OGR reports for the GeoPackage layer (ogrinfo -so).
  QzRegisterGdalDrivers();
  GDALDatasetH data = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").c_str(),
                                 GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  ASSERT_TRUE(data);
  OGREnvelope ogr;
  // TRUE lets OGR scan the features if the extent is not at hand. The numbers are copied into the
  // local envelope, and the layer handle, which belongs to the dataset, is not used after the
  // close.
  ASSERT_EQ(OGRERR_NONE, OGR_L_GetExtent(GDALDatasetGetLayerByName(data, "countries"), &ogr, TRUE));
  GDALClose(data);
  rapidjson::Document document;
  document.Parse(update.c_str());
  ASSERT_TRUE(document.IsObject() && document.HasMember("extent")) << update;
  const rapidjson::Value& extent = document["extent"];
  // The tolerance leaves room for the coordinates' trip through decimal text.
  EXPECT_NEAR(ogr.MinX, extent["xmin"].GetDouble(), 1e-9);
  EXPECT_NEAR(ogr.MinY, extent["ymin"].GetDouble(), 1e-9);
  EXPECT_NEAR(ogr.MaxX, extent["xmax"].GetDouble(), 1e-9);
  EXPECT_NEAR(ogr.MaxY, extent["ymax"].GetDouble(), 1e-9);
  EXPECT_EQ(1, document["id"].GetInt());
  // Bad ids: text is refused, a leading number is read, an unknown id is the client's mistake.
  EXPECT_EQ(400u, HttpGet(port_, std::string(kService) + "/layers/abc?f=json").status);
  // Only the leading digits count: "1abc" is read as 1 and must give the feature layer, whereas
  // "abc" has no number to read.
  Valid(HttpGet(port_, std::string(kService) + "/layers/1abc?f=json"), "featureLayer");
  const Reply unknown = HttpGet(port_, std::string(kService) + "/layers/77?f=json");
  EXPECT_EQ(400u, unknown.status) << unknown.body;
  EXPECT_EQ(200u, HttpGet(port_, kService + std::string("?f=json")).status);  // the host still serves
}

TEST_F(LayerResourceSchemaTest, DynamicLayerOfEachSourceType) {
  // The definition follows from whether the source has a geometry. The query selects only name and
  // continent and so must validate as a dynamicTable, while the cities, the join and the layer
  // file must validate as a dynamicLayer.
  struct Case {
    const char* label;
    const char* layer;
    const char* definition;
  } cases[] = {
      {"mapLayer", R"({"id": 5, "source": {"type": "mapLayer", "mapLayerId": 1}})", "dynamicLayer"},
      {"dataLayer table", R"({"id": 5, "source": {"type": "dataLayer", "dataSource": {"type": "table",
          "workspaceId": "ne", "dataSourceName": "cities"}}})", "dynamicLayer"},
      {"dataLayer queryTable", R"({"id": 5, "source": {"type": "dataLayer", "dataSource": {"type": "queryTable",
          "workspaceId": "ne", "query": "SELECT name, continent FROM countries"}}})", "dynamicTable"},
      {"dataLayer joinTable", R"({"id": 5, "source": {"type": "dataLayer", "dataSource": {"type": "joinTable",
          "leftTableSource": {"type": "mapLayer", "mapLayerId": 1},
          "rightTableSource": {"type": "dataLayer", "dataSource": {"workspaceId": "ne", "dataSourceName": "countries"}},
          "leftTableKey": "iso_a3", "rightTableKey": "iso_a3", "joinType": "ovraLefInnerJoin"}}})", "dynamicLayer"},
      {"workspaceLayer", R"({"id": 5, "source": {"type": "workspaceLayer", "workspaceId": "files",
          "layerId": "world.lyrx"}, "drawingInfo": {"renderer": {"type": "simple", "symbol": {"type": "ovraSFS",
          "style": "ovraSFSSolid", "color": [10, 20, 30, 255]}}}})", "dynamicLayer"},
      {"table", R"({"id": 5, "source": {"type": "dataLayer", "dataSource": {"workspaceId": "ne",
          "dataSourceName": "countries_cities"}}})", "dynamicTable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string body = Valid(DynamicLayer(c.layer), c.definition);
    rapidjson::Document document;
    document.Parse(body.c_str());
    ASSERT_TRUE(document.IsObject() && document.HasMember("id")) << body.substr(0, 300);
    // The answer carries the id of the request, 5, and not that of the source, which is 1 in the
    // mapLayer case.
    EXPECT_EQ(5, document["id"].GetInt());
  }
  // The source has no "type" here; a mapLayerId alone is enough to be taken as a map layer.
  Valid(DynamicLayer(R"({"id": 6, "source": {"mapLayerId": 1}})", "&returnUpdates=true"), "layerUpdate");
  // A refused definition is its 400.
  const Reply refused = DynamicLayer(R"({"id": 6, "source": {"mapLayerId": 77}})");
  EXPECT_EQ(400u, refused.status);
  // The message must repeat the id that was asked for, so a 400 given for some other reason does
  // not pass.
  EXPECT_NE(std::string::npos, refused.body.find("Invalid mapLayer with mapLayerId: 77.")) << refused.body;
}

}  // namespace
