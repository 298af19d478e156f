// Find and identify of the service over the sample map (cities 0, the group Boundaries 1
// holding countries 2), against OGR's reading of the data and PROJ's projection of it.
#include <gdal.h>
#include <ogr_api.h>
#include <proj.h>

#include <functional>
#include <set>

#include <Carto/GroupLayerDescription.h>
#include <Carto/SearchResults.h>
#include <Formix/ClassIds.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/BString.h>
#include <Qzbase/PropertySet.h>

#include "operations/OsmirexFindIdentify.h"
#include "operations/SearchResultConversion.h"
#include "SampleMapFixture.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

// Results carry the ids of the layers that hold features. The group's id is used for describing it
// and is not expected in a result.
constexpr long kCities = 0, kBoundaries = 1, kCountries = 2;

struct XY {
  double x, y;
};

// The point in EPSG:3857 as PROJ projects it from EPSG:4326.
XY WebMercator(XY lonLat) {
  PJ_CONTEXT* context = proj_context_create();
  PJ* raw = proj_create_crs_to_crs(context, "EPSG:4326", "EPSG:3857", nullptr);
  // EPSG:4326 defines latitude first; normalizing makes the transformation take and return x, y,
  // that is longitude first. It returns a second PJ, so both are destroyed.
  PJ* pj = proj_normalize_for_visualization(context, raw);
  PJ_COORD c = proj_trans(pj, PJ_FWD, proj_coord(lonLat.x, lonLat.y, 0, 0));
  proj_destroy(pj);
  proj_destroy(raw);
  proj_context_destroy(context);
  return {c.xy.x, c.xy.y};
}

// The point in EPSG:4326 as PROJ projects it back from EPSG:3857.
XY LonLat(XY mercator) {
  PJ_CONTEXT* context = proj_context_create();
  PJ* raw = proj_create_crs_to_crs(context, "EPSG:4326", "EPSG:3857", nullptr);
  PJ* pj = proj_normalize_for_visualization(context, raw);
  // The same pipeline as in `WebMercator`, run backwards, so the two functions undo each other
  // within rounding.
  PJ_COORD c = proj_trans(pj, PJ_INV, proj_coord(mercator.x, mercator.y, 0, 0));
  proj_destroy(pj);
  proj_destroy(raw);
  proj_context_destroy(context);
  return {c.xy.x, c.xy.y};
}

// The names of the countries whose outline holds the point, as OGR (GEOS) decides it.
std::set<std::wstring> OgrCountriesAt(XY lonLat) {
  QzRegisterGdalDrivers();
  std::set<std::wstring> names;
  const std::string path = (ovra::test::SamplesDir() / "naturalearth.gpkg").string();
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  // An unopened dataset gives an empty set, which looks like a point in the sea; the test that
  // uses this pins one point to France for that reason.
  if (!ds) return names;
  OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
  OGR_G_SetPoint_2D(point, 0, lonLat.x, lonLat.y);
  OGRLayerH layer = GDALDatasetGetLayerByName(ds, "countries");
  OGR_L_ResetReading(layer);
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    // Intersects also counts a point lying on the border. The geometry is borrowed from the
    // feature and goes with it, whereas the feature itself must be destroyed in each round.
    if (g && OGR_G_Intersects(g, point))
      names.insert(ole::FromUtf8(OGR_F_GetFieldAsString(f, OGR_F_GetFieldIndex(f, "name"))));
    OGR_F_Destroy(f);
  }
  OGR_G_DestroyGeometry(point);
  GDALClose(ds);
  return names;
}

// One number OGR reads from the sample's GeoPackage with `sql`.
double OgrNumber(const std::string& sql, int field = 0) {
  QzRegisterGdalDrivers();
  const std::string path = (ovra::test::SamplesDir() / "naturalearth.gpkg").string();
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!ds) return -1;
  // Stays -1 when the file does not open, the SQL fails or no row comes back. A count compared
  // with it then fails the test, as no count is negative.
  double value = -1;
  if (OGRLayerH result = GDALDatasetExecuteSQL(ds, sql.c_str(), nullptr, nullptr)) {
    if (OGRFeatureH f = OGR_L_GetNextFeature(result)) {
      value = OGR_F_GetFieldAsDouble(f, field);
      OGR_F_Destroy(f);
    }
    // The result set belongs to the dataset and has to be released before the dataset is closed.
    GDALDatasetReleaseResultSet(ds, result);
  }
  GDALClose(ds);
  return value;
}

// Longitude and latitude of Paris as stored in the data. `OgrNumber` returns one field per call,
// so the query runs twice.
XY OgrParis() {
  const char* sql = "SELECT ST_X(geom), ST_Y(geom) FROM cities WHERE name = 'Paris'";
  return {OgrNumber(sql, 0), OgrNumber(sql, 1)};
}

// Null when the factory cannot be created or does not know the code.
ComPtr<ISpatialReference> Reference(LONG code) {
  ComPtr<ISpatialReferenceFactory2> factory =
      CreateAs<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> sr;
  if (factory) factory->CreateSpatialReference(code, &sr);
  return sr;
}

// Code 0 leaves the point without a spatial reference, which lets a test check what is assumed for
// it.
ComPtr<IGeometry> Point(XY at, LONG code) {
  ComPtr<IPoint> point = CreateAs<IPoint>(formix::CLSID_Point);
  point->PutCoords(at.x, at.y);
  if (code) point->putref_SpatialReference(Reference(code));
  return point.As<IGeometry>();
}

// 0 stands for a null shape as well as for a shape without a reference, so comparing with a real
// code also catches a lost reference.
LONG CodeOf(IGeometry* shape) {
  ComPtr<ISpatialReference> sr;
  if (shape) shape->get_SpatialReference(&sr);
  LONG code = 0;
  if (sr) sr->get_FactoryCode(&code);
  return code;
}

// Empty when the object is no property set, the property is missing or its value is not a string.
// The text is copied before VariantClear frees the BSTR.
std::wstring Text(IUnknown* properties, const wchar_t* name) {
  ComPtr<IPropertySet> set = ComPtr<IUnknown>(properties).As<IPropertySet>();
  VARIANT value;
  VariantInit(&value);
  std::wstring text;
  if (set && SUCCEEDED(set->GetProperty(BString(name), &value)) && value.vt == VT_BSTR) text = value.bstrVal;
  VariantClear(&value);
  return text;
}

// Builds requests the way a client sends them and passes them through the IMapServer interface of
// the service, so argument checks, the engine and the conversion of the results are all run. Tests
// that need one of these steps alone call its function directly.
class FindIdentify : public SampleMapFixture {
 protected:
  // A map description of `extent` in EPSG `code`, with `layers` (none: the map's own).
  ComPtr<IMapDescription> Map(LONG code, double xmin, double ymin, double xmax, double ymax,
                              ComPtr<ILayerDescriptions> layers = nullptr) {
    ComPtr<IMapDescription> map = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
    ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
    envelope->PutCoords(xmin, ymin, xmax, ymax);
    // The extent and the map get the same code, so the corner values are read in the units of the
    // map.
    envelope->putref_SpatialReference(Reference(code));
    ComPtr<IMapExtent> area = CreateAs<IMapExtent>(carto::CLSID_MapExtent);
    area->put_Extent(envelope.As<IUnknown>());
    map->put_MapArea(area);
    map->put_SpatialReference(Reference(code).As<IUnknown>());
    if (layers) map->put_LayerDescriptions(layers);
    return map;
  }
  ComPtr<IImageDisplay> Display(LONG width, LONG height) { return DisplayOf(width, height); }
  ComPtr<ILayerDescription> Describe(REFCLSID clsid, long id, bool visible) {
    ComPtr<ILayerDescription> layer = CreateAs<ILayerDescription>(clsid);
    layer->put_ID(id);
    layer->put_Visible(visible ? VARIANT_TRUE : VARIANT_FALSE);
    return layer;
  }
  // Passes neither a display nor, further on, any layer options, so the tests vary just the text,
  // the match mode, the fields and the layer option.
  HRESULT Find(IMapDescription* map, const wchar_t* text, bool contains, const wchar_t* fields, LONG option,
               ComPtr<IFindResults>& out) {
    ComPtr<IUnknown> answer;
    HRESULT hr = static_cast<IMapServer*>(service_)->Find(map, nullptr, BString(text),
                                                          contains ? VARIANT_TRUE : VARIANT_FALSE, BString(fields),
                                                          option, nullptr, &answer);
    out = answer.As<IFindResults>();
    return hr;
  }
  // The tolerance is fixed at 3 pixels; how far that reaches on the ground follows from the extent
  // and the display size. The test at tolerance zero calls the service itself.
  HRESULT Identify(IMapDescription* map, IImageDisplay* display, IGeometry* shape, LONG option,
                   ComPtr<IIdentifyResults>& out) {
    ComPtr<IUnknown> answer;
    HRESULT hr = static_cast<IMapServer*>(service_)->Identify(map, display, shape, 3, option, nullptr, &answer);
    out = answer.As<IIdentifyResults>();
    return hr;
  }
  // Being a set, it tells which layers answered and not how often: several cities near the point
  // still give one id. Null results give an empty set.
  static std::set<long> LayersOf(IIdentifyResults* results) {
    std::set<long> layers;
    LONG count = 0;
    if (results) results->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IIdentifyResult> result;
      results->get_Element(i, &result);
      LONG id = -1;
      result->get_LayerID(&id);
      layers.insert(id);
    }
    return layers;
  }
  // The result of `layer` whose display value is `name`, or null.
  static ComPtr<IIdentifyResult> Named(IIdentifyResults* results, long layer, const wchar_t* name) {
    // `results` must not be null here, unlike in `LayersOf`; callers check the call's HRESULT
    // first.
    LONG count = 0;
    results->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IIdentifyResult> result;
      results->get_Element(i, &result);
      LONG id = -1;
      BString text;
      result->get_LayerID(&id);
      result->get_Name(text.Out());
      if (id == layer && std::wstring(text.c_str()) == name) return result;
    }
    return nullptr;
  }
};

TEST_F(FindIdentify, ThePointBecomesTheToleranceBoxInItsOwnReference) {
  // 1000 units over 100 pixels: 10 units a pixel.
  MapDescription record;
  record.spatialReference = Reference(3857).As<IUnknown>();
  record.extent = {0, 0, 1000, 1000};
  _ImageDescriptionDef image;
  image.width = image.height = 100;
  ComPtr<ISpatialReference> mapReference = Reference(3857);
  // The second round has a point without a reference, which must be taken as lying in the map's
  // reference and give the same box.
  for (LONG code : {3857L, 0L}) {
    SCOPED_TRACE(code);
    ComPtr<IGeometry> box;
    ASSERT_EQ(S_OK, IdentifySearchShape(*instance_->engine, record, image, Point({500, 400}, code), 3, mapReference,
                                        &box));
    ComPtr<IEnvelope> envelope = box.As<IEnvelope>();
    ASSERT_TRUE(envelope);
    double xmin, ymin, xmax, ymax;
    envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    // 3 pixels of 10 units are 30 units to each side: 500 - 30 = 470 and 500 + 30 = 530 across,
    // 400 - 30 = 370 and 400 + 30 = 430 up.
    EXPECT_NEAR(470, xmin, 1e-9);
    EXPECT_NEAR(370, ymin, 1e-9);
    EXPECT_NEAR(530, xmax, 1e-9);
    EXPECT_NEAR(430, ymax, 1e-9);
    EXPECT_EQ(3857, CodeOf(box));
  }
  // Other shapes are searched as they are, given the map's reference when they have none.
  ComPtr<IGeometry> polygon = CreateAs<IGeometry>(formix::CLSID_Polygon);
  ComPtr<IPointCollection> ring = polygon.As<IPointCollection>();
  // Four points for a triangle: the first is repeated to close the ring.
  const double xy[] = {100, 100, 200, 100, 200, 200, 100, 100};
  ring->AddPoints(4, xy);
  ComPtr<IGeometry> searched;
  ASSERT_EQ(S_OK, IdentifySearchShape(*instance_->engine, record, image, polygon, 3, mapReference, &searched));
  // The same object comes back, so the reference is set on the caller's own polygon and not on a
  // copy.
  EXPECT_EQ(polygon.get(), searched.get());
  EXPECT_EQ(3857, CodeOf(polygon));
}

TEST_F(FindIdentify, AtToleranceZeroThePointFindsWhatHoldsIt) {
  // A point inside France and one in the sea off Brittany; OGR tells which countries hold each.
  ComPtr<IMapDescription> map = Map(4326, -10, 35, 30, 60);
  ComPtr<IImageDisplay> display = Display(400, 250);
  for (XY at : {XY{2.35, 46.5}, XY{-7.0, 47.0}}) {
    SCOPED_TRACE(at.x);
    const std::set<std::wstring> expected = OgrCountriesAt(at);
    ComPtr<IUnknown> answer;
    // Called directly because the `Identify` helper would use a tolerance of 3, which could reach
    // a neighbouring country or, off Brittany, the coast.
    ASSERT_EQ(S_OK, static_cast<IMapServer*>(service_)->Identify(map, display, Point(at, 4326), 0, -1, nullptr, &answer));
    ComPtr<IIdentifyResults> results = answer.As<IIdentifyResults>();
    ASSERT_TRUE(results);
    std::set<std::wstring> found;
    LONG count = 0;
    results->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IIdentifyResult> result;
      results->get_Element(i, &result);
      LONG id = -1;
      BString name;
      result->get_LayerID(&id);
      result->get_Name(name.Out());
      // A city under the point may also answer; just the countries are compared with OGR's set.
      if (id == kCountries) found.insert(name.c_str());
    }
    EXPECT_EQ(expected, found);
  }
  // Pins the oracle: were OGR unable to read the file, both its sets would be empty, and an empty
  // answer from the service could pass as correct.
  EXPECT_EQ((std::set<std::wstring>{L"France"}), OgrCountriesAt({2.35, 46.5}));
}

// Degrees per pixel change with latitude on a Web Mercator map. Averaged over the whole height, a
// pixel is about 75 / 1300 = 0.058 degrees, so three would be 0.17; near 5 degrees north, three
// pixels are 30 km, or about 0.27 degrees. The box must use the local size.
TEST_F(FindIdentify, TheToleranceBoxIsSizedWhereThePointLies) {
  // A Web Mercator map from the equator to about 75 degrees north, 10 km a pixel; a point at
  // 5 degrees north given in degrees.
  MapDescription record;
  record.spatialReference = Reference(3857).As<IUnknown>();
  record.extent = {0, 0, 1.3e7, 1.3e7};
  _ImageDescriptionDef image;
  image.width = image.height = 1300;
  // 1.3e7 metres over 1300 pixels.
  const double pixel = 1e4;
  const XY at{10, 5};
  ComPtr<IGeometry> box;
  ASSERT_EQ(S_OK, IdentifySearchShape(*instance_->engine, record, image, Point(at, 4326), 3, Reference(3857), &box));
  ComPtr<IEnvelope> envelope = box.As<IEnvelope>();
  ASSERT_TRUE(envelope);
  EXPECT_EQ(4326, CodeOf(box));
  // Three pixels at the point, as PROJ brings them back into degrees.
  const XY centre = WebMercator(at);
  const XY corner = LonLat({centre.x + 3 * pixel, centre.y + 3 * pixel});
  // Half sizes measured towards the north-east corner and applied to both sides, so the expected
  // box is symmetric in degrees although equal steps in Mercator metres are not quite equal in
  // latitude.
  const double w = corner.x - at.x, h = corner.y - at.y;
  double xmin, ymin, xmax, ymax;
  envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  EXPECT_NEAR(at.x - w, xmin, 1e-6);
  EXPECT_NEAR(at.y - h, ymin, 1e-6);
  EXPECT_NEAR(at.x + w, xmax, 1e-6);
  EXPECT_NEAR(at.y + h, ymax, 1e-6);
}

TEST_F(FindIdentify, BadArgumentsFailBeforeTheEngine) {
  // Without an engine a call that got past its arguments would fail to find the map.
  auto engine = instance_->engine;
  // The shared pointer kept in `engine` holds the engine alive meanwhile. Until it is put back the
  // test uses EXPECT throughout, since a failed ASSERT would return early and leave the instance
  // without its engine.
  instance_->engine = nullptr;
  ComPtr<IMapDescription> map = Map(4326, -10, 35, 30, 60);
  ComPtr<IImageDisplay> display = Display(400, 250);
  ComPtr<IGeometry> point = Point({2.35, 48.86}, 4326);
  IMapServer* server = service_;
  struct Case {
    const char* name;
    HRESULT expected;
    std::function<HRESULT(IUnknown**)> call;
  };
  // Find takes the options -1 and -2 here and refuses -3, while Identify goes further down and
  // refuses -6; both refuse 0. The last case has valid arguments and must fail with E_FAIL, which
  // proves that the other codes come from the argument checks and not from the absent engine.
  const Case cases[] = {
      {"find option -3", E_INVALIDARG, [&](IUnknown** out) { return server->Find(map, display, BString(L"Paris"), VARIANT_FALSE, nullptr, -3, nullptr, out); }},
      {"find option 0", E_INVALIDARG, [&](IUnknown** out) { return server->Find(map, display, BString(L"Paris"), VARIANT_FALSE, nullptr, 0, nullptr, out); }},
      {"find without map", E_POINTER, [&](IUnknown** out) { return server->Find(nullptr, display, BString(L"Paris"), VARIANT_FALSE, nullptr, -1, nullptr, out); }},
      {"identify option -6", E_INVALIDARG, [&](IUnknown** out) { return server->Identify(map, display, point, 3, -6, nullptr, out); }},
      {"identify option 0", E_INVALIDARG, [&](IUnknown** out) { return server->Identify(map, display, point, 3, 0, nullptr, out); }},
      {"identify without shape", E_POINTER, [&](IUnknown** out) { return server->Identify(map, display, nullptr, 3, -1, nullptr, out); }},
      {"identify without map", E_POINTER, [&](IUnknown** out) { return server->Identify(nullptr, display, point, 3, -1, nullptr, out); }},
      {"identify without display", E_POINTER, [&](IUnknown** out) { return server->Identify(map, nullptr, point, 3, -1, nullptr, out); }},
      {"find reaching the instance", E_FAIL, [&](IUnknown** out) { return server->Find(map, display, BString(L"Paris"), VARIANT_FALSE, nullptr, -2, nullptr, out); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts non-null so that the check below proves the call cleared it. It is a borrowed pointer
    // and is not released.
    IUnknown* out = display.get();  // any stale value
    EXPECT_EQ(c.expected, c.call(&out));
    EXPECT_EQ(nullptr, out);
  }
  EXPECT_EQ(E_POINTER, server->Find(map, display, BString(L"Paris"), VARIANT_FALSE, nullptr, -1, nullptr, nullptr));
  EXPECT_EQ(E_POINTER, server->Identify(map, display, point, 3, -1, nullptr, nullptr));
  instance_->engine = engine;

  // The client's -1 to -5 become 0 to 4, that is -client - 1: -4 gives 3. Other values, such as 7
  // or a negative number outside that range, fall back to 2.
  const std::pair<long, long> options[] = {{-1, 0}, {-2, 1}, {-3, 2}, {-4, 3}, {-5, 4}, {7, 2}, {LONG(0x80004005), 2}};
  for (auto [client, engineOption] : options) EXPECT_EQ(engineOption, ToMapIdentifyOption(client)) << client;
}

TEST_F(FindIdentify, FindMatchesLiterallyAndAnswersInTheClientsReference) {
  // Find is charged from slot 1 and Identify from slot 2, so each test sets its own price and
  // would notice the wrong slot being read.
  service_->costPerRequestUnit[1] = 2.5;
  ComPtr<IMapDescription> map = Map(3857, -2e7, -2e7, 2e7, 2e7);
  ComPtr<IFindResults> results;
  ASSERT_EQ(S_OK, Find(map, L"Paris", false, L"name", -1, results));
  ASSERT_TRUE(results);
  LONG count = 0;
  results->get_Count(&count);
  ASSERT_EQ(1, count);
  ComPtr<IFindResult> paris;
  results->get_Element(0, &paris);
  LONG layer = -1;
  BString field, value;
  paris->get_LayerID(&layer);
  paris->get_FoundFieldName(field.Out());
  paris->get_Value(value.Out());
  EXPECT_EQ(kCities, layer);
  EXPECT_STREQ(L"name", field.c_str());
  EXPECT_STREQ(L"Paris", value.c_str());
  ComPtr<IUnknown> shape;
  paris->get_Shape(&shape);
  ComPtr<IPoint> point = shape.As<IPoint>();
  ASSERT_TRUE(point);
  EXPECT_EQ(3857, CodeOf(point.As<IGeometry>()));
  const XY expected = WebMercator(OgrParis());
  double x = 0, y = 0;
  point->QueryCoords(&x, &y);
  // The unit is metres, so the shape must agree with PROJ to a millimetre.
  EXPECT_NEAR(expected.x, x, 1e-3);
  EXPECT_NEAR(expected.y, y, 1e-3);
  // One unit at 2.5 gives a cost of 2.5.
  EXPECT_EQ(1, service_->request.meteringUnits);
  EXPECT_EQ(2.5, service_->request.meteringCost);

  // Quotes and the wildcards of LIKE are plain characters of the text.
  for (const wchar_t* text : {L"%", L"_", L"'", L"Par_s", L"P%s"}) {
    SCOPED_TRACE(ole::ToUtf8(text));
    std::string literal = ole::ToUtf8(text);
    // Doubles quotes for the SQL literal. The search resumes two characters on, past the inserted
    // quote and the original one: "'" becomes "''" and the next search starts at 2, so the loop
    // ends.
    for (size_t at = literal.find('\''); at != std::string::npos; at = literal.find('\'', at + 2)) literal.insert(at, "'");
    // SQLite's instr compares plain characters, which makes it the reference for a literal,
    // case-blind "contains". Both tables are summed because the find covers both layers that have
    // a name field.
    const double expectedCount =
        OgrNumber("SELECT (SELECT COUNT(*) FROM cities WHERE instr(lower(name), lower('" + literal +
                  "')) > 0) + (SELECT COUNT(*) FROM countries WHERE instr(lower(name), lower('" + literal + "')) > 0)");
    // Any success code will do here, unlike in the exact searches; the count decides.
    ASSERT_TRUE(SUCCEEDED(Find(map, text, true, L"name", -1, results)));
    results->get_Count(&count);
    EXPECT_EQ(expectedCount, count);
  }
  // Nothing found: no metering.
  ASSERT_EQ(S_OK, Find(map, L"Pa%s", false, L"name", -1, results));
  results->get_Count(&count);
  EXPECT_EQ(0, count);
  EXPECT_EQ(0, service_->request.meteringUnits);
  EXPECT_EQ(0.0, service_->request.meteringCost);
}

TEST_F(FindIdentify, IdentifyAtParisAndOverAPolygonAnswersInTheClientsReference) {
  service_->costPerRequestUnit[2] = 4.0;
  const XY paris = WebMercator(OgrParis());
  // About 1.5 km a pixel around Paris.
  ComPtr<IMapDescription> map = Map(3857, paris.x - 4e5, paris.y - 4e5, paris.x + 4e5, paris.y + 4e5);
  ComPtr<IImageDisplay> display = Display(500, 500);
  ComPtr<IIdentifyResults> results;
  ASSERT_EQ(S_OK, Identify(map, display, Point(paris, 3857), -1, results));
  // The set is compared whole: the group that holds countries must not turn up as a layer of its
  // own.
  EXPECT_EQ((std::set<long>{kCities, kCountries}), LayersOf(results));
  ComPtr<IIdentifyResult> city = Named(results, kCities, L"Paris");
  ASSERT_TRUE(city);
  ComPtr<IUnknown> shape;
  city->get_Shape(&shape);
  ComPtr<IPoint> point = shape.As<IPoint>();
  ASSERT_TRUE(point);
  EXPECT_EQ(3857, CodeOf(point.As<IGeometry>()));
  double x = 0, y = 0;
  point->QueryCoords(&x, &y);
  EXPECT_NEAR(paris.x, x, 1e-3);
  EXPECT_NEAR(paris.y, y, 1e-3);
  ComPtr<IUnknown> properties;
  city->get_Properties(&properties);
  EXPECT_EQ(L"Paris", Text(properties, L"name"));
  ComPtr<IRelatedRecordGroups> related;
  city->get_RelatedRecordGroups(&related);
  EXPECT_TRUE(related);
  EXPECT_EQ(1, service_->request.meteringUnits);
  EXPECT_EQ(4.0, service_->request.meteringCost);

  // A polygon of the map's coordinates without a reference: it is given the map's.
  ComPtr<IGeometry> polygon = CreateAs<IGeometry>(formix::CLSID_Polygon);
  // A closed triangle reaching 20 km from Paris in each direction, with the city inside.
  const double ring[] = {paris.x - 2e4, paris.y - 2e4, paris.x + 2e4, paris.y - 2e4, paris.x, paris.y + 2e4,
                         paris.x - 2e4, paris.y - 2e4};
  polygon.As<IPointCollection>()->AddPoints(4, ring);
  ASSERT_EQ(S_OK, Identify(map, display, polygon, -1, results));
  EXPECT_EQ(3857, CodeOf(polygon));
  ComPtr<IIdentifyResult> france = Named(results, kCountries, L"France");
  ASSERT_TRUE(france);
  EXPECT_TRUE(Named(results, kCities, L"Paris"));
  france->get_Shape(&shape);
  ComPtr<IGeometry> outline = shape.As<IGeometry>();
  ASSERT_TRUE(outline);
  EXPECT_EQ(3857, CodeOf(outline));
  // The outline's extent is PROJ's projection of the extent OGR reads.
  const char* sql = "SELECT ST_MinX(geom), ST_MinY(geom), ST_MaxX(geom), ST_MaxY(geom) FROM countries WHERE name = 'France'";
  // In Web Mercator x depends on longitude alone and y on latitude alone, and both rise steadily.
  // The projected low and high corners are therefore the corners of the projected outline, with no
  // need to project every vertex.
  const XY low = WebMercator({OgrNumber(sql, 0), OgrNumber(sql, 1)}), high = WebMercator({OgrNumber(sql, 2), OgrNumber(sql, 3)});
  ComPtr<IEnvelope> extent;
  outline->get_Envelope(&extent);
  double xmin, ymin, xmax, ymax;
  extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  EXPECT_NEAR(low.x, xmin, 1e-3);
  EXPECT_NEAR(low.y, ymin, 1e-3);
  EXPECT_NEAR(high.x, xmax, 1e-3);
  EXPECT_NEAR(high.y, ymax, 1e-3);
}

// The group is visible in all cases, so its visibility alone must not bring countries in: a member
// has to be described and shown. A member left out of the description counts as hidden. The
// outcome must be the same with and without the request's own view.
TEST_F(FindIdentify, AGroupsMemberDescriptionsDecideWhatIdentifyFinds) {
  struct Case {
    const char* name;
    bool members;         // the group's description holds one of countries
    bool countriesShown;  // ... shown or hidden
    bool ownView;
    std::set<long> expected;
  };
  const Case cases[] = {
      {"member shown", true, true, false, {kCities, kCountries}},
      {"member hidden", true, false, false, {kCities}},
      {"member not described", false, false, false, {kCities}},
      {"member shown, own view", true, true, true, {kCities, kCountries}},
      {"member hidden, own view", true, false, true, {kCities}},
  };
  const XY paris = OgrParis();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ILayerDescriptions> layers = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
    layers->Add(Describe(carto::CLSID_LayerDescription, kCities, true));
    ComPtr<ILayerDescription> group = Describe(carto::CLSID_GroupLayerDescription, kBoundaries, true);
    if (c.members) {
      ComPtr<ILayerDescriptions> members = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
      members->Add(Describe(carto::CLSID_LayerDescription, kCountries, c.countriesShown));
      group.As<IGroupLayerDescription>()->put_LayerDescriptions(members);
    }
    layers->Add(group);
    ComPtr<IMapDescription> map = Map(4326, paris.x - 2.5, paris.y - 2.5, paris.x + 2.5, paris.y + 2.5, layers);
    // Both switches are set together: the instance must allow dynamic layers and the map
    // description must ask for them.
    instance_->EnableDynamicLayers = c.ownView;
    map.As<IDynamicMapDescription>()->put_DynamicLayers(c.ownView ? VARIANT_TRUE : VARIANT_FALSE);
    ComPtr<IIdentifyResults> results;
    // Option -2 reaches the engine as 1, where the other Identify tests of this fixture use -1;
    // this one is about visibility.
    ASSERT_EQ(S_OK, Identify(map, Display(500, 500), Point(paris, 4326), -2, results));
    EXPECT_EQ(c.expected, LayersOf(results));
  }
}

// Calls the conversion alone with a search result made by hand, so the shape and the related rows
// are known exactly and no query is involved.
TEST_F(FindIdentify, ResultsTakeTheLayersResultOptionsAndRelatedRows) {
  // A line of four points with a kink of 100 m, on layer `kCountries`, in EPSG:3857; the
  // tolerances are degrees of the map's reference.
  auto line = [] {
    ComPtr<IGeometry> shape = CreateAs<IGeometry>(formix::CLSID_Polyline);
    const double xy[] = {0, 0, 1e5, 100, 2e5, 0, 1e6, 0};
    shape.As<IPointCollection>()->AddPoints(4, xy);
    shape->putref_SpatialReference(Reference(3857));
    return shape;
  };
  struct Case {
    const char* name;
    bool include;
    bool densify, generalize;
    LONG points;  // -1: no shape
  };
  // In degrees the 100 m kink is about 0.0009, below the offset of 0.01, so generalizing leaves
  // the two ends. The segments are about 0.9, 0.9 and 7.2 degrees long; with at most 1 degree
  // allowed the last is cut into 8, adding 7 points to the 4, which makes 11.
  const Case cases[] = {
      {"as it is", true, false, false, 4},
      {"generalized", true, false, true, 2},
      {"densified", true, true, false, 11},
      {"without geometry", false, true, true, -1},
  };
  ComPtr<ISpatialReferenceFactory> factory = CreateAs<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> undefined;
  // An undefined reference gives the conversion nothing to project to, so the results stay in the
  // map's own reference.
  ASSERT_EQ(S_OK, factory->CreateUnknownCoordinateSystem(&undefined));
  ComPtr<IMapDescription> map = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
  map->put_SpatialReference(undefined.As<IUnknown>());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnumSearchResult found;
    SearchResult result;
    result.layerId = kCountries;
    result.geometry = line();
    result.displayValue = String(L"France");
    RelatedRecord relate;
    relate.name = String(L"Cities");
    // Two rows with distinct ids and names under one relate, so that a swapped order or a mixed-up
    // row shows below.
    for (int32_t id : {7, 9}) {
      RelatedRecord row;
      row.name = String(id == 7 ? L"Paris" : L"Lyon");
      row.id = id;
      relate.rows.push_back(row);
    }
    result.related.push_back(relate);
    found.Add(result);
    ComPtr<ILayerDescription> layer = Describe(carto::CLSID_LayerDescription, kCountries, true);
    ComPtr<IGeometryResultOptions> options = CreateAs<IGeometryResultOptions>(carto::CLSID_GeometryResultOptions);
    options->put_DensifyGeometries(c.densify ? VARIANT_TRUE : VARIANT_FALSE);
    options->put_LengthTolerance(1.0);
    options->put_GeneralizeGeometries(c.generalize ? VARIANT_TRUE : VARIANT_FALSE);
    options->put_MaximumAllowableOffset(0.01);
    layer.As<ILayerResultOptions>()->put_GeometryResultOptions(options);
    // Leaving the geometry out wins over the other options: the last case asks for densifying and
    // generalizing too and still gets no shape.
    layer.As<ILayerResultOptions>()->put_IncludeGeometry(c.include ? VARIANT_TRUE : VARIANT_FALSE);
    ComPtr<IIdentifyResults> results;
    // The options are found by layer id, so the key must equal the `layerId` of the result.
    ASSERT_EQ(S_OK, ConvertIdentifyResults(instance_->engine.get(), map, nullptr, &found, {{kCountries, layer}}, &results));
    ComPtr<IIdentifyResult> france = Named(results, kCountries, L"France");
    ASSERT_TRUE(france);
    ComPtr<IUnknown> shape;
    france->get_Shape(&shape);
    if (c.points < 0) {
      EXPECT_FALSE(shape);
    } else {
      ComPtr<IPointCollection> points = shape.As<IPointCollection>();
      ASSERT_TRUE(points);
      LONG count = 0;
      points->get_PointCount(&count);
      // Densified and generalized in the map's reference, the client's being undefined.
      EXPECT_EQ(4326, CodeOf(shape.As<IGeometry>()));
      EXPECT_EQ(c.points, count);
    }
    // The related rows come along, with or without geometry.
    ComPtr<IRelatedRecordGroups> groups;
    france->get_RelatedRecordGroups(&groups);
    ASSERT_TRUE(groups);
    LONG count = 0;
    groups->get_Count(&count);
    ASSERT_EQ(1, count);
    ComPtr<IRelatedRecordGroup> group;
    groups->get_Element(0, &group);
    BString name;
    group->get_Name(name.Out());
    EXPECT_STREQ(L"Cities", name.c_str());
    ComPtr<IIdentifyRelate> relateObject;
    group->get_Relate(&relateObject);
    EXPECT_TRUE(relateObject);
    ComPtr<IRelatedRows> rows;
    group->get_Rows(&rows);
    ASSERT_TRUE(rows);
    rows->get_Count(&count);
    // The order of the rows is kept: element 1 is the row added second, with id 9.
    ASSERT_EQ(2, count);
    ComPtr<IRelatedRow> second;
    rows->get_Element(1, &second);
    LONG id = 0;
    second->get_FeatureId(&id);
    second->get_Name(name.Out());
    EXPECT_EQ(9, id);
    EXPECT_STREQ(L"Lyon", name.c_str());
  }
}

}  // namespace
}  // namespace ovra
