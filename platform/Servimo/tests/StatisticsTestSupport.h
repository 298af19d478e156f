// The sample map's engine, the answers of its statistics queries as parsed JSON, and the
// same data read straight through GDAL, for the statistics, analytic and binning tests.
#pragma once

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <rapidjson/document.h>

#include <Qzbase/BString.h>
#include <ole/numbers.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/QueryFilter.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OgrQueries.h"
#include "ServimoTestSupport.h"
#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace servimotest {

// JSON output, records without limit, geometry when `geometry`.
inline QueryResultFormat JsonFormat(bool geometry = false, int code = 3) {
  return QueryResultFormat(code, geometry, nullptr, 0, nullptr, false, false, false, -1, nullptr, 1, true);
}

inline std::wstring ThreadError() {
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, &info);
  BString text;
  if (info) info->GetDescription(&text);
  return text.c_str();
}

inline ComPtr<IQueryFilter> Filter(const std::wstring& where) {
  ComPtr<IQueryFilter> filter;
  QzCreateInstance(tabulon::CLSID_QueryFilter, nullptr, CLSCTX_ALL, IID_IQueryFilter, filter.OutVoid());
  if (filter) filter->put_WhereClause(BString(where));
  return filter;
}

class SampleEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenFirstMap((ovra::test::SamplesDir() / "countries.msd").string(), document_, map_);
    if (HasFatalFailure()) return;
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    countries_ = LayerId(*engine_, L"Countries");
    cities_ = LayerId(*engine_, L"Cities");
    ASSERT_GE(countries_, 0);
    ASSERT_GE(cities_, 0);
    QzRegisterGdalDrivers();
    data_.reset(GDALDataset::Open((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(data_);
  }

  // The answer's JSON; a failed parse is a test failure.
  static rapidjson::Document Parse(const QueryResult& result) {
    rapidjson::Document doc;
    void* raw = nullptr;
    if (!result.bytes || FAILED(SafeArrayAccessData(result.bytes, &raw))) {
      ADD_FAILURE() << "no answer bytes";
      doc.SetObject();
      return doc;
    }
    LONG upper = -1;
    SafeArrayGetUBound(result.bytes, 1, &upper);
    std::string text(static_cast<const char*>(raw), size_t(upper + 1));
    SafeArrayUnaccessData(result.bytes);
    doc.Parse(text.c_str());
    EXPECT_FALSE(doc.HasParseError()) << text;
    if (doc.HasParseError() || !doc.IsObject()) doc.SetObject();
    return doc;
  }

  // Rows of an SQL statement on the sample GeoPackage (its SQLite dialect), as texts
  // (nulls as "null"; numbers read back with CPLAtof).
  std::vector<std::vector<std::string>> Sql(const std::string& statement, const char* dialect = nullptr) {
    // GDAL cuts a statement at its first " ORDER BY " (a window's too): keep them on lines of their own.
    std::string text = statement;
    for (size_t at = text.find(" ORDER BY "); at != std::string::npos; at = text.find(" ORDER BY ", at)) text[at] = '\n';
    return testsupport::SqlRows(*data_, text, dialect);
  }

  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  std::unique_ptr<DynamicMapService> engine_;
  std::unique_ptr<GDALDataset> data_;
  long countries_ = -1, cities_ = -1;
};

// An attribute as text (numbers through their double value, nulls as "null").
inline std::string Text(const rapidjson::Value& v) {
  if (v.IsNull()) return "null";
  if (v.IsString()) return v.GetString();
  if (v.IsNumber()) return ole::FormatDouble(v.GetDouble(), 'g', 17);
  return "?";
}

}  // namespace servimotest
