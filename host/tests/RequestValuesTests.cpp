// Values of requests and answers over HTTP: dates of identify and find as the milliseconds
// OGR gives for the stored date, texts that only begin like JSON, numbers that no parameter
// holds refused with the parameter's client error, time instants, related records of
// dynamic layers, layer and full extents through the map's datum transformation.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpGet;
using ovra::test::PercentEncode;

struct City {
  double x = 0, y = 0;
  long long foundedMs = 0;  // the stored date as milliseconds since 1970, by OGR and timegm
  bool found = false;
};

City OgrCity(const char* name) {
  QzRegisterGdalDrivers();
  City city;
  GDALDatasetH data = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").c_str(),
                                 GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!data) return city;
  OGRLayerH layer = GDALDatasetGetLayerByName(data, "dated_cities");
  if (layer && OGR_L_SetAttributeFilter(layer, (std::string("name = '") + name + "'").c_str()) == OGRERR_NONE) {
    OGR_L_ResetReading(layer);
    if (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
      int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, zone = 0;
      OGRGeometryH point = OGR_F_GetGeometryRef(feature);
      const int field = OGR_F_GetFieldIndex(feature, "founded");
      if (point && field >= 0 &&
          OGR_F_GetFieldAsDateTime(feature, field, &year, &month, &day, &hour, &minute, &second, &zone)) {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        city.foundedMs = static_cast<long long>(timegm(&t)) * 1000;
        city.x = OGR_G_GetX(point, 0);
        city.y = OGR_G_GetY(point, 0);
        city.found = true;
      }
      OGR_F_Destroy(feature);
    }
  }
  GDALClose(data);
  return city;
}

class RequestValues : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string output = (dir_ / "output").string();
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "server": {"threads": 2}, "services": [
        {"name": "World", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << (ovra::test::SamplesDir() / "wms-world.msd").string()
                                       << R"(", "OutputDir": ")" << output << R"("}},
        {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << (ovra::test::SamplesDir() / "countries.msd").string()
                                       << R"(", "OutputDir": ")" << output << R"("}},
        {"name": "Dynamic", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << (ovra::test::SamplesDir() / "countries.msd").string()
                                       << R"(", "OutputDir": ")" << output << R"(", "enableDynamicLayers": "true"}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
    port_ = server_.Port();
  }
  Reply Get(const std::string& service, const std::string& target) {
    return HttpGet(port_, "/rest/services/" + service + "/MapServer/" + target);
  }
  // The JSON of a 200 answer.
  rapidjson::Document Json(const std::string& service, const std::string& target) {
    const Reply reply = Get(service, target);
    EXPECT_EQ(200u, reply.status) << target << ": " << reply.body;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    EXPECT_FALSE(doc.HasParseError()) << reply.body;
    return doc;
  }
  // The message of a 400 answer.
  std::string Refusal(const std::string& service, const std::string& target) {
    const Reply reply = Get(service, target);
    EXPECT_EQ(400u, reply.status) << target << ": " << reply.body;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    if (!doc.IsObject() || !doc.HasMember("error") || !doc["error"].HasMember("message")) return reply.body;
    return doc["error"]["message"].GetString();
  }

  ovra::test::TempDir dir_{"ovra-values"};
  ovra::test::HostServer server_;
  unsigned short port_ = 0;
};

// identify writes a date as query does: milliseconds since 1970, as text for
// formatted values and as a number for unformatted ones.
TEST_F(RequestValues, SearchResultsWriteDatesAsMilliseconds) {
  const City rome = OgrCity("Rome");
  ASSERT_TRUE(rome.found);
  char around[160];
  std::snprintf(around, sizeof around, "geometry=%.10g,%.10g&mapExtent=%.10g,%.10g,%.10g,%.10g", rome.x, rome.y,
                rome.x - 1, rome.y - 1, rome.x + 1, rome.y + 1);
  for (const char* raw : {"false", "true"}) {
    SCOPED_TRACE(raw);
    const std::string values = std::string("&returnFieldName=true&returnGeometry=false&returnUnformattedValues=") + raw;
    // (find writes its results with the same writer, but searches only the layers shown at the
    // map's default scale, where the dated cities are not drawn.)
    for (const std::string& target :
         {std::string("identify?f=json&tolerance=2&imageDisplay=400,400,96&layers=all:0&") + around + values}) {
      rapidjson::Document doc = Json("World", target);
      ASSERT_TRUE(doc.IsObject() && doc.HasMember("results")) << target;
      ASSERT_EQ(1u, doc["results"].Size()) << target;
      const rapidjson::Value& founded = doc["results"][0]["attributes"]["founded"];
      if (std::string(raw) == "true") {
        ASSERT_TRUE(founded.IsNumber()) << target;
        EXPECT_EQ(rome.foundedMs, founded.GetInt64()) << target;
      } else {
        ASSERT_TRUE(founded.IsString()) << target;
        EXPECT_EQ(std::to_string(rome.foundedMs), founded.GetString()) << target;
      }
    }
  }
}

// The related rows of each source object id in an answer, by their "fid".
std::map<long, std::set<long>> RelatedRows(const rapidjson::Document& doc) {
  std::map<long, std::set<long>> groups;
  if (!doc.IsObject() || !doc.HasMember("relatedRecordGroups")) return groups;
  for (const auto& group : doc["relatedRecordGroups"].GetArray()) {
    auto& rows = groups[group["objectId"].GetInt()];
    for (const auto& record : group["relatedRecords"].GetArray())
      rows.insert(static_cast<long>(record["attributes"]["fid"].GetDouble()));
  }
  return groups;
}

// The cities OGR joins to a country through the mapping table.
std::set<long> OgrCountryCities(long country) {
  QzRegisterGdalDrivers();
  std::set<long> rows;
  GDALDatasetH data = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").c_str(),
                                 GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!data) return rows;
  const std::string sql = "SELECT related_id FROM countries_cities WHERE base_id = " + std::to_string(country);
  if (OGRLayerH result = GDALDatasetExecuteSQL(data, sql.c_str(), nullptr, nullptr)) {
    while (OGRFeatureH feature = OGR_L_GetNextFeature(result)) {
      rows.insert(static_cast<long>(OGR_F_GetFieldAsInteger64(feature, 0)));
      OGR_F_Destroy(feature);
    }
    GDALDatasetReleaseResultSet(data, result);
  }
  GDALClose(data);
  return rows;
}

// A dynamic layer copied from a map layer has that layer's relationships.
TEST_F(RequestValues, DynamicMapLayerAnswersItsRelatedRecords) {
  rapidjson::Document layer = Json("Dynamic", "layers/2?f=json");
  ASSERT_TRUE(layer.IsObject() && layer.HasMember("relationships"));
  int relationship = -1;
  for (const auto& r : layer["relationships"].GetArray())
    if (r["relatedTableId"].GetInt() == 0) relationship = r["id"].GetInt();
  ASSERT_GE(relationship, 0);
  const std::map<long, std::set<long>> expected{{44, OgrCountryCities(44)}};
  ASSERT_FALSE(expected.at(44).empty());
  const std::string related = "queryRelatedRecords?f=json&objectIds=44&outFields=*&relationshipId=" +
                              std::to_string(relationship);
  const std::string dynamic = "dynamicLayer/" + related + "&layer=" +
                              PercentEncode(R"({"id": 101, "source": {"type": "mapLayer", "mapLayerId": 2}})");
  EXPECT_EQ(expected, RelatedRows(Json("Dynamic", "layers/2/" + related)));
  EXPECT_EQ(expected, RelatedRows(Json("Dynamic", dynamic)));
  // Without dynamic layers the route says so; a moment that is no number is refused.
  EXPECT_EQ("'dynamicLayers' is not enabled on this MapService.", Refusal("Countries", dynamic));
  EXPECT_EQ("Error parsing input.", Refusal("Dynamic", "layers/2/" + related + "&historicMoment=abc"));
  EXPECT_EQ(expected, RelatedRows(Json("Dynamic", "layers/2/" + related + "&historicMoment=946684800000")));
}

// The number of dated cities OGR finds founded on `day` (yyyy-mm-dd).
long OgrCitiesFounded(const char* day) {
  QzRegisterGdalDrivers();
  long count = -1;
  GDALDatasetH data = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").c_str(),
                                 GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!data) return count;
  const std::string sql = std::string("SELECT COUNT(*) FROM dated_cities WHERE founded = '") + day + "'";
  if (OGRLayerH result = GDALDatasetExecuteSQL(data, sql.c_str(), nullptr, nullptr)) {
    if (OGRFeatureH feature = OGR_L_GetNextFeature(result)) {
      count = static_cast<long>(OGR_F_GetFieldAsInteger64(feature, 0));
      OGR_F_Destroy(feature);
    }
    GDALDatasetReleaseResultSet(data, result);
  }
  GDALClose(data);
  return count;
}

// A query's time instant, sent as the number the host reads it as, selects the rows of
// that moment of a time-aware layer.
TEST_F(RequestValues, ATimeInstantFiltersTheQuery) {
  const long expected = OgrCitiesFounded("2000-01-01");
  ASSERT_GT(expected, 0);
  rapidjson::Document all = Json("World", "0/query?f=json&where=1%3D1&returnCountOnly=true");
  rapidjson::Document instant = Json("World", "0/query?f=json&where=1%3D1&returnCountOnly=true&time=946684800000");
  ASSERT_TRUE(all.HasMember("count") && instant.HasMember("count"));
  EXPECT_EQ(expected, instant["count"].GetInt());
  EXPECT_GT(all["count"].GetInt(), instant["count"].GetInt());
}

// A value that only begins like a JSON object or array reaches the service as the text it is.
TEST_F(RequestValues, TextsBeginningLikeJsonAreTexts) {
  // The where clause reaches the service, whose own check answers it (the host refused it
  // before as bad JSON).
  EXPECT_EQ("Invalid or missing input parameters.",
            Refusal("Countries", "layers/1/query?f=json&returnCountOnly=true&where=" + PercentEncode("[name] = 'France'")));
  // A search text in brackets or braces is searched for as it is: no country holds one.
  for (const char* text : {"[France]", "{France}"}) {
    rapidjson::Document found = Json("Countries", std::string("find?f=json&layers=1&searchFields=name&searchText=") +
                                                      PercentEncode(text));
    ASSERT_TRUE(found.IsObject() && found.HasMember("results")) << text;
    EXPECT_EQ(0u, found["results"].Size()) << text;
  }
  // A brace that opens no object is a text of its parameter: layerDefs refuses it by its own words.
  EXPECT_EQ("Invalid 'layerDefs' is specified",
            Refusal("Countries", "export?f=json&bbox=-10,35,30,60&size=400,300&layerDefs=" + PercentEncode("{broken")));
}

// A layer id past 32 bits names no layer, as _wtol reads it: its definition changes nothing,
// where the same definition for layer 0 (the countries) leaves nothing to identify.
TEST_F(RequestValues, LayerIdsPastThirtyTwoBitsNameNoLayer) {
  const std::string identify =
      "identify?f=json&geometry=2.35,48.85&tolerance=2&mapExtent=-10,40,10,60&imageDisplay=400,400,96&layers=all:0";
  const auto results = [&](const std::string& layerDefs) {
    rapidjson::Document answer =
        Json("Countries", identify + (layerDefs.empty() ? "" : "&layerDefs=" + PercentEncode(layerDefs)));
    return answer.IsObject() && answer.HasMember("results") ? answer["results"].Size() : 9999u;
  };
  const rapidjson::SizeType plain = results("");
  ASSERT_GT(plain, 0u);
  EXPECT_EQ(plain, results(R"({"99999999999": "1=0"})"));
  EXPECT_EQ(plain, results("4294967296:1=0"));
  EXPECT_EQ(0u, results(R"({"0": "1=0"})"));
}

// Numbers that the result writers or an image cannot take are refused, not dropped or cut.
TEST_F(RequestValues, UnreadableNumbersAreRefused) {
  const std::string identify = "identify?f=json&geometry=2.35,48.85&tolerance=2&mapExtent=-10,40,10,60&layers=all";
  const std::string find = "find?f=json&searchText=Fran&layers=1&searchFields=name";
  const std::string query = "layers/1/query?f=json&where=1%3D1";
  const std::string related = "layers/1/queryRelatedRecords?f=json&objectIds=1&relationshipId=0";
  for (const std::string& route : {identify + "&imageDisplay=400,400,96", find, query, related}) {
    for (const char* value : {"NaN", "-1", "abc"})
      EXPECT_EQ("Invalid 'maxAllowableOffset'.", Refusal("Countries", route + "&maxAllowableOffset=" + value)) << route;
    for (const char* value : {"-5", "NaN", "1.5", "2147483648"})
      EXPECT_EQ("Invalid 'geometryPrecision'.", Refusal("Countries", route + "&geometryPrecision=" + value)) << route;
  }
  // A precision and an offset that are numbers pass.
  rapidjson::Document kept = Json("Countries", find + "&geometryPrecision=2&maxAllowableOffset=0.5");
  ASSERT_TRUE(kept.IsObject() && kept.HasMember("results"));
  EXPECT_GT(kept["results"].Size(), 0u);
  for (const char* display : {"1e308,1e308,1e308", "400,400,1e308", "400.5,400,96"})
    EXPECT_EQ("Error processing 'imageDisplay' for identify operation.",
              Refusal("Countries", identify + "&imageDisplay=" + display))
        << display;
}

// A colour ramp of an algorithm the classification does not know is refused; the known
// keywords, in any letter case, colour the classes from the ramp's first colour.
TEST_F(RequestValues, ColourRampAlgorithmsAreKnownOrRefused) {
  const auto definition = [](const std::string& algorithm) {
    return "layers/1/generateRenderer?f=json&classificationDef=" +
           PercentEncode(R"({"type": "uniqueValueDef", "uniqueValueFields": ["continent"], "baseSymbol": {"type": "ovraSFS", )"
                         R"("style": "ovraSFSSolid", "color": [0, 0, 0, 200]}, "colorRamp": {"type": )"
                         R"("algorithmic", "fromColor": [255, 0, 0, 255], "toColor": [0, 0, 255, 255], "algorithm": ")" +
                         algorithm + "\"}}");
  };
  EXPECT_EQ("Invalid 'colorRamp'.", Refusal("Countries", definition("ovraNoSuchAlgorithm")));
  // A moment that is no number is refused here as on the other routes.
  EXPECT_EQ("Error parsing input.", Refusal("Countries", definition("ovraHSVAlgorithm") + "&historicMoment=abc"));
  for (const char* known : {"ovraHSVAlgorithm", "OVRACIELABALGORITHM"}) {
    rapidjson::Document doc = Json("Countries", definition(known));
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("uniqueValueInfos")) << known;
    const rapidjson::Value& color = doc["uniqueValueInfos"][0]["symbol"]["color"];
    ASSERT_TRUE(color.IsArray() && color.Size() >= 3) << known;
    EXPECT_EQ(255, color[0].GetInt()) << known;
    EXPECT_EQ(0, color[2].GetInt()) << known;
  }
}

// The distance unit keywords of a query are read in any letter case.
TEST_F(RequestValues, DistanceUnitsInAnyLetterCase) {
  const std::string around = "layers/1/query?f=json&returnCountOnly=true&geometry=2.35,48.85&"
                             "geometryType=ovraGeometryPoint&inSR=4326&distance=500&units=";
  rapidjson::Document exact = Json("Countries", around + "ovraSRUnit_Kilometer");
  rapidjson::Document upper = Json("Countries", around + "OVRASRUNIT_KILOMETER");
  rapidjson::Document meters = Json("Countries", around + "ovraSRUnit_Meter");
  ASSERT_TRUE(exact.HasMember("count") && upper.HasMember("count") && meters.HasMember("count"));
  EXPECT_GT(exact["count"].GetInt(), meters["count"].GetInt());
  EXPECT_EQ(exact["count"].GetInt(), upper["count"].GetInt());
}

// The sample map in NAD 1927, once through the datum transformation 1173 and once without
// it, both with dynamic layers.
class TransformedMap : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(ovra::test::SamplesDir() / "naturalearth.gpkg", dir_.Path() / "naturalearth.gpkg");
    const std::string sample = ovra::test::FileText((ovra::test::SamplesDir() / "countries.msd").string());
    const std::string mark = "\"spatialReference\": {\n        \"wkid\": 4326\n      }";
    ASSERT_NE(std::string::npos, sample.find(mark));
    for (const auto& [name, transforms] :
         {std::pair<std::string, std::string>{"through", R"(, "datumTransforms": [{"forward": false, "wkid": 1173}])"},
          // The same shift as a custom step in the older GEOGTRAN WKT.
          {"custom", R"(, "datumTransforms": [{"forward": false, "geoTransforms": [{"transformForward": true, "wkt": )"
                     R"("GEOGTRAN[\"custom\",GEOGCS[\"GCS_North_American_1927\",DATUM[\"D_North_American_1927\",)"
                     R"(SPHEROID[\"Clarke_1866\",6378206.4,294.9786982]],PRIMEM[\"Greenwich\",0.0],)"
                     R"(UNIT[\"Degree\",0.0174532925199433]],GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",)"
                     R"(SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],)"
                     R"(UNIT[\"Degree\",0.0174532925199433]],METHOD[\"Geocentric_Translation\"],)"
                     R"(PARAMETER[\"X_Axis_Translation\",-8.0],PARAMETER[\"Y_Axis_Translation\",160.0],)"
                     R"(PARAMETER[\"Z_Axis_Translation\",176.0]]"}]}])"},
          {"plain", ""}}) {
      std::string document = sample;
      document.replace(document.find(mark), mark.size(), R"("spatialReference": {"wkid": 4267})" + transforms);
      std::ofstream(dir_ / (name + ".msd")) << document;
    }
    const std::string output = (dir_ / "output").string();
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [
        {"name": "Through", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << (dir_ / "through.msd").string() << R"(", "OutputDir": ")" << output
                                       << R"(", "enableDynamicLayers": "true"}},
        {"name": "Custom", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << (dir_ / "custom.msd").string() << R"(", "OutputDir": ")" << output
                                       << R"("}},
        {"name": "Plain", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << (dir_ / "plain.msd").string() << R"(", "OutputDir": ")" << output
                                       << R"(", "enableDynamicLayers": "true"}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
  }
  // The "extent" of a layer document as xmin, ymin, xmax, ymax; empty when there is none.
  std::vector<double> Extent(const std::string& service, const std::string& target, int index = -1) {
    const Reply reply = HttpGet(server_.Port(), "/rest/services/" + service + "/MapServer/" + target);
    EXPECT_EQ(200u, reply.status) << target << ": " << reply.body.substr(0, 300);
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    const rapidjson::Value* layer = &doc;
    if (index >= 0) {
      if (!doc.IsObject() || !doc.HasMember("layers") || !doc["layers"].IsArray()) return {};
      layer = nullptr;
      for (const auto& entry : doc["layers"].GetArray())
        if (entry.HasMember("id") && entry["id"].GetInt() == index) layer = &entry;
      if (!layer) return {};
    }
    if (!layer->IsObject() || !layer->HasMember("extent")) return {};
    const rapidjson::Value& e = (*layer)["extent"];
    return {e["xmin"].GetDouble(), e["ymin"].GetDouble(), e["xmax"].GetDouble(), e["ymax"].GetDouble()};
  }

  ovra::test::TempDir dir_{"ovra-transformed"};
  ovra::test::HostServer server_;
};

// The layer, layers and dynamicLayer resources give a layer's extent through the map's
// datum transformation, as one another and unlike the same map without it.
TEST_F(TransformedMap, LayerExtentsGoThroughTheMapsDatumTransformation) {
  const std::string dynamic =
      "dynamicLayer?f=json&layer=" + PercentEncode(R"({"id": 1, "source": {"type": "mapLayer", "mapLayerId": 1}})");
  const std::vector<double> layer = Extent("Through", "layers/1?f=json");
  const std::vector<double> plain = Extent("Plain", "layers/1?f=json");
  ASSERT_EQ(4u, layer.size());
  ASSERT_EQ(4u, plain.size());
  double moved = 0;
  for (size_t i = 0; i < 4; ++i) moved += std::fabs(layer[i] - plain[i]);
  EXPECT_GT(moved, 1e-6);
  EXPECT_EQ(plain, Extent("Plain", dynamic));
  EXPECT_EQ(layer, Extent("Through", dynamic));
  EXPECT_EQ(layer, Extent("Through", "layers?f=json", 1));
}

}  // namespace

namespace {

// The union of the sample's layer extents (OGR) taken from WGS 84 into NAD 1927 through the
// transformation 1173 reversed (PROJ, on edges of 256 points each), longitudes followed along
// each edge; a box carried past the antimeridian spans every longitude.
OGREnvelope LayersThrough1173() {
  QzRegisterGdalDrivers();
  OGREnvelope all;
  GDALDatasetH data = GDALOpenEx((ovra::test::SamplesDir() / "naturalearth.gpkg").c_str(),
                                 GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr), nad27 = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(wgs84, 4326);
  OSRImportFromEPSG(nad27, 4267);
  OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(nad27, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationOptionsH options = OCTNewCoordinateTransformationOptions();
  OCTCoordinateTransformationOptionsSetOperation(options, "urn:ogc:def:coordinateOperation:EPSG::1173", TRUE);
  OGRCoordinateTransformationH through = OCTNewCoordinateTransformationEx(wgs84, nad27, options);
  EXPECT_TRUE(data && through);
  for (const char* name : {"cities", "countries"}) {
    OGRLayerH layer = data ? GDALDatasetGetLayerByName(data, name) : nullptr;
    OGREnvelope box;
    if (!layer || !through || OGR_L_GetExtent(layer, &box, TRUE) != OGRERR_NONE) continue;
    const int n = 256;
    const double corners[5][2] = {{box.MinX, box.MinY}, {box.MaxX, box.MinY}, {box.MaxX, box.MaxY},
                                  {box.MinX, box.MaxY}, {box.MinX, box.MinY}};
    OGREnvelope one;
    for (int side = 0; side < 4; ++side)
      for (int i = 0; i <= n; ++i) {
        const double t = double(i) / n;
        double x = corners[side][0] + t * (corners[side + 1][0] - corners[side][0]);
        double y = corners[side][1] + t * (corners[side + 1][1] - corners[side][1]);
        const double before = x;
        if (!OCTTransform(through, 1, &x, &y, nullptr)) continue;
        if (x - before > 180) x -= 360;
        if (x - before < -180) x += 360;
        one.Merge(x, y);
      }
    if (one.MinX < -180 || one.MaxX > 180) one.MinX = -180, one.MaxX = 180;
    all.Merge(one);
  }
  if (through) OCTDestroyCoordinateTransformation(through);
  OCTDestroyCoordinateTransformationOptions(options);
  OSRDestroySpatialReference(wgs84);
  OSRDestroySpatialReference(nad27);
  if (data) GDALClose(data);
  return all;
}

}  // namespace

// The root's full extent and its update form both take the layers through the map's datum
// transformation, up to the antimeridian.
TEST_F(TransformedMap, TheFullExtentsGoThroughTheMapsDatumTransformation) {
  const OGREnvelope expected = LayersThrough1173();
  ASSERT_TRUE(expected.IsInit());
  auto fullExtent = [&](const std::string& service, const std::string& query) {
    const Reply reply = HttpGet(server_.Port(), "/rest/services/" + service + "/MapServer?f=json" + query);
    EXPECT_EQ(200u, reply.status) << reply.body.substr(0, 300);
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    std::vector<double> box;
    if (doc.IsObject() && doc.HasMember("fullExtent") && doc["fullExtent"].IsObject())
      for (const char* name : {"xmin", "ymin", "xmax", "ymax"})
        if (doc["fullExtent"].HasMember(name)) box.push_back(doc["fullExtent"][name].GetDouble());
    EXPECT_TRUE(doc.IsObject() && doc["fullExtent"]["spatialReference"]["wkid"].GetInt() == 4267) << service << query;
    return box;
  };
  const std::vector<double> want = {expected.MinX, expected.MinY, expected.MaxX, expected.MaxY};
  const std::vector<double> plain = fullExtent("Plain", "");
  ASSERT_EQ(4u, plain.size());
  double apart = 0;
  for (size_t i = 0; i < 4; ++i) apart += std::fabs(plain[i] - want[i]);
  ASSERT_GT(apart, 1e-4);
  // The same shift given by code or as a custom step in the older WKT of transformations.
  for (const std::string service : {"Through", "Custom"})
    for (const std::string query : {"", "&returnUpdates=true"}) {
      const std::vector<double> served = fullExtent(service, query);
      ASSERT_EQ(4u, served.size()) << service << query;
      for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(want[i], served[i], 1e-5) << service << query << " member " << i;
    }
}
