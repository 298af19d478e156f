// Scale, distance and point conversion of the service object over the sample document,
// distances against PROJ's geodesic, and the SQL syntax and image return type answers.
#include <geodesic.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <Carto/RequestDescriptions.h>
#include <Carto/SQLSyntaxInfo.h>
#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>

#include "EditedSampleEngine.h"
#include "SampleMapFixture.h"
#include "operations/MapServerMethodFrame.h"

namespace ovra {
namespace {

// Calls the service object's methods directly and holds their answers against another source: the
// engine's own conversion, PROJ's geodesic solution or fixed values. The helpers build the COM
// arguments, and the fixture opens edited copies of the sample document as further engines. The
// service reaches its engine through the instance records, so tests swap the engine or the current
// instance, make their calls and then put the shared state back. These two constants are the WGS
// 1984 semi-major axis in meters and the flattening.
constexpr double kWgs84A = 6378137.0, kWgs84F = 1 / 298.257223563;

// PROJ's geodesic distance on WGS 1984, in meters.
double GeodMeters(double lon1, double lat1, double lon2, double lat2) {
  geod_geodesic g;
  geod_init(&g, kWgs84A, kWgs84F);
  double s12 = 0, azi1 = 0, azi2 = 0;
  // PROJ takes latitude before longitude, while this helper and the points take x (longitude)
  // first, so the pairs are swapped here. The azimuths are needed only to complete the call.
  geod_inverse(&g, lat1, lon1, lat2, lon2, &s12, &azi1, &azi2);
  return s12;
}

ComPtr<ISpatialReference> SR(LONG code) {
  ComPtr<ISpatialReferenceFactory2> factory =
      CreateAs<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> sr;
  factory->CreateSpatialReference(code, &sr);
  return sr;
}

// A map description of the first map in EPSG:4326; with `hasArea` it shows the box.
ComPtr<IMapDescription> MapOf(double xmin, double ymin, double xmax, double ymax, bool hasArea = true,
                              const wchar_t* name = L"") {
  ComPtr<IMapDescription> map = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
  map->put_Name(BString(name));
  ComPtr<ISpatialReference> sr = SR(4326);
  // Without an area the description carries no extent object, which is different from an empty
  // box. The scale test uses this to let the map's default extent decide.
  if (hasArea) {
    ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
    envelope->PutCoords(xmin, ymin, xmax, ymax);
    envelope->putref_SpatialReference(sr);
    ComPtr<IMapExtent> area = CreateAs<IMapExtent>(carto::CLSID_MapExtent);
    area->put_Extent(envelope.As<IUnknown>());
    map->put_MapArea(area);
  }
  map->put_SpatialReference(sr.As<IUnknown>());
  return map;
}

ComPtr<IImageDisplay> Display(LONG width, LONG height) { return DisplayOf(width, height); }

ComPtr<IPoint> PointAt(double x, double y, LONG code = 0) {
  ComPtr<IPoint> point = CreateAs<IPoint>(formix::CLSID_Point);
  point->PutCoords(x, y);
  // Code 0 leaves the point without a spatial reference. The distance test then expects its
  // coordinates to be read in the map's own system.
  if (code) point->putref_SpatialReference(SR(code));
  return point;
}

ComPtr<ILongArray> Longs(std::vector<LONG> values) {
  ComPtr<ILongArray> array = CreateLongArray();
  for (LONG v : values) array->Add(v);
  return array;
}

std::vector<LONG> ValuesOf(ILongArray* array) {
  std::vector<LONG> values;
  LONG count = 0;
  // The array is used without a null check, so callers first make sure that the service call
  // returned S_OK.
  array->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    LONG v = 0;
    array->get_Element(i, &v);
    values.push_back(v);
  }
  return values;
}

// Adds edited copies of the sample to the shared fixture. An engine from EngineWith can stand in
// for the instance's own one during a test.
class MeasuresTest : public SampleMapFixture {
 protected:
  std::shared_ptr<DynamicMapService> EngineWith(const std::function<void(ICIMMapDefinition*)>& change) {
    // The slot has to exist before the engine is opened, because the call below is handed its last
    // element for the document.
    keptDocuments_.emplace_back();
    return OpenEditedSampleEngine([&](ICIMMapDefinition* map, ICIMRepository*) { change(map); }, keptDocuments_.back());
  }
  // gtest runs this even when a failed ASSERT has left the test early. The scale test points the
  // current instance at a local variable, and without this reset the service would keep a pointer
  // to an object that is gone.
  void TearDown() override {
    service_->instances.dynamicServices = false;
    service_->instances.current = instance_;
  }

  // Keeps the edited documents for as long as the fixture object lives, beyond the EngineWith call
  // that opened them.
  std::vector<ComPtr<IProjectDocument>> keptDocuments_;
};

TEST_F(MeasuresTest, FromMapPointsTruncatesTowardZeroAndToMapPointsFollowsTheEngine) {
  // A box of 100 by 100 units on 100 by 100 pixels gives one unit per pixel, with y counted
  // downward from the top. The point (10.9, 89.1) lands at pixel (10.9, 100 - 89.1 = 10.9), and
  // (-10.9, 110.9) at (-10.9, -10.9).
  ComPtr<IMapDescription> map = MapOf(0, 0, 100, 100);
  ComPtr<IImageDisplay> display = Display(100, 100);
  ComPtr<IPointCollection> points = CreateAs<IPointCollection>(formix::CLSID_Multipoint);
  points->AddPointCoords(10.9, 89.1);
  points->AddPointCoords(-10.9, 110.9);

  // The engine places them at +-10.9 pixels.
  MapDescription mapRecord;
  _ImageDescriptionDef imageRecord;
  // Turns the same two COM objects into the records that the engine takes, so the direct engine
  // calls and the service calls work on the same input.
  ASSERT_EQ(S_OK, PrepareDescriptionRecords(service_, instance_, map, display, mapRecord, imageRecord));
  std::vector<WKSPoint> pixels;
  ASSERT_EQ(S_OK, instance_->engine->FromMapPoints(mapRecord, imageRecord, {{10.9, 89.1}, {-10.9, 110.9}}, pixels));
  ASSERT_EQ(2u, pixels.size());
  EXPECT_NEAR(10.9, pixels[0].X, 1e-9);
  EXPECT_NEAR(-10.9, pixels[1].Y, 1e-9);

  ComPtr<ILongArray> xs, ys;
  ASSERT_EQ(S_OK, service_->FromMapPoints(map, display, points, &xs, &ys));
  // The negative point tells the ways of rounding apart: truncation of -10.9 gives -10, while
  // floor and round to nearest would both give -11.
  EXPECT_EQ((std::vector<LONG>{10, -10}), ValuesOf(xs));
  EXPECT_EQ((std::vector<LONG>{10, -10}), ValuesOf(ys));

  ComPtr<IUnknown> back;
  ASSERT_EQ(S_OK, service_->ToMapPoints(map, display, Longs({10, -10}), Longs({10, -10}), &back));
  std::vector<WKSPoint> expected;
  // The expected points come from the engine and not from the original coordinates, because the
  // fraction of 0.9 pixel was lost in the whole pixel numbers.
  ASSERT_EQ(S_OK, instance_->engine->ToMapPoints(mapRecord, imageRecord, {{10, 10}, {-10, -10}}, expected));
  ComPtr<IPointCollection> converted = back.As<IPointCollection>();
  ASSERT_TRUE(converted);
  LONG count = 0;
  converted->get_PointCount(&count);
  ASSERT_EQ(2, count);
  for (LONG i = 0; i < count; ++i) {
    double x = 0, y = 0;
    converted->QueryPointCoords(i, &x, &y);
    EXPECT_DOUBLE_EQ(expected[size_t(i)].X, x);
    EXPECT_DOUBLE_EQ(expected[size_t(i)].Y, y);
  }
}

// Three kinds of refusal are kept apart: E_INVALIDARG for sizes, lengths or objects that do not
// fit, S_FALSE for a valid request with nothing to convert, and E_POINTER for a null argument.
TEST_F(MeasuresTest, ConversionArgumentsAreCheckedBeforeTheEngine) {
  ComPtr<IMapDescription> map = MapOf(0, 0, 100, 100);
  ComPtr<IImageDisplay> display = Display(100, 100), empty = Display(0, 0);
  ComPtr<IPointCollection> none = CreateAs<IPointCollection>(formix::CLSID_Multipoint);
  ComPtr<IPointCollection> one = CreateAs<IPointCollection>(formix::CLSID_Multipoint);
  one->AddPointCoords(1, 1);
  ComPtr<IUnknown> out;
  ComPtr<ILongArray> xs, ys;
  double scale = -1;

  EXPECT_EQ(E_INVALIDARG, service_->ToMapPoints(map, display, Longs({1, 2, 3}), Longs({1, 2}), &out));
  // Empty input is no error, but no output object is made either. A caller that tests only for
  // failure would go on with a null pointer.
  EXPECT_EQ(S_FALSE, service_->ToMapPoints(map, display, Longs({}), Longs({}), &out));
  EXPECT_FALSE(out);
  EXPECT_EQ(S_FALSE, service_->FromMapPoints(map, display, none, &xs, &ys));
  EXPECT_FALSE(xs);
  EXPECT_EQ(E_INVALIDARG, service_->ToMapPoints(map, empty, Longs({1}), Longs({1}), &out));
  EXPECT_EQ(E_INVALIDARG, service_->FromMapPoints(map, empty, one, &xs, &ys));
  EXPECT_EQ(E_INVALIDARG, service_->ComputeScale(map, empty, &scale));
  // Objects of the wrong kind.
  EXPECT_EQ(E_INVALIDARG, service_->ToMapPoints(display, map, Longs({1}), Longs({1}), &out));
  EXPECT_EQ(E_INVALIDARG, service_->FromMapPoints(map, display, display, &xs, &ys));

  EXPECT_EQ(E_POINTER, service_->ToMapPoints(nullptr, display, Longs({1}), Longs({1}), &out));
  EXPECT_EQ(E_POINTER, service_->ToMapPoints(map, display, Longs({1}), nullptr, &out));
  EXPECT_EQ(E_POINTER, service_->FromMapPoints(map, display, one, &xs, nullptr));
  EXPECT_EQ(E_POINTER, service_->ComputeScale(map, nullptr, &scale));
  // The null map name is not what fails here, since the distance test passes one and succeeds. The
  // missing second point is.
  EXPECT_EQ(E_POINTER, service_->ComputeDistance(nullptr, PointAt(0, 0), nullptr, 9, &scale));
  EXPECT_EQ(E_POINTER, service_->GetSQLSyntaxInfo(nullptr, 2, nullptr));
  LONG* noType = nullptr;
  EXPECT_EQ(E_POINTER, service_->GetSupportedImageReturnTypes(noType));
}

TEST_F(MeasuresTest, UnknownMapsAreLoggedUnderTheirSource) {
  BString unknown(L"No such map");
  ComPtr<IMapDescription> map = MapOf(0, 0, 100, 100, true, L"No such map");
  ComPtr<IImageDisplay> display = Display(100, 100);
  ComPtr<IPointCollection> one = CreateAs<IPointCollection>(formix::CLSID_Multipoint);
  one->AddPointCoords(1, 1);
  struct Case {
    const wchar_t* source;
    std::function<HRESULT()> call;
  };
  // The source is part of the contract: the conversion and distance calls log with the
  // "MapServer." prefix, whereas GetSQLSyntaxInfo reports an unknown map under its bare name,
  // although its start and completion records do carry the prefix.
  const Case cases[] = {
      {L"MapServer.ComputeDistance",
       [&] {
         double d = 0;
         return service_->ComputeDistance(unknown, PointAt(0, 0), PointAt(1, 1), 9, &d);
       }},
      {L"MapServer.ToMapPoints",
       [&] {
         ComPtr<IUnknown> out;
         return service_->ToMapPoints(map, display, Longs({1}), Longs({1}), &out);
       }},
      {L"MapServer.FromMapPoints",
       [&] {
         ComPtr<ILongArray> xs, ys;
         return service_->FromMapPoints(map, display, one, &xs, &ys);
       }},
      {L"GetSQLSyntaxInfo",
       [&] {
         ComPtr<IUnknown> out;
         return service_->GetSQLSyntaxInfo(unknown, 2, &out);
       }},
  };
  for (const Case& c : cases) {
    // Narrows the wide name one character at a time, which works because the sources are plain
    // ASCII.
    SCOPED_TRACE(std::string(c.source, c.source + wcslen(c.source)));
    // A new capture for each case, so the count of exactly one record belongs to this call alone.
    LogCapture log;
    EXPECT_EQ(E_FAIL, c.call());
    auto records = log.WithCode(10836);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(1, records[0].level);
    EXPECT_EQ(std::wstring(c.source), records[0].method);
    EXPECT_EQ(std::wstring(L"Failed to find the map."), records[0].text);
  }
}

// A geographic map measures along the ellipsoid and a projected one in the plane. Both are run
// through the same instance by exchanging its engine.
TEST_F(MeasuresTest, DistanceArgumentsOnGeographicAndProjectedMaps) {
  std::shared_ptr<DynamicMapService> geographic = instance_->engine;
  std::shared_ptr<DynamicMapService> projected =
      EngineWith([](ICIMMapDefinition* map) { map->put_SpatialReference(L"{\"wkid\": 3857}"); });
  ASSERT_TRUE(projected);
  struct Case {
    const char* what;
    bool projectedMap;
    double fromX, fromY, toX, toY;
    LONG pointCode;  // the points' own spatial reference (0: none)
    // Unit codes as the cases use them: 3 feet, 5 miles, 9 meters, 10 kilometers and 11 an angular
    // unit, for which the answer comes in meters.
    LONG units;
    double expected;
  };
  const double equator = GeodMeters(0, 0, 1, 0);
  // One degree of the equator is 6378137 * pi / 180 = 111319.49 m, which is also the Web Mercator
  // x of longitude 1, so the projected points must give the same geodesic. The planar cases use a
  // 3-4-5 triangle: 5 m is 0.005 km or 5 / 0.3048 = 16.4 feet.
  const Case cases[] = {
      {"geodesic in kilometers", false, 0, 0, 1, 0, 0, 10, equator / 1000},
      {"geodesic in miles", false, 0, 0, 1, 0, 0, 5, equator / 1609.344},
      {"geodesic along a meridian", false, 10, -30, 10, 40, 0, 9, GeodMeters(10, -30, 10, 40)},
      {"points projected into the map's system", false, 0, 0, 111319.49079327357, 0, 3857, 9, equator},
      {"angular units give meters", false, 0, 0, 1, 0, 0, 11, equator},
      {"planar in meters", true, 0, 0, 3, 4, 0, 9, 5},
      {"planar in kilometers", true, 0, 0, 3, 4, 0, 10, 0.005},
      {"planar in feet", true, 0, 0, 3, 4, 0, 3, 5 / 0.3048},
      {"planar points are read as given", true, 0, 0, 3, 4, 4326, 9, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    instance_->engine = c.projectedMap ? projected : geographic;
    ComPtr<IPoint> from = PointAt(c.fromX, c.fromY, c.pointCode), to = PointAt(c.toX, c.toY, c.pointCode);
    double distance = -1;
    ASSERT_EQ(S_OK, service_->ComputeDistance(nullptr, from, to, c.units, &distance));
    // The tolerance is relative: about 0.1 mm for one degree of the equator, and 5e-9 for the
    // planar 5 m.
    EXPECT_NEAR(c.expected, distance, std::abs(c.expected) * 1e-9);
    // The caller's points stay as they were.
    double x = 0, y = 0;
    // Had the service projected the caller's object itself, the x of 111319.49 would come back as
    // about 1.
    to->QueryCoords(&x, &y);
    EXPECT_EQ(c.toX, x);
  }
  instance_->engine = geographic;
}

TEST_F(MeasuresTest, ParisToRomeAgreesWithProjsGeodesicToAMillimetre) {
  const double paris[2] = {2.3522, 48.8566}, rome[2] = {12.4964, 41.9028};
  // The call below asks for the map by name instead of passing null, so the instance is given that
  // name.
  instance_->mapName = String(L"World");
  double meters = 0;
  ASSERT_EQ(S_OK, service_->ComputeDistance(BString(L"World"), PointAt(paris[0], paris[1]), PointAt(rome[0], rome[1]), 9,
                                            &meters));
  EXPECT_NEAR(GeodMeters(paris[0], paris[1], rome[0], rome[1]), meters, 1e-3);
  // A bound that does not depend on the PROJ helper: an answer in kilometers, about 1100, would
  // fail here.
  EXPECT_GT(meters, 1.1e6);
}

TEST_F(MeasuresTest, ScaleIsTakenFromTheCheckedOutInstancesOwnMap) {
  // A dynamic service whose map shows Europe by default and has its own image limits.
  ServiceInstance checkedOut;
  checkedOut.engine = EngineWith([](ICIMMapDefinition* map) {
    map->put_DefaultExtent(L"{\"xmin\": -10, \"ymin\": 35, \"xmax\": 30, \"ymax\": 60, "
                           L"\"spatialReference\": {\"wkid\": 4326}}");
  });
  ASSERT_TRUE(checkedOut.engine);
  // The 800 pixels of width requested below exceed this limit, while the 400 of height just meet
  // it.
  checkedOut.MaxImageWidth = 400;
  checkedOut.MaxImageHeight = 400;
  // Without a map area the scale follows the map's default extent.
  ComPtr<IMapDescription> map = MapOf(0, 0, 0, 0, false);
  ComPtr<IImageDisplay> display = Display(800, 400);
  // Instance and engine are separate arguments so that the last comparison can combine one
  // instance's records with the other's engine.
  auto scaleOf = [&](ServiceInstance* records, DynamicMapService* engine) {
    MapDescription mapRecord;
    _ImageDescriptionDef imageRecord;
    EXPECT_EQ(S_OK, PrepareDescriptionRecords(service_, records, map, display, mapRecord, imageRecord));
    return engine->ComputeScale(mapRecord, imageRecord);
  };

  double first = 0;
  ASSERT_EQ(S_OK, service_->ComputeScale(map, display, &first));
  EXPECT_DOUBLE_EQ(scaleOf(instance_, instance_->engine.get()), first);

  // Dynamic hosting checks the service out as the current instance of the request.
  service_->instances.dynamicServices = true;
  service_->instances.current = &checkedOut;
  double dynamic = 0;
  ASSERT_EQ(S_OK, service_->ComputeScale(map, display, &dynamic));
  const double own = scaleOf(&checkedOut, checkedOut.engine.get());
  EXPECT_DOUBLE_EQ(own, dynamic);
  // Shows that the test can tell the engines apart. If both gave nearly the same scale, an answer
  // from the wrong engine would pass the check above.
  EXPECT_GT(std::abs(scaleOf(&checkedOut, instance_->engine.get()) - own), own * 0.1);
  EXPECT_EQ(0, service_->instances.currentIndex);
  // The current instance must stop pointing at checkedOut before that local loses its engine and
  // goes out of scope.
  service_->instances.dynamicServices = false;
  service_->instances.current = instance_;
  checkedOut.engine.reset();

  // Without any instance outside dynamic hosting the service is not ready.
  std::vector<ServiceInstance*> saved;
  // Swapping with an empty vector takes the instances away without destroying them, and the second
  // swap brings the same pointers back.
  std::swap(saved, service_->instances.instances);
  // The value is E_PENDING. The cast is needed because the hexadecimal literal is unsigned and
  // HRESULT is signed.
  EXPECT_EQ(static_cast<HRESULT>(0x8000000A), service_->ComputeScale(map, display, &first));
  std::swap(saved, service_->instances.instances);
}

TEST_F(MeasuresTest, SQLSyntaxOfALayersWorkspaceAndImageReturnTypes) {
  ComPtr<IUnknown> info;
  {
    LogCapture log;
    ASSERT_EQ(S_OK, service_->GetSQLSyntaxInfo(nullptr, 2, &info));
    const std::pair<long, const wchar_t*> brackets[] = {{10042, L"GetSQLSyntaxInfo has started."},
                                                        {10043, L"GetSQLSyntaxInfo has completed."}};
    for (const auto& [code, text] : brackets) {
      auto records = log.WithCode(code);
      ASSERT_EQ(1u, records.size()) << code;
      EXPECT_EQ(4, records[0].level);
      EXPECT_EQ(std::wstring(L"MapServer.GetSQLSyntaxInfo"), records[0].method);
      EXPECT_EQ(std::wstring(text), records[0].text);
    }
  }
  ComPtr<ISQLSyntaxInfo> syntax = info.As<ISQLSyntaxInfo>();
  ASSERT_TRUE(syntax);
  BString prefix, suffix, quote;
  syntax->get_DelimitedIdentifierPrefix(prefix.Out());
  syntax->get_DelimitedIdentifierSuffix(suffix.Out());
  syntax->get_StringQuote(quote.Out());
  EXPECT_EQ(std::wstring(L"\""), prefix.str());
  EXPECT_EQ(std::wstring(L"\""), suffix.str());
  EXPECT_EQ(std::wstring(L"'"), quote.str());

  for (LONG id : {1, 999}) {  // a group layer and no layer: no data source
    LogCapture log;
    // The successful call above left an object in this pointer, which would fail the check for no
    // output, so it is cleared first.
    info = nullptr;
    EXPECT_EQ(E_INVALIDARG, service_->GetSQLSyntaxInfo(nullptr, id, &info));
    EXPECT_FALSE(info);
    auto records = log.WithCode(10838);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(2, records[0].level);
    EXPECT_EQ(std::wstring(L"Layer not found"), records[0].text);
  }

  for (int32_t type : {0, 1}) {
    instance_->imageReturnType = type;
    // Starts at a value that is not in the list, so a returned 0 must have been written by the
    // call.
    LONG returned = -1;
    ASSERT_EQ(S_OK, service_->GetSupportedImageReturnTypes(&returned));
    EXPECT_EQ(type, returned);
  }
}

}  // namespace
}  // namespace ovra
