/*
 * Turns JSON data sources into tables and feature classes, collects the map layers that a list of
 * dynamic layers refers to, and orders field name entries, checking each result or refusal
 * message. The fixture declares the sample GeoPackage as workspace "ne", and the sources are then
 * resolved against the service and its engine. Expected row counts are read from the same
 * GeoPackage directly through GDAL, so they do not depend on the code under test. Some resolved
 * data goes on into the engine as a layer or table, and teardown clears these items before it
 * resets the manager. The field entry test works on plain values and needs no fixture.
 */
#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_api.h>

#include <Qzbase/BString.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/CXMapView.h>
#include <Tabulon/RelQueryTable.h>

#include "rest/DynamicLayerSources.h"
#include "SampleMapFixture.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

// Ids of the map's layers as the collecting test expects them; the JSON texts write the same ids
// as plain numbers. The boundaries are the group layer.
constexpr long kCities = 0, kBoundaries = 1, kCountries = 2;

// Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
// that returns one. A text that does not parse marks the test as failed, and the object is still
// handed back.
ComPtr<IJSONObject> Json(const wchar_t* text) {
  ComPtr<IJSONObject> object = CreateJSONObject();
  EXPECT_EQ(S_OK, object->FromJSONString(BString(text))) << ole::ToUtf8(text);
  return object;
}

// Rows of an OGR SQL statement's first column on the sample GeoPackage.
long long OgrCount(const char* sql) {
  // The drivers have to be registered before the open call, or GDAL finds none that reads the
  // GeoPackage.
  QzRegisterGdalDrivers();
  GDALDatasetH data = GDALOpenEx((test::SamplesDir() / "naturalearth.gpkg").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                 nullptr, nullptr, nullptr);
  if (!data) return -1;
  long long count = -1;
  // Only the first row is read, which is enough for the COUNT(*) statements used here. The result
  // set belongs to the dataset, so the feature is destroyed first, then the result set released,
  // and the dataset closed last.
  if (OGRLayerH result = GDALDatasetExecuteSQL(data, sql, nullptr, nullptr)) {
    if (OGRFeatureH row = OGR_L_GetNextFeature(result)) {
      count = OGR_F_GetFieldAsInteger64(row, 0);
      OGR_F_Destroy(row);
    }
    GDALDatasetReleaseResultSet(data, result);
  }
  GDALClose(data);
  return count;
}

// Counts all rows, as no filter is passed. Data without the ITable interface, null data and a
// failed count all give -1, which cannot be mistaken for an empty table's 0.
long long RowsOf(IUnknown* data) {
  LONGLONG rows = -1;
  ComPtr<ITable> table = ComPtr<IUnknown>(data).As<ITable>();
  if (!table || FAILED(table->RowCount(nullptr, &rows))) return -1;
  return rows;
}

// Resolve is the way most tests reach the code under test; the workspace "ne" it relies on exists
// only between SetUp and TearDown.
class DynamicLayerSources : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    manager_ = DynamicDataSourceManager::GetDynamicDataSourceManager();
    const std::wstring path = SamplePath("naturalearth.gpkg");
    manager_->Init((L"[{\"id\": \"ne\", \"WorkspaceFactory\": \"GeoPackage\", \"path\": \"" + path + L"\"}]").c_str());
  }
  void TearDown() override {
    // The dynamic layers and tables read from the workspace, so they go while the manager still
    // holds it.
    instance_->engine->ClearDynamicItems();
    manager_->Reset();
  }
  // Always passes 7 as the layer's id, which is why the expected messages name 7. A caller that
  // does not care about field descriptions leaves fields null, and they land in a local that is
  // dropped on return.
  RESTErrorPtr Resolve(const wchar_t* dataSource, ComPtr<IUnknown>& data,
                       IArrayOfCIMFieldDescription** fields = nullptr) {
    ComPtr<IArrayOfCIMFieldDescription> ignored;
    // Cleared first, so that data found after the call can only come from this call.
    data = nullptr;
    return ResolveDataLayerSource(service_, *instance_->engine, Json(dataSource), L"MapServer.Test",
                                  service_->Logger(), 7, &data, fields ? fields : &ignored);
  }
  DynamicDataSourceManager* manager_ = nullptr;
};

// The messages are compared whole, with their quotes and spacing, so any change of wording shows
// up here.
TEST_F(DynamicLayerSources, RefusedDataSourcesAnswerTheirMessage) {
  struct Case {
    const wchar_t* dataSource;
    const wchar_t* message;
  };
  // The order of the checks shows in the cases: `{}` lacks both the workspace and the data source
  // name, and the answer names the workspace. A null "workspaceId" counts as missing, while an
  // unknown one gets a message of its own. For joins, each side must resolve before the join
  // itself is judged, and a table may not be joined with itself.
  const Case cases[] = {
      {L"{}", L"Missing 'workspaceId' in 'dataSource' for dynamic dataLayer with 'id': 7."},
      {L"{\"workspaceId\": null, \"dataSourceName\": \"cities\"}",
       L"Missing 'workspaceId' in 'dataSource' for dynamic dataLayer with 'id': 7."},
      {L"{\"workspaceId\": \"elsewhere\", \"dataSourceName\": \"cities\"}",
       L"Unable to find 'workspaceId'in 'dataSource' for dynamic dataLayer with 'id': 7."},
      {L"{\"type\": \"table\", \"workspaceId\": \"ne\"}",
       L"Missing 'dataSourceName' in 'dataSource' for dynamic dataLayer with 'id': 7."},
      {L"{\"workspaceId\": \"ne\", \"dataSourceName\": \"rivers\"}",
       L"Unable to find the specified 'dataSourceName' in 'dataSource' for dynamic dataLayer with 'id': 7."},
      {L"{\"workspaceId\": \"ne\", \"dataSourceName\": \"cities\", \"gdbVersion\": \"owner.edits\"}",
       L"Unable to find the specified 'gdbVersion' for 'id': 7."},
      // Names that could leave the workspace are never handed on.
      {L"{\"workspaceId\": \"ne\", \"dataSourceName\": \"../naturalearth\"}",
       L"Unable to find the specified 'dataSourceName' in 'dataSource' for dynamic dataLayer with 'id': 7."},
      {L"{\"workspaceId\": \"ne\", \"dataSourceName\": \"/etc/passwd\"}",
       L"Unable to find the specified 'dataSourceName' in 'dataSource' for dynamic dataLayer with 'id': 7."},
      {L"{\"workspaceId\": \"ne\", \"dataSourceName\": \"a\\\\cities\"}",
       L"Unable to find the specified 'dataSourceName' in 'dataSource' for dynamic dataLayer with 'id': 7."},
      {L"{\"type\": \"raster\", \"workspaceId\": \"ne\", \"dataSourceName\": \"relief\"}",
       L"Unable to find the specified 'dataSourceName' in 'dataSource' for dynamic dataLayer with 'id': 7."},
      {L"{\"type\": \"shapes\", \"workspaceId\": \"ne\", \"dataSourceName\": \"cities\"}",
       L"Invalid dataSource for dynamic dataLayer with 'id': 7."},
      {L"{\"type\": \"queryTable\", \"workspaceId\": \"elsewhere\", \"query\": \"SELECT name FROM cities\"}",
       L"Unable to find 'workspaceId'in 'dataSource' for dynamic dataLayer with 'id': 7."},
      {L"{\"type\": \"queryTable\", \"workspaceId\": \"ne\", \"query\": \"SELECT name FROM cities; DROP TABLE cities\"}",
       L"Unable to create the 'queryTable' for dynamic dataLayer with 'id': 7."},
      {L"{\"type\": \"queryTable\", \"workspaceId\": \"ne\", \"query\": \"DELETE FROM cities\"}",
       L"Unable to create the 'queryTable' for dynamic dataLayer with 'id': 7."},
      {L"{\"type\": \"queryTable\", \"workspaceId\": \"ne\", "
       L"\"query\": \"SELECT name FROM cities WHERE name IN (SELECT name FROM countries)\"}",
       L"Unable to create the 'queryTable' for dynamic dataLayer with 'id': 7."},
      {L"{\"type\": \"joinTable\", \"rightTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}}",
       L"Missing 'leftTableSource' / 'rightTableSource' for a join"},
      {L"{\"type\": \"joinTable\", \"leftTableSource\": {\"type\": \"mapLayer\"}, "
       L"\"rightTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}}",
       L"Missing 'mapTableID' for 'leftTableSource' / 'rightTableSource' dynamic mapLayer with 'id': 7."},
      {L"{\"type\": \"joinTable\", \"leftTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 99}, "
       L"\"rightTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}}",
       L"Unable to create table for 'leftTableSource' / 'rightTableSource' dynamic dataLayer with 'id': 7."},
      {L"{\"type\": \"joinTable\", \"leftTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}, "
       L"\"rightTableSource\": {\"type\": \"dataLayer\"}}",
       L"Missing 'dataSource' for 'leftTableSource' / 'rightTableSource' dynamic dataLayer 'id : 7."},
      // A nested failure comes back unchanged.
      {L"{\"type\": \"joinTable\", \"leftTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}, "
       L"\"rightTableSource\": {\"type\": \"dataLayer\", \"dataSource\": {\"workspaceId\": \"x\", \"dataSourceName\": \"c\"}}}",
       L"Unable to find 'workspaceId'in 'dataSource' for dynamic dataLayer with 'id': 7."},
      {L"{\"type\": \"joinTable\", \"leftTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}, "
       L"\"rightTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}}",
       L"Invalid join was requested for dynamic dataLayer with 'id': 7."},
      {L"{\"type\": \"joinTable\", \"leftTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}, "
       L"\"rightTableSource\": {\"type\": \"workspaceLayer\", \"mapLayerId\": 0}}",
       L"Invalid join was requested for dynamic dataLayer with 'id': 7."},
      // The data has no versions: the side resolves to nothing.
      {L"{\"type\": \"joinTable\", \"leftTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}, "
       L"\"rightTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 3, \"gdbVersion\": \"owner.edits\"}}",
       L"Invalid join was requested for dynamic dataLayer with 'id': 7."},
      // A join on the left holding the right side's table, and the other way round.
      {L"{\"type\": \"joinTable\", \"leftTableSource\": {\"type\": \"dataLayer\", \"dataSource\": {\"type\": \"joinTable\", "
       L"\"leftTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}, \"rightTableSource\": {\"type\": \"mapLayer\", "
       L"\"mapLayerId\": 3}, \"leftTableKey\": \"iso_a3\", \"rightTableKey\": \"iso_a3\"}}, "
       L"\"rightTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}}",
       L"Invalid join was requested for dynamic dataLayer with 'id': 7."},
      {L"{\"type\": \"joinTable\", \"leftTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 3}, "
       L"\"rightTableSource\": {\"type\": \"dataLayer\", \"dataSource\": {\"type\": \"joinTable\", "
       L"\"leftTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}, \"rightTableSource\": {\"type\": \"mapLayer\", "
       L"\"mapLayerId\": 3}, \"leftTableKey\": \"iso_a3\", \"rightTableKey\": \"iso_a3\"}}}",
       L"Invalid join was requested for dynamic dataLayer with 'id': 7."},
  };
  for (const Case& c : cases) {
    ComPtr<IUnknown> data;
    RESTErrorPtr error = Resolve(c.dataSource, data);
    ASSERT_TRUE(error) << ole::ToUtf8(c.dataSource);
    EXPECT_EQ(400, error->Code());
    EXPECT_EQ(std::wstring(c.message), error->Message()) << ole::ToUtf8(c.dataSource);
    // A refusal must hand out no data, not even a side of a join that had been resolved before the
    // error.
    EXPECT_FALSE(data);
  }
  ComPtr<IUnknown> data;
  // Called directly because Resolve always builds an object. The null source is refused before an
  // id matters, so this message names none; the null fields pointer is accepted too.
  RESTErrorPtr error = ResolveDataLayerSource(service_, *instance_->engine, nullptr, L"", service_->Logger(), 7, &data,
                                              nullptr);
  ASSERT_TRUE(error);
  EXPECT_EQ(std::wstring(L"dataSource not found."), error->Message());
}

// Each source is checked twice: its row count against GDAL's, then by making an engine item of it
// and finding that item again by its id.
TEST_F(DynamicLayerSources, TablesAndQueryTablesMatchOgrAndMakeEngineLayers) {
  struct Case {
    const wchar_t* dataSource;
    const char* ogrCount;
  };
  // The first source has no type and is read as a table; the second shows that the type's case
  // does not matter and that an empty version name counts as none. The query table's count comes
  // from the same WHERE clause in both texts.
  const Case cases[] = {
      {L"{\"workspaceId\": \"ne\", \"dataSourceName\": \"cities\"}", "SELECT COUNT(*) FROM cities"},
      {L"{\"type\": \"TABLE\", \"workspaceId\": \"ne\", \"dataSourceName\": \"countries\", \"gdbVersion\": \"\"}",
       "SELECT COUNT(*) FROM countries"},
      {L"{\"type\": \"queryTable\", \"workspaceId\": \"ne\", \"geometryType\": \"ovraGeometryPolygon\", "
       L"\"spatialReference\": {\"wkid\": 4326}, \"name\": \"big\", "
       L"\"query\": \"SELECT name, pop_est FROM countries WHERE pop_est > 100000000\"}",
       "SELECT COUNT(*) FROM countries WHERE pop_est > 100000000"},
  };
  for (const Case& c : cases) {
    ComPtr<IUnknown> data;
    RESTErrorPtr error = Resolve(c.dataSource, data);
    ASSERT_FALSE(error) << ole::ToUtf8(error->Message());
    ASSERT_TRUE(data);
    EXPECT_EQ(OgrCount(c.ogrCount), RowsOf(data)) << c.ogrCount;
    // Data with a shape field draws as a layer, other data is a table.
    if (ComPtr<IUnknown>(data).As<IFeatureClass>()) {
      LayerDescription description;
      // The engine writes the id it chose into the description, and the next line looks the layer
      // up by it.
      ASSERT_EQ(S_OK, instance_->engine->CreateDynamicLayer(data, nullptr, nullptr, description)) << c.ogrCount;
      EXPECT_TRUE(instance_->engine->Layer(description.layerId));
    } else {
      // The caller creates the empty description and the engine fills it in, so the id can be read
      // from it afterwards.
      ComPtr<IStandaloneTableDescription> table = CreateAs<IStandaloneTableDescription>(carto::CLSID_StandaloneTableDescription);
      ASSERT_EQ(S_OK, instance_->engine->CreateDynamicTable(data, table)) << c.ogrCount;
      LONG id = -1;
      table->get_ID(&id);
      EXPECT_TRUE(instance_->engine->StandaloneTable(id));
    }
  }
}

TEST_F(DynamicLayerSources, JoinsQualifyFieldsAndReadTheJoinType) {
  // Countries of the map joined by continent with countries of the workspace by name: few
  // rows match.
  auto join = [](const wchar_t* joinType) {
    // The left key is qualified by its table and the right one is bare, so both spellings are
    // covered. Both sides are called countries, but one comes from the map and the other from the
    // workspace, and so this join is accepted where the map's layer 2 with itself is refused.
    return std::wstring(L"{\"type\": \"joinTable\", \"leftTableSource\": {\"type\": \"mapLayer\", \"mapLayerId\": 2}, "
                        L"\"rightTableSource\": {\"type\": \"dataLayer\", \"dataSource\": {\"workspaceId\": "
                        L"\"ne\", \"dataSourceName\": \"countries\"}}, \"leftTableKey\": \"countries.continent\", "
                        L"\"rightTableKey\": \"name\", \"joinType\": \"") +
           joinType + L"\"}";
  };
  // The expected rows of a join that keeps every left row, given that a country matches at most
  // one name on the right.
  const long long all = OgrCount("SELECT COUNT(*) FROM countries");
  // The expected rows when unmatched countries are dropped: those whose continent is also the name
  // of a country.
  const long long inner =
      OgrCount("SELECT COUNT(*) FROM countries WHERE continent IN (SELECT name FROM countries)");
  // If both counts were equal, the cases below could not tell the two kinds of join apart.
  ASSERT_GT(all, inner);
  struct Case {
    const wchar_t* joinType;
    long long rows;
  };
  // Only the value spelled ovraLefInnerJoin, in upper or lower case, drops the unmatched rows. The
  // spelling with the further "t" and the empty text both keep all of them.
  const Case cases[] = {{L"ovraLefInnerJoin", inner}, {L"OVRALEFINNERJOIN", inner}, {L"ovraLeftInnerJoin", all},
                        {L"", all}};
  for (const Case& c : cases) {
    ComPtr<IUnknown> data;
    ComPtr<IArrayOfCIMFieldDescription> fields;
    RESTErrorPtr error = Resolve(join(c.joinType).c_str(), data, &fields);
    ASSERT_FALSE(error) << ole::ToUtf8(error->Message());
    // A join comes back as one relation over both tables, not as a copy of the rows or as one of
    // the sides.
    ASSERT_TRUE(data.As<IRelQueryTable>());
    EXPECT_EQ(c.rows, RowsOf(data)) << ole::ToUtf8(c.joinType);
    // Only the map side has descriptions; each is qualified by its table.
    ASSERT_TRUE(fields);
    LONG count = 0;
    fields->get_Count(&count);
    ASSERT_GT(count, 0);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMFieldDescription> field;
      fields->get_Item(i, &field);
      BString name;
      field->get_FieldName(&name);
      // A find result of 0 means that the name begins with the table, as in "countries.name"; a
      // match further along would not do.
      EXPECT_EQ(0u, name.str().find(L"countries.")) << ole::ToUtf8(name.str());
    }
  }
  ComPtr<IUnknown> data;
  ASSERT_FALSE(Resolve(join(L"").c_str(), data));
  LayerDescription description;
  // The joined data has to serve as a layer as well, not only as a table that can be counted.
  EXPECT_EQ(S_OK, instance_->engine->CreateDynamicLayer(data, nullptr, nullptr, description));
}

TEST_F(DynamicLayerSources, CollectRecordsMapLayersAndRefusesMissingSources) {
  // The ids hold each map layer that was recorded, the layerIds only those that are not groups. A
  // case with a message can still expect recorded layers.
  struct Case {
    const wchar_t* layers;
    const wchar_t* message;  // null: collected
    std::set<long> ids;
    std::map<long, long> layerIds;
  };
  // In the first case the 5 is no object and is passed over, as is the dataLayer. The others
  // record layers 2, 0 and 1, so ids is {0, 1, 2}; layerIds maps 0 to 0 and 2 to 2, by map layer
  // and not by the request's ids 1 and 3. Layer 99 is unknown but no error. In the third case
  // layer 2 stays recorded although the next entry is refused. An empty type means a map layer,
  // and -2 counts as a missing id.
  const Case cases[] = {
      {L"[{\"id\": 1, \"source\": {\"mapLayerId\": 2}}, 5, {\"id\": 2, \"source\": {\"type\": \"dataLayer\"}}, "
       L"{\"id\": 3, \"source\": {\"type\": \"MAPLAYER\", \"mapLayerId\": 0}}, {\"source\": {\"mapLayerId\": 1}}]",
       nullptr, {kCities, kBoundaries, kCountries}, {{kCities, kCities}, {kCountries, kCountries}}},
      {L"[{\"id\": 4, \"source\": {\"mapLayerId\": 99}}]", nullptr, {}, {}},
      {L"[{\"id\": 1, \"source\": {\"mapLayerId\": 2}}, {\"id\": 6}]",
       L"Missing 'source' in dynamic layer definition for 'id': 6.", {kCountries}, {{kCountries, kCountries}}},
      {L"[{\"source\": null}]", L"Missing 'source' in dynamic layer definition for 'id': -1.", {}, {}},
      {L"[{\"id\": 8, \"source\": {\"type\": \"\"}}]", L"Missing mapLayerId for dynamic mapLayer with 'id': 8.", {}, {}},
      {L"[{\"id\": 9, \"source\": {\"mapLayerId\": -2}}]", L"Missing mapLayerId for dynamic mapLayer with 'id': 9.", {},
       {}},
  };
  for (const Case& c : cases) {
    ComPtr<IJSONArray> layers = CreateJSONArray();
    ASSERT_EQ(S_OK, layers->FromJSONString(BString(c.layers)));
    // New containers for each case, because the comparisons below cover their whole contents.
    std::set<long> ids;
    std::map<long, long> layerIds;
    RESTErrorPtr error = CollectMapLayerSources(service_, instance_, nullptr, layers, ids, layerIds);
    if (c.message) {
      ASSERT_TRUE(error) << ole::ToUtf8(c.layers);
      EXPECT_EQ(std::wstring(c.message), error->Message());
    } else {
      EXPECT_FALSE(error) << ole::ToUtf8(c.layers);
    }
    EXPECT_EQ(c.ids, ids) << ole::ToUtf8(c.layers);
    EXPECT_EQ(c.layerIds, layerIds) << ole::ToUtf8(c.layers);
  }
  std::set<long> ids;
  std::map<long, long> layerIds;
  // No array at all is refused, unlike entries in an array that are not objects.
  RESTErrorPtr error = CollectMapLayerSources(service_, instance_, nullptr, nullptr, ids, layerIds);
  ASSERT_TRUE(error);
  EXPECT_EQ(std::wstring(L"Invalid input in dynamic layers"), error->Message());

  // A plain layer the request's view holds already is not recorded; a group layer is.
  CXMapView view;
  const DynamicMapService& engine = *instance_->engine;
  ASSERT_EQ(S_OK, view.Init(engine.GetMap(), &engine, false));
  ComPtr<IJSONArray> layers = CreateJSONArray();
  ASSERT_EQ(S_OK, layers->FromJSONString(BString(L"[{\"source\": {\"mapLayerId\": 0}}, {\"source\": {\"mapLayerId\": 1}}]")));
  // Uses the containers of the refused call above, so the two checks after it also show that the
  // refusal put nothing into them.
  EXPECT_FALSE(CollectMapLayerSources(service_, instance_, &view, layers, ids, layerIds));
  EXPECT_EQ(std::set<long>{kBoundaries}, ids);
  EXPECT_TRUE(layerIds.empty());
}

// The order must be a strict one that ignores case, since the last part uses it as the order of a
// map.
TEST(DynamicLayerFieldEntries, OrderByHashThenLengthThenCodeUnits) {
  const DynamicLayerFieldEntry name = MakeDynamicLayerFieldEntry(L"pop_Est");
  EXPECT_EQ(std::wstring(L"POP_EST"), name.name);
  // Seven characters give 8, so the length counts one more than the text; the empty name is the
  // exception and has 0.
  EXPECT_EQ(8u, name.length);
  EXPECT_EQ(MakeDynamicLayerFieldEntry(L"POP_EST").hash, name.hash);
  EXPECT_EQ(0u, MakeDynamicLayerFieldEntry(L"").length);
  // Equal entries must not be less than each other, or a map would keep both.
  EXPECT_FALSE(DynamicLayerFieldEntryLess(name, MakeDynamicLayerFieldEntry(L"POP_EST")));

  // Entries with one hash: the shorter first whatever its characters; a smaller hash
  // before both.
  const DynamicLayerFieldEntry shortZ{L"ZZ", 3, 50}, longA{L"AAA", 4, 50}, longB{L"AAB", 4, 50}, small{L"ZZZZ", 5, 10};
  EXPECT_TRUE(DynamicLayerFieldEntryLess(shortZ, longA));
  EXPECT_FALSE(DynamicLayerFieldEntryLess(longA, shortZ));
  EXPECT_TRUE(DynamicLayerFieldEntryLess(longA, longB));
  EXPECT_TRUE(DynamicLayerFieldEntryLess(small, shortZ));
  EXPECT_TRUE(DynamicLayerFieldEntryLess(small, longA));
  // Same hash and length, so the characters decide. They must compare as unsigned values: 0xFF01
  // read as a signed 16-bit number would be negative and come before "A".
  const DynamicLayerFieldEntry high{L"\xFF01", 2, 50}, low{L"A", 2, 50};
  EXPECT_TRUE(DynamicLayerFieldEntryLess(low, high));

  // The comparison is a function pointer, so it has to be given to the constructor; a map made
  // without it would call a null pointer.
  std::map<DynamicLayerFieldEntry, int, decltype(&DynamicLayerFieldEntryLess)> fields(&DynamicLayerFieldEntryLess);
  fields[MakeDynamicLayerFieldEntry(L"name")] = 1;
  fields[MakeDynamicLayerFieldEntry(L"NAME")] = 2;
  fields[MakeDynamicLayerFieldEntry(L"iso_a3")] = 3;
  // Three assignments leave two entries, as "NAME" finds the entry of "name" and replaces its 1
  // with 2. Looking up "Name" then gives that 2.
  EXPECT_EQ(2u, fields.size());
  EXPECT_EQ(2, fields[MakeDynamicLayerFieldEntry(L"Name")]);
}

}  // namespace
}  // namespace ovra
