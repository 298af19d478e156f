// layers/{id}/query over the sample map (2 countries, 3 "Country facts"), compared with
// OGR on the GeoPackage: counts, ids, extents, paging against ORDER BY LIMIT OFFSET,
// features as JSON, GeoJSON and protocol buffers, entity tags, and refusals that leave
// the data unchanged.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <Bufora/FeatureCollection.pb.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/MEMap.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "frame/TypedCreators.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Handed to Dispatch with each request that Query builds, so a refusal in these tests comes from
// the input, format or layer id and not from a change of capabilities.
constexpr wchar_t kCapabilities[] = L"Map,Query,Data";

// OGR opens this path to compute the expected values, and the refusal test reads the same path raw
// to compare its bytes before and after.
std::string Gpkg() { return (test::SamplesDir() / "naturalearth.gpkg").string(); }

// One row of one column of an OGR SQL query on the GeoPackage, as text.
std::vector<std::string> OgrColumn(const std::string& sql) {
  // An open failure, a rejected statement and a statement without rows give the same empty vector.
  // Callers therefore either take at(0), which throws on an empty result, or assert that the list
  // is not empty before they compare with it.
  std::vector<std::string> values;
  GDALDatasetUniquePtr ds(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (!ds) return values;
  OGRLayer* result = ds->ExecuteSQL(sql.c_str(), nullptr, nullptr);
  if (!result) return values;
  for (auto& feature : *result) values.push_back(feature->GetFieldAsString(0));
  // The result layer belongs to the dataset, so it goes back through ReleaseResultSet while ds is
  // still open; ds closes when the function returns.
  ds->ReleaseResultSet(result);
  return values;
}

// Gives the raw bytes of an answer whether it is text or protocol buffers, and an empty string
// when there is no array or it can't be locked. The value 27 lacks the VT_ARRAY bit (0x2000), so
// it needs its own test next to the flag.
std::string BytesOf(const VARIANT& response) {
  if (!(response.vt & VT_ARRAY) && response.vt != 27) return {};
  void* data = nullptr;
  SAFEARRAY* array = response.parray;
  if (!array || FAILED(SafeArrayAccessData(array, &data))) return {};
  // The element count is used as the byte count, which holds for one-dimensional arrays with
  // elements of one byte. The copy is made before the array is unlocked.
  std::string bytes(static_cast<const char*>(data), array->rgsabound[0].cElements);
  SafeArrayUnaccessData(array);
  return bytes;
}

// Accepts both shapes of answer: an object in the response is returned as it is, otherwise the
// bytes are read as UTF-8 JSON. An empty or unparsable body gives null, which ArrayOf and
// FeatureNames turn into an empty list.
ComPtr<IJSONObject> JsonBody(const RESTAnswer& answer) {
  if (ComPtr<IJSONObject> object = answer.Object()) return object;
  ComPtr<IJSONObject> object = CreateJSONObject();
  const std::string bytes = BytesOf(answer.response);
  if (bytes.empty() || FAILED(object->FromJSONString(BString(ole::FromUtf8(bytes).c_str())))) return nullptr;
  return object;
}

// A missing object or member reads as -1, so an absent count can't pass for the 0 expected of a
// clause that matches no rows.
LONG LongOf(IJSONObject* object, const wchar_t* name) {
  LONG value = -1;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetLong(BString(name), &value, &found);
  return found ? value : -1;
}

// A null object gives a null array, so callers can chain this on a failed answer and need only
// test the pointer before counting.
ComPtr<IJSONArray> ArrayOf(IJSONObject* object, const wchar_t* name) {
  ComPtr<IJSONArray> array;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetArray(BString(name), &array, &found);
  return array;
}

// Keeps the order of the features and adds one entry for each, so comparing with an ORDER BY
// result checks the sorting too. A feature without the container adds an empty name; the list
// keeps its length and the mismatch shows at that position. The container is "attributes" in JSON
// and "properties" in GeoJSON.
std::vector<std::string> FeatureNames(IJSONObject* body, const wchar_t* container = L"attributes") {
  std::vector<std::string> names;
  ComPtr<IJSONArray> features = ArrayOf(body, L"features");
  LONG count = 0;
  if (features) features->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> feature, values;
    VARIANT_BOOL found = VARIANT_FALSE;
    features->GetObject(i, &feature, &found);
    if (feature) feature->GetChild(BString(container), &values, &found);
    BString name;
    if (values) values->GetString(BString(L"name"), name.Out(), &found);
    names.push_back(name.ToUtf8());
  }
  return names;
}

// Binary mode keeps line-end translation from altering the bytes. A file that can't be opened
// reads as an empty string, so the caller has to rule that out before it compares.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Adds one helper to the sample map: Query builds the layer path and sends the operation, with the
// countries layer and JSON as defaults. Tests name a format, another id or request properties only
// where these matter.
class QueryOperationTest : public SampleMapFixture {
 protected:
  RESTAnswer Query(const wchar_t* input, const wchar_t* format = L"json", long id = 2,
                   IJSONObject* requestProperties = nullptr) {
    const std::wstring path = L"layers/" + std::to_wstring(id);
    // Without properties from the caller a new empty object is made for each request, so an entity
    // tag from one request can't reach the next.
    ComPtr<IJSONObject> properties = requestProperties ? ComPtr<IJSONObject>(requestProperties) : CreateJSONObject();
    return Dispatch(service_, kCapabilities, path.c_str(), L"query", input, format, properties);
  }
};

// Runs each clause through the count, id and extent modes and checks each answer against OGR. A
// clause that selects nothing stays in the list to cover the null id list and the zero count
// beside an extent.
TEST_F(QueryOperationTest, CountsIdsAndExtentsMatchOgr) {
  const char* clauses[] = {"1=1", "continent = 'Europe'", "pop_est > 100000000", "name LIKE 'B%'",
                           "continent = 'Atlantis'"};
  for (const char* clause : clauses) {
    // The same clause text goes into the JSON request and the OGR statement. It is pasted in
    // without escaping, so a new clause must not contain double quotes or backslashes.
    const std::wstring where = ole::FromUtf8(clause);
    const std::string sql = std::string(" FROM countries WHERE ") + clause;
    RESTAnswer count = Query((L"{\"where\": \"" + where + L"\", \"returnCountOnly\": true}").c_str());
    ASSERT_EQ(S_OK, count.hr) << clause;
    EXPECT_EQ(L"text/plain", count.ContentType());
    EXPECT_EQ(std::stol(OgrColumn("SELECT COUNT(*)" + sql).at(0)), LongOf(count.Object(), L"count")) << clause;

    RESTAnswer ids = Query((L"{\"where\": \"" + where + L"\", \"returnIdsOnly\": true}").c_str());
    ASSERT_EQ(S_OK, ids.hr) << clause;
    // The expected ids come in fid order, while the service's order is not part of this check; its
    // ids are sorted before the two lists are compared.
    std::vector<std::string> expected = OgrColumn("SELECT fid" + sql + " ORDER BY fid");
    std::vector<std::string> got;
    ComPtr<IJSONArray> list = ArrayOf(ids.Object(), L"objectIds");
    LONG n = 0;
    if (list) list->GetCount(&n);
    for (LONG i = 0; i < n; ++i) {
      LONG id = 0;
      VARIANT_BOOL found = VARIANT_FALSE;
      list->GetLong(i, &id, &found);
      got.push_back(std::to_string(id));
    }
    // The ids are held as text but sorted by number: a plain string sort would put "10" before "9"
    // and disagree with ORDER BY fid.
    std::sort(got.begin(), got.end(), [](const std::string& a, const std::string& b) { return std::stol(a) < std::stol(b); });
    EXPECT_EQ(expected, got) << clause;
    // With no matching rows both lists are empty and already equal, so this separately requires
    // that "objectIds" is a JSON null and not an empty array.
    if (expected.empty()) {
      VARIANT_BOOL isNull = VARIANT_FALSE;
      ids.Object()->IsNull(BString(L"objectIds"), &isNull);
      EXPECT_EQ(VARIANT_TRUE, isNull);
    }

    // Count and extent are asked for together and must arrive in one answer. The output reference
    // is fixed at 4326 because the OGR envelopes below are taken in the layer's stored
    // coordinates, without reprojection.
    RESTAnswer extent = Query((L"{\"where\": \"" + where + L"\", \"returnExtentOnly\": true, \"returnCountOnly\": true, \"outSR\": 4326}").c_str());
    ASSERT_EQ(S_OK, extent.hr) << clause;
    EXPECT_EQ(static_cast<LONG>(expected.size()), LongOf(extent.Object(), L"count"));
    // A selection without rows has no bounds to compare; the OGR envelope would stay at its
    // initial infinite values.
    if (expected.empty()) continue;
    GDALDatasetUniquePtr ds(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    OGRLayer* layer = ds->GetLayerByName("countries");
    layer->SetAttributeFilter(clause);
    // A new OGREnvelope starts inverted at infinity, so the first Merge takes over the first
    // feature's box. Rows without a geometry are skipped and add nothing.
    OGREnvelope bounds;
    for (auto& feature : *layer)
      if (OGRGeometry* g = feature->GetGeometryRef()) {
        OGREnvelope one;
        g->getEnvelope(&one);
        bounds.Merge(one);
      }
    ComPtr<IJSONObject> box;
    VARIANT_BOOL found = VARIANT_FALSE;
    extent.Object()->GetChild(BString(L"extent"), &box, &found);
    ASSERT_TRUE(box) << clause;
    // One x and one y are compared, the upper left corner of the box, within a millionth of a
    // coordinate unit.
    double xmin = 0, ymax = 0;
    box->GetDouble(BString(L"xmin"), &xmin, &found);
    box->GetDouble(BString(L"ymax"), &ymax, &found);
    EXPECT_NEAR(bounds.MinX, xmin, 1e-6) << clause;
    EXPECT_NEAR(bounds.MaxY, ymax, 1e-6) << clause;
  }
}

TEST_F(QueryOperationTest, PagesMatchOrderByLimitOffset) {
  // Each request is paired with the SQL that must select the same page. Offset 5 with count 7
  // gives the 6th to the 12th name. A request without orderByFields is expected in fid order, and
  // one without resultRecordCount stops at 1000 rows. The envelope text is read as xmin, ymin,
  // xmax, ymax, the order BuildMbr takes.
  struct Case {
    const wchar_t* input;
    const char* sql;
  } cases[] = {
      {L"{\"where\": \"continent = 'Africa'\", \"outFields\": \"name\", \"orderByFields\": \"name\", "
       L"\"resultOffset\": 5, \"resultRecordCount\": 7, \"returnGeometry\": false}",
       "SELECT name FROM countries WHERE continent = 'Africa' ORDER BY name LIMIT 7 OFFSET 5"},
      {L"{\"where\": \"1=1\", \"outFields\": \"name,pop_est\", \"orderByFields\": \"pop_est DESC\", "
       L"\"resultRecordCount\": 4}",
       "SELECT name FROM countries ORDER BY pop_est DESC LIMIT 4"},
      {L"{\"where\": \"1=1\", \"outFields\": \"name\", \"resultOffset\": 170, \"returnGeometry\": false}",
       "SELECT name FROM countries ORDER BY fid LIMIT 1000 OFFSET 170"},
      {L"{\"where\": \"continent = 'Asia'\", \"outFields\": \"name\", \"resultOffset\": 10, \"resultRecordCount\": 5}",
       "SELECT name FROM countries WHERE continent = 'Asia' ORDER BY fid LIMIT 5 OFFSET 10"},
      {L"{\"geometry\": \"0,40,30,60\", \"geometryType\": \"ovraGeometryEnvelope\", \"inSR\": 4326, "
       L"\"outFields\": \"name\", \"resultOffset\": 2, \"resultRecordCount\": 3}",
       "SELECT name FROM countries WHERE ST_Intersects(geom, BuildMbr(0, 40, 30, 60)) ORDER BY fid LIMIT 3 OFFSET 2"},
  };
  for (const Case& c : cases) {
    RESTAnswer page = Query(c.input);
    ASSERT_EQ(S_OK, page.hr) << c.sql;
    // The comparison depends on order, so a page with the right rows in the wrong sequence fails
    // as well.
    EXPECT_EQ(OgrColumn(c.sql), FeatureNames(JsonBody(page))) << c.sql;
  }
}

// Sends one selection in each format and holds the answers against the same OGR list, then checks
// combinations of format and options that must be refused.
TEST_F(QueryOperationTest, FeaturesAsJsonGeoJsonAndProtocolBuffers) {
  const wchar_t* input = L"{\"where\": \"continent = 'Oceania'\", \"outFields\": \"name\", \"orderByFields\": \"name\"}";
  const std::vector<std::string> expected =
      OgrColumn("SELECT name FROM countries WHERE continent = 'Oceania' ORDER BY name");
  // Without this guard a failed OGR query and an answer without features would both give empty
  // lists and compare equal.
  ASSERT_FALSE(expected.empty());

  RESTAnswer json = Query(input, L"json");
  ASSERT_EQ(S_OK, json.hr);
  // JsonBody accepts an object as readily as bytes, so the tag is checked here to make sure that
  // features come back as bytes.
  EXPECT_EQ(27, json.response.vt);
  EXPECT_EQ(expected, FeatureNames(JsonBody(json)));

  RESTAnswer geojson = Query(input, L"geojson");
  ASSERT_EQ(S_OK, geojson.hr);
  EXPECT_EQ(expected, FeatureNames(JsonBody(geojson), L"properties"));

  RESTAnswer pbf = Query(input, L"pbf");
  ASSERT_EQ(S_OK, pbf.hr);
  EXPECT_EQ(L"application/octet-stream", pbf.ContentType());
  // The message is reused for the three protocol buffer answers below. ParseFromString clears it
  // first, so nothing from an earlier answer remains.
  bufora::pbf::FeatureCollection collection;
  ASSERT_TRUE(collection.ParseFromString(BytesOf(pbf.response)));
  // For this format the number of features is compared, not their names.
  EXPECT_EQ(static_cast<int>(expected.size()), collection.query_result().feature_result().features_size());

  RESTAnswer count = Query(L"{\"where\": \"continent = 'Oceania'\", \"returnCountOnly\": true}", L"pbf");
  ASSERT_EQ(S_OK, count.hr);
  ASSERT_TRUE(collection.ParseFromString(BytesOf(count.response)));
  EXPECT_EQ(expected.size(), collection.query_result().count_result().count());

  RESTAnswer ids = Query(L"{\"where\": \"continent = 'Oceania'\", \"returnIdsOnly\": true}", L"pbf");
  ASSERT_EQ(S_OK, ids.hr);
  ASSERT_TRUE(collection.ParseFromString(BytesOf(ids.response)));
  EXPECT_EQ("fid", collection.query_result().ids_result().object_id_field_name());
  EXPECT_EQ(static_cast<int>(expected.size()), collection.query_result().ids_result().object_ids_size());

  // The kmz refusal is tied to an ids-only request, while amf is refused for a plain feature
  // query.
  EXPECT_EQ(400, Query(L"{\"where\": \"1=1\", \"returnIdsOnly\": true}", L"kmz").ErrorCode());
  EXPECT_EQ(400, Query(L"{\"where\": \"1=1\"}", L"amf").ErrorCode());
  // The request names no encoding, yet the message lists 'ovraDefault': true curves are refused
  // against the default encoding that applies when none is given.
  EXPECT_EQ(L"Combination of query parameter 'ovraDefault, returnTrueCurves' is not supported",
            Query(L"{\"where\": \"1=1\", \"returnTrueCurves\": true}", L"pbf").ErrorMessage());
  // Entry 3 is a table, so this shows that asking for all fields also works where there are no
  // shapes to return.
  EXPECT_EQ(S_OK, Query(L"{\"where\": \"1=1\", \"outFields\": \"*\"}", L"json", 3).hr);
}

// A layer whose field descriptions hide its shape field answers its features without
// shapes; the rows stay those OGR selects.
TEST_F(QueryOperationTest, AHiddenShapeFieldLeavesTheShapesOut) {
  const wchar_t* input = L"{\"where\": \"continent = 'Oceania'\", \"outFields\": \"name\", \"orderByFields\": \"name\"}";
  const std::vector<std::string> expected =
      OgrColumn("SELECT name FROM countries WHERE continent = 'Oceania' ORDER BY name");
  ASSERT_FALSE(expected.empty());
  // Counts the features that have a "geometry" member, so the same measure serves before and after
  // the field is hidden.
  auto shapes = [&](IJSONObject* body) {
    ComPtr<IJSONArray> features = ArrayOf(body, L"features");
    LONG count = 0, withShape = 0;
    if (features) features->GetCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IJSONObject> feature;
      VARIANT_BOOL found = VARIANT_FALSE, has = VARIANT_FALSE;
      features->GetObject(i, &feature, &found);
      if (feature && SUCCEEDED(feature->HasMember(BString(L"geometry"), &has)) && has) ++withShape;
    }
    return withShape;
  };
  // The same request runs before the change and must show a shape for each row; otherwise the zero
  // at the end would prove nothing.
  RESTAnswer shown = Query(input);
  ASSERT_EQ(S_OK, shown.hr);
  EXPECT_EQ(static_cast<LONG>(expected.size()), shapes(JsonBody(shown)));

  // The change is made on the definition of the layer held by the running engine. There is no
  // reload between the two queries, so the second has to read the description as it then stands.
  IMELayer* layer = instance_->engine->Layer(2);
  ASSERT_TRUE(layer);
  ComPtr<ICIMLayerDefinition> definition;
  ComPtr<ICIMDisplayTableDefinition> table;
  ASSERT_EQ(S_OK, layer->get_LayerDefinition(&definition));
  ComPtr<ICIMFeatureLayerDefinition> feature = definition.As<ICIMFeatureLayerDefinition>();
  ASSERT_TRUE(feature);
  ASSERT_EQ(S_OK, feature->get_FeatureTable(&table));
  ComPtr<IArrayOfCIMFieldDescription> list;
  table->get_FieldDescriptions(list.GetAddressOf());
  // A layer may come without field descriptions. A new list is attached to the table first and
  // filled afterwards, so Add has to act on the list the table refers to.
  if (!list) {
    list = CreateAs<IArrayOfCIMFieldDescription>(CLSID_ArrayOfCIMFieldDescription);
    ASSERT_TRUE(list);
    ASSERT_EQ(S_OK, table->putref_FieldDescriptions(list));
  }
  ComPtr<IFeatureClass> featureClass;
  BString shapeField;
  ASSERT_EQ(S_OK, layer->get_FeatureClass(&featureClass));
  // The name is read from the feature class, so the description matches the real shape field
  // whatever it is called in the data.
  ASSERT_EQ(S_OK, featureClass->get_ShapeFieldName(shapeField.Out()));
  ComPtr<ICIMFieldDescription> hidden = CreateAs<ICIMFieldDescription>(CLSID_CIMFieldDescription);
  hidden->put_FieldName(shapeField.c_str());
  hidden->put_Visible(VARIANT_FALSE);
  ASSERT_EQ(S_OK, list->Add(hidden));

  RESTAnswer left = Query(input);
  ASSERT_EQ(S_OK, left.hr);
  // Names and shapes are checked together: hiding the field must drop the geometry without losing
  // or reordering rows.
  EXPECT_EQ(expected, FeatureNames(JsonBody(left)));
  EXPECT_EQ(0, shapes(JsonBody(left)));
}

// Follows a tag through three requests: the first hands it out, the second returns it and gets no
// body, the third sends a tag that doesn't match and gets the full count again.
TEST_F(QueryOperationTest, EntityTagRoundTrip) {
  RESTAnswer first = Query(L"{\"where\": \"1=1\", \"returnCountOnly\": true}");
  ASSERT_EQ(S_OK, first.hr);
  BString tag;
  // Starts as true so that the false expected of the first answer can't be just the initial value.
  // The second answer is then read over that false and must turn it to true.
  VARIANT_BOOL found = VARIANT_FALSE, notModified = VARIANT_TRUE;
  ASSERT_TRUE(first.properties);
  first.properties->GetString(BString(L"ETag"), tag.Out(), &found);
  ASSERT_FALSE(tag.IsEmpty());
  first.properties->GetBoolean(BString(L"Not-Modified"), &notModified, &found);
  EXPECT_EQ(VARIANT_FALSE, notModified);

  ComPtr<IJSONObject> conditional = CreateJSONObject();
  // The tag is sent back as "ETAG" although the answer names it "ETag"; the request side is looked
  // up under this spelling.
  conditional->AddString(BString(L"ETAG"), tag);
  RESTAnswer second = Query(L"{\"where\": \"1=1\", \"returnCountOnly\": true}", L"json", 2, conditional);
  ASSERT_EQ(S_OK, second.hr);
  // A match is still a success: S_OK, an empty variant for the body, the Not-Modified flag and the
  // usual content type.
  EXPECT_EQ(VT_EMPTY, second.response.vt);
  second.properties->GetBoolean(BString(L"Not-Modified"), &notModified, &found);
  EXPECT_EQ(VARIANT_TRUE, notModified);
  EXPECT_EQ(L"text/plain", second.ContentType());

  ComPtr<IJSONObject> stale = CreateJSONObject();
  stale->AddString(BString(L"ETAG"), BString(L"12345"));
  RESTAnswer third = Query(L"{\"where\": \"1=1\", \"returnCountOnly\": true}", L"json", 2, stale);
  EXPECT_EQ(S_OK, third.hr);
  EXPECT_EQ(LongOf(first.Object(), L"count"), LongOf(third.Object(), L"count"));
}

TEST_F(QueryOperationTest, HostileRequestsAreRefusedAndTheDataStays) {
  // The whole file is kept in memory, so even a change that leaves the row counts alone would show
  // at the end.
  const std::string before = FileText(Gpkg());
  // Two failed reads would compare equal as empty strings, so the first must have returned
  // something.
  ASSERT_FALSE(before.empty());
  // The rows cover statements and subqueries placed in where, orderByFields and outFields, field
  // names that don't exist, malformed ids, geometry, time and references, and options with their
  // own error text. The last row is an empty request, refused because it selects nothing.
  struct Case {
    const wchar_t* input;
    const wchar_t* message;  // empty: the invalid-arguments message
  } cases[] = {
      {L"{\"where\": \"1=1; DROP TABLE countries\"}", L""},
      {L"{\"where\": \"name = 'x' OR 1=1 --\"}", L""},
      {L"{\"where\": \"name IN (SELECT name FROM sqlite_master)\"}", L""},
      {L"{\"objectIds\": \"1,abc\"}", L""},
      {L"{\"where\": \"1=1\", \"orderByFields\": \"name; DELETE FROM countries\"}", L""},
      {L"{\"where\": \"1=1\", \"orderByFields\": \"name, nosuchfield\"}", L""},
      {L"{\"where\": \"1=1\", \"orderByFields\": \"(SELECT 1)\"}", L""},
      {L"{\"where\": \"1=1\", \"outFields\": \"name, (SELECT sql FROM sqlite_master)\"}", L""},
      {L"{\"where\": \"1=1\", \"outFields\": \"nosuchfield\"}", L""},
      {L"{\"geometry\": \"{bad\"}", L""},
      {L"{\"geometry\": {\"x\": \"a\"}, \"geometryType\": \"ovraGeometryPoint\"}", L""},
      {L"{\"where\": \"1=1\", \"time\": \"next week\"}", L""},
      {L"{\"where\": \"1=1\", \"outSR\": 999999}", L""},
      {L"{\"where\": \"1=1\", \"quantizationParameters\": \"abc\"}",
       L"Coordinate Quantization parameter specified is not correct."},
      {L"{\"where\": \"1=1\", \"resultOffset\": -4}", L"resultOffset cannot be negative."},
      {L"{\"where\": \"1=1\", \"outStatistics\": {}}",
       L"Invalid 'outStatistics' parameter. The value must be a JSON array."},
      {L"{\"where\": \"1=1\", \"outAnalytics\": \"\"}", L"Invalid 'analytic's parameter. The value must be a JSON array."},
      {L"{\"where\": \"1=1\", \"gdbVersion\": \"editor.nothing\"}", L"Unable to find the specified 'gdbVersion'."},
      {L"{\"where\": \"1=1\", \"sqlFormat\": \"odbc\"}",
       L"Invalid value for sqlFormat parameter. Supported values are none|native|standard."},
      {L"{}", L""},
  };
  for (const Case& c : cases) {
    RESTAnswer answer = Query(c.input);
    EXPECT_EQ(400, answer.ErrorCode()) << c.input;
    // A row with an empty message is checked for the 400 alone; the text is compared only where
    // the row gives one.
    if (*c.message) {
      EXPECT_EQ(c.message, answer.ErrorMessage()) << c.input;
    }
  }
  // The where clause is valid here, so the refusal comes from the layer id.
  EXPECT_EQ(400, Query(L"{\"where\": \"1=1\"}", L"json", 99).ErrorCode());
  // Compared with == inside EXPECT_TRUE so that a failure doesn't print the contents of the whole
  // GeoPackage.
  EXPECT_TRUE(before == FileText(Gpkg()));
}

// Comparing a field with itself is true in SQL only where the value is not null. "fid = FID" must
// count all rows despite the difference in case, while "name = name" must leave out rows without a
// name.
TEST_F(QueryOperationTest, SelfComparisonsSelectEveryRow) {
  const long all = std::stol(OgrColumn("SELECT COUNT(*) FROM countries").at(0));
  const long named = std::stol(OgrColumn("SELECT COUNT(*) FROM countries WHERE name IS NOT NULL").at(0));
  EXPECT_EQ(all, LongOf(Query(L"{\"where\": \"fid = FID\", \"returnCountOnly\": true}").Object(), L"count"));
  EXPECT_EQ(named, LongOf(Query(L"{\"where\": \"name = name\", \"returnCountOnly\": true}").Object(), L"count"));
}

}  // namespace
}  // namespace ovra
