// ovra-host webmap convert over the sample web maps: the map document written, reopened and opened in the
// map engine, and the refusals of bad input.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Servimo/MEMap.h>

#include "DecodedPicture.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

using ovra::test::ReadText;

struct ConvertRun {
  int status = -1;
  std::string err;
};

// CIM JSON with each repository GUID replaced by its number of first appearance.
std::string StableJSON(const std::string& json) {
  const std::regex guid("[0-9a-f]{32}");
  std::vector<std::string> seen;
  std::string out;
  size_t last = 0;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), guid); it != std::sregex_iterator(); ++it) {
    size_t index = std::find(seen.begin(), seen.end(), it->str()) - seen.begin();
    if (index == seen.size()) seen.push_back(it->str());
    out += json.substr(last, static_cast<size_t>(it->position()) - last) + "GUID" + std::to_string(index + 1);
    last = static_cast<size_t>(it->position() + it->length());
  }
  return out + json.substr(last);
}

class HostWebMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("host-webmap-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  ConvertRun Convert(const fs::path& webMap, const std::string& more = "") {
    const fs::path err = folder_ / "convert.err";
    const std::string command = "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' webmap convert '" +
                                webMap.string() + "' --out '" + (folder_ / "out.msd").string() + "' " + more +
                                " >/dev/null 2>'" + err.string() + "'";
    ConvertRun run;
    const int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.err = ReadText(err);
    return run;
  }

  // The host run with `arguments`; stderr in `err`.
  ConvertRun Host(const std::string& arguments) {
    const fs::path err = folder_ / "host.err";
    const std::string command = "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' " + arguments +
                                " >/dev/null 2>'" + err.string() + "'";
    ConvertRun run;
    const int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.err = ReadText(err);
    return run;
  }

  // webmap export of `document` to out.json.
  ConvertRun Export(const fs::path& document) {
    return Host("webmap export '" + document.string() + "' --out '" + (folder_ / "out.json").string() + "'");
  }

  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  ComPtr<IProjectDocument> Open() {
    ComPtr<IProjectDocument> project;
    EXPECT_EQ(QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, project.OutVoid()),
              S_OK);
    if (project) {
      EXPECT_EQ(project->Open((folder_ / "out.msd").wstring().c_str(), 0), S_OK);
    }
    return project;
  }

  fs::path folder_;
};

TEST_F(HostWebMapTest, MinimalWebMapIsSavedReopenedAndOpensInTheEngine) {
  const ConvertRun run = Convert(ovra::test::SamplesDir() / "webmaps" / "minimal.json");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  ComPtr<IProjectDocument> first = Open(), second = Open();
  ASSERT_TRUE(first && second);
  ComPtr<ICIMMapDocument> document, again;
  ASSERT_EQ(first->get_Document(document.GetAddressOf()), S_OK);
  ASSERT_EQ(second->get_Document(again.GetAddressOf()), S_OK);
  VARIANT_BOOL equal = VARIANT_FALSE;
  ASSERT_EQ(ComPtr<ICIMMapDocument>(document).As<IClone>()->IsEqual(again.As<IClone>().get(), &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);

  BString json;
  ASSERT_EQ(document.As<ICIMObject>()->ToJSON(json.Out()), S_OK);
  EXPECT_EQ(StableJSON(json.ToUtf8()),
            ReadText(fs::path(OVRA_TEST_SOURCE_DIR) / "host/tests/golden/webmap-minimal.json"));

  ComPtr<IUnknown> item;
  ASSERT_EQ(first->GetItem(L"Web Map", item.GetAddressOf()), S_OK);
  ComPtr<IMEMap> map;
  EXPECT_EQ(CreateMEMap(item.As<ICIMMapDefinition>().get(), document.As<ICIMRepository>().get(), &map), S_OK);
  EXPECT_TRUE(map);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The sample document exported and converted again: its local layers come back by a path relative to the
// document's folder, and every layer and table the converter leaves out is named in one warning, so that
// kept and warned entries add up to what the export wrote.
TEST_F(HostWebMapTest, RoundTripOfTheSampleNamesEveryEntryItDrops) {
  ASSERT_EQ(Export(ovra::test::SamplesDir() / "countries.msd").status, 0);
  const std::string webMap = ReadText(folder_ / "out.json");
  EXPECT_EQ(webMap.find(ovra::test::SamplesDir().string()), std::string::npos) << webMap;
  EXPECT_NE(webMap.find("\"path\":\"naturalearth.gpkg?itemId=1\""), std::string::npos) << webMap;
  const size_t written = Count(webMap, "\"title\":\"Countries\"") + Count(webMap, "\"title\":\"Cities\"") +
                         Count(webMap, "\"title\":\"Country facts\"");
  ASSERT_EQ(written, 3u) << webMap;

  const ConvertRun run = Convert(folder_ / "out.json");
  ASSERT_EQ(run.status, 0) << run.err;
  ComPtr<IProjectDocument> project = Open();
  ASSERT_TRUE(project);
  ComPtr<ICIMMapDocument> document;
  ASSERT_EQ(project->get_Document(document.GetAddressOf()), S_OK);
  LONG layers = 0, tables = 0;
  ComPtr<IArrayOfCIMDefinition> definitions;
  if (document->get_LayerDefinitions(definitions.GetAddressOf()) == S_OK && definitions) definitions->get_Count(&layers);
  definitions = nullptr;
  if (document->get_TableDefinitions(definitions.GetAddressOf()) == S_OK && definitions) definitions->get_Count(&tables);
  EXPECT_EQ(Count(run.err, "warning: Skipping unsupported layer. (") + static_cast<size_t>(layers), 2u) << run.err;
  EXPECT_EQ(Count(run.err, "warning: Skipping unsupported table. (") + static_cast<size_t>(tables), 1u) << run.err;
}

// A tile package path without a base folder to read it from is left out with the warning.
TEST_F(HostWebMapTest, TilePackageWithoutBaseFolderIsNamed) {
  const ConvertRun run = Convert(ovra::test::SamplesDir() / "webmaps" / "tile-package.json");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "warning: Skipping unsupported layer. (Countries (tile package))\n");
}

// The features a web map carries outlive the conversion: the document of the sample feature collections is
// drawn by another run of the host (the continents in their renderer's colours, the capitals with symbols
// of their own), and its export names the GeoPackage beside it, whose tables hold every feature.
TEST_F(HostWebMapTest, FeatureCollectionsDrawFromTheirDocumentAndExportWithTheirData) {
  const ConvertRun run = Convert(ovra::test::SamplesDir() / "webmaps" / "featurecollections.json");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::is_regular_file(folder_ / "out_features.gpkg"));

  fs::create_directories(folder_ / "output");
  const fs::path config = Write("service.json", R"({"services":[{"name":"FC","type":"MapServer",
      "properties":{"FilePath":"out.msd","OutputDir":"output"}}]})");
  const ConvertRun drawn = Host("export '" + config.string() +
                                "' --service FC --bbox -180,-90,180,90 --size 360x180 --format png24 --out '" +
                                (folder_ / "map.png").string() + "'");
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  const auto picture = ovra::test::DecodedPicture::Decode(ReadText(folder_ / "map.png"));
  ASSERT_EQ(picture.width, 360);
  ASSERT_EQ(picture.height, 180);
  struct Expected {
    const char* what;
    int x, y, r, g, b;
  } expected[] = {
      {"Africa (Chad)", 200, 75, 230, 120, 20},
      {"Russia (Europe)", 240, 28, 30, 90, 200},
      {"Lima, a symbol of its own", 103, 102, 0, 200, 240},
      {"Paris, a symbol of its own", 182, 41, 240, 0, 200},
  };
  for (const Expected& e : expected) {
    const size_t at = (size_t(e.y) * 360 + size_t(e.x)) * 3;
    EXPECT_NEAR(picture.rgb[at], e.r, 3) << e.what;
    EXPECT_NEAR(picture.rgb[at + 1], e.g, 3) << e.what;
    EXPECT_NEAR(picture.rgb[at + 2], e.b, 3) << e.what;
  }

  ASSERT_EQ(Export(folder_ / "out.msd").status, 0);
  rapidjson::Document webMap;
  webMap.Parse(ReadText(folder_ / "out.json").c_str());
  ASSERT_TRUE(webMap.IsObject() && webMap.HasMember("operationalLayers"));
  const std::pair<const char*, GIntBig> features[] = {{"Countries by continent", 177}, {"Capitals", 7}, {"Names", 7}};
  size_t checked = 0;
  for (const auto& layer : webMap["operationalLayers"].GetArray()) {
    ASSERT_TRUE(layer.HasMember("path") && layer["path"].IsString()) << layer["title"].GetString();
    const std::string path = layer["path"].GetString();
    const size_t query = path.find("?itemId=");
    ASSERT_NE(query, std::string::npos) << path;
    EXPECT_EQ(path.substr(0, query), "out_features.gpkg");
    GDALDatasetH data = GDALOpenEx((folder_ / path.substr(0, query)).string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                   nullptr, nullptr, nullptr);
    ASSERT_TRUE(data);
    OGRLayerH table = GDALDatasetGetLayer(data, std::stoi(path.substr(query + 8)) - 1);
    for (const auto& [title, count] : features)
      if (table && layer["title"].GetString() == std::string(title)) {
        EXPECT_EQ(OGR_L_GetFeatureCount(table, TRUE), count) << title;
        ++checked;
      }
    GDALClose(data);
  }
  EXPECT_EQ(checked, 4u);  // the capitals with symbols of their own are a second layer over the same table
}

// The "title" texts of every object of `value`, at any depth.
void CollectTitles(const rapidjson::Value& value, std::vector<std::string>* titles) {
  if (value.IsObject()) {
    for (const auto& member : value.GetObject()) {
      if (std::string(member.name.GetString()) == "title" && member.value.IsString())
        titles->emplace_back(member.value.GetString());
      CollectTitles(member.value, titles);
    }
  } else if (value.IsArray()) {
    for (const auto& element : value.GetArray()) CollectTitles(element, titles);
  }
}

bool Contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// A layer of the exported JSON that a reader cannot find the data of: neither "url" nor "path" nor
// features of its own.
void CollectLayersWithoutData(const rapidjson::Value& value, std::vector<std::string>* titles) {
  if (value.IsObject()) {
    if (value.HasMember("layerType") && value["layerType"].IsString() &&
        std::string(value["layerType"].GetString()) == "ZintarFeatureLayer" && !value.HasMember("url") &&
        !value.HasMember("path") && !value.HasMember("featureCollection") && value.HasMember("title"))
      titles->emplace_back(value["title"].GetString());
    for (const auto& member : value.GetObject()) CollectLayersWithoutData(member.value, titles);
  } else if (value.IsArray()) {
    for (const auto& element : value.GetArray()) CollectLayersWithoutData(element, titles);
  }
}

// Every sample document exported in each kind: each of its layers and tables is written (by its title) or
// named on stderr, and so is every feature layer written without a way to its data. The web map is then
// converted again: each operational layer and table comes back or is named in the converter's warning.
TEST_F(HostWebMapTest, EverySampleKeepsOrNamesEachLayerInEveryKind) {
  size_t samples = 0;
  for (const auto& entry : fs::directory_iterator(ovra::test::SamplesDir())) {
    if (entry.path().extension() != ".msd") continue;
    ++samples;
    rapidjson::Document document;
    document.Parse(ReadText(entry.path()).c_str());
    ASSERT_TRUE(document.IsObject()) << entry.path();
    // Groups are dissolved into their members for portals before 8.3: the members stand for them.
    std::vector<std::string> names;
    for (const char* list : {"layerDefinitions", "tableDefinitions"})
      if (document.HasMember(list))
        for (const auto& definition : document[list].GetArray())
          if (definition.HasMember("name") && definition["name"].IsString() &&
              std::string(definition["type"].GetString()) != "CIMGroupLayer")
            names.emplace_back(definition["name"].GetString());
    for (const char* kind : {"webmap", "webscene", "mobilemap", "mobilescene"}) {
      SCOPED_TRACE(entry.path().filename().string() + " " + kind);
      const ConvertRun run = Host("webmap export '" + entry.path().string() + "' --out '" +
                                  (folder_ / "out.json").string() + "' --kind " + kind);
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string text = ReadText(folder_ / "out.json");
      // Local data is named relative to the document's folder in every kind.
      EXPECT_EQ(text.find("file://" + ovra::test::SamplesDir().string()), std::string::npos) << text;
      rapidjson::Document exported;
      exported.Parse(text.c_str());
      ASSERT_TRUE(exported.IsObject()) << text;
      std::vector<std::string> titles, withoutData;
      CollectTitles(exported, &titles);
      CollectLayersWithoutData(exported, &withoutData);
      for (const std::string& name : names)
        EXPECT_TRUE(Contains(titles, name) || run.err.find(" " + name + " ") != std::string::npos)
            << name << " is neither written nor named:\n" << run.err;
      for (const std::string& title : withoutData)
        EXPECT_NE(run.err.find("The layer " + title + " is written without its data"), std::string::npos)
            << title << "\n" << run.err;
      if (std::string(kind) != "webmap") continue;

      const ConvertRun back = Convert(folder_ / "out.json");
      ASSERT_EQ(back.status, 0) << back.err;
      ComPtr<IProjectDocument> project = Open();
      ASSERT_TRUE(project);
      ComPtr<ICIMMapDocument> converted;
      ASSERT_EQ(project->get_Document(converted.GetAddressOf()), S_OK);
      BString json;
      ASSERT_EQ(converted.As<ICIMObject>()->ToJSON(json.Out()), S_OK);
      rapidjson::Document reopened;
      reopened.Parse(json.ToUtf8().c_str());
      std::vector<std::string> kept;
      for (const char* list : {"layerDefinitions", "tableDefinitions"})
        if (reopened.HasMember(list))
          for (const auto& definition : reopened[list].GetArray())
            if (definition.HasMember("name") && definition["name"].IsString())
              kept.emplace_back(definition["name"].GetString());
      for (const char* list : {"operationalLayers", "tables"}) {
        if (!exported.HasMember(list)) continue;
        for (const auto& layer : exported[list].GetArray()) {
          const std::string title = layer["title"].GetString();
          EXPECT_TRUE(Contains(kept, title) || (back.err.find("unsupported") != std::string::npos &&
                                                    back.err.find("(" + title + ")") != std::string::npos))
              << title << " is lost on the way back:\n" << back.err;
        }
      }
    }
  }
  EXPECT_GE(samples, 8u);
}

// The export goes through the host's map resolver: a time slider whose stops follow a layer takes the
// layer's time step from the layer as the resolver answers it.
TEST_F(HostWebMapTest, TimeSliderTakesTheLayersStepsThroughTheResolver) {
  std::string document = ReadText(ovra::test::SamplesDir() / "wms-world.msd");
  const std::string anchor = "\"mapType\": 0,";
  const size_t at = document.find(anchor);
  ASSERT_NE(at, std::string::npos);
  document.insert(at + anchor.size(), R"( "timeSliderSettings": {"type": "CIMSliderSettings", "stopKind": 2,
      "layerURI": "CIMPATH=map/dated_cities.json"},)");
  const fs::path msd = Write("timed.msd", document);
  const ConvertRun run = Export(msd);
  ASSERT_EQ(run.status, 0) << run.err;
  rapidjson::Document webMap;
  webMap.Parse(ReadText(folder_ / "out.json").c_str());
  ASSERT_TRUE(webMap.IsObject());
  ASSERT_TRUE(webMap.HasMember("widgets") && webMap["widgets"].HasMember("timeSlider")) << ReadText(folder_ / "out.json");
  const rapidjson::Value& properties = webMap["widgets"]["timeSlider"]["properties"];
  ASSERT_TRUE(properties.HasMember("timeStopInterval")) << ReadText(folder_ / "out.json");
  // The sample layer's time dimension steps by 1 of its units.
  EXPECT_EQ(properties["timeStopInterval"]["interval"].GetDouble(), 1.0);
}

// The map's current time as the export writes it: an instant is one thumb, an extent two (also when its
// ends are equal), in the time slider and the initial state alike. OLE date 25570.5 is 1970-01-02 12:00 UTC.
TEST_F(HostWebMapTest, CurrentTimeInstantIsOneThumb) {
  const std::string original = ReadText(ovra::test::SamplesDir() / "wms-world.msd");
  const std::string anchor = "\"mapType\": 0,";
  ASSERT_NE(original.find(anchor), std::string::npos);
  const struct {
    const char* current;
    const char* extent;
    int thumbs;
  } cases[] = {
      {R"({"type": "CIMTimeInstant", "time": 25570.5})", "[129600000]", 1},
      {R"({"type": "CIMTimeExtent", "startTime": {"type": "CIMTimeInstant", "time": 25570.5},
           "endTime": {"type": "CIMTimeInstant", "time": 25570.5}})", "[129600000,129600000]", 2},
  };
  for (const auto& c : cases) {
    std::string document = original;
    document.insert(document.find(anchor) + anchor.size(),
                    std::string(R"( "mapTime": {"type": "CIMMapTimeProperties", "currentTimeExtent": )") + c.current +
                        "},");
    const ConvertRun run = Export(Write("timed.msd", document));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string text = ReadText(folder_ / "out.json");
    rapidjson::Document webMap;
    webMap.Parse(text.c_str());
    ASSERT_TRUE(webMap.IsObject() && webMap.HasMember("widgets") && webMap["widgets"].HasMember("timeSlider")) << text;
    const rapidjson::Value& properties = webMap["widgets"]["timeSlider"]["properties"];
    ASSERT_TRUE(properties.HasMember("currentTimeExtent") && properties.HasMember("thumbCount")) << text;
    auto written = [](const rapidjson::Value& times) {
      std::string out = "[";
      for (const auto& t : times.GetArray()) out += (out.size() > 1 ? "," : "") + std::to_string(t.GetInt64());
      return out + "]";
    };
    EXPECT_EQ(written(properties["currentTimeExtent"]), c.extent);
    EXPECT_EQ(properties["thumbCount"].GetInt(), c.thumbs);
    ASSERT_TRUE(webMap.HasMember("initialState") && webMap["initialState"].HasMember("timeExtent")) << text;
    EXPECT_EQ(written(webMap["initialState"]["timeExtent"]), c.extent);
  }
}

// A web map whose time slider gives the map its time keeps that time: the initial state's time extent is
// not read into the reopened document; without a time slider it is.
TEST_F(HostWebMapTest, TimeSliderWinsOverTheInitialTimeExtent) {
  const std::string initial = R"("initialState": {"timeExtent": [1600000000000, 1700000000000]})";
  const std::string slider = R"("widgets": {"timeSlider": {"properties": {"currentTimeExtent": [0, 86400000]}}},)";
  for (bool withSlider : {true, false}) {
    const ConvertRun run = Convert(Write("timed.json", "{\"version\": \"2.31\", " +
                                                           std::string(withSlider ? slider : "") + initial + "}"));
    ASSERT_EQ(run.status, 0) << run.err;
    ComPtr<IProjectDocument> project = Open();
    ASSERT_TRUE(project);
    ComPtr<IUnknown> item;
    ASSERT_EQ(project->GetItem(L"Web Map", item.GetAddressOf()), S_OK);
    BString json;
    ASSERT_EQ(item.As<ICIMObject>()->ToJSON(json.Out()), S_OK);
    rapidjson::Document map;
    map.Parse(json.ToUtf8().c_str());
    ASSERT_TRUE(map.IsObject()) << json.ToUtf8();
    EXPECT_EQ(map.HasMember("timeSettings"), !withSlider) << json.ToUtf8();
    EXPECT_EQ(map.HasMember("mapTime"), withSlider) << json.ToUtf8();
  }
}

// The first "charts" array anywhere below `value`; null when there is none.
const rapidjson::Value* FindCharts(const rapidjson::Value& value) {
  if (value.IsObject()) {
    if (value.HasMember("charts") && value["charts"].IsArray()) return &value["charts"];
    for (const auto& member : value.GetObject())
      if (const rapidjson::Value* found = FindCharts(member.value)) return found;
  } else if (value.IsArray()) {
    for (const auto& element : value.GetArray())
      if (const rapidjson::Value* found = FindCharts(element)) return found;
  }
  return nullptr;
}

// A chart axis keeps its bounds as the web map gives them, a date text as text and a number as a number:
// in the converted document reopened and in the web map exported from it.
TEST_F(HostWebMapTest, ChartAxisBoundsKeepTheirKind) {
  rapidjson::Document webMap;
  webMap.Parse(ReadText(ovra::test::SamplesDir() / "webmaps" / "featurecollections.json").c_str());
  ASSERT_TRUE(webMap.IsObject());
  rapidjson::Document chart(&webMap.GetAllocator());
  chart.Parse(R"([{"type": "chart", "id": "dated", "series": [{"type": "barSeries", "x": "continent", "y": "continent"}],
      "axes": [{"minimum": "2021-03-04T00:00:00Z", "maximum": 12.5}, {}]}])");
  ASSERT_TRUE(chart.IsArray());
  rapidjson::Value& layer = webMap["operationalLayers"][0];
  ASSERT_STREQ(layer["title"].GetString(), "Countries by continent");
  layer.AddMember("charts", rapidjson::Value(chart, webMap.GetAllocator()), webMap.GetAllocator());
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  webMap.Accept(writer);
  const ConvertRun run = Convert(Write("charted.json", buffer.GetString()));
  ASSERT_EQ(run.status, 0) << run.err;

  ComPtr<IProjectDocument> project = Open();
  ASSERT_TRUE(project);
  ComPtr<ICIMMapDocument> document;
  ASSERT_EQ(project->get_Document(document.GetAddressOf()), S_OK);
  BString json;
  ASSERT_EQ(document.As<ICIMObject>()->ToJSON(json.Out()), S_OK);
  rapidjson::Document reopened;
  reopened.Parse(json.ToUtf8().c_str());
  const rapidjson::Value* cimCharts = FindCharts(reopened);
  ASSERT_TRUE(cimCharts && cimCharts->Size() == 1) << json.ToUtf8();
  const rapidjson::Value& cimAxis = (*cimCharts)[0]["axes"][0];
  ASSERT_TRUE(cimAxis.HasMember("minimum") && cimAxis["minimum"].IsString()) << json.ToUtf8();
  EXPECT_STREQ(cimAxis["minimum"].GetString(), "2021-03-04T00:00:00Z");
  EXPECT_EQ(cimAxis["maximum"].GetDouble(), 12.5);

  const ConvertRun exported = Export(folder_ / "out.msd");
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string text = ReadText(folder_ / "out.json");
  rapidjson::Document again;
  again.Parse(text.c_str());
  const rapidjson::Value* webCharts = FindCharts(again);
  ASSERT_TRUE(webCharts && webCharts->Size() == 1) << text;
  const rapidjson::Value& webAxis = (*webCharts)[0]["axes"][0];
  ASSERT_TRUE(webAxis.HasMember("minimum") && webAxis["minimum"].IsString()) << text;
  EXPECT_STREQ(webAxis["minimum"].GetString(), "2021-03-04T00:00:00Z");
  EXPECT_EQ(webAxis["maximum"].GetDouble(), 12.5);
}

// The converter's warnings for entries it leaves out name each entry by its title, else its id: an entry of
// an unknown kind, an elevation layer (a map has no ground) and a table without data.
TEST_F(HostWebMapTest, SkipWarningsNameTheEntry) {
  const ConvertRun run = Convert(Write("skips.json", R"({"version": "2.31", "operationalLayers": [
      {"id": "m1", "title": "Mystery", "layerType": "NoSuchKind"},
      {"id": "hills", "layerType": "ZintarTiledElevationServiceLayer",
       "url": "https://h.test/server/rest/services/Hills/ImageServer"}],
    "tables": [{"id": "t9"}]})"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "warning: Skipping unsupported layer. (Mystery)\n"
            "warning: Skipping unsupported layer. (hills)\n"
            "warning: Skipping unsupported table. (t9)\n");
}

// A portal before 8.3 reads no "utilityNetworks": the export names each network layer it leaves out.
TEST_F(HostWebMapTest, UtilityNetworkLayersBeforePortal83AreNamed) {
  const fs::path msd = Write("network.msd", R"({"type": "CIMMapDocument", "name": "Grid", "version": "3.1.0",
    "mapDefinitions": [{"type": "CIMMap", "name": "Grid", "uRI": "CIMPATH=map/map.json", "mapType": 0,
      "layers": ["CIMPATH=map/network.json"], "spatialReference": {"wkid": 4326}}],
    "layerDefinitions": [{"type": "CIMUtilityNetworkLayer", "name": "Power grid", "uRI": "CIMPATH=map/network.json"}]})");
  const ConvertRun run = Export(msd);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("warning: The layer Power grid (CIMUtilityNetworkLayer) is left out: the portal version is "
                         "before 8.3."),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadText(folder_ / "out.json").find("utilityNetworks"), std::string::npos);
}

// A feature layer over a workspace connection to a stream service is written as a stream layer; one over a
// feature service stays a feature layer.
TEST_F(HostWebMapTest, WorkspaceConnectionToAStreamServiceIsAStreamLayer) {
  const fs::path msd = Write("streams.msd", R"({"type": "CIMMapDocument", "name": "Live", "version": "3.1.0",
    "mapDefinitions": [{"type": "CIMMap", "name": "Live", "uRI": "CIMPATH=map/map.json", "mapType": 0,
      "layers": ["CIMPATH=map/flights.json", "CIMPATH=map/ports.json"], "spatialReference": {"wkid": 4326}}],
    "layerDefinitions": [
      {"type": "CIMFeatureLayer", "name": "Flights", "uRI": "CIMPATH=map/flights.json",
       "featureTable": {"type": "CIMFeatureTable", "dataConnection": {"type": "CIMStandardDataConnection",
         "workspaceConnectionString": "URL=https://h.test/server/rest/services/Flights/StreamServer",
         "workspaceFactory": 14, "dataset": "", "datasetType": 5}}},
      {"type": "CIMFeatureLayer", "name": "Ports", "uRI": "CIMPATH=map/ports.json",
       "featureTable": {"type": "CIMFeatureTable", "dataConnection": {"type": "CIMStandardDataConnection",
         "workspaceConnectionString": "URL=https://h.test/server/rest/services/Ports/FeatureServer",
         "workspaceFactory": 14, "dataset": "0", "datasetType": 5}}}]})");
  const ConvertRun run = Export(msd);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = ReadText(folder_ / "out.json");
  rapidjson::Document webMap;
  webMap.Parse(text.c_str());
  ASSERT_TRUE(webMap.IsObject() && webMap.HasMember("operationalLayers")) << text;
  std::vector<std::string> kinds;
  for (const auto& layer : webMap["operationalLayers"].GetArray())
    kinds.push_back(std::string(layer["title"].GetString()) + " " + layer["layerType"].GetString());
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{"Flights ZintarStreamLayer", "Ports ZintarFeatureLayer"})) << text;
}

// A web scene is recognised by its document and converted through the scene entry: exported again as a web
// scene it keeps its viewing mode, slides, ground and clipping area; --kind webmap takes the web map road.
TEST_F(HostWebMapTest, WebSceneIsConvertedAsAScene) {
  const fs::path source = ovra::test::SamplesDir() / "webscenes" / "global-scene.json";
  rapidjson::Document original;
  original.Parse(ReadText(source).c_str());
  ASSERT_TRUE(original.IsObject() && original.HasMember("presentation"));
  const ConvertRun run = Convert(source);
  ASSERT_EQ(run.status, 0) << run.err;
  ComPtr<IProjectDocument> project = Open();
  ASSERT_TRUE(project);
  ComPtr<ICIMMapDocument> document;
  ASSERT_EQ(project->get_Document(document.GetAddressOf()), S_OK);
  ComPtr<IArrayOfCIMDefinition> maps;
  ASSERT_EQ(document->get_MapDefinitions(maps.GetAddressOf()), S_OK);
  ComPtr<ICIMDefinition> first;
  ASSERT_EQ(maps->get_Item(0, first.GetAddressOf()), S_OK);
  ComPtr<ICIMMap> map = first.As<ICIMMap>();
  ASSERT_TRUE(map);
  LONG mapType = 0;
  map->get_MapType(&mapType);
  EXPECT_EQ(mapType, 1);
  ComPtr<ICIMCamera> camera;
  EXPECT_EQ(map->get_Camera(camera.GetAddressOf()), S_OK);
  EXPECT_TRUE(camera);

  const ConvertRun again = Export(folder_ / "out.msd");
  ASSERT_EQ(again.status, 0) << again.err;
  ASSERT_EQ(Host("webmap export '" + (folder_ / "out.msd").string() + "' --out '" + (folder_ / "scene.json").string() +
                 "' --kind webscene")
                .status,
            0);
  rapidjson::Document scene;
  scene.Parse(ReadText(folder_ / "scene.json").c_str());
  ASSERT_TRUE(scene.IsObject());
  EXPECT_STREQ(scene["viewingMode"].GetString(), original["viewingMode"].GetString());
  ASSERT_TRUE(scene.HasMember("presentation") && scene["presentation"].HasMember("slides"));
  EXPECT_EQ(scene["presentation"]["slides"].Size(), original["presentation"]["slides"].Size());
  EXPECT_TRUE(scene.HasMember("ground"));
  EXPECT_EQ(scene.HasMember("clippingArea"), original.HasMember("clippingArea"));

  ASSERT_EQ(Convert(source, "--kind webmap").status, 0);
  ComPtr<IProjectDocument> plain = Open();
  ASSERT_TRUE(plain);
  ComPtr<ICIMMapDocument> plainDocument;
  ASSERT_EQ(plain->get_Document(plainDocument.GetAddressOf()), S_OK);
  maps = nullptr;
  first = nullptr;
  ASSERT_EQ(plainDocument->get_MapDefinitions(maps.GetAddressOf()), S_OK);
  ASSERT_EQ(maps->get_Item(0, first.GetAddressOf()), S_OK);
  mapType = 0;
  first.As<ICIMMap>()->get_MapType(&mapType);
  EXPECT_NE(mapType, 1);
}

TEST_F(HostWebMapTest, RefusesBadInputWithTheReason) {
  struct Case {
    std::string text;
    std::string more;
    int status;
    std::string err;  // a part of stderr
  } cases[] = {
      {"{\"version\": \"2.31\",", "", 1, "Invalid JSON at offset 19"},
      {std::string(600, '[') + std::string(600, ']'), "", 1, "nesting deeper than"},
      {"[1, 2]", "", 1, "not an object"},
      {"{\"version\": \"9.0\"}", "", 1, "error: Web map version 9.0 not supported."},
      {"{}", "--setting =x", 2, "NAME=VALUE expected"},
      {"{}", "--setting BaseUri=file:/data --setting AllowBetaFeatures=true", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40) + " " + c.more);
    const ConvertRun run = Convert(Write("web.json", c.text), c.more);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  EXPECT_EQ(Convert(folder_ / "missing.json").status, 1);
}

}  // namespace
