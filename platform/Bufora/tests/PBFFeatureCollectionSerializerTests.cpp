/*
 * Runs the serializer over tables of a sample GeoPackage, opened through the platform's own
 * workspace, and parses the bytes back to check them. The cities are compared feature by feature
 * with a separate reading through GDAL; the countries are checked for part counts and ring
 * direction. The expected row counts are those of the sample file, so replacing it means updating
 * them.
 */
#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <Bufora/FeatureCollection.pb.h>
#include <Bufora/PBFFeatureCollectionSerializer.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Workspace.h>

#include "TestSupport.h"

namespace {

std::string Sample() { return (ovra::test::SamplesDir() / "naturalearth.gpkg").string(); }

// Each step runs only if the one before gave an object, so any failure arrives as a null table,
// which the callers assert on.
ComPtr<ITable> OpenTable(const wchar_t* name) {
  ComPtr<IWorkspaceFactory> factory;
  QzCreateInstance(tabulon::CLSID_GeoPackageWorkspaceFactory, nullptr, CLSCTX_ALL, IID_IWorkspaceFactory, factory.OutVoid());
  ComPtr<IWorkspace> ws;
  if (factory) factory->OpenFromFile(BString(ole::FromUtf8(Sample())), &ws);
  ComPtr<ITable> table;
  if (ws) ws->OpenTable(BString(name), &table);
  return table;
}

// Encodes the cities with `limit` and checks every feature against OGR's reading.
void CheckCities(int64_t limit, size_t expected, bool exceeded) {
  ComPtr<ITable> table = OpenTable(L"cities");
  ASSERT_TRUE(table);
  ComPtr<ICursor> cursor;
  ASSERT_EQ(S_OK, table->Search(nullptr, VARIANT_TRUE, &cursor));
  bufora::PBFFeatureCollectionSerializer serializer;
  serializer.SetTransferLimit(limit);
  std::string bytes;
  ASSERT_EQ(S_OK, serializer.Encode(cursor, &bytes));
  bufora::pbf::FeatureCollection collection;
  ASSERT_TRUE(collection.ParseFromString(bytes));
  const auto& result = collection.query_result().feature_result();
  EXPECT_EQ("fid", result.object_id_field_name());
  EXPECT_EQ(bufora::pbf::GEOMETRY_TYPE_POINT, result.geometry_type());
  // No reference is set on the serializer, so this one comes from the shape field.
  EXPECT_EQ(4326u, result.spatial_reference().wkid());
  // The id and the name; the shape must not be listed as a field.
  ASSERT_EQ(2, result.fields_size());
  EXPECT_EQ(bufora::pbf::FIELD_TYPE_OID, result.fields(0).field_type());
  EXPECT_EQ("name", result.fields(1).name());
  EXPECT_EQ(exceeded, result.exceeded_transfer_limit());
  ASSERT_EQ(expected, static_cast<size_t>(result.features_size()));

  std::unique_ptr<GDALDataset> ds(GDALDataset::Open(Sample().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(ds);
  OGRLayer* layer = ds->GetLayerByName("cities");
  int i = 0;
  for (auto& f : *layer) {
    // Under a limit the layer has more rows than the answer. The comparison pairs rows by
    // position, so both readings must give the same order.
    if (i == result.features_size()) break;
    const auto& feature = result.features(i++);
    EXPECT_EQ(f->GetFID(), feature.attributes(0).int64_value());
    EXPECT_EQ(f->GetFieldAsString("name"), feature.attributes(1).string_value());
    const OGRPoint* p = f->GetGeometryRef()->toPoint();
    ASSERT_EQ(2, feature.geometry().coords_size());
    EXPECT_DOUBLE_EQ(p->getX(), feature.geometry().coords(0));
    EXPECT_DOUBLE_EQ(p->getY(), feature.geometry().coords(1));
  }
}

TEST(PBFFeatureCollectionSerializer, MatchesOgrWithAndWithoutLimit) {
  CheckCities(-1, 243, false);
  // A limit equal to the row count is reached but not exceeded, so the flag must stay off.
  CheckCities(243, 243, false);
  CheckCities(10, 10, true);
}

TEST(PBFFeatureCollectionSerializer, PolygonRingsAreOrientedAndPartsCounted) {
  ComPtr<ITable> table = OpenTable(L"countries");
  ASSERT_TRUE(table);
  ComPtr<ICursor> cursor;
  ASSERT_EQ(S_OK, table->Search(nullptr, VARIANT_TRUE, &cursor));
  bufora::PBFFeatureCollectionSerializer serializer;
  std::string bytes;
  ASSERT_EQ(S_OK, serializer.Encode(cursor, &bytes));
  bufora::pbf::FeatureCollection collection;
  ASSERT_TRUE(collection.ParseFromString(bytes));
  const auto& result = collection.query_result().feature_result();
  ASSERT_EQ(177, result.features_size());
  EXPECT_EQ(bufora::pbf::GEOMETRY_TYPE_POLYGON, result.geometry_type());
  for (const auto& feature : result.features()) {
    size_t points = 0;
    // Lengths count points while coords holds two numbers per point, hence the factor 2 below.
    for (uint32_t n : feature.geometry().lengths()) points += n;
    ASSERT_EQ(points * 2, static_cast<size_t>(feature.geometry().coords_size()));
    // The first ring is an outer ring: clockwise, so its shoelace area is negative.
    double area = 0;
    uint32_t n = feature.geometry().lengths(0);
    // Sums x1 * y2 - x2 * y1 over the edges, which is twice the signed area. The clockwise square
    // (0,0), (0,1), (1,1), (1,0), (0,0) gives 0 - 1 - 1 + 0 = -2. The ring repeats its first
    // point, so no closing edge has to be added.
    for (uint32_t k = 0; k + 1 < n; ++k) {
      const auto& c = feature.geometry().coords();
      area += c[2 * k] * c[2 * k + 3] - c[2 * k + 2] * c[2 * k + 1];
    }
    EXPECT_LT(area, 0.0);
  }
}

TEST(PBFFeatureCollectionSerializer, RefusesMissingArguments) {
  bufora::PBFFeatureCollectionSerializer serializer;
  std::string bytes;
  // Arguments are checked before anything is read.
  EXPECT_EQ(E_POINTER, serializer.Encode(nullptr, &bytes));
}

}  // namespace
