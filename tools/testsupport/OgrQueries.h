// Test helpers: reading a GeoPackage through OGR's SQL to compare with, and the related
// ids of a related-records answer.
#pragma once

#include <cpl_error.h>
#include <gdal.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <ole/oleauto.h>

namespace testsupport {

// The fids of `table` in the GeoPackage at `path` that pass `where` (SQLite; empty: all)
// and, when `filter` is given, whose shapes meet it.
inline std::set<long> OgrIds(const std::string& path, const std::string& table, const std::string& where,
                             OGRGeometryH filter = nullptr) {
  std::set<long> ids;
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  EXPECT_TRUE(ds);
  if (!ds) return ids;
  const std::string sql = "SELECT fid, geom FROM " + table + (where.empty() ? "" : " WHERE " + where);
  OGRLayerH result = GDALDatasetExecuteSQL(ds, sql.c_str(), nullptr, "SQLITE");
  EXPECT_TRUE(result) << sql;
  OGRFeatureH f;
  while (result && (f = OGR_L_GetNextFeature(result))) {
    OGRGeometryH g = OGR_F_GetGeometryRef(f);
    if (!filter || (g && OGR_G_Intersects(g, filter))) ids.insert(long(OGR_F_GetFID(f)));
    OGR_F_Destroy(f);
  }
  if (result) GDALDatasetReleaseResultSet(ds, result);
  GDALClose(ds);
  return ids;
}

// The first column, as integers, of an SQL query on the GeoPackage at `path`.
inline std::vector<long> OgrColumn(const std::string& path, const std::string& sql) {
  std::vector<long> values;
  GDALDatasetH ds = GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  EXPECT_TRUE(ds);
  if (!ds) return values;
  OGRLayerH result = GDALDatasetExecuteSQL(ds, sql.c_str(), nullptr, "SQLITE");
  OGRFeatureH f;
  while (result && (f = OGR_L_GetNextFeature(result))) {
    values.push_back(long(OGR_F_GetFieldAsInteger64(f, 0)));
    OGR_F_Destroy(f);
  }
  if (result) GDALDatasetReleaseResultSet(ds, result);
  GDALClose(ds);
  return values;
}

// The rows `statement` selects from `data` (in `dialect`; null: the driver's), each field
// as text and nulls as "null".
inline std::vector<std::vector<std::string>> SqlRows(GDALDataset& data, const std::string& statement,
                                                     const char* dialect = nullptr) {
  std::vector<std::vector<std::string>> rows;
  OGRLayer* layer = data.ExecuteSQL(statement.c_str(), nullptr, dialect);
  EXPECT_TRUE(layer) << statement << ": " << CPLGetLastErrorMsg();
  if (!layer) return rows;
  for (auto& feature : *layer) {
    std::vector<std::string> row;
    for (int i = 0; i < feature->GetFieldCount(); ++i)
      row.push_back(feature->IsFieldSetAndNotNull(i) ? feature->GetFieldAsString(i) : "null");
    rows.push_back(row);
  }
  data.ReleaseResultSet(layer);
  return rows;
}

// The sorted related ids of each object in a related-records JSON answer.
inline std::map<long, std::vector<long>> RelatedGroups(const std::wstring& json) {
  std::map<long, std::vector<long>> groups;
  const std::string text = ole::ToUtf8(json);
  std::regex group("\"objectId\":(\\d+),\"relatedRecords\":\\[([^\\]]*)\\]"), fid("\"fid\":(\\d+)");
  for (std::sregex_iterator g(text.begin(), text.end(), group), end; g != end; ++g) {
    const std::string rows = (*g)[2];
    auto& ids = groups[std::stol((*g)[1])];
    for (std::sregex_iterator f(rows.begin(), rows.end(), fid); f != end; ++f) ids.push_back(std::stol((*f)[1]));
    std::sort(ids.begin(), ids.end());
  }
  return groups;
}

}  // namespace testsupport
