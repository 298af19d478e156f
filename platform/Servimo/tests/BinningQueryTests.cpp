// Cells of the engine's binning queries, checked against the points each cell outline holds.
#include <cpl_conv.h>
#include <ogr_geometry.h>

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>

#include <cmath>
#include <set>

#include "StatisticsTestSupport.h"

namespace {

using servimotest::Filter;
using servimotest::JsonFormat;

// Builds the expected side without the engine: points are read from the sample dataset through
// OGR, so a cell's count can be compared with a plain point-in-polygon test.
class BinningQueryTest : public servimotest::SampleEngineTest {
 protected:
  // The cities (that pass `where`) in the reference of `epsg`.
  std::vector<OGRPoint> Cities(int epsg, const std::string& where) {
    OGRSpatialReference target;
    target.importFromEPSG(epsg);
    // Both references use x, y order. By its authority definition EPSG:4326 is latitude first,
    // which would swap the coordinates against the outlines, whose vertices are read as x then y.
    target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRLayer* layer = data_->GetLayerByName("cities");
    layer->SetAttributeFilter(where.empty() ? nullptr : where.c_str());
    // A copy, so that setting the axis order leaves the layer's own reference alone.
    OGRSpatialReference source(*layer->GetSpatialRef());
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&source, &target));
    std::vector<OGRPoint> points;
    layer->ResetReading();
    for (auto& f : *layer) {
      // Also a copy: transform() works in place and the feature is gone after its turn of the
      // loop.
      OGRPoint p(*f->GetGeometryRef()->toPoint());
      EXPECT_EQ(OGRERR_NONE, p.transform(ct.get()));
      points.push_back(p);
    }
    // The filter is state of the layer, not of this call. Left set, it would hide cities from the
    // next reader.
    layer->SetAttributeFilter(nullptr);
    return points;
  }
};

// Expects rings of [x, y] pairs. addRing() copies the ring, so the local one may go out of scope.
OGRPolygon Outline(const rapidjson::Value& geometry) {
  OGRPolygon polygon;
  for (const auto& ring : geometry["rings"].GetArray()) {
    OGRLinearRing r;
    for (const auto& p : ring.GetArray()) r.addPoint(p[0].GetDouble(), p[1].GetDouble());
    polygon.addRing(&r);
  }
  return polygon;
}

TEST_F(BinningQueryTest, CellCountsAgreeWithThePointsInEachCell) {
  struct Case {
    int type, lod, sr;
    const wchar_t* where;
  };
  // Each of the types 1 to 4 runs once in 4326 and once in 3857; two cases also filter by name.
  const Case cases[] = {
      {3, 3, 4326, L""}, {3, 5, 3857, L"name > 'M'"}, {2, 3, 3857, L""}, {2, 6, 4326, L""},
      {4, 4, 4326, L"name < 'T'"}, {4, 2, 3857, L""}, {1, 2, 4326, L""}, {1, 3, 3857, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " lod " + std::to_string(c.lod) + " sr " + std::to_string(c.sr));
    StatisticsRequest request;
    // A filtered case asks for a statistic over "name" and reads it back as "named"; the others
    // send no parts and read "count". Rows with a null name fail the comparison in `where`, so
    // counting names gives the same number as counting rows.
    if (*c.where) request.parts.push_back({String(L"name"), 0, String(L"named"), 0, String()});
    BinningParameters binning{c.lod, c.sr, c.type};
    QueryResult result;
    auto filter = Filter(c.where);
    ASSERT_EQ(S_OK, engine_->QueryBinning(cities_, L"", filter, request, JsonFormat(true), result, binning)) << servimotest::ThreadError();
    rapidjson::Document doc = Parse(result);
    ASSERT_TRUE(doc.HasMember("features"));
    EXPECT_EQ(c.sr, doc["spatialReference"]["wkid"].GetInt());
    std::vector<OGRPoint> points = Cities(c.sr, ole::ToUtf8(c.where));
    const char* countName = *c.where ? "named" : "count";
    long total = 0;
    std::set<double> ids;
    for (const auto& f : doc["features"].GetArray()) {
      long count = f["attributes"][countName].GetInt();
      ids.insert(f["attributes"]["GDB_CELL_ID"].GetDouble());
      total += count;
      OGRPolygon outline = Outline(f["geometry"]);
      EXPECT_GT(outline.get_Area(), 0.0);
      long inside = 0;
      // Contains() is false for a point on the boundary, so a city exactly on a shared edge would
      // be inside no cell. The equality below relies on the sample having none there.
      for (const auto& p : points) inside += outline.Contains(&p) ? 1 : 0;
      EXPECT_EQ(inside, count);
    }
    // Catches what the loop can't: a city that falls in no returned cell.
    EXPECT_EQ(long(points.size()), total);
    EXPECT_EQ(doc["features"].Size(), ids.size()) << "cell ids are unique";
    EXPECT_GT(doc["features"].Size(), 3u);
    EXPECT_STREQ("ovraFieldTypeOID", doc["fields"][0]["type"].GetString());
  }
}

// With quantization parameters the cells sit on their grid (the same corners in cells of
// the tolerance from the upper left); the standard result (final flag cleared) keeps
// their coordinates and writes no transform.
TEST_F(BinningQueryTest, QuantizedCellsUnlessTheStandardResultIsAsked) {
  ComPtr<IJSONObject> quantization;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, quantization.OutVoid()));
  ASSERT_EQ(S_OK, quantization->FromJSONString(BString(LR"({"tolerance": 0.001, "extent": {"xmin": -180,
      "ymin": -90, "xmax": 180, "ymax": 90, "spatialReference": {"wkid": 4326}}})")));
  // Level, reference, bin type: not the order of the case tables' leading numbers in the test
  // above.
  BinningParameters binning{3, 4326, 3};
  auto cells = [&](bool finalFlag) {
    QueryResultFormat format(3, true, nullptr, 0, nullptr, false, false, false, -1, quantization.get(), 1, finalFlag);
    QueryResult result;
    EXPECT_EQ(S_OK, engine_->QueryBinning(cities_, L"", Filter(L""), StatisticsRequest(), format, result, binning))
        << servimotest::ThreadError();
    return Parse(result);
  };
  rapidjson::Document standard = cells(false), quantized = cells(true);
  ASSERT_TRUE(standard.HasMember("features") && quantized.HasMember("features"));
  EXPECT_FALSE(standard.HasMember("transform"));
  ASSERT_TRUE(quantized.HasMember("transform"));
  ASSERT_EQ(standard["features"].Size(), quantized["features"].Size());
  ASSERT_GT(standard["features"].Size(), 3u);
  // Cells are paired by position, so both queries must return them in the same order.
  for (rapidjson::SizeType i = 0; i < standard["features"].Size(); ++i) {
    const auto& corner = standard["features"][i]["geometry"]["rings"][0][0];
    const auto& cell = quantized["features"][i]["geometry"]["rings"][0][0];
    EXPECT_LE(std::abs(corner[0].GetDouble()), 180.0);
    // For a corner at (-90, 45) the grid cell is (-90 + 180) / 0.001 = 90000 across and (90 - 45)
    // / 0.001 = 45000 down; y grows southwards from the top edge.
    EXPECT_DOUBLE_EQ(double(std::llround((corner[0].GetDouble() + 180) / 0.001)), cell[0].GetDouble());
    EXPECT_DOUBLE_EQ(double(std::llround((90 - corner[1].GetDouble()) / 0.001)), cell[1].GetDouble());
  }
}

TEST_F(BinningQueryTest, RefusesBadParametersWithAMessage) {
  struct Case {
    const char* what;
    long id;
    BinningParameters binning;
    int format;
    const wchar_t* groupBy;
  };
  // An id of -1 stands for the cities layer. Each row has one thing wrong; level 13, for instance,
  // is refused for type 1.
  const Case cases[] = {
      {"unknown id", 999, {3, 4326, 3}, 3, L""},
      {"no level", -1, {0, 4326, 3}, 3, L""},
      {"unknown bin type", -1, {3, 4326, 0}, 3, L""},
      {"bin type above the list", -1, {3, 4326, 5}, 3, L""},
      {"unknown reference", -1, {3, 999999, 3}, 3, L""},
      {"geohash too long", -1, {13, 4326, 1}, 3, L""},
      {"not JSON", -1, {3, 4326, 3}, 7, L""},
      {"grouped cells", -1, {3, 4326, 3}, 3, L"name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StatisticsRequest request;
    request.groupBy = String(c.groupBy);
    QueryResult result;
    // Clears the thread's error object, so a message left by the previous case can't satisfy the
    // last check.
    SetErrorInfo(0, nullptr);
    HRESULT hr = engine_->QueryBinning(c.id < 0 ? cities_ : c.id, L"", nullptr, request, JsonFormat(true, c.format), result, c.binning);
    EXPECT_TRUE(FAILED(hr));
    // A refusal must be reported twice: in the result and in the thread's error object.
    EXPECT_FALSE(result.errorText.IsEmpty());
    EXPECT_FALSE(servimotest::ThreadError().empty());
  }
}

}  // namespace
