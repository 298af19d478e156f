/*
 * Writes small CSV texts into a temporary directory, opens them as point feature classes by naming
 * an x and a y column, and checks the outcome through the Formix interfaces. The first test
 * follows one table from its text to the spatial reference, the cursor and the single rows. The
 * second runs a list of unusable inputs through the same call. Each test makes its own directory
 * and files, so neither depends on the other.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Variant.h>
#include <Tabulon/Table.h>
#include <Tabulon/XYEventSource.h>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

fs::path WriteCsv(const ovra::test::TempDir& dir, const char* name, const char* text) {
  const fs::path path = dir.Path() / name;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before a test opens it.
  std::ofstream(path) << text;
  return path;
}

TEST(XYEventSource, RowsBecomePointsAtTheirFieldsAndRowsWithoutNumbersHaveNoShape) {
  ovra::test::TempDir dir;
  const fs::path csv = WriteCsv(dir, "cities.csv",
                                "name,Lat,Lon,pop\n"
                                "Paris,48.85,2.35,2100000\n"
                                "\"Nowhere, really\",n/a,1,0\n"
                                "Lima,-12.05,-77.04,9700000\n");
  ComPtr<ISpatialReferenceFactory> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, CLSCTX_ALL,
                                   IID_ISpatialReferenceFactory, factory.OutVoid()));
  ComPtr<ISpatialReference> wgs84;
  ASSERT_EQ(S_OK, factory->CreateGeographicCoordinateSystem(4326, &wgs84));
  ComPtr<IFeatureClass> points;
  // Field names match without regard to case.
  ASSERT_EQ(S_OK, tabulon::OpenXYEventFeatureClass(csv.wstring().c_str(), L"lon", L"lat", wgs84.get(), &points));
  ASSERT_TRUE(points);
  ComPtr<ISpatialReference> sr;
  points.As<IGeoDataset>()->get_SpatialReference(&sr);
  ASSERT_TRUE(sr);
  LONG code = 0;
  sr->get_FactoryCode(&code);
  EXPECT_EQ(4326, code);

  ComPtr<ICursor> cursor;
  ASSERT_EQ(S_OK, points.As<ITable>()->Search(nullptr, VARIANT_FALSE, &cursor));
  // Rows are expected in file order. The file has Lat before Lon, so Paris must come out as x
  // 2.35, y 48.85. The second row has a numeric Lon of 1 but "n/a" as Lat: one unusable coordinate
  // is enough to leave it without a shape.
  struct Expected {
    const wchar_t* name;
    bool shape;
    double x, y;
  } expected[] = {{L"Paris", true, 2.35, 48.85}, {L"Nowhere, really", false, 0, 0}, {L"Lima", true, -77.04, -12.05}};
  ComPtr<IFields> fields;
  points.As<ITable>()->get_Fields(&fields);
  LONG nameIndex = -1;
  fields->FindField(BString(L"name"), &nameIndex);
  ASSERT_GE(nameIndex, 0);
  for (const Expected& e : expected) {
    ComPtr<IRow> row;
    ASSERT_EQ(S_OK, cursor->NextRow(&row));
    Variant name;
    row->get_Value(nameIndex, &name);
    ASSERT_EQ(VT_BSTR, name.vt);
    EXPECT_EQ(std::wstring(e.name), name.bstrVal);
    ComPtr<IGeometry> shape;
    row.As<IFeature>()->get_Shape(&shape);
    auto point = shape.As<IPoint>();
    EXPECT_EQ(e.shape, bool(point)) << e.name;
    // A row without a shape is still delivered and counted; its zeros in the table are
    // placeholders and are not compared.
    if (!point) continue;
    double x = 0, y = 0;
    point->QueryCoords(&x, &y);
    EXPECT_DOUBLE_EQ(e.x, x);
    EXPECT_DOUBLE_EQ(e.y, y);
  }
  ComPtr<IRow> end;
  // S_FALSE is a success code, so the end of the rows has to be compared exactly.
  EXPECT_EQ(S_FALSE, cursor->NextRow(&end));
}

TEST(XYEventSource, AFileWithoutItsFieldsOrNoFileIsRefused) {
  ovra::test::TempDir dir;
  const fs::path csv = WriteCsv(dir, "t.csv", "a,b\n1,2\n");
  // In order: y column missing, x column missing, no such file, and a directory in place of a
  // file.
  struct Case {
    fs::path path;
    const wchar_t* x;
    const wchar_t* y;
  } cases[] = {{csv, L"a", L"lat"}, {csv, L"lon", L"b"}, {dir.Path() / "none.csv", L"a", L"b"}, {dir.Path(), L"a", L"b"}};
  for (const Case& c : cases) {
    ComPtr<IFeatureClass> points;
    EXPECT_EQ(E_INVALIDARG, tabulon::OpenXYEventFeatureClass(c.path.wstring().c_str(), c.x, c.y, nullptr, &points))
        << c.path << " " << c.x << " " << c.y;
    EXPECT_FALSE(points);
  }
}

}  // namespace
