/*
 * Builds web map JSON for CSV and image layers, runs it through the readers and checks the CIM
 * layer definitions, data connections, saved files and messages that come out. Image tests paint a
 * small raster in GDAL memory, turn it into base64 and embed it in the JSON, so they need no
 * network. Download tests serve a CSV file from a loopback site and must list its host as allowed
 * before a reader may fetch it. Messages pile up on the converter, so tests that compare the full
 * list of texts start a new converter for each case. The geodatabase path in the settings decides
 * whether files are saved beside the geodatabase or in a folder of the converter's own.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <Mervel/CIMValues.h>
#include <Mervel/JSONWrapper.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <TestSupport.h>

#include "LocalSiteTest.h"
#include "PngBase64.h"
#include "WebMapTestSupport.h"
#include "webmap/CSVAndImageLayerReaders.h"
#include "webmap/LayerFileDownloads.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;
using Kesh::JSONWrapper::JSONObj;
using ovra::LayerFileDownloads;
using webmaptest::Converter;
using webmaptest::ParseObject;

// Served by the loopback site and later compared with the saved download as a whole, so any change
// of line ends or encoding on the way shows up.
const char kCitiesCsv[] = "name,lat,lon\nParis,48.85,2.35\nLima,-12.05,-77.04\n";

// A w x h image of `bands` flat bands, written by the GDAL driver `driver` as base64.
std::string ImageBase64(int w, int h, int bands, const char* driver) {
  // GetDriverByName returns null for a driver that is not registered, so registration has to come
  // before the lookup below.
  QzRegisterGdalDrivers();
  const char* name = "/vsimem/webmap_image_layer";
  GDALDataset* mem = GetGDALDriverManager()->GetDriverByName("MEM")->Create("", w, h, bands, GDT_Byte, nullptr);
  // GDAL counts bands from 1. Each band gets its own flat value: four bands hold 60, 120, 180 and
  // 240, which still fit a byte, while a fifth would need 300.
  for (int b = 1; b <= bands; ++b) mem->GetRasterBand(b)->Fill(60 * b);
  // The dataset has to stay open until its encoded copy has been made, so it is closed only after
  // this call.
  const std::string out = testsupport::ImageBase64Of(mem, name, driver);
  GDALClose(mem);
  return out;
}

std::string PngBase64(int w, int h, int bands) { return ImageBase64(w, h, bands, "PNG"); }

// Keeps the order in which the messages were reported and drops their type; tests that care about
// the type read it from Messages() themselves.
std::vector<std::wstring> Texts(const Converter& converter) {
  std::vector<std::wstring> texts;
  for (const auto& message : converter->Messages()) texts.push_back(message.text.c_str());
  return texts;
}

// Sets the one option that sends saved files to the folder of the geodatabase. It returns void
// because the ASSERT macros need that; a failed ASSERT leaves only this helper, and the calling
// test goes on.
void SetGdbPath(Converter& converter, const std::wstring& path) {
  ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
  ASSERT_TRUE(settings);
  settings->SetProperty(BString(Kesh::WebMapConstants::c_gdbPathOption), Variant(path.c_str()));
  ASSERT_EQ(S_OK, converter.converter->put_Settings(settings.get()));
}

// Finds the connection where each kind of layer keeps it: a feature layer has it on its display
// table, a raster layer holds it directly. The result is null for other layers and for a feature
// layer without a table, so callers assert it before use.
ComPtr<ICIMDataConnection> ConnectionOf(ICIMLayerDefinition* layer) {
  if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(layer)) {
    ComPtr<ICIMDisplayTableDefinition> table;
    ComPtr<ICIMDataConnection> connection;
    if (feature->get_FeatureTable(&table) == S_OK && table) table->get_DataConnection(&connection);
    return connection;
  }
  if (auto raster = Kesh::As<ICIMRasterLayerDefinition>(layer)) {
    ComPtr<ICIMDataConnection> connection;
    raster->get_DataConnection(&connection);
    return connection;
  }
  return nullptr;
}

// A string that tests false becomes an empty one, so a property that was never set can be compared
// like any other text.
std::wstring Text(const BString& text) { return text ? std::wstring(text.c_str()) : std::wstring(); }

// The name starts at the second slash after the scheme, which itself turns into the leading
// underscore: "/h/q.csv?a?b" is cut at the first question mark and becomes "_h_q.csv". The port's
// colon is replaced too, giving "example.com_8443". A URL without a slash has nothing to start
// from and gives an empty name.
TEST(LayerFileDownloads, LocalNamesDropTheSchemeAndTheQueryAndReplaceTheNineCharacters) {
  struct Case {
    const wchar_t* url;
    const wchar_t* name;
  } cases[] = {
      {L"https://example.com:8443/data/cities.csv?token=abc&f=1", L"_example.com_8443_data_cities.csv"},
      {L"https://example.com:8443/data/cities.csv?other", L"_example.com_8443_data_cities.csv"},
      {L"http://h/a\\b*c\"d<e>f|g.csv", L"_h_a_b_c_d_e_f_g.csv"},
      {L"http://h/q.csv?a?b", L"_h_q.csv"},
      {L"no-slash-at-all", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(std::wstring(c.name), LayerFileDownloads::LocalFileName(c.url)) << c.url;
}

// Files of a converter without a geodatabase path go to a folder of its own, readable by the owner
// only and removed with the converter; each download is a new file even where the local names agree.
TEST(LayerFileDownloads, OwnFolderIsPrivateUniqueAndGoesWithTheConverterWhileFilesBesideAGeodatabaseStay) {
  fs::path own;
  {
    // The enclosing block ends this object's life, so the check after it can see that the folder
    // has gone too.
    LayerFileDownloads downloads;
    std::wstring a, b;
    ASSERT_EQ(S_OK, downloads.Save(nullptr, L"https://h/x/cities.csv?v=1", "one", 3, &a));
    ASSERT_EQ(S_OK, downloads.Save(nullptr, L"https://h/x/cities.csv?v=2", "two", 3, &b));
    // Both URLs differ only in the query, which the local name drops, so a name built from the URL
    // alone would make the second save overwrite the first.
    EXPECT_NE(a, b);
    EXPECT_EQ("one", ovra::test::ReadText(fs::path(a)));
    EXPECT_EQ("two", ovra::test::ReadText(fs::path(b)));
    own = fs::path(a).parent_path();
    EXPECT_EQ(own, fs::path(b).parent_path());
    // Masking with perms::all leaves the nine read, write and execute bits, so set-id or sticky
    // bits do not disturb the comparison. The folder must be 0700 and the files in it 0600.
    EXPECT_EQ(fs::perms::owner_all, fs::status(own).permissions() & fs::perms::all);
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(a).permissions() & fs::perms::all);
    // Only the end of the name is fixed; what stands before it is free to differ, which is what
    // keeps two downloads of the same local name apart.
    EXPECT_TRUE(fs::path(a).filename().wstring().ends_with(L"_h_x_cities.csv"));
  }
  EXPECT_FALSE(fs::exists(own));

  ovra::test::TempDir dir;
  // `beside` is checked twice: the file lies in the geodatabase's folder while the downloads
  // object lives, and it is still there afterwards. A false value means the own folder, which
  // disappears with the object. The last two rows show that the PVQ extension counts only in upper
  // case.
  struct Case {
    std::wstring gdbPath;
    bool beside;
  } cases[] = {{(dir.Path() / "features.gpkg").wstring(), true},
               {(dir.Path() / "features.gdb").wstring(), true},
               {(dir.Path() / "conn.PVQ").wstring(), true},
               {(dir.Path() / "conn.pvq").wstring(), false}};
  for (const Case& c : cases) {
    std::wstring saved;
    {
      LayerFileDownloads downloads;
      ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
      settings->SetProperty(BString(Kesh::WebMapConstants::c_gdbPathOption), Variant(c.gdbPath.c_str()));
      ASSERT_EQ(S_OK, downloads.Save(settings.get(), L"http://h/p.csv", "x", 1, &saved));
      // Compares two booleans, so a file in the wrong folder fails in both directions: beside the
      // geodatabase when it should not be, and elsewhere when it should be beside it.
      EXPECT_EQ(c.beside, fs::path(saved).parent_path() == dir.Path()) << c.gdbPath;
    }
    // Runs after the block has destroyed the downloads object, so it tells files that stay from
    // files that go with their folder.
    EXPECT_EQ(c.beside, fs::exists(saved)) << c.gdbPath;
  }
  // A link planted under a predictable name is never written through: names are new each time.
  const fs::path target = dir.Path() / "target.txt";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // download runs.
  std::ofstream(target) << "keep";
  // The link bears exactly the local name that the URL saved below reduces to. A save that used
  // this name unchanged would follow the link and replace "keep" with "new".
  fs::create_symlink(target, dir.Path() / "_h_p.csv");
  LayerFileDownloads downloads;
  ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
  settings->SetProperty(BString(Kesh::WebMapConstants::c_gdbPathOption), Variant((dir.Path() / "f.gpkg").wstring().c_str()));
  std::wstring saved;
  ASSERT_EQ(S_OK, downloads.Save(settings.get(), L"http://h/p.csv", "new", 3, &saved));
  EXPECT_EQ("keep", ovra::test::ReadText(target));
}

TEST(ImageLayers, ImageDataBecomesARasterPlacedOnItsExtentAndBadDataMakesNoLayer) {
  Converter converter;
  ovra::test::TempDir dir;
  // With this path set, the raster file is expected beside features.gpkg. The geodatabase itself
  // is not created here; only the folder part of its path has to exist.
  SetGdbPath(converter, (dir.Path() / "features.gpkg").wstring());
  const std::string png = PngBase64(4, 2, 4);
  // Base64 is plain ASCII, so widening it character by character loses nothing.
  const std::wstring json = L"{\"type\": \"image\", \"imageData\": \"" + std::wstring(png.begin(), png.end()) +
                            L"\", \"extent\": {\"xmin\": 0, \"ymin\": 10, \"xmax\": 40, \"ymax\": 30, "
                            L"\"spatialReference\": {\"wkid\": 4326}}}";
  // The parsed object is a temporary that lives to the end of this full expression, and so through
  // the whole call of the reader.
  ComPtr<ICIMLayerDefinition> layer = ovra::ReadImageLayer(*converter.object, JSONObj(ParseObject(json.c_str()).get()));
  ASSERT_TRUE(layer);
  ComPtr<ICIMDataConnection> connection = ConnectionOf(layer.get());
  ASSERT_TRUE(connection);
  LONG factory = -1;
  connection->get_WorkspaceFactory(&factory);
  EXPECT_EQ(ovraCIMWorkspaceFactoryRaster, factory);
  BString workspace, dataset;
  connection->get_WorkspaceConnectionString(workspace.Out());
  connection->get_Dataset(dataset.Out());
  // The workspace is the folder that holds the geodatabase, not the geodatabase, and the dataset
  // is a file name inside it; joined, the two give the path opened next.
  EXPECT_EQ(L"DATABASE=" + dir.Path().wstring(), Text(workspace));
  GDALDataset* opened = GDALDataset::Open((dir.Path() / Text(dataset)).string().c_str(), GDAL_OF_RASTER);
  ASSERT_TRUE(opened);
  // The image is 4 x 2 pixels on an extent 40 wide and 20 high, so a pixel measures 40 / 4 = 10 by
  // 20 / 2 = 10. The origin is the upper left corner, xmin 0 and ymax 30, and the row step g[5] is
  // -10 because rows run downwards.
  double g[6] = {};
  EXPECT_EQ(CE_None, opened->GetGeoTransform(g));
  EXPECT_DOUBLE_EQ(0, g[0]);
  EXPECT_DOUBLE_EQ(10, g[1]);
  EXPECT_DOUBLE_EQ(30, g[3]);
  EXPECT_DOUBLE_EQ(-10, g[5]);
  EXPECT_EQ(4, opened->GetRasterCount());
  GDALClose(opened);
  // A layer that was read in full leaves no message behind, not even a warning.
  EXPECT_TRUE(converter->Messages().empty());

  // A null `message` stands for a layer that is given up silently. Only the lack of both sources
  // is reported as an error; data that cannot be decoded, or decodes to something that is no
  // image, gives neither a layer nor a message.
  struct Case {
    const wchar_t* json;
    const wchar_t* message;
  } cases[] = {
      {L"{\"type\": \"image\"}", L"Missing 'url' or 'imageData' in image layer."},
      {L"{\"type\": \"image\", \"imageData\": \"not base64 !\"}", nullptr},
      {L"{\"type\": \"image\", \"imageData\": \"aGVsbG8gd29ybGQ=\"}", nullptr},  // no image
  };
  for (const Case& c : cases) {
    // Messages collect on the converter, so a shared one would carry the first case's error into
    // the count of the next.
    Converter fresh;
    EXPECT_FALSE(ovra::ReadImageLayer(*fresh.object, JSONObj(ParseObject(c.json).get()))) << c.json;
    const std::vector<std::wstring> texts = Texts(fresh);
    if (c.message) {
      ASSERT_EQ(1u, texts.size());
      EXPECT_EQ(c.message, texts[0]);
      EXPECT_EQ(ovra::kConverterError, fresh->Messages()[0].type);
    } else {
      EXPECT_TRUE(texts.empty());
    }
  }
}

// A raster layer is resampled bilinearly with its background value left undrawn; a four-band PNG
// (and only a PNG) is drawn as it is.
TEST(ImageLayers, AFourBandPngIsDrawnAsItIs) {
  // The band count alone does not decide: the TIFF has four bands as well and still gets bilinear
  // resampling and a transparent background. The three-band PNG shows the same for the format
  // alone.
  struct Case {
    const char* what;
    std::string image;
    LONG resampling;
    VARIANT_BOOL background;
  } cases[] = {
      {"four-band PNG", PngBase64(2, 2, 4), ovraCIMRasterResamplingNearestNeighbor, VARIANT_FALSE},
      {"three-band PNG", PngBase64(2, 2, 3), ovraCIMRasterResamplingBilinearInterpolation, VARIANT_TRUE},
      {"four-band TIFF", ImageBase64(2, 2, 4, "GTiff"), ovraCIMRasterResamplingBilinearInterpolation, VARIANT_TRUE},
  };
  for (const Case& c : cases) {
    Converter converter;
    ovra::test::TempDir dir;
    SetGdbPath(converter, (dir.Path() / "features.gpkg").wstring());
    // No extent is given here, and a layer is expected all the same; where the image lies plays no
    // part in how it is drawn.
    const std::wstring json = L"{\"type\": \"image\", \"imageData\": \"" + std::wstring(c.image.begin(), c.image.end()) + L"\"}";
    auto raster = Kesh::As<ICIMRasterLayerDefinition>(
        ovra::ReadImageLayer(*converter.object, JSONObj(ParseObject(json.c_str()).get())).get());
    ASSERT_TRUE(raster) << c.what;
    LONG resampling = -1;
    VARIANT_BOOL background = VARIANT_FALSE;
    EXPECT_EQ(S_OK, raster->get_ResamplingType(&resampling)) << c.what;
    // The S_OK check carries weight here: the variable starts at VARIANT_FALSE, which is also the
    // value expected for the four-band PNG, so the value alone would not show that the getter
    // succeeded.
    EXPECT_EQ(S_OK, raster->get_BackgroundTransparent(&background)) << c.what;
    EXPECT_EQ(c.resampling, resampling) << c.what;
    EXPECT_EQ(c.background, background) << c.what;
  }
}

// The converted document's raster layer of an image layer.
ComPtr<ICIMRasterLayerDefinition> ConvertedRaster(Converter& converter, const std::wstring& webMap,
                                                  ComPtr<ICIMMapDocument>& document) {
  // An EXPECT, because ASSERT cannot be used in a function that returns a value. The document goes
  // back through the parameter, so the caller can look at the map that was converted together with
  // the layer.
  EXPECT_EQ(S_OK, converter.converter->ConvertWebMapToCIM(ParseObject(webMap.c_str()).get(), nullptr,
                                                          document.GetAddressOf()));
  ComPtr<IArrayOfCIMDefinition> layers;
  LONG count = 0;
  if (!document || document->get_LayerDefinitions(layers.GetAddressOf()) != S_OK || !layers) return nullptr;
  layers->get_Count(&count);
  // Takes the first raster layer in document order and passes over other kinds; null means there
  // was none.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    layers->get_Item(i, definition.GetAddressOf());
    if (auto raster = Kesh::As<ICIMRasterLayerDefinition>(definition.get())) return raster;
  }
  return nullptr;
}

// Returns the document's first map. A null document, a missing list of maps and a first item that
// cannot be read all give null, so one assertion in the caller covers them.
ComPtr<ICIMMap> ConvertedMap(ICIMMapDocument* document) {
  ComPtr<IArrayOfCIMDefinition> maps;
  ComPtr<ICIMDefinition> map;
  if (!document || document->get_MapDefinitions(maps.GetAddressOf()) != S_OK || !maps ||
      FAILED(maps->get_Item(0, map.GetAddressOf())))
    return nullptr;
  return Kesh::As<ICIMMap>(map.get());
}

// A raster layer keeps its ranges in a list of its own, takes the map's active range and, with an
// alias expression, drives the range slider.
TEST(ImageLayers, ARasterLayerHoldsItsRangesAndDrivesTheRangeSlider) {
  // The whole web map is converted here rather than the layer alone, because the active range name
  // and the slider settings belong to the map.
  Converter converter;
  ovra::test::TempDir dir;
  SetGdbPath(converter, (dir.Path() / "features.gpkg").wstring());
  const std::string png = PngBase64(4, 2, 3);
  // The map names its active range "Depth" while the layer's range is called "depth". Each
  // spelling must survive in its own place, and the slider must still be bound to this layer.
  const std::wstring webMap =
      L"{\"version\": \"2.30\", \"mapRangeInfo\": {\"activeRangeName\": \"Depth\", \"fullRangeExtent\": [0, 50]},"
      L" \"operationalLayers\": [{\"id\": \"i\", \"title\": \"Picture\", \"type\": \"image\", \"imageData\": \"" +
      std::wstring(png.begin(), png.end()) +
      L"\", \"layerDefinition\": {\"rangeInfos\": [{\"name\": \"depth\", \"field\": \"d\", \"currentRangeExtent\": [2, 4],"
      L" \"aliasExpression\": \"$feature.d\"}]}}]}";
  ComPtr<ICIMMapDocument> document;
  ComPtr<ICIMRasterLayerDefinition> raster = ConvertedRaster(converter, webMap, document);
  ASSERT_TRUE(raster);
  auto layer = Kesh::As<ICIMLayerDefinition>(raster.get());
  ComPtr<IArrayOfCIMLayerRange> ranges;
  ASSERT_EQ(S_OK, layer->get_LayerRanges(ranges.GetAddressOf()));
  LONG count = 0;
  ranges->get_Count(&count);
  ASSERT_EQ(1, count);
  ComPtr<ICIMLayerRange> range;
  ranges->get_Item(0, range.GetAddressOf());
  BString name, field, active, uri, sliderLayer;
  range->get_Name(name.Out());
  range->get_FieldName(field.Out());
  EXPECT_EQ(L"depth", Text(name));
  EXPECT_EQ(L"d", Text(field));
  ComPtr<ICIMValueRange> current;
  double low = 0, high = 0;
  ASSERT_EQ(S_OK, range->get_CurrentRange(current.GetAddressOf()));
  current->get_Min(&low);
  current->get_Max(&high);
  // "currentRangeExtent" is [2, 4]: the first number is the lower end and the second the upper.
  // The map's full extent [0, 50] must not appear here.
  EXPECT_EQ(2, low);
  EXPECT_EQ(4, high);
  raster->get_ActiveRangeName(active.Out());
  EXPECT_EQ(L"Depth", Text(active));
  ComPtr<ICIMSliderSettings> slider;
  ComPtr<ICIMMap> map = ConvertedMap(document.get());
  ASSERT_TRUE(map);
  ASSERT_EQ(S_OK, map->get_RangeSliderSettings(slider.GetAddressOf()));
  slider->get_LayerURI(sliderLayer.Out());
  layer->get_URI(uri.Out());
  // Checked before the comparison, since two empty strings would be equal and would hide a slider
  // that points to no layer.
  EXPECT_FALSE(Text(uri).empty());
  EXPECT_EQ(Text(uri), Text(sliderLayer));
}

// CSV and image files come only from the hosts the host allows, through the URL fetch.
class FileLayerDownloadTest : public ovra::test::LocalSiteTest {
 protected:
  void SetUp() override {
    // The process id keeps test runs that go on at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("webmap-files-" + std::to_string(getpid()));
    // Creates the root and the served folder in one go. The request log lies in the root, next to
    // the served folder and not inside it.
    fs::create_directories(root_ / "site");
    std::ofstream(root_ / "site" / "cities.csv", std::ios::binary) << kCitiesCsv;
    // The port is known only from here on, so Url() gives a usable address only after the site has
    // started; zero or less means it did not start.
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    ASSERT_GT(port_, 0);
  }
  std::wstring Url(const char* file) const {
    return ole::FromUtf8("http://127.0.0.1:" + std::to_string(port_) + "/" + file);
  }
  // A null `location` leaves "locationInfo" out altogether, which is not the same input as an
  // empty object. Both arguments go into the text unescaped, so `location` has to be valid JSON.
  JSONObj CsvLayer(const std::wstring& url, const wchar_t* location) const {
    const std::wstring json = L"{\"type\": \"CSV\", \"url\": \"" + url + L"\"" +
                              (location ? std::wstring(L", \"locationInfo\": ") + location : std::wstring()) + L"}";
    return JSONObj(ParseObject(json.c_str()).get());
  }
};

TEST_F(FileLayerDownloadTest, ACSVLayerIsAnXYLayerOverItsDownloadedFile) {
  // Puts the loopback site on the list of allowed hosts; without this the reader would refuse the
  // URL and return no layer.
  Allow(Site());
  Converter converter;
  ComPtr<ICIMLayerDefinition> layer = ovra::ReadCSVLayer(
      *converter.object,
      CsvLayer(Url("cities.csv?f=csv"), L"{\"latitudeFieldName\": \"lat\", \"longitudeFieldName\": \"lon\"}"));
  ASSERT_TRUE(layer) << (Texts(converter).empty() ? std::string() : ole::ToUtf8(Texts(converter)[0]));
  // Two connections are nested: the outer one names the coordinate fields and the spatial
  // reference, the inner one points to the CSV file as a plain table.
  auto xy = Kesh::As<ICIMXYEventDataConnection>(ConnectionOf(layer.get()).get());
  ASSERT_TRUE(xy);
  BString x, y, sr;
  xy->get_XFieldName(x.Out());
  xy->get_YFieldName(y.Out());
  xy->get_SpatialReference(sr.Out());
  EXPECT_EQ(L"lon", Text(x));
  EXPECT_EQ(L"lat", Text(y));
  // The layer's JSON states no spatial reference, so 4326 is the reader's own default for latitude
  // and longitude.
  EXPECT_NE(std::wstring::npos, Text(sr).find(L"4326"));
  ComPtr<ICIMDataConnection> table;
  xy->get_XYEventTableDataConnection(&table);
  ASSERT_TRUE(table);
  BString workspace, dataset;
  LONG datasetType = 0, factory = 0;
  table->get_WorkspaceConnectionString(workspace.Out());
  table->get_Dataset(dataset.Out());
  table->get_DatasetType(&datasetType);
  table->get_WorkspaceFactory(&factory);
  EXPECT_EQ(10, datasetType);
  EXPECT_EQ(6, factory);
  // Cuts off the "DATABASE=" prefix to leave the bare folder; substr throws if the text is shorter
  // than the prefix, which fails the test.
  const fs::path folder(ole::ToUtf8(Text(workspace).substr(std::wcslen(L"DATABASE="))));
  // No geodatabase path was set on this converter, so the download must lie in the converter's own
  // folder.
  EXPECT_EQ(converter->LayerFiles().OwnFolder(), ole::FromUtf8(folder.string()));
  EXPECT_EQ(kCitiesCsv, ovra::test::ReadText(folder / Text(dataset)));
  EXPECT_TRUE(Text(dataset).ends_with(L"_127.0.0.1_" + std::to_wstring(port_) + L"_cities.csv"));
}

TEST_F(FileLayerDownloadTest, ACSVLayerWithoutItsLocationFieldsNamesTheMissingPath) {
  Allow(Site());
  // An empty "locationInfo" counts as missing, just like none at all, but any member makes it
  // present. The latitude field is looked at first, so {"other": 1}, which lacks both fields, is
  // reported for latitude only.
  struct Case {
    const wchar_t* location;
    const wchar_t* message;
  } cases[] = {
      {nullptr, L"Required 'locationInfo' property missing from web map JSON."},
      {L"{}", L"Required 'locationInfo' property missing from web map JSON."},
      {L"{\"longitudeFieldName\": \"lon\"}", L"Required 'locationInfo.latitudeFieldName' property missing from web map JSON."},
      {L"{\"other\": 1}", L"Required 'locationInfo.latitudeFieldName' property missing from web map JSON."},
      {L"{\"latitudeFieldName\": \"lat\"}", L"Required 'locationInfo.longitudeFieldName' property missing from web map JSON."},
  };
  for (const Case& c : cases) {
    Converter converter;
    EXPECT_FALSE(ovra::ReadCSVLayer(*converter.object, CsvLayer(Url("cities.csv"), c.location)));
    const std::vector<std::wstring> texts = Texts(converter);
    // Exactly one message: the reader stops at the first missing property. The file is there and
    // its host is allowed, so the message cannot stem from a failed download.
    ASSERT_EQ(1u, texts.size()) << (c.location ? ole::ToUtf8(c.location) : "none");
    EXPECT_EQ(c.message, texts[0]);
  }
}

TEST_F(FileLayerDownloadTest, UnlistedHostsAndLocalFilesAreNeverFetchedAndGive7116) {
  // Lists a host other than the loopback site, so the site's own URL is refused although the file
  // could be served.
  Allow(L"localhost.invalid");
  const std::wstring location = L"{\"latitudeFieldName\": \"lat\", \"longitudeFieldName\": \"lon\"}";
  const std::wstring png = [] {
    const std::string text = PngBase64(2, 2, 3);
    return std::wstring(text.begin(), text.end());
  }();
  // The first URL fails by its host alone; the others also use schemes other than http, including
  // a file URL without slashes.
  const std::wstring refused[] = {Url("cities.csv"), L"file:///etc/passwd", L"file:cities.csv", L"ftp://127.0.0.1/x.csv"};
  for (const std::wstring& url : refused) {
    Converter converter;
    EXPECT_FALSE(ovra::ReadCSVLayer(*converter.object, CsvLayer(url, location.c_str()))) << url;
    // An image layer with "url" never falls back to its "imageData".
    const std::wstring image = L"{\"type\": \"image\", \"url\": \"" + url + L"\", \"imageData\": \"" + png + L"\"}";
    EXPECT_FALSE(ovra::ReadImageLayer(*converter.object, JSONObj(ParseObject(image.c_str()).get()))) << url;
    // Both readers report the same text for the same URL, so the converter must end up with this
    // message exactly twice.
    const std::wstring expected = L"Failed to download file at: " + url + L".";
    EXPECT_EQ(std::vector<std::wstring>({expected, expected}), Texts(converter));
    // The own folder's path stays empty until something is saved, so an empty path shows that
    // neither reader got as far as writing a file.
    EXPECT_TRUE(converter->LayerFiles().OwnFolder().empty()) << "nothing was saved";
  }
  // The site's log is the proof that the URLs were turned down before a request went out, not
  // after a reply came back.
  EXPECT_EQ(std::string::npos, Requests().find("GET /")) << Requests();
  // An empty url is no download and no message.
  Converter converter;
  std::wstring path;
  EXPECT_FALSE(ovra::DownloadLayerFile(*converter.object, JSONObj(ParseObject(L"{\"url\": \"\"}").get()), &path, nullptr));
  EXPECT_TRUE(Texts(converter).empty());
}

TEST_F(FileLayerDownloadTest, TheDispatcherReadsCSVAndImageLayersThroughTheirEntries) {
  Allow(Site());
  Converter converter;
  // This entry has both "layerType" and "type", while the image entry below has only "type"; the
  // dispatcher has to find the right reader for both.
  const std::wstring csv = L"{\"id\": \"c\", \"title\": \"Cities\", \"layerType\": \"CSV\", \"type\": \"CSV\", \"url\": \"" +
                           Url("cities.csv") +
                           L"\", \"locationInfo\": {\"latitudeFieldName\": \"lat\", \"longitudeFieldName\": \"lon\"}}";
  ComPtr<ICIMLayerDocument> document =
      ovra::ConvertOperationalLayer(*converter.object, JSONObj(ParseObject(csv.c_str()).get()), false);
  ASSERT_TRUE(document);
  EXPECT_TRUE(Kesh::As<ICIMFeatureLayerDefinition>(ovra::GetFirstLayerDefinition(document.get()).get()));
  const std::string png = PngBase64(2, 2, 3);
  const std::wstring image = L"{\"id\": \"i\", \"type\": \"image\", \"imageData\": \"" + std::wstring(png.begin(), png.end()) + L"\"}";
  document = ovra::ConvertOperationalLayer(*converter.object, JSONObj(ParseObject(image.c_str()).get()), false);
  ASSERT_TRUE(document);
  EXPECT_TRUE(Kesh::As<ICIMRasterLayerDefinition>(ovra::GetFirstLayerDefinition(document.get()).get()));
  // Other messages are tolerated; what must not appear is the text for a layer type the dispatcher
  // does not know.
  for (const std::wstring& text : Texts(converter)) EXPECT_EQ(std::wstring::npos, text.find(L"unsupported")) << text;
}

}  // namespace
