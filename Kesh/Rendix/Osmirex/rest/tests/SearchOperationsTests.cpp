// Identify and find over the sample map (0 cities, 1 the group "Boundaries", 2 countries,
// 3 "Country facts"): the image fit, the geometry forms and the tolerance box, the
// results document, and the rows compared with what OGR selects for the same box and text.
#include <cmath>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/String.h>

#include "OgrQueries.h"
#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "rest/IdentifyParameters.h"
#include "rest/SearchOperationSupport.h"
#include "rest/SearchResultsJSON.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Sends identify and find requests to the service over the sample map and holds the answers
// against the rows OGR selects from the same GeoPackage. Run dispatches a request, BodyOf takes
// the text out of the answer, Parse turns it into a document, and ResultIds reduces that to
// feature ids per layer, the form in which OgrIds gives the expected rows. The plain tests call
// the parsing, error and geometry helpers directly and open no map. The tests on the fixture share
// service_ and instance_, whose costs, limits and engine they set before the request that depends
// on them.
std::string BodyOf(const RESTAnswer& answer) {
  // A response of another variant type, or one with a null array, reads as an empty string, so
  // callers can print the body of a failed request without checking first.
  if (answer.response.vt != 27 || !answer.response.parray) return {};
  const SAFEARRAY* array = answer.response.parray;
  // The length comes from the array's bound, not from a terminating zero, so the whole body is
  // kept whatever bytes it holds.
  return std::string(static_cast<const char*>(array->pvData), array->rgsabound[0].cElements);
}

// fids of each layer's results (the "fid" attribute).
std::map<long, std::set<long>> ResultIds(const rapidjson::Document& document) {
  // Sets compare which rows were answered and leave out their order. A layer without results gets
  // no entry at all, which matters when an expected map is built.
  std::map<long, std::set<long>> ids;
  // RapidJSON's GetDouble takes any JSON number, whole or fractional, but not a string, so the fid
  // has to arrive as a number for this to work.
  for (const auto& result : document["results"].GetArray())
    ids[result["layerId"].GetInt()].insert(static_cast<long>(result["attributes"]["fid"].GetDouble()));
  return ids;
}

// Returns a null pointer if the factory cannot be created, rather than calling through it.
ComPtr<ISpatialReference> Wgs84() {
  ComPtr<ISpatialReferenceFactory> factory = CreateAs<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> sr;
  if (factory) factory->CreateGeographicCoordinateSystem(4326, &sr);
  return sr;
}

// The ring repeats its first corner as the fifth point because a polygon ring has to be closed.
// AddGeometryDirectly hands the ring to the polygon, so the caller destroys only the returned
// polygon, once its last query is done.
OGRGeometryH Box(double xmin, double ymin, double xmax, double ymax) {
  OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
  OGR_G_AddPoint_2D(ring, xmin, ymin);
  OGR_G_AddPoint_2D(ring, xmax, ymin);
  OGR_G_AddPoint_2D(ring, xmax, ymax);
  OGR_G_AddPoint_2D(ring, xmin, ymax);
  OGR_G_AddPoint_2D(ring, xmin, ymin);
  OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
  OGR_G_AddGeometryDirectly(polygon, ring);
  return polygon;
}

// The GeoPackage that OGR reads for the expected ids. The path is built during static
// initialization, before any test runs.
const std::string kSample = ovra::test::SamplesDir().string() + "/naturalearth.gpkg";

// Adds the request and parse steps to the fixture that supplies service_ and instance_.
class SearchOperationsTest : public SampleMapFixture {
 protected:
  // The search's name goes into the argument that takes a resource path such as layers/0, and the
  // operation argument after it stays empty. The format is json unless a test asks for another
  // one.
  RESTAnswer Run(const wchar_t* operation, const std::wstring& input, const wchar_t* format = L"json") {
    return Dispatch(service_, L"Map,Query,Data", operation, L"", input.c_str(), format);
  }
  // Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
  // returns a value. Parse copies the strings it reads, so the document stays valid after the
  // local body is gone.
  rapidjson::Document Parse(const RESTAnswer& answer) {
    rapidjson::Document document;
    const std::string body = BodyOf(answer);
    document.Parse(body.c_str());
    EXPECT_FALSE(document.HasParseError()) << body;
    EXPECT_TRUE(document.IsObject() && document.HasMember("results")) << body;
    return document;
  }
};

TEST(IdentifyImageDisplay, FitsIntoTheLimitsAndRefusesEmptySides) {
  // Sizes are fitted into 2048 by 2048 with their proportions kept. 4000,3000 is scaled by 0.512
  // to 2048 by 1536. 1000,5000 is scaled by 0.4096, and the width of 409.6 is cut to 409, not
  // rounded up. 20000,1 would be scaled by 0.1024, leaving a tenth of a row, and is refused like a
  // side given as 0. Without a third number the dpi is 96, while an explicit 0 is refused with a
  // message of its own.
  struct Case {
    const wchar_t* text;
    int width, height;
    double dpi;
    const wchar_t* error;  // null: accepted
  } cases[] = {
      {L"4000,3000,96", 2048, 1536, 96, nullptr},
      {L"1000,5000,120", 409, 2048, 120, nullptr},
      {L"3000,3000", 2048, 2048, 96, nullptr},
      {L"800,600", 800, 600, 96, nullptr},
      {L"0,0,96", 0, 0, 0, L"Error processing 'imageDisplay' for identify operation."},
      {L"800", 0, 0, 0, L"Error processing 'imageDisplay' for identify operation."},
      {L"800,-5,96", 0, 0, 0, L"Error processing 'imageDisplay' for identify operation."},
      {L"wide,tall", 0, 0, 0, L"Error processing 'imageDisplay' for identify operation."},
      {L"20000,1,96", 0, 0, 0, L"Error processing 'imageDisplay' for identify operation."},
      {L"800,600,0", 0, 0, 0, L"Invalid argument 'dpi'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.text).ToUtf8());
    _ImageDescriptionDef image;
    // The result converts to false when the text was accepted, and otherwise carries the code and
    // message to answer with.
    auto error = ParseIdentifyImageDisplay(c.text, 2048, 2048, image);
    if (c.error) {
      ASSERT_TRUE(error);
      EXPECT_EQ(400, error->Code());
      EXPECT_EQ(std::wstring(c.error), error->Message());
      // The image is not looked at after a refusal, so the zeros in the refused rows are only
      // fillers.
      continue;
    }
    ASSERT_FALSE(error);
    EXPECT_EQ(c.width, image.width);
    EXPECT_EQ(c.height, image.height);
    // Scaling the size leaves the dpi alone: 4000,3000,96 shrinks to about half and still reports
    // 96, in both dpi fields.
    EXPECT_EQ(c.dpi, image.dpi);
    EXPECT_EQ(c.dpi, image.outputDpi);
  }
}

TEST(IdentifyCoordinates, AcceptOnlyFiniteNumbers) {
  // The count is how many leading numbers the caller needs. Blanks around a number are accepted
  // and surplus entries are ignored, so \" -1.5 , 2e3 ,9\" serves for two. Too few entries, an
  // empty entry, trailing letters, nan, inf and a value beyond the range of a double such as 1e999
  // are refused.
  struct Case {
    const wchar_t* text;
    size_t count;
    bool ok;
  } cases[] = {{L"10,20", 2, true},   {L" -1.5 , 2e3 ,9", 2, true}, {L"10", 2, false},   {L"nan,1", 2, false},
               {L"1,inf", 2, false},  {L"1e999,2", 2, false},       {L"1,2x", 2, false}, {L"1,2,3", 4, false},
               {L",1,2,3", 4, false}, {L"0,0,1,1", 4, true}};
  for (const Case& c : cases) {
    // Four entries match the largest count in the table; a case that asks for more needs a larger
    // array.
    double values[4] = {};
    EXPECT_EQ(c.ok, ParseCoordinateList(c.text, c.count, values)) << String(c.text).ToUtf8();
  }
}

// A reader's error whose code is a failure HRESULT is a server error, not a status.
TEST(SearchReaderError, FailureCodesAnswer500) {
  // E_FAIL is negative as an int and has to come out as 500, while an ordinary status such as 400
  // passes through unchanged.
  for (auto [code, status] : {std::pair{static_cast<int>(E_FAIL), 500L}, std::pair{400, 400L}}) {
    IJSONObject* properties = nullptr;
    Variant response;
    // The call itself must not return S_OK, even though it fills in the error for the client.
    EXPECT_NE(S_OK, AnswerReaderError(RESTSupport::RESTError(code, L"Reader failed."), &properties, &response));
    RESTAnswer answer;
    answer.response.vt = response.vt;
    answer.response.punkVal = response.punkVal;
    // The object pointer was copied bare into the answer, so the source is marked empty to leave a
    // single owner. Without this both variants would refer to the same object with one reference
    // between them.
    response.vt = VT_EMPTY;
    answer.properties.Attach(properties);
    EXPECT_EQ(status, answer.ErrorCode());
    EXPECT_EQ(L"Reader failed.", answer.ErrorMessage());
  }
}

TEST(ResultGeometry, ProjectsAndGeneralizes) {
  ComPtr<ISpatialReference> wgs84 = Wgs84();
  ComPtr<ISpatialReferenceFactory> factory = CreateAs<ISpatialReferenceFactory>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> mercator, unknown;
  ASSERT_EQ(S_OK, factory->CreateProjectedCoordinateSystem(3857, &mercator));
  ASSERT_EQ(S_OK, factory->CreateUnknownCoordinateSystem(&unknown));
  // Without a geometry there is nothing to prepare, and the helper reports false instead of
  // failing.
  EXPECT_FALSE(PrepareResultGeometry(nullptr, 0.0, mercator, false));

  ComPtr<IPoint> point = CreateAs<IPoint>(formix::CLSID_Point);
  point->PutCoords(2.35, 48.85);
  point->putref_SpatialReference(wgs84);
  EXPECT_TRUE(PrepareResultGeometry(point.As<IGeometry>(), 0.0, unknown, false));  // undefined: left as it is
  double x = 0, y = 0;
  point->QueryCoords(&x, &y);
  EXPECT_DOUBLE_EQ(2.35, x);
  // The point is projected in place, so this call has to follow the one with the unknown system,
  // which needs the coordinates still in degrees.
  EXPECT_TRUE(PrepareResultGeometry(point.As<IGeometry>(), 0.0, mercator, false));
  point->QueryCoords(&x, &y);
  // For x, 2.35 degrees is 0.0410152 radians, and times the sphere's radius of 6378137 metres that
  // gives about 261600.80.
  EXPECT_NEAR(261600.80, x, 0.01);  // R x lon, R ln tan(pi/4 + lat/2)
  EXPECT_NEAR(6249447.75, y, 0.01);

  // A line of 101 vertices with a 0.001 wiggle becomes its two ends at offset 0.01.
  ComPtr<IPointCollection> line = CreateAs<IPointCollection>(formix::CLSID_Polyline);
  ASSERT_TRUE(line);
  for (int i = 0; i <= 100; ++i) {
    // x runs from 0 to 10 while y alternates between 0 and 0.001, a tenth of the offset used
    // below. Both ends have an even index, so they lie at y = 0 and no vertex strays far enough
    // from the line between them to be kept.
    line->AddPointCoords(i * 0.1, (i % 2) * 0.001);
  }
  ComPtr<IGeometry> shape = line.As<IGeometry>();
  // The source and target systems are the same here, so the change in the vertex count can come
  // only from the generalizing.
  shape->putref_SpatialReference(wgs84);
  EXPECT_TRUE(PrepareResultGeometry(shape, 0.01, wgs84, false));
  LONG count = 0;
  // Both line and shape refer to one object, so the count read here is that of the generalized
  // shape.
  line->get_PointCount(&count);
  EXPECT_EQ(2, count);
}

// The engine's layer ids become the request's, raw values stay typed, and the limit sets
// the exceeded member; no result list still answers a document.
TEST_F(SearchOperationsTest, WritesTheResultsDocument) {
  EnumSearchResult results;
  SearchResult first;
  first.layerId = 2;
  first.attributes = CreateAsPropertySet(CLSID_PropertySet);
  Variant number;
  number.vt = VT_R8;
  number.dblVal = 67059887.0;
  first.attributes->SetProperty(BString(L"pop_est"), number);
  results.Add(std::move(first));
  SearchResult second;
  // This result has a found field and a value but no attributes, while the first has attributes
  // and no found field. Between them they cover both shapes the writer has to handle.
  second.layerId = 0;
  second.foundFieldName = String(L"name");
  second.value = String(L"Paris");
  results.Add(std::move(second));
  results.SetExceededTransferLimit();
  // Engine layer 2 is answered as 7. The -1 for layer 0 stands for no replacement, so that result
  // keeps the id 0, as checked below.
  const std::map<long, long> dynamicIds{{2, 7}, {0, -1}};

  // Kind 1 writes the population as a JSON number and kind 2 as the text \"67059887\". The same
  // list is written in both rounds, so a write must not use it up.
  for (int kind : {1, 2}) {
    SearchResultFormat format;
    format.valueKind = kind;
    Variant response;
    long written = 0;
    ASSERT_EQ(S_OK, WriteSearchResultsJSON(service_, instance_, nullptr, &results, dynamicIds, format, 2, &response,
                                           &written));
    RESTAnswer answer;
    answer.response.vt = response.vt;
    answer.response.parray = response.parray;
    // The array now belongs to the answer, and the source must not release it as well.
    response.vt = VT_EMPTY;
    rapidjson::Document document = Parse(answer);
    EXPECT_EQ(2, written);
    const auto& list = document["results"];
    ASSERT_EQ(2u, list.Size());
    EXPECT_EQ(7, list[0]["layerId"].GetInt());
    // Only the id is replaced; the name is still that of the engine's layer 2.
    EXPECT_STREQ("Countries", list[0]["layerName"].GetString());
    EXPECT_EQ(kind == 1, list[0]["attributes"]["pop_est"].IsNumber());
    if (kind == 2) {
      EXPECT_STREQ("67059887", list[0]["attributes"]["pop_est"].GetString());
    }
    // The member is left out when the result has no found field, rather than written as an empty
    // string.
    EXPECT_FALSE(list[0].HasMember("foundFieldName"));
    EXPECT_EQ(0, list[1]["layerId"].GetInt());
    EXPECT_STREQ("name", list[1]["foundFieldName"].GetString());
    EXPECT_STREQ("Paris", list[1]["value"].GetString());
    EXPECT_TRUE(document["exceededTransferLimit"].GetBool());
  }

  Variant response;
  // Both the result list and the pointer for the written count may be null.
  ASSERT_EQ(S_OK, WriteSearchResultsJSON(service_, instance_, nullptr, nullptr, dynamicIds, SearchResultFormat(), 2,
                                         &response, nullptr));
  RESTAnswer empty;
  empty.response.vt = response.vt;
  empty.response.parray = response.parray;
  response.vt = VT_EMPTY;
  // The exact text also shows that no exceeded member is written when there is no list to have
  // exceeded the limit.
  EXPECT_EQ("{\"results\":[]}", BodyOf(empty));
  EXPECT_EQ(E_FAIL, WriteSearchResultsJSON(service_, nullptr, nullptr, &results, dynamicIds, SearchResultFormat(), 2,
                                           &response, nullptr));
}

// Geometry forms and the parameters checked before the search.
TEST_F(SearchOperationsTest, RefusesMissingOrJunkParameters) {
  // A valid extent and image size, so that a case using it can fail only for the parameter it
  // spoils.
  const std::wstring view = L"\"mapExtent\":\"-10,40,10,60\",\"imageDisplay\":\"400,400,96\"";
  // The order of the checks shows in the messages. A polygon given as text is refused at once,
  // though it has no tolerance either, while an envelope of three numbers is reported for its
  // missing tolerance first and for its geometry only once a tolerance is there. Junk in these two
  // gets the same message as a missing value. In the last case the parentheses balance in number,
  // but the first one closes before any is open, so the expression is refused.
  struct Case {
    std::wstring input;
    const wchar_t* message;
  } cases[] = {
      {L"{\"geometryType\":\"ovraGeometryPolygon\",\"geometry\":\"1,2\"," + view + L"}",
       L"Missing 'geometry' for identify operation."},
      {L"{\"geometryType\":\"ovraGeometryEnvelope\",\"geometry\":\"1,2,3\"," + view + L"}",
       L"Missing 'tolerance' for identify operation."},
      {L"{\"geometryType\":\"OVRAGEOMETRYENVELOPE\",\"geometry\":\"1,2,3\",\"tolerance\":2," + view + L"}",
       L"Missing 'geometry' for identify operation."},
      {L"{\"geometry\":\"nan,48\",\"tolerance\":2," + view + L"}", L"Missing 'geometry' for identify operation."},
      {L"{\"geometry\":{\"x\":\"a\"},\"tolerance\":2," + view + L"}", L"Missing 'geometry' for identify operation."},
      {L"{\"geometry\":\"2,48\",\"tolerance\":\"wide\"," + view + L"}", L"Missing 'tolerance' for identify operation."},
      {L"{\"geometry\":\"2,48\",\"tolerance\":2,\"imageDisplay\":\"400,400\"}",
       L"Missing 'mapExtent' for identify operation."},
      {L"{\"geometry\":\"2,48\",\"tolerance\":2,\"mapExtent\":\"-10,40,10,60\"}",
       L"Missing 'imageDisplay' for identify operation."},
      {L"{\"geometry\":\"2,48\",\"tolerance\":2,\"mapExtent\":\"-10,40,10,60\",\"imageDisplay\":\"800\"}",
       L"Error processing 'imageDisplay' for identify operation."},
      {L"{\"geometry\":\"2,48\",\"tolerance\":2,\"layerDefs\":\":pop_est > 1\"," + view + L"}",
       L"Invalid 'layerDefs' is specified"},
      {L"{\"geometry\":\"2,48\",\"tolerance\":2,\"layerDefs\":\"2:1=1) OR (1=1\"," + view + L"}",
       L"Invalid 'layerDefs' is specified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.input.c_str()).ToUtf8());
    RESTAnswer answer = Run(L"identify", c.input);
    EXPECT_EQ(E_INVALIDARG, answer.hr);
    EXPECT_EQ(400, answer.ErrorCode());
    EXPECT_EQ(std::wstring(c.message), answer.ErrorMessage());
  }
  // The parameters are all valid here, so it is the format that is refused.
  EXPECT_EQ(E_INVALIDARG, Run(L"identify", L"{\"geometry\":\"2,48\",\"tolerance\":2," + view + L"}", L"kmz").hr);

  RESTAnswer noText = Run(L"find", L"{\"layers\":\"2\"}");
  EXPECT_EQ(L"Missing 'searchText' for find operation", noText.ErrorMessage());
  RESTAnswer noLayers = Run(L"find", L"{\"searchText\":\"Fran\"}");
  EXPECT_EQ(L"Missing 'layers' for find operation", noLayers.ErrorMessage());
  // An asterisk is not accepted as a layer list, even with blanks around it.
  RESTAnswer star = Run(L"find", L"{\"searchText\":\"Fran\",\"layers\":\" * \"}");
  EXPECT_EQ(E_INVALIDARG, star.hr);
}

// Identify and find open and answer their requests alike: the formats and inputs refused
// before the search, the metering at each operation's own cost and the content type.
TEST_F(SearchOperationsTest, BothSearchesOpenAndAnswerAlike) {
  struct Case {
    const wchar_t* operation;
    std::wstring input;
    // Index into the service's cost table, so each search is checked against its own entry.
    CostUnit unit;
  } cases[] = {
      {L"identify",
       L"{\"geometry\":\"2.35,48.85\",\"tolerance\":2,\"mapExtent\":\"-10,40,10,60\",\"imageDisplay\":\"400,400,96\","
       L"\"layers\":\"all\"}",
       kCostIdentify},
      {L"find", L"{\"searchText\":\"Fran\",\"layers\":\"2\",\"searchFields\":\"name\"}", kCostFind},
  };
  // The two costs differ, so charging one search at the other's rate would show. Both are exact in
  // binary, which lets the check below compare them with plain equality.
  service_->costPerRequestUnit[kCostIdentify] = 3.5;
  service_->costPerRequestUnit[kCostFind] = 7.25;
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.operation).ToUtf8());
    for (const wchar_t* format : {L"amf", L"KMZ"}) EXPECT_EQ(E_INVALIDARG, Run(c.operation, c.input, format).hr);
    // JSON that breaks off after a member name is refused for both searches, whatever parameters
    // each one needs.
    EXPECT_EQ(E_INVALIDARG, Run(c.operation, L"{\"searchText\":").hr);

    // Cleared after the refused calls, so that the unit and cost read below belong to the one
    // successful request.
    service_->request.meteringUnits = 0;
    service_->request.meteringCost = 0.0;
    RESTAnswer answer = Run(c.operation, c.input);
    ASSERT_EQ(S_OK, answer.hr) << BodyOf(answer);
    EXPECT_EQ(L"text/plain", answer.ContentType());
    Parse(answer);
    EXPECT_EQ(1, service_->request.meteringUnits);
    EXPECT_EQ(service_->costPerRequestUnit[c.unit], service_->request.meteringCost);
  }
}

// Hostile values end in an answer: a document or an error, never an empty success.
TEST_F(SearchOperationsTest, HostileValuesAreAnswered) {
  // The values press on number ranges and types: the largest 32-bit signed tolerance, coordinates
  // near the limit of a double, a negative tolerance beside junk in several members, and an extent
  // and image width that overflow.
  const std::wstring inputs[] = {
      L"{\"geometry\":\"2,48\",\"tolerance\":2147483647,\"mapExtent\":\"-10,40,10,60\",\"imageDisplay\":\"400,400\"}",
      L"{\"geometry\":{\"x\":1e308,\"y\":-1e308},\"tolerance\":2,\"mapExtent\":\"-10,40,10,60\","
      L"\"imageDisplay\":\"400,400\"}",
      L"{\"geometry\":\"2,48\",\"tolerance\":-3,\"mapExtent\":{\"xmin\":\"a\"},\"imageDisplay\":\"400,400\","
      L"\"sr\":\"junk\",\"datumTransformations\":[\"a\",{},1234567],\"layers\":\"top:x,,-1\"}",
      L"{\"geometry\":\"2,48\",\"tolerance\":2,\"mapExtent\":\"1e999,0,1,1\",\"imageDisplay\":\"99999999999,2,96\"}",
  };
  for (const std::wstring& input : inputs) {
    SCOPED_TRACE(String(input.c_str()).ToUtf8());
    RESTAnswer answer = Run(L"identify", input);
    // A search for the prefix from position 0 can match only at the start of the body. A success
    // code with an empty body therefore fails here.
    if (SUCCEEDED(answer.hr))
      EXPECT_TRUE(BodyOf(answer).rfind("{\"results\":[", 0) == 0) << BodyOf(answer);
    else
      EXPECT_NE(0, answer.ErrorCode());
  }
  // Layer 99 is not in the map, and find answers 400 rather than an empty list.
  RESTAnswer find = Run(L"find", L"{\"searchText\":\"x\",\"layers\":\"99\"}");
  EXPECT_EQ(400, find.ErrorCode());
}

// At Paris the box of 2 pixels of 0.05 degrees selects what OGR's filter on that box does.
TEST_F(SearchOperationsTest, IdentifyAnswersTheRowsOfTheToleranceBox) {
  RESTAnswer answer = Run(L"identify",
                          L"{\"geometry\":\"2.35,48.85\",\"tolerance\":2,\"mapExtent\":\"-10,40,10,60\","
                          L"\"imageDisplay\":\"400,400,96\",\"layers\":\"all\",\"returnFieldName\":true,"
                          L"\"returnUnformattedValues\":true,\"sr\":4326}");
  ASSERT_EQ(S_OK, answer.hr) << BodyOf(answer);
  EXPECT_EQ(L"text/plain", answer.ContentType());
  rapidjson::Document document = Parse(answer);
  // The extent is 20 degrees over 400 pixels, so a pixel is 0.05 degrees and a tolerance of 2
  // pixels reaches 0.1 to each side: 2.35 gives 2.25 to 2.45, and 48.85 gives 48.75 to 48.95.
  OGRGeometryH box = Box(2.25, 48.75, 2.45, 48.95);
  std::map<long, std::set<long>> expected{{0, testsupport::OgrIds(kSample, "cities", "", box)},
                                          {2, testsupport::OgrIds(kSample, "countries", "", box)}};
  OGR_G_DestroyGeometry(box);
  // Both layers must have rows in the box, or the comparison could pass with nothing found.
  ASSERT_FALSE(expected[0].empty());
  ASSERT_FALSE(expected[2].empty());
  // The maps must agree in their keys too, so a result under any layer other than 0 and 2 fails.
  EXPECT_EQ(expected, ResultIds(document));
  const auto& first = document["results"][0];
  EXPECT_STREQ("name", first["displayFieldName"].GetString());
  EXPECT_TRUE(first.HasMember("geometry"));
  EXPECT_EQ(4326, first["geometry"]["spatialReference"]["wkid"].GetInt());
  EXPECT_FALSE(document.HasMember("exceededTransferLimit"));

  // Without geometries, and capped at the record limit.
  instance_->MaxRecordCount = 1;
  RESTAnswer capped = Run(L"identify",
                          L"{\"geometry\":\"2.35,48.85\",\"tolerance\":2,\"mapExtent\":\"-10,40,10,60\","
                          L"\"imageDisplay\":\"400,400,96\",\"layers\":\"all\",\"returnGeometry\":false}");
  rapidjson::Document few = Parse(capped);
  ASSERT_EQ(1u, few["results"].Size());
  EXPECT_FALSE(few["results"][0].HasMember("geometry"));
  EXPECT_FALSE(few["results"][0].HasMember("geometryType"));
  EXPECT_TRUE(few["exceededTransferLimit"].GetBool());
}

// At tolerance 0 a point inside France finds the country that holds it, as OGR's filter does.
TEST_F(SearchOperationsTest, IdentifyAtToleranceZeroFindsWhatHoldsThePoint) {
  RESTAnswer answer = Run(L"identify",
                          L"{\"geometry\":\"2.35,46.5\",\"tolerance\":0,\"mapExtent\":\"-10,40,10,60\","
                          L"\"imageDisplay\":\"400,400,96\",\"layers\":\"all:2\",\"returnGeometry\":false,"
                          L"\"returnFieldName\":true,\"returnUnformattedValues\":true}");
  ASSERT_EQ(S_OK, answer.hr) << BodyOf(answer);
  OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
  OGR_G_SetPoint_2D(point, 0, 2.35, 46.5);
  std::map<long, std::set<long>> expected{{2, testsupport::OgrIds(kSample, "countries", "", point)}};
  OGR_G_DestroyGeometry(point);
  // Exactly one country must hold the point, so the comparison below cannot pass on an empty
  // selection.
  ASSERT_EQ(1u, expected[2].size());
  EXPECT_EQ(expected, ResultIds(Parse(answer)));
}

// A dynamic layer drawing the countries under the request's id 7 answers with that id.
TEST_F(SearchOperationsTest, IdentifyOnDynamicLayersReportsTheirIds) {
  instance_->EnableDynamicLayers = true;
  RESTAnswer answer = Run(L"identify",
                          L"{\"geometry\":\"2.35,48.85\",\"tolerance\":2,\"mapExtent\":\"-10,40,10,60\","
                          L"\"imageDisplay\":\"400,400,96\",\"layers\":\"visible\",\"returnFieldName\":true,"
                          L"\"returnUnformattedValues\":true,"
                          L"\"dynamicLayers\":[{\"id\":7,\"source\":{\"type\":\"mapLayer\",\"mapLayerId\":2}}]}");
  ASSERT_EQ(S_OK, answer.hr) << BodyOf(answer);
  rapidjson::Document document = Parse(answer);
  OGRGeometryH box = Box(2.25, 48.75, 2.45, 48.95);
  const std::set<long> expected = testsupport::OgrIds(kSample, "countries", "", box);
  OGR_G_DestroyGeometry(box);
  // Guards the comparison below against passing on an empty selection.
  ASSERT_FALSE(expected.empty());
  // The request's view holds the listed layer only, under the request's id.
  EXPECT_EQ((std::map<long, std::set<long>>{{7, expected}}), ResultIds(document));

  // With only the cities listed, no country answers.
  RESTAnswer cities = Run(L"identify",
                          L"{\"geometry\":\"2.35,48.85\",\"tolerance\":2,\"mapExtent\":\"-10,40,10,60\","
                          L"\"imageDisplay\":\"400,400,96\",\"layers\":\"all\",\"returnFieldName\":true,"
                          L"\"dynamicLayers\":[{\"id\":5,\"source\":{\"type\":\"mapLayer\",\"mapLayerId\":0}}]}");
  ASSERT_EQ(S_OK, cities.hr) << BodyOf(cities);
  const std::map<long, std::set<long>> found = ResultIds(Parse(cities));
  // One key, and that key 5, means that the rows found all came from the listed layer.
  EXPECT_EQ(1u, found.size());
  EXPECT_EQ(1u, found.count(5));
}

// Find matches the text as OGR's LIKE does, and quotes and wildcards only as themselves.
TEST_F(SearchOperationsTest, FindMatchesTheTextLiterally) {
  // In LIKE, % and _ match other characters, so those cases use instr, which looks for the
  // character itself. The quote is doubled inside the SQL literal, and lower on both sides ignores
  // case, as instr alone would not.
  struct Case {
    const wchar_t* text;
    const char* like;  // the OGR condition on "name"
  } cases[] = {
      {L"Fran", "name LIKE '%Fran%'"},
      {L"%", "instr(name, '%') > 0"},
      {L"_", "instr(name, '_') > 0"},
      {L"d'I", "instr(lower(name), lower('d''I')) > 0"},
  };
  // Ungrouped (0 cities, 1 countries): find searches the layers shown at its scale.
  instance_->engine = OpenEngine(false);
  ASSERT_TRUE(instance_->engine);
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.text).ToUtf8());
    std::wstring text = c.text;
    // The text goes into the JSON unescaped, which works because no case contains a double quote
    // or a backslash. A new case with one must escape it.
    std::wstring input = L"{\"searchText\":\"" + text + L"\",\"layers\":\"1\",\"searchFields\":\"name\","
                         L"\"returnFieldName\":true,\"returnUnformattedValues\":true}";
    RESTAnswer answer = Run(L"find", input);
    ASSERT_EQ(S_OK, answer.hr) << BodyOf(answer);
    rapidjson::Document document = Parse(answer);
    std::map<long, std::set<long>> expected;
    std::set<long> ids = testsupport::OgrIds(kSample, "countries", c.like);
    // ResultIds makes no entry for a layer without results, so an empty set stored under 1 would
    // differ from a correct empty answer.
    if (!ids.empty()) expected[1] = ids;
    EXPECT_EQ(expected, ResultIds(document));
    for (const auto& result : document["results"].GetArray()) EXPECT_STREQ("name", result["foundFieldName"].GetString());
  }
}

}  // namespace
}  // namespace ovra
