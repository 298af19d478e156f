// A copy of the sample countries map for the search and lookup tests, with a city named
// with SQL wildcards and a quote and an owner on each country, and readers of the copy
// through OGR to compare with.
#pragma once

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogrsf_frmts.h>

#include "OgrQueries.h"
#include "ServimoTestSupport.h"
#include "TestSupport.h"

#include <Formix/OgrBridge.h>
#include <Servimo/DynamicMapService.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <Qzbase/GdalDrivers.h>

namespace searchtest {

// The city renamed, and the one country "alice" owns (every other is "bob"'s).
constexpr int kRenamedCity = 1;
constexpr const char* kRenamedName = "Sa_o 100%'s";
constexpr int kFrance = 44;

class SampleCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    namespace fs = std::filesystem;
    for (const char* name : {"countries.msd", "naturalearth.gpkg"})
      fs::copy_file(ovra::test::SamplesDir() / name, dir_ / name);
    gpkg_ = (dir_ / "naturalearth.gpkg").string();
    QzRegisterGdalDrivers();
    GDALDatasetH ds = GDALOpenEx(gpkg_.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ds);
    const std::string statements[] = {
        "UPDATE cities SET name = 'Sa_o 100%''s' WHERE fid = " + std::to_string(kRenamedCity),
        "ALTER TABLE countries ADD COLUMN created_user TEXT",
        "UPDATE countries SET created_user = CASE WHEN fid = " + std::to_string(kFrance) + " THEN 'alice' ELSE 'bob' END"};
    for (const std::string& sql : statements) GDALDatasetReleaseResultSet(ds, GDALDatasetExecuteSQL(ds, sql.c_str(), nullptr, "SQLITE"));
    GDALClose(ds);
    servimotest::OpenFirstMap((dir_ / "countries.msd").string(), document_, map_);
    if (HasFatalFailure()) return;
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    std::filesystem::create_directory(dir_ / "output");
    engine_->SetPhysicalOutputDirectory((dir_ / "output").wstring().c_str());
    cities_ = servimotest::LayerId(*engine_, L"Cities");
    countries_ = servimotest::LayerId(*engine_, L"Countries");
    ASSERT_GE(cities_, 0);
    ASSERT_GE(countries_, 0);
  }

  // The fids of `layer` in the copy that pass `where` (SQLite) and, when given, meet `wkt`.
  std::set<long> OgrIds(const std::string& layer, const std::string& where, const std::string& wkt = "") const {
    OGRGeometryH filter = nullptr;
    if (!wkt.empty()) {
      char* text = const_cast<char*>(wkt.c_str());
      EXPECT_EQ(OGRERR_NONE, OGR_G_CreateFromWkt(&text, nullptr, &filter));
    }
    std::set<long> ids = testsupport::OgrIds(gpkg_, layer, where, filter);
    if (filter) OGR_G_DestroyGeometry(filter);
    return ids;
  }
  // One integer column of an SQL query on the copy.
  std::vector<long> OgrColumn(const std::string& sql) const { return testsupport::OgrColumn(gpkg_, sql); }

  // Shows the world (or `extent`) in EPSG:4326 on a 400 x 400 image.
  MapDescription View(WKSEnvelope extent = {-180, -90, 180, 90}) {
    MapDescription map;
    map.extent = extent;
    OGRSpatialReference sr;
    sr.importFromEPSG(4326);
    ComPtr<ISpatialReference> reference;
    formix::CreateSpatialReference(&sr, &reference);
    map.spatialReference = reference.As<IUnknown>();
    EXPECT_EQ(S_OK, engine_->ApplyMapDescription(map));
    return map;
  }
  _ImageDescriptionDef Image() const {
    _ImageDescriptionDef image;
    image.width = image.height = 400;
    return image;
  }

  ovra::test::TempDir dir_{"servimo-search"};
  std::string gpkg_;
  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  std::unique_ptr<DynamicMapService> engine_;
  long cities_ = -1, countries_ = -1;
};

// The (layer, object id) pairs of a result enumeration, and whether each has a geometry.
inline std::map<long, std::set<long>> ResultIds(EnumSearchResult* results) {
  std::map<long, std::set<long>> ids;
  if (!results) return ids;
  results->Reset();
  const SearchResult* r = nullptr;
  while (results->Next(&r)) ids[r->layerId].insert(r->objectId);
  return ids;
}

// The description of the thread's error info (empty when none).
inline std::wstring ErrorText() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) != S_OK || !info) return L"";
  BSTR text = nullptr;
  info->GetDescription(&text);
  std::wstring result = text ? text : L"";
  SysFreeString(text);
  return result;
}

}  // namespace searchtest
