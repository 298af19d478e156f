// Find and identify on the countries map, against OGR's queries of the same data.
#include "SearchTestSupport.h"

#include <Formix/ClassIds.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include <functional>

namespace {


using searchtest::ResultIds;

// Runs the engine's Find and Identify on a copy of the sample map and compares the object ids per
// layer with what OGR selects from the same GeoPackage. The inherited SetUp gives each test its
// own copy and engine, so a test may hide layers or change definitions without undoing it. Within
// a test that state lasts: a view or layer description stays applied until another replaces it.
// The helpers fill in the arguments most tests leave alone, and tests that need another option,
// limit or view call the engine directly.
class SearchTest : public searchtest::SampleCopy {
 protected:
  std::unique_ptr<EnumSearchResult> Find(const wchar_t* text, bool contains, std::vector<std::wstring> fields = {},
                                         std::vector<long> layers = {}, HRESULT* status = nullptr) {
    // The result code goes to a local first, so callers that only want the results can leave
    // `status` null. An empty `fields` list does not mean no fields:
    // FindReportsTheFieldAndValueFound passes one and expects a hit in "name".
    HRESULT hr = S_OK;
    auto results = engine_->Find(nullptr, text, contains, fields, SearchResultFormat{}, 0, layers, 0.0, 0, &hr);
    if (status) *status = hr;
    return results;
  }
  // The geometry is made without a spatial reference; a test that needs one attaches it
  // afterwards. The unique_ptr takes over the parsed OGR geometry, so nothing is freed here.
  ComPtr<IGeometry> Wkt(const std::string& wkt) {
    OGRGeometry* g = nullptr;
    EXPECT_EQ(OGRERR_NONE, OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &g));
    ComPtr<IGeometry> geometry;
    EXPECT_EQ(S_OK, formix::CreateGeometry(std::unique_ptr<OGRGeometry>(g), nullptr, &geometry));
    return geometry;
  }
  std::unique_ptr<EnumSearchResult> Identify(IGeometry* shape, long tolerance, long option, SearchResultFormat format = {},
                                             std::vector<long> layers = {}, HRESULT* status = nullptr) {
    // Every call applies this view again and so replaces one a test has set. Its 40 degrees of
    // longitude over the 400 pixel image make 0.1 degrees a pixel, from which the tests work out
    // their tolerance boxes.
    MapDescription map = View({-10, 35, 30, 60});
    _ImageDescriptionDef image = Image();
    double scale = engine_->ComputeScale(map, image);
    return engine_->Identify(nullptr, image, scale, shape, tolerance, option, format, layers, 0, status);
  }
  void ShowPopups(long id) {
    ComPtr<ICIMLayerDefinition> definition;
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(S_OK, engine_->Layer(id)->get_LayerDefinition(&definition));
    ASSERT_EQ(S_OK, definition.As<ICIMFeatureLayerDefinition>()->put_ShowPopups(VARIANT_TRUE));
  }
};

TEST_F(SearchTest, FindMatchesWhatOgrSelects) {
  struct Case {
    const wchar_t* text;
    bool contains;
    std::string where;  // of the name field, on both layers
  };
  // The expected side uses instr rather than LIKE, so % and _ are literal there too. Partial
  // matches are expected to ignore case, while whole matches keep it: "PARIS" must find just what
  // name = 'PARIS' selects. The doubled quotes are SQL escapes, so '''' is a single quote.
  const Case cases[] = {
      {L"Paris", true, "instr(lower(name), 'paris') > 0"},
      {L"Paris", false, "name = 'Paris'"},
      {L"PARIS", false, "name = 'PARIS'"},
      {L"an", true, "instr(lower(name), 'an') > 0"},
      // Wildcards and quotes are plain characters of the text.
      {L"%", true, "instr(name, '%') > 0"},
      {L"_", true, "instr(name, '_') > 0"},
      {L"a_o 100%'s", true, "instr(name, 'a_o 100%''s') > 0"},
      {L"d'I", true, "instr(name, 'd''I') > 0"},
      {L"'", false, "name = ''''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.text));
    auto results = Find(c.text, c.contains, {L"name"});
    ASSERT_TRUE(results);
    std::map<long, std::set<long>> expected;
    // A layer without matches must have no key at all: ResultIds adds a layer only when it meets a
    // result, and a key with an empty set would make the maps unequal.
    if (auto ids = OgrIds("cities", c.where); !ids.empty()) expected[cities_] = ids;
    if (auto ids = OgrIds("countries", c.where); !ids.empty()) expected[countries_] = ids;
    EXPECT_EQ(expected, ResultIds(results.get()));
  }
  // The renamed city is found by its literal text only.
  EXPECT_EQ((std::set<long>{searchtest::kRenamedCity}), OgrIds("cities", "instr(name, '_o 100%') > 0"));
}

TEST_F(SearchTest, FindReportsTheFieldAndValueFound) {
  auto results = Find(L"France", false, {}, {countries_});
  ASSERT_TRUE(results);
  ASSERT_EQ(1u, results->Count());
  const SearchResult* r = nullptr;
  ASSERT_TRUE(results->Next(&r));
  EXPECT_EQ(searchtest::kFrance, r->objectId);
  EXPECT_STREQ(L"name", r->foundFieldName.c_str());
  EXPECT_STREQ(L"France", r->value.c_str());
  EXPECT_STREQ(L"France", r->displayValue.c_str());
  ASSERT_TRUE(r->geometry);
  ASSERT_TRUE(r->attributes);
  VARIANT iso;
  VariantInit(&iso);
  // The caller owns the returned VARIANT, and VariantClear below frees its string.
  EXPECT_EQ(S_OK, r->attributes->GetProperty(BString(L"iso_a3"), &iso));
  EXPECT_STREQ(L"FRA", iso.bstrVal);
  VariantClear(&iso);
  // Numbers match whole values; a layer definition expression narrows the search.
  auto numbers = Find(L"3", false, {L"size_class"}, {countries_});
  ASSERT_TRUE(numbers);
  EXPECT_EQ(OgrIds("countries", "size_class = 3"), ResultIds(numbers.get())[countries_]);
  LayerDescription countries;
  // The current description is read first, so that applying it back changes nothing but the
  // expression.
  ASSERT_TRUE(engine_->QueryLayerDescription(countries_, countries));
  countries.definitionExpression = String(L"continent = 'Europe'");
  engine_->ApplyLayerDescription(countries);
  auto narrowed = Find(L"3", false, {L"size_class"}, {countries_});
  ASSERT_TRUE(narrowed);
  EXPECT_EQ(OgrIds("countries", "size_class = 3 AND continent = 'Europe'"), ResultIds(narrowed.get())[countries_]);
}

TEST_F(SearchTest, FindStopsAtTheRecordLimit) {
  HRESULT hr = E_FAIL;
  // Called directly because the fixture's Find always passes 0 as the last limit, which the other
  // tests rely on not to cut their results.
  auto results = engine_->Find(nullptr, L"a", true, {}, SearchResultFormat{}, 0, {}, 0.0, 5, &hr);
  ASSERT_TRUE(results);
  EXPECT_EQ(5u, results->Count());
  // The flag tells a search cut off at five from one that had exactly five matches.
  EXPECT_TRUE(results->ExceededTransferLimit());
}

TEST_F(SearchTest, IdentifyAtParisSearchesTheToleranceBox) {
  // Paris, 3 pixels of 0.1 degrees (40 degrees over 400 pixels) around it.
  ComPtr<IGeometry> paris = Wkt("POINT (2.3488 48.8534)");
  auto results = Identify(paris, 3, 0);
  ASSERT_TRUE(results);
  // 3 pixels of 0.1 degrees are 0.3 degrees on each side: 2.3488 gives 2.0488 to 2.6488, and
  // 48.8534 gives 48.5534 to 49.1534.
  const std::string box = "POLYGON ((2.0488 48.5534, 2.6488 48.5534, 2.6488 49.1534, 2.0488 49.1534, 2.0488 48.5534))";
  std::map<long, std::set<long>> expected{{cities_, OgrIds("cities", "", box)}, {countries_, OgrIds("countries", "", box)}};
  EXPECT_EQ(expected, ResultIds(results.get()));
  EXPECT_EQ((std::set<long>{searchtest::kFrance}), expected[countries_]);
  EXPECT_EQ(1u, expected[cities_].size());

  // On a map in web mercator, the point in degrees: the box is 20 pixels of the mercator
  // image around the projected point, searched in the data's degrees.
  OGRSpatialReference wgs84, mercator;
  wgs84.importFromEPSG(4326);
  mercator.importFromEPSG(3857);
  // By its own definition EPSG:4326 puts latitude first. The traditional order makes x the
  // longitude, as in the WKT and the data; without it the transform below would read 2.3488 as a
  // latitude.
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  mercator.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  ComPtr<ISpatialReference> degrees, meters;
  formix::CreateSpatialReference(&wgs84, &degrees);
  formix::CreateSpatialReference(&mercator, &meters);
  MapDescription map;
  map.extent = WKSEnvelope{-2e6, 4e6, 4e6, 1e7};  // 6000 km over 400 pixels: 15 km a pixel
  map.spatialReference = meters.As<IUnknown>();
  ASSERT_EQ(S_OK, engine_->ApplyMapDescription(map));
  ComPtr<IGeometry> inDegrees = Wkt("POINT (2.3488 48.8534)");
  // The shape's reference now differs from the map's, so the engine has to project the point
  // before it measures pixels around it.
  inDegrees->putref_SpatialReference(degrees);
  // The fixture's Identify would put the view in degrees back, so the engine is called directly.
  auto projected = engine_->Identify(nullptr, Image(), 0, inDegrees, 20, 0, {}, {}, 0, nullptr);
  ASSERT_TRUE(projected);
  double x = 2.3488, y = 48.8534;
  std::unique_ptr<OGRCoordinateTransformation> toMeters(OGRCreateCoordinateTransformation(&wgs84, &mercator));
  ASSERT_TRUE(toMeters && toMeters->Transform(1, &x, &y));
  OGRPolygon square;
  OGRLinearRing ring;
  // 20 pixels of 15000 m are 300000 m on each side of the point. The first corner is repeated to
  // close the ring.
  for (auto [dx, dy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}}) ring.addPoint(x + dx * 300000.0, y + dy * 300000.0);
  square.addRing(&ring);
  square.assignSpatialReference(&mercator);
  // An upright square in web mercator is an upright box in degrees, so moving only its corners
  // keeps the shape exact.
  ASSERT_EQ(OGRERR_NONE, square.transformTo(&wgs84));
  char* wkt = nullptr;
  square.exportToWkt(&wkt);
  // The text belongs to GDAL and is copied before CPLFree releases it.
  const std::string inData = wkt;
  CPLFree(wkt);
  std::map<long, std::set<long>> expectedMercator{{cities_, OgrIds("cities", "", inData)},
                                                  {countries_, OgrIds("countries", "", inData)}};
  EXPECT_EQ(expectedMercator, ResultIds(projected.get()));
  EXPECT_GT(expectedMercator[countries_].size(), 1u);  // beyond France
}

TEST_F(SearchTest, IdentifyOptionsChooseTheLayers) {
  const std::string europe = "POLYGON ((-10 35, 30 35, 10 60, -10 35))";
  ComPtr<IGeometry> shape = Wkt(europe);
  // The expected ids come from the bare triangle, not widened by the 1 pixel tolerance passed
  // below.
  const std::set<long> cities = OgrIds("cities", "", europe), countries = OgrIds("countries", "", europe);
  ASSERT_FALSE(cities.empty());
  ASSERT_FALSE(countries.empty());
  // Set once before the loop: the cases for options 3 and 4 need it to outlast ResetToDefaultView.
  ShowPopups(countries_);
  struct Case {
    long option;
    bool citiesHidden;
    std::map<long, std::set<long>> expected;
  };
  // Option 1 drops hidden layers, and option 2 keeps only the topmost shown one, so hiding the
  // cities moves it to the countries. Options 3 and 4 have the same answers here, so these cases
  // do not tell them apart.
  const Case cases[] = {
      {0, false, {{cities_, cities}, {countries_, countries}}},
      {0, true, {{cities_, cities}, {countries_, countries}}},  // all layers, shown or not
      {1, false, {{cities_, cities}, {countries_, countries}}},
      {1, true, {{countries_, countries}}},
      {2, false, {{cities_, cities}}},  // the cities lie above the countries
      {2, true, {{countries_, countries}}},
      {3, false, {{countries_, countries}}},  // only the countries show popups
      {4, false, {{countries_, countries}}},
      {4, true, {{countries_, countries}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.option) + (c.citiesHidden ? " hidden" : ""));
    // Shows the cities again after a case that hid them.
    engine_->ResetToDefaultView();
    if (c.citiesHidden) {
      LayerDescription description;
      ASSERT_TRUE(engine_->QueryLayerDescription(cities_, description));
      description.visible = false;
      engine_->ApplyLayerDescription(description);
    }
    auto results = Identify(shape, 1, c.option);
    ASSERT_TRUE(results);
    EXPECT_EQ(c.expected, ResultIds(results.get()));
    if (c.option >= 3) {
      const SearchResult* r = nullptr;
      // ResultIds has already read the enumeration to its end, so without the Reset the loop would
      // check nothing.
      results->Reset();
      while (results->Next(&r)) EXPECT_NE(std::wstring::npos, std::wstring(r->htmlPopup.c_str()).find(L"<table>"));
    }
  }
  // A layer list narrows every option.
  auto listed = Identify(shape, 1, 0, {}, {countries_});
  ASSERT_TRUE(listed);
  EXPECT_EQ((std::map<long, std::set<long>>{{countries_, countries}}), ResultIds(listed.get()));
}

TEST_F(SearchTest, IdentifyCarriesTheRelatedCities) {
  SearchResultFormat format;
  format.disableRelates = false;
  // Limiting the search to the countries keeps the count at one, whatever cities lie near the
  // point.
  auto results = Identify(Wkt("POINT (2.3488 46.5)"), 1, 0, format, {countries_});
  ASSERT_TRUE(results);
  ASSERT_EQ(1u, results->Count());
  const SearchResult* r = nullptr;
  ASSERT_TRUE(results->Next(&r));
  ASSERT_EQ(searchtest::kFrance, r->objectId);
  ASSERT_EQ(1u, r->related.size());
  std::vector<long> expected = OgrColumn("SELECT related_id FROM countries_cities WHERE base_id = 44 ORDER BY related_id");
  std::vector<long> got;
  for (const RelatedRecord& row : r->related[0].rows) got.push_back(row.id);
  // The order of related rows is not part of the check, so they are sorted to match the query's
  // ORDER BY.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(expected, got);
  // Without relates, none are read.
  auto plain = Identify(Wkt("POINT (2.3488 46.5)"), 1, 0, {}, {countries_});
  ASSERT_TRUE(plain);
  ASSERT_TRUE(plain->Next(&r));
  EXPECT_TRUE(r->related.empty());
}

TEST_F(SearchTest, BadSearchesFailWithErrorInfo) {
  ComPtr<IGeometry> point = Wkt("POINT (2 48)"), polygon = Wkt("POLYGON ((0 40, 10 40, 10 50, 0 40))");
  HRESULT hr = S_OK;
  struct Case {
    const char* name;
    std::function<std::unique_ptr<EnumSearchResult>(HRESULT*)> run;
  };
  // The cases share one engine and run in this order without a reset, so what one applies is still
  // there for the next.
  const Case cases[] = {
      {"find option 2", [&](HRESULT* s) { return engine_->Find(nullptr, L"a", true, {}, {}, 2, {}, 0, 0, s); }},
      {"find unknown layer", [&](HRESULT* s) { return Find(L"a", true, {}, {99}, s); }},
      {"find empty text", [&](HRESULT* s) { return Find(L"", true, {}, {}, s); }},
      {"identify tolerance 0", [&](HRESULT* s) { return Identify(point, 0, 0, {}, {}, s); }},
      {"identify tolerance -1", [&](HRESULT* s) { return Identify(polygon, -1, 0, {}, {}, s); }},
      {"identify option 5", [&](HRESULT* s) { return Identify(point, 3, 5, {}, {}, s); }},
      {"identify unknown layer", [&](HRESULT* s) { return Identify(point, 3, 0, {}, {42}, s); }},
      {"identify no shape", [&](HRESULT* s) { return Identify(nullptr, 3, 0, {}, {}, s); }},
      {"identify reversed extent", [&](HRESULT* s) {
         // View itself expects S_OK for the reversed extent, so the failure has to come from
         // Identify.
         MapDescription map = View({30, 60, -10, 35});
         return engine_->Identify(nullptr, Image(), 1e7, point, 3, 0, {}, {}, 0, s);
       }},
      {"refused definition expression", [&](HRESULT* s) {
         LayerDescription d;
         engine_->QueryLayerDescription(countries_, d);
         // The expression is applied without a check, as the refusal is expected from the search.
         // It then stays on the countries layer, so a case added after this one would search under
         // it.
         d.definitionExpression = String(L"1 = 1; DROP TABLE countries");
         engine_->ApplyLayerDescription(d);
         return Find(L"a", true, {}, {countries_}, s);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Error info stays with the thread until it is replaced or fetched; clearing it ensures that
    // the text checked below comes from this case.
    SetErrorInfo(0, nullptr);
    hr = S_OK;
    auto results = c.run(&hr);
    EXPECT_FALSE(results);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(searchtest::ErrorText().empty());
  }
}

}  // namespace
