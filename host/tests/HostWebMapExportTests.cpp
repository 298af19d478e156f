// ovra-host webmap export: a web map naming the sample service that `ovra-host serve` answers is converted
// to a map document and exported again; the exported operational layers name the same URLs in the same
// order. A missing document is refused. The sample's mobile map holds "map" and "item" with local layer paths.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "CountriesServerFixture.h"

namespace {

using ovra::test::ReadText;

// The command-line program is run as a separate process on documents written into the test's
// directory or taken from the samples, and the JSON it writes is parsed and compared. Run carries
// each call: it returns the exit code and hands back stderr, where both errors and warnings
// appear. Tests that convert first feed the resulting map document to a second run for the export.
// Exit code 0 is success, 1 a document that cannot be read, and 2 a wrong use of the options.
// Small helpers reduce the JSON to lists of URLs or member names, so that order and duplicates can
// be checked.
class HostWebMapExportTest : public ovra::test::CountriesServerTest {
 protected:
  HostWebMapExportTest() : CountriesServerTest("host-webmap-export") {}

  // The arguments go into a shell command unchanged, so callers put quotes around their paths. err
  // is replaced on every call, since the redirection empties run.err first; stdout is thrown away.
  int Run(const std::string& arguments, std::string& err) {
    const std::filesystem::path errPath = dir_ / "run.err";
    const std::string command = "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' webmap " + arguments +
                                " >/dev/null 2>'" + errPath.string() + "'";
    const int status = std::system(command.c_str());
    err = ReadText(errPath);
    // system gives a wait status, not the exit code, so it has to be unpacked before it can be
    // compared with 1 or 2. A shell that could not be started or did not end normally gives -1,
    // which matches none of the expected codes.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A layer without a usable URL adds an empty string instead of being dropped, so the positions
  // still match the layers. Anything but an array gives an empty list.
  static std::vector<std::string> LayerURLs(const rapidjson::Value& layers) {
    std::vector<std::string> urls;
    if (!layers.IsArray()) return urls;
    for (const auto& layer : layers.GetArray())
      urls.push_back(layer.IsObject() && layer.HasMember("url") && layer["url"].IsString() ? layer["url"].GetString() : "");
    return urls;
  }
};

TEST_F(HostWebMapExportTest, ConvertedWebMapExportsTheSameLayerURLs) {
  const std::string service = "http://127.0.0.1:" + std::to_string(port_) + "/rest/services/Countries/MapServer";
  // The addresses contain the port of the running service, so the text is put together at run
  // time. The layers differ in their last part, /0 and /1, which makes a swapped order visible.
  const std::string webMap = R"({"version": "2.31", "operationalLayers": [
      {"id": "cities", "title": "Cities", "layerType": "ZintarFeatureLayer", "url": ")" + service + R"(/0"},
      {"id": "countries", "title": "Country shapes", "layerType": "ZintarFeatureLayer", "url": ")" + service +
                             R"(/1"}]})";
  const std::filesystem::path in = dir_ / "web.json", msd = dir_ / "out.msd", out = dir_ / "exported.json";
  std::ofstream(in, std::ios::binary) << webMap;
  std::string err;
  // The export reads the document that this run writes, so a failure here has to end the test.
  ASSERT_EQ(Run("convert '" + in.string() + "' --out '" + msd.string() + "'", err), 0) << err;
  ASSERT_EQ(Run("export '" + msd.string() + "' --out '" + out.string() + "'", err), 0) << err;

  rapidjson::Document original, exported;
  original.Parse(webMap.c_str());
  const std::string text = ReadText(out);
  exported.Parse(text.c_str());
  ASSERT_FALSE(exported.HasParseError()) << text;
  ASSERT_TRUE(exported.IsObject() && exported.HasMember("operationalLayers")) << text;
  // Both lists come from the same helper, so this compares number, order and text of the URLs in
  // one step; titles and ids are not compared.
  EXPECT_EQ(LayerURLs(exported["operationalLayers"]), LayerURLs(original["operationalLayers"])) << text;
  EXPECT_STREQ(exported["authoringApp"].GetString(), "Zintar Orrin");
}

// An image service stored by its plain "/services/" address is exported by its REST address; one that names
// "/rest/" already stays as it is.
TEST_F(HostWebMapExportTest, ImageServicesAreExportedByTheirRESTAddress) {
  const std::string webMap = R"({"version": "2.31", "operationalLayers": [
      {"id": "dem", "title": "Elevation", "layerType": "ZintarImageServiceLayer",
       "url": "https://images.test/server/services/Elevation/ImageServer"},
      {"id": "relief", "title": "Relief", "layerType": "ZintarImageServiceLayer",
       "url": "https://images.test/server/rest/services/Relief/ImageServer"}]})";
  const std::filesystem::path in = dir_ / "images.json", msd = dir_ / "images.msd", out = dir_ / "images-out.json";
  std::ofstream(in, std::ios::binary) << webMap;
  std::string err;
  ASSERT_EQ(Run("convert '" + in.string() + "' --out '" + msd.string() + "'", err), 0) << err;
  // The stored document still holds the plain address. This shows that the REST form seen below is
  // made by the export and not already by the conversion.
  ASSERT_NE(ReadText(msd).find("images.test/server/services/Elevation/ImageServer"), std::string::npos);
  ASSERT_EQ(Run("export '" + msd.string() + "' --out '" + out.string() + "'", err), 0) << err;
  rapidjson::Document exported;
  const std::string text = ReadText(out);
  exported.Parse(text.c_str());
  ASSERT_FALSE(exported.HasParseError()) << text;
  ASSERT_TRUE(exported.IsObject() && exported.HasMember("operationalLayers")) << text;
  // The first address gains "/rest" before "/services"; the second must not gain it twice.
  EXPECT_EQ(LayerURLs(exported["operationalLayers"]),
            (std::vector<std::string>{"https://images.test/server/rest/services/Elevation/ImageServer",
                                      "https://images.test/server/rest/services/Relief/ImageServer"}))
      << text;
}

// The scene sample's layers that the export cannot write in full are named on stderr: the scene feature
// layer left out, and the voxel layer written without its style and sections.
TEST_F(HostWebMapExportTest, LayersLeftOutOrCutAreNamed) {
  // Both kinds must give the same result and the same warnings, although the exit code is 0 in
  // each case. They write to the same file, so the second run replaces the first one's output.
  for (const char* kind : {"webmap", "webscene"}) {
    // The kind is added to each failure message, since the assertions below are the same for both
    // rounds.
    SCOPED_TRACE(kind);
    const std::filesystem::path out = dir_ / "scene-sample.json";
    std::string err;
    ASSERT_EQ(Run("export '" + (ovra::test::SamplesDir() / "scene.msd").string() + "' --out '" + out.string() +
                      "' --kind " + kind,
                  err),
              0)
        << err;
    rapidjson::Document exported;
    const std::string text = ReadText(out);
    exported.Parse(text.c_str());
    ASSERT_TRUE(exported.IsObject() && exported.HasMember("operationalLayers")) << text;
    std::vector<std::string> titles;
    for (const auto& layer : exported["operationalLayers"].GetArray()) titles.push_back(layer["title"].GetString());
    // The whole list is compared, so this also proves that the layer Parts is absent, not merely
    // that Voxels is there.
    EXPECT_EQ(titles, std::vector<std::string>{"Voxels"}) << text;
    EXPECT_NE(err.find("warning: The layer Parts (CIMSceneFeatureLayer) is left out"), std::string::npos) << err;
    EXPECT_NE(err.find("warning: The voxel layer Voxels is written without its style and static sections: "
                       "The voxel layer has no data connection."),
              std::string::npos)
        << err;
  }
}

// The message has to name the document, and no output file may be left behind that could be taken
// for a result.
TEST_F(HostWebMapExportTest, MissingDocumentIsRefused) {
  std::string err;
  EXPECT_EQ(Run("export '" + (dir_ / "none.msd").string() + "' --out '" + (dir_ / "x.json").string() + "'", err), 1);
  EXPECT_NE(err.find("none.msd"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.json"));
}

// The setting on the command line decides the viewing mode: with GlobalScene=false the scene must
// come out as "local".
TEST_F(HostWebMapExportTest, SceneKindWritesAWebScene) {
  const std::filesystem::path out = dir_ / "scene.json";
  std::string err;
  ASSERT_EQ(Run("export '" + (ovra::test::SamplesDir() / "countries.msd").string() + "' --out '" + out.string() +
                    "' --kind webscene --setting 3DViewingMode_GlobalScene=false",
                err),
            0)
      << err;
  rapidjson::Document exported;
  const std::string text = ReadText(out);
  exported.Parse(text.c_str());
  ASSERT_FALSE(exported.HasParseError()) << text;
  ASSERT_TRUE(exported.IsObject() && exported.HasMember("viewingMode") && exported.HasMember("ground")) << text;
  EXPECT_STREQ(exported["viewingMode"].GetString(), "local");
  ASSERT_TRUE(exported.HasMember("baseMap") && exported["baseMap"].HasMember("elevationLayers")) << text;
  // Only the presence of the array is required; it may be empty.
  EXPECT_TRUE(exported["baseMap"]["elevationLayers"].IsArray());
  EXPECT_FALSE(exported.HasMember("bookmarks")) << text;
}

// Member names in document order; a name given twice shows up twice.
std::vector<std::string> MemberNames(const rapidjson::Value& object) {
  std::vector<std::string> names;
  // Anything but an object gives an empty list, so a wrong type shows up as a failed comparison
  // instead of an invalid access.
  if (object.IsObject())
    for (const auto& member : object.GetObject()) names.emplace_back(member.name.GetString());
  return names;
}

// The list is taken by value because sorting would destroy the document order that callers
// compare. {"id", "url", "id"} sorts to id, id, url, whose equal neighbours give false; an empty
// list counts as unique.
bool Unique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

// The mobile map wraps the web map together with an item description. Besides the two parts, the
// test looks for names written twice, which a JSON parser accepts silently, and for layer paths
// that do not depend on the machine.
TEST_F(HostWebMapExportTest, MobileMapKindWritesMapAndItemWithLocalLayerPaths) {
  const std::filesystem::path out = dir_ / "mobile.json";
  std::string err;
  ASSERT_EQ(Run("export '" + (ovra::test::SamplesDir() / "countries.msd").string() + "' --out '" + out.string() +
                    "' --kind mobilemap",
                err),
            0)
      << err;
  const std::string text = ReadText(out);
  rapidjson::Document exported;
  // The whole text is one document: nothing may follow it.
  exported.Parse(text.c_str());
  ASSERT_FALSE(exported.HasParseError()) << text;
  // The exact list also rules out further members and the reverse order.
  EXPECT_EQ(MemberNames(exported), (std::vector<std::string>{"map", "item"})) << text;
  const rapidjson::Value& map = exported["map"];
  const std::vector<std::string> mapKeys = MemberNames(map);
  ASSERT_FALSE(mapKeys.empty()) << text;
  // The version has to be the first member of the map, which a lookup by name would not show.
  EXPECT_EQ(mapKeys.front(), "version");
  EXPECT_TRUE(Unique(mapKeys)) << text;
  EXPECT_TRUE(Unique(MemberNames(exported["item"]))) << text;
  ASSERT_TRUE(map.HasMember("operationalLayers") && map["operationalLayers"].IsArray()) << text;
  const auto layers = map["operationalLayers"].GetArray();
  ASSERT_EQ(layers.Size(), 2u) << text;
  // Bottom first: the countries (item 1), then the cities (item 2).
  const std::vector<std::string> ids{"1", "2"};
  for (rapidjson::SizeType i = 0; i < layers.Size(); ++i) {
    EXPECT_TRUE(Unique(MemberNames(layers[i]))) << text;
    ASSERT_TRUE(layers[i].HasMember("path") && layers[i]["path"].IsString()) << text;
    const std::string path = layers[i]["path"].GetString();
    // The document's data path, relative to the document's folder (the host's "RelativePath").
    EXPECT_EQ(path, "naturalearth.gpkg?itemId=" + ids[i]);
  }
  // The local table is given by its item path the same way, not by the machine's folder.
  ASSERT_TRUE(map.HasMember("tables") && map["tables"].IsArray() && map["tables"].Size() == 1u) << text;
  ASSERT_TRUE(map["tables"][0].HasMember("path") && map["tables"][0]["path"].IsString()) << text;
  // The table's number is 1 again, not 3: it does not carry on from the two layers.
  EXPECT_STREQ(map["tables"][0]["path"].GetString(), "naturalearth.gpkg?itemId=1");
  EXPECT_STREQ(exported["item"]["type"].GetString(), "Mobile Map");
}

// Wrong options end with 2, unlike the 1 of a missing document. "scene" is not a kind at all,
// while "mobilemap" is one that export knows but convert refuses, naming the two it accepts.
TEST_F(HostWebMapExportTest, KindIsCheckedAndOnlyForExport) {
  std::string err;
  const std::string msd = (ovra::test::SamplesDir() / "countries.msd").string();
  EXPECT_EQ(Run("export '" + msd + "' --out '" + (dir_ / "k.json").string() + "' --kind scene", err), 2);
  EXPECT_NE(err.find("--kind"), std::string::npos) << err;
  EXPECT_EQ(Run("convert '" + msd + "' --out '" + (dir_ / "k.msd").string() + "' --kind mobilemap", err), 2);
  EXPECT_NE(err.find("webmap or webscene"), std::string::npos) << err;
  // The refused export must not have created its output.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "k.json"));
}

// The sources stand in the document as A, B, C and must come out as C, B, A. The map is marked as
// a scene by its mapType and as a local one by its viewingMode, and the result has to say "local"
// accordingly.
TEST_F(HostWebMapExportTest, MobileSceneKindWritesSceneAndItemWithTheGroundTopmostFirst) {
  // A local scene of three elevation sources A, B, C on local rasters.
  std::string sources;
  // The three definitions differ in nothing but the letter, which appears in name, uRI and
  // dataset. The comma is put before every entry except the first, so that the list is valid JSON
  // inside the brackets below.
  for (const char* name : {"A", "B", "C"})
    sources += std::string(sources.empty() ? "" : ",") + R"({"type": "CIMElevationSourceLayer", "name": ")" + name +
               R"(", "uRI": "CIMPATH=ground/)" + name + R"(.json", "visibility": true, "dataConnection": {)" +
               R"("type": "CIMStandardDataConnection", "workspaceConnectionString": "DATABASE=/data/ground", )" +
               R"("dataset": ")" + name + R"(.tif"}})";
  const std::string document = R"({"type": "CIMMapDocument", "name": "Valley", "version": "3.1.0",
      "mapDefinitions": [{"type": "CIMMap", "name": "Zintar Valley", "uRI": "CIMPATH=map/valley.json",
        "mapType": 1, "viewingMode": 1, "layers": [], "spatialReference": {"wkid": 3857}}],
      "layerDefinitions": [)" + sources + "]}";
  const std::filesystem::path in = dir_ / "valley.msd", out = dir_ / "valley.json";
  // The temporary stream is closed at the end of the statement, so the program finds the complete
  // document when it starts.
  std::ofstream(in, std::ios::binary) << document;
  std::string err;
  ASSERT_EQ(Run("export '" + in.string() + "' --out '" + out.string() + "' --kind mobilescene", err), 0) << err;

  const std::string text = ReadText(out);
  rapidjson::Document exported;
  exported.Parse(text.c_str());
  ASSERT_FALSE(exported.HasParseError()) << text;
  EXPECT_EQ(MemberNames(exported), (std::vector<std::string>{"scene", "item"})) << text;
  const rapidjson::Value& scene = exported["scene"];
  ASSERT_TRUE(scene.HasMember("ground") && scene["ground"].HasMember("layers") &&
              scene["ground"]["layers"].IsArray())
      << text;
  std::vector<std::string> titles;
  // A missing title becomes an empty string, so it appears in the comparison at its own place
  // instead of shortening the list.
  for (const auto& layer : scene["ground"]["layers"].GetArray())
    titles.emplace_back(layer.HasMember("title") && layer["title"].IsString() ? layer["title"].GetString() : "");
  EXPECT_EQ(titles, (std::vector<std::string>{"C", "B", "A"})) << text;
  ASSERT_TRUE(scene.HasMember("viewingMode") && scene["viewingMode"].IsString()) << text;
  EXPECT_STREQ(scene["viewingMode"].GetString(), "local");
  ASSERT_TRUE(exported["item"].HasMember("type") && exported["item"]["type"].IsString()) << text;
  EXPECT_STREQ(exported["item"]["type"].GetString(), "Mobile Scene");
}

// The ground of a scene document whose elevation source has no name: the web scene titles it with the service
// name its connection gives, not with a name made of its URL.
TEST_F(HostWebMapExportTest, NamelessElevationSourceTakesItsServiceName) {
  const std::filesystem::path msd = dir_ / "elevation.msd", out = dir_ / "elevation.json";
  // Both sources have an empty name, but only the first has a serviceName. Its "World Relief"
  // differs from the "Relief" in its URL, so the test can tell which of the two the title was
  // taken from.
  std::ofstream(msd, std::ios::binary) << R"({"type": "CIMMapDocument", "version": "2.9.0",
   "mapDefinitions": [{"type": "CIMMap", "name": "Scene", "uRI": "CIMPATH=map/scene.json", "mapType": 1,
     "spatialReference": {"wkid": 4326},
     "defaultExtent": {"xmin": -10, "ymin": -10, "xmax": 10, "ymax": 10, "spatialReference": {"wkid": 4326}},
     "groundSurfaceURI": "CIMPATH=map/ground.json", "layers": []}],
   "layerDefinitions": [
     {"type": "CIMElevationSurfaceLayer", "name": "Ground", "uRI": "CIMPATH=map/ground.json",
      "elevationSourceLayers": ["CIMPATH=map/relief.json", "CIMPATH=map/plain.json"]},
     {"type": "CIMElevationSourceLayer", "name": "", "uRI": "CIMPATH=map/relief.json",
      "dataConnection": {"type": "CIMQVSServiceConnection", "serviceType": "ImageServer", "serviceName": "World Relief",
       "uRL": "https://h/server/rest/services/Folder/Relief/ImageServer"}},
     {"type": "CIMElevationSourceLayer", "name": "", "uRI": "CIMPATH=map/plain.json",
      "dataConnection": {"type": "CIMQVSServiceConnection", "serviceType": "ImageServer",
       "uRL": "https://h/server/rest/services/Folder/Plain/ImageServer"}}]})";
  std::string err;
  ASSERT_EQ(Run("export '" + msd.string() + "' --out '" + out.string() + "' --kind webscene", err), 0) << err;
  rapidjson::Document scene;
  const std::string text = ReadText(out);
  scene.Parse(text.c_str());
  ASSERT_TRUE(scene.IsObject() && scene.HasMember("ground") && scene["ground"].HasMember("layers")) << text;
  const rapidjson::Value& layers = scene["ground"]["layers"];
  ASSERT_TRUE(layers.IsArray() && layers.Size() == 2) << text;
  // Id and title are kept in pairs, so a title that lands on the wrong source is noticed.
  std::vector<std::pair<std::string, std::string>> titles;
  for (const auto& layer : layers.GetArray()) titles.emplace_back(layer["id"].GetString(), layer["title"].GetString());
  // The web scene lists the sources last first.
  EXPECT_EQ(titles, (std::vector<std::pair<std::string, std::string>>{{"globalElevation_2", ""},
                                                                       {"globalElevation_1", "World Relief"}}))
      << text;
}

}  // namespace
