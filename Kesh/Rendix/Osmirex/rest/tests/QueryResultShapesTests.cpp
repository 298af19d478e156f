// What the query answer's shapes and names become: France generalized by
// "maxAllowableOffset" has the vertices of GEOS's simplification of OGR's France,
// "geometryPrecision" rounds its coordinates, quantized rings are steps between grid
// cells, and the answer names the layer's display field and its fields' aliases as the
// layer document does.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <Bufora/FeatureCollection.pb.h>

#include "RESTTestSupport.h"
#include "RingVertices.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

// Queries France from the countries layer and compares the shape in the answer with the one OGR
// reads straight from the GeoPackage. One helper loads and clones the reference geometry, another
// sends the query with extra parameters, and a third flattens the rings of the answer into one
// vertex list, so that both sides can be compared index by index. The quantization test reads the
// same result as JSON and as protocol buffers and rebuilds grid cells from the steps. The last
// test takes the layer document as its reference for names.
constexpr wchar_t kCapabilities[] = L"Map,Query,Data";

// OGR's France from the GeoPackage (EPSG:4326).
std::unique_ptr<OGRGeometry> OgrFrance() {
  GDALDatasetUniquePtr ds(
      GDALDataset::Open((test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  if (!ds) return nullptr;
  OGRLayer* layer = ds->GetLayerByName("countries");
  layer->SetAttributeFilter("name = 'France'");
  // The geometry belongs to the feature and the feature to this loop, so a clone is handed out.
  // The dataset is closed on return.
  for (auto& feature : *layer)
    if (OGRGeometry* g = feature->GetGeometryRef()) return std::unique_ptr<OGRGeometry>(g->clone());
  return nullptr;
}

// The vertices of the rings of the answer's only feature.
Vertices AnswerVertices(IJSONObject* body) {
  ComPtr<IJSONArray> features;
  ComPtr<IJSONObject> feature;
  VARIANT_BOOL found = VARIANT_FALSE;
  LONG count = 0;
  // A null body, a missing list or a feature count other than one gives an empty list. The callers
  // then fail on a comparison instead of on a null pointer.
  if (!body || FAILED(body->GetArray(BString(L"features"), &features, &found)) || !features ||
      FAILED(features->GetCount(&count)) || count != 1 || FAILED(features->GetObject(0, &feature, &found)))
    return {};
  return JsonRingVertices(feature);
}

class QueryResultShapesTest : public SampleMapFixture {
 protected:
  // The extra text is placed before the closing brace, so it has to start with a comma or be
  // empty.
  ComPtr<IJSONObject> France(const std::wstring& extra) {
    const std::wstring input = L"{\"where\": \"name = 'France'\", \"outFields\": \"name\", \"outSR\": 4326" + extra + L"}";
    RESTAnswer answer = Dispatch(service_, kCapabilities, L"layers/2", L"query", input.c_str(), L"json", CreateJSONObject());
    // EXPECT is used because a fatal assertion works only in a function that returns void. After a
    // failure the body is still parsed, and the caller sees what came of it.
    EXPECT_EQ(S_OK, answer.hr) << ole::ToUtf8(input);
    return JsonOf(ole::FromUtf8(BytesOf(answer.response)).c_str());
  }
};

TEST_F(QueryResultShapesTest, OffsetGeneralizesAsGeosAndPrecisionRounds) {
  std::unique_ptr<OGRGeometry> france = OgrFrance();
  ASSERT_TRUE(france);
  const auto full = OgrRingVertices(*france);
  // Pins the sample data: if France is replaced by a more or less detailed outline, the test stops
  // here and not in a comparison further down.
  ASSERT_EQ(74u, full.size());
  EXPECT_EQ(full, AnswerVertices(France(L"")));
  // An offset of 0 means no generalization, so the result must be the same as with the parameter
  // left out.
  EXPECT_EQ(full, AnswerVertices(France(L", \"maxAllowableOffset\": 0")));
  for (double offset : {0.1, 1.0}) {
    std::unique_ptr<OGRGeometry> simple(france->SimplifyPreserveTopology(offset));
    ASSERT_TRUE(simple);
    const auto expected = OgrRingVertices(*simple);
    // Both offsets must really remove vertices from this outline, or the comparison couldn't tell
    // a working offset from an ignored one.
    ASSERT_LT(expected.size(), full.size());
    const auto got = AnswerVertices(France(L", \"maxAllowableOffset\": " + std::to_wstring(offset)));
    ASSERT_EQ(expected.size(), got.size()) << offset;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(expected[i].first, got[i].first, 1e-9);
      EXPECT_NEAR(expected[i].second, got[i].second, 1e-9);
    }
  }
  // With 3 digits the scale is 1000, so 2.34567 becomes 2345.67, then 2346, then 2.346. With 0
  // digits the scale is 1 and whole degrees remain. The vertex count must not change even where
  // neighbours fall together.
  for (int digits : {0, 1, 3}) {
    const auto got = AnswerVertices(France(L", \"geometryPrecision\": " + std::to_wstring(digits)));
    ASSERT_EQ(full.size(), got.size()) << digits;
    const double scale = std::pow(10.0, digits);
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(std::round(full[i].first * scale) / scale, got[i].first, 1e-9) << digits;
      EXPECT_NEAR(std::round(full[i].second * scale) / scale, got[i].second, 1e-9) << digits;
    }
  }
}

// Quantized rings are the first vertex's cells and then the steps between cells, each
// repeated cell left out: summed up they give OGR's vertices on the same grid, in JSON
// and in protocol buffers.
TEST_F(QueryResultShapesTest, QuantizedRingsAreStepsBetweenCells) {
  std::unique_ptr<OGRGeometry> france = OgrFrance();
  ASSERT_TRUE(france);
  // These repeat the numbers in the request text and have to change with it. The origin is the
  // upper-left corner of the extent, so it takes xmin and ymax.
  const double tolerance = 0.05, x0 = -10, y0 = 60;
  const std::wstring quantized = L", \"quantizationParameters\": {\"tolerance\": 0.05, \"extent\": "
                                 L"{\"xmin\": -10, \"ymin\": 30, \"xmax\": 20, \"ymax\": 60, "
                                 L"\"spatialReference\": {\"wkid\": 4326}}}";
  ComPtr<IJSONObject> body = France(quantized);
  ASSERT_TRUE(body);
  // Here the pairs are not coordinates: each ring starts with a cell, and steps follow.
  const Vertices steps = AnswerVertices(body);
  // The same from the protocol buffer answer, with its transform.
  const std::wstring input = L"{\"where\": \"name = 'France'\", \"outFields\": \"name\", \"outSR\": 4326" + quantized + L"}";
  RESTAnswer pbf = Dispatch(service_, kCapabilities, L"layers/2", L"query", input.c_str(), L"pbf", CreateJSONObject());
  ASSERT_EQ(S_OK, pbf.hr) << ole::ToUtf8(pbf.ErrorMessage());
  bufora::pbf::FeatureCollection collection;
  ASSERT_TRUE(collection.ParseFromString(BytesOf(pbf.response)));
  const auto& result = collection.query_result().feature_result();
  ASSERT_TRUE(result.has_transform());
  // With the origin at the upper left, rows grow downwards: y is the translation minus the row
  // times the scale.
  EXPECT_TRUE(result.transform().upper_left_origin());
  EXPECT_EQ(tolerance, result.transform().x_scale());
  EXPECT_EQ(x0, result.transform().x_translate());
  EXPECT_EQ(y0, result.transform().y_translate());
  ASSERT_EQ(1, result.features_size());
  const auto& geometry = result.features(0).geometry();
  // Quantized shapes use their own integer list, and the list of plain coordinates must stay
  // empty.
  EXPECT_EQ(0, geometry.coords_size());
  Vertices pbfSteps;
  // The list is flat, x and y in turn, and is paired up here to be compared with the JSON steps.
  for (int i = 0; i + 1 < geometry.quantized_coords_size(); i += 2)
    pbfSteps.emplace_back(double(geometry.quantized_coords(i)), double(geometry.quantized_coords(i + 1)));
  EXPECT_EQ(steps, pbfSteps);
  // OGR's rings on the grid (rows counted down from the upper-left origin).
  std::vector<std::vector<std::pair<long, long>>> expected;
  // forceToMultiPolygon takes ownership of its argument, so it gets a clone. A single polygon and
  // a multipolygon can then be walked by the same loops.
  std::unique_ptr<OGRGeometry> multi(OGRGeometryFactory::forceToMultiPolygon(france->clone()));
  for (const OGRPolygon* polygon : *multi->toMultiPolygon())
    for (const OGRLinearRing* ring : *polygon) {
      expected.emplace_back();
      for (const OGRPoint& p : *ring) {
        // The point (2.36, 48.86) gives 12.36 / 0.05 = 247.2 and 11.14 / 0.05 = 222.8, so it falls
        // into cell (247, 223).
        std::pair<long, long> cell{std::lround((p.getX() - x0) / tolerance), std::lround((y0 - p.getY()) / tolerance)};
        // Only a cell equal to the one just before it is left out. A ring may come back to an
        // earlier cell, as it does when it closes.
        if (expected.back().empty() || expected.back().back() != cell) expected.back().push_back(cell);
      }
    }
  size_t total = 0;
  for (const auto& ring : expected) total += ring.size();
  ASSERT_EQ(total, steps.size());
  // There is one length for each ring, and it counts vertices, not single numbers.
  ASSERT_EQ(static_cast<int>(expected.size()), geometry.lengths_size());
  for (size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(expected[r].size(), geometry.lengths(int(r)));
  size_t at = 0;
  for (const auto& ring : expected) {
    long x = 0, y = 0;
    // The sum starts afresh with each ring, while the position in the flat list runs on through
    // all of them. Steps (247, 223) and (2, -1) stand for cells (247, 223) and (249, 222).
    for (size_t i = 0; i < ring.size(); ++i, ++at) {
      x = i == 0 ? long(steps[at].first) : x + long(steps[at].first);
      y = i == 0 ? long(steps[at].second) : y + long(steps[at].second);
      EXPECT_EQ(ring[i], std::make_pair(x, y)) << "vertex " << at;
    }
  }
}

TEST_F(QueryResultShapesTest, AnswerNamesTheDisplayFieldAndTheAliases) {
  RESTAnswer document = Dispatch(service_, kCapabilities, L"layers/2", L"", L"", L"json", CreateJSONObject());
  ASSERT_EQ(S_OK, document.hr);
  ComPtr<IJSONObject> layer = document.Object();
  // The document may come as an object or as bytes, so the body is parsed only when there is no
  // object.
  if (!layer) layer = JsonOf(ole::FromUtf8(BytesOf(document.response)).c_str());
  ASSERT_TRUE(layer);
  BString displayField;
  VARIANT_BOOL found = VARIANT_FALSE;
  layer->GetString(BString(L"displayField"), displayField.Out(), &found);
  ASSERT_FALSE(displayField.IsEmpty());
  // The layer document's alias of each field.
  std::vector<std::pair<std::string, std::string>> documented;
  ComPtr<IJSONArray> fields;
  layer->GetArray(BString(L"fields"), &fields, &found);
  ASSERT_TRUE(fields);
  LONG count = 0;
  fields->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> field;
    fields->GetObject(i, &field, &found);
    BString name, alias;
    field->GetString(BString(L"name"), name.Out(), &found);
    field->GetString(BString(L"alias"), alias.Out(), &found);
    documented.emplace_back(name.ToUtf8(), alias.ToUtf8());
  }
  // At least one alias must differ from its field's name, or an answer that repeated the names as
  // aliases would pass too.
  ASSERT_NE(documented.end(), std::find_if(documented.begin(), documented.end(),
                                           [](const auto& f) { return f.first != f.second; }));

  // The helper's input already holds "outFields" with "name", so the key occurs twice. The check
  // below for more than one field fails unless the "*" is the one that counts.
  ComPtr<IJSONObject> body = France(L", \"outFields\": \"*\", \"returnGeometry\": false");
  ASSERT_TRUE(body);
  BString answered;
  body->GetString(BString(L"displayFieldName"), answered.Out(), &found);
  EXPECT_EQ(displayField.ToUtf8(), answered.ToUtf8());
  ComPtr<IJSONObject> aliases;
  body->GetChild(BString(L"fieldAliases"), &aliases, &found);
  ASSERT_TRUE(aliases);
  ComPtr<IJSONArray> answeredFields;
  body->GetArray(BString(L"fields"), &answeredFields, &found);
  ASSERT_TRUE(answeredFields);
  LONG answeredCount = 0;
  answeredFields->GetCount(&answeredCount);
  EXPECT_GT(answeredCount, 1);
  for (LONG i = 0; i < answeredCount; ++i) {
    ComPtr<IJSONObject> field;
    answeredFields->GetObject(i, &field, &found);
    BString name, alias, listed;
    field->GetString(BString(L"name"), name.Out(), &found);
    field->GetString(BString(L"alias"), alias.Out(), &found);
    // An alias is given twice, in the field's own entry and in the map keyed by field name, and
    // both must agree with the layer document.
    aliases->GetString(name, listed.Out(), &found);
    auto doc = std::find_if(documented.begin(), documented.end(), [&](const auto& f) { return f.first == name.ToUtf8(); });
    ASSERT_NE(documented.end(), doc) << name.ToUtf8();
    EXPECT_EQ(doc->second, alias.ToUtf8()) << name.ToUtf8();
    EXPECT_EQ(doc->second, listed.ToUtf8()) << name.ToUtf8();
  }

  // Statistics grouped by a field name the display field and alias the group field.
  RESTAnswer statistics = Dispatch(
      service_, kCapabilities, L"layers/2", L"query",
      L"{\"where\": \"1=1\", \"groupByFieldsForStatistics\": \"continent\", \"outStatistics\": "
      L"[{\"statisticType\": \"count\", \"onStatisticField\": \"name\", \"outStatisticFieldName\": \"n\"}]}",
      L"json", CreateJSONObject());
  ASSERT_EQ(S_OK, statistics.hr);
  ComPtr<IJSONObject> grouped = JsonOf(ole::FromUtf8(BytesOf(statistics.response)).c_str()), groupAliases;
  BString groupDisplay, continent, n;
  grouped->GetString(BString(L"displayFieldName"), groupDisplay.Out(), &found);
  // The layer's display field is named even though the query asks only for the group field and a
  // count.
  EXPECT_EQ(displayField.ToUtf8(), groupDisplay.ToUtf8());
  grouped->GetChild(BString(L"fieldAliases"), &groupAliases, &found);
  ASSERT_TRUE(groupAliases);
  groupAliases->GetString(BString(L"continent"), continent.Out(), &found);
  groupAliases->GetString(BString(L"n"), n.Out(), &found);
  auto doc = std::find_if(documented.begin(), documented.end(), [](const auto& f) { return f.first == "continent"; });
  ASSERT_NE(documented.end(), doc);
  EXPECT_EQ(doc->second, continent.ToUtf8());
  // A statistic isn't a field of the layer, so it has no documented alias and its output name
  // stands in.
  EXPECT_EQ("n", n.ToUtf8());
}

}  // namespace
}  // namespace ovra
