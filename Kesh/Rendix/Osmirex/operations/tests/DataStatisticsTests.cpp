// Statistics of a layer or table through the service object, against GDAL's SQL on the
// sample GeoPackage, with their where clauses and metering.
#include <cpl_conv.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Carto/RequestDescriptions.h>
#include <Carto/StatisticsDescriptions.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/RecordSet.h>
#include <Tabulon/Row.h>

#include "EditedSampleEngine.h"
#include "OgrQueries.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

constexpr LONG kCountries = 2, kCountryFacts = 3;

struct Statistic {
  const wchar_t* field;
  LONG type;  // -1: none set
  const wchar_t* outName;
};

ComPtr<IStatisticsRequest> RequestOf(std::vector<Statistic> statistics, const wchar_t* groupBy = L"",
                                     const wchar_t* orderBy = L"") {
  ComPtr<IStatisticsRequest> request = CreateAs<IStatisticsRequest>(carto::CLSID_StatisticsRequest);
  ComPtr<IStatisticDescriptions> list = CreateAs<IStatisticDescriptions>(carto::CLSID_StatisticDescriptions);
  for (const Statistic& s : statistics) {
    ComPtr<IStatisticDescription> d = CreateAs<IStatisticDescription>(carto::CLSID_StatisticDescription);
    d->put_StatisticFieldName(BString(s.field));
    if (s.type >= 0) d->put_StatisticType(s.type);
    d->put_OutStatisticFieldName(BString(s.outName));
    list->Add(d);
  }
  request->put_StatisticDescriptions(list);
  request->put_GroupByFields(BString(groupBy));
  request->put_OrderByFields(BString(orderBy));
  return request;
}

ComPtr<IUnknown> LayerOf(LONG id, const wchar_t* expression = L"") {
  ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
  layer->put_ID(id);
  layer->put_DefinitionExpression(BString(expression));
  return layer.As<IUnknown>();
}

// The record set's rows, each field by name as text (numbers through their double).
std::vector<std::map<std::wstring, std::string>> RowsOf(IUnknown* answer) {
  std::vector<std::map<std::wstring, std::string>> rows;
  ComPtr<IRecordSet> records;
  records.QueryFrom(answer);
  ComPtr<ITable> table;
  ComPtr<ICursor> cursor;
  if (!records || FAILED(records->get_Table(&table)) || FAILED(table->Search(nullptr, VARIANT_FALSE, &cursor)))
    return rows;
  ComPtr<IFields> fields;
  cursor->get_Fields(&fields);
  LONG count = 0;
  fields->get_FieldCount(&count);
  ComPtr<IRow> row;
  while (cursor->NextRow(&row) == S_OK && row) {
    std::map<std::wstring, std::string> values;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IField> field;
      fields->get_Field(i, &field);
      BString name;
      field->get_Name(name.Out());
      VARIANT v;
      VariantInit(&v);
      row->get_Value(i, &v);
      if (v.vt == VT_BSTR) {
        values[name.str()] = ole::ToUtf8(v.bstrVal);
      } else if (v.vt == VT_EMPTY || v.vt == VT_NULL) {
        values[name.str()] = "null";
      } else {
        VARIANT d;
        VariantInit(&d);
        VariantChangeType(&d, &v, 0, VT_R8);
        values[name.str()] = std::to_string(d.dblVal);
      }
      VariantClear(&v);
    }
    rows.push_back(values);
  }
  return rows;
}

class DataStatisticsTest : public SampleMapFixture {
 protected:
  // Rows of an SQL statement on the sample GeoPackage, as texts.
  std::vector<std::vector<std::string>> Sql(const std::string& statement) {
    std::vector<std::vector<std::string>> rows;
    std::unique_ptr<GDALDataset> data(
        GDALDataset::Open((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR));
    EXPECT_TRUE(data);
    if (!data) return rows;
    return testsupport::SqlRows(*data, statement);
  }
  // Sum and count by continent of the service's answer against the statement's.
  void ExpectSumsByContinent(IUnknown* answer, const std::string& sqlWhere) {
    auto expected = Sql("SELECT continent, SUM(pop_est), COUNT(*) FROM countries" +
                        (sqlWhere.empty() ? std::string() : " WHERE " + sqlWhere) + " GROUP BY continent");
    auto rows = RowsOf(answer);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(expected.size(), rows.size());
    std::map<std::string, std::map<std::wstring, std::string>> byContinent;
    for (auto& row : rows) byContinent[row[L"continent"]] = row;
    for (const auto& e : expected) {
      SCOPED_TRACE(e[0]);
      ASSERT_TRUE(byContinent.count(e[0]));
      auto& row = byContinent[e[0]];
      const double sum = CPLAtof(e[1].c_str());
      EXPECT_NEAR(sum, CPLAtof(row[L"total"].c_str()), std::abs(sum) * 1e-12);
      EXPECT_EQ(CPLAtof(e[2].c_str()), CPLAtof(row[L"countries"].c_str()));
    }
  }
};

TEST_F(DataStatisticsTest, PopulationByContinentAgreesWithSqlAndIsMetered) {
  service_->costPerStatisticsObject = 0.5;
  ComPtr<IUnknown> answer;
  ASSERT_EQ(S_OK, service_->QueryDataStatistics(nullptr, LayerOf(kCountries),
                                                 RequestOf({{L"pop_est", 1, L"total"}, {L"*", 0, L"countries"}},
                                                           L"continent", L"continent ASC"),
                                                 nullptr, &answer));
  ExpectSumsByContinent(answer, "");
  // The answer is a record set, reached through the record set interface's own id.
  ComPtr<IUnknown> records;
  EXPECT_EQ(S_OK, answer->QueryInterface(OLE_GUID("{4510A65B-ACD1-4046-B8B0-10F9D0DA673F}"), records.OutVoid()));
  EXPECT_EQ(2, service_->request.meteringUnits);
  EXPECT_DOUBLE_EQ(1.0, service_->request.meteringCost);

  // The description's expression and the filter's clause both select.
  ComPtr<IQueryFilter> filter = CreateQueryFilter();
  filter->put_WhereClause(BString(L"gdp_md_est > 1000"));
  answer = nullptr;
  ASSERT_EQ(S_OK, service_->QueryDataStatistics(nullptr, LayerOf(kCountries, L"pop_est > 10000000"),
                                                 RequestOf({{L"pop_est", 1, L"total"}, {L"*", 0, L"countries"}},
                                                           L"continent"),
                                                 filter, &answer));
  ExpectSumsByContinent(answer, "pop_est > 10000000 AND gdp_md_est > 1000");
}

TEST_F(DataStatisticsTest, EngineFailuresAreMeteredAndPassedOn) {
  service_->costPerStatisticsObject = 2.0;
  struct Case {
    const char* what;
    std::vector<Statistic> statistics;
  };
  const Case cases[] = {
      {"unknown field", {{L"pop_est", 1, L"a"}, {L"no_such_field", 1, L"b"}, {L"*", 0, L"c"}}},
      {"no statistic type", {{L"pop_est", -1, L"a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IUnknown> answer;
    EXPECT_TRUE(FAILED(
        service_->QueryDataStatistics(nullptr, LayerOf(kCountries), RequestOf(c.statistics), nullptr, &answer)));
    EXPECT_FALSE(answer);
    EXPECT_EQ(static_cast<int32_t>(c.statistics.size()), service_->request.meteringUnits);
    EXPECT_DOUBLE_EQ(2.0 * c.statistics.size(), service_->request.meteringCost);
    EXPECT_EQ(L"queryStatistics", service_->MeteringOperationName.str());
  }
}

TEST_F(DataStatisticsTest, DescriptionsRequestsAndMapsAreChecked) {
  ComPtr<IUnknown> answer;
  // A standalone table answers like a layer.
  ComPtr<IStandaloneTableDescription> table =
      CreateAs<IStandaloneTableDescription>(carto::CLSID_StandaloneTableDescription);
  table->put_ID(kCountryFacts);
  ASSERT_EQ(S_OK, service_->QueryDataStatistics(nullptr, table, RequestOf({{L"*", 0, L"rows"}}), nullptr, &answer));
  auto rows = RowsOf(answer);
  ASSERT_EQ(1u, rows.size());
  EXPECT_GT(CPLAtof(rows[0][L"rows"].c_str()), 0);

  ComPtr<IStatisticsRequest> empty = CreateAs<IStatisticsRequest>(carto::CLSID_StatisticsRequest);
  ComPtr<IUnknown> notADescription = CreateAs<IUnknown>(carto::CLSID_MapExtent);
  struct Case {
    const char* what;
    IUnknown* description;
    IUnknown* request;
    HRESULT expected;
  };
  ComPtr<IUnknown> layer = LayerOf(kCountries);
  ComPtr<IStatisticsRequest> request = RequestOf({{L"*", 0, L"n"}});
  const Case cases[] = {
      {"no description", nullptr, request, E_POINTER},
      {"no request", layer, nullptr, E_POINTER},
      {"neither a layer nor a table description", notADescription, request, E_INVALIDARG},
      {"a request without statistic descriptions", layer, empty, E_INVALIDARG},
      {"a request of another kind", layer, layer, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answer = nullptr;
    EXPECT_EQ(c.expected, service_->QueryDataStatistics(nullptr, c.description, c.request, nullptr, &answer));
    EXPECT_FALSE(answer);
  }
  EXPECT_EQ(E_POINTER, service_->QueryDataStatistics(nullptr, layer, request, nullptr, nullptr));
  // An id the map does not have, with an expression to check against no table.
  EXPECT_TRUE(FAILED(service_->QueryDataStatistics(nullptr, LayerOf(999, L"pop_est > 0"), request, nullptr, &answer)));
  EXPECT_FALSE(answer);

  LogCapture log;
  EXPECT_EQ(E_FAIL, service_->QueryDataStatistics(BString(L"No such map"), layer, request, nullptr, &answer));
  auto records = log.WithCode(10836);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(std::wstring(L"Osmirex::QueryDataStatistics"), records[0].method);
  EXPECT_TRUE(service_->request.methodName.IsEmpty());
}

TEST_F(DataStatisticsTest, StandardizedQueriesJoinTheLayersOwnExpression) {
  ComPtr<IProjectDocument> document;
  instance_->engine = OpenEditedSampleEngine(
      [](ICIMMapDefinition*, ICIMRepository* repository) {
        ComPtr<ICIMDefinition> countries;
        repository->GetDefinition(L"CIMPATH=map/countries.json", &countries);
        ComPtr<ICIMFeatureLayerDefinition> layer = countries.As<ICIMFeatureLayerDefinition>();
        ComPtr<ICIMDisplayTableDefinition> table;
        if (layer) layer->get_FeatureTable(&table);
        if (table) table->put_DefinitionExpression(L"continent = 'Africa'");
      },
      document);
  ASSERT_TRUE(instance_->engine);
  instance_->StandardizedQueries = true;
  LONG countries = -1;
  for (long id : instance_->engine->LayerIds()) {
    BString name;
    instance_->engine->Layer(id)->get_Name(name.Out());
    if (name.str() == L"Countries" || name.str() == L"countries") countries = static_cast<LONG>(id);
  }
  ASSERT_GE(countries, 0);
  LayerDescription defaults;
  ASSERT_TRUE(instance_->engine->QueryDefaultLayerDescription(countries, defaults));
  ASSERT_EQ(std::wstring(L"continent = 'Africa'"), defaults.definitionExpression.str());
  ComPtr<IUnknown> answer;
  ASSERT_EQ(S_OK, service_->QueryDataStatistics(nullptr, LayerOf(countries, L"pop_est > 10000000"),
                                                 RequestOf({{L"pop_est", 1, L"total"}, {L"*", 0, L"countries"}},
                                                           L"continent"),
                                                 nullptr, &answer));
  ExpectSumsByContinent(answer, "(continent = 'Africa') AND (pop_est > 10000000)");
}

}  // namespace
}  // namespace ovra
