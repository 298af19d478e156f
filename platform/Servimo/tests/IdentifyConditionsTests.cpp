// Identify finds what the view draws: the map's time window on time-enabled layers and
// the spatial filter of a layer's description select the rows, compared with OGR.
#include "SearchTestSupport.h"

#include <Formix/ClassIds.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/TimeObjects.h>
#include <Tabulon/GdbTypes.h>

namespace {

// `wkt` as a geometry in WGS 84.
void Wgs84Geometry(const std::string& wkt, ComPtr<IGeometry>& geometry) {
  OGRGeometry* g = nullptr;
  // A fatal assertion leaves only this helper, so the tests check HasFatalFailure() before they
  // use the geometry.
  ASSERT_EQ(OGRERR_NONE, OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &g));
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(4326);
  ComPtr<ISpatialReference> sr;
  ASSERT_EQ(S_OK, formix::CreateSpatialReference(&wgs84, &sr));
  ASSERT_EQ(S_OK, formix::CreateGeometry(std::unique_ptr<OGRGeometry>(g), sr, &geometry));
}

using searchtest::ResultIds;

class IdentifyConditionsTest : public searchtest::SampleCopy {
 protected:
  void SetUp() override {
    SampleCopy::SetUp();
    if (HasFatalFailure()) return;
    // Every second city founded in 2005, the others in 1990.
    engine_.reset();
    // Engine, map and document are all given up before the table is altered and opened anew
    // afterwards, so the layers under test are read from a GeoPackage that already has the new
    // column.
    map_.Reset();
    document_.Reset();
    GDALDatasetH ds = GDALOpenEx(gpkg_.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ds);
    // The parity of fid decides the date, which lets the tests name the expected rows by fid % 2
    // without reading the column.
    for (const char* sql : {"ALTER TABLE cities ADD COLUMN founded DATE",
                            "UPDATE cities SET founded = CASE WHEN fid % 2 = 0 THEN '2005-06-01' ELSE '1990-01-01' END"})
      GDALDatasetReleaseResultSet(ds, GDALDatasetExecuteSQL(ds, sql, nullptr, "SQLITE"));
    // Closing writes the changes out, so it has to come before the document is opened again.
    GDALClose(ds);
    servimotest::OpenFirstMap((dir_ / "countries.msd").string(), document_, map_);
    if (HasFatalFailure()) return;
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    ComPtr<ICIMLayerDefinition> definition;
    ASSERT_EQ(S_OK, engine_->Layer(cities_)->get_LayerDefinition(&definition));
    ComPtr<ICIMTimeDimension> time;
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_CIMTimeTableDefinition, nullptr, CLSCTX_ALL, IID_ICIMTimeDimension,
                                     time.OutVoid()));
    time->put_UseTime(VARIANT_TRUE);
    // With a start field and no end field each city stands for a single moment, not a span of
    // time.
    time->put_StartTimeField(L"founded");
    definition->putref_TimeDimension(time);
  }

  // The window runs from midnight on 1 January of one year to the same moment of the other.
  // Window(2000, 2010) holds 2005-06-01 and leaves out 1990-01-01. No city's date falls on an edge
  // of the windows used here, so the results don't depend on whether the ends count.
  ComPtr<IUnknown> Window(LONG fromYear, LONG toYear) {
    ComPtr<ITime> start, end;
    ComPtr<ITimeExtent> extent;
    EXPECT_EQ(S_OK, QzCreateInstance(CLSID_Time, nullptr, CLSCTX_ALL, IID_ITime, start.OutVoid()));
    EXPECT_EQ(S_OK, QzCreateInstance(CLSID_Time, nullptr, CLSCTX_ALL, IID_ITime, end.OutVoid()));
    EXPECT_EQ(S_OK, QzCreateInstance(CLSID_TimeExtent, nullptr, CLSCTX_ALL, IID_ITimeExtent, extent.OutVoid()));
    start->SetDateTime(fromYear, 1, 1, 0, 0, 0, 0);
    end->SetDateTime(toYear, 1, 1, 0, 0, 0, 0);
    extent->SetExtent(start, end);
    return extent.As<IUnknown>();
  }

  // Identify over Europe with the view's time and the cities' description as given.
  std::map<long, std::set<long>> IdentifyEurope(IUnknown* time, bool useTime, IUnknown* layerFilter = nullptr) {
    MapDescription map = View({-10, 35, 30, 60});
    map.timeValue = time;
    EXPECT_EQ(S_OK, engine_->ApplyMapDescription(map));
    LayerDescription cities;
    // The current description is read first, so that just the time switch and the spatial filter
    // differ from what the engine already holds.
    EXPECT_TRUE(engine_->QueryLayerDescription(cities_, cities));
    cities.useTime = useTime;
    cities.spatialFilter = layerFilter;
    cities.spatialRelation = tabulon::kSpatialRelIntersects;
    EXPECT_EQ(S_OK, engine_->ApplyLayerDescription(cities));
    _ImageDescriptionDef image = Image();
    ComPtr<IEnvelope> box;
    EXPECT_EQ(S_OK, QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, box.OutVoid()));
    box->PutCoords(-10, 35, 30, 60);
    // Starting from a failure code makes the check below fail if Identify never sets the status.
    HRESULT status = E_FAIL;
    auto results = engine_->Identify(nullptr, image, engine_->ComputeScale(map, image), box.As<IGeometry>(), 0, 0, {},
                                     {cities_}, 0, &status);
    EXPECT_EQ(S_OK, status);
    // Missing results become an empty map, so a test reports a difference in rows instead of
    // reading through a null pointer.
    return results ? ResultIds(results.get()) : std::map<long, std::set<long>>{};
  }

  // The same corners as the view and the search box in IdentifyEurope, so OGR and Identify look at
  // the same area.
  const std::string kEurope = "POLYGON((-10 35,30 35,30 60,-10 60,-10 35))";
};

TEST_F(IdentifyConditionsTest, TheMapsTimeSelectsTheRowsOfTimeEnabledLayers) {
  struct Case {
    LONG from, to;
    bool useTime;
    std::string where;
  };
  const Case cases[] = {
      {2000, 2010, true, "fid % 2 = 0"},
      {1980, 2000, true, "fid % 2 = 1"},
      {2010, 2020, true, "0"},
      // A description that does not use time finds every row.
      {2010, 2020, false, "1"},
  };
  for (const Case& c : cases) {
    const std::set<long> expected = OgrIds("cities", c.where, kEurope);
    // The temporary that Window returns lives to the end of this statement, which keeps the raw
    // pointer valid for the whole call.
    auto found = IdentifyEurope(Window(c.from, c.to).get(), c.useTime);
    // Indexing adds an empty set when the layer has no results, which is what the window after
    // 2010 expects.
    EXPECT_EQ(expected, found[cities_]) << c.from << "-" << c.to;
    // Two empty sets would compare equal, so each case but the one meant to find nothing must
    // expect some rows.
    if (c.where != "0") {
      EXPECT_FALSE(expected.empty());
    }
  }
}

TEST_F(IdentifyConditionsTest, TheLayersSpatialFilterNarrowsTheSearch) {
  // This box lies wholly inside the area searched, so the filter alone decides which cities
  // remain.
  const std::string france = "POLYGON((-5 42,8 42,8 51,-5 51,-5 42))";
  ComPtr<IGeometry> filter;
  Wgs84Geometry(france, filter);
  if (HasFatalFailure()) return;
  const std::set<long> expected = OgrIds("cities", "1", france);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, IdentifyEurope(nullptr, false, filter.As<IUnknown>().get())[cities_]);
}

}  // namespace

namespace {

class FindConditionsTest : public searchtest::SampleCopy {};

TEST_F(FindConditionsTest, TheLayersSpatialFilterNarrowsWhatIsFound) {
  const std::string europe = "POLYGON((-10 35,30 35,30 60,-10 60,-10 35))";
  ComPtr<IGeometry> filter;
  Wgs84Geometry(europe, filter);
  if (HasFatalFailure()) return;
  // The unfiltered pass shows what the text alone finds; the second pass sets the filter on the
  // same engine and must give the rows within the box.
  for (bool filtered : {false, true}) {
    LayerDescription countries;
    ASSERT_TRUE(engine_->QueryLayerDescription(countries_, countries));
    countries.spatialFilter = filtered ? filter.As<IUnknown>() : nullptr;
    countries.spatialRelation = tabulon::kSpatialRelIntersects;
    ASSERT_EQ(S_OK, engine_->ApplyLayerDescription(countries));
    HRESULT status = E_FAIL;
    auto results = engine_->Find(nullptr, L"an", true, {L"name"}, SearchResultFormat{}, 0, {countries_}, 0.0, 0, &status);
    ASSERT_EQ(S_OK, status);
    // The text may stand anywhere in the name and in either case: "France" and "Andorra" both hold
    // "an" once lowered.
    const std::set<long> expected = OgrIds("countries", "instr(lower(name), 'an') > 0", filtered ? europe : "");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, ResultIds(results.get())[countries_]) << filtered;
  }
}

}  // namespace
