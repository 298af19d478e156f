// The 100,000-point GeoPackage of the geodatabase benchmarks, generated once per process
// in the temporary folder (layer "points": name, value, count and the shape).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <Qzbase/GdalDrivers.h>

namespace benchdata {

constexpr int kFeatures = 100000;

// The static is filled by the first call, and later calls return the same path without looking at
// the disk. A caller that removes the file must therefore be done with it.
inline const std::string& BenchPath() {
  static const std::string path = [] {
    QzRegisterGdalDrivers();
    std::string p = (std::filesystem::temp_directory_path() / ("gdb_bench_100k_" + std::to_string(getpid()) + ".gpkg")).string();
    std::filesystem::remove(p);
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    std::unique_ptr<GDALDataset> ds(driver->Create(p.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    OGRSpatialReference sr;
    sr.importFromEPSG(4326);
    OGRLayer* layer = ds->CreateLayer("points", &sr, wkbPoint, nullptr);
    OGRFieldDefn name("name", OFTString), value("value", OFTReal), count("count", OFTInteger);
    layer->CreateField(&name);
    layer->CreateField(&value);
    layer->CreateField(&count);
    // One transaction holds all the inserts; without it SQLite would commit each row on its own,
    // which is far slower.
    ds->StartTransaction();
    for (int i = 0; i < kFeatures; ++i) {
      OGRFeature f(layer->GetLayerDefn());
      f.SetField(0, ("feature " + std::to_string(i)).c_str());
      f.SetField(1, i * 0.5);
      // The values repeat every 1000 rows, so `count < 10` matches 10 x 100 = 1,000 points.
      f.SetField(2, i % 1000);
      // The feature takes ownership of the point. Rows of 3600 points lie 0.1 degrees apart: i =
      // 3601 gives (-179.9, -89.9).
      f.SetGeometryDirectly(new OGRPoint(-180.0 + (i % 3600) * 0.1, -90.0 + (i / 3600) * 0.1));
      if (layer->CreateFeature(&f) != OGRERR_NONE) throw std::runtime_error("cannot write the benchmark data");
    }
    ds->CommitTransaction();
    return p;
  }();
  return path;
}

}  // namespace benchdata
