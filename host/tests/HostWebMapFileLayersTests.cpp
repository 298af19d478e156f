// A web map's CSV layer downloaded from a loopback site the host allows, and an image layer of its
// own bytes, converted with a "GDBPath" beside which their files stay, saved and served by
// `ovra-host serve`: the REST export shows the picture and the cities, a query returns the rows.
// A host that is not allowed gets no request and the conversion reports message 7116.
// `ovra-host webmap convert --setting GDBPath=...` over the sample feature collections writes the
// document and a GeoPackage whose rows are the web map's; served, they draw and answer queries.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <Modelra/ProjectDocument.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/IClone.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "DecodedPicture.h"
#include "HostTestServer.h"
#include "LocalHttpSite.h"
#include "PngBase64.h"
#include "TestSupport.h"
#include "WebMapTestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;

// Two pixels, green then blue, as base64 PNG: the west and the east half of the world.
std::string TwoPixelPng() { return testsupport::TwoPixelPngBase64("/vsimem/host_two_pixels.png"); }

struct Picture : ovra::test::DecodedPicture {
  static Picture Decode(const std::string& bytes) { return Picture{DecodedPicture::Decode(bytes)}; }
  // The pixel of longitude x, latitude y in a world picture.
  std::vector<int> At(double x, double y) const {
    const int px = int((x + 180) / 360 * width), py = int((90 - y) / 180 * height);
    const size_t at = (size_t(py) * width + px) * 3;
    if (at + 2 >= rgb.size()) return {};
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

// Writes `dir`/serve.json serving the document `msd` as `service` (Map, Query and Data, output below
// `dir`/output) and answers its path.
std::string WriteServeSettings(const fs::path& dir, const std::string& service, const fs::path& msd) {
  const std::string config = (dir / "serve.json").string();
  std::ofstream(config) << R"({"logLevel": 1, "services": [{"name": ")" << service << R"(", "type": "MapServer",
      "capabilities": "Map,Query,Data", "properties": {"FilePath": ")"
                        << msd.string() << R"(", "OutputDir": ")" << (dir / "output").string() << R"("}}]})";
  return config;
}

// A colour expected at a longitude and latitude of the exported world.
struct Expected {
  const char* what;
  double x, y;
  std::vector<int> rgb;
};

// The world exported by `service` at 720 x 360 shows each expected colour.
void ExpectWorldColours(unsigned short port, const std::string& service, const std::vector<Expected>& expected) {
  const ovra::test::HttpReply exported = ovra::test::HttpGet(
      port, "/rest/services/" + service +
                "/MapServer/export?f=image&bbox=-180,-90,180,90&bboxSR=4326&imageSR=4326&size=720,360&format=png32");
  ASSERT_EQ(200u, exported.status) << exported.body;
  const Picture picture = Picture::Decode(exported.body);
  ASSERT_EQ(720, picture.width);
  for (const Expected& e : expected) {
    const std::vector<int> got = picture.At(e.x, e.y);
    ASSERT_EQ(3u, got.size()) << e.what;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(e.rgb[size_t(i)], got[size_t(i)], 3) << e.what;
  }
}

// The "name" attributes of the features a JSON query `target` answers, in their order.
void QueryNames(unsigned short port, const std::string& target, std::vector<std::string>* names) {
  const ovra::test::HttpReply query = ovra::test::HttpGet(port, target);
  ASSERT_EQ(200u, query.status) << query.body;
  rapidjson::Document answer;
  answer.Parse(query.body.c_str());
  ASSERT_TRUE(answer.IsObject() && answer.HasMember("features")) << query.body;
  for (const auto& feature : answer["features"].GetArray()) names->push_back(feature["attributes"]["name"].GetString());
}

class HostWebMapFileLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    fs::create_directories(dir_.Path() / "site");
    fs::create_directories(dir_.Path() / "output");
    fs::create_directories(dir_.Path() / "data");
    fs::copy_file(ovra::test::SamplesDir() / "webmaps" / "cities.csv", dir_.Path() / "site" / "cities.csv");
    port_ = site_.Start(dir_.Path() / "site", dir_.Path() / "requests.log");
    ASSERT_GT(port_, 0);
  }
  void TearDown() override {
    site_.Stop();
    QzInstallHostConfiguration(nullptr);
  }

  // The sample CSV web map pointed at the loopback site, with an image layer under it.
  std::wstring WebMap() const {
    std::string json = ovra::test::ReadText(ovra::test::SamplesDir() / "webmaps" / "csv-cities.json");
    const std::string host = "CSVHOST";
    json.replace(json.find(host), host.size(), "127.0.0.1:" + std::to_string(port_));
    const std::string layers = "\"operationalLayers\": [";
    json.insert(json.find(layers) + layers.size(),
                R"({"id": "picture", "title": "Picture", "type": "image", "imageData": ")" + TwoPixelPng() +
                    R"(", "extent": {"xmin": -180, "ymin": -90, "xmax": 180, "ymax": 90, "spatialReference": {"wkid": 4326}}},)");
    return ole::FromUtf8(json);
  }

  // The conversion runs in this process, whose host configuration allows only `hosts`.
  ComPtr<ICIMMapDocument> Convert(webmaptest::Converter& converter, const wchar_t* hosts) {
    auto configuration = std::make_shared<HostConfiguration>();
    HostConfiguration::SetProperty(configuration->environmentProperties, L"AllowedFetchHosts", Variant(hosts));
    QzInstallHostConfiguration(configuration);
    ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
    settings->SetProperty(BString(L"GDBPath"), Variant((dir_.Path() / "data" / "features.gpkg").wstring().c_str()));
    EXPECT_EQ(S_OK, converter.converter->put_Settings(settings.get()));
    ComPtr<ICIMMapDocument> document;
    EXPECT_EQ(S_OK, converter.converter->ConvertWebMapToCIM(webmaptest::ParseObject(WebMap().c_str()).get(), nullptr,
                                                            document.GetAddressOf()));
    return document;
  }

  std::string Requests() const { return ovra::test::ReadText(dir_.Path() / "requests.log"); }

  ovra::test::TempDir dir_{"host-webmap-files"};
  ovra::test::LocalHttpSite site_;
  int port_ = 0;
};

TEST_F(HostWebMapFileLayersTest, TheSavedDocumentIsServedWithItsPictureAndItsCities) {
  const fs::path msd = dir_.Path() / "data" / "files.msd";
  {
    webmaptest::Converter converter;
    ComPtr<ICIMMapDocument> converted = Convert(converter, (L"127.0.0.1:" + std::to_wstring(port_)).c_str());
    ASSERT_TRUE(converted);
    for (const auto& message : converter->Messages()) ADD_FAILURE() << message.text.str().c_str();
    ComPtr<IProjectDocument> project = ovra::CreateProjectDocument();
    ASSERT_EQ(S_OK, project->New(msd.wstring().c_str()));
    ComPtr<ICIMMapDocument> held;
    ASSERT_EQ(S_OK, project->get_Document(held.GetAddressOf()));
    ASSERT_EQ(S_OK, held.As<IClone>()->Assign(converted.As<IClone>().get()));
    ASSERT_EQ(S_OK, project->Save());
    project->Close();
  }
  EXPECT_NE(std::string::npos, Requests().find("GET /cities.csv")) << Requests();
  // The converter is gone; its files beside the geodatabase path stay for the served document.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir_.Path() / "data"))
    files += entry.path().extension() == ".csv" || entry.path().extension() == ".png";
  EXPECT_EQ(2u, files);

  const std::string config = WriteServeSettings(dir_.Path(), "Files", msd);
  ovra::test::HostServer server;
  ASSERT_TRUE(server.Start(config)) << server.Output();

  ASSERT_NO_FATAL_FAILURE(ExpectWorldColours(server.Port(), "Files",
                                             {{"picture, west", -100, -60, {0, 200, 0}},
                                              {"picture, east", 100, -60, {0, 0, 200}},
                                              {"Paris", 2.35, 48.86, {220, 0, 0}},
                                              {"Lima", -77.05, -12.05, {220, 0, 0}},
                                              {"Tokyo", 139.75, 35.69, {220, 0, 0}}}));

  // The cities layer (the top one) answers a query with the CSV's rows.
  std::vector<std::string> names;
  ASSERT_NO_FATAL_FAILURE(QueryNames(
      server.Port(), "/rest/services/Files/MapServer/0/query?where=1%3D1&outFields=name&returnGeometry=false&f=json",
      &names));
  EXPECT_EQ((std::vector<std::string>{"Paris", "Lima", "Nairobi", "Tokyo", "Canberra", "Ottawa", "Berlin"}), names);
}

TEST_F(HostWebMapFileLayersTest, AHostThatIsNotAllowedGetsNoRequestAndTheConversionReports7116) {
  webmaptest::Converter converter;
  ComPtr<ICIMMapDocument> document = Convert(converter, L"files.example.test");
  ASSERT_TRUE(document);
  std::vector<std::wstring> texts;
  for (const auto& message : converter->Messages()) texts.push_back(message.text.c_str());
  const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port_) + L"/cities.csv";
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), L"Failed to download file at: " + url + L"."));
  EXPECT_EQ(std::string::npos, Requests().find("GET /")) << Requests();
  size_t csv = 0;
  for (const auto& entry : fs::directory_iterator(dir_.Path() / "data")) csv += entry.path().extension() == ".csv";
  EXPECT_EQ(0u, csv);
}

// The id of the served layer of that name, -1 when there is none.
int LayerId(unsigned short port, const std::string& service, const std::string& name) {
  const ovra::test::HttpReply reply = ovra::test::HttpGet(port, "/rest/services/" + service + "/MapServer?f=json");
  rapidjson::Document answer;
  answer.Parse(reply.body.c_str());
  if (!answer.IsObject() || !answer.HasMember("layers")) return -1;
  for (const auto& layer : answer["layers"].GetArray())
    if (layer["name"].GetString() == name) return layer["id"].GetInt();
  return -1;
}

TEST(HostWebMapFeatureCollections, ConvertedIntoAGeoPackageTheyAreServedAsTheWebMapHasThem) {
  ovra::test::TempDir dir{"host-webmap-collections"};
  fs::create_directories(dir.Path() / "output");
  const fs::path webMap = ovra::test::SamplesDir() / "webmaps" / "featurecollections.json";
  const fs::path msd = dir.Path() / "collections.msd", gpkg = dir.Path() / "features.gpkg";
  const std::string command = "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' webmap convert '" +
                              webMap.string() + "' --out '" + msd.string() + "' --setting 'GDBPath=" + gpkg.string() +
                              "' >/dev/null 2>'" + (dir.Path() / "convert.err").string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ovra::test::ReadText(dir.Path() / "convert.err");
  ASSERT_TRUE(fs::is_regular_file(msd));

  // The GeoPackage holds the web map's features: as many, with the same names.
  rapidjson::Document json;
  json.Parse(ovra::test::ReadText(webMap).c_str());
  ASSERT_TRUE(json.IsObject());
  QzRegisterGdalDrivers();
  std::unique_ptr<GDALDataset> data(GDALDataset::Open(gpkg.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(data);
  for (const auto& [id, table] : {std::pair<std::string, std::string>{"countries", "Countries"}, {"capitals", "Capitals"}}) {
    std::vector<std::string> expected, stored;
    for (const auto& layer : json["operationalLayers"].GetArray())
      if (layer["id"].GetString() == id)
        for (const auto& feature : layer["featureCollection"]["layers"][0]["featureSet"]["features"].GetArray())
          expected.push_back(feature["attributes"]["name"].GetString());
    OGRLayer* rows = data->GetLayerByName(table.c_str());
    ASSERT_TRUE(rows) << table;
    for (auto& row : *rows) stored.push_back(row->GetFieldAsString("name"));
    std::sort(expected.begin(), expected.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(expected, stored) << table;
  }
  // The text layer's texts are stored as annotation, one row per text.
  {
    std::vector<std::string> expected, stored;
    for (const auto& layer : json["operationalLayers"].GetArray())
      if (layer["id"].GetString() == std::string("names"))
        for (const auto& feature : layer["featureCollection"]["layers"][0]["featureSet"]["features"].GetArray())
          expected.push_back(feature["symbol"]["text"].GetString());
    OGRLayer* rows = data->GetLayerByName("Names");
    ASSERT_TRUE(rows);
    for (auto& row : *rows) stored.push_back(row->GetFieldAsString("TextString"));
    std::sort(expected.begin(), expected.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(expected, stored);
  }
  data.reset();

  const std::string config = WriteServeSettings(dir.Path(), "Collections", msd);
  ovra::test::HostServer server;
  ASSERT_TRUE(server.Start(config)) << server.Output();
  ASSERT_NO_FATAL_FAILURE(ExpectWorldColours(server.Port(), "Collections",
                                             {{"Brazil, South America", -50, -10, {220, 200, 40}},
                                              {"Australia, Oceania", 134, -25, {150, 80, 180}},
                                              {"Algeria, Africa", 3, 28, {230, 120, 20}},
                                              {"Paris, its own symbol", 2.35, 48.86, {240, 0, 200}},
                                              {"Lima, its own symbol", -77.05, -12.05, {0, 200, 240}},
                                              {"Nairobi, the layer's symbol", 36.81, -1.28, {0, 0, 0}}}));

  const int countries = LayerId(server.Port(), "Collections", "Countries by continent");
  ASSERT_GE(countries, 0);
  std::vector<std::string> names;
  ASSERT_NO_FATAL_FAILURE(QueryNames(server.Port(),
                                     "/rest/services/Collections/MapServer/" + std::to_string(countries) +
                                         "/query?where=continent%3D%27Oceania%27&outFields=name&returnGeometry=false&f=json",
                                     &names));
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "Australia")) << testing::PrintToString(names);
}

}  // namespace
