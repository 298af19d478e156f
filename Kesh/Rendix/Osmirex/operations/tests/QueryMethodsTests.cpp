// The feature, row and related-record queries of the service over the sample document,
// against OGR on the sample GeoPackage: counts, ids and rows for where clauses and
// spatial filters, the table's own expression under standardized queries, related
// cities, metering, and refusals before the engine is asked.
#include <gdal.h>
#include <ogr_api.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include <Carto/QueryResult.h>
#include <Carto/RelateDescription.h>
#include <Carto/RequestDescriptions.h>
#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Rendix/MapServiceHelpers.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/FIDSet.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/RecordSet.h>

#include "OgrQueries.h"
#include "operations/DynamicDataSources.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

// kFacts is a standalone table; its rows are compared with the same "countries" table in the
// package as those of layer 2.
constexpr long kCities = 0, kCountries = 2, kFacts = 3;
// The fid of France in the countries table; SQL texts below spell it as base_id = 44.
constexpr LONGLONG kFrance = 44;

struct Box {
  double xmin, ymin, xmax, ymax;
};

std::string SamplePackage() { return (ovra::test::SamplesDir() / "naturalearth.gpkg").string(); }

// The fids OGR selects from `table` by `where` (empty: all) whose shapes meet `box`.
std::set<long> OgrIds(const std::string& table, const std::string& where, const Box* box = nullptr) {
  // Stays null without a box, which leaves the selection to the where clause alone.
  OGRGeometryH filter = nullptr;
  if (box) {
    OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
    // Five points for four corners, as a ring must end where it began: for kEurope (-10,35),
    // (30,35), (30,60), (-10,60) and again (-10,35).
    const double xs[] = {box->xmin, box->xmax, box->xmax, box->xmin, box->xmin};
    const double ys[] = {box->ymin, box->ymin, box->ymax, box->ymax, box->ymin};
    for (int i = 0; i < 5; ++i) OGR_G_AddPoint_2D(ring, xs[i], ys[i]);
    filter = OGR_G_CreateGeometry(wkbPolygon);
    // The polygon takes ownership of the ring, so only the polygon is destroyed below; destroying
    // the ring too would free it twice.
    OGR_G_AddGeometryDirectly(filter, ring);
  }
  std::set<long> ids = testsupport::OgrIds(SamplePackage(), table, where, filter);
  if (filter) OGR_G_DestroyGeometry(filter);
  return ids;
}

std::vector<long> OgrColumn(const std::string& sql) { return testsupport::OgrColumn(SamplePackage(), sql); }

// The "fid" values of a JSON answer.
std::set<long> JsonIds(const std::string& json) {
  // Gathered into a set, so the order of the features in the answer does not matter when it is
  // compared with the ids from OGR.
  std::set<long> ids;
  std::regex fid("\"fid\":(\\d+)");
  for (std::sregex_iterator i(json.begin(), json.end(), fid), end; i != end; ++i) ids.insert(std::stol((*i)[1]));
  return ids;
}

// Returns an empty string when the object is no query result or carries no byte data, so a caller
// can use emptiness as the sign that no encoded answer was made.
std::string ResultBytes(IUnknown* object) {
  ComPtr<IQueryResult> result = ComPtr<IUnknown>(object).As<IQueryResult>();
  if (!result) return {};
  SAFEARRAY* data = nullptr;
  result->get_MimeData(&data);
  if (!data) return {};
  // The length comes from the array bound, not from a terminator. The bytes are copied because the
  // array belongs to the caller and is destroyed on the next line.
  std::string bytes(static_cast<const char*>(data->pvData), data->rgsabound[0].cElements);
  SafeArrayDestroy(data);
  return bytes;
}

// Gives an empty text when the object is null or does not offer the query result interface.
std::wstring ResultText(IUnknown* object) {
  BString text;
  if (ComPtr<IQueryResult> result = ComPtr<IUnknown>(object).As<IQueryResult>()) result->get_Text(text.Out());
  return text.str();
}

std::set<long> IdsOf(IFIDSet* set) {
  std::set<long> ids;
  LONGLONG id = 0;
  if (!set) return ids;
  // The set keeps its own reading position, so it is rewound first; otherwise a set already read
  // would look empty.
  set->Reset();
  while (set->Next(&id) == S_OK) ids.insert(long(id));
  return ids;
}

std::set<long> IdsOf(ILongArray* array) {
  std::set<long> ids;
  LONG count = 0, id = 0;
  // For a null array count stays 0 and the result is empty.
  if (array) array->get_Count(&count);
  for (LONG i = 0; i < count; ++i) array->get_Element(i, &id), ids.insert(id);
  return ids;
}

// Builds the request objects for the tests: filters, layer and table descriptions, result options,
// id sets and relate descriptions. The tests can thus state one clause in several places, in the
// filter or in a description's expression, and compare the answers.
class QueryMethods : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    // The tests address these two by fixed id. A failed ASSERT in SetUp keeps the test body from
    // running against a document that lacks them.
    ASSERT_TRUE(instance_->engine->Layer(kCountries));
    ASSERT_TRUE(instance_->engine->StandaloneTable(kFacts));
  }
  // Done here and not at the end of the test that sets it, so it also happens when an ASSERT ends
  // that test early.
  void TearDown() override { instance_->StandardizedQueries = false; }

  // A box calls for the spatial kind of filter, with the envelope as its geometry; without one a
  // plain filter is enough. Both carry the where clause, and an empty clause restricts nothing.
  ComPtr<IQueryFilter> Filter(const wchar_t* where, const Box* box = nullptr) {
    ComPtr<IQueryFilter> filter;
    if (box) {
      ComPtr<ISpatialFilter> spatial = CreateAs<ISpatialFilter>(tabulon::CLSID_SpatialFilter);
      ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
      envelope->PutCoords(box->xmin, box->ymin, box->xmax, box->ymax);
      spatial->putref_Geometry(envelope.As<IGeometry>());
      // The spatial filter is handed on through its base interface, so callers treat both kinds
      // alike.
      filter = spatial.As<IQueryFilter>();
    } else {
      filter = CreateQueryFilter();
    }
    filter->put_WhereClause(BString(where));
    return filter;
  }
  // The expression is the client's own restriction of the layer and is separate from the clause in
  // the filter; an empty one adds no restriction.
  static ComPtr<ILayerDescription> Layer(long id, const wchar_t* expression = L"") {
    ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
    layer->put_ID(id);
    layer->put_DefinitionExpression(BString(expression));
    return layer;
  }
  static ComPtr<IStandaloneTableDescription> Table(long id, const wchar_t* expression = L"") {
    ComPtr<IStandaloneTableDescription> table =
        CreateAs<IStandaloneTableDescription>(carto::CLSID_StandaloneTableDescription);
    table->put_ID(id);
    table->put_DefinitionExpression(BString(expression));
    return table;
  }
  // Returned as IUnknown, the form in which the query methods take their options. One bad-argument
  // case also passes it where a description belongs, as an object that is neither a layer nor a
  // table.
  static ComPtr<IUnknown> Format(LONG code) {
    ComPtr<IQueryResultOptions> options = CreateAs<IQueryResultOptions>(carto::CLSID_QueryResultOptions);
    options->put_Format(code);
    return options.As<IUnknown>();
  }
  // Takes 64-bit values, so a test can also pass ids that do not fit a LONG.
  static ComPtr<IFIDSet> Ids(std::initializer_list<LONGLONG> ids) {
    ComPtr<IFIDSet> set = CreateAs<IFIDSet>(tabulon::CLSID_FIDSet);
    for (LONGLONG id : ids) set->Add(id);
    return set;
  }
  // Asks for all fields. The default format 0 is the one whose text RelatedGroups reads; a case
  // further down passes 3 and expects a refusal.
  static ComPtr<IRelateDescription> Relate(long relationship, const wchar_t* expression = L"", LONG format = 0) {
    ComPtr<IRelateDescription> relate = CreateAs<IRelateDescription>(carto::CLSID_RelateDescription);
    relate->put_OutFields(BString(L"*"));
    relate->put_RelationshipID(relationship);
    relate->put_DefinitionExpression(BString(expression));
    relate->put_ResultFormat(format);
    return relate;
  }
  // The relationship joining the countries layer and the cities layer.
  long CountryCities() const {
    // Tries the ids 0 to 7 and accepts the pair in either direction, since the document may name
    // either side as the origin. Gives -1 if none joins the two, which a caller must rule out
    // before relying on the id.
    for (long id = 0; id < 8; ++id)
      for (const CRelationshipInfo& info : instance_->engine->GetRelationshipInfos(id))
        if ((info.originId == kCountries && info.destinationId == kCities) ||
            (info.originId == kCities && info.destinationId == kCountries))
          return id;
    return -1;
  }
  // The related city ids of each country in a related-records answer.
  static std::map<long, std::vector<long>> RelatedGroups(const std::wstring& json) { return testsupport::RelatedGroups(json); }

  BString map_{L""};  // the first instance
};

// The same condition twice, as wide text for the service and as narrow text for OGR, so both sides
// select by one meaning.
struct ClauseCase {
  const wchar_t* where;
  const char* ogrWhere;
};
// The first clause is empty and selects everything, the last names a continent that no row has;
// between them lie text, number, LIKE and IN conditions.
const ClauseCase kClauses[] = {
    {L"", ""},
    {L"continent = 'Europe'", "continent = 'Europe'"},
    {L"pop_est > 100000000", "pop_est > 100000000"},
    {L"name LIKE 'B%' AND gdp_md_est < 500000", "name LIKE 'B%' AND gdp_md_est < 500000"},
    {L"iso_a3 IN ('FRA', 'DEU', 'NOR')", "iso_a3 IN ('FRA', 'DEU', 'NOR')"},
    {L"continent = 'Atlantis'", "continent = 'Atlantis'"},
};
// xmin, ymin, xmax, ymax in degrees. kOcean lies in the open South Atlantic, so it covers spatial
// queries that find nothing.
const Box kEurope{-10, 35, 30, 60}, kOcean{-40, -40, -35, -35};

// Six clauses with no box and with two boxes make 18 combinations. Each runs through count, ids
// and data twice: once with the clause in the filter, once through the methods ending in 2 with
// the clause as the layer description's expression. Both ways have to give what OGR selects.
TEST_F(QueryMethods, FeatureQueriesMatchOgr) {
  for (const ClauseCase& c : kClauses)
    for (const Box* box : {static_cast<const Box*>(nullptr), &kEurope, &kOcean}) {
      SCOPED_TRACE(ole::ToUtf8(c.where) + (box ? " in a box" : ""));
      const std::set<long> expected = OgrIds("countries", c.ogrWhere, box);
      // The document's layer, the clause in the filter.
      LONG count = -1;
      // The count starts at -1, so a call that succeeds without writing it is noticed even where 0
      // is expected.
      ASSERT_EQ(S_OK, service_->QueryFeatureCount(map_, Layer(kCountries), Filter(c.where, box), &count));
      EXPECT_EQ(LONG(expected.size()), count);
      ComPtr<IFIDSet> ids;
      ASSERT_EQ(S_OK, service_->QueryFeatureIDs(map_, Layer(kCountries), Filter(c.where, box), &ids));
      EXPECT_EQ(expected, IdsOf(ids));
      ComPtr<IUnknown> data;
      ASSERT_EQ(S_OK, service_->QueryFeatureData(map_, Layer(kCountries), Filter(c.where, box), nullptr, &data));
      ComPtr<IUnknown> records;
      // Without options the data arrives as an object holding a record set, so its rows are
      // counted instead of reading ids from JSON.
      ComPtr<IQueryResult>(data.As<IQueryResult>())->get_Object(&records);
      ComPtr<IRecordSet> set = records.As<IRecordSet>();
      ASSERT_TRUE(set);
      ComPtr<ITable> table;
      LONGLONG rows = -1;
      set->get_Table(&table);
      // A null filter counts all rows of the result table, which holds just the answer of this
      // query.
      table->RowCount(nullptr, &rows);
      EXPECT_EQ(LONGLONG(expected.size()), rows);
      // The client's description, the clause as its definition expression.
      count = -1;
      ASSERT_EQ(S_OK, service_->QueryFeatureCount2(map_, Layer(kCountries, c.where), Filter(L"", box), &count));
      EXPECT_EQ(LONG(expected.size()), count);
      // Emptied so that the ids of the previous call cannot pass for the answer of this one.
      ids = nullptr;
      ASSERT_EQ(S_OK, service_->QueryFeatureIDs2(map_, Layer(kCountries, c.where), Filter(L"", box), &ids));
      EXPECT_EQ(expected, IdsOf(ids));
      data = nullptr;
      // Without a box the filter is null here, so the expression alone has to do the selecting;
      // count and ids above got an empty filter instead. Format 3 yields JSON in the byte data.
      ASSERT_EQ(S_OK, service_->QueryFeatureData2(map_, Layer(kCountries, c.where), box ? Filter(L"", box) : nullptr,
                                                  Format(3), &data));
      EXPECT_EQ(expected, JsonIds(ResultBytes(data)));
    }
}

// A standalone table has no shapes, so there are no boxes here. The clause sits in the description
// or in the filter while the other is left empty, and both places must select the same rows.
TEST_F(QueryMethods, RowQueriesOfTheStandaloneTableMatchOgr) {
  for (const ClauseCase& c : kClauses) {
    SCOPED_TRACE(ole::ToUtf8(c.where));
    const std::set<long> expected = OgrIds("countries", c.ogrWhere);
    // The clause as the description's expression, and as the filter's.
    for (bool inFilter : {false, true}) {
      ComPtr<IStandaloneTableDescription> table = Table(kFacts, inFilter ? L"" : c.where);
      ComPtr<IQueryFilter> filter = Filter(inFilter ? c.where : L"");
      LONG count = -1;
      ASSERT_EQ(S_OK, service_->QueryRowCount(map_, table, filter, &count));
      EXPECT_EQ(LONG(expected.size()), count);
      ComPtr<ILongArray> ids;
      ASSERT_EQ(S_OK, service_->QueryRowIDs(map_, table, filter, &ids));
      EXPECT_EQ(expected, IdsOf(ids));
      ComPtr<IUnknown> data;
      ASSERT_EQ(S_OK, service_->QueryData(map_, table, filter, Format(3), &data));
      EXPECT_EQ(expected, JsonIds(ResultBytes(data)));
    }
  }
}

// The table has an expression of its own in the document. With standardized queries on, it is
// joined to the request's by AND, or stands alone if the request has none; with them off, the
// request's expression is used in its place. So "pop_est > 10000000" finds only European rows in
// the first case and rows of all continents in the last.
TEST_F(QueryMethods, TableExpressionJoinsUnderStandardizedQueries) {
  ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(*instance_->engine, kFacts);
  ASSERT_TRUE(display);
  display->put_DefinitionExpression(BString(L"continent = 'Europe'"));
  struct Case {
    bool standardized;
    const wchar_t* request;
    const char* ogr;
  } cases[] = {
      {true, L"pop_est > 10000000", "(pop_est > 10000000) AND (continent = 'Europe')"},
      {true, L"", "continent = 'Europe'"},
      {false, L"pop_est > 10000000", "pop_est > 10000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.request) + (c.standardized ? " standardized" : ""));
    // Read by the service at each query, so it can be switched from case to case.
    instance_->StandardizedQueries = c.standardized;
    const std::set<long> expected = OgrIds("countries", c.ogr);
    // If nothing were expected, an answer wrongly left empty would match; each case must select at
    // least one row.
    ASSERT_FALSE(expected.empty());
    LONG count = -1;
    // The filter is null, so only the two expressions decide the rows.
    ASSERT_EQ(S_OK, service_->QueryRowCount(map_, Table(kFacts, c.request), nullptr, &count));
    EXPECT_EQ(LONG(expected.size()), count);
    ComPtr<ILongArray> ids;
    ASSERT_EQ(S_OK, service_->QueryRowIDs(map_, Table(kFacts, c.request), nullptr, &ids));
    EXPECT_EQ(expected, IdsOf(ids));
    ComPtr<IUnknown> data;
    ASSERT_EQ(S_OK, service_->QueryData(map_, Table(kFacts, c.request), nullptr, Format(3), &data));
    EXPECT_EQ(expected, JsonIds(ResultBytes(data)));
  }
}

// The mapping table countries_cities pairs a country in base_id with a city in related_id. The
// expected groups come from joining it to cities in SQL, and both forms of the related-records
// method must return the same ones.
TEST_F(QueryMethods, RelatedCitiesMatchTheMappingTable) {
  const long relationship = CountryCities();
  ASSERT_GE(relationship, 0);
  // Sorted by related_id because the groups are vectors and are compared in order. The extra
  // condition names cities.name in full, as the join brings in a second table.
  auto related = [](long country, const std::string& where) {
    return OgrColumn("SELECT related_id FROM countries_cities JOIN cities ON cities.fid = related_id WHERE base_id = " +
                     std::to_string(country) + (where.empty() ? "" : " AND " + where) + " ORDER BY related_id");
  };
  struct Case {
    const wchar_t* expression;
    const char* ogr;
  } cases[] = {{L"", ""}, {L"name LIKE 'P%'", "cities.name LIKE 'P%'"}};
  for (const Case& c : cases)
    for (bool second : {false, true}) {
      SCOPED_TRACE(ole::ToUtf8(c.expression) + (second ? " (2)" : ""));
      std::map<long, std::vector<long>> expected;
      size_t total = 0;
      // A country without matching cities gets no entry, just as the answer has no group for it.
      // total adds up the cities of all groups for the cost check below.
      for (long country : {30L, long(kFrance), 156L})
        if (auto ids = related(country, c.ogr); !ids.empty()) expected[country] = ids, total += ids.size();
      ASSERT_FALSE(expected.empty());
      ComPtr<IUnknown> result;
      ComPtr<IRelateDescription> relate = Relate(relationship, c.expression);
      // An id beyond 32 bits is taken like any other; no country has it.
      const LONGLONG wide = LONGLONG(INT32_MAX) + 1;
      const HRESULT hr = second ? service_->QueryRelatedRecords2(map_, Layer(kCountries), Ids({30, kFrance, 156, wide}),
                                                                 relate, &result)
                                : service_->QueryRelatedRecords(map_, Layer(kCountries), Ids({30, kFrance, 156, wide}),
                                                                relate, &result);
      ASSERT_EQ(S_OK, hr);
      EXPECT_EQ(expected, RelatedGroups(ResultText(result)));
      // The loops make four calls on one service, yet the units stay 1: the figures describe the
      // latest request and are not summed.
      EXPECT_EQ(1, service_->request.meteringUnits);
      // Charged by related records found, not by countries asked for: if the countries had 7
      // matching cities together, the cost would be 7 times the price of one object.
      EXPECT_DOUBLE_EQ(total * service_->costPerQueryObject, service_->request.meteringCost);
    }
}

// A copy of the samples whose cities carry an owner: "ana" for the names beginning
// with P, "bob" for the rest; served by the instance with ownership-based access control.
class OwnedCities : public QueryMethods {
 protected:
  // Copies the document with its data, adds the owner column, and only then opens the copy and
  // builds an engine over it. The order matters: the engine has to find the column already
  // present, and the shared samples must stay as they are.
  void SetUp() override {
    QueryMethods::SetUp();
    ASSERT_FALSE(copy_.Path().empty());
    for (const char* name : {"countries.msd", "naturalearth.gpkg"})
      std::filesystem::copy_file(ovra::test::SamplesDir() / name, copy_ / name);
    const std::string gpkg = (copy_ / "naturalearth.gpkg").string();
    GDALDatasetH ds = GDALOpenEx(gpkg.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ds);
    // The column must exist before the update can fill it, so the order of the two statements is
    // fixed. A result set a statement may return is released on the same dataset.
    for (const char* sql : {"ALTER TABLE cities ADD COLUMN created_user TEXT",
                            "UPDATE cities SET created_user = CASE WHEN name LIKE 'P%' THEN 'ana' ELSE 'bob' END"})
      GDALDatasetReleaseResultSet(ds, GDALDatasetExecuteSQL(ds, sql, nullptr, nullptr));
    // Closing writes the changes out and lets go of the file before the document opens it.
    GDALClose(ds);
    ComPtr<IProjectDocument> document = CreateProjectDocument();
    ASSERT_EQ(S_OK, document->Open(ole::FromUtf8((copy_ / "countries.msd").string()).c_str(), 0));
    ComPtr<IEnumCIMItems> items;
    document->GetItems(ovraProjectItemMap, &items);
    ComPtr<IUnknown> item;
    // The first map item of the document is the one served.
    items->Next(&item);
    ComPtr<IMEMap> map;
    ASSERT_EQ(S_OK, CreateMEMap(item.As<ICIMMapDefinition>(), document.As<ICIMRepository>(), &map));
    // Held by the fixture so that the document lives on after SetUp while the engine reads the map
    // made from it.
    document_ = document;
    instance_->engine = std::make_shared<DynamicMapService>(map, ConfigurationParameters{}, nullptr, false);
    instance_->ownershipBasedAccessControl = true;
    // The user name is set by a static call, not on the instance, so it outlives the fixture
    // unless TearDown clears it.
    MapServiceHelpers::SetLoggedInUsername(L"ana");
  }
  void TearDown() override {
    MapServiceHelpers::SetLoggedInUsername(nullptr);
    // Dropped first, so the engine lets go of the copied data while the temporary directory still
    // exists.
    instance_->engine.reset();
    QueryMethods::TearDown();
  }
  // Ids of the unaltered document: 0 cities, 1 countries.
  static constexpr long kOwnedCities = 0, kOwnedCountries = 1;
  // Declared before document_, so it is destroyed after it: members go in reverse order, and the
  // document is released before its directory.
  ovra::test::TempDir copy_;
  ComPtr<IProjectDocument> document_;
};

// Neither the filter nor the descriptions name an owner, so whatever narrows the answers to the
// names beginning with P comes from the access control.
TEST_F(OwnedCities, QueriesSeeOnlyTheUsersRows) {
  const std::set<long> ana = OgrIds("cities", "name LIKE 'P%'");
  ASSERT_FALSE(ana.empty());
  LONG count = -1;
  ASSERT_EQ(S_OK, service_->QueryFeatureCount(map_, Layer(kOwnedCities), nullptr, &count));
  EXPECT_EQ(LONG(ana.size()), count);
  ComPtr<ILongArray> ids;
  // A layer description given to a row method; the owner restriction must hold on this way too.
  ASSERT_EQ(S_OK, service_->QueryRowIDs(map_, Layer(kOwnedCities), nullptr, &ids));
  EXPECT_EQ(ana, IdsOf(ids));

  // The related cities are the user's, and the caller's description says so afterwards.
  long relationship = -1;
  // Ends at the first id that has countries on either side, since the condition then turns false.
  // At -1 the next check stops the test.
  for (long id = 0; id < 8 && relationship < 0; ++id)
    for (const CRelationshipInfo& info : instance_->engine->GetRelationshipInfos(id))
      if (info.originId == kOwnedCountries || info.destinationId == kOwnedCountries) relationship = id;
  ASSERT_GE(relationship, 0);
  ComPtr<IRelateDescription> relate = Relate(relationship);
  ComPtr<IUnknown> result;
  ASSERT_EQ(S_OK, service_->QueryRelatedRecords(map_, Layer(kOwnedCountries), Ids({kFrance}), relate, &result));
  const std::vector<long> expected = OgrColumn(
      "SELECT related_id FROM countries_cities JOIN cities ON cities.fid = related_id WHERE base_id = 44 AND "
      "cities.name LIKE 'P%' ORDER BY related_id");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ((std::map<long, std::vector<long>>{{long(kFrance), expected}}), RelatedGroups(ResultText(result)));
  // The description went in with an empty expression, so an owner clause found here was written by
  // the call.
  BString clause;
  relate->get_DefinitionExpression(clause.Out());
  EXPECT_NE(std::wstring::npos, clause.str().find(L"\"created_user\" = 'ana'"));
}

// Counts are charged as one request at 2.5, ids and rows at 0.5 for each one returned, so ten ids
// would cost 5. The last row count is back at 2.5 after dearer calls, which shows that the cost is
// set per request and not added up.
TEST_F(QueryMethods, MeteringOfCountsIdsAndRows) {
  // The count methods take their price from this entry; the other one prices the objects returned
  // by ids and data.
  service_->costPerRequestUnit[5] = 2.5;
  service_->costPerQueryObject = 0.5;
  const size_t europe = OgrIds("countries", "continent = 'Europe'").size();
  LONG count = 0;
  ASSERT_EQ(S_OK, service_->QueryFeatureCount2(map_, Layer(kCountries, L"continent = 'Europe'"), nullptr, &count));
  EXPECT_EQ(1, service_->request.meteringUnits);
  EXPECT_DOUBLE_EQ(2.5, service_->request.meteringCost);
  ComPtr<IFIDSet> ids;
  ASSERT_EQ(S_OK, service_->QueryFeatureIDs2(map_, Layer(kCountries, L"continent = 'Europe'"), nullptr, &ids));
  EXPECT_DOUBLE_EQ(europe * 0.5, service_->request.meteringCost);
  ComPtr<IUnknown> data;
  ASSERT_EQ(S_OK, service_->QueryData(map_, Table(kFacts, L"continent = 'Europe'"), nullptr, Format(3), &data));
  EXPECT_DOUBLE_EQ(europe * 0.5, service_->request.meteringCost);
  ASSERT_EQ(S_OK, service_->QueryRowCount(map_, Table(kFacts, L"continent = 'Europe'"), nullptr, &count));
  EXPECT_DOUBLE_EQ(2.5, service_->request.meteringCost);
}

// The same subquery enters by each way a client can send text: the expression of a table or layer
// description, the expression of a relate description, and the filter. In each case the call must
// fail, log code 10849 and leave nothing metered.
TEST_F(QueryMethods, HostileClausesAreRefusedBeforeAnyRowIsRead) {
  const wchar_t* hostile = L"1 = 1 OR fid IN (SELECT fid FROM countries)";
  const long relationship = CountryCities();
  // Wrapping each call as a function returning an HRESULT lets methods with different outputs
  // share one loop. The lambdas capture locals by reference, which holds as they run before the
  // test returns.
  struct Case {
    const char* name;
    std::function<HRESULT()> call;
  } cases[] = {
      {"QueryRowCount", [&] {
         LONG count = 0;
         return service_->QueryRowCount(map_, Table(kFacts, hostile), nullptr, &count);
       }},
      {"QueryRowIDs", [&] {
         ComPtr<ILongArray> ids;
         HRESULT hr = service_->QueryRowIDs(map_, Table(kFacts, hostile), nullptr, &ids);
         // A refused call must hand out no object, not even an empty one.
         EXPECT_FALSE(ids);
         return hr;
       }},
      {"QueryRelatedRecords", [&] {
         ComPtr<IUnknown> result;
         HRESULT hr = service_->QueryRelatedRecords(map_, Layer(kCountries), Ids({kFrance}), Relate(relationship, hostile),
                                                    &result);
         EXPECT_FALSE(result);
         return hr;
       }},
      {"QueryData", [&] {
         ComPtr<IUnknown> result;
         return service_->QueryData(map_, Table(kFacts, hostile), nullptr, Format(3), &result);
       }},
      {"QueryFeatureIDs2", [&] {
         ComPtr<IFIDSet> ids;
         return service_->QueryFeatureIDs2(map_, Layer(kCountries, hostile), nullptr, &ids);
       }},
      {"QueryFeatureData2", [&] {
         ComPtr<IUnknown> result;
         return service_->QueryFeatureData2(map_, Layer(kCountries, hostile), nullptr, Format(3), &result);
       }},
      {"QueryFeatureCount (filter)", [&] {
         LONG count = 0;
         return service_->QueryFeatureCount(map_, Layer(kCountries), Filter(hostile), &count);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_TRUE(FAILED(c.call()));
    EXPECT_FALSE(log.WithCode(10849).empty());
    // Zero units, where a served request has 1: a refused request is not charged, and the units of
    // an earlier one do not linger.
    EXPECT_EQ(0, service_->request.meteringUnits);
  }
}

// Missing outputs give E_POINTER, while missing or unfit inputs and unsupported formats give
// E_INVALIDARG. For an unknown map the code depends on the method: the data methods answer
// E_INVALIDARG, the id and related-record methods E_FAIL.
TEST_F(QueryMethods, BadArgumentsAreAnsweredBeforeTheEngine) {
  const long relationship = CountryCities();
  BString unknown(L"Nowhere");
  // These outputs are shared by the cases through reference captures; the cases judge only the
  // return codes, so their contents do not matter.
  LONG count = 0;
  ComPtr<IUnknown> result;
  ComPtr<IFIDSet> fids;
  ComPtr<ILongArray> longs;
  struct Case {
    const char* name;
    HRESULT expected;
    std::function<HRESULT()> call;
  } cases[] = {
      {"count, null out", E_POINTER, [&] { return service_->QueryFeatureCount(map_, Layer(kCountries), nullptr, nullptr); }},
      {"count2, null layer", E_INVALIDARG, [&] { return service_->QueryFeatureCount2(map_, nullptr, nullptr, &count); }},
      {"data2, null out", E_POINTER, [&] { return service_->QueryFeatureData2(map_, Layer(kCountries), nullptr, nullptr, nullptr); }},
      {"data2, format 5", E_INVALIDARG, [&] { return service_->QueryFeatureData2(map_, Layer(kCountries), nullptr, Format(5), &result); }},
      {"data2, format -1", E_INVALIDARG, [&] { return service_->QueryFeatureData2(map_, Layer(kCountries), nullptr, Format(-1), &result); }},
      {"data, format 7", E_INVALIDARG, [&] { return service_->QueryData(map_, Table(kFacts), nullptr, Format(7), &result); }},
      {"data, no table", E_INVALIDARG, [&] { return service_->QueryData(map_, Table(99), nullptr, nullptr, &result); }},
      {"row count, neither description", E_INVALIDARG, [&] { return service_->QueryRowCount(map_, Format(0), nullptr, &count); }},
      {"row ids, null out", E_POINTER, [&] { return service_->QueryRowIDs(map_, Table(kFacts), nullptr, nullptr); }},
      {"related, null ids", E_INVALIDARG, [&] { return service_->QueryRelatedRecords(map_, Layer(kCountries), nullptr, Relate(relationship), &result); }},
      {"related, format 3", E_INVALIDARG, [&] { return service_->QueryRelatedRecords(map_, Layer(kCountries), Ids({kFrance}), Relate(relationship, L"", 3), &result); }},
      {"related2, null layer", E_INVALIDARG, [&] { return service_->QueryRelatedRecords2(map_, nullptr, Ids({kFrance}), Relate(relationship), &result); }},
      {"ids, unknown map", E_FAIL, [&] { return service_->QueryFeatureIDs(unknown, Layer(kCountries), nullptr, &fids); }},
      {"data, unknown map", E_INVALIDARG, [&] { return service_->QueryData(unknown, Table(kFacts), nullptr, nullptr, &result); }},
      {"data2, unknown map", E_INVALIDARG, [&] { return service_->QueryFeatureData2(unknown, Layer(kCountries), nullptr, nullptr, &result); }},
      {"row ids, unknown map", E_FAIL, [&] { return service_->QueryRowIDs(unknown, Table(kFacts), nullptr, &longs); }},
      {"related, unknown map", E_FAIL, [&] { return service_->QueryRelatedRecords(unknown, Layer(kCountries), Ids({kFrance}), Relate(relationship), &result); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    EXPECT_EQ(c.expected, c.call());
    // Compares two truths: the name contains "unknown map", and a record with code 10836 was
    // written. The case names thus carry meaning: renaming one, or using these words for another
    // kind of case, changes what is expected.
    EXPECT_EQ(std::string(c.name).find("unknown map") != std::string::npos, !log.WithCode(10836).empty());
  }
  // With this at 0, complete requests for a known map are still refused, with a code of their own.
  // It comes last because the cases above need access to get as far as their own errors.
  instance_->AccessInternalObjects = 0;
  EXPECT_EQ(E_ACCESSDENIED, service_->QueryRowCount(map_, Table(kFacts), nullptr, &count));
  EXPECT_EQ(E_ACCESSDENIED, service_->QueryFeatureData(map_, Layer(kCountries), nullptr, nullptr, &result));
}

TEST_F(QueryMethods, FormsTheOtherMethodsHandOver) {
  // QueryFeatureData keeps to records with shapes whatever the options ask.
  ComPtr<IUnknown> data;
  // Format 3 gives JSON from QueryFeatureData2, but here the answer is a record set object and the
  // byte data stays empty.
  ASSERT_EQ(S_OK, service_->QueryFeatureData(map_, Layer(kCountries), Filter(L"continent = 'Europe'"), Format(3), &data));
  ComPtr<IUnknown> records;
  ComPtr<IQueryResult>(data.As<IQueryResult>())->get_Object(&records);
  EXPECT_TRUE(records.As<IRecordSet>());
  EXPECT_TRUE(ResultBytes(data).empty());
  // QueryData and QueryRowCount pass a layer description to the feature queries;
  // QueryRowIDs answers it itself, as a list of ids.
  const std::set<long> europe = OgrIds("countries", "continent = 'Europe'");
  // Emptied so that the record set from the call above cannot be taken for this answer.
  data = nullptr;
  ASSERT_EQ(S_OK, service_->QueryData(map_, Layer(kCountries, L"continent = 'Europe'"), nullptr, Format(3), &data));
  EXPECT_EQ(europe, JsonIds(ResultBytes(data)));
  // Must read false once the call for a layer description has returned.
  EXPECT_FALSE(service_->request.queryDataMarker);
  LONG count = 0;
  ASSERT_EQ(S_OK, service_->QueryRowCount(map_, Layer(kCountries, L"continent = 'Europe'"), nullptr, &count));
  EXPECT_EQ(LONG(europe.size()), count);
  ComPtr<ILongArray> ids;
  // The ids arrive in an ILongArray, whereas QueryFeatureIDs fills an IFIDSet; the values must be
  // the same.
  ASSERT_EQ(S_OK, service_->QueryRowIDs(map_, Layer(kCountries, L"continent = 'Europe'"), nullptr, &ids));
  EXPECT_EQ(europe, IdsOf(ids));
}

}  // namespace
}  // namespace ovra
