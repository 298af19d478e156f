/*
 * Checks filter validation, the building of object-id clauses and the ownership restriction
 * against the service and instance held by the shared fixture. The validation tests run tables of
 * cases, pass each filter in and read it back, so both the return code and the text left in the
 * filter count. The id tests run first over the sample countries table and then over a fake map
 * whose single table returns chosen 64-bit ids. The user name is set through a static call and the
 * access flag and definition expression live on shared objects, so tests that change these set
 * them back before they end.
 */
#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Rendix/MapServiceHelpers.h>
#include <Tabulon/ClassIds.h>

#include "operations/QueryFilterValidation.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

using QueryFilterValidation = SampleMapFixture;

// The same id serves Layer() and Table() of the engine in the tests below.
constexpr long kCountries = 2;

// One refusal line at level 1 with code 10849 naming the text.
void ExpectOneRefusal(const LogCapture& log, const wchar_t* text) {
  std::vector<QzLogRecord> lines = log.WithCode(10849);
  // A failed ASSERT leaves only this helper, not the calling test; it keeps lines[0] from being
  // read when nothing was logged.
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(1, lines[0].level);
  EXPECT_NE(std::wstring::npos, lines[0].text.find(text)) << ole::ToUtf8(lines[0].text);
}

TEST_F(QueryFilterValidation, RefusalsAreLoggedOnceAndLeaveTheFilter) {
  // The refused text is searched for inside the log line, so it may be just a part of the input:
  // for "fid IN (SELECT fid FROM countries)" only the inner SELECT has to appear.
  struct Case {
    const char* name;
    const wchar_t* fields;
    const wchar_t* where;
    const wchar_t* refusedText;  // null: accepted
  };
  const Case cases[] = {
      {"plain filter", L"name,pop_est", L"pop_est > 1000", nullptr},
      {"field list with a statement", L"name; DROP TABLE countries", L"", L"name; DROP TABLE countries"},
      {"where clause with a subquery", L"*", L"fid IN (SELECT fid FROM countries)", L"SELECT fid FROM countries"},
      {"where clause with a comment", L"*", L"1 = 1 --", L"1 = 1 --"},
      {"unknown field", L"*", L"nosuchfield = 1", L"nosuchfield = 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, because the refusal check wants exactly one record and would
    // otherwise count those of earlier cases.
    LogCapture log;
    ComPtr<IQueryFilter> filter = CreateQueryFilter();
    filter->put_SubFields(BString(c.fields));
    filter->put_WhereClause(BString(c.where));
    HRESULT hr = ValidateQueryFilter(service_, instance_, kCountries, filter, true);
    BString where;
    filter->get_WhereClause(&where);
    // Checked before the branch, so it holds for accepted and refused clauses alike: validation
    // reports a bad where clause but does not rewrite it.
    EXPECT_EQ(std::wstring(c.where), where.str());
    if (!c.refusedText) {
      EXPECT_EQ(S_OK, hr);
      EXPECT_TRUE(log.WithCode(10849).empty());
      continue;
    }
    EXPECT_EQ(E_INVALIDARG, hr);
    ExpectOneRefusal(log, c.refusedText);
  }
  // A null filter is accepted, and here no record of any code may appear, not just none with
  // 10849.
  LogCapture quiet;
  EXPECT_EQ(S_OK, ValidateQueryFilter(service_, instance_, kCountries, nullptr, true));
  EXPECT_TRUE(quiet.sink->Records().empty());
}

// The ORDER BY text travels in the postfix clause, and sanitizing edits it in place. "ORDER BY
// name, bogus" loses the unknown field and succeeds as "ORDER BY name"; with bogus as the sole
// field nothing would remain, so the call answers E_FAIL and the clause keeps its text. With
// sanitize false the unknown field passes untouched.
TEST_F(QueryFilterValidation, OrderByClauses) {
  struct Case {
    const char* name;
    const wchar_t* orderBy;
    bool sanitize;
    HRESULT result;
    const wchar_t* kept;
  };
  const Case cases[] = {
      {"known field", L"ORDER BY name DESC", true, S_OK, L"ORDER BY name DESC"},
      {"unknown field dropped", L"ORDER BY name, bogus", true, S_OK, L"ORDER BY name"},
      {"nothing left", L"ORDER BY bogus", true, E_FAIL, L"ORDER BY bogus"},
      {"not sanitized", L"ORDER BY bogus", false, S_OK, L"ORDER BY bogus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ComPtr<IQueryFilter> filter = CreateQueryFilter();
    filter->put_WhereClause(BString(L"pop_est > 0"));
    // A second interface of the same filter object, so what is put here is what the validation
    // sees.
    ComPtr<IQueryFilterDefinition> postfix = filter.As<IQueryFilterDefinition>();
    ASSERT_TRUE(postfix);
    postfix->put_PostfixClause(BString(c.orderBy));
    EXPECT_EQ(c.result, ValidateQueryFilter(service_, instance_, kCountries, filter, c.sanitize));
    BString kept;
    postfix->get_PostfixClause(&kept);
    EXPECT_EQ(std::wstring(c.kept), kept.str());
    // Even the E_FAIL case writes no 10849 record; that code goes with refused field lists and
    // where clauses.
    EXPECT_TRUE(log.WithCode(10849).empty());
  }
}

// One id gives an equality, several give an IN list in the order passed, without spaces. A
// negative id and 2147483647, the largest LONG, are printed unchanged.
TEST(ObjectIdClause, OneIdAndSeveral) {
  EXPECT_EQ(String(L"fid = 5"), ObjectIdClause(L"fid", {5}));
  EXPECT_EQ(String(L"fid IN (1,2,3)"), ObjectIdClause(L"fid", {1, 2, 3}));
  EXPECT_EQ(String(L"fid IN (-1,2147483647)"), ObjectIdClause(L"fid", {-1, 2147483647}));
}

// An empty list gives an empty array, which is not the same as null: the builder answers S_OK for
// the first and E_POINTER for the second.
ComPtr<ILongArray> Longs(std::initializer_list<LONG> values) {
  ComPtr<ILongArray> array = CreateLongArray();
  for (LONG v : values) array->Add(v);
  return array;
}

// A null array reads as empty, since count stays 0; a check for no values therefore passes for
// both.
std::vector<LONG> Values(ILongArray* array) {
  std::vector<LONG> out;
  LONG count = 0;
  if (array) array->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    LONG v = 0;
    array->get_Element(i, &v);
    out.push_back(v);
  }
  return out;
}

TEST_F(QueryFilterValidation, ObjectIdsFoundInTheTable) {
  ComPtr<ILongArray> found;
  // The result lists the rows found, not the ids asked for: 3, 1, 2 come back as 1, 2, 3, and
  // 99999 drops out without an error.
  ASSERT_EQ(S_OK, BuildObjectIdWhereClause(instance_, kCountries, service_, Longs({3, 1, 2, 99999}), &found));
  EXPECT_EQ((std::vector<LONG>{1, 2, 3}), Values(found));
  ASSERT_EQ(S_OK, BuildObjectIdWhereClause(instance_, kCountries, service_, Longs({5}), &found));
  EXPECT_EQ((std::vector<LONG>{5}), Values(found));
  ASSERT_EQ(S_OK, BuildObjectIdWhereClause(instance_, kCountries, service_, Longs({}), &found));
  EXPECT_TRUE(Values(found).empty());
  // The layer's definition expression narrows the ids: "(fid > 2) AND (fid IN (1,2,3))".
  ComPtr<ICIMLayerDefinition> definition;
  instance_->engine->Layer(kCountries)->get_LayerDefinition(&definition);
  ComPtr<ICIMDisplayTableDefinition> display;
  definition.As<ICIMFeatureLayerDefinition>()->get_FeatureTable(&display);
  // This changes the definition the engine itself reads, so the next call sees it at once: of 1, 2
  // and 3 only 3 passes "fid > 2". It is emptied again below.
  display->put_DefinitionExpression(L"fid > 2");
  ASSERT_EQ(S_OK, BuildObjectIdWhereClause(instance_, kCountries, service_, Longs({1, 2, 3}), &found));
  EXPECT_EQ((std::vector<LONG>{3}), Values(found));
  display->put_DefinitionExpression(L"");
  EXPECT_EQ(E_POINTER, BuildObjectIdWhereClause(instance_, kCountries, service_, nullptr, &found));
  // No map member has the id 42, which is told apart from the missing id array above by its code.
  EXPECT_EQ(E_INVALIDARG, BuildObjectIdWhereClause(instance_, 42, service_, Longs({1}), &found));
}

TEST_F(QueryFilterValidation, OwnershipLeavesTablesWithoutOwnersUnrestricted) {
  // The countries table has no owner field: no row is withheld and the clause stays.
  instance_->ownershipBasedAccessControl = true;
  MapServiceHelpers::SetLoggedInUsername(L"alice");
  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_EQ(S_OK, GetOwnershipAccessControlFlag(service_, &flag));
  EXPECT_EQ(VARIANT_TRUE, flag);
  ComPtr<ILongArray> found;
  EXPECT_EQ(S_OK, BuildObjectIdWhereClause(instance_, kCountries, service_, Longs({1, 2}), &found));
  EXPECT_EQ((std::vector<LONG>{1, 2}), Values(found));
  // Both outputs start with values the call has to overwrite; if it left them alone, the two
  // checks after it would fail.
  String out = L"unchanged";
  bool restricted = true;
  EXPECT_EQ(S_OK, RestrictWhereClauseToOwner(instance_->engine->Table(kCountries), L"fid = 1", out, nullptr, &restricted));
  EXPECT_EQ(String(L"fid = 1"), out);
  EXPECT_FALSE(restricted);
  MapServiceHelpers::SetLoggedInUsername(L"");
  instance_->ownershipBasedAccessControl = false;
  // The same variable held VARIANT_TRUE before, so this shows that the call writes the flag and
  // that it follows the instance setting.
  EXPECT_EQ(S_OK, GetOwnershipAccessControlFlag(service_, &flag));
  EXPECT_EQ(VARIANT_FALSE, flag);
  EXPECT_EQ(E_POINTER, GetOwnershipAccessControlFlag(service_, nullptr));
}

// With no instance to ask for its setting, the answer is the restrictive one, VARIANT_TRUE.
TEST_F(QueryFilterValidation, ServiceWithoutInstancesIsRestricted) {
  std::vector<ServiceInstance*> saved;
  // Swapping empties the list without touching the instances, and the second swap puts them back
  // for the fixture. The checks between are EXPECTs, so a failure still runs on to that swap.
  saved.swap(service_->instances.instances);
  VARIANT_BOOL flag = VARIANT_FALSE;
  EXPECT_EQ(S_OK, GetOwnershipAccessControlFlag(service_, &flag));
  EXPECT_EQ(VARIANT_TRUE, flag);
  saved.swap(service_->instances.instances);
}

// A standalone table whose rows carry the given object ids, with an owner field; the
// where clause of its last search is kept.
class WideIdTable : public QzObject<ITable> {
 public:
  explicit WideIdTable(std::vector<LONGLONG> ids) : ids_(std::move(ids)) {
    ComPtr<IFieldsEdit> fields = CreateAs<IFieldsEdit>(tabulon::CLSID_Fields);
    for (const wchar_t* name : {L"OBJECTID", L"created_user"}) {
      ComPtr<IFieldEdit> field = CreateAs<IFieldEdit>(tabulon::CLSID_Field);
      field->put_Name(BString(name));
      // The first letter decides the type: 6 for OBJECTID, 4 for created_user.
      field->put_Type(name[0] == L'O' ? 6 : 4);
      fields->AddField(field.As<IField>());
    }
    fields_ = fields.As<IFields>();
  }
  HRESULT get_Fields(IFields** fields) override { return fields_.CopyTo(fields); }
  HRESULT FindField(BSTR name, LONG* index) override { return fields_->FindField(name, index); }
  HRESULT get_HasOID(VARIANT_BOOL* has) override { return *has = VARIANT_TRUE, S_OK; }
  HRESULT get_OIDFieldName(BSTR* name) override { return *name = SysAllocString(L"OBJECTID"), S_OK; }
  // The filter is recorded but not applied: every search returns a cursor over all ids, whatever
  // the clause says. The filter must not be null, as it is read unconditionally.
  HRESULT Search(IQueryFilter* filter, VARIANT_BOOL, ICursor** cursor) override {
    BString where;
    filter->get_WhereClause(&where);
    lastWhere = where.str();
    *cursor = QzMakeObject<Cursor, ICursor>(ids_).Detach();
    return S_OK;
  }
  // Members not needed for walking ids answer E_NOTIMPL, so code that begins to rely on one of
  // them gets a failure rather than made-up data.
  HRESULT RowCount(IQueryFilter*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT GetRow(LONGLONG, IRow**) override { return E_NOTIMPL; }
  HRESULT CreateRow(IRow**) override { return E_NOTIMPL; }
  HRESULT AddField(IField*) override { return E_NOTIMPL; }
  HRESULT get_Indexes(IIndexes**) override { return E_NOTIMPL; }
  // Public because the test reads it after casting the ITable pointer down to this class.
  std::wstring lastWhere;

 private:
  class Row : public QzObject<IRow> {
   public:
    explicit Row(LONGLONG oid) : oid_(oid) {}
    HRESULT get_HasOID(VARIANT_BOOL* has) override { return *has = VARIANT_TRUE, S_OK; }
    // Hands out the full 64-bit id; narrowing it to a LONG is left to the code under test.
    HRESULT get_OID(LONGLONG* oid) override { return *oid = oid_, S_OK; }
    HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
    HRESULT get_Value(LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT put_Value(LONG, VARIANT) override { return E_NOTIMPL; }
    HRESULT get_Table(ITable**) override { return E_NOTIMPL; }
    HRESULT Store() override { return E_NOTIMPL; }
    HRESULT Delete() override { return E_NOTIMPL; }

   private:
    LONGLONG oid_;
  };
  class Cursor : public QzObject<ICursor> {
   public:
    explicit Cursor(std::vector<LONGLONG> ids) : ids_(std::move(ids)) {}
    HRESULT NextRow(IRow** row) override {
      *row = nullptr;
      // The end is S_FALSE with a null row. next_ no longer moves, so further calls give the same
      // answer.
      if (next_ >= ids_.size()) return S_FALSE;
      *row = QzMakeObject<Row, IRow>(ids_[next_++]).Detach();
      return S_OK;
    }
    HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
    HRESULT FindField(BSTR, LONG*) override { return E_NOTIMPL; }

   private:
    std::vector<LONGLONG> ids_;
    // Belongs to the cursor, not the table, so each search starts again at the first id.
    size_t next_ = 0;
  };
  std::vector<LONGLONG> ids_;
  ComPtr<IFields> fields_;
};

// Wraps a table as a map member. Its definition is null with S_FALSE, so there is no definition
// expression to join to the id clause.
class FakeStandaloneTable : public QzObject<IMEStandaloneTable> {
 public:
  explicit FakeStandaloneTable(ITable* table) : table_(table) {}
  HRESULT get_DataSource(ITable** table) override { return table_.CopyTo(table); }
  HRESULT get_Definition(ICIMStandaloneTableDefinition** definition) override { return *definition = nullptr, S_FALSE; }
  HRESULT get_Name(BSTR* name) override { return *name = SysAllocString(L"wide"), S_OK; }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override { return *time = nullptr, S_FALSE; }
  HRESULT Reconnect() override { return S_OK; }

 private:
  ComPtr<ITable> table_;
};

// One object carries both interfaces, so the table container can be reached by querying the map.
// Everything a real map would describe, such as extents and time, is null with S_FALSE.
class FakeMap : public QzObject<IMEMap, IMEStandaloneTableContainer> {
 public:
  explicit FakeMap(IMEStandaloneTable* table) : table_(table) {}
  HRESULT get_Name(BSTR* name) override { return *name = SysAllocString(L"Fake"), S_OK; }
  HRESULT get_MapDefinition(ICIMMapDefinition** definition) override { return *definition = nullptr, S_FALSE; }
  HRESULT get_SpatialReference(ISpatialReference** sr) override { return *sr = nullptr, S_FALSE; }
  HRESULT get_DefaultExtent(IEnvelope** extent) override { return *extent = nullptr, S_FALSE; }
  HRESULT get_FullExtent(IEnvelope** extent) override { return *extent = nullptr, S_FALSE; }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override { return *time = nullptr, S_FALSE; }
  HRESULT get_Repository(ICIMRepository** repository) override { return *repository = nullptr, S_FALSE; }
  HRESULT get_StandaloneTableCount(LONG* count) override { return *count = 1, S_OK; }
  // The index is ignored; the count of 1 makes 0 the one valid index.
  HRESULT get_StandaloneTable(LONG, IMEStandaloneTable** table) override { return table_.CopyTo(table); }

 private:
  ComPtr<IMEStandaloneTable> table_;
};

// 3000000000 is above 2147483647 and cannot go into an array of LONG. The walk takes 7, fails at
// the second row and never reaches 9, so the array holds just 7 although 9 was asked for as well.
TEST_F(QueryFilterValidation, WideObjectIdStopsTheWalk) {
  ComPtr<ITable> table = QzMakeObject<WideIdTable, ITable>(std::vector<LONGLONG>{7, 3000000000LL, 9});
  ComPtr<IMEMap> map = QzMakeObject<FakeMap, IMEMap>(QzMakeObject<FakeStandaloneTable, IMEStandaloneTable>(table.get()).get());
  // From here on the instance serves the fake map, and id 0 means its standalone table.
  instance_->engine = std::make_shared<DynamicMapService>(map, ConfigurationParameters{}, nullptr, false);
  LogCapture log;
  ComPtr<ILongArray> found;
  EXPECT_EQ(static_cast<HRESULT>(0x80040959), BuildObjectIdWhereClause(instance_, 0, service_, Longs({7, 9}), &found));
  EXPECT_EQ((std::vector<LONG>{7}), Values(found));
  bool logged = false;
  // Searches all records, because the test fixes the id in the message but not the message code.
  for (const QzLogRecord& record : log.sink->Records()) logged = logged || record.text.find(L"3000000000") != std::wstring::npos;
  EXPECT_TRUE(logged);

  // With an owner field the id clause is restricted to the user's rows.
  instance_->ownershipBasedAccessControl = true;
  MapServiceHelpers::SetLoggedInUsername(L"alice");
  // Cleared so that the clause read below can only come from the restricted call.
  static_cast<WideIdTable*>(table.get())->lastWhere.clear();
  // The result is not checked: the fake table ignores the clause and returns the wide id again.
  // What counts is the clause it recorded.
  BuildObjectIdWhereClause(instance_, 0, service_, Longs({7}), &found);
  const std::wstring where = static_cast<WideIdTable*>(table.get())->lastWhere;
  EXPECT_NE(std::wstring::npos, where.find(L"OBJECTID = 7")) << ole::ToUtf8(where);
  EXPECT_NE(std::wstring::npos, where.find(L"'alice'")) << ole::ToUtf8(where);
  MapServiceHelpers::SetLoggedInUsername(L"");
  instance_->ownershipBasedAccessControl = false;
}

}  // namespace
}  // namespace ovra
