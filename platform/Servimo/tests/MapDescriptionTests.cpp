// What map and layer descriptions ask of the drawing: scale, time, clipping, spatial
// filters, layer order, data sources, symbol scaling, rotation, projected extents and
// queries. The fixture writes a small GeoPackage and a document over it.
#include <gdal.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <proj.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ServimoTestSupport.h"
#include "TestSupport.h"

#include <Formix/OgrBridge.h>
#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGStreams.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/DynamicMapService.h>
#include <ole/numbers.h>
#include <Qzbase/GdalDrivers.h>

namespace {

// Equality allows each channel to differ by up to 2, so 255 matches 253 but not 252. The
// expectations on drawn colours go through this operator and so tolerate small rounding in
// blending or decoding. Because of the tolerance, equality is not transitive.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return std::abs(r - o.r) <= 2 && std::abs(g - o.g) <= 2 && std::abs(b - o.b) <= 2; }
};
// Lets a failed expectation print the channels as numbers, such as 255,0,0.
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

// These values have to agree with the colour texts that WriteDocument puts into the symbols;
// green, for instance, is "0, 160, 0" there. Changing a colour means changing both places.
constexpr Rgb kBackground{255, 255, 255}, kRed{255, 0, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0}, kGreen{0, 160, 0};
// Twenty degrees each way, so a 400 by 400 export shows 20 pixels per degree. The pixel distances
// in the clustering test depend on that ratio.
const WKSEnvelope kView{-10, -10, 10, 10};

// The text in `rgb` is pasted into the JSON array as it stands, so it must be three
// comma-separated numbers. The fourth value, 100, is added here and makes the fill opaque.
std::string Polygon(const char* rgb) {
  return std::string(R"({"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMSolidFill", "enable": true,)") +
         R"( "color": {"type": "CIMRGBColor", "values": [)" + rgb + ", 100]}}]}";
}
std::string Fill(const char* rgb) { return R"({"type": "CIMSymbolReference", "symbol": )" + Polygon(rgb) + "}"; }
// A square marker of `size` points filled with `rgb`.
std::string Marker(const char* rgb, int size) {
  // The ring covers the whole frame from -5 to 5, so the filled square is as large as the marker's
  // size. At 96 dpi a size of 10 points gives a side of 10 * 96 / 72 = 13.3 pixels.
  return std::string(R"({"type": "CIMSymbolReference", "symbol": {"type": "CIMPointSymbol", "symbolLayers": [)") +
         R"({"type": "CIMVectorMarker", "enable": true, "size": )" + std::to_string(size) +
         R"(, "frame": {"xmin": -5, "ymin": -5, "xmax": 5, "ymax": 5}, "markerGraphics": [{"type": "CIMMarkerGraphic",
         "geometry": {"rings": [[[-5, -5], [-5, 5], [5, 5], [5, -5], [-5, -5]]]}, "symbol": )" +
         Polygon(rgb) + "}]}]}}";
}

class Descriptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory.
    // Tests within one process reuse the same path one after another, which works because TearDown
    // removes it each time.
    dir_ = std::filesystem::temp_directory_path() / ("servimo_descriptions_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    QzRegisterGdalDrivers();
    // The GeoPackage driver must be registered before this call, which looks it up by name. An
    // ASSERT inside a helper ends only that helper, so the wrapper is what stops the set-up when
    // writing fails.
    ASSERT_NO_FATAL_FAILURE(WriteData());
    ASSERT_NO_FATAL_FAILURE(WriteDocument());
    servimotest::OpenFirstMap((dir_ / "gaps.msd").string(), document_, map_);
    ASSERT_TRUE(map_);
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    engine_->SetPhysicalOutputDirectory(dir_.wstring().c_str());
  }
  void TearDown() override {
    // Released in the reverse of the order in which SetUp built them: the engine was made from the
    // map and the map came from the document. The directory goes last, since it holds the data
    // file and is the engine's output directory.
    engine_.reset();
    map_ = nullptr;
    document_ = nullptr;
    std::filesystem::remove_all(dir_);
  }

  // The geometry carries no spatial reference; callers attach one or rely on the layer's. Text
  // that cannot be parsed leaves the pointer null.
  static std::unique_ptr<OGRGeometry> Wkt(const char* wkt) {
    OGRGeometry* g = nullptr;
    OGRGeometryFactory::createFromWkt(wkt, nullptr, &g);
    return std::unique_ptr<OGRGeometry>(g);
  }
  // Red and blue squares overlapping about the origin, dated events above them, two named
  // places, and a square in Arctic polar stereographic.
  void WriteData() {
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    ASSERT_TRUE(driver);
    std::unique_ptr<GDALDataset> ds(driver->Create((dir_ / "gaps.gpkg").string().c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    ASSERT_TRUE(ds);
    OGRSpatialReference wgs84, polar;
    wgs84.importFromEPSG(4326);
    polar.importFromEPSG(3995);
    // Creates one table and its features. An ASSERT in here returns from the lambda only, so
    // WriteData goes on to the next layer, but the failure is still recorded and the check in
    // SetUp then ends the test.
    auto layer = [&](const char* name, OGRwkbGeometryType type, OGRSpatialReference* sr,
                     const std::vector<std::pair<std::string, std::function<void(OGRFeature&)>>>& features) {
      OGRLayer* l = ds->CreateLayer(name, sr, type, nullptr);
      ASSERT_TRUE(l);
      // Each table gets both fields, whether or not its features fill them, so the same setters
      // and label expressions fit any of the layers.
      OGRFieldDefn label("name", OFTString), when("happened", OFTDateTime);
      ASSERT_EQ(OGRERR_NONE, l->CreateField(&label));
      ASSERT_EQ(OGRERR_NONE, l->CreateField(&when));
      for (const auto& [wkt, set] : features) {
        OGRFeature f(l->GetLayerDefn());
        // SetGeometryDirectly takes ownership, hence the release; the feature frees the geometry
        // when it goes out of scope.
        f.SetGeometryDirectly(Wkt(wkt.c_str()).release());
        // A null setter leaves both fields unset. That is how the fourth event comes to have no
        // date.
        if (set) set(f);
        ASSERT_EQ(OGRERR_NONE, l->CreateFeature(&f));
      }
    };
    layer("red", wkbPolygon, &wgs84, {{"POLYGON((-5 -5,-5 2,2 2,2 -5,-5 -5))", nullptr}});
    layer("blue", wkbPolygon, &wgs84, {{"POLYGON((-2 -2,-2 5,5 5,5 -2,-2 -2))", nullptr}});
    // The date is noon on the first of the month: dated(2020, 6) gives 2020-06-01 12:00:00. The
    // closing 0 leaves the time zone unknown, and the time tests depend on both the hour and the
    // missing zone.
    auto dated = [](int year, int month) { return [=](OGRFeature& f) { f.SetField("happened", year, month, 1, 12, 0, 0, 0); }; };
    layer("events", wkbPoint, &wgs84,
          {{"POINT(-6 7)", dated(2020, 1)}, {"POINT(0 7)", dated(2020, 6)}, {"POINT(6 7)", dated(2021, 1)}, {"POINT(8 -8)", nullptr}});
    // The place inside the polar view's curved top edge, and one far from it.
    polar.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // With this order x is the longitude and y the latitude; by its own definition EPSG:4326 puts
    // latitude first. Both references need the setting before the transformation is built from
    // them, or inside_ would come out with its coordinates swapped.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toGeographic(OGRCreateCoordinateTransformation(&polar, &wgs84));
    ASSERT_TRUE(toGeographic);
    // A point straight below the pole in the projection, 2,550 km from it. Transform overwrites x
    // and y in place with longitude and latitude.
    double x = 0, y = -2.55e6;
    ASSERT_TRUE(toGeographic->Transform(1, &x, &y));
    inside_ = WKSPoint{x, y};
    // Seventeen significant digits are enough to restore a double exactly, so the stored place and
    // inside_ are the same point.
    std::string insideWkt = "POINT(" + ole::FormatDouble(x, 'g', 17) + " " + ole::FormatDouble(y, 'g', 17) + ")";
    layer("places", wkbPoint, &wgs84,
          {{insideWkt, [](OGRFeature& f) { f.SetField("name", "Near"); }},
           {"POINT(150 -20)", [](OGRFeature& f) { f.SetField("name", "Far"); }}});
    // The middle of the top edge is 2,000 km from the pole but its corners are about 2,062 km
    // away, so the square reaches further north than any of its corners. The full extent test
    // relies on this bend.
    layer("polar", wkbPolygon, &polar, {{"POLYGON((-5e5 -3e6,-5e5 -2e6,5e5 -2e6,5e5 -3e6,-5e5 -3e6))", nullptr}});
  }

  void WriteDocument() {
    const std::string db = "DATABASE=" + (dir_ / "gaps.gpkg").string();
    // Builds one layer definition. The dataset name serves both as the table name and in the
    // layer's uRI, so it must match the paths in the map's layer list. `extra` is pasted in after
    // the renderer and therefore has to be empty or begin with a comma.
    auto layer = [&](const char* name, const char* dataset, const std::string& symbol, const char* extra) {
      return std::string(R"({"type": "CIMFeatureLayer", "name": ")") + name + R"(", "uRI": "CIMPATH=map/)" + dataset +
             R"(.json", "visibility": true, "featureTable": {"type": "CIMFeatureTable", "dataConnection": {"type":
             "CIMStandardDataConnection", "workspaceFactory": 4, "workspaceConnectionString": ")" + db +
             R"(", "dataset": ")" + dataset + R"(", "datasetType": 0}}, "renderer": {"type": "CIMSimpleRenderer", "symbol": )" +
             symbol + "}" + extra + "}";
    };
    const std::string labels = R"(, "labelVisibility": true, "labelClasses": [)" + LabelClass("[name]") + "]";
    // The layer list runs from top to bottom, so Red covers Blue where the squares overlap. The
    // reference scale of 1:10,000,000 is the base for the symbol and legend scaling tests, whose
    // expected sizes change with it.
    std::string text = R"({"type": "CIMMapDocument", "name": "Gaps", "version": "3.1.0", "mapDefinitions": [{"type": "CIMMap",
      "name": "Gaps", "uRI": "CIMPATH=map/map.json", "referenceScale": 10000000, "layers": ["CIMPATH=map/events.json",
      "CIMPATH=map/places.json", "CIMPATH=map/red.json", "CIMPATH=map/blue.json", "CIMPATH=map/polar.json"],
      "spatialReference": {"wkid": 4326}, "backgroundColor": {"type": "CIMRGBColor", "values": [255, 255, 255, 100]}}],
      "layerDefinitions": [)";
    // The temporary string behind c_str() lives until the end of the full statement, so the
    // pointer stays valid while the lambda copies the text.
    text += layer("Events", "events", Marker("0, 0, 0", 10),
                  (R"(, "timeDimension": {"type": "CIMTimeTableDefinition", "startTimeField": "happened", "useTime": true})"
                   R"(, "labelVisibility": true, "labelClasses": [)" + LabelClass("[happened]") + "]").c_str()) + ",";
    text += layer("Places", "places", Marker("0, 160, 0", 10), labels.c_str()) + ",";
    text += layer("Red", "red", Fill("255, 0, 0"), "") + ",";
    text += layer("Blue", "blue", Fill("0, 0, 255"), "") + ",";
    text += layer("Polar", "polar", Fill("0, 160, 0"), "") + "]}";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before SetUp opens the document.
    std::ofstream(dir_ / "gaps.msd") << text;
  }

  // A label class of black 8 point text of `expression`.
  static std::string LabelClass(const char* expression) {
    // The expression is placed between the quotes without escaping, so it must hold no quote or
    // backslash.
    return std::string(R"({"type": "CIMLabelClass", "name": "Names", "expression": ")") + expression +
           R"(", "visibility": true, "textSymbol": {"type": "CIMSymbolReference", "symbol": {"type": "CIMTextSymbol",
           "fontFamilyName": "DejaVu Sans", "height": 8, "symbol": {"type": "CIMPolygonSymbol", "symbolLayers": [{"type":
           "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor", "values": [0, 0, 0, 100]}}]}}}})";
  }
  long IdOf(const wchar_t* name) const { return servimotest::LayerId(*engine_, name); }
  // Shows only the named layers, labels off unless `labels`.
  void Only(std::initializer_list<const wchar_t*> names, bool labels = false) {
    // Each description is read, changed and applied back, so settings other than visibility and
    // labels survive. The result stays on the engine for the exports that follow. An empty list of
    // names hides every layer.
    for (long id : engine_->LayerIds()) {
      LayerDescription d;
      ASSERT_TRUE(engine_->QueryLayerDescription(id, d));
      d.visible = false;
      for (const wchar_t* name : names) d.visible = d.visible || id == IdOf(name);
      d.showLabels = labels;
      engine_->ApplyLayerDescription(d);
    }
  }
  static ComPtr<IUnknown> Reference(int epsg) {
    OGRSpatialReference sr;
    sr.importFromEPSG(epsg);
    ComPtr<ISpatialReference> reference;
    formix::CreateSpatialReference(&sr, &reference);
    return reference.As<IUnknown>();
  }
  // Coordinates are read in the given reference, WGS 84 by default, with x first as in the WKT
  // texts of the tests. The result is handed over as IUnknown, the type under which descriptions
  // carry geometries.
  static ComPtr<IUnknown> Geometry(const char* wkt, int epsg = 4326) {
    ComPtr<IGeometry> g;
    ComPtr<ISpatialReference> sr = Reference(epsg).As<ISpatialReference>();
    formix::CreateGeometry(Wkt(wkt), sr, &g);
    return g.As<IUnknown>();
  }

  // Exports `view` (the default view when null) and decodes it.
  void Export(CXMapView* view, int width, int height, _MapImageDef* result, double dpi = 96) {
    _ImageDescriptionDef image;
    image.formatCode = 5;
    image.width = width, image.height = height, image.dpi = dpi;
    ASSERT_EQ(S_OK, engine_->ExportMapImage(view, nullptr, image, result));
    std::unique_ptr<GDALDataset> ds(GDALDataset::Open(ole::ToUtf8(result->path.c_str()).c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(ds);
    // Pixel and At work on the latest export only, so the size is stored together with its pixels
    // and both are replaced on each call.
    w_ = width, h_ = height;
    rgb_.assign(size_t(width) * height * 3, 0);
    int bands[3] = {1, 2, 3};
    // The spacings of 3 bytes per pixel, width * 3 per row and 1 per band interleave the three
    // bands as R, G, B, which is the layout Pixel indexes. An alpha band, if the image has one, is
    // not read.
    ASSERT_EQ(CE_None, ds->RasterIO(GF_Read, 0, 0, width, height, rgb_.data(), width, height, GDT_Byte, 3, bands, 3,
                                    width * 3, 1, nullptr));
  }
  void Export(const MapDescription& map, int width = 400, int height = 400) {
    // The description is first made the engine's own; the null view passed below then makes the
    // export draw from it. The engine keeps it after the call.
    engine_->ApplyMapDescription(map);
    _MapImageDef result;
    Export(nullptr, width, height, &result);
  }
  // Exports `view` over kView (a request's view when `requestView`, else the map's
  // layers) after inserting the named layers' default descriptions, top first.
  void ExportInserted(bool requestView, const std::vector<const wchar_t*>& names, CXMapView& view) {
    // The view has to be initialised before it can take an extent or layers. Unlike the overload
    // above, this path gives the extent to the view and leaves the engine's map description as it
    // was.
    ASSERT_EQ(S_OK, view.Init(map_, engine_.get(), requestView));
    MapDescription map;
    map.extent = kView;
    view.ApplyMapDescription(map);
    for (const wchar_t* name : names) {
      LayerDescription d;
      ASSERT_TRUE(engine_->QueryDefaultLayerDescription(IdOf(name), d));
      // Position -1 appends, so the names end up in the view in the order of the list, with the
      // first on top.
      ASSERT_EQ(S_OK, view.InsertLayerDescription(d, -1, nullptr));
    }
    _MapImageDef result;
    Export(&view, 400, 400, &result);
  }
  Rgb Pixel(double px, double py) const {
    // The condition is written as a negation so that NaN coordinates, for which every comparison
    // is false, also return here instead of reaching the casts to an index.
    if (!(px >= 0 && py >= 0 && px < w_ && py < h_)) return Rgb{-1, -1, -1};
    const uint8_t* p = &rgb_[(size_t(py) * w_ + size_t(px)) * 3];
    return Rgb{p[0], p[1], p[2]};
  }
  // The colour at a map point of an unturned export of `e`.
  Rgb At(const WKSEnvelope& e, double x, double y) const {
    // Rows count downwards while map y grows upwards, hence YMax - y. On a 400 by 400 export of
    // kView the point (-4, -4) gives column 6 / 20 * 400 = 120 and row 14 / 20 * 400 = 280. `e`
    // must be the extent actually drawn, not merely the one asked for.
    return Pixel((x - e.XMin) / (e.XMax - e.XMin) * w_, (e.YMax - y) / (e.YMax - e.YMin) * h_);
  }

  std::filesystem::path dir_;
  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  std::unique_ptr<DynamicMapService> engine_;
  // Pixels of the latest export, three bytes each, row by row from the top.
  std::vector<uint8_t> rgb_;
  int w_ = 0, h_ = 0;
  // Longitude and latitude of the place named Near, computed by WriteData.
  WKSPoint inside_;
};

TEST_F(Descriptions, ClipShowsTheBackgroundOutsideExceptForExcludedLayers) {
  Only({L"Red", L"Blue"});
  // The clip area is the half with x from 0 up. Each probe lies in one square only: (-4, -4) in
  // red and outside the clip, (1, -4) in red and inside it, (-1.5, 4) in blue and outside. The
  // last two cases exclude Blue once by its number and once by its uRI, and both must leave it
  // whole.
  struct Case {
    bool clip;
    std::vector<std::wstring> excluded;
    Rgb redOutside, redInside, blueOutside;
  } cases[] = {
      {false, {}, kRed, kRed, kBlue},
      {true, {}, kBackground, kRed, kBackground},
      {true, {std::to_wstring(IdOf(L"Blue"))}, kBackground, kRed, kBlue},
      {true, {L"CIMPATH=map/blue.json"}, kBackground, kRed, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.excluded.empty() ? "" : ole::ToUtf8(c.excluded[0]));
    MapDescription map;
    map.extent = kView;
    if (c.clip) map.clipGeometry = Geometry("POLYGON((0 -10,0 10,10 10,10 -10,0 -10))");
    ComPtr<IStringArray> keys;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_StringArray, nullptr, CLSCTX_ALL, IID_IStringArray, keys.OutVoid()));
    for (const auto& key : c.excluded) keys->Add(BString(key.c_str()));
    map.clipExcludedLayers = keys.As<IUnknown>();
    ASSERT_NO_FATAL_FAILURE(Export(map));
    EXPECT_EQ(c.redOutside, At(kView, -4, -4));
    EXPECT_EQ(c.redInside, At(kView, 1, -4));
    EXPECT_EQ(c.blueOutside, At(kView, -1.5, 4));
  }
  // A clip shape that is no area fails the export.
  MapDescription map;
  map.extent = kView;
  map.clipGeometry = Geometry("LINESTRING(0 0,1 1)");
  engine_->ApplyMapDescription(map);
  _ImageDescriptionDef image;
  _MapImageDef result;
  EXPECT_EQ(E_INVALIDARG, engine_->ExportMapImage(nullptr, nullptr, image, &result));
}

TEST_F(Descriptions, ScaleSetsTheExtentAroundTheCentre) {
  // Length of one degree along the WGS 84 equator, about 111,319.5 m. It converts the ground width
  // that a scale implies into the map's degrees.
  const double metersPerDegree = 6378137.0 * M_PI / 180.0;
  for (double dpi : {96.0, 192.0}) {
    SCOPED_TRACE(dpi);
    MapDescription map;
    map.extent = WKSEnvelope{-4, -2, 6, 2};  // centre (1, 0)
    map.scale = 20e6;
    engine_->ApplyMapDescription(map);
    _MapImageDef result;
    ASSERT_NO_FATAL_FAILURE(Export(nullptr, 400, 300, &result, dpi));
    ASSERT_TRUE(result.extent);
    WKSEnvelope e;
    result.extent->QueryCoords(&e.XMin, &e.YMin, &e.XMax, &e.YMax);
    // For 400 pixels at 96 dpi the image is 0.10583 m wide, which at 1:20,000,000 covers 2,116,667
    // m or about 19.01 degrees; at 192 dpi it is half that. The extent in the description is 10
    // degrees wide, so it supplies only the centre.
    const double width = map.scale * (400 / dpi * 0.0254) / metersPerDegree;
    EXPECT_NEAR(width, e.XMax - e.XMin, 1e-9 * width);
    EXPECT_NEAR(width * 300 / 400, e.YMax - e.YMin, 1e-9 * width);
    EXPECT_NEAR(1.0, (e.XMin + e.XMax) / 2, 1e-9);
    EXPECT_NEAR(0.0, (e.YMin + e.YMax) / 2, 1e-9);
    // The scale computed back from the extent drawn.
    MapDescription drawn;
    drawn.extent = e;
    _ImageDescriptionDef image;
    image.width = 400, image.height = 300, image.dpi = dpi;
    EXPECT_NEAR(map.scale, engine_->ComputeScale(drawn, image), 1e-6 * map.scale);
    EXPECT_NEAR(map.scale, result.scale, 1e-6 * map.scale);
  }
}

// Midnight at the start of the day. The result is null if the object cannot be created.
ComPtr<ITime> Date(int year, int month, int day) {
  ComPtr<ITime> t;
  QzCreateInstance(CLSID_Time, nullptr, CLSCTX_ALL, IID_ITime, t.OutVoid());
  if (t) t->SetDateTime(year, month, day, 0, 0, 0, 0);
  return t;
}

TEST_F(Descriptions, TimeDrawsOnlyTheFeaturesInTheWindow) {
  Only({L"Events"});
  ComPtr<ITimeExtent> spring;  // March to December 2020
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_TimeExtent, nullptr, CLSCTX_ALL, IID_ITimeExtent, spring.OutVoid()));
  ASSERT_EQ(S_OK, spring->SetExtent(Date(2020, 3, 1), Date(2020, 12, 31)));
  ComPtr<ITimeInstant> newYear;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_TimeInstant, nullptr, CLSCTX_ALL, IID_ITimeInstant, newYear.OutVoid()));
  ComPtr<ITime> instant = Date(2021, 1, 1);
  // Moves the instant from midnight to noon, the exact time of the third event; an instant matches
  // only a feature at that moment. The product is 43,200,000,000, too large for 32 bits, so the LL
  // suffix is needed.
  instant->AddMicroseconds(12LL * 3600 * 1000000);
  ASSERT_EQ(S_OK, newYear->put_Time(instant));
  ComPtr<ITimeExtent> open;  // from mid 2020 on
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_TimeExtent, nullptr, CLSCTX_ALL, IID_ITimeExtent, open.OutVoid()));
  // A null end leaves the window without an upper limit.
  ASSERT_EQ(S_OK, open->SetExtent(Date(2020, 5, 1), nullptr));
  // Cumulative drops the start of the window, so January 2020 joins June, while January 2021 stays
  // beyond the end. An offset of 8 months acts as if added to the feature times: January 2020
  // becomes September 2020 and falls in the window, June 2020 becomes February 2021 and drops out.
  // The undated event appears only where no time filter applies.
  struct Case {
    const char* name;
    ComPtr<IUnknown> time;
    bool useTime, cumulative;
    double offsetDays;
    bool drawn[4];  // January 2020, June 2020, January 2021, undated
  } cases[] = {
      {"no time", nullptr, true, false, 0, {true, true, true, true}},
      {"window", spring.As<IUnknown>(), true, false, 0, {false, true, false, false}},
      {"layer without time", spring.As<IUnknown>(), false, false, 0, {true, true, true, true}},
      {"instant", newYear.As<IUnknown>(), true, false, 0, {false, false, true, false}},
      {"open end", open.As<IUnknown>(), true, false, 0, {false, true, true, false}},
      {"cumulative", spring.As<IUnknown>(), true, true, 0, {true, true, false, false}},
      {"offset by 8 months", spring.As<IUnknown>(), true, false, 8, {true, false, false, false}},
  };
  LayerDescription events;
  ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Events"), events));
  EXPECT_TRUE(events.useTime);  // a layer with time uses the map's by default
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a copy of the untouched description, so neither an offset nor a flag
    // carries over from the case before.
    LayerDescription d = events;
    d.useTime = c.useTime;
    d.timeDataCumulative = c.cumulative;
    d.timeOffset = c.offsetDays;
    d.timeOffsetUnits = c.offsetDays ? 7 : 0;  // months
    engine_->ApplyLayerDescription(d);
    MapDescription map;
    map.extent = kView;
    map.timeValue = c.time;
    ASSERT_NO_FATAL_FAILURE(Export(map));
    const WKSPoint points[] = {{-6, 7}, {0, 7}, {6, 7}, {8, -8}};
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(c.drawn[i] ? kBlack : kBackground, At(kView, points[i].X, points[i].Y)) << i;
  }
}

// The event of June 2020 happened at noon in the layer's time zone, 03:00 UTC in Tokyo.
TEST_F(Descriptions, FeatureTimesAreTakenInTheLayersTimeZone) {
  Only({L"Events"});
  ComPtr<ICIMLayerDefinition> definition;
  ComPtr<ICIMTimeDimension> dimension;
  // The zone belongs to the layer's definition, not to its description. The test changes it there,
  // and the next export picks it up without a new layer description.
  ASSERT_EQ(S_OK, engine_->Layer(IdOf(L"Events"))->get_LayerDefinition(&definition));
  ASSERT_EQ(S_OK, definition->get_TimeDimension(&dimension));
  auto window = [](int fromHour, int toHour) {
    ComPtr<ITimeExtent> extent;
    QzCreateInstance(CLSID_TimeExtent, nullptr, CLSCTX_ALL, IID_ITimeExtent, extent.OutVoid());
    ComPtr<ITime> from = Date(2020, 6, 1), to = Date(2020, 6, 1);
    // The LL suffix widens the product before it can overflow: 13 hours are 46,800,000,000
    // microseconds.
    from->AddMicroseconds(fromHour * 3600LL * 1000000);
    to->AddMicroseconds(toHour * 3600LL * 1000000);
    if (extent) extent->SetExtent(from, to);
    return extent.As<IUnknown>();
  };
  struct Case {
    const wchar_t* zone;
    int fromHour, toHour;
    bool drawn;
  } cases[] = {
      {L"", 11, 13, true}, {L"", 2, 4, false},  // no zone: UTC
      {L"Asia/Tokyo", 11, 13, false}, {L"Asia/Tokyo", 2, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.zone) + " " + std::to_string(c.fromHour));
    ASSERT_EQ(S_OK, dimension->put_TimeZone(BString(c.zone)));
    MapDescription map;
    map.extent = kView;
    map.timeValue = window(c.fromHour, c.toHour);
    ASSERT_NO_FATAL_FAILURE(Export(map));
    EXPECT_EQ(c.drawn ? kBlack : kBackground, At(kView, 0, 7));
  }
  // A zone that names none fails the layer.
  ASSERT_EQ(S_OK, dimension->put_TimeZone(BString(L"Nowhere/Atlantis")));
  MapDescription map;
  map.extent = kView;
  map.timeValue = window(2, 4);
  engine_->ApplyMapDescription(map);
  _ImageDescriptionDef image;
  image.formatCode = 5;
  _MapImageDef result;
  // Setting the unknown zone succeeds; the failure appears only when the layer is drawn. Any
  // failing code is accepted here, not a particular one.
  EXPECT_TRUE(FAILED(engine_->ExportMapImage(nullptr, nullptr, image, &result)));
}

TEST_F(Descriptions, SpatialFiltersOfMapAndLayerSelectTheFeatures) {
  Only({L"Events"});
  // The box from -7 to 1 holds the events at -6 and 0. A pattern compares the feature first and
  // the box second: a point inside the box fits T*F**F***, whereas the box compared with the point
  // would not. Relation 0 selects like an intersection. Where both filters are set a feature must
  // pass both, which leaves only the event at 0.
  struct Case {
    const char* name;
    const char* layerFilter;
    int layerRelation;
    const char* mapFilter;
    bool drawn[3];
    const wchar_t* pattern = L"";  // relation 9's
  } cases[] = {
      {"none", nullptr, 0, nullptr, {true, true, true}},
      {"layer box, pattern of within", "POLYGON((-7 6,-7 8,1 8,1 6,-7 6))", 9, nullptr, {true, true, false}, L"T*F**F***"},
      {"layer box, pattern of disjoint", "POLYGON((-7 6,-7 8,1 8,1 6,-7 6))", 9, nullptr, {false, false, true}, L"FF*FF****"},
      {"layer box", "POLYGON((-1 6,-1 8,1 8,1 6,-1 6))", 1, nullptr, {false, true, false}},
      {"layer box, within", "POLYGON((-7 6,-7 8,1 8,1 6,-7 6))", 7, nullptr, {true, true, false}},
      {"layer box, undefined relation", "POLYGON((5 6,5 8,7 8,7 6,5 6))", 0, nullptr, {false, false, true}},
      {"map box", nullptr, 0, "POLYGON((-1 6,-1 8,10 8,10 6,-1 6))", {false, true, true}},
      {"both", "POLYGON((-7 6,-7 8,1 8,1 6,-7 6))", 1, "POLYGON((-1 6,-1 8,10 8,10 6,-1 6))", {false, true, false}},
  };
  LayerDescription events;
  ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Events"), events));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayerDescription d = events;
    if (c.layerFilter) d.spatialFilter = Geometry(c.layerFilter);
    d.spatialRelation = c.layerRelation;
    d.spatialRelationDescription = String(c.pattern);
    engine_->ApplyLayerDescription(d);
    MapDescription map;
    map.extent = kView;
    if (c.mapFilter) map.spatialFilter = Geometry(c.mapFilter);
    map.spatialRelation = 1;
    ASSERT_NO_FATAL_FAILURE(Export(map));
    const WKSPoint points[] = {{-6, 7}, {0, 7}, {6, 7}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.drawn[i] ? kBlack : kBackground, At(kView, points[i].X, points[i].Y)) << i;
  }
}

TEST_F(Descriptions, LayersDrawInTheRequestsOrder) {
  // In an ordinary view the inserted layers share out the places they already held between them.
  // Blue alone goes back to its own place below Red, so red still wins the overlap; only naming
  // both with Blue first turns them round.
  struct Case {
    std::vector<const wchar_t*> inserted;  // top first; the layers left out keep their places
    Rgb overlap;
  } cases[] = {{{}, kRed}, {{L"Red", L"Blue"}, kRed}, {{L"Blue", L"Red"}, kBlue}, {{L"Blue"}, kRed},
               {{L"Blue", L"Events", L"Red"}, kBlue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inserted.size());
    CXMapView view;
    ASSERT_NO_FATAL_FAILURE(ExportInserted(false, c.inserted, view));
    EXPECT_EQ(c.overlap, At(kView, 0, 0));
    // These two points lie in one square each, so their colours do not depend on the order. They
    // show that no layer got lost, even when nothing was inserted.
    EXPECT_EQ(kRed, At(kView, -4, -4));
    EXPECT_EQ(kBlue, At(kView, 4, 4));
  }
}

// A request's view draws exactly the layers inserted into it, top first as inserted.
TEST_F(Descriptions, RequestViewsDrawOnlyTheirInsertedLayers) {
  // The overlap probe is (0, 0), inside both squares. The other two lie in one square each and
  // show the background when that layer was not inserted, unlike in the ordinary view tested
  // above.
  struct Case {
    std::vector<const wchar_t*> inserted;
    Rgb overlap, red, blue;
  } cases[] = {{{}, kBackground, kBackground, kBackground},
               {{L"Blue"}, kBlue, kBackground, kBlue},
               {{L"Red"}, kRed, kRed, kBackground},
               {{L"Blue", L"Red"}, kBlue, kRed, kBlue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inserted.size());
    CXMapView view;
    ASSERT_NO_FATAL_FAILURE(ExportInserted(true, c.inserted, view));
    std::vector<CXViewLayer*> layers;
    view.GetViewLayers(nullptr, true, false, layers, 0.0);
    // A fatal check, because the loop below uses the positions of one list to index the other.
    ASSERT_EQ(c.inserted.size(), layers.size());
    for (size_t i = 0; i < layers.size(); ++i) EXPECT_EQ(IdOf(c.inserted[i]), layers[i]->Number());
    EXPECT_EQ(c.overlap, At(kView, 0, 0));
    EXPECT_EQ(c.red, At(kView, -4, -4));
    EXPECT_EQ(c.blue, At(kView, 4, 4));
  }
}

TEST_F(Descriptions, LayerDataSourceStandsInForItsOwn) {
  Only({L"Red"});
  LayerDescription red;
  ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Red"), red));
  ComPtr<IFeatureClass> blueData;
  // Blue itself is hidden by Only, so a colour at (4, 4) can come only from Red drawing the
  // borrowed data.
  ASSERT_EQ(S_OK, engine_->Layer(IdOf(L"Blue"))->get_FeatureClass(&blueData));
  red.dataSource = blueData.As<IUnknown>();
  engine_->ApplyLayerDescription(red);
  MapDescription map;
  map.extent = kView;
  ASSERT_NO_FATAL_FAILURE(Export(map));
  EXPECT_EQ(kRed, At(kView, 4, 4));  // the blue square, drawn with the red layer's symbol
  EXPECT_EQ(kBackground, At(kView, -4, -4));
}

TEST_F(Descriptions, SymbolsScaleWithTheReferenceScale) {
  Only({L"Events"});
  // At half the reference scale (10,000,000) the 10 point marker is drawn 20 points wide.
  for (bool scaled : {false, true}) {
    SCOPED_TRACE(scaled);
    LayerDescription d;
    ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Events"), d));
    d.scaleSymbols = scaled;
    engine_->ApplyLayerDescription(d);
    MapDescription map;
    // With a scale given, this extent supplies only the centre (0, 7). At 1:5,000,000 the 200
    // pixels span about 2.4 degrees, so the neighbouring events at -6 and 6 stay out of the
    // picture.
    map.extent = WKSEnvelope{-1, 6, 1, 8};
    map.scale = 5e6;
    engine_->ApplyMapDescription(map);
    _MapImageDef result;
    ASSERT_NO_FATAL_FAILURE(Export(nullptr, 200, 200, &result));
    WKSEnvelope e;
    result.extent->QueryCoords(&e.XMin, &e.YMin, &e.XMax, &e.YMax);
    std::vector<WKSPoint> in{{0, 7}}, out;
    _ImageDescriptionDef image;
    image.width = image.height = 200;
    ASSERT_EQ(S_OK, engine_->FromMapPoints(map, image, in, out));
    // This is 6.67 pixels. The probe at 1.5 times that, 10 pixels out, lies beyond the plain
    // marker but within the doubled one, whose half side is 13.33. The probe at 2.5 times, 16.67
    // pixels out, lies beyond both.
    const double halfWidth = 96.0 / 72.0 * 5;  // pixels of the unscaled marker's half side
    EXPECT_EQ(kBlack, Pixel(out[0].X, out[0].Y));
    EXPECT_EQ(scaled ? kBlack : kBackground, Pixel(out[0].X + 1.5 * halfWidth, out[0].Y));
    EXPECT_EQ(kBackground, Pixel(out[0].X + 2.5 * halfWidth, out[0].Y));
  }
}

TEST_F(Descriptions, PointConversionsFollowTheRotation) {
  MapDescription map;
  map.extent = WKSEnvelope{0, 0, 10, 5};
  map.rotation = 90;
  _ImageDescriptionDef image;
  image.width = 1000, image.height = 500;
  // Turned a quarter counter-clockwise, east points up and north left.
  std::vector<WKSPoint> in{{6, 2.5}, {5, 3}}, out;
  // The image has 100 pixels per map unit and its centre (5, 2.5) is at pixel (500, 250). The
  // first point is one unit east, which becomes 100 pixels up, at (500, 150). The second is half a
  // unit north and becomes 50 pixels left, at (450, 250).
  ASSERT_EQ(S_OK, engine_->FromMapPoints(map, image, in, out));
  EXPECT_NEAR(500, out[0].X, 1e-9);
  EXPECT_NEAR(150, out[0].Y, 1e-9);
  EXPECT_NEAR(450, out[1].X, 1e-9);
  EXPECT_NEAR(250, out[1].Y, 1e-9);
  for (double rotation : {30.0, -135.0}) {
    map.rotation = rotation;
    // Going there and back shows only that the two conversions are inverse to each other; both
    // could turn the wrong way and still pass. The direction is fixed by the quarter turn above
    // and by the export below.
    std::vector<WKSPoint> screen{{0, 0}, {123, 456}, {1000, 500}}, mapped, back;
    ASSERT_EQ(S_OK, engine_->ToMapPoints(map, image, screen, mapped));
    ASSERT_EQ(S_OK, engine_->FromMapPoints(map, image, mapped, back));
    for (size_t i = 0; i < screen.size(); ++i) {
      EXPECT_NEAR(screen[i].X, back[i].X, 1e-6);
      EXPECT_NEAR(screen[i].Y, back[i].Y, 1e-6);
    }
    // The rotation turns about the middle of the image, so the centre must stay put at any angle.
    WKSPoint centre;
    ASSERT_EQ(S_OK, engine_->ToMap(map, image, 500, 250, &centre));
    EXPECT_NEAR(5, centre.X, 1e-9);
    EXPECT_NEAR(2.5, centre.Y, 1e-9);
  }
  // The pixels the conversion names show the features there in a rotated export.
  Only({L"Red", L"Blue"});
  MapDescription view;
  view.extent = kView;
  view.rotation = 60;
  _ImageDescriptionDef square;
  square.width = square.height = 400;
  // One point only in red, one only in blue and one in neither. The furthest is 9.2 degrees from
  // the centre, about 184 pixels, so it stays within the 200 pixels to the nearest edge whatever
  // the rotation.
  std::vector<WKSPoint> features{{-4, -3}, {4, 3.5}, {-7, 6}}, pixels;
  ASSERT_EQ(S_OK, engine_->FromMapPoints(view, square, features, pixels));
  ASSERT_NO_FATAL_FAILURE(Export(view));
  EXPECT_EQ(kRed, Pixel(pixels[0].X, pixels[0].Y));
  EXPECT_EQ(kBlue, Pixel(pixels[1].X, pixels[1].Y));
  EXPECT_EQ(kBackground, Pixel(pixels[2].X, pixels[2].Y));
}

TEST_F(Descriptions, FullExtentJoinsTheLayersInTheMapsReference) {
  ComPtr<IEnvelope> full;
  ASSERT_EQ(S_OK, map_->get_FullExtent(&full));
  WKSEnvelope e;
  full->QueryCoords(&e.XMin, &e.YMin, &e.XMax, &e.YMax);
  // The polar square's bounds in WGS 84, by PROJ along densified edges (its top edge bends
  // north of its corners).
  PJ_CONTEXT* context = proj_context_create();
  PJ* raw = proj_create_crs_to_crs(context, "EPSG:3995", "EPSG:4326", nullptr);
  ASSERT_TRUE(raw);
  // Returns a new object that takes and gives x before y, so the raw one can be destroyed at once.
  // Without it the bounds would come back with latitude first.
  PJ* pj = proj_normalize_for_visualization(context, raw);
  proj_destroy(raw);
  ASSERT_TRUE(pj);
  double xmin, ymin, xmax, ymax;
  ASSERT_TRUE(proj_trans_bounds(context, pj, PJ_FWD, -5e5, -3e6, 5e5, -2e6, &xmin, &ymin, &xmax, &ymax, 21));
  proj_destroy(pj);
  proj_context_destroy(context);
  // Joined with the WGS 84 layers: squares, events and places.
  xmin = std::min({xmin, -6.0, inside_.X}), xmax = std::max({xmax, 150.0});
  // Each side has a known source. The polar square gives the west (about -14 degrees, at its upper
  // left corner) and the north; the place named Far gives the east at 150 and the south at -20.
  // The WGS 84 squares and the events lie inside these bounds.
  ymin = std::min({ymin, -20.0}), ymax = std::max({ymax, inside_.Y});
  EXPECT_NEAR(xmin, e.XMin, 1e-4);
  EXPECT_NEAR(ymin, e.YMin, 1e-4);
  EXPECT_NEAR(xmax, e.XMax, 1e-4);
  EXPECT_NEAR(ymax, e.YMax, 1e-4);
}

TEST_F(Descriptions, ProjectedLayersAreFoundByTheCurvedView) {
  Only({L"Places"}, true);
  // A view in Arctic polar stereographic: its top edge bends north of its corners.
  const WKSEnvelope polar{-1e6, -3.5e6, 1e6, -2.5e6};
  OGRSpatialReference from, to;
  from.importFromEPSG(3995);
  to.importFromEPSG(4326);
  from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&from, &to));
  // Only the lower left and upper right corners are converted, and Transform replaces them in
  // place.
  double x[] = {polar.XMin, polar.XMax}, y[] = {polar.YMin, polar.YMax};
  ASSERT_TRUE(ct->Transform(2, x, y));
  // Guards the premise of the test. The upper corners are about 2,693 km from the pole and the
  // place only 2,550 km, so it lies north of both; a search box made from the corners alone would
  // miss it.
  ASSERT_GT(inside_.Y, std::max(y[0], y[1]));  // outside the box of the two corners
  MapDescription map;
  map.extent = polar;
  map.spatialReference = Reference(3995);
  ASSERT_NO_FATAL_FAILURE(Export(map, 400, 200));
  // The view is 2,000 km by 1,000 km on 400 by 200 pixels, or 5 km per pixel. The place is 50 km
  // below the top edge and so 10 pixels down, far enough for its marker to fit.
  std::vector<WKSPoint> in{{0, -2.55e6}}, out;
  _ImageDescriptionDef image;
  image.width = 400, image.height = 200;
  ASSERT_EQ(S_OK, engine_->FromMapPoints(map, image, in, out));
  EXPECT_EQ(kGreen, Pixel(out[0].X, out[0].Y));
  // The far place is not even queried: no label was tried for it.
  bool near = false;
  for (const auto* records : {&engine_->LastLabels().placed, &engine_->LastLabels().dropped})
    for (const LabelRecord& r : *records) {
      // Both lists are searched, because a label that was tried but found no room still shows that
      // its feature was read. Finding Near proves that labelling ran at all; without it, the
      // absence of Far would mean nothing.
      EXPECT_NE("Far", r.text);
      near = near || r.text == "Near";
    }
  EXPECT_TRUE(near);
}

TEST_F(Descriptions, LegendPatchesScaleWithTheLayersSymbols) {
  IMELayer* layer = engine_->Layer(IdOf(L"Events"));
  ASSERT_TRUE(layer);
  std::vector<LegendGroupInfo> groups;
  ASSERT_TRUE(engine_->GetLegend(layer, &groups));
  // The 10 point marker is 13.3 pixels wide at 96 dpi; at half the reference scale 26.7.
  struct Case {
    // A scale of 0 means that none is given, and the marker keeps its plain size even with scaling
    // on. At 1:10,000,000, the reference scale itself, the factor is 1; at 1:20,000,000 it is one
    // half, which gives 6.7 pixels.
    bool scaleSymbols;
    double scale;
    bool wide;
  } cases[] = {{false, 5e6, false}, {true, 0, false}, {true, 1e7, false}, {true, 5e6, true}, {true, 2e7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    LayerDescription d;
    ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Events"), d));
    d.scaleSymbols = c.scaleSymbols;
    engine_->ApplyLayerDescription(d);
    _ImageDescriptionDef image;
    image.formatCode = 13;
    SIZE size{40, 30}, written{};
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid()));
    ASSERT_EQ(S_OK, engine_->CreateLegendPatch(layer, groups[0].classes[0], c.scale, &size, nullptr, nullptr, image,
                                               &written, 0, stream));
    EXPECT_EQ(40, written.cx);
    EXPECT_EQ(30, written.cy);
    std::string bytes;
    ASSERT_EQ(S_OK, KRG::ReadAll(stream, &bytes));
    std::unique_ptr<KRG::Image> decoded;
    ASSERT_EQ(S_OK, KRG::Image::Decode(bytes, &decoded));
    ASSERT_EQ(40, decoded->Width());
    auto opaqueBlack = [&](int x, int y) {
      // The stride is in bytes, so the row offset is added before the cast to 32-bit pixels. In
      // cairo's ARGB32 format alpha is the top byte, and 0xFF000000 is fully opaque black; a
      // partly covered edge pixel does not match.
      uint32_t p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(decoded->Surface()) +
                                                     y * cairo_image_surface_get_stride(decoded->Surface()))[x];
      return p == 0xFF000000u;
    };
    EXPECT_TRUE(opaqueBlack(20, 15));
    // Seen from the centre at x 20, the plain marker reaches 6.7 pixels to either side and the
    // doubled one 13.3. Ten pixels right and eleven left are therefore black only in the wide
    // case. Both sides are tested so that a marker drawn off centre fails.
    EXPECT_EQ(c.wide, opaqueBlack(20 + 10, 15));
    EXPECT_EQ(c.wide, opaqueBlack(20 - 11, 15));
    // Smaller than its size at twice the reference scale.
    EXPECT_EQ(c.scale != 2e7 || !c.scaleSymbols, opaqueBlack(20 + 5, 15));
  }
}

using servimotest::FromJson;

TEST_F(Descriptions, ClusterReductionDrawsNearPointsAsOne) {
  Only({L"Events"});
  // 100 points are 133 pixels: the events at x -6 and 0 (120 pixels apart) make one
  // cluster at x -3, drawn red; the others stay alone.
  auto cluster = [](const char* more) {
    // `more` stands before the renderer, so it must be empty or end with a comma. The disabled
    // variant writes "enabled" a second time and relies on the reader taking the later value.
    return FromJson(std::string(R"({"type": "CIMClusterFeatureReduction", "enabled": true, "clusterRadius": 100,)") +
                    more + R"( "renderer": {"type": "CIMSimpleRenderer", "symbol": )" + Marker("255, 0, 0", 10) + "}}");
  };
  // The view shows 20 degrees on 400 pixels, a scale of about 1:21,000,000. That is closer in than
  // 1:50,000,000, so a reduction with this clusterMaxScale no longer applies and the points are
  // drawn singly.
  struct Case {
    const char* name;
    ComPtr<IUnknown> reduction;
    // The event at 0 is 120 pixels from both its neighbours but joins only one cluster, the one
    // with -6. The event at 6 is then 180 pixels from the cluster's centre and 240 from its first
    // point, both over 133, and stays alone.
    Rgb left, middle, cluster, right;
  } cases[] = {
      {"none", nullptr, kBlack, kBlack, kBackground, kBlack},
      {"cluster", cluster(""), kBackground, kBackground, kRed, kBlack},
      {"disabled", cluster(R"( "enabled": false,)"), kBlack, kBlack, kBackground, kBlack},
      {"beyond its scale", cluster(R"( "clusterMaxScale": 50000000,)"), kBlack, kBlack, kBackground, kBlack},
  };
  LayerDescription events;
  ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Events"), events));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null reduction is intended only in the first case. Anywhere else it would mean that the
    // JSON was not read, and the cases expecting no clusters would pass without testing anything.
    if (c.name != std::string("none")) {
      ASSERT_TRUE(c.reduction);
    }
    LayerDescription d = events;
    d.featureReduction = c.reduction;
    engine_->ApplyLayerDescription(d);
    MapDescription map;
    map.extent = kView;
    ASSERT_NO_FATAL_FAILURE(Export(map));
    EXPECT_EQ(c.left, At(kView, -6, 7));
    EXPECT_EQ(c.middle, At(kView, 0, 7));
    EXPECT_EQ(c.cluster, At(kView, -3, 7));
    EXPECT_EQ(c.right, At(kView, 6, 7));
  }
  // The layer's own reduction draws without one in the description, and none under one
  // switched off.
  {
    ComPtr<ICIMLayerDefinition> definition;
    ASSERT_EQ(S_OK, engine_->Layer(IdOf(L"Events"))->get_LayerDefinition(&definition));
    ComPtr<ICIMGeoFeatureLayerDefinition> feature = definition.As<ICIMGeoFeatureLayerDefinition>();
    ASSERT_TRUE(feature);
    ComPtr<ICIMFeatureReduction> own = cluster("").As<ICIMFeatureReduction>();
    ASSERT_TRUE(own);
    // The reduction now sits on the layer's definition. A null in the description falls back to
    // it, while a reduction in the description replaces it even when disabled, so the points are
    // drawn singly.
    feature->putref_FeatureReduction(own.get());
    for (const bool off : {false, true}) {
      SCOPED_TRACE(off);
      LayerDescription d = events;
      d.featureReduction = off ? cluster(R"( "enabled": false,)") : nullptr;
      engine_->ApplyLayerDescription(d);
      MapDescription map;
      map.extent = kView;
      ASSERT_NO_FATAL_FAILURE(Export(map));
      EXPECT_EQ(off ? kBackground : kRed, At(kView, -3, 7));
      EXPECT_EQ(off ? kBlack : kBackground, At(kView, -6, 7));
    }
    // Takes the reduction off the definition again, so that what follows depends on the
    // description alone.
    feature->putref_FeatureReduction(nullptr);
  }
  // A lone point keeps the colour its visual variable gives it (its date, 44197.5 days,
  // two thirds of the way from red to blue); the cluster keeps the cluster symbol's.
  {
    LayerDescription varied = events;
    varied.featureReduction = cluster("");
    varied.renderer = FromJson(std::string(R"({"type": "CIMSimpleRenderer", "symbol": )") + Marker("0, 0, 0", 10) +
                               R"(, "visualVariables": [{"type": "CIMColorVisualVariable", "field": "happened",
                               "minValue": 44000, "maxValue": 44300, "colorRamp": {"type": "CIMLinearContinuousColorRamp",
                               "fromColor": {"type": "CIMRGBColor", "values": [255, 0, 0, 100]},
                               "toColor": {"type": "CIMRGBColor", "values": [0, 0, 255, 100]}}}]})");
    ASSERT_TRUE(varied.renderer);
    engine_->ApplyLayerDescription(varied);
    MapDescription map;
    map.extent = kView;
    ASSERT_NO_FATAL_FAILURE(Export(map));
    // The date counts days from the end of 1899, with .5 for noon. t is 197.5 / 300 = 0.658, which
    // gives a red of about 87 and a blue of about 168.
    const double t = (44197.5 - 44000) / 300;
    const Rgb lone = At(kView, 6, 7);
    EXPECT_NEAR(255 * (1 - t), lone.r, 2);
    EXPECT_NEAR(255 * t, lone.b, 2);
    EXPECT_EQ(kRed, At(kView, -3, 7));
  }
  // Binning cannot be drawn: the layer fails, and with it the only layer shown.
  LayerDescription d = events;
  d.featureReduction = FromJson(R"({"type": "CIMBinningFeatureReduction", "enabled": true, "binSize": 10})");
  // The binning reduction is read without trouble, so the error expected below comes from drawing
  // it and not from parsing.
  ASSERT_TRUE(d.featureReduction);
  engine_->ApplyLayerDescription(d);
  MapDescription map;
  map.extent = kView;
  engine_->ApplyMapDescription(map);
  _ImageDescriptionDef image;
  image.formatCode = 5;
  _MapImageDef result;
  EXPECT_EQ(E_NOTIMPL, engine_->ExportMapImage(nullptr, nullptr, image, &result));
}

TEST_F(Descriptions, ClusteredPointsShowTheirLabelsAndClustersTheirCount) {
  Only({L"Events"}, true);
  // The events at x -6 and 0 make one cluster; the one at 6 stays alone with its own
  // label (the fourth has no date, so no text). The image is wider than the view, at the
  // same scale, so that the date's text fits to the right of its point.
  const std::string reduction = std::string(R"({"type": "CIMClusterFeatureReduction", "enabled": true,)") +
                                R"( "clusterRadius": 100, "labelsVisibility": true, "labelClasses": [)" +
                                LabelClass("$feature.cluster_count") + R"(], "renderer": {"type": "CIMSimpleRenderer",)" +
                                R"( "symbol": )" + Marker("255, 0, 0", 10) + "}}";
  LayerDescription d;
  ASSERT_TRUE(engine_->QueryLayerDescription(IdOf(L"Events"), d));
  d.featureReduction = FromJson(reduction);
  ASSERT_TRUE(d.featureReduction);
  engine_->ApplyLayerDescription(d);
  MapDescription map;
  map.extent = kView;
  // Keeping the scale, 600 pixels show 30 degrees, from -15 to 15. The drawn extent is no longer
  // kView, so the checks use the pixel boxes of the labels instead of At.
  ASSERT_NO_FATAL_FAILURE(Export(map, 600, 400));
  // Each placed label's box holds dark text pixels of the image.
  auto darkIn = [&](const LabelRecord& r) {
    int dark = 0;
    for (int y = int(r.ymin); y <= int(r.ymax); ++y)
      for (int x = int(r.xmin); x <= int(r.xmax); ++x) {
        const Rgb p = Pixel(x, y);
        // Demanding low values in all three channels leaves out the white background and the red
        // cluster marker. A negative red marks a position outside the image, which is skipped.
        dark += p.r >= 0 && p.r < 100 && p.g < 100 && p.b < 100;
      }
    return dark;
  };
  std::vector<std::string> texts;
  for (const LabelRecord& r : engine_->LastLabels().placed) {
    texts.push_back(r.text);
    EXPECT_GT(darkIn(r), 5) << r.text;
  }
  ASSERT_EQ(2u, texts.size());
  // The order in which labels are placed is not assumed: whichever text is "2" counts as the
  // cluster's, and the other must be the date. If neither is, the second text is compared and the
  // check fails.
  EXPECT_EQ("2", texts[0] == "2" ? texts[0] : texts[1]);
  const std::string alone = texts[0] == "2" ? texts[1] : texts[0];
  EXPECT_EQ("2021-01-01 12:00:00", alone);  // the lone event's date as the label field reads it

  // Without cluster labels the cluster shows none; the lone point keeps its own.
  d.featureReduction = FromJson(std::string(R"({"type": "CIMClusterFeatureReduction", "enabled": true,)") +
                                R"( "clusterRadius": 100, "renderer": {"type": "CIMSimpleRenderer", "symbol": )" +
                                Marker("255, 0, 0", 10) + "}}");
  engine_->ApplyLayerDescription(d);
  ASSERT_NO_FATAL_FAILURE(Export(map, 600, 400));
  // The layer's own label class is still switched on but does not label the cluster in place of
  // the missing count. The size check is fatal because the next line reads the first entry.
  ASSERT_EQ(1u, engine_->LastLabels().placed.size());
  EXPECT_EQ("2021-01-01 12:00:00", engine_->LastLabels().placed[0].text);
}

}  // namespace
