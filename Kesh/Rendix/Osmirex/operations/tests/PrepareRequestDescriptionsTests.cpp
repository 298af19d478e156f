#include <gtest/gtest.h>

#include <Carto/DataSourceDescriptions.h>
#include <Qzbase/BString.h>
#include <Rendix/MapServiceHelpers.h>

#include "operations/PrepareRequestDescriptions.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

constexpr long kCities = 0, kCountries = 2, kFacts = 3;

class PrepareRequestDescriptions : public SampleMapFixture {
 protected:
  HRESULT Prepare(ILayerDescription* request, LayerDescription& record) {
    return PrepareLayerDescription(instance_, request, L"MapServer.Test",
                                   DynamicDataSourceManager::GetDynamicDataSourceManager(), service_->Logger(), nullptr,
                                   record);
  }
  void SetDefaultExpression(long id, const wchar_t* expression) {
    ComPtr<ICIMLayerDefinition> definition;
    instance_->engine->Layer(id)->get_LayerDefinition(&definition);
    ComPtr<ICIMDisplayTableDefinition> table;
    definition.As<ICIMFeatureLayerDefinition>()->get_FeatureTable(&table);
    table->put_DefinitionExpression(expression);
  }
};

ComPtr<ILayerDescription> Request(LONG id, const wchar_t* expression) {
  ComPtr<ILayerDescription> request = CreateLayerDescriptionObject();
  request->put_ID(id);
  request->put_DefinitionExpression(BString(expression));
  return request;
}

TEST_F(PrepareRequestDescriptions, DefinitionExpressions) {
  struct Case {
    const char* name;
    bool standardized;
    const wchar_t* defaultExpression;
    const wchar_t* requested;
    HRESULT result;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {"request alone", false, L"", L"pop_est > 5", S_OK, L"pop_est > 5"},
      {"default replaced without standardized queries", false, L"continent = 'Asia'", L"pop_est > 5", S_OK,
       L"pop_est > 5"},
      {"default joined first", true, L"continent = 'Asia'", L"pop_est > 5", S_OK,
       L"(continent = 'Asia') AND (pop_est > 5)"},
      {"default kept when the request gives none", true, L"continent = 'Asia'", L"", S_OK, L"continent = 'Asia'"},
      {"unsafe request refused", false, L"", L"1=1; DROP TABLE countries", E_INVALIDARG, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    instance_->StandardizedQueries = c.standardized;
    SetDefaultExpression(kCountries, c.defaultExpression);
    LayerDescription record;
    EXPECT_EQ(c.result, Prepare(Request(kCountries, c.requested), record));
    if (c.expected) {
      EXPECT_EQ(String(c.expected), record.definitionExpression);
    }
  }
  instance_->StandardizedQueries = false;
}

TEST_F(PrepareRequestDescriptions, CopiesTheRequestAndKeepsClausesOfUnownedTables) {
  ComPtr<ILayerDescription> request = Request(kCities, L"");
  request->put_Visible(VARIANT_FALSE);
  request->put_ShowLabels(VARIANT_TRUE);
  request->put_BufferDistance(12.5);
  request->put_ShowBuffer(VARIANT_TRUE);
  request->put_UseTime(VARIANT_TRUE);
  request->put_TimeOffset(3.0);
  request.As<ILayerResultOptions>()->put_IncludeGeometry(VARIANT_FALSE);
  request.As<ILayerResultOptions>()->put_FormatValues(VARIANT_TRUE);
  LayerDescription record;
  ASSERT_EQ(S_OK, Prepare(request, record));
  EXPECT_EQ(kCities, record.layerId);
  EXPECT_EQ(kCities, record.sourceId);
  EXPECT_FALSE(record.visible);
  EXPECT_TRUE(record.showLabels);
  EXPECT_EQ(12.5, record.floatingSetting);
  EXPECT_TRUE(record.floatingSettingFlag);
  EXPECT_TRUE(record.useTime);
  EXPECT_EQ(3.0, record.timeOffset);
  EXPECT_EQ(1, record.resultOptionsSet);
  EXPECT_EQ(2, record.resultOptionsMode);
  EXPECT_TRUE(record.resultOptionsNoGeometry);
  EXPECT_FALSE(record.resultOptionsFlag);

  // The sample tables have no owner field: ownership leaves the request's clause as it is.
  instance_->ownershipBasedAccessControl = true;
  MapServiceHelpers::SetLoggedInUsername(L"alice");
  ASSERT_EQ(S_OK, Prepare(Request(kCities, L"name = 'Paris'"), record));
  EXPECT_EQ(String(L"name = 'Paris'"), record.definitionExpression);
  MapServiceHelpers::SetLoggedInUsername(L"");
  instance_->ownershipBasedAccessControl = false;
  EXPECT_EQ(E_INVALIDARG, Prepare(nullptr, record));
}

TEST_F(PrepareRequestDescriptions, MapSourcesOfLayersAndTables) {
  auto withSource = [](LONG id, LONG sourceId, const wchar_t* version) {
    ComPtr<ILayerDescription> request = Request(id, L"");
    ComPtr<IMapTableDataSource> source = CreateAs<IMapTableDataSource>(carto::CLSID_MapTableDataSource);
    source->put_MapTableID(sourceId);
    source->put_GdbVersion(BString(version));
    request.As<IDynamicLayerDescription>()->put_Source(source.As<IUnknown>());
    return request;
  };
  LogCapture log;
  LayerDescription record;
  // The source's layer becomes the record's; the client's id is kept beside it.
  ASSERT_EQ(S_OK, Prepare(withSource(100, kCountries, L""), record));
  EXPECT_EQ(kCountries, record.layerId);
  EXPECT_EQ(100, record.sourceId);
  EXPECT_TRUE(log.WithCode(10848).empty());
  EXPECT_EQ(E_FAIL, Prepare(withSource(100, 42, L""), record));
  EXPECT_EQ(E_FAIL, Prepare(withSource(100, kCountries, L"editor.v2"), record));
  std::vector<QzLogRecord> lines = log.WithCode(10848);
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::wstring::npos, lines[0].text.find(L"MapTableID 42 not found"));
  EXPECT_EQ(std::wstring(L"Dynamic layer creation failed."), lines[1].text);

  auto table = [](LONG id, LONG sourceId, const wchar_t* version) {
    ComPtr<IStandaloneTableDescription> request =
        CreateAs<IStandaloneTableDescription>(carto::CLSID_StandaloneTableDescription);
    request->put_ID(id);
    ComPtr<IMapTableDataSource> source = CreateAs<IMapTableDataSource>(carto::CLSID_MapTableDataSource);
    source->put_MapTableID(sourceId);
    source->put_GdbVersion(BString(version));
    request.As<IDynamicTableDescription>()->put_Source(source.As<IUnknown>());
    return request;
  };
  DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager();
  EXPECT_EQ(S_OK, PrepareTableDescription(table(kFacts, kFacts, L""), instance_, manager, L"M", service_->Logger()));
  EXPECT_EQ(E_FAIL, PrepareTableDescription(table(kFacts, kFacts, L"v2"), instance_, manager, L"M", service_->Logger()));
  EXPECT_EQ(std::wstring(L"Dynamic table creation failed."), log.WithCode(10848).back().text);
  ComPtr<IStandaloneTableDescription> plain =
      CreateAs<IStandaloneTableDescription>(carto::CLSID_StandaloneTableDescription);
  EXPECT_EQ(S_OK, PrepareTableDescription(plain, instance_, manager, L"M", service_->Logger()));
}

}  // namespace
}  // namespace ovra
