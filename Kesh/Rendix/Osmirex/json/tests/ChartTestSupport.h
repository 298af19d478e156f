// Checks that chart tests share: number format options run through node's
// Intl.NumberFormat, and a series' statistics query run through the geodatabase's
// statistics against OGR's SQL over the sample GeoPackage.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include <OgrQueries.h>
#include <Qzbase/Variant.h>
#include <Tabulon/StatisticsSession.h>
#include <TestSupport.h>
#include <ole/numbers.h>
#include <Qzbase/GdalDrivers.h>

namespace chart_test {

inline bool HasNode() { return std::filesystem::exists("/usr/bin/node"); }

// Every options text given to `new Intl.NumberFormat('en-US', options)` and used once.
inline void ExpectAcceptedByIntlNumberFormat(const std::vector<std::string>& optionTexts) {
  ovra::test::TempDir folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::filesystem::path script = folder / "intl-options.js";
  {
    std::ofstream out(script);
    out << "const all = [\n";
    for (const std::string& options : optionTexts) out << options << ",\n";
    out << "];\nfor (const o of all) new Intl.NumberFormat('en-US', o).format(1234.5678);\n";
  }
  const std::string command = "/usr/bin/node " + script.string() + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  EXPECT_EQ(0, pclose(pipe)) << output;
}

// Runs a query of one sum grouped by one field (`query`: its JSON) through the
// geodatabase's statistics over `table` and expects the sums OGR's SQL gives over the
// sample GeoPackage's `tableName`, group by group in the group field's order.
inline void ExpectSumsMatchOgr(ITable* table, const std::string& tableName, const rapidjson::Value& query) {
  ASSERT_TRUE(query.IsObject());
  ASSERT_TRUE(query.HasMember("groupByFieldsForStatistics") && query.HasMember("outStatistics"));
  ASSERT_EQ(1u, query["groupByFieldsForStatistics"].Size());
  ASSERT_EQ(1u, query["outStatistics"].Size());
  const auto& statistic = query["outStatistics"][0];
  ASSERT_STREQ("sum", statistic["statisticType"].GetString());
  const std::string group = query["groupByFieldsForStatistics"][0].GetString();
  const std::string field = statistic["onStatisticField"].GetString();
  const std::wstring outName = ole::FromUtf8(statistic["outStatisticFieldName"].GetString());

  std::vector<StatisticsSession::Statistic> statistics{
      {StatisticsSession::kSum, ole::FromUtf8(field), outName}};
  StatisticsSession::Result result;
  ASSERT_EQ(S_OK, StatisticsSession::Compute(table, nullptr, statistics, {ole::FromUtf8(group)}, &result));
  ASSERT_EQ(2u, result.names.size());
  EXPECT_EQ(outName, result.names[1]);

  QzRegisterGdalDrivers();
  std::unique_ptr<GDALDataset> data(GDALDataset::Open((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(),
                                                      GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(data);
  const auto expected = testsupport::SqlRows(*data,
                                             "SELECT " + group + ", SUM(" + field + ") FROM " + tableName +
                                                 " GROUP BY " + group + " ORDER BY " + group,
                                             "SQLITE");
  ASSERT_EQ(expected.size(), result.rows.size());
  ASSERT_GT(expected.size(), 3u);
  for (size_t i = 0; i < expected.size(); ++i) {
    Variant key(result.rows[i][0]);
    ASSERT_EQ(VT_BSTR, key.vt);
    EXPECT_EQ(expected[i][0], ole::ToUtf8(key.bstrVal));
    Variant sum;
    ASSERT_EQ(S_OK, VariantChangeType(&sum, &result.rows[i][1], 0, VT_R8));
    EXPECT_NEAR(ole::ParseDouble(expected[i][1].c_str(), nullptr), sum.dblVal, 1e-6 * std::abs(sum.dblVal))
        << expected[i][0];
  }
}

}  // namespace chart_test
