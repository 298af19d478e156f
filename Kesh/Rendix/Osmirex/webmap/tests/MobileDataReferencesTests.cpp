// Mobile data references: rasters over tile caches, tile packages and plain files, scene layers, vector
// tile layers and the "resources.zip" of their style resources (written only below "RelativePath"),
// transportation networks and the members of base map group entries.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/LayerUtil.h>
#include <Plandra/TilingScheme.h>
#include <Qzbase/Base64.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "ExportWritersTestSupport.h"
#include "LayerExportTestSupport.h"
#include "archive/C7ZipWriter.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/MobileDataReferences.h"

namespace {

namespace fs = std::filesystem;
using namespace webmaptest;
using Kesh::JSONWrapper::JSONObj;

std::wstring W(const fs::path& path) { return path.wstring(); }

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

JSONObj ParsedObject(const wchar_t* text) { return JSONObj(ParseObject(text).get()); }

class MobileDataReferences : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ovra-mobile-refs-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    dir_ = pattern;
    fs::create_directories(dir_ / "out");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void UseRelativePath(const fs::path& folder) {
    auto settings = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
    ASSERT_TRUE(settings);
    settings->SetProperty(BString(L"RelativePath"), Variant(W(folder).c_str()));
    ASSERT_EQ(converter_->put_Settings(settings.get()), S_OK);
  }

  // A zip of the given files (relative name, content) made under `name`.
  fs::path MakeZip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path source = dir_ / (name + ".src");
    std::vector<std::wstring> paths;
    for (const auto& [file, content] : files) {
      fs::create_directories((source / file).parent_path());
      std::ofstream(source / file, std::ios::binary) << content;
      paths.push_back(W(source / file));
    }
    const fs::path archive = dir_ / name;
    ovraSevenZip::C7ZipWriter writer;
    BString path(W(archive).c_str());
    EXPECT_EQ(writer.CreateArchive(path), S_OK);
    EXPECT_EQ(writer.Compress(paths, W(source).c_str(), false, true, nullptr), S_OK);
    fs::remove_all(source);
    return archive;
  }

  std::string TilingSchemeXML() {
    plandra::TilingScheme scheme;
    scheme.wkid = 3857;
    scheme.levels = {{0, 591657527.591555, 156543.033928}, {1, 295828763.795777, 78271.516964}};
    std::wstring why;
    const fs::path conf = dir_ / "conf.xml";
    EXPECT_EQ(plandra::WriteConfXML(W(conf), scheme, &why), S_OK);
    std::string text = Slurp(conf);
    fs::remove(conf);
    return text;
  }

  ComPtr<ICIMLayerDefinition> Layer(const std::wstring& json) { return ReadCIM<ICIMLayerDefinition>(json); }

  // A map document holding one layer and binary references (URI, bytes) as the current document.
  void UseDocument(const std::wstring& layer, const std::vector<std::pair<std::wstring, std::string>>& references) {
    std::wstring refs;
    for (const auto& [uri, bytes] : references)
      refs += (refs.empty() ? L"" : L",") + std::wstring(L"{\"type\":\"CIMBinaryReference\",\"uRI\":\"") + uri +
              L"\",\"data\":\"" + ole::FromUtf8(QzBase64Encode(bytes)) + L"\"}";
    converter_->CurrentMapDocument() = ReadCIM<ICIMMapDocument>(
        L"{\"type\":\"CIMMapDocument\",\"name\":\"Export\",\"layerDefinitions\":[" + layer +
        L"],\"binaryReferences\":[" + refs + L"]}");
    ASSERT_TRUE(converter_->CurrentMapDocument());
  }

  fs::path dir_;
  Converter converter_;
};

std::wstring RasterLayer(const std::wstring& workspace, const std::wstring& dataset, LONG factory = 5) {
  return LayerText(L"CIMRasterLayer", L"Relief",
                   L"\"minScale\":250000,\"maxScale\":1000,\"dataConnection\":{\"type\":\"CIMStandardDataConnection\","
                   L"\"workspaceFactory\":" + std::to_wstring(factory) + L",\"workspaceConnectionString\":\"" +
                       workspace + L"\",\"dataset\":\"" + dataset + L"\"}");
}

TEST_F(MobileDataReferences, RastersOverTileCachesPackagesAndFiles) {
  const std::string conf = TilingSchemeXML();
  fs::create_directories(dir_ / "tiles" / "cache.tpk");
  std::ofstream(dir_ / "tiles" / "cache.tpk" / "conf.xml", std::ios::binary) << conf;
  fs::rename(MakeZip("package.tpk", {{"v101/Relief/conf.xml", conf}}), dir_ / "tiles" / "package.tpk");
  std::ofstream(dir_ / "tiles" / "fake.tpk") << "no package";
  const std::wstring database = L"DATABASE=" + W(dir_ / "tiles");
  const std::wstring url = L"file://" + W(dir_ / "tiles");

  struct Case {
    const wchar_t* dataset;
    bool tiled;
  } cases[] = {{L"cache.tpk", true}, {L"package.tpk", true}, {L"fake.tpk", false}, {L"relief.tif", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.dataset));
    auto layer = Kesh::As<ICIMRasterLayerDefinition>(Layer(RasterLayer(database, c.dataset)).get());
    ASSERT_TRUE(layer);
    JSONObj json = ParsedObject(L"{\"id\":\"r1\",\"layerType\":\"RasterDataLayer\"}");
    ASSERT_EQ(ovra::WriteMobileRasterLayer(*converter_.object, layer.get(), json), S_OK);
    EXPECT_EQ(json.GetString(L"layerType").str(), c.tiled ? L"ZintarTiledMapServiceLayer" : L"RasterDataLayer");
    EXPECT_EQ(json.GetString(L"path").str(), url + L"/" + c.dataset);
    const JSONObj scales = c.tiled ? json : json.GetChild(L"layerDefinition");
    EXPECT_EQ(scales.GetLong(L"minScale"), 250000);
    EXPECT_EQ(scales.GetLong(L"maxScale"), 1000);
    EXPECT_EQ(json.GetLong(L"minScale").has_value(), c.tiled) << JSONText(json.Get());
  }

  // A tile cache in a workspace that is no raster folder is not looked at.
  auto geoPackage = Kesh::As<ICIMRasterLayerDefinition>(Layer(RasterLayer(database, L"cache.tpk", 4)).get());
  JSONObj json = ParsedObject(L"{\"layerType\":\"RasterDataLayer\"}");
  ASSERT_EQ(ovra::WriteMobileRasterLayer(*converter_.object, geoPackage.get(), json), S_OK);
  EXPECT_EQ(json.GetString(L"layerType").str(), L"RasterDataLayer");
}

TEST_F(MobileDataReferences, RasterFailures) {
  auto raster = [&](const std::wstring& json) { return Kesh::As<ICIMRasterLayerDefinition>(Layer(json).get()); };
  JSONObj json = ParsedObject(L"{\"layerType\":\"RasterDataLayer\"}");
  ovra::JSONWebConverter& converter = *converter_.object;
  EXPECT_EQ(ovra::WriteMobileRasterLayer(converter, raster(RasterLayer(L"DATABASE=/data", L"slope.AFR")).get(), json),
            E_NOTIMPL);
  EXPECT_EQ(ovra::WriteMobileRasterLayer(converter, raster(RasterLayer(L"SERVER=x", L"dem.tif")).get(), json), E_FAIL);
  EXPECT_EQ(ovra::WriteMobileRasterLayer(converter, raster(RasterLayer(L"DATABASE=/data", L"")).get(), json),
            E_INVALIDARG);
  EXPECT_EQ(ovra::WriteMobileRasterLayer(converter, raster(LayerText(L"CIMRasterLayer", L"Bare")).get(), json),
            E_INVALIDARG);
  EXPECT_EQ(ovra::WriteMobileRasterLayer(converter, nullptr, json), E_INVALIDARG);
  JSONObj empty = ParsedObject(L"{}");
  EXPECT_EQ(ovra::WriteMobileRasterLayer(converter, raster(RasterLayer(L"DATABASE=/data", L"dem.tif")).get(), empty),
            E_INVALIDARG);
  EXPECT_EQ(JSONText(json.Get()), R"({"layerType":"RasterDataLayer"})");
  EXPECT_EQ(JSONText(empty.Get()), "{}");
}

TEST_F(MobileDataReferences, SceneLayersByURLOrLocalPackage) {
  struct Case {
    std::wstring layer;
    const char* expected;
  } cases[] = {
      {LayerText(L"CIMSceneServiceLayer", L"Buildings",
                 L"\"dataConnection\":{\"type\":\"CIMSceneDataConnection\",\"uRI\":"
                 L"\"https://example.test/SceneServer/layers/0\"}"),
       R"("url":"https://example.test/SceneServer/layers/0")"},
      {LayerText(L"CIMSceneServiceLayer", L"Buildings",
                 L"\"dataConnection\":{\"type\":\"CIMSceneDataConnection\",\"uRI\":\"/data/city b.slpk/layers/0\"}"),
       R"("path":"file:///data/city b.slpk")"},
      {LayerText(L"CIMPointCloudLayer", L"Lidar",
                 L"\"dataConnection\":{\"type\":\"CIMQVSServiceConnection\",\"uRL\":"
                 L"\"https://example.test/rest/services/Lidar/SceneServer\"}"),
       R"("url":"https://example.test/rest/services/Lidar/SceneServer")"},
  };
  for (const Case& c : cases) {
    JSONObj json = ParsedObject(L"{\"id\":\"s1\"}");
    ovra::WriteMobileSceneLayer(*converter_.object, Layer(c.layer).get(), json);
    EXPECT_NE(JSONText(json.Get()).find(c.expected), std::string::npos) << JSONText(json.Get());
  }
  // Other layers and empty objects get nothing.
  JSONObj json = ParsedObject(L"{\"id\":\"s1\"}");
  ovra::WriteMobileSceneLayer(*converter_.object, Layer(RasterLayer(L"DATABASE=/d", L"a.tif")).get(), json);
  EXPECT_EQ(JSONText(json.Get()), R"({"id":"s1"})");
}

std::wstring VectorTileLayer(const std::wstring& uri, const std::wstring& resource) {
  return LayerText(L"CIMVectorTileLayer", L"Streets",
                   L"\"dataConnection\":{\"type\":\"CIMVectorTileDataConnection\",\"uRI\":\"" + uri +
                       L"\",\"resource\":\"" + resource + L"\"}");
}

TEST_F(MobileDataReferences, VectorTileStyleUrlOrPath) {
  JSONObj json = ParsedObject(L"{\"id\":\"v1\"}");
  const std::wstring https = L"https://example.test/VectorTileServer/resources/styles/root.json?f=json";
  ovra::WriteMobileVectorTileLayer(*converter_.object, Layer(VectorTileLayer(https, L"")).get(), json);
  EXPECT_EQ(json.GetString(L"styleUrl").str(), https);
  EXPECT_TRUE(json.GetString(L"path").IsEmpty());

  // A local package as a file URL, unescaped; made relative first, when it can be.
  json = ParsedObject(L"{\"id\":\"v1\"}");
  ovra::WriteMobileVectorTileLayer(*converter_.object, Layer(VectorTileLayer(L"/data/stra\u00df #1%41?.vtpk", L"")).get(),
                                   json);
  EXPECT_EQ(json.GetString(L"path").str(), L"file:///data/stra\u00df #1%41?.vtpk");
  UseRelativePath(L"/data");
  json = ParsedObject(L"{\"id\":\"v1\"}");
  ovra::WriteMobileVectorTileLayer(*converter_.object, Layer(VectorTileLayer(L"/data/maps/city.vtpk", L"")).get(),
                                   json);
  EXPECT_EQ(json.GetString(L"path").str(), L"maps/city.vtpk");
  EXPECT_TRUE(json.GetString(L"itemPath").IsEmpty());
}

TEST_F(MobileDataReferences, VectorTileResourcesWrittenOnceBelowRelativePath) {
  const fs::path fixture = MakeZip("fixture.zip", {{"styles/root.json", "{\"version\":8}"}, {"fonts/a.pbf", "glyphs"}});
  const std::string bytes = Slurp(fixture);
  const std::wstring resource = L"CIMPATH=vtresources/style1/resources.zip";
  const std::wstring layer = VectorTileLayer(L"/data/city.vtpk", L"cimpath=vtresources/style1/resources.zip");
  UseDocument(layer, {{L"CIMPATH=other/resources.zip", "other"}, {resource, bytes}});

  // Without "RelativePath" nothing is written.
  JSONObj json = ParsedObject(L"{\"id\":\"v1\"}");
  ovra::WriteMobileVectorTileLayer(*converter_.object, Layer(layer).get(), json);
  EXPECT_TRUE(json.GetString(L"itemPath").IsEmpty());

  UseRelativePath(dir_ / "out");
  json = ParsedObject(L"{\"id\":\"v1\"}");
  ovra::WriteMobileVectorTileLayer(*converter_.object, Layer(layer).get(), json);
  EXPECT_EQ(json.GetString(L"itemPath").str(), L"vtresources/style1");
  const fs::path written = dir_ / "out" / "vtresources" / "style1" / "resources.zip";
  ASSERT_TRUE(fs::is_regular_file(written));
  EXPECT_EQ(Slurp(written), bytes);

  const std::string zip = written.string(), listing = (dir_ / "listing.txt").string();
  EXPECT_EQ(std::system(("7z t '" + zip + "' > /dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system(("unzip -l '" + zip + "' > '" + listing + "' 2>&1").c_str()), 0);
  const std::string names = Slurp(listing);
  EXPECT_NE(names.find("styles/root.json"), std::string::npos) << names;
  EXPECT_NE(names.find("fonts/a.pbf"), std::string::npos) << names;

  // A second export finds the archive and leaves it as it was.
  const auto before = fs::last_write_time(written);
  std::ofstream(dir_ / "marker") << "x";
  json = ParsedObject(L"{\"id\":\"v1\"}");
  ovra::WriteMobileVectorTileLayer(*converter_.object, Layer(layer).get(), json);
  EXPECT_EQ(json.GetString(L"itemPath").str(), L"vtresources/style1");
  EXPECT_EQ(fs::last_write_time(written), before);
  EXPECT_EQ(Slurp(written), bytes);
}

TEST_F(MobileDataReferences, VectorTileResourcesStayInsideRelativePath) {
  fs::create_directories(dir_ / "escape");
  std::ofstream(dir_ / "escape" / "resources.zip") << "canary";
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "out" / "linked");
  fs::create_directories(dir_ / "out" / "linkzip");
  fs::create_symlink(dir_ / "escape" / "resources.zip", dir_ / "out" / "linkzip" / "resources.zip");
  UseRelativePath(dir_ / "out");

  for (const wchar_t* resource :
       {L"CIMPATH=../escape/resources.zip", L"CIMPATH=a/../../escape/resources.zip", L"CIMPATH=/abs/resources.zip",
        L"CIMPATH=C:/escape/resources.zip", L"CIMPATH=linked/s/resources.zip", L"CIMPATH=linkzip/resources.zip",
        L"CIMPATH=empty/resources.zip", L"CIMPATH=missing/resources.zip", L"vtresources/resources.zip"}) {
    SCOPED_TRACE(ole::ToUtf8(resource));
    const std::wstring layer = VectorTileLayer(L"/data/city.vtpk", resource);
    UseDocument(layer, {{resource == std::wstring(L"CIMPATH=missing/resources.zip") ? L"CIMPATH=x" : resource,
                         resource == std::wstring(L"CIMPATH=empty/resources.zip") ? "" : "PK-bytes"}});
    JSONObj json = ParsedObject(L"{\"id\":\"v1\"}");
    ovra::WriteMobileVectorTileLayer(*converter_.object, Layer(layer).get(), json);
    EXPECT_TRUE(json.GetString(L"itemPath").IsEmpty()) << JSONText(json.Get());
    EXPECT_FALSE(json.GetString(L"path").IsEmpty());
  }
  EXPECT_EQ(Slurp(dir_ / "escape" / "resources.zip"), "canary");
  EXPECT_TRUE(fs::is_symlink(dir_ / "out" / "linkzip" / "resources.zip"));
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  EXPECT_FALSE(fs::exists(dir_ / "abs"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "empty" / "resources.zip"));
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(dir_)) top.push_back(entry.path().filename().string());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"elsewhere", "escape", "out"}));
}

std::wstring NetworkLayer(const std::wstring& connectionString) {
  return LayerText(L"CIMTransportationNetworkLayer", L"Streets",
                   L"\"dataConnection\":{\"type\":\"CIMStandardDataConnection\",\"workspaceFactory\":1,"
                   L"\"workspaceConnectionString\":\"" + connectionString + L"\",\"dataset\":\"StreetsND\"}");
}

TEST_F(MobileDataReferences, TransportationNetworks) {
  struct Case {
    const wchar_t* connection;
    const char* expected;
  } cases[] = {
      {L"AUTHENTICATION_MODE=OSA;DB_CONNECTION_PROPERTIES=/nets/a b\u00fc.geodatabase;VERSION=1",
       R"({"name":"StreetsND","path":"file:///nets/a bü.geodatabase","title":"Streets"})"},
      {L"DATABASE=/nets/a.geodatabase", R"({"name":"StreetsND","title":"Streets"})"},
      {L"DB_CONNECTION_PROPERTIES;DATABASE=/nets/a.geodatabase", R"({"name":"StreetsND","title":"Streets"})"},
      {L"DATABASE=/nets/a.geodatabase;DB_CONNECTION_PROPERTIES", R"({"name":"StreetsND","title":"Streets"})"},
      {L"DB_CONNECTION_PROPERTIES=/nets/a.geodatabase", R"({"name":"StreetsND","title":"Streets"})"},
      {L"DB_CONNECTION_PROPERTIES=;", R"({"name":"StreetsND","title":"Streets"})"},
  };
  for (const Case& c : cases) {
    auto layer = Layer(NetworkLayer(c.connection));
    ASSERT_TRUE(layer);
    EXPECT_TRUE(ovra::IsTransportationNetworkLayer(layer.get()));
    EXPECT_EQ(JSONText(ovra::WriteMobileTransportationNetwork(*converter_.object, layer.get()).Get()), c.expected)
        << ole::ToUtf8(c.connection);
  }
  auto raster = Layer(RasterLayer(L"DATABASE=/d", L"a.tif"));
  EXPECT_FALSE(ovra::IsTransportationNetworkLayer(raster.get()));
  EXPECT_FALSE(ovra::IsTransportationNetworkLayer(nullptr));
  EXPECT_EQ(JSONText(ovra::WriteMobileTransportationNetwork(*converter_.object, raster.get()).Get()),
            R"({"title":"Relief"})");
}

TEST_F(MobileDataReferences, BaseMapGroupMembers) {
  const std::wstring top = LayerText(L"CIMFeatureLayer", L"Top", L"\"dataPath\":\"/data/a.geodatabase\",\"dataItemID\":3");
  const std::wstring bottom =
      LayerText(L"CIMFeatureLayer", L"Bottom", L"\"dataPath\":\"/data/a.geodatabase\",\"dataItemID\":5");
  const std::wstring unpathed = LayerText(L"CIMFeatureLayer", L"Unpathed", L"\"dataItemID\":7");
  converter_->CurrentMapDocument() =
      DocumentOf({GroupText(L"Group", {L"Top", L"Unpathed", L"Bottom"}), top, unpathed, bottom,
                  NetworkLayer(L"DB_CONNECTION_PROPERTIES=/n.geodatabase;")});
  auto member = [&](const std::wstring& name) {
    ComPtr<IArrayOfCIMDefinition> definitions;
    converter_->CurrentMapDocument()->get_LayerDefinitions(definitions.GetAddressOf());
    return Kesh::LayerUtil::FindLayerDefinition(Uri(name).c_str(), definitions.get());
  };

  // Members one by one from the top, or through their group: bottom-first ids.
  JSONObj entry = ParsedObject(L"{\"id\":\"base\",\"layerType\":\"ZintarTiledMapServiceLayer\"}");
  ovra::WriteMobileSublayer(*converter_.object, member(L"Top").get(), entry);
  ovra::WriteMobileSublayer(*converter_.object, member(L"Bottom").get(), entry);
  ovra::WriteMobileSublayer(*converter_.object, member(L"Streets").get(), entry);
  EXPECT_EQ(JSONText(entry.Get()), R"({"id":"base","layerType":"ZintarTiledMapServiceLayer","subLayerIds":[5,3]})");
  entry = ParsedObject(L"{\"id\":\"base\"}");
  ovra::WriteMobileSublayer(*converter_.object, member(L"Group").get(), entry);
  EXPECT_EQ(JSONText(entry.Get()), R"({"id":"base","subLayerIds":[5,3]})");

  converter_->WebSceneFlag() = true;
  entry = ParsedObject(L"{\"id\":\"base\"}");
  ovra::WriteMobileSublayer(*converter_.object, member(L"Group").get(), entry);
  EXPECT_EQ(JSONText(entry.Get()), R"({"id":"base"})");
}

TEST_F(MobileDataReferences, RasterMemberSetsTheGroupEntrysTypeAndPath) {
  converter_->CurrentMapDocument() = DocumentOf({RasterLayer(L"DATABASE=/data/rasters", L"relief.tif")});
  ComPtr<IArrayOfCIMDefinition> definitions;
  converter_->CurrentMapDocument()->get_LayerDefinitions(definitions.GetAddressOf());
  auto raster = Kesh::LayerUtil::FindLayerDefinition(Uri(L"Relief").c_str(), definitions.get());
  JSONObj entry = ParsedObject(L"{\"id\":\"base\",\"layerType\":\"ZintarVectorTileLayer\",\"path\":\"file:///old\"}");
  ovra::WriteMobileSublayer(*converter_.object, raster.get(), entry);
  EXPECT_EQ(entry.GetString(L"layerType").str(), L"RasterDataLayer");
  EXPECT_EQ(entry.GetString(L"path").str(), L"file:///data/rasters/relief.tif");
  // A raster member does not fill an empty entry.
  entry = ParsedObject(L"{}");
  ovra::WriteMobileSublayer(*converter_.object, raster.get(), entry);
  EXPECT_TRUE(entry.GetString(L"path").IsEmpty());
}

TEST_F(MobileDataReferences, GroupListingItselfEndsTheWalk) {
  const std::wstring loop = LayerText(L"CIMGroupLayer", L"Loop", MemberList({L"Loop", L"Loop", L"Leaf"}));
  converter_->CurrentMapDocument() =
      DocumentOf({loop, LayerText(L"CIMFeatureLayer", L"Leaf", L"\"dataPath\":\"/d.geodatabase\",\"dataItemID\":2")});
  ComPtr<IArrayOfCIMDefinition> definitions;
  converter_->CurrentMapDocument()->get_LayerDefinitions(definitions.GetAddressOf());
  JSONObj entry = ParsedObject(L"{\"id\":\"base\"}");
  ovra::WriteMobileSublayer(*converter_.object,
                            Kesh::LayerUtil::FindLayerDefinition(Uri(L"Loop").c_str(), definitions.get()).get(), entry);
  EXPECT_EQ(JSONText(entry.Get()), R"({"id":"base","subLayerIds":[2]})");
}

}  // namespace
