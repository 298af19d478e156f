// Named geodatabase versions over HTTP: samples/versions.gpkg served as "Versions"; every
// route that takes "gdbVersion" answers the rows of "editor.survey" for that version and the
// table's own rows for none or "DEFAULT", each compared with OGR reading the GeoPackage,
// and refuses an unknown version alike.
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <rapidjson/document.h>

#include "DecodedPicture.h"
#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using namespace ovra::test;

// Used both as the "gdbVersion" sent to the server and as the literal OgrNames compares with the
// stored gdb_version_name, so it has to keep the spelling found in the GeoPackage.
constexpr const char* kSurvey = "editor.survey";
// Compared as a whole string in the last test, so any change of the server's wording has to be
// repeated here. Data layers answer with a longer message that names the layer id.
constexpr const char* kNotFound = "Unable to find the specified 'gdbVersion'.";

// Object id to name of a table of the sample, or of the rows a version keeps of it, by OGR.
std::map<long long, std::string> OgrNames(const char* table, const char* version = nullptr,
                                          const char* where = nullptr) {
  // Each call opens the GeoPackage itself, so the expected rows never come from the server under
  // test.
  QzRegisterGdalDrivers();
  std::map<long long, std::string> rows;
  GDALDatasetH data = GDALOpenEx((SamplesDir() / "versions.gpkg").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                                 nullptr, nullptr);
  // A file that cannot be opened gives the same empty map as a filter that matches nothing. Tests
  // that compare two maps therefore need one check that rows were read at all, like the count of 8
  // cities in the query test.
  if (!data) return rows;
  // A version's rows lie in a sibling table: "cities" with a version reads "cities__VERSIONS",
  // without one "cities" itself.
  const std::string name = version ? std::string(table) + "__VERSIONS" : table;
  if (OGRLayerH layer = GDALDatasetGetLayerByName(data, name.c_str())) {
    // With kSurvey and the where "gdb_version_oid = 1" the filter becomes "(gdb_version_name =
    // 'editor.survey') AND (gdb_version_oid = 1)". Without a version the where clause stands alone
    // and without either no filter is set.
    std::string filter = version ? "gdb_version_name = '" + std::string(version) + "'" : "";
    if (where) filter = filter.empty() ? where : "(" + filter + ") AND (" + where + ")";
    if (!filter.empty()) OGR_L_SetAttributeFilter(layer, filter.c_str());
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
      // In a version table the object id is the column gdb_version_oid, not the row's own FID.
      // This is why callers filter by gdb_version_oid when they pass a version and by fid when
      // they do not.
      const long long id = version ? OGR_F_GetFieldAsInteger64(f, OGR_F_GetFieldIndex(f, "gdb_version_oid")) : OGR_F_GetFID(f);
      rows[id] = OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, "name"));
      // The caller owns each feature OGR hands out, and it has to be destroyed before the dataset
      // is closed.
      OGR_F_Destroy(f);
    }
  }
  // The layer handle belongs to the dataset and ends with it, so it gets no release of its own.
  GDALClose(data);
  return rows;
}

// Drops the ids and folds equal names into one, for comparison with answers that are collected as
// a set of names only (find, identify, renderer values, related records).
std::set<std::string> Values(const std::map<long long, std::string>& rows) {
  std::set<std::string> out;
  for (const auto& [id, name] : rows) out.insert(name);
  return out;
}

// gtest builds a new fixture for each test, so each one writes its own configuration and starts
// its own server. A failed ASSERT in SetUp keeps the test body from running against a server that
// did not start.
class VersionsServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the server reads it. "dynamicDataWorkspaces" is a JSON array inside a JSON string,
    // hence the escaped quotes. Its workspace id "v" is the one the data layer tests name.
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [
        {"name": "Versions", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << (SamplesDir() / "versions.msd").string() << R"(", "OutputDir": ")"
                                       << (dir_ / "output").string() << R"(", "enableDynamicLayers": "true",
         "dynamicDataWorkspaces": "[{\"id\": \"v\", \"WorkspaceFactory\": \"GeoPackage\", \"path\": \")"
                                       << (SamplesDir() / "versions.gpkg").string() << R"(\"}]"}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
  }

  // The answer of `route` (below the service) for the form `parameters`, with "gdbVersion"
  // `version` when one is given.
  HttpReply Post(const std::string& route, std::string parameters, const char* version) {
    // A null version leaves the parameter out altogether, which is a different request from
    // sending "DEFAULT". `parameters` is taken by value, so the caller's string stays as it was
    // and can be posted again for another version.
    if (version) parameters += "&gdbVersion=" + PercentEncode(version);
    return HttpPost(server_.Port(), "/rest/services/Versions/MapServer/" + route, parameters);
  }
  // For requests that should succeed. The checks are not fatal, so after a failure the caller
  // still gets the document, which may not be an object. Callers test IsObject and HasMember
  // before they index, as rapidjson asserts on a missing member. Tests that expect a refusal use
  // Post instead.
  rapidjson::Document Json(const std::string& route, const std::string& parameters, const char* version) {
    const HttpReply reply = Post(route, parameters + "&f=json", version);
    rapidjson::Document document;
    document.Parse(reply.body.c_str());
    EXPECT_EQ(200u, reply.status) << reply.body;
    EXPECT_FALSE(document.HasParseError()) << reply.body;
    // An error is looked for in the body as well as in the status, so an error object sent with
    // status 200 fails here too.
    EXPECT_FALSE(document.IsObject() && document.HasMember("error")) << route << ": " << reply.body;
    return document;
  }
  // The object ids and names of a query's features.
  std::map<long long, std::string> QueryNames(const std::string& route, const std::string& parameters,
                                              const char* version) {
    std::map<long long, std::string> rows;
    rapidjson::Document answer = Json(route, parameters, version);
    // An error answer has already failed the test in Json, so a caller that expects no rows can
    // rely on the empty map.
    if (!answer.IsObject() || !answer.HasMember("features")) return rows;
    for (const auto& feature : answer["features"].GetArray()) {
      const auto& attributes = feature["attributes"];
      // Both fields are read without a check, so `parameters` has to ask for outFields=fid,name.
      rows[attributes["fid"].GetInt64()] = attributes["name"].GetString();
    }
    return rows;
  }
  // The names of the records of an identify or find answer for `layerId`.
  std::set<std::string> SearchNames(const std::string& route, const std::string& parameters, const char* version,
                                    int layerId) {
    // Identify and find can answer for several layers at once, so the records are filtered by
    // layer. A name found only in another layer does not count.
    std::set<std::string> names;
    rapidjson::Document answer = Json(route, parameters, version);
    if (!answer.IsObject() || !answer.HasMember("results")) return names;
    for (const auto& result : answer["results"].GetArray())
      if (result["layerId"].GetInt() == layerId) names.insert(result["attributes"]["name"].GetString());
    return names;
  }

  // Declared before the server, so it is destroyed after it and the server does not outlive the
  // object that holds its configuration and output folder.
  TempDir dir_{"ovra-versions"};
  HostServer server_;
};

TEST_F(VersionsServerTest, QueryAnswersTheRowsOfTheVersionAsked) {
  // "1%3D1" is "1=1", true for every row. The equals sign is encoded because the clause is itself
  // a value in a form.
  const std::string all = "where=1%3D1&outFields=fid,name&returnGeometry=false";
  const auto cities = OgrNames("cities"), surveyCities = OgrNames("cities", kSurvey);
  // These two stop the test if the sample was not read, or if both versions held the same rows. In
  // the latter case a server that ignored "gdbVersion" would pass everything below.
  ASSERT_EQ(8u, cities.size());
  ASSERT_NE(cities, surveyCities);
  EXPECT_EQ(cities, QueryNames("layers/0/query", all, nullptr));
  // Version names match whatever their letter case: "Default" here and "Editor.Survey" below find
  // the same rows as the usual spellings.
  EXPECT_EQ(cities, QueryNames("layers/0/query", all, "Default"));
  EXPECT_EQ(surveyCities, QueryNames("layers/0/query", all, kSurvey));
  EXPECT_EQ(OgrNames("countries", kSurvey), QueryNames("layers/1/query", all, "Editor.Survey"));
  // The version's own ids and values in where clauses and counts.
  EXPECT_EQ(OgrNames("cities", kSurvey, "gdb_version_oid = 244"), QueryNames("layers/0/query", "where=fid%3D244&outFields=fid,name", kSurvey));
  // City 244 exists only in the survey, so the same clause finds nothing among the default rows.
  EXPECT_TRUE(QueryNames("layers/0/query", "where=fid%3D244&outFields=fid,name", nullptr).empty());
  rapidjson::Document count = Json("layers/0/query", "where=1%3D1&returnCountOnly=true", kSurvey);
  EXPECT_EQ(static_cast<int>(surveyCities.size()), count["count"].GetInt());
  // The version ends with the request: the next one reads the default rows again.
  EXPECT_EQ(cities, QueryNames("layers/0/query", all, nullptr));
}

// The root says the service has versioned data, and each layer whether its table keeps
// rows of its own in named versions: here both, as the file's version tables show.
TEST_F(VersionsServerTest, RootAndLayersSayTheirDataIsVersioned) {
  QzRegisterGdalDrivers();
  GDALDatasetH ds = GDALOpenEx((SamplesDir() / "versions.gpkg").string().c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
  ASSERT_TRUE(ds);
  // OGR gives null for a table that is not there. The results are kept as bools so the dataset can
  // be closed before any check can leave the test.
  const bool citiesVersioned = GDALDatasetGetLayerByName(ds, "cities__VERSIONS") != nullptr;
  const bool countriesVersioned = GDALDatasetGetLayerByName(ds, "countries__VERSIONS") != nullptr;
  GDALClose(ds);
  // The flags expected below are true only because both tables exist, so a changed sample stops
  // here rather than looking like a server error.
  ASSERT_TRUE(citiesVersioned && countriesVersioned);
  // Plain GET without a version: the flags describe the data, not a request for one version.
  // Nothing is checked here, so the callers assert on the parsed document.
  auto get = [&](const std::string& target) {
    rapidjson::Document document;
    document.Parse(HttpGet(server_.Port(), target).body.c_str());
    return document;
  };
  rapidjson::Document root = get("/rest/services/Versions/MapServer?f=json");
  ASSERT_TRUE(root.IsObject() && root.HasMember("hasVersionedData"));
  EXPECT_TRUE(root["hasVersionedData"].GetBool());
  for (int id : {0, 1}) {
    rapidjson::Document layer = get("/rest/services/Versions/MapServer/" + std::to_string(id) + "?f=json");
    ASSERT_TRUE(layer.IsObject() && layer.HasMember("isDataVersioned")) << id;
    EXPECT_TRUE(layer["isDataVersioned"].GetBool()) << id;
  }
}

TEST_F(VersionsServerTest, FeatureGenerateRendererAndRelatedRecordsReadTheVersion) {
  // Gives an empty string when the answer has no feature, so the comparison fails instead of
  // rapidjson asserting.
  auto featureName = [&](const std::string& route, const char* version) {
    rapidjson::Document answer = Json(route, "", version);
    return answer.IsObject() && answer.HasMember("feature") ? std::string(answer["feature"]["attributes"]["name"].GetString()) : "";
  };
  // `at` throws when the row is missing, so a sample without this city fails the test instead of
  // being compared with an empty name.
  EXPECT_EQ(OgrNames("cities").at(144), featureName("layers/0/features/144", nullptr));
  EXPECT_EQ(OgrNames("cities", kSurvey).at(144), featureName("layers/0/features/144", kSurvey));
  EXPECT_EQ(OgrNames("cities", kSurvey).at(244), featureName("layers/0/features/244", kSurvey));

  // The server classifies the names itself, one value for each class. A version's renderer must
  // therefore hold the names of its own rows and none that only the default table has.
  auto rendererValues = [&](const char* version) {
    std::set<std::string> values;
    rapidjson::Document answer = Json(
        "layers/0/generateRenderer",
        "classificationDef=" + PercentEncode(R"({"type": "uniqueValueDef", "uniqueValueFields": ["name"]})"), version);
    if (answer.IsObject() && answer.HasMember("uniqueValueInfos"))
      for (const auto& info : answer["uniqueValueInfos"].GetArray()) values.insert(info["value"].GetString());
    return values;
  };
  EXPECT_EQ(Values(OgrNames("cities")), rendererValues(nullptr));
  EXPECT_EQ(Values(OgrNames("cities", kSurvey)), rendererValues(kSurvey));

  // The cities of Australia (138) through the relationship class: its mapping table is not
  // versioned, the cities are.
  rapidjson::Document layer = Json("layers/1", "", nullptr);
  // The relationship's id is taken from the layer's own description, so the test does not depend
  // on how the service numbers it.
  ASSERT_TRUE(layer.HasMember("relationships") && layer["relationships"].Size() > 0);
  const int relationship = layer["relationships"][0]["id"].GetInt();
  auto related = [&](const char* version) {
    std::set<std::string> names;
    rapidjson::Document answer = Json("layers/1/queryRelatedRecords",
                                      "objectIds=138&outFields=name&returnGeometry=false&relationshipId=" +
                                          std::to_string(relationship),
                                      version);
    // Records come grouped by source object. Only 138 is asked for, but all groups are gathered
    // into one set.
    if (answer.IsObject() && answer.HasMember("relatedRecordGroups"))
      for (const auto& group : answer["relatedRecordGroups"].GetArray())
        for (const auto& record : group["relatedRecords"].GetArray()) names.insert(record["attributes"]["name"].GetString());
    return names;
  };
  // The same three city ids serve both comparisons, as gdb_version_oid among the version's rows
  // and as fid in the table.
  const char* australia = "gdb_version_oid IN (129, 214, 241)";
  EXPECT_EQ(Values(OgrNames("cities", nullptr, "fid IN (129, 214, 241)")), related(nullptr));
  EXPECT_EQ(Values(OgrNames("cities", kSurvey, australia)), related(kSurvey));
}

TEST_F(VersionsServerTest, IdentifyFindLegendAndExportShowTheVersion) {
  // Viti Levu, Fiji's main island: Fiji (1) is gone in the survey.
  const std::string fiji = "geometry=178.0,-17.8&geometryType=ovraGeometryPoint&sr=4326&tolerance=1"
                           "&mapExtent=176,-20,180,-16&imageDisplay=400,400,96&layers=all:1&returnGeometry=false";
  // The extent spans 4 degrees over 400 pixels, so a pixel is 0.01 degrees and the tolerance of 1
  // stays close to the point.
  EXPECT_EQ((std::set<std::string>{OgrNames("countries").at(1)}), SearchNames("identify", fiji, nullptr, 1));
  // Shows from the file that the survey has no row for country 1, so the empty identify answer
  // below is the right one and not a missed hit.
  EXPECT_TRUE(OgrNames("countries", kSurvey, "gdb_version_oid = 1").empty());
  EXPECT_TRUE(SearchNames("identify", fiji, kSurvey, 1).empty());

  const std::string find = "searchText=Whanganui&contains=true&searchFields=name&layers=0,1&returnGeometry=false";
  // The default cities have no such name, so a hit under the survey can only come from the
  // version's rows.
  EXPECT_TRUE(SearchNames("find", find, nullptr, 0).empty());
  EXPECT_EQ(Values(OgrNames("cities", kSurvey, "name LIKE '%Whanganui%'")), SearchNames("find", find, kSurvey, 0));

  // The legend of the box over Fiji lists the countries' class only where a country is there.
  auto countryClasses = [&](const char* version) {
    size_t classes = 0;
    rapidjson::Document answer = Json("queryLegends", "bbox=176,-20,180,-16&size=400,400&dpi=96", version);
    if (answer.IsObject() && answer.HasMember("layers"))
      for (const auto& layer : answer["layers"].GetArray())
        if (layer["layerId"].GetInt() == 1) classes += layer["legend"].Size();
    return classes;
  };
  EXPECT_EQ(1u, countryClasses(nullptr));
  EXPECT_EQ(0u, countryClasses(kSurvey));


  // The drawn map: the island is filled in the default version only (the background is
  // 253, 253, 253; Suva's marker and label stay in both).
  auto drawnShare = [&](const char* version, const std::string& extra = "") {
    const HttpReply reply = Post(
        "export", "bbox=177.2,-18.4,178.8,-17.2&size=200,150&format=png24&transparent=false&f=image" + extra, version);
    EXPECT_EQ(200u, reply.status) << reply.body;
    const DecodedPicture picture = DecodedPicture::Decode(reply.body);
    size_t drawn = 0;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
      if (picture.rgb[i] != 253 || picture.rgb[i + 1] != 253 || picture.rgb[i + 2] != 253) ++drawn;
    // -1 marks a picture without pixels. It would pass an upper limit alone, so the survey checks
    // also ask for at least 0.
    return picture.rgb.empty() ? -1.0 : double(drawn) / (picture.rgb.size() / 3);
  };
  EXPECT_GT(drawnShare(nullptr), 0.2);
  const double surveyShare = drawnShare(kSurvey);
  EXPECT_GE(surveyShare, 0.0);
  EXPECT_LT(surveyShare, 0.05);
  // The same through a request's own view of the countries (dynamic layers).
  const std::string countries =
      "&dynamicLayers=" + PercentEncode(R"([{"id": 5, "source": {"type": "mapLayer", "mapLayerId": 1}}])");
  // The view has its own id, 5, and names no version, so the request's "gdbVersion" has to reach
  // the map layer behind it.
  EXPECT_GT(drawnShare(nullptr, countries), 0.2);
  const double viewShare = drawnShare(kSurvey, countries);
  EXPECT_GE(viewShare, 0.0);
  EXPECT_LT(viewShare, 0.05);
  // Here the view takes id 1, so that "layers=all:1" in the request and the layer filter of
  // SearchNames still fit.
  EXPECT_TRUE(SearchNames("identify", fiji + "&dynamicLayers=" +
                                          PercentEncode(R"([{"id": 1, "source": {"type": "mapLayer", "mapLayerId": 1}}])"),
                          kSurvey, 1)
                  .empty());
  EXPECT_EQ((std::set<std::string>{OgrNames("countries").at(1)}),
            SearchNames("identify", fiji + "&dynamicLayers=" +
                                        PercentEncode(R"([{"id": 1, "source": {"type": "mapLayer", "mapLayerId": 1}}])"),
                        nullptr, 1));
}

TEST_F(VersionsServerTest, DynamicLayersReadTheVersionOfTheirSource) {
  // The version stands in the layer's source while the request names none. The next query turns
  // this round: a plain source takes the version of the request.
  const std::string layer = PercentEncode(
      R"({"id": 7, "source": {"type": "mapLayer", "mapLayerId": 0, "gdbVersion": "editor.survey"}})");
  EXPECT_EQ(OgrNames("cities", kSurvey),
            QueryNames("dynamicLayer/query", "layer=" + layer + "&where=1%3D1&outFields=fid,name", nullptr));
  const std::string plain = PercentEncode(R"({"id": 7, "source": {"type": "mapLayer", "mapLayerId": 0}})");
  EXPECT_EQ(OgrNames("cities", kSurvey),
            QueryNames("dynamicLayer/query", "layer=" + plain + "&where=1%3D1&outFields=fid,name", kSurvey));
  const std::string unknown = PercentEncode(
      R"({"id": 7, "source": {"type": "mapLayer", "mapLayerId": 0, "gdbVersion": "editor.gone"}})");
  // Sent with Post because Json would fail the test on an error answer. The search text has no
  // space after the colon, so it relies on the server writing compact JSON.
  const HttpReply refused = Post("dynamicLayer/query", "layer=" + unknown + "&where=1%3D1&f=json", nullptr);
  EXPECT_NE(std::string::npos, refused.body.find("\"code\":400")) << refused.body;
}

TEST_F(VersionsServerTest, DataLayerTablesAndJoinSidesReadTheirVersion) {
  // The text after the version closes the string and then the data source, the source and the
  // layer.
  auto table = [](const char* version) {
    return PercentEncode(std::string(R"({"id": 7, "source": {"type": "dataLayer", "dataSource": {"type": "table",
        "workspaceId": "v", "dataSourceName": "cities", "gdbVersion": ")") + version + "\"}}}");
  };
  EXPECT_EQ(OgrNames("cities", kSurvey),
            QueryNames("dynamicLayer/query", "layer=" + table(kSurvey) + "&where=1%3D1&outFields=fid,name", nullptr));
  EXPECT_EQ(OgrNames("cities"),
            QueryNames("dynamicLayer/query", "layer=" + table("DEFAULT") + "&where=1%3D1&outFields=fid,name", nullptr));
  // The message names the layer's id, 7, since the version was asked for by that layer and not by
  // the request.
  HttpReply refused = Post("dynamicLayer/query", "layer=" + table("editor.gone") + "&where=1%3D1&f=json", nullptr);
  EXPECT_NE(std::string::npos, refused.body.find("Unable to find the specified 'gdbVersion' for 'id': 7.")) << refused.body;

  // The cities of the survey joined by name to the default ones: only the names both keep.
  auto join = [](const char* version) {
    return PercentEncode(std::string(R"({"id": 7, "source": {"type": "dataLayer", "dataSource": {"type": "joinTable",
        "leftTableSource": {"type": "mapLayer", "mapLayerId": 0, "gdbVersion": ")") + version + R"("},
        "rightTableSource": {"type": "dataLayer", "dataSource": {"workspaceId": "v", "dataSourceName": "cities"}},
        "leftTableKey": "name", "rightTableKey": "name", "joinType": "ovraLefInnerJoin"}}})");
  };
  // The expected join is worked out from the file: survey names that the default table also has.
  std::set<std::string> both;
  const auto defaults = Values(OgrNames("cities"));
  for (const std::string& name : Values(OgrNames("cities", kSurvey)))
    if (defaults.count(name)) both.insert(name);
  // A fixed count keeps the sample meaningful: 6 of the 8 default cities, so the join differs from
  // the plain default rows. Comparing row counts with set sizes also needs names that occur once
  // on each side, as a name held twice on both would give four joined rows.
  ASSERT_EQ(6u, both.size());
  rapidjson::Document count = Json("dynamicLayer/query", "layer=" + join(kSurvey) + "&where=1%3D1&returnCountOnly=true", nullptr);
  // -1 equals no size, so an answer without "count" fails the comparison instead of stopping in
  // rapidjson.
  EXPECT_EQ(static_cast<int>(both.size()), count.HasMember("count") ? count["count"].GetInt() : -1);
  count = Json("dynamicLayer/query", "layer=" + join("DEFAULT") + "&where=1%3D1&returnCountOnly=true", nullptr);
  // With the default version on both sides every city meets itself, so the count is that of all
  // default names.
  EXPECT_EQ(static_cast<int>(defaults.size()), count.HasMember("count") ? count["count"].GetInt() : -1);
  // A side whose version cannot be found has no table: the join is refused.
  refused = Post("dynamicLayer/query", "layer=" + join("editor.gone") + "&where=1%3D1&f=json", nullptr);
  EXPECT_NE(std::string::npos, refused.body.find("Invalid join was requested for dynamic dataLayer with 'id': 7."))
      << refused.body;
}

TEST_F(VersionsServerTest, AnUnknownVersionIsRefusedAlikeOnEveryRoute) {
  const std::string dynamic = "layer=" + PercentEncode(R"({"id": 7, "source": {"type": "mapLayer", "mapLayerId": 0}})");
  // One entry for each route with the parameters it needs. A further route that takes "gdbVersion"
  // is covered only once it is added here.
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"layers/0/query", "where=1%3D1"},
      {"dynamicLayer/query", dynamic + "&where=1%3D1"},
      {"layers/0/features/144", ""},
      {"layers/0/features/144/htmlPopup", ""},
      {"layers/1/features/137/attachments", ""},
      {"layers/0/generateRenderer",
       "classificationDef=" + PercentEncode(R"({"type": "uniqueValueDef", "uniqueValueFields": ["name"]})")},
      {"layers/1/queryRelatedRecords", "objectIds=138&relationshipId=0"},
      {"export", "bbox=110,-50,180,0&size=100,100"},
      {"identify", "geometry=178,-17.8&geometryType=ovraGeometryPoint&tolerance=1&mapExtent=176,-20,180,-16"
                   "&imageDisplay=400,400,96"},
      {"find", "searchText=a&searchFields=name&layers=0,1"},
      {"queryLegends", "bbox=110,-50,180,0&size=100,100"},
  };
  for (const auto& [route, parameters] : routes) {
    const HttpReply reply = Post(route, parameters + "&f=json", "nobody.nothing");
    rapidjson::Document answer;
    answer.Parse(reply.body.c_str());
    // Fatal, as the lines below index into "error". The first route that answers without one ends
    // the loop, while a wrong code or message lets the remaining routes run.
    ASSERT_TRUE(answer.IsObject() && answer.HasMember("error")) << route << ": " << reply.body;
    EXPECT_EQ(400, answer["error"]["code"].GetInt()) << route;
    // The exact message shows that the version was refused and not some other parameter of the
    // route.
    EXPECT_STREQ(kNotFound, answer["error"]["message"].GetString()) << route;
  }
}

}  // namespace
