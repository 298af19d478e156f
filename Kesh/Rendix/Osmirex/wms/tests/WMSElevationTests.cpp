// Elevation over the item collection sample (samples/soundings.msd, a copy per test): the
// items drawn at the depth asked for, decoded with GDAL; the elevation Dimension of the
// capabilities, validated; the layer's data connection as it was after every request.
#include <filesystem>
#include <fstream>
#include <tuple>

#include <gtest/gtest.h>

#include <gdal.h>
#include <cpl_conv.h>
#include <ogr_srs_api.h>

#include <Mervel/MultidimensionalSource.h>
#include <Qzbase/BString.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerObjectHost.h>
#include <Servimo/MEMap.h>

#include <Osmirex/ClassIds.h>
#include "SoundingsImage.h"
#include "TestSupport.h"
#include "service/OsmirexInterfaces.h"
#include "wms/WMSDimensionFilters.h"
#include "wms/WMSServerX.h"
#include "WMSTestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

namespace fs = std::filesystem;

using test::ItemsDrawn;

const std::wstring kMap = L"request=GetMap&layers=Soundings&styles=&format=image/png&width=36&height=18";

struct ElevationCase {
  std::wstring query;
  const char* drawn;  // nullptr: an exception report
};

class WMSElevationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(test::SamplesDir() / "soundings.gpkg", dir_.Path() / "soundings.gpkg");
    std::string document = wms_test::ReadFile(test::SamplesDir() / "soundings.msd");
    Prepare(&document);
    std::ofstream(dir_.Path() / "soundings.msd", std::ios::binary) << document;
    wms_test::RegisterServiceClasses();
    wms_test::InstallService(L"Soundings", dir_.Path() / "soundings.msd", dir_.Path(), {}, false);
    wms_test::StartService(host_, L"Soundings", wms_);
  }
  void TearDown() override {
    host_.Shutdown();
    QzInstallHostConfiguration(nullptr);
  }
  // A test's changes to the sample: its document, and its catalog by SQL.
  virtual void Prepare(std::string*) {}
  void UpdateCatalog(const char* sql) {
    QzRegisterGdalDrivers();
    GDALDatasetH ds = GDALOpenEx((dir_.Path() / "soundings.gpkg").string().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(ds);
    GDALDatasetReleaseResultSet(ds, GDALDatasetExecuteSQL(ds, sql, nullptr, nullptr));
    EXPECT_EQ(CE_None, CPLGetLastErrorType()) << CPLGetLastErrorMsg();
    GDALClose(ds);
  }
  std::string Request(const std::wstring& query, const wchar_t* allowed = L"") {
    return wms_test::Request(wms_.get(), query, allowed).body;
  }
  std::wstring Connection() {
    ComPtr<IUnknown> layer;
    ComPtr<ICIMDataConnection> connection;
    const std::wstring missing = wms_test::LayerConnection(host_, L"Soundings", layer, connection);
    if (!missing.empty()) return missing;
    BString text, dataset;
    connection->get_WorkspaceConnectionString(text.Out());
    connection->get_Dataset(dataset.Out());
    return std::wstring(text.c_str()) + L" | " + dataset.c_str();
  }
  void ExpectValid(const std::string& version, const std::string& text) {
    wms_test::ExpectValidCapabilities(wms_.get(), dir_.Path(), version, text);
  }

  // Each GetMap drawn or refused as the case says, the connection unchanged after it.
  // The elevation `value` resolves to no definition and no layer, without an error.
  // `layer`: the id of the items layer that was asked, -1 when none was reached.
  void ExpectNoElevation(const wchar_t* value, LONG expectedLayer = -1) {
    std::wstring definition = L"unchanged";
    LONG layer = 7;
    WMSErrorList errors;
    ResolveElevation({0}, value, &definition, &layer, ComPtr<IUnknown>(host_.Object()).As<IMapServer>(), L"Soundings",
                     errors);
    EXPECT_EQ(L"", definition) << ole::ToUtf8(value);
    EXPECT_EQ(expectedLayer, layer) << ole::ToUtf8(value);
    EXPECT_TRUE(errors.Empty()) << ole::ToUtf8(value);
  }

  void ExpectCases(const std::vector<ElevationCase>& cases) {
    const std::wstring initial = Connection();
    for (const auto& c : cases) {
      const std::string body = Request(kMap + c.query);
      if (c.drawn) {
        EXPECT_EQ(c.drawn, ItemsDrawn(body)) << ole::ToUtf8(c.query) << "\n" << body.substr(0, 400);
      } else {
        EXPECT_NE(std::string::npos, body.find("code=\"InvalidElevationValue\"")) << ole::ToUtf8(c.query) << "\n" << body;
        EXPECT_NE(std::string::npos, body.find("\">\nInvalidElevation\n  </")) << ole::ToUtf8(c.query) << "\n" << body;
      }
      EXPECT_EQ(initial, Connection()) << ole::ToUtf8(c.query);
    }
  }

  test::TempDir dir_{"wms-elevation"};
  ServerObjectHost host_;
  ComPtr<IWMSServer> wms_;
};

// Point values: only a value the items hold (within the double epsilon) selects them.
TEST_F(WMSElevationTest, AnElevationDrawsTheItemsAtThatDepth) {
  const std::wstring box = L"&version=1.1.1&srs=EPSG:4326&bbox=-180,-90,180,90";
  const std::vector<ElevationCase> cases = {
      {box, "WME"},
      {box + L"&elevation=0", "W--"},
      {box + L"&elevation=10", "-M-"},
      {box + L"&ELEVATION=20", "--E"},
      {box + L"&elevation=10.0", "-M-"},
      {L"&version=1.3.0&crs=CRS:84&bbox=-180,-90,180,90&elevation=10", "-M-"},
      {L"&version=1.3.0&crs=EPSG:4326&bbox=-90,-180,90,180&elevation=20", "--E"},
      {box + L"&elevation=15", nullptr},
      {box + L"&elevation=10.0004", nullptr},
      {box + L"&elevation=-10", nullptr},
      {box + L"&elevation=ten", nullptr},
      {box + L"&elevation=10%20OR%201%3D1", nullptr},
      {box + L"&elevation=1e999", nullptr},
  };
  ExpectCases(cases);
  // GetFeatureInfo takes the same selection: at the middle item only its depth answers.
  const std::wstring info = L"request=GetFeatureInfo&version=1.1.1&layers=Soundings&query_layers=Soundings&styles="
                            L"&srs=EPSG:4326&bbox=-180,-90,180,90&width=36&height=18&x=18&y=9&info_format=text/xml";
  EXPECT_NE(std::string::npos, Request(info + L"&elevation=10").find("Slope"));
  EXPECT_EQ(std::string::npos, Request(info + L"&elevation=20").find("Slope"));
  EXPECT_NE(std::string::npos, Request(info + L"&elevation=15").find("InvalidElevationValue"));
}

class WMSElevationRangesTest : public WMSElevationTest {
 protected:
  void Prepare(std::string*) override {
    UpdateCatalog("UPDATE ovra_item_collections SET range_end_field = 'depth_end'");
  }
};

// Ranges: an elevation from an item's depth to its range's end, both ends included.
TEST_F(WMSElevationRangesTest, AnElevationWithinARangeSelectsItsItems) {
  const std::wstring box = L"&version=1.1.1&srs=EPSG:4326&bbox=-180,-90,180,90";
  const std::vector<ElevationCase> cases = {
      {box + L"&elevation=0", "W--"},  {box + L"&elevation=5", "W--"},  {box + L"&elevation=12.5", "-M-"},
      {box + L"&elevation=15", "-M-"}, {box + L"&elevation=25", "--E"}, {box + L"&elevation=7", nullptr},
      {box + L"&elevation=26", nullptr},
  };
  ExpectCases(cases);
}

class WMSElevationNoVerticalTest : public WMSElevationTest {
 protected:
  void Prepare(std::string*) override { UpdateCatalog("UPDATE ovra_item_collections SET vertical = 0"); }
};

// A collection without a vertical dimension takes no elevation: the request draws all.
TEST_F(WMSElevationNoVerticalTest, AnElevationWithoutAVerticalDimensionAddsNothing) {
  EXPECT_EQ("WME", ItemsDrawn(Request(kMap + L"&version=1.1.1&srs=EPSG:4326&bbox=-180,-90,180,90&elevation=15")));
  ExpectNoElevation(L"15", 0);  // the items were reached and take no elevation
}

class WMSElevationHostileCatalogTest : public WMSElevationTest {
 protected:
  void Prepare(std::string*) override {
    UpdateCatalog("UPDATE ovra_item_collections SET field = 'depth = 0 OR 1'");
  }
};

// A catalog whose field is no plain name is no collection: its text never reaches a where
// clause, and the elevation selects nothing.
TEST_F(WMSElevationHostileCatalogTest, AFieldThatIsNoPlainNameIsRefused) {
  ExpectNoElevation(L"10");
  EXPECT_EQ("WME", ItemsDrawn(Request(kMap + L"&version=1.1.1&srs=EPSG:4326&bbox=-180,-90,180,90&elevation=10")));
}

// The lookup gives the catalog's where clause and the layer it belongs to.
TEST_F(WMSElevationTest, TheLookupGivesTheCatalogsClause) {
  ComPtr<IMapServer> server = ComPtr<IUnknown>(host_.Object()).As<IMapServer>();
  std::wstring definition;
  LONG layer = -1;
  WMSErrorList errors;
  ResolveElevation({0}, L"20", &definition, &layer, server, L"Soundings", errors);
  EXPECT_EQ(L"depth = 20", definition);
  EXPECT_EQ(0, layer);
  EXPECT_TRUE(errors.Empty());
  ResolveElevation({0}, L"21", &definition, &layer, server, L"Soundings", errors);
  EXPECT_EQ(L"", definition);
  EXPECT_EQ(0, layer);  // the layer is known even when its value is not
  EXPECT_FALSE(errors.Empty());
  // A layer the map does not have is passed over.
  WMSErrorList none;
  ResolveElevation({5}, L"20", &definition, &layer, server, L"Soundings", none);
  EXPECT_EQ(-1, layer);
  EXPECT_TRUE(none.Empty());
}

TEST_F(WMSElevationTest, CapabilitiesListTheElevationAndValidate) {
  const struct {
    const char* version;
    std::vector<std::string> expected;
  } cases[] = {
      // The catalog's current value is the default; 1.1.1 keeps it on the Extent (its DTD).
      {"1.1.1",
       {"<Dimension name=\"elevation\" units=\"m\" />\n<Extent name=\"elevation\" default=\"10\">0,10,20</Extent>\n"}},
      {"1.3.0", {"<Dimension name=\"elevation\" units=\"m\" default=\"10\">0,10,20</Dimension>\n"}},
  };
  for (const auto& c : cases) {
    const std::string text = Request(L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=" + ole::FromUtf8(c.version));
    for (const std::string& part : c.expected) EXPECT_NE(std::string::npos, text.find(part)) << c.version << "\n" << text;
    ExpectValid(c.version, text);
  }
  EXPECT_EQ(std::string::npos, Request(L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=1.0.0").find("elevation"));
}

// dim_ values on the collection: checked against the items' depths and snapped to them; an
// empty value takes the collection's current value (the catalog's 10).
TEST_F(WMSElevationTest, DimensionValuesAreCheckedAgainstTheItems) {
  ComPtr<IMapServer> server = ComPtr<IUnknown>(host_.Object()).As<IMapServer>();
  const struct {
    const wchar_t* value;
    bool valid;
    const wchar_t* taken;
    bool defaultUsed;
  } cases[] = {
      {L"", true, L"10", true},
      {L"19.99", true, L"20", false},
      {L"10.0004", true, L"10.0004", false},
      {L"15", false, L"15", false},
      {L"-10", false, L"-10", false},
  };
  for (const auto& c : cases) {
    WMSDimensionValues values{c.value};
    std::wstring resolved;
    bool has = false, used = false;
    EXPECT_EQ(c.valid, MatchDimensionValues(0, L"DEPTH", &resolved, &values, server, L"Soundings", &has, &used))
        << ole::ToUtf8(c.value);
    EXPECT_TRUE(has);
    EXPECT_EQ(L"depth", resolved);
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ(c.taken, *values.begin()) << ole::ToUtf8(c.value);
    EXPECT_EQ(c.defaultUsed, used) << ole::ToUtf8(c.value);
  }
  const std::wstring initial = Connection();
  const std::wstring box = L"&version=1.1.1&srs=EPSG:4326&bbox=-180,-90,180,90";
  // The map draws the items of the value taken, the snapped one included.
  EXPECT_EQ("-M-", ItemsDrawn(Request(kMap + box + L"&dim_depth=")));
  EXPECT_EQ("W--", ItemsDrawn(Request(kMap + box + L"&dim_depth=0")));
  EXPECT_EQ("-M-", ItemsDrawn(Request(kMap + box + L"&dim_depth=10")));
  EXPECT_EQ("--E", ItemsDrawn(Request(kMap + box + L"&DIM_DEPTH=19.99")));
  EXPECT_EQ("WME", ItemsDrawn(Request(kMap + box)));
  EXPECT_NE(std::string::npos, Request(kMap + box + L"&dim_depth=15").find("code=\"InvalidDimensionValue\""));
  EXPECT_EQ(initial, Connection());
}

// GetFeatureInfo finds the items of the dim_ value only, as the map draws them: at each
// item's centre (pixels 6, 18, 30 of the 36-pixel world) the names answered.
TEST_F(WMSElevationTest, FeatureInfoFindsTheItemsOfTheDimensionValue) {
  const std::wstring info = L"request=GetFeatureInfo&version=1.1.1&layers=Soundings&query_layers=Soundings&styles="
                            L"&srs=EPSG:4326&bbox=-180,-90,180,90&width=36&height=18&y=9&info_format=text/xml";
  const struct {
    const wchar_t* dimension;
    const char* found;  // the item found at the west, middle and east centres ('-' for none)
  } cases[] = {
      {L"", "WME"}, {L"&dim_depth=0", "W--"}, {L"&dim_depth=10", "-M-"}, {L"&dim_depth=19.99", "--E"}, {L"&dim_depth=", "-M-"},
  };
  const std::wstring initial = Connection();
  for (const auto& c : cases) {
    std::string found;
    for (const auto& [x, name, letter] : {std::tuple{L"6", "Shelf", 'W'}, {L"18", "Slope", 'M'}, {L"30", "Basin", 'E'}}) {
      const std::string body = Request(info + L"&x=" + x + c.dimension);
      EXPECT_EQ(std::string::npos, body.find("ServiceException")) << body;
      found += body.find(name) != std::string::npos ? letter : '-';
    }
    EXPECT_EQ(c.found, found) << ole::ToUtf8(c.dimension);
    EXPECT_EQ(initial, Connection());
  }
}

// A raster layer beside the items in the map relates to them: its elevation is checked
// against their depths and becomes the items layer's definition.
class WMSElevationRelatedTest : public WMSElevationTest {
 protected:
  void Prepare(std::string* document) override {
    // A 36 x 18 gray raster over the world, made with GDAL.
    QzRegisterGdalDrivers();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), (dir_.Path() / "image.tif").string().c_str(), 36, 18, 1,
                                 GDT_Byte, nullptr);
    ASSERT_TRUE(ds);
    double transform[6] = {-180, 10, 0, 90, 0, -10};
    GDALSetGeoTransform(ds, transform);
    OGRSpatialReferenceH sr = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(sr, 4326);
    char* wkt = nullptr;
    OSRExportToWkt(sr, &wkt);
    GDALSetProjection(ds, wkt);
    CPLFree(wkt);
    OSRDestroySpatialReference(sr);
    EXPECT_EQ(CE_None, GDALFillRaster(GDALGetRasterBand(ds, 1), 128, 0));
    GDALClose(ds);
    const std::string layers = R"("layers": ["CIMPATH=soundings/items.json")";
    const size_t at = document->find(layers);
    ASSERT_NE(std::string::npos, at);
    document->insert(at + layers.size(), R"(, "CIMPATH=soundings/image.json")");
    const std::string definitions = R"("layerDefinitions": [)";
    const size_t list = document->find(definitions);
    ASSERT_NE(std::string::npos, list);
    document->insert(list + definitions.size(), R"(
    {"type": "CIMRasterLayer", "name": "Image", "uRI": "CIMPATH=soundings/image.json", "visibility": true,
     "serviceLayerID": 1, "dataConnection": {"type": "CIMStandardDataConnection", "workspaceFactory": 5,
     "workspaceConnectionString": "DATABASE=.", "dataset": "image.tif"}},)");
  }
};

TEST_F(WMSElevationRelatedTest, TheRastersElevationIsTheRelatedItemsOne) {
  ComPtr<IMapServer> server = ComPtr<IUnknown>(host_.Object()).As<IMapServer>();
  std::wstring definition;
  LONG layer = -1;
  WMSErrorList errors;
  ResolveElevation({1}, L"20", &definition, &layer, server, L"Soundings", errors);
  EXPECT_EQ(L"depth = 20", definition);
  EXPECT_EQ(0, layer) << "the definition belongs to the items layer";
  EXPECT_TRUE(errors.Empty());
  ResolveElevation({1}, L"15", &definition, &layer, server, L"Soundings", errors);
  EXPECT_EQ(L"", definition);
  EXPECT_EQ(0, layer);
  EXPECT_FALSE(errors.Empty());

  // GetMap of the raster alone: drawn for a depth the items hold, refused for one they do not.
  const std::wstring map = L"request=GetMap&layers=Image&styles=&format=image/png&width=36&height=18"
                           L"&version=1.1.1&srs=EPSG:4326&bbox=-180,-90,180,90";
  const std::string drawn = Request(map + L"&elevation=10");
  EXPECT_EQ("rrr", ItemsDrawn(drawn, 'r')) << drawn.substr(0, 300);
  const std::string refused = Request(map + L"&elevation=15");
  EXPECT_NE(std::string::npos, refused.find("code=\"InvalidElevationValue\"")) << refused.substr(0, 300);
}

class WMSElevationNoCurrentTest : public WMSElevationTest {
 protected:
  void Prepare(std::string*) override { UpdateCatalog("UPDATE ovra_item_collections SET current_value = NULL"); }
};

// Without a current value an empty dim_ value is checked as given, and no default is written.
TEST_F(WMSElevationNoCurrentTest, WithoutACurrentValueThereIsNoDefault) {
  WMSDimensionValues values{L""};
  bool has = false, used = true;
  EXPECT_FALSE(MatchDimensionValues(0, L"depth", nullptr, &values, ComPtr<IUnknown>(host_.Object()).As<IMapServer>(),
                                    L"Soundings", &has, &used));
  EXPECT_TRUE(has);
  EXPECT_FALSE(used);
  EXPECT_EQ(WMSDimensionValues{L""}, values);
  const std::string v130 = Request(L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=1.3.0");
  EXPECT_NE(std::string::npos, v130.find("<Dimension name=\"elevation\" units=\"m\">0,10,20</Dimension>")) << v130;
  const std::string v111 = Request(L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=1.1.1");
  EXPECT_NE(std::string::npos, v111.find("<Extent name=\"elevation\">0,10,20</Extent>")) << v111;
}

class WMSElevationNamedDimensionTest : public WMSElevationTest {
 protected:
  void Prepare(std::string*) override { UpdateCatalog("UPDATE ovra_item_collections SET dimension = 'level'"); }
};

// The dimension "level" held in the field "depth": the collection's second interface names
// the elevation by its dimension, and that answer is the one taken, by the capabilities and
// by the elevation's dimension check (the first's, the field, names no dimension).
TEST_F(WMSElevationNamedDimensionTest, TheSecondInterfacesElevationFieldIsTaken) {
  const std::string text = Request(L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=1.3.0");
  EXPECT_NE(std::string::npos, text.find("<Dimension name=\"elevation\" units=\"m\" default=\"10\">0,10,20</Dimension>"))
      << text;
  EXPECT_EQ(std::string::npos, text.find("name=\"level\"")) << text;
  ComPtr<IMapServer> server = ComPtr<IUnknown>(host_.Object()).As<IMapServer>();
  const struct {
    const wchar_t* elevation;
    bool rejected;
  } cases[] = {{L"10", false}, {L"19.99", false}, {L"15", true}};
  for (const auto& c : cases) {
    WMSErrorList errors;
    ApplyElevationFilter({0}, c.elevation, server, L"Soundings", errors);
    EXPECT_EQ(c.rejected, !errors.Empty()) << ole::ToUtf8(c.elevation);
    if (c.rejected) {
      EXPECT_EQ(std::vector<std::wstring>{L"InvalidDimensionValue"}, errors.codes);
    }
  }
  EXPECT_EQ("-M-", ItemsDrawn(Request(kMap + L"&version=1.1.1&srs=EPSG:4326&bbox=-180,-90,180,90&elevation=10")));
}

// The collection's units check: units a document cannot carry are written as "ISO8601".
TEST_F(WMSElevationTest, UnitsTheCollectionRejectsBecomeISO8601) {
  const struct {
    const char* units;  // an SQL expression
    const char* written;
  } cases[] = {
      {"'m'", "m"},
      {"'degree Celsius'", "degree Celsius"},
      {"''", ""},
      {"substr(hex(zeroblob(32)), 1, 64)", "0000000000000000000000000000000000000000000000000000000000000000"},
      {"substr(hex(zeroblob(33)), 1, 65)", "ISO8601"},
      {"'m' || char(1)", "ISO8601"},
      {"'m' || char(133)", "ISO8601"},
      {"' m'", "ISO8601"},
      {"'m '", "ISO8601"},
  };
  for (const auto& c : cases) {
    UpdateCatalog((std::string("UPDATE ovra_item_collections SET units = ") + c.units).c_str());
    for (const char* version : {"1.1.1", "1.3.0"}) {
      const std::string text = Request(L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=" + ole::FromUtf8(version));
      EXPECT_NE(std::string::npos, text.find(std::string("<Dimension name=\"elevation\" units=\"") + c.written + "\""))
          << c.units << " " << version << "\n" << text;
      ExpectValid(version, text);
    }
  }
}

class WMSElevationTimeTest : public WMSElevationTest {
 protected:
  void Prepare(std::string* document) override {
    const std::string time = R"("timeDimension": {"type": "CIMTimeTableDefinition", "startTimeField": "surveyed",
        "useTime": true, "timeExtent": {"startTime": 1577836800000, "endTime": 1583020800000},
        "timeInterval": 1, "timeIntervalUnits": 7},
      "renderer": {)";
    const size_t at = document->find("\"renderer\": {");
    ASSERT_NE(std::string::npos, at);
    document->replace(at, std::string("\"renderer\": {").size(), time);
  }
};

// 1.1.x: every Dimension of a layer (time, then the elevation) before its Extent elements
// in the same order, as the 1.1.1 DTD wants; 1.3.0 keeps the values in the Dimensions.
TEST_F(WMSElevationTimeTest, TimeAndElevationComeInTheDocumentsOrder) {
  for (const char* version : {"1.1.1", "1.3.0"}) {
    const std::string text = Request(L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=" + ole::FromUtf8(version));
    const size_t timeDimension = text.find("<Dimension name=\"time\""),
                 elevationDimension = text.find("<Dimension name=\"elevation\""),
                 timeExtent = text.find("<Extent name=\"time\""), elevationExtent = text.find("<Extent name=\"elevation\"");
    ASSERT_NE(std::string::npos, timeDimension) << version << "\n" << text;
    ASSERT_NE(std::string::npos, elevationDimension) << version << "\n" << text;
    EXPECT_LT(timeDimension, elevationDimension) << version;
    if (std::string(version) == "1.1.1") {
      ASSERT_NE(std::string::npos, timeExtent) << text;
      ASSERT_NE(std::string::npos, elevationExtent) << text;
      EXPECT_LT(elevationDimension, timeExtent);
      EXPECT_LT(timeExtent, elevationExtent);
    } else {
      EXPECT_EQ(std::string::npos, timeExtent);
      EXPECT_EQ(std::string::npos, elevationExtent);
    }
    ExpectValid(version, text);
  }
}

}  // namespace
}  // namespace ovra
