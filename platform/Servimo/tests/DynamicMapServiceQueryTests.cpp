// The engine's queries against OGR reading the same sample GeoPackage.
#include <gtest/gtest.h>

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <Bufora/FeatureCollection.pb.h>
#include <Formix/ClassIds.h>
#include <Formix/GeoTransformation.h>
#include <Formix/OgrBridge.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/FIDSet.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/RecordSet.h>

#include "ServimoTestSupport.h"
#include "TestSupport.h"

namespace {

std::string Gpkg() { return (ovra::test::SamplesDir() / "naturalearth.gpkg").string(); }

// Builds the engine's spatial reference object from an EPSG code by way of OGR. The tests use 4326
// for filter boxes, and 3857 and 4230 for projected output.
ComPtr<ISpatialReference> Sr(int epsg) {
  OGRSpatialReference sr;
  sr.importFromEPSG(epsg);
  ComPtr<ISpatialReference> out;
  formix::CreateSpatialReference(&sr, &out);
  return out;
}

// Builds a longitude/latitude rectangle in EPSG:4326, x before y. The spatial reference is
// attached to the envelope itself, so callers must give degrees whatever the output projection of
// the query is.
ComPtr<IEnvelope> Box(double xmin, double ymin, double xmax, double ymax) {
  ComPtr<IEnvelope> box;
  QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, box.OutVoid());
  box->PutCoords(xmin, ymin, xmax, ymax);
  box->putref_SpatialReference(Sr(4326));
  return box;
}

// One query: the clauses, the spatial box and the page, for the engine and for OGR.
struct Case {
  const char* layer;  // dataset name
  // The definition goes to the engine as a separate argument, while the where clause travels
  // inside the filter. Keeping the two apart lets the cases check that the engine combines them.
  const char* definition;
  const char* where;
  // True selects the fixed box from -10, 35 to 30, 60. Those numbers are written out in both
  // Filter and Reference and must stay equal there.
  bool box;
  const char* order;  // field, ascending
  // A count of 0 means no paging, and the offset is then ignored on both sides.
  int offset, count;
};

// The cases mix definition, where clause, box, order and page. The last one runs off the end of
// the data: the sample holds 243 cities, so offset 240 with count 10 leaves 3 rows.
const Case kCases[] = {
    {"countries", "", "", false, nullptr, 0, 0},
    {"countries", "continent = 'Africa'", "", false, nullptr, 0, 0},
    {"countries", "continent = 'Europe'", "pop_est > 10000000", false, nullptr, 0, 0},
    {"countries", "", "name LIKE 'S%' OR gdp_md_est < 1000", false, "name", 0, 0},
    {"countries", "", "", true, nullptr, 0, 0},
    {"countries", "continent = 'Europe'", "", true, "name", 2, 5},
    {"cities", "", "", true, nullptr, 0, 0},
    {"cities", "", "name >= 'M'", false, "name", 10, 7},
    {"cities", "", "", false, "name", 240, 10},
};

// Holds the engine under test and a second, independent way into the same data. Filter and
// Reference turn one Case into an engine filter and into OGR SQL, Data runs the engine query, and
// Text unpacks its bytes. A new kind of condition in Case has to be added to both Filter and
// Reference, or the two sides select different rows.
class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    servimotest::OpenFirstMap((ovra::test::SamplesDir() / "countries.msd").string(), document_, map_);
    // A fatal assertion inside a helper returns only from that helper, so SetUp has to ask for the
    // failure itself and stop before it uses an unset map.
    ASSERT_FALSE(HasFatalFailure());
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    // Output goes to a directory of this test's own, which lets the bad-request test check that it
    // is still empty.
    engine_->SetPhysicalOutputDirectory(out_.Path().wstring().c_str());
    countries_ = servimotest::LayerId(*engine_, L"Countries");
    cities_ = servimotest::LayerId(*engine_, L"Cities");
    ASSERT_GE(countries_, 0);
    ASSERT_GE(cities_, 0);
    ds_.reset(GDALDataset::Open(Gpkg().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(ds_);
  }
  long Id(const Case& c) const { return std::string(c.layer) == "cities" ? cities_ : countries_; }
  // Creates the spatial filter class even when there is no box, and reaches the clauses, the
  // geometry and the paging through different interfaces of that one object. The case's definition
  // is not included, so callers must pass it to the engine themselves.
  ComPtr<IQueryFilter> Filter(const Case& c) {
    ComPtr<IQueryFilter> filter;
    QzCreateInstance(tabulon::CLSID_SpatialFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, filter.OutVoid());
    filter->put_WhereClause(BString(ole::FromUtf8(c.where)));
    if (c.box) filter.As<ISpatialFilter>()->putref_Geometry(Box(-10, 35, 30, 60));
    auto definition = filter.As<IQueryFilterDefinition>();
    if (c.order) definition->put_PostfixClause(BString(L"ORDER BY " + ole::FromUtf8(c.order)));
    if (c.count) definition->SetPagination(c.offset, c.count);
    return filter;
  }
  // The features OGR selects for the case, in its order (the page taken by OGR's SQL).
  std::vector<std::unique_ptr<OGRFeature>> Reference(const Case& c) {
    std::string where = c.definition;
    // The parentheses keep an OR inside either clause from binding across the AND. For the third
    // case this gives (continent = 'Europe') AND (pop_est > 10000000). A where clause on its own
    // needs none here, and the box branch adds its own.
    if (*c.where) where = where.empty() ? c.where : "(" + where + ") AND (" + c.where + ")";
    std::string sql = std::string("SELECT * FROM ") + c.layer;
    if (c.box) {
      // Two rectangles overlap when each one starts before the other ends, on both axes. The
      // R-tree holds only bounding boxes, so this step is a coarse selection that the loop below
      // refines.
      sql += std::string(" WHERE fid IN (SELECT id FROM rtree_") + c.layer + "_geom WHERE maxx >= -10 AND minx <= 30 AND maxy >= 35 AND miny <= 60)";
      if (!where.empty()) sql += " AND (" + where + ")";
    } else if (!where.empty()) {
      sql += " WHERE " + where;
    }
    // The trailing fid breaks ties between equal names, so that the order, and with it the content
    // of a page, is fixed. Without a requested order the rows come by fid.
    sql += std::string(" ORDER BY ") + (c.order ? c.order : "fid") + ", fid";
    if (c.count) sql += " LIMIT " + std::to_string(c.count) + " OFFSET " + std::to_string(c.offset);
    OGRLayer* result = ds_->ExecuteSQL(sql.c_str(), nullptr, nullptr);
    std::vector<std::unique_ptr<OGRFeature>> out;
    // OGR returns null for a failed statement as well as for one without a result set. The caller
    // then gets an empty list, and its comparison with the engine's rows has to show the
    // difference.
    if (!result) return out;
    OGRPolygon box;
    if (c.box) {
      OGREnvelope e;
      e.MinX = -10, e.MinY = 35, e.MaxX = 30, e.MaxY = 60;
      auto* ring = new OGRLinearRing();
      // The first point is repeated at the end because a polygon ring must be closed.
      ring->addPoint(-10, 35), ring->addPoint(30, 35), ring->addPoint(30, 60), ring->addPoint(-10, 60), ring->addPoint(-10, 35);
      // The polygon takes ownership of the ring, so it must not be deleted here.
      box.addRingDirectly(ring);
    }
    for (auto& f : *result) {
      // Drops features whose bounding box meets the query box while their actual shape does not,
      // such as a country with a concave outline or distant islands.
      if (c.box && !f->GetGeometryRef()->Intersects(&box)) continue;
      // Releasing the pointer moves the feature out of the iteration, so it stays valid after the
      // result set is released below.
      out.emplace_back(f.release());
    }
    ds_->ReleaseResultSet(result);
    return out;
  }
  std::vector<std::unique_ptr<OGRFeature>> Reference(const Case& c, bool paged) {
    if (paged || !c.count) return Reference(c);
    Case all = c;
    all.count = 0;
    return Reference(all);
  }
  // Runs one QueryData call in the given output format. The tests read code 0 as a record set, 1
  // as KMZ, 3 as JSON, 7 as GeoJSON and 9 as protocol buffers. Without hr any result but S_OK
  // fails the test; with hr the caller judges the code, which is how the tests for refused
  // requests use it.
  QueryResult Data(long id, const wchar_t* where, IQueryFilter* filter, int32_t code, int32_t limit,
                   IUnknown* transformation = nullptr, HRESULT* hr = nullptr) {
    QueryResultFormat format(code, true, nullptr, limit, transformation, true, true, false, -1, nullptr, 1, true);
    QueryResult result;
    HRESULT got = engine_->QueryData(L"test", id, where, filter, format, nullptr, result, false);
    if (hr) *hr = got;
    else EXPECT_EQ(S_OK, got);
    return result;
  }
  // Copies the result's byte array into a string while the array is locked. The length is passed
  // explicitly because KMZ and protocol buffer output can contain zero bytes. A missing array or a
  // failed lock gives an empty string, which the callers' parse or size checks then report.
  static std::string Text(const QueryResult& r) {
    void* data = nullptr;
    if (!r.bytes || FAILED(SafeArrayAccessData(r.bytes, &data))) return {};
    std::string s(static_cast<const char*>(data), r.bytes->rgsabound[0].cElements);
    SafeArrayUnaccessData(r.bytes);
    return s;
  }

  // Members are destroyed in reverse order, so the data set and the engine go before the map and
  // the document, and the temporary directory goes last.
  ovra::test::TempDir out_{"servimo-queries"};
  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  std::unique_ptr<DynamicMapService> engine_;
  long countries_ = -1, cities_ = -1;
  std::unique_ptr<GDALDataset> ds_;
};

TEST_F(QueryTest, CountsAndIdsAgreeWithOgr) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.layer) + " / " + c.definition + " / " + c.where);
    auto expected = Reference(c);
    ComPtr<IQueryFilter> filter = Filter(c);
    std::wstring definition = ole::FromUtf8(c.definition);
    LONG count = -1;
    // For a paged case the count expected is that of the page, not of all matching rows: 3 for the
    // cities case at offset 240.
    ASSERT_EQ(S_OK, engine_->QueryRowCount(Id(c), definition.c_str(), filter, &count));
    EXPECT_EQ(static_cast<LONG>(expected.size()), count);
    ComPtr<IUnknown> ids;
    // Result type 1 must give an object that offers both the id list and the FID set. Type 0,
    // requested further down, must give a set that does not offer the list.
    ASSERT_EQ(S_OK, engine_->QueryRowIDs(L"test", Id(c), definition.c_str(), filter, 1, &ids));
    ComPtr<ILongArray> list = ids.As<ILongArray>();
    ASSERT_TRUE(list);
    ASSERT_TRUE(ids.As<IFIDSet>());
    LONG n = 0;
    list->get_Count(&n);
    // Must stop the test on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(static_cast<LONG>(expected.size()), n);
    // Without an order the data source's order stands: compare the sorted lists then.
    std::vector<LONGLONG> want, got;
    for (LONG i = 0; i < n; ++i) {
      LONG id = 0;
      list->get_Element(i, &id);
      got.push_back(id);
      want.push_back(expected[i]->GetFID());
    }
    if (!c.order) {
      std::sort(want.begin(), want.end());
      std::sort(got.begin(), got.end());
    }
    EXPECT_EQ(want, got);
    ASSERT_EQ(S_OK, engine_->QueryRowIDs(L"test", Id(c), definition.c_str(), filter, 0, &ids));
    ComPtr<IFIDSet> set = ids.As<IFIDSet>();
    ASSERT_TRUE(set);
    EXPECT_FALSE(ids.As<ILongArray>());
    // The FID set is compared without regard to order, even for ordered cases, since only the list
    // promises a sequence.
    std::set<LONGLONG> wantSet, gotSet;
    for (auto& f : expected) wantSet.insert(f->GetFID());
    LONGLONG id = 0;
    set->Reset();
    while (set->Next(&id) == S_OK) gotSet.insert(id);
    EXPECT_EQ(wantSet, gotSet);
  }
}

TEST_F(QueryTest, PagedAndLimitedRowsAgreeWithOgrInEveryFormat) {
  // Taken by value because the order may be filled in below without touching the shared table.
  for (Case c : kCases) {
    // Which rows a limit keeps follows the order: without one the data source's stands.
    if (!c.order) c.order = "fid";
    SCOPED_TRACE(std::string(c.layer) + " / " + c.definition + " / " + c.where);
    std::wstring definition = ole::FromUtf8(c.definition);
    auto expected = Reference(c);
    // A record limit below the selection cuts it and says so.
    const int32_t limit = expected.size() > 3 ? 3 : 1000;
    const size_t kept = std::min<size_t>(expected.size(), limit);
    const bool exceeded = expected.size() > kept;

    // JSON feature set.
    {
      QueryResult r = Data(Id(c), definition.c_str(), Filter(c), 3, limit);
      rapidjson::Document json;
      json.Parse(Text(r).c_str());
      ASSERT_FALSE(json.HasParseError());
      const auto& features = json["features"];
      ASSERT_EQ(kept, features.Size());
      EXPECT_EQ(static_cast<int32_t>(kept), r.recordCount);
      // A missing member counts as false. The HasMember test has to come first, since rapidjson
      // asserts on access to a member that is not there.
      EXPECT_EQ(exceeded, json.HasMember("exceededTransferLimit") && json["exceededTransferLimit"].GetBool());
      for (size_t i = 0; i < kept; ++i) {
        const auto& attributes = features[i]["attributes"];
        EXPECT_EQ(expected[i]->GetFID(), attributes["fid"].GetInt64());
        EXPECT_STREQ(expected[i]->GetFieldAsString("name"), attributes["name"].GetString());
        ASSERT_TRUE(features[i].HasMember("geometry"));
      }
    }
    // GeoJSON, read back by GDAL's own driver and compared feature by feature.
    {
      QueryResult r = Data(Id(c), definition.c_str(), Filter(c), 7, limit);
      std::string path = "/vsimem/queries_test.geojson";
      std::string text = Text(r);
      // FALSE leaves the buffer owned by the string, so text must stay alive and unchanged while
      // the file exists. Closing the handle does not remove the in-memory file.
      VSIFCloseL(VSIFileFromMemBuffer(path.c_str(), reinterpret_cast<GByte*>(text.data()), text.size(), FALSE));
      std::unique_ptr<GDALDataset> back(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
      ASSERT_TRUE(back);
      OGRLayer* layer = back->GetLayer(0);
      // Also guards the loop, which indexes the expected features by position.
      ASSERT_EQ(static_cast<GIntBig>(kept), layer->GetFeatureCount());
      size_t i = 0;
      for (auto& f : *layer) {
        const OGRFeature& want = *expected[i++];
        EXPECT_EQ(want.GetFID(), f->GetFID());
        for (int k = 0; k < want.GetFieldCount(); ++k) {
          const char* name = want.GetFieldDefnRef(k)->GetNameRef();
          EXPECT_STREQ(want.GetFieldAsString(k), f->GetFieldAsString(name)) << name;
        }
        // OGR's Equals is structural: type, parts and vertices must agree in the same order, so
        // the GeoJSON has to carry the coordinates without loss.
        EXPECT_TRUE(f->GetGeometryRef() && f->GetGeometryRef()->Equals(want.GetGeometryRef()));
      }
      // The data set must be closed before its file is unlinked, and both must happen before text
      // goes out of scope.
      back.reset();
      VSIUnlink(path.c_str());
      EXPECT_EQ(exceeded, text.find("\"exceededTransferLimit\":true") != std::string::npos);
    }
    // Protocol buffer, decoded with the generated classes.
    {
      QueryResult r = Data(Id(c), definition.c_str(), Filter(c), 9, limit);
      bufora::pbf::FeatureCollection collection;
      ASSERT_TRUE(collection.ParseFromString(Text(r)));
      const auto& result = collection.query_result().feature_result();
      ASSERT_EQ(static_cast<int>(kept), result.features_size());
      EXPECT_EQ(exceeded, result.exceeded_transfer_limit());
      EXPECT_EQ(4326u, result.spatial_reference().wkid());
      // A feature's attributes carry no names, only positions that match the field list, so the
      // index of the name field is looked up first. The fid is expected at position 0.
      int nameField = -1;
      for (int k = 0; k < result.fields_size(); ++k) {
        if (result.fields(k).name() == "name") nameField = k;
      }
      ASSERT_GE(nameField, 0);
      for (size_t i = 0; i < kept; ++i) {
        const auto& feature = result.features(static_cast<int>(i));
        EXPECT_EQ(expected[i]->GetFID(), feature.attributes(0).int64_value());
        EXPECT_EQ(expected[i]->GetFieldAsString("name"), feature.attributes(nameField).string_value());
        size_t points = 0;
        // Each length is the number of points in one part, so their sum is the vertex count of the
        // whole shape. A city gives a single length of 1.
        for (uint32_t n : feature.geometry().lengths()) points += n;
        const OGRGeometry* g = expected[i]->GetGeometryRef();
        size_t want = wkbFlatten(g->getGeometryType()) == wkbPoint ? 1 : 0;
        if (!want) {
          for (const OGRPolygon* p : *g->toMultiPolygon()) {
            // OGR counts the closing point of a ring, so a triangle adds 4. The engine's lengths
            // must include it too.
            for (const OGRLinearRing* ring : *p) want += ring->getNumPoints();
          }
        }
        EXPECT_EQ(want, points);
      }
    }
    // Record set.
    {
      QueryResult r = Data(Id(c), definition.c_str(), Filter(c), 0, limit);
      ComPtr<IRecordSet> records = r.result.As<IRecordSet>();
      ASSERT_TRUE(records);
      EXPECT_EQ(static_cast<int32_t>(kept), r.recordCount);
      ComPtr<ITable> table;
      records->get_Table(&table);
      ComPtr<ICursor> cursor;
      ASSERT_EQ(S_OK, table->Search(nullptr, VARIANT_TRUE, &cursor));
      LONG name = -1;
      cursor->FindField(BString(L"name"), &name);
      ComPtr<IRow> row;
      size_t i = 0;
      while (cursor->NextRow(&row) == S_OK) {
        // Stops before an extra row could read past the expected features. The check after the
        // loop catches the opposite case, too few rows.
        ASSERT_LT(i, kept);
        VARIANT v;
        VariantInit(&v);
        row->get_Value(name, &v);
        EXPECT_EQ(expected[i++]->GetFieldAsString("name"), ole::ToUtf8(v.bstrVal));
        VariantClear(&v);
      }
      EXPECT_EQ(kept, i);
    }
  }
}

TEST_F(QueryTest, ProjectedOutputMatchesOgrAndDatumTransformationMatchesCs2cs) {
  // Web Mercator through the cursor's projection, against OGR's.
  ComPtr<IQueryFilter> filter;
  QzCreateInstance(tabulon::CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, filter.OutVoid());
  filter->putref_OutputSpatialReference(BString(L"geom"), Sr(3857));
  QueryResult r = Data(cities_, nullptr, filter, 3, 1000);
  rapidjson::Document json;
  json.Parse(Text(r).c_str());
  ASSERT_FALSE(json.HasParseError());
  EXPECT_EQ(3857, json["spatialReference"]["wkid"].GetInt());
  OGRSpatialReference wgs, mercator;
  wgs.importFromEPSG(4326);
  mercator.importFromEPSG(3857);
  // EPSG:4326 defines latitude first, and GDAL follows that by default. The traditional order
  // makes the transformation take and return x before y, as the stored geometries do.
  wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  mercator.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&wgs, &mercator));
  OGRLayer* layer = ds_->GetLayerByName("cities");
  size_t i = 0;
  // Rows are paired by position, so this relies on the engine returning an unordered query in the
  // layer's own order. The limit of 1000 is above the 243 cities, so nothing is cut.
  for (auto& f : *layer) {
    const auto& g = json["features"][static_cast<rapidjson::SizeType>(i++)]["geometry"];
    double x = f->GetGeometryRef()->toPoint()->getX(), y = f->GetGeometryRef()->toPoint()->getY();
    ASSERT_TRUE(ct->Transform(1, &x, &y));
    EXPECT_NEAR(x, g["x"].GetDouble(), 1e-6);
    EXPECT_NEAR(y, g["y"].GetDouble(), 1e-6);
  }
  EXPECT_EQ(243u, i);
  // A record set keeps the projected shapes.
  {
    // The single city is picked through the definition argument, which leaves the filter with only
    // its output projection. The degrees below are that city's position, projected here by OGR for
    // comparison.
    QueryResult records = Data(cities_, L"fid = 1", filter, 0, 1000);
    ComPtr<ITable> table;
    ASSERT_TRUE(records.result.As<IRecordSet>());
    records.result.As<IRecordSet>()->get_Table(&table);
    ComPtr<ICursor> cursor;
    ASSERT_EQ(S_OK, table->Search(nullptr, VARIANT_TRUE, &cursor));
    ComPtr<IRow> row;
    ASSERT_EQ(S_OK, cursor->NextRow(&row));
    ComPtr<IGeometry> shape;
    ASSERT_EQ(S_OK, row.As<IFeature>()->get_Shape(&shape));
    const OGRPoint* p = formix::GetOgrGeometry(shape)->toPoint();
    double x = 12.4533865, y = 41.9032822;
    ASSERT_TRUE(ct->Transform(1, &x, &y));
    EXPECT_NEAR(x, p->getX(), 1e-3);
    EXPECT_NEAR(y, p->getY(), 1e-3);
  }

  // ED50 through the Helmert transformation 1133 (used in reverse): the expected values
  // are cs2cs's for +proj=longlat +datum=WGS84 +to +proj=longlat +ellps=intl
  // +towgs84=-87,-98,-121.
  struct Expected {
    // The rows are listed by ascending fid because the results are compared by position.
    int fid;
    double lon, lat;
  } const expected[] = {{1, 12.454313651, 41.904272585}, {50, 58.383040699, 37.950937142}, {200, 104.066944403, 30.673266564}};
  ComPtr<IGeoTransformation> gt;
  ASSERT_EQ(S_OK, formix::CreateGeoTransformation(1133, &gt));
  // Reuses the filter from the Mercator checks, so it may only be changed once they are done. From
  // here on it selects three cities and projects to ED50.
  filter->putref_OutputSpatialReference(BString(L"geom"), Sr(4230));
  filter->put_WhereClause(BString(L"fid IN (1, 50, 200)"));
  for (int code : {3, 9}) {
    QueryResult t = Data(cities_, nullptr, filter, code, 1000, gt);
    std::vector<std::pair<double, double>> got;
    if (code == 3) {
      json.Parse(Text(t).c_str());
      ASSERT_FALSE(json.HasParseError());
      for (const auto& f : json["features"].GetArray()) got.emplace_back(f["geometry"]["x"].GetDouble(), f["geometry"]["y"].GetDouble());
    } else {
      bufora::pbf::FeatureCollection collection;
      ASSERT_TRUE(collection.ParseFromString(Text(t)));
      // With one point per feature, the first two coordinates are its x and y.
      for (const auto& f : collection.query_result().feature_result().features()) got.emplace_back(f.geometry().coords(0), f.geometry().coords(1));
    }
    ASSERT_EQ(3u, got.size());
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(expected[k].lon, got[k].first, 1e-6) << code;
      EXPECT_NEAR(expected[k].lat, got[k].second, 1e-6) << code;
    }
  }
  // The extent goes through the same transformation.
  LONG count = 0;
  ComPtr<IEnvelope> extent;
  ASSERT_EQ(S_OK, engine_->QueryExtent(L"test", cities_, nullptr, filter, &count, L"geom", gt, &extent));
  EXPECT_EQ(3, count);
  double xmin, ymin, xmax, ymax;
  extent->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  // The corners come from different cities: fid 1 supplies the smallest longitude and the largest
  // latitude, and fid 200 the largest longitude and the smallest latitude.
  EXPECT_NEAR(12.454313651, xmin, 1e-6);
  EXPECT_NEAR(30.673266564, ymin, 1e-6);
  EXPECT_NEAR(104.066944403, xmax, 1e-6);
  EXPECT_NEAR(41.904272585, ymax, 1e-6);
}

TEST_F(QueryTest, ExtentsAgreeWithOgr) {
  for (const Case& c : kCases) {
    // Paged cases are left out, so the extent is compared over whole selections only.
    if (c.count) continue;
    SCOPED_TRACE(std::string(c.layer) + " / " + c.definition + " / " + c.where);
    auto expected = Reference(c);
    // A default envelope is empty, so the first merge takes over the first feature's bounds.
    OGREnvelope want;
    for (auto& f : expected) {
      OGREnvelope e;
      f->GetGeometryRef()->getEnvelope(&e);
      want.Merge(e);
    }
    LONG count = -1;
    ComPtr<IEnvelope> extent;
    std::wstring definition = ole::FromUtf8(c.definition);
    ASSERT_EQ(S_OK, engine_->QueryExtent(L"test", Id(c), definition.c_str(), Filter(c), &count, L"", nullptr, &extent));
    EXPECT_EQ(static_cast<LONG>(expected.size()), count);
    double xmin, ymin, xmax, ymax;
    ASSERT_EQ(S_OK, extent->QueryCoords(&xmin, &ymin, &xmax, &ymax));
    EXPECT_DOUBLE_EQ(want.MinX, xmin);
    EXPECT_DOUBLE_EQ(want.MinY, ymin);
    EXPECT_DOUBLE_EQ(want.MaxX, xmax);
    EXPECT_DOUBLE_EQ(want.MaxY, ymax);
  }
  // Nothing selected: no features and an empty extent.
  ComPtr<IQueryFilter> none;
  QzCreateInstance(tabulon::CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, none.OutVoid());
  none->put_WhereClause(BString(L"name = 'Atlantis'"));
  // Starting at -1 shows that the engine really wrote the 0.
  LONG count = -1;
  ComPtr<IEnvelope> extent;
  ASSERT_EQ(S_OK, engine_->QueryExtent(L"test", countries_, nullptr, none, &count, L"", nullptr, &extent));
  EXPECT_EQ(0, count);
  VARIANT_BOOL empty = VARIANT_FALSE;
  extent->get_IsEmpty(&empty);
  EXPECT_NE(VARIANT_FALSE, empty);
}

TEST_F(QueryTest, KmzOpensBackWithGdal) {
  ComPtr<IQueryFilter> filter;
  QzCreateInstance(tabulon::CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, filter.OutVoid());
  filter->put_WhereClause(BString(L"continent = 'Oceania'"));
  QueryResult r = Data(countries_, nullptr, filter, 1, 1000);
  std::string bytes = Text(r);
  ASSERT_GT(bytes.size(), 4u);
  // A KMZ file is a zip archive, and zip entries start with these two letters.
  EXPECT_EQ("PK", bytes.substr(0, 2));
  std::string path = "/vsimem/queries_test.kmz";
  VSIFCloseL(VSIFileFromMemBuffer(path.c_str(), reinterpret_cast<GByte*>(bytes.data()), bytes.size(), FALSE));
  std::unique_ptr<GDALDataset> back(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
  ASSERT_TRUE(back);
  OGRLayer* layer = back->GetLayer(0);
  OGRLayer* source = ds_->GetLayerByName("countries");
  // The filter stays on the layer and applies to both the feature count and the loop, until it is
  // cleared with a null filter.
  source->SetAttributeFilter("continent = 'Oceania'");
  ASSERT_EQ(source->GetFeatureCount(), layer->GetFeatureCount());
  EXPECT_EQ(static_cast<int32_t>(source->GetFeatureCount()), r.recordCount);
  for (auto& want : *source) {
    // The KMZ layer is read in step with the source, so the engine must write the features in
    // source order. Equal counts were asserted above.
    std::unique_ptr<OGRFeature> got(layer->GetNextFeature());
    ASSERT_TRUE(got);
    EXPECT_STREQ(want->GetFieldAsString("name"), got->GetFieldAsString("name"));
    OGREnvelope a, b;
    want->GetGeometryRef()->getEnvelope(&a);
    got->GetGeometryRef()->getEnvelope(&b);
    // Compares the west and north edges within a tolerance, since KML stores coordinates as text.
    EXPECT_NEAR(a.MinX, b.MinX, 1e-6);
    EXPECT_NEAR(a.MaxY, b.MaxY, 1e-6);
  }
  source->SetAttributeFilter(nullptr);
  back.reset();
  VSIUnlink(path.c_str());
}

TEST_F(QueryTest, StandaloneTableRows) {
  ASSERT_FALSE(engine_->TableIds().empty());
  long table = engine_->TableIds().front();
  LONG count = 0;
  // There is no filter object here; the definition argument alone selects the rows. The reference
  // is the countries layer, so the standalone table must show the same rows.
  ASSERT_EQ(S_OK, engine_->QueryRowCount(table, L"continent = 'Asia'", nullptr, &count));
  OGRLayer* source = ds_->GetLayerByName("countries");
  source->SetAttributeFilter("continent = 'Asia'");
  EXPECT_EQ(source->GetFeatureCount(), count);
  source->SetAttributeFilter(nullptr);
  QueryResult r = Data(table, L"continent = 'Asia'", nullptr, 3, 1000);
  rapidjson::Document json;
  json.Parse(Text(r).c_str());
  ASSERT_FALSE(json.HasParseError());
  EXPECT_EQ(static_cast<rapidjson::SizeType>(count), json["features"].Size());

  // Without geometry asked for: no shapes in JSON, null ones in GeoJSON.
  for (int32_t code : {3, 7}) {
    // The format is built directly because Data always asks for geometry.
    QueryResultFormat format(code, false, nullptr, 1000, nullptr, false, false, false, -1, nullptr, 1, true);
    QueryResult plain;
    ASSERT_EQ(S_OK, engine_->QueryData(L"test", countries_, L"continent = 'Asia'", nullptr, format, nullptr, plain, false));
    json.Parse(Text(plain).c_str());
    ASSERT_FALSE(json.HasParseError());
    ASSERT_EQ(static_cast<rapidjson::SizeType>(count), json["features"].Size());
    const auto& first = json["features"][0];
    if (code == 3) EXPECT_FALSE(first.HasMember("geometry"));
    else EXPECT_TRUE(first["geometry"].IsNull());
  }
}

// Each bad request fails with a message in the error info (and the result's error text),
// and leaves no file behind.
TEST_F(QueryTest, BadRequestsFailWithMessagesAndLeaveNoFile) {
  struct Bad {
    const char* what;
    long id;  // -2: the countries layer
    const wchar_t* where;
    // Null leaves the filter's own default in place for the field list and the order clause.
    const wchar_t* subFields;
    const wchar_t* order;
    bool emptyGeometry;
    int32_t code;
  } const cases[] = {
      {"unknown id", 999, L"", nullptr, nullptr, false, 3},
      {"format code", -2, L"", nullptr, nullptr, false, 5},
      {"format code 2", -2, L"", nullptr, nullptr, false, 2},
      {"injection", -2, L"name = 'x'; DROP TABLE countries", nullptr, nullptr, false, 3},
      {"subquery", -2, L"fid IN (SELECT fid FROM cities)", nullptr, nullptr, false, 9},
      {"unknown field", -2, L"nosuch = 1", nullptr, nullptr, false, 7},
      {"field list", -2, L"", L"name; --", nullptr, false, 3},
      {"order by", -2, L"", nullptr, L"ORDER BY name; DELETE", false, 3},
      {"empty filter geometry", -2, L"", nullptr, nullptr, true, 3},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.what);
    long id = b.id == -2 ? countries_ : b.id;
    ComPtr<IQueryFilter> filter;
    QzCreateInstance(tabulon::CLSID_SpatialFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, filter.OutVoid());
    filter->put_WhereClause(BString(b.where));
    if (b.subFields) filter->put_SubFields(BString(b.subFields));
    if (b.order) filter.As<IQueryFilterDefinition>()->put_PostfixClause(BString(b.order));
    if (b.emptyGeometry) {
      ComPtr<IEnvelope> box = Box(-10, 35, 30, 60);
      // The box gets its coordinates and spatial reference first and is then emptied, so emptiness
      // is the only thing wrong with it.
      box->SetEmpty();
      filter.As<ISpatialFilter>()->putref_Geometry(box);
    }
    // Clears the thread's error object, so that one found after the call must come from the call.
    SetErrorInfo(0, nullptr);
    HRESULT hr = S_OK;
    QueryResult r = Data(id, nullptr, filter, b.code, 1000, nullptr, &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(r.errorText.IsEmpty());
    EXPECT_FALSE(r.result);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
    // Id and extent queries choose their own fields.
    if (b.code == 3 && !b.subFields) {
      LONG count = 0;
      EXPECT_TRUE(FAILED(engine_->QueryRowCount(id, nullptr, filter, &count)));
      ComPtr<IUnknown> ids;
      EXPECT_TRUE(FAILED(engine_->QueryRowIDs(L"test", id, nullptr, filter, 1, &ids)));
      ComPtr<IEnvelope> extent;
      EXPECT_TRUE(FAILED(engine_->QueryExtent(L"test", id, nullptr, filter, &count, L"", nullptr, &extent)));
      // GetErrorInfo above took the earlier error object away, so this one was set by at least one
      // of the three calls.
      EXPECT_TRUE(GetErrorInfo(0, &info) == S_OK && info);
    }
  }
  ComPtr<IUnknown> ids;
  // Only result types 0 and 1 are used elsewhere in these tests; 2 must be refused as an argument
  // error.
  EXPECT_EQ(E_INVALIDARG, engine_->QueryRowIDs(L"test", countries_, nullptr, nullptr, 2, &ids));
  EXPECT_TRUE(std::filesystem::is_empty(out_.Path()));
  // This lists the in-memory file system of the whole process, so any test run earlier in it must
  // have unlinked its files. A null list counts as 0 entries.
  char** left = VSIReadDir("/vsimem/");
  EXPECT_EQ(0, CSLCount(left));
  CSLDestroy(left);
}

TEST_F(QueryTest, SourceThatDoesNotOpenIsRefused) {
  // The document without its GeoPackage beside it.
  std::filesystem::copy_file(ovra::test::SamplesDir() / "countries.msd", out_ / "countries.msd");
  // Replaces the document and map from SetUp. The fixture's engine was built on the earlier map,
  // so a local engine is created for this one.
  servimotest::OpenFirstMap((out_ / "countries.msd").string(), document_, map_);
  ASSERT_FALSE(HasFatalFailure());
  DynamicMapService engine(map_, ConfigurationParameters{}, nullptr, false);
  long id = servimotest::LayerId(engine, L"Countries");
  // The layer still gets its id although its source is absent; the failure is expected only when
  // it is queried.
  ASSERT_GE(id, 0);
  LONG count = 0;
  SetErrorInfo(0, nullptr);
  EXPECT_TRUE(FAILED(engine.QueryRowCount(id, nullptr, nullptr, &count)));
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
  BSTR text = nullptr;
  info->GetDescription(&text);
  // Matches only a part of the message, so the rest of its wording may change.
  EXPECT_NE(std::wstring::npos, std::wstring(text).find(L"cannot be opened"));
  // GetDescription hands over a string that the caller must free.
  SysFreeString(text);
}

}  // namespace
