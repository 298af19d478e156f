#include <gtest/gtest.h>

#include <Carto/DataSourceDescriptions.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Tabulon/RelQueryTable.h>

#include "operations/DynamicDataSources.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

constexpr long kCities = 0, kCountries = 2, kFacts = 3;

ComPtr<IUnknown> MapSource(LONG id, const wchar_t* version = L"") {
  ComPtr<IMapTableDataSource> source = CreateAs<IMapTableDataSource>(carto::CLSID_MapTableDataSource);
  source->put_MapTableID(id);
  source->put_GdbVersion(BString(version));
  return source.As<IUnknown>();
}

ComPtr<IUnknown> QuerySource(const wchar_t* workspace, const wchar_t* query) {
  ComPtr<IQueryTableDataSource> source = CreateAs<IQueryTableDataSource>(carto::CLSID_QueryTableDataSource);
  source.As<IWorkspaceDataSource>()->put_WorkspaceID(BString(workspace));
  source->put_Query(BString(query));
  return source.As<IUnknown>();
}

ComPtr<IUnknown> Join(IUnknown* left, IUnknown* right, LONG type) {
  ComPtr<IJoinTableDataSource> join = CreateAs<IJoinTableDataSource>(carto::CLSID_JoinTableDataSource);
  join->put_LeftTableSource(left);
  join->put_RightTableSource(right);
  join->put_LeftTableKey(BString(L"countries.iso_a3"));
  join->put_RightTableKey(BString(L"iso_a3"));
  join->put_JoinType(type);
  return join.As<IUnknown>();
}

// Stands in for the geodatabase's join classes: records the outer-join flag and hands out
// a joined table whose sides are the relationship's two tables.
struct JoinRecorder {
  static inline int outerJoins = 0, innerJoins = 0;
};
class FakeRelationship : public QzObject<IUnknown> {};
class FakeJoined : public QzObject<ITable, IRelQueryTable> {
 public:
  FakeJoined(ITable* source, ITable* destination) : source_(source), destination_(destination) {}
  HRESULT get_SourceTable(ITable** table) override { return source_.CopyTo(table); }
  HRESULT get_DestinationTable(ITable** table) override { return destination_.CopyTo(table); }
  HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
  HRESULT FindField(BSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT get_HasOID(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_OIDFieldName(BSTR*) override { return E_NOTIMPL; }
  HRESULT Search(IQueryFilter*, VARIANT_BOOL, ICursor**) override { return E_NOTIMPL; }
  HRESULT RowCount(IQueryFilter*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetRow(LONGLONG, IRow**) override { return E_NOTIMPL; }
  HRESULT CreateRow(IRow**) override { return E_NOTIMPL; }
  HRESULT AddField(IField*) override { return E_NOTIMPL; }
  HRESULT get_Indexes(IIndexes**) override { return E_NOTIMPL; }

 private:
  ComPtr<ITable> source_, destination_;
};
ComPtr<ITable> lastOrigin, lastDestination;
class FakeRelationshipFactory : public QzObject<IMemoryRelationshipClassFactory> {
 public:
  HRESULT Open(BSTR, IUnknown* origin, BSTR, IUnknown* destination, BSTR, BSTR, BSTR, LONG, IUnknown** out) override {
    lastOrigin = ComPtr<IUnknown>(origin).As<ITable>();
    lastDestination = ComPtr<IUnknown>(destination).As<ITable>();
    *out = QzMakeObject<FakeRelationship, IUnknown>().Detach();
    return S_OK;
  }
};
class FakeJoinFactory : public QzObject<IRelQueryTableFactory> {
 public:
  HRESULT Open(IUnknown*, VARIANT_BOOL, IQueryFilter*, IUnknown*, BSTR, VARIANT_BOOL, VARIANT_BOOL outer,
               ITable** joined) override {
    (outer ? JoinRecorder::outerJoins : JoinRecorder::innerJoins)++;
    *joined = QzMakeObject<FakeJoined, ITable>(lastOrigin.get(), lastDestination.get()).Detach();
    return S_OK;
  }
};

class DynamicDataSources : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    manager_ = DynamicDataSourceManager::GetDynamicDataSourceManager();
    const std::wstring path = SamplePath("naturalearth.gpkg");
    manager_->Init((L"[{\"id\": \"ne\", \"WorkspaceFactory\": \"GeoPackage\", \"path\": \"" + path + L"\"}]").c_str());
  }
  void TearDown() override { manager_->Reset(); }
  HRESULT Resolve(IUnknown* source, IUnknown** resolved, IArrayOfCIMFieldDescription** fields = nullptr) {
    ComPtr<IArrayOfCIMFieldDescription> ignored;
    return ResolveDynamicDataSource(instance_, manager_, L"MapServer.Test", service_->Logger(), source, resolved,
                                    fields ? fields : &ignored);
  }
  DynamicDataSourceManager* manager_ = nullptr;
};

TEST_F(DynamicDataSources, MapSourcesAndTheirMessages) {
  struct Case {
    const char* name;
    LONG id;
    const wchar_t* version;
    long message;  // 0: resolved
    const wchar_t* messageText;
  };
  const Case cases[] = {
      {"id -1", -1, L"", 5067, L"MapTableID -1 not found"},
      {"id naming nothing", 42, L"", 5067, L"MapTableID 42 not found"},
      {"standalone table", kFacts, L"", 0, nullptr},
      {"layer", kCountries, L"", 0, nullptr},
      {"layer at a version", kCountries, L"v2", 5069, L"Dynamic layer creation failed."},
      {"table at a version", kFacts, L"v2", 5071, L"Dynamic table creation failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ComPtr<IUnknown> resolved;
    HRESULT hr = Resolve(MapSource(c.id, c.version), &resolved);
    std::vector<QzLogRecord> lines = log.WithCode(10848);
    if (!c.message) {
      EXPECT_EQ(S_OK, hr);
      EXPECT_EQ(ComPtr<IUnknown>(instance_->engine->Table(c.id)).As<IUnknown>(), resolved);
      EXPECT_TRUE(lines.empty());
      continue;
    }
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(resolved);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(1, lines[0].level);
    EXPECT_EQ(std::wstring(L"MapServer.Test"), lines[0].method);
    EXPECT_NE(std::wstring::npos, lines[0].text.find(c.messageText)) << ole::ToUtf8(lines[0].text);
  }
  // A table source gives its own field descriptions.
  ComPtr<IUnknown> resolved;
  ComPtr<IArrayOfCIMFieldDescription> fields;
  ASSERT_EQ(S_OK, Resolve(MapSource(kFacts), &resolved, &fields));
  LONG count = 0;
  ASSERT_TRUE(fields);
  fields->get_Count(&count);
  EXPECT_EQ(2, count);
}

TEST_F(DynamicDataSources, WorkspaceTablesAndQueryTables) {
  ComPtr<ITableDataSource> table = CreateAs<ITableDataSource>(carto::CLSID_TableDataSource);
  table.As<IWorkspaceDataSource>()->put_WorkspaceID(BString(L"ne"));
  table->put_DataSourceName(BString(L"cities"));
  ComPtr<IUnknown> resolved;
  ASSERT_EQ(S_OK, Resolve(table, &resolved));
  EXPECT_TRUE(resolved.As<ITable>());

  ASSERT_EQ(S_OK, Resolve(QuerySource(L"ne", L"SELECT fid, name FROM countries WHERE continent = 'Oceania'"), &resolved));
  ComPtr<ITable> query = resolved.As<ITable>();
  ASSERT_TRUE(query);
  LONGLONG rows = 0, all = 0;
  EXPECT_EQ(S_OK, query->RowCount(nullptr, &rows));
  instance_->engine->Table(kCountries)->RowCount(nullptr, &all);
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, all);
  // Its schema is the selected fields; a row it does not select cannot be fetched.
  ComPtr<IFields> schema;
  query->get_Fields(&schema);
  LONG fieldCount = 0;
  schema->get_FieldCount(&fieldCount);
  EXPECT_EQ(2, fieldCount);
  ComPtr<ICursor> cursor;
  ASSERT_EQ(S_OK, query->Search(nullptr, VARIANT_FALSE, &cursor));
  ComPtr<IRow> first;
  ASSERT_EQ(S_OK, cursor->NextRow(&first));
  LONGLONG selected = -1;
  first->get_OID(&selected);
  ComPtr<IRow> row;
  EXPECT_EQ(S_OK, query->GetRow(selected, &row));
  ComPtr<ICursor> asia;
  ComPtr<IQueryFilter> filter = CreateQueryFilter();
  filter->put_WhereClause(BString(L"continent = 'Asia'"));
  ASSERT_EQ(S_OK, instance_->engine->Table(kCountries)->Search(filter, VARIANT_FALSE, &asia));
  ComPtr<IRow> asian;
  ASSERT_EQ(S_OK, asia->NextRow(&asian));
  LONGLONG other = -1;
  asian->get_OID(&other);
  EXPECT_EQ(E_INVALIDARG, query->GetRow(other, &row));
  EXPECT_TRUE(FAILED(query->CreateRow(&row)));

  const wchar_t* refused[] = {
      L"SELECT name FROM countries; DELETE FROM countries",
      L"DELETE FROM countries",
      L"SELECT name FROM countries, cities",
      L"SELECT name FROM countries WHERE fid IN (SELECT fid FROM cities)",
      L"SELECT name FROM countries WHERE 1 = 1 -- ",
      L"SELECT count(*) FROM countries",
      L"SELECT name FROM countries UNION SELECT name FROM cities",
  };
  for (const wchar_t* text : refused) {
    EXPECT_TRUE(FAILED(Resolve(QuerySource(L"ne", text), &resolved))) << ole::ToUtf8(text);
    EXPECT_FALSE(resolved);
  }
  LogCapture log;
  EXPECT_EQ(E_FAIL, Resolve(QuerySource(L"unregistered", L"SELECT name FROM countries"), &resolved));
  EXPECT_TRUE(log.sink->Records().empty());
  EXPECT_EQ(E_POINTER, ResolveDynamicDataSource(instance_, manager_, L"", service_->Logger(), nullptr, &resolved, nullptr));
}

TEST_F(DynamicDataSources, JoinsRefuseSharedSourcesAndPassTheJoinType) {
  const CLSID relationships = tabulon::CLSID_MemoryRelationshipClassFactory, joins = tabulon::CLSID_RelQueryTableFactory;
  QzRegisterClass(relationships, L"FakeRelationshipFactory", &QzCreateObjectOf<FakeRelationshipFactory>);
  QzRegisterClass(joins, L"FakeJoinFactory", &QzCreateObjectOf<FakeJoinFactory>);

  LogCapture log;
  ComPtr<IUnknown> resolved;
  EXPECT_EQ(E_INVALIDARG, Resolve(Join(MapSource(kCountries), MapSource(kCountries), 0), &resolved));
  // A right side that is a join holding the left table shares its source too.
  ComPtr<IUnknown> nested = Join(MapSource(kCities), MapSource(kCountries), 1);
  EXPECT_EQ(E_INVALIDARG, Resolve(Join(MapSource(kCountries), nested, 1), &resolved));
  EXPECT_EQ(2u, log.WithCode(10848).size());
  for (const QzLogRecord& line : log.WithCode(10848)) EXPECT_NE(std::wstring::npos, line.text.find(L"same source"));

  JoinRecorder::outerJoins = JoinRecorder::innerJoins = 0;
  ComPtr<IArrayOfCIMFieldDescription> fields;
  ASSERT_EQ(S_OK, Resolve(Join(MapSource(kCountries), MapSource(kFacts), 0), &resolved, &fields));
  EXPECT_TRUE(resolved.As<IRelQueryTable>());
  ASSERT_EQ(S_OK, Resolve(Join(MapSource(kCountries), MapSource(kFacts), 1), &resolved));
  EXPECT_EQ(1, JoinRecorder::outerJoins);
  EXPECT_EQ(1, JoinRecorder::innerJoins);
  // Both sides' descriptions, the left first, qualified by their table.
  ASSERT_TRUE(fields);
  LONG count = 0;
  fields->get_Count(&count);
  ASSERT_EQ(5, count);
  ComPtr<ICIMFieldDescription> first, last;
  fields->get_Item(0, &first);
  fields->get_Item(4, &last);
  BString firstName, lastName;
  first->get_FieldName(&firstName);
  last->get_FieldName(&lastName);
  EXPECT_EQ(std::wstring(L"countries.name"), firstName.str());
  EXPECT_EQ(std::wstring(L"countries.gdp_md_est"), lastName.str());

  QzUnregisterClass(relationships);
  QzUnregisterClass(joins);
  lastOrigin = lastDestination = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Resolve(Join(MapSource(kCountries), MapSource(kFacts), 0), &resolved));
}

TEST_F(DynamicDataSources, TableDefinitionCopiesShareDescriptionsButNotTheConnection) {
  ComPtr<ICIMDisplayTableDefinition> source = GetDisplayTable(*instance_->engine, kCountries);
  ASSERT_TRUE(source);
  source->put_DefinitionExpression(L"pop_est > 0");
  ComPtr<ICIMDisplayTableDefinition> copy = CreateAs<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  ASSERT_EQ(S_OK, CopyFeatureTableDefinition(source, copy));

  ComPtr<ICIMDataConnection> original, cloned;
  source->get_DataConnection(&original);
  copy->get_DataConnection(&cloned);
  ASSERT_TRUE(cloned);
  EXPECT_NE(original, cloned);
  BString dataset;
  cloned->get_Dataset(&dataset);
  EXPECT_EQ(std::wstring(L"countries"), dataset.str());
  BString expression, display;
  copy->get_DefinitionExpression(&expression);
  copy->get_DisplayField(&display);
  EXPECT_EQ(std::wstring(L"pop_est > 0"), expression.str());
  EXPECT_EQ(std::wstring(L"name"), display.str());
  ComPtr<IArrayOfCIMFieldDescription> from, to;
  source->get_FieldDescriptions(&from);
  copy->get_FieldDescriptions(&to);
  ASSERT_TRUE(to);
  EXPECT_NE(from, to);
  ComPtr<ICIMFieldDescription> a, b;
  from->get_Item(0, &a);
  to->get_Item(0, &b);
  EXPECT_EQ(a, b);

  EXPECT_EQ(E_POINTER, CopyTableDefinition(nullptr, copy));
  EXPECT_EQ(E_UNEXPECTED, CopyTableDefinition(source, MapSource(1)));
}

// The display expression, query parameters and layer ranges of a table description are
// the source's own objects in the copy; what the source lacks leaves the copy's as it was.
TEST_F(DynamicDataSources, TableDefinitionCopiesShareExpressionParametersAndRanges) {
  ComPtr<ICIMDisplayTableDefinition> source = GetDisplayTable(*instance_->engine, kCountries);
  ASSERT_TRUE(source);
  ComPtr<ICIMExpressionInfo> display = CreateAs<ICIMExpressionInfo>(CLSID_CIMExpressionInfo);
  ComPtr<IArrayOfCIMQueryParameter> parameters = CreateAs<IArrayOfCIMQueryParameter>(CLSID_ArrayOfCIMQueryParameter);
  ComPtr<IArrayOfCIMLayerRange> ranges = CreateAs<IArrayOfCIMLayerRange>(CLSID_ArrayOfCIMLayerRange);
  ComPtr<ICIMQueryParameter> parameter = CreateAs<ICIMQueryParameter>(CLSID_CIMQueryParameter);
  ComPtr<ICIMLayerRange> range = CreateAs<ICIMLayerRange>(CLSID_CIMLayerRange);
  ASSERT_TRUE(display && parameters && ranges && parameter && range);
  display->put_Expression(L"$feature.name");
  parameter->put_Name(L"minpop");
  parameters->Add(parameter);
  ranges->Add(range);
  source->putref_DisplayExpressionInfo(display);
  source->putref_QueryParameters(parameters);
  source->putref_LayerRanges(ranges);
  ComPtr<ICIMDisplayTableDefinition> copy = CreateAs<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  ASSERT_EQ(S_OK, CopyTableDefinition(source, copy));
  ComPtr<ICIMExpressionInfo> copiedDisplay;
  ComPtr<IArrayOfCIMQueryParameter> copiedParameters;
  ComPtr<IArrayOfCIMLayerRange> copiedRanges;
  copy->get_DisplayExpressionInfo(&copiedDisplay);
  copy->get_QueryParameters(&copiedParameters);
  copy->get_LayerRanges(&copiedRanges);
  EXPECT_EQ(display, copiedDisplay);
  EXPECT_EQ(parameters, copiedParameters);
  EXPECT_EQ(ranges, copiedRanges);
  ComPtr<ICIMQueryParameter> first;
  ASSERT_TRUE(copiedParameters);
  copiedParameters->get_Item(0, &first);
  BString name;
  ASSERT_TRUE(first);
  first->get_Name(&name);
  EXPECT_EQ(std::wstring(L"minpop"), name.str());

  // A source without them leaves the target's own.
  ComPtr<ICIMDisplayTableDefinition> bare = CreateAs<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  ASSERT_EQ(S_OK, CopyTableDefinition(bare, copy));
  copiedDisplay = nullptr;
  copiedRanges = nullptr;
  copy->get_DisplayExpressionInfo(&copiedDisplay);
  copy->get_LayerRanges(&copiedRanges);
  EXPECT_EQ(display, copiedDisplay);
  EXPECT_EQ(ranges, copiedRanges);
  source->putref_DisplayExpressionInfo(nullptr);
  source->putref_QueryParameters(nullptr);
  source->putref_LayerRanges(nullptr);
}

// Link entries are copied one by one, with new standard data connections, so that the
// copy can be changed without touching the source's.
TEST_F(DynamicDataSources, LinkEntriesAreCopiedWithTheirConnections) {
  ComPtr<IArrayOfCIMLinkEntry> links = CreateAs<IArrayOfCIMLinkEntry>(CLSID_ArrayOfCIMLinkEntry);
  ASSERT_TRUE(links);
  ComPtr<ICIMLinkEntry> first = CreateAs<ICIMLinkEntry>(CLSID_CIMLinkEntry);
  ComPtr<ICIMDataConnection> connection = CreateCIMDataConnection();
  connection->put_WorkspaceConnectionString(L"DATABASE=naturalearth.gpkg");
  connection->put_Dataset(L"country_facts");
  connection->put_WorkspaceFactory(ovraCIMWorkspaceFactorySqlite);
  first->putref_DataConnection(connection);
  first->put_Name(L"Facts");
  first->put_OriginKey(L"iso_a3");
  first->put_DestinationKey(L"iso");
  first->put_Cardinality(2);
  ASSERT_EQ(S_OK, links->Add(first));
  ComPtr<ICIMLinkEntry> bare = CreateAs<ICIMLinkEntry>(CLSID_CIMLinkEntry);
  ASSERT_EQ(S_OK, links->Add(bare));

  ComPtr<ICIMDisplayTableDefinition> source = GetDisplayTable(*instance_->engine, kCountries);
  ASSERT_TRUE(source);
  source->putref_LinkEntries(links);
  ComPtr<ICIMDisplayTableDefinition> copy = CreateAs<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  ASSERT_EQ(S_OK, CopyTableDefinition(source, copy));
  ComPtr<IArrayOfCIMLinkEntry> copied;
  copy->get_LinkEntries(&copied);
  ASSERT_TRUE(copied);
  EXPECT_NE(links, copied);
  LONG count = 0;
  copied->get_Count(&count);
  ASSERT_EQ(2, count);
  ComPtr<ICIMLinkEntry> entry, empty;
  copied->get_Item(0, &entry);
  copied->get_Item(1, &empty);
  ASSERT_TRUE(entry);
  ASSERT_TRUE(empty);
  EXPECT_NE(first, entry);
  EXPECT_NE(bare, empty);
  BString name, originKey, destinationKey, dataset;
  LONG cardinality = 0;
  entry->get_Name(&name);
  entry->get_OriginKey(&originKey);
  entry->get_DestinationKey(&destinationKey);
  entry->get_Cardinality(&cardinality);
  EXPECT_EQ(std::wstring(L"Facts"), name.str());
  EXPECT_EQ(std::wstring(L"iso_a3"), originKey.str());
  EXPECT_EQ(std::wstring(L"iso"), destinationKey.str());
  EXPECT_EQ(2, cardinality);
  ComPtr<ICIMDataConnection> cloned, none;
  entry->get_DataConnection(&cloned);
  empty->get_DataConnection(&none);
  ASSERT_TRUE(cloned);
  EXPECT_NE(connection, cloned);
  EXPECT_FALSE(none);
  cloned->get_Dataset(&dataset);
  EXPECT_EQ(std::wstring(L"country_facts"), dataset.str());
  // Changing the copy leaves the source's connection as it was.
  cloned->put_Dataset(L"elsewhere");
  BString original;
  connection->get_Dataset(&original);
  EXPECT_EQ(std::wstring(L"country_facts"), original.str());

  EXPECT_EQ(E_POINTER, CopyLinkEntries(nullptr, copied));
  EXPECT_EQ(E_POINTER, CopyLinkEntries(links, nullptr));
  source->putref_LinkEntries(nullptr);
}

}  // namespace
}  // namespace ovra
