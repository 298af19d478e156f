// Dimension filters over the multidimensional sample (samples/depths.msd): slices drawn by
// dim_ values, decoded with GDAL; the Dimension elements of the capabilities, validated;
// the layer's data connection as it was after every request.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <Mervel/MultidimensionalSource.h>
#include <Qzbase/BString.h>
#include <Qzbase/HostConfiguration.h>
#include <Qzbase/ServerObjectHost.h>
#include <Servimo/MEMap.h>

#include <Osmirex/ClassIds.h>
#include "TestSupport.h"
#include "frame/ClassTable.h"
#include "service/OsmirexInterfaces.h"
#include "wms/DataConnectionSnapshot.h"
#include "wms/WMSDimensionFilters.h"
#include "wms/WMSServerX.h"
#include "WMSTestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

namespace fs = std::filesystem;

// The grey value of a pixel of a decoded image (-1 when it cannot be read or is not grey).
int GreyAt(const std::string& bytes, int x, int y) {
  // GDALOpen recognises no format until drivers are registered, so this comes before the first
  // open.
  QzRegisterGdalDrivers();
  // A fresh name for each call keeps one image from being taken for another under the same
  // in-memory path.
  static int counter = 0;
  const std::string path = "/vsimem/wms-dimension-test-" + std::to_string(++counter);
  // FALSE leaves the buffer with the caller: GDAL reads the string's own bytes without copying or
  // freeing them, so the in-memory file must be unlinked before the string goes away. The cast is
  // there because the function takes a non-const pointer.
  VSILFILE* file = VSIFileFromMemBuffer(path.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                        bytes.size(), FALSE);
  if (!file) return -1;
  // Closing the handle does not remove the file; it stays reachable by name for GDALOpen.
  VSIFCloseL(file);
  int grey = -1;
  if (GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly)) {
    int rgb[3] = {-1, -1, -1};
    // In a paletted image the band holds indexes, not colours, so a lone band is looked up in its
    // colour table when it has one.
    GDALColorTableH table = GDALGetRasterCount(ds) == 1 ? GDALGetRasterColorTable(GDALGetRasterBand(ds, 1)) : nullptr;
    for (int b = 1; b <= std::min(3, GDALGetRasterCount(ds)); ++b) {
      int value = -1;
      // A failed read, for instance of a pixel outside the image, leaves -1 in this channel and
      // the later ones. The channels are then either unequal or all -1, and both end in the result
      // -1.
      if (GDALRasterIO(GDALGetRasterBand(ds, b), GF_Read, x, y, 1, 1, &value, 1, 1, GDT_Int32, 0, 0) != CE_None) break;
      if (table) {
        const GDALColorEntry* entry = GDALGetColorEntry(table, value);
        if (entry) rgb[0] = entry->c1, rgb[1] = entry->c2, rgb[2] = entry->c3;
      } else {
        rgb[b - 1] = value;
        // A single grey band stands for all three channels; otherwise the other two would stay -1
        // and the pixel would not count as grey.
        if (GDALGetRasterCount(ds) < 3) rgb[1] = rgb[2] = value;
      }
    }
    if (rgb[0] == rgb[1] && rgb[1] == rgb[2]) grey = rgb[0];
    GDALClose(ds);
  }
  VSIUnlink(path.c_str());
  return grey;
}

// Two layers over a copy of the multidimensional sample and one over the relief, which has no
// dimensions; paths are absolute, the document lives in a temporary folder.
std::string ThreeLayerDocument(const fs::path& depths) {
  const std::string samples = test::SamplesDir().string(), nc = depths.string();
  std::string layers, names;
  const struct {
    const char* name;
    std::string connection;
  } rasters[] = {
      {"Temperature", R"("workspaceConnectionString": "DATABASE=)" + nc + R"(", "dataset": "temperature")"},
      {"Deep", R"("workspaceConnectionString": "DATABASE=)" + nc + R"(", "dataset": "temperature")"},
      {"Relief", R"("workspaceConnectionString": "DATABASE=)" + samples + R"(", "dataset": "relief.tif")"},
  };
  // Layer ids follow the table's order: Temperature is 0, Deep 1 and Relief 2. The snapshot tests
  // address the layers by these numbers, so reordering the table would break them.
  int id = 0;
  for (const auto& r : rasters) {
    // The map's layer list and the layer's own definition are tied by this string, so both must be
    // built from the same value.
    const std::string uri = std::string("CIMPATH=three/") + r.name + ".json";
    names += std::string(id ? ", " : "") + "\"" + uri + "\"";
    layers += std::string(id ? ", " : "") + R"({"type": "CIMRasterLayer", "name": ")" + r.name + R"(", "uRI": ")" + uri +
              R"(", "visibility": true, "serviceLayerID": )" + std::to_string(id) +
              R"(, "dataConnection": {"type": "CIMStandardDataConnection", "workspaceFactory": 5, )" + r.connection +
              "}}";
    ++id;
  }
  return R"({"type": "CIMMapDocument", "name": "Three", "version": "3.1.0",
  "documentInfo": {"type": "CIMDocumentInfo", "title": "Three rasters", "defaultMapName": "Depths"},
  "mapDefinitions": [{"type": "CIMMap", "name": "Depths", "uRI": "CIMPATH=three/map.json", "mapType": 0, "layers": [)" +
         names + R"(], "spatialReference": {"wkid": 4326},
  "defaultExtent": {"xmin": -180, "ymin": -90, "xmax": 180, "ymax": 90, "spatialReference": {"wkid": 4326}}}],
  "layerDefinitions": [)" + layers + "]}";
}

// Installs and starts the service afresh for each test, so one that damages a connection or
// deletes its data cannot affect the next. Derived fixtures change only the document.
class WMSDimensionFiltersTest : public ::testing::Test {
 protected:
  // The sample document, or the one a test writes into its folder.
  virtual fs::path Document() { return test::SamplesDir() / "depths.msd"; }
  // Document is called here and not in a constructor, where a virtual call would not reach the
  // derived fixture's override.
  void SetUp() override {
    wms_test::RegisterServiceClasses();
    wms_test::InstallService(L"Depths", Document(), dir_.Path(), {}, false);
    wms_test::StartService(host_, L"Depths", wms_);
  }
  void TearDown() override {
    host_.Shutdown();
    QzInstallHostConfiguration(nullptr);
  }
  std::string Request(const std::wstring& query, const wchar_t* allowed = L"") {
    return wms_test::Request(wms_.get(), query, allowed).body;
  }
  // The layer's connection string and the raster it draws, as the service holds them.
  std::wstring LayerState() {
    ComPtr<IUnknown> layer;
    ComPtr<ICIMDataConnection> connection;
    const std::wstring missing = wms_test::LayerConnection(host_, L"Depths", layer, connection);
    // The reason for a failed lookup is returned as the state, so it shows up in the message of a
    // failed comparison.
    if (!missing.empty()) return missing;
    BString text, raster;
    connection->get_WorkspaceConnectionString(text.Out());
    // The raster is asked of the layer itself, not read from the connection text, so the state
    // covers both the stored string and what the layer has open.
    layer.As<IMERasterLayer>()->get_RasterName(raster.Out());
    // The raster is cut to its file name, while the connection text is kept whole. The separator
    // is also what AFailedRestoreIsReported splits on.
    return std::wstring(text.c_str()) + L" | " + fs::path(raster.c_str()).filename().wstring();
  }
  void ExpectValid(const std::string& version, const std::string& text) {
    wms_test::ExpectValidCapabilities(wms_.get(), dir_.Path(), version, text);
  }

  test::TempDir dir_{"wms-dimensions"};
  ServerObjectHost host_;
  ComPtr<IWMSServer> wms_;
};

// 36 x 18 pixels over 360 x 180 degrees make each pixel 10 degrees wide and high. Version and
// reference system are missing on purpose; each query appends its own, starting with an ampersand.
const std::wstring kMap =
    L"request=GetMap&layers=Temperature&styles=&format=image/png&width=36&height=18&bbox=-180,-90,180,90";

// Each slice holds 40 + 60 x depth index + 20 x time index (samples/README.md); the pixel
// at (3, 3) lies off the equator's row.
TEST_F(WMSDimensionFiltersTest, SlicesAreDrawnAsTheDataSay) {
  const std::wstring initial = LayerState();
  // Makes sure the starting state is a real connection. If it were a lookup error, the comparisons
  // after each request could pass on two equal error texts.
  EXPECT_NE(std::wstring::npos, initial.find(L"depths.nc | depths.nc")) << ole::ToUtf8(initial);
  // With both dimensions given the offsets add up: depth 20 has index 2 and February has index 1,
  // so the pixel is 40 + 120 + 20 = 180. A request without dimensions draws index 0 of both, which
  // is 40.
  const struct {
    std::wstring query;
    int grey;           // -1: an exception report
    const char* error;  // in the report
  } cases[] = {
      {L"&version=1.1.1&srs=EPSG:4326", 40, nullptr},
      {L"&version=1.1.1&srs=EPSG:4326&dim_depth=10", 100, nullptr},
      {L"&version=1.3.0&crs=CRS:84&DIM_DEPTH=20", 160, nullptr},
      // Snapped to the source's values: 10.0004 stays near 10, 19.99 becomes 20.
      {L"&version=1.1.1&srs=EPSG:4326&dim_depth=10.0004", 100, nullptr},
      {L"&version=1.1.1&srs=EPSG:4326&dim_depth=19.99", 160, nullptr},
      {L"&version=1.1.1&srs=EPSG:4326&dim_time=2020-02-01T00:00:00Z", 60, nullptr},
      {L"&version=1.1.1&srs=EPSG:4326&dim_time=2020-02-01T00:00:00Z&dim_depth=20", 180, nullptr},
      // A dimension no layer has leaves the drawing alone.
      {L"&version=1.1.1&srs=EPSG:4326&dim_salinity=3", 40, nullptr},
      // Values the source does not hold, within no tolerance of one.
      {L"&version=1.1.1&srs=EPSG:4326&dim_depth=15", -1, "InvalidDimensionValue"},
      {L"&version=1.1.1&srs=EPSG:4326&dim_depth=-5", -1, "Invalid dimension value specified in the request."},
      {L"&version=1.1.1&srs=EPSG:4326&dim_depth=ten", -1, "InvalidDimensionValue"},
      {L"&version=1.1.1&srs=EPSG:4326&dim_depth=10;DATABASE=/etc", -1, "InvalidDimensionValue"},
      {L"&version=1.1.1&srs=EPSG:4326&dim_time=2020-02-01", -1, "InvalidDimensionValue"},
      {L"&version=1.1.1&srs=EPSG:4326&dim_depth=10&dim_time=2021-01-01T00:00:00Z", -1, "InvalidDimensionValue"},
  };
  for (const auto& c : cases) {
    const std::string body = Request(kMap + c.query);
    if (c.grey >= 0) {
      EXPECT_EQ(c.grey, GreyAt(body, 3, 3)) << ole::ToUtf8(c.query);
      // Row 9 covers 0 to -10 degrees and holds 10 more than the rest of the slice. Checking it as
      // well shows that the picture is in the right place and not one flat colour.
      EXPECT_EQ(c.grey + 10, GreyAt(body, 3, 9)) << ole::ToUtf8(c.query);  // the equator's row
    } else {
      EXPECT_NE(std::string::npos, body.find(c.error)) << ole::ToUtf8(c.query) << "\n" << body;
    }
    // The shared connection is the document's again, whatever the request gave.
    EXPECT_EQ(initial, LayerState()) << ole::ToUtf8(c.query);
  }
}

TEST_F(WMSDimensionFiltersTest, FeatureInfoPutsTheConnectionBack) {
  const std::wstring initial = LayerState();
  // One value the source holds and one it does not, so the connection is checked after an accepted
  // filter and after a rejected one. The answers themselves are not looked at.
  for (const wchar_t* dims : {L"&dim_depth=10", L"&dim_depth=15"}) {
    Request(L"request=GetFeatureInfo&version=1.1.1&layers=Temperature&query_layers=Temperature&styles=&srs=EPSG:4326"
            L"&bbox=-180,-90,180,90&width=36&height=18&x=3&y=3&info_format=text/xml" +
            std::wstring(dims));
    EXPECT_EQ(initial, LayerState()) << ole::ToUtf8(dims);
  }
}

// In 1.1.1 the Dimension element only declares name and units, and the values follow in an Extent;
// 1.3.0 puts them into the Dimension itself. The source's depth appears under the name elevation,
// with its units.
TEST_F(WMSDimensionFiltersTest, CapabilitiesListTheSourcesDimensionsAndValidate) {
  const struct {
    const char* version;
    std::vector<std::string> expected;
  } cases[] = {
      {"1.1.1",
       {"<Dimension name=\"time\" units=\"ISO8601\" /><Dimension name=\"elevation\" units=\"m\" />",
        "<Extent name=\"time\">2020-01-01T00:00:00Z,2020-02-01T00:00:00Z</Extent><Extent name=\"elevation\">0,10,20</Extent>"}},
      {"1.3.0",
       {"<Dimension name=\"time\" units=\"ISO8601\">2020-01-01T00:00:00Z,2020-02-01T00:00:00Z</Dimension>"
        "<Dimension name=\"elevation\" units=\"m\">0,10,20</Dimension>"}},
  };
  // Without legends: the legend of a raster layer measures 0 x 0, which the 1.3.0 schema
  // does not take as a size.
  const wchar_t* allowed = L"GetCapabilities,GetMap,GetFeatureInfo,GetStyles";
  for (const auto& c : cases) {
    const std::string text =
        Request(L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=" + ole::FromUtf8(c.version), allowed);
    // The fragments are compared as literal text, so the order of time before elevation and the
    // spacing inside the tags count too.
    for (const std::string& part : c.expected) EXPECT_NE(std::string::npos, text.find(part)) << c.version << "\n" << text;
    ExpectValid(c.version, text);
  }
  // 1.0.0 has no data-source dimensions.
  EXPECT_EQ(std::string::npos, Request(L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=1.0.0").find("elevation"));
}

// A raster layer's legend has no rows; its URL announces the one-pixel picture that
// GetLegendGraphic draws, which the 1.3.0 schema takes as a size.
TEST_F(WMSDimensionFiltersTest, ARasterLayersLegendURLGivesItsPicturesSize) {
  for (const char* version : {"1.1.1", "1.3.0"}) {
    const std::string text = Request(L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=" + ole::FromUtf8(version));
    EXPECT_NE(std::string::npos, text.find("<LegendURL width=\"1\" height=\"1\">")) << version << "\n" << text;
    EXPECT_EQ(std::string::npos, text.find("width=\"0\"")) << version;
    ExpectValid(version, text);
  }
  const std::string picture = Request(L"request=GetLegendGraphic&version=1.3.0&format=image/png&layer=Temperature");
  // Searching backwards from position 0 can match only at the start, so this is a test for the PNG
  // signature as a prefix.
  ASSERT_EQ(0u, picture.rfind("\x89PNG", 0)) << picture;
  QzRegisterGdalDrivers();
  const std::string path = "/vsimem/wms-raster-legend.png";
  // The in-memory file uses the bytes of picture directly, so picture has to live until the unlink
  // below.
  VSILFILE* file = VSIFileFromMemBuffer(path.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(picture.data())),
                                        picture.size(), FALSE);
  ASSERT_TRUE(file);
  VSIFCloseL(file);
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  ASSERT_TRUE(ds);
  EXPECT_EQ(1, GDALGetRasterXSize(ds));
  EXPECT_EQ(1, GDALGetRasterYSize(ds));
  GDALClose(ds);
  VSIUnlink(path.c_str());
}

// Works on a private copy of the sample data, which its tests may delete to make a reconnection
// fail without touching the shared samples.
class WMSDimensionFiltersThreeLayersTest : public WMSDimensionFiltersTest {
 protected:
  // SetUp calls this before installing the service, so the copy exists by the time the document
  // that names it is opened.
  fs::path Document() override {
    fs::copy_file(test::SamplesDir() / "depths.nc", Depths(), fs::copy_options::overwrite_existing);
    const fs::path file = dir_.Path() / "three.msd";
    std::ofstream(file, std::ios::binary) << ThreeLayerDocument(Depths());
    return file;
  }
  fs::path Depths() { return dir_.Path() / "depths.nc"; }
};

// A source whose depth axis names its bounds (CF): each depth stands for an interval.
// Written as netCDF from a multidimensional VRT by GDAL.
class WMSDimensionRangesTest : public WMSDimensionFiltersTest {
 protected:
  fs::path Document() override {
    const fs::path vrt = dir_.Path() / "bounded.vrt", nc = dir_.Path() / "bounded.nc";
    // The array must be called temperature, since that is the dataset name ThreeLayerDocument
    // writes. Its slices hold 40, 100 and 160 for depths 0, 10 and 20, the same greys as the
    // sample's first time step.
    std::ofstream(vrt, std::ios::binary) << R"(<VRTDataset><Group name="/">
  <Dimension name="depth" type="VERTICAL" size="3" indexingVariable="depth"/>
  <Dimension name="nv" size="2"/>
  <Dimension name="lat" type="HORIZONTAL_Y" direction="NORTH" size="2" indexingVariable="lat"/>
  <Dimension name="lon" type="HORIZONTAL_X" direction="EAST" size="2" indexingVariable="lon"/>
  <Array name="depth"><DataType>Float64</DataType><DimensionRef ref="depth"/><InlineValues>0 10 20</InlineValues>
    <Attribute name="units"><DataType>String</DataType><Value>m</Value></Attribute>
    <Attribute name="positive"><DataType>String</DataType><Value>down</Value></Attribute>
    <Attribute name="bounds"><DataType>String</DataType><Value>depth_bnds</Value></Attribute></Array>
  <Array name="depth_bnds"><DataType>Float64</DataType><DimensionRef ref="depth"/><DimensionRef ref="nv"/>
    <InlineValues>0 5 5 15 15 25</InlineValues></Array>
  <Array name="lat"><DataType>Float64</DataType><DimensionRef ref="lat"/><InlineValues>45 -45</InlineValues>
    <Attribute name="units"><DataType>String</DataType><Value>degrees_north</Value></Attribute></Array>
  <Array name="lon"><DataType>Float64</DataType><DimensionRef ref="lon"/><InlineValues>-90 90</InlineValues>
    <Attribute name="units"><DataType>String</DataType><Value>degrees_east</Value></Attribute></Array>
  <Array name="temperature"><DataType>Byte</DataType><DimensionRef ref="depth"/><DimensionRef ref="lat"/>
    <DimensionRef ref="lon"/><SRS dataAxisToSRSAxisMapping="2,1">EPSG:4326</SRS>
    <InlineValues>40 40 40 40 100 100 100 100 160 160 160 160</InlineValues></Array>
</Group></VRTDataset>)";
    QzRegisterGdalDrivers();
    // The multidimensional flag is needed to open the file as groups and arrays; a classic raster
    // open would not give GDALMultiDimTranslate what it works on.
    GDALDatasetH source = GDALOpenEx(vrt.string().c_str(), GDAL_OF_MULTIDIM_RASTER, nullptr, nullptr, nullptr);
    // This method returns a value, so the fatal ASSERT macros, which return void, cannot be used.
    // The null checks below let it go on after a failure instead.
    EXPECT_TRUE(source);
    // GDAL takes the options as a null-terminated list of char pointers, hence the casts and the
    // closing nullptr.
    char* argv[] = {const_cast<char*>("-of"), const_cast<char*>("netCDF"), nullptr};
    GDALMultiDimTranslateOptions* options = GDALMultiDimTranslateOptionsNew(argv, nullptr);
    int usageError = 0;
    GDALDatasetH written =
        source ? GDALMultiDimTranslate(nc.string().c_str(), nullptr, 1, &source, options, &usageError) : nullptr;
    EXPECT_TRUE(written);
    // Closing the dataset is what completes the netCDF file on disk, so it must happen before the
    // service opens it.
    if (written) GDALClose(written);
    GDALMultiDimTranslateOptionsFree(options);
    if (source) GDALClose(source);
    const fs::path file = dir_.Path() / "bounded.msd";
    std::ofstream(file, std::ios::binary) << ThreeLayerDocument(nc);
    return file;
  }
};

// The capabilities write each depth as its interval, and the bounds are no variable of
// their own; a GetMap still selects the slice of a depth.
TEST_F(WMSDimensionRangesTest, ADimensionWithBoundsIsListedAsRanges) {
  const wchar_t* allowed = L"GetCapabilities,GetMap,GetFeatureInfo,GetStyles";
  const struct {
    const char* version;
    const char* expected;
  } cases[] = {
      {"1.3.0", "<Dimension name=\"elevation\" units=\"m\">0 - 5,10 - 15,20 - 25</Dimension>"},
      {"1.1.1", "<Extent name=\"elevation\">0 - 5,10 - 15,20 - 25</Extent>"},
  };
  for (const auto& c : cases) {
    const std::string text =
        Request(L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=" + ole::FromUtf8(c.version), allowed);
    EXPECT_NE(std::string::npos, text.find(c.expected)) << c.version << "\n" << text;
    // nv is the helper dimension that pairs the two bounds. The check is for these two letters
    // anywhere in the document, so a name or title containing them would fail it as well.
    EXPECT_EQ(std::string::npos, text.find("nv")) << c.version << "\n" << text;
    ExpectValid(c.version, text);
  }
  // Greys of the slices: 40 + 60 x 2 = 160 for depth 20 and 40 + 60 x 1 = 100 for depth 10.
  EXPECT_EQ(160, GreyAt(Request(kMap + L"&version=1.3.0&crs=CRS:84&dim_depth=20"), 3, 3));
  EXPECT_EQ(100, GreyAt(Request(kMap + L"&version=1.3.0&crs=CRS:84&dim_depth=10"), 3, 3));
}

// A failed restore tells the extension, which then asks the host to retire its object; a
// sound one does not.
TEST_F(WMSDimensionFiltersThreeLayersTest, AFailedRestoreRetiresTheObject) {
  ComPtr<IMapServer> server = ComPtr<IUnknown>(host_.Object()).As<IMapServer>();
  auto* extension = static_cast<WMSServerX*>(wms_.get());
  ComPtr<IServerObjectRetirement> retirement = ComPtr<IWMSServer>(wms_).As<IServerObjectRetirement>();
  ASSERT_TRUE(retirement);
  // Starts as true, so the false expected below must have been written by get_MustRetire.
  VARIANT_BOOL retire = VARIANT_TRUE;
  // An ordinary filtered request changes the connection and puts it back; that successful restore
  // must not ask for retirement.
  Request(kMap + L"&version=1.1.1&srs=EPSG:4326&dim_depth=10");
  ASSERT_EQ(S_OK, retirement->get_MustRetire(&retire));
  EXPECT_EQ(VARIANT_FALSE, retire);
  EXPECT_FALSE(host_.MustRetire());
  int failures = 0;
  {
    // The snapshot restores when the block ends. The callback counts the failures and passes them
    // on to the extension, so the test sees both the report and its effect on the host.
    DataConnectionSnapshot snapshot({0}, server, nullptr, L"Depths", true, nullptr, [&] {
      ++failures;
      extension->MarkRestoreFailed();
    });
    WMSErrorList errors;
    WMSDimensionMap dimensions;
    dimensions[L"depth"].insert(L"10");
    // Moves the layer off its original connection, so that the snapshot has something to put back.
    ApplyDimensionFilters({0}, dimensions, server, L"Depths", errors);
    // The data must disappear after the filter is applied and before the block closes: the filter
    // needs the file, and the restore has to fail for lack of it.
    fs::remove(Depths());
  }
  EXPECT_EQ(1, failures);
  ASSERT_EQ(S_OK, retirement->get_MustRetire(&retire));
  EXPECT_EQ(VARIANT_TRUE, retire);
  EXPECT_TRUE(host_.MustRetire());
}

// A connection that cannot be taken up again is reported, not passed over; the text of the
// connection is put back all the same.
TEST_F(WMSDimensionFiltersThreeLayersTest, AFailedRestoreIsReported) {
  ComPtr<IMapServer> server = ComPtr<IUnknown>(host_.Object()).As<IMapServer>();
  ASSERT_TRUE(server);
  const std::wstring initial = LayerState();
  {
    // Nothing is changed between taking and restoring this snapshot, so Restore has to succeed. It
    // covers a layer with dimensions and one without, and both count towards the size.
    DataConnectionSnapshot unchanged({0, 2}, server, nullptr, L"Depths", true);
    EXPECT_EQ(2u, unchanged.size());
    EXPECT_TRUE(unchanged.Restore());
  }
  DataConnectionSnapshot snapshot({0}, server, nullptr, L"Depths", true);
  WMSErrorList errors;
  WMSDimensionMap dimensions;
  dimensions[L"depth"].insert(L"10");
  // Called directly and not through a request, so no request handling puts the connection back
  // before the test does.
  ApplyDimensionFilters({0}, dimensions, server, L"Depths", errors);
  EXPECT_TRUE(errors.Empty());
  // Proves that the filter really altered the layer; without this the failing restore below might
  // have had nothing to do.
  EXPECT_NE(initial, LayerState());
  fs::remove(Depths());
  EXPECT_FALSE(snapshot.Restore());
  // Only the connection text before the separator is compared. Which raster the layer holds after
  // a failed reconnection is left open.
  EXPECT_EQ(initial.substr(0, initial.find(L" | ")), LayerState().substr(0, LayerState().find(L" | ")));
  // The file is still gone, yet the second call succeeds, because the first used up the snapshot
  // and nothing is left to restore.
  EXPECT_TRUE(snapshot.Restore());  // once only
}

// A value fails the request only when every requested layer rejects it; a layer whose
// source lacks the dimension is left alone.
TEST_F(WMSDimensionFiltersThreeLayersTest, OnlyEveryLayersRejectionFailsTheRequest) {
  const std::wstring initial = LayerState();
  // Depth 15 is not in the source. Next to Relief, which has no depth, Temperature's rejection
  // does not fail the request; Temperature and Deep together do. Relief alone is drawn as if the
  // value had not been given. The comma in styles gives each of two layers an empty style.
  const struct {
    const wchar_t* query;
    bool report;
  } cases[] = {
      {L"&layers=Relief,Temperature&styles=,&dim_depth=15", false},
      {L"&layers=Relief,Temperature&styles=,&dim_depth=10", false},
      {L"&layers=Temperature,Deep&styles=,&dim_depth=15", true},
      {L"&layers=Temperature,Deep&styles=,&dim_depth=10", false},
      {L"&layers=Relief&styles=&dim_depth=15", false},
  };
  for (const auto& c : cases) {
    const std::string body = Request(L"request=GetMap&format=image/png&width=36&height=18&bbox=-180,-90,180,90"
                                     L"&version=1.1.1&srs=EPSG:4326" +
                                     std::wstring(c.query));
    EXPECT_EQ(c.report, body.find("InvalidDimensionValue") != std::string::npos) << ole::ToUtf8(c.query) << body;
    // Exactly one outcome is accepted: an exception report without a picture, or a PNG without a
    // report.
    EXPECT_EQ(!c.report, body.rfind("\x89PNG", 0) == 0) << ole::ToUtf8(c.query);
    EXPECT_EQ(initial, LayerState()) << ole::ToUtf8(c.query);
  }
  // Two layers over the sample draw the slice asked for, the upper one on top.
  EXPECT_EQ(100, GreyAt(Request(L"request=GetMap&layers=Temperature,Deep&styles=,&format=image/png&width=36&height=18"
                                L"&bbox=-180,-90,180,90&version=1.1.1&srs=EPSG:4326&dim_depth=10"),
                        3, 3));
}

// Automation dates count days from 1899-12-30, so 43831 is 2020-01-01, and a time of midnight is
// left out of the text. Before day 0 the fraction still counts forward: -1.25 is one day back,
// 1899-12-29, plus a quarter day, 06:00. The calendar ends at 2958465, the last day of 9999, and
// starts at -657434; one day beyond either end gives the text <?>.
TEST(WMSDimensionConversion, DatesBecomeTextsAndTextsNumbers) {
  const struct {
    VARTYPE from;
    double date;           // for VT_DATE
    const wchar_t* text;   // for VT_BSTR
    VARTYPE to;
    HRESULT hr;
    const wchar_t* expected;  // the text, or the number written by to_wstring
  } cases[] = {
      {VT_DATE, 43831.0, nullptr, VT_BSTR, S_OK, L"2020-01-01"},
      {VT_DATE, 2958101.0 + 0.5208333333333334, nullptr, VT_BSTR, S_OK, L"9999-01-01 12:30:00"},
      {VT_DATE, 2958466.0, nullptr, VT_BSTR, S_OK, L"<?>"},
      {VT_DATE, -657435.0, nullptr, VT_BSTR, S_OK, L"<?>"},
      {VT_DATE, -1.25, nullptr, VT_BSTR, S_OK, L"1899-12-29 06:00:00"},
      {VT_DATE, -109206.0, nullptr, VT_BSTR, S_OK, L"1600-12-31"},
      {VT_BSTR, 0, L"19.99", VT_R8, S_OK, L"19.990000"},
      {VT_BSTR, 0, L"-5", VT_R8, S_OK, L"-5.000000"},
      {VT_BSTR, 0, L"ten", VT_R8, DISP_E_TYPEMISMATCH, nullptr},
  };
  for (const auto& c : cases) {
    VARIANT in, out;
    VariantInit(&in);
    // Both variants start out empty, so clearing them at the end of the loop is valid even when
    // the conversion failed and wrote no result.
    VariantInit(&out);
    in.vt = c.from;
    if (c.from == VT_DATE) in.date = c.date;
    else in.bstrVal = SysAllocString(c.text);
    EXPECT_EQ(c.hr, ConvertVariantValue(&out, &in, 0, c.to)) << c.date;
    if (c.expected && c.to == VT_BSTR) {
      EXPECT_EQ(VT_BSTR, out.vt);
      // bstrVal is read only when the variant really holds a string, since the expectation above
      // does not stop the test on a wrong type.
      EXPECT_EQ(std::wstring(c.expected), out.vt == VT_BSTR ? out.bstrVal : L"") << c.date;
    } else if (c.expected) {
      // to_wstring writes six decimals, so 19.99 is expected as 19.990000.
      EXPECT_EQ(std::wstring(c.expected), std::to_wstring(out.dblVal));
    }
    // Frees the strings: the input text allocated for this case and, for the date cases, the one
    // the conversion produced.
    VariantClear(&in);
    VariantClear(&out);
  }
  VARIANT any;
  VariantInit(&any);
  // A missing target and a missing source are both refused with an error code, not dereferenced.
  EXPECT_EQ(E_INVALIDARG, ConvertVariantValue(nullptr, &any, 0, VT_BSTR));
  EXPECT_EQ(E_INVALIDARG, ConvertVariantValue(&any, nullptr, 0, VT_BSTR));
}

}  // namespace
}  // namespace ovra
