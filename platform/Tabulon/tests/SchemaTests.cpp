// Domains, subtypes, relationship classes, attachments and indexes of the sample.
#include <gtest/gtest.h>

#include <Qzbase/Variant.h>

#include "Tabulon/Attachments.h"
#include <Rendix/MapServiceHelpers.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/GDBReplicationUtil.h"
#include "Tabulon/Indexes.h"
#include "Tabulon/RelQueryTable.h"
#include "Tabulon/RelationshipClass.h"
#include "Tabulon/Subtypes.h"
#include "TestData.h"

namespace {

// Looks a field up by name and gives null if there is none, so a misspelt name in a test ends in a
// null pointer and not in the wrong field.
ComPtr<IField> FieldOf(ITable* table, const wchar_t* name) {
  LONG index = -1;
  table->FindField(BString(name), &index);
  ComPtr<IFields> fields;
  table->get_Fields(&fields);
  ComPtr<IField> field;
  if (index >= 0) fields->get_Field(index, &field);
  return field;
}

// A null domain reads as an empty name, which lets the tests write "no domain" as an empty text in
// their tables.
std::wstring NameOf(IDomain* domain) {
  BString name;
  if (domain) domain->get_Name(&name);
  return name.str();
}

// Takes the getter as a member pointer, so one helper reads all the text properties of a
// relationship class.
std::wstring Text(HRESULT (IRelationshipClass::*get)(BSTR*), IRelationshipClass* r) {
  BString text;
  (r->*get)(&text);
  return text.str();
}

// Lists the names of the datasets of one type in the order the workspace gives them. The upper
// bound is inclusive and starts at -1, so an array without elements runs the loop zero times.
std::vector<std::wstring> DatasetNames(IWorkspace* ws, LONG type) {
  SAFEARRAY* names = nullptr;
  EXPECT_EQ(S_OK, ws->GetDatasetNames(type, &names));
  std::vector<std::wstring> out;
  LONG upper = -1;
  SafeArrayGetUBound(names, 1, &upper);
  for (LONG i = 0; i <= upper; ++i) {
    BSTR name = nullptr;
    SafeArrayGetElement(names, &i, &name);
    out.push_back(BString(name).str());
    SysFreeString(name);
  }
  SafeArrayDestroy(names);
  return out;
}

// Reads a coded value domain and a range domain through the fields that use them.
TEST(Domains, FieldsOfTheSampleShareTheirWorkspaceDomains) {
  auto countries = OpenCountries();
  ComPtr<IDomain> continents, again, population;
  ASSERT_EQ(S_OK, FieldOf(countries, L"continent")->get_Domain(&continents));
  FieldOf(countries, L"continent")->get_Domain(&again);
  EXPECT_EQ(continents.get(), again.get());  // one object per stored domain
  // The pointer held the continents domain until here, so the null check below shows that nothing
  // stale is left when a field has no domain.
  EXPECT_EQ(S_FALSE, FieldOf(countries, L"name")->get_Domain(&again));
  EXPECT_FALSE(again);

  LONG type = 0, fieldType = -1, count = 0;
  continents->get_Type(&type);
  continents->get_FieldType(&fieldType);
  EXPECT_EQ(tabulon::kDomainCodedValue, type);
  EXPECT_EQ(tabulon::kFieldString, fieldType);
  auto coded = continents.As<ICodedValueDomain>();
  coded->get_CodeCount(&count);
  EXPECT_EQ(8, count);
  Variant code;
  BString codeName;
  coded->get_CodeValue(0, &code);
  coded->get_CodeName(0, &codeName);
  EXPECT_EQ(L"Africa", code.ToString());
  EXPECT_EQ(L"Africa", codeName.str());
  VARIANT_BOOL member = VARIANT_FALSE;
  // Membership in a coded value domain means being one of its codes.
  continents->MemberOf(Variant(L"Europe"), &member);
  EXPECT_TRUE(member);
  continents->MemberOf(Variant(L"Atlantis"), &member);
  EXPECT_FALSE(member);

  ASSERT_EQ(S_OK, FieldOf(countries, L"pop_est")->get_Domain(&population));
  auto range = population.As<IRangeDomain>();
  ASSERT_TRUE(range);
  Variant lo, hi;
  range->get_MinValue(&lo);
  range->get_MaxValue(&hi);
  // Reading dblVal directly relies on the bounds being stored as doubles.
  EXPECT_EQ(0.0, lo.dblVal);
  EXPECT_EQ(2e9, hi.dblVal);
  BString description;
  population->get_Description(&description);
  EXPECT_EQ(L"Estimated population", description.str());
}

TEST(Domains, NewDomainsCheckTheirValuesAndAreStoredWithNewFields) {
  // Both pointers lead to one object: the codes go in through one interface, the name and field
  // type through the other.
  auto coded = Make<ICodedValueDomain>(tabulon::CLSID_CodedValueDomain);
  auto domain = coded.As<IDomain>();
  domain->put_Name(BString(L"Sizes"));
  // The type is set before any code is added because AddCode converts each code to it.
  domain->put_FieldType(tabulon::kFieldSmallInteger);
  EXPECT_EQ(S_OK, coded->AddCode(Variant(1L), BString(L"Small")));
  EXPECT_EQ(S_OK, coded->AddCode(Variant(L"2"), BString(L"Big")));  // converted to the field type
  // The text "2" above was stored as the number 2, so this is a duplicate although the two
  // variants differ in type.
  EXPECT_EQ(E_INVALIDARG, coded->AddCode(Variant(2L), BString(L"Twice")));
  EXPECT_EQ(E_INVALIDARG, coded->AddCode(Variant(L"large"), BString(L"Not a number")));
  EXPECT_EQ(E_INVALIDARG, domain->put_FieldType(tabulon::kFieldGeometry));
  VARIANT_BOOL member = VARIANT_FALSE;
  // A double is compared by its value, so 2.0 matches the small integer code 2.
  domain->MemberOf(Variant(2.0), &member);
  EXPECT_TRUE(member);
  // Null is accepted by the domain even though it is not among the codes.
  Variant null;
  null.vt = VT_NULL;
  domain->MemberOf(null, &member);
  EXPECT_TRUE(member);

  auto range = Make<IRangeDomain>(tabulon::CLSID_RangeDomain);
  range.As<IDomain>()->put_Name(BString(L"Percent"));
  range->put_MinValue(Variant(0.0));
  range->put_MaxValue(Variant(100.0));
  // The member flag is still true from the null check, so a false result must come from this call.
  range.As<IDomain>()->MemberOf(Variant(100.5), &member);
  EXPECT_FALSE(member);

  // A field with a domain keeps it in the data source; reading the class back gives the
  // same domain object.
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_InMemoryWorkspaceFactory);
  BString path;
  ASSERT_EQ(S_OK, factory->Create(nullptr, BString(L"domains-test"), &path));
  ComPtr<IWorkspace> ws;
  ASSERT_EQ(S_OK, factory->OpenFromFile(path, &ws));
  auto fields = Make<IFieldsEdit>(tabulon::CLSID_Fields);
  // The first std::pair fixes the element type of the list, which lets the second be written with
  // braces alone.
  for (auto [name, d] : {std::pair{L"size", domain}, {L"share", range.As<IDomain>()}}) {
    auto field = Make<IFieldEdit>(tabulon::CLSID_Field);
    field->put_Name(BString(name));
    field->put_Type(tabulon::kFieldSmallInteger);
    field->putref_Domain(d);
    fields->AddField(field.As<IField>());
  }
  ComPtr<ITable> table;
  ASSERT_EQ(S_OK, ws->CreateTable(BString(L"parcels"), fields.As<IFields>(), &table)) << LastError();
  ComPtr<IDomain> stored;
  ASSERT_EQ(S_OK, FieldOf(table, L"size")->get_Domain(&stored));
  // Compares pointers, not names: the table hands out the very object that was attached to the
  // field.
  EXPECT_EQ(domain.get(), stored.get());
  ComPtr<ITable> reopened;
  // Opens the class a second time, so the domain is reached through the workspace and not through
  // the table just created.
  ws->OpenTable(BString(L"parcels"), &reopened);
  FieldOf(reopened, L"share")->get_Domain(&stored);
  EXPECT_EQ(L"Percent", NameOf(stored));
}

TEST(Subtypes, CountriesBySizeWithTheirDomainsAndDefaults) {
  auto countries = OpenCountries();
  auto subtypes = countries.As<ISubtypes>();
  ASSERT_TRUE(subtypes);
  // COM guarantees one IUnknown pointer per object, so equal pointers show that the table itself
  // implements ISubtypes. Comparing the two interface pointers directly would not prove this.
  EXPECT_EQ(countries.As<IUnknown>().get(), subtypes.As<IUnknown>().get());
  VARIANT_BOOL has = VARIANT_FALSE;
  subtypes->get_HasSubtype(&has);
  EXPECT_TRUE(has);
  BString field;
  subtypes->get_SubtypeFieldName(&field);
  EXPECT_EQ(L"size_class", field.str());
  LONG index = -1, defaultCode = 0;
  subtypes->get_SubtypeFieldIndex(&index);
  // The expected position is looked up by name, so the test holds if fields are added before this
  // one.
  LONG expected = -1;
  countries->FindField(BString(L"size_class"), &expected);
  EXPECT_EQ(expected, index);
  subtypes->get_DefaultSubtypeCode(&defaultCode);
  EXPECT_EQ(1, defaultCode);

  ComPtr<IEnumSubtype> all;
  subtypes->get_Subtypes(&all);
  std::vector<std::pair<LONG, std::wstring>> seen;
  BString name;
  LONG code = 0;
  all->Reset();
  while (all->Next(&name, &code) == S_OK) seen.emplace_back(code, name.str());
  // The subtypes come in ascending order of their codes.
  EXPECT_EQ((std::vector<std::pair<LONG, std::wstring>>{{1, L"Small"}, {2, L"Medium"}, {3, L"Large"}}), seen);

  // Per subtype: its own domain, or the field's; none for a field without one.
  struct Case {
    LONG code;
    const wchar_t* field;
    const wchar_t* domain;
  } cases[] = {{1, L"pop_est", L"SmallPopulation"}, {2, L"pop_est", L"PopulationRange"}, {3, L"pop_est", L"LargePopulation"},
               {2, L"continent", L"Continents"}, {3, L"countries.continent", L"Continents"}, {1, L"name", L""}};
  for (const Case& c : cases) {
    ComPtr<IDomain> domain;
    subtypes->get_Domain(c.code, BString(c.field), &domain);
    EXPECT_EQ(c.domain, NameOf(domain)) << c.code << " " << c.field;
  }
  ComPtr<IDomain> inherited, own;
  subtypes->get_Domain(2, BString(L"continent"), &inherited);
  FieldOf(countries, L"continent")->get_Domain(&own);
  // The fallback gives the same object as the field does, not a copy.
  EXPECT_EQ(own.get(), inherited.get());

  Variant value;
  subtypes->get_DefaultValue(3, BString(L"pop_est"), &value);
  EXPECT_EQ(VT_R8, value.vt);
  EXPECT_EQ(1e8, value.dblVal);
  // Frees what the variant holds before the next getter writes into it.
  value.Clear();
  subtypes->get_DefaultValue(3, BString(L"continent"), &value);
  EXPECT_EQ(L"Asia", value.ToString());
  value.Clear();
  subtypes->get_DefaultValue(2, BString(L"pop_est"), &value);
  // A subtype without a default for the field leaves the variant empty; it is not filled with
  // zero.
  EXPECT_EQ(VT_EMPTY, value.vt);

  // No subtype has the code 7, and the message must say which code was asked for.
  EXPECT_EQ(E_INVALIDARG, subtypes->get_SubtypeName(7, &name));
  EXPECT_NE(std::wstring::npos, LastError().find(L"7"));
  ComPtr<IDomain> none;
  EXPECT_EQ(E_INVALIDARG, subtypes->get_Domain(1, BString(L"no_such_field"), &none));
  EXPECT_NE(std::wstring::npos, LastError().find(L"no_such_field"));

  // The cities have none.
  ComPtr<ITable> cities;
  OpenSample()->OpenTable(BString(L"cities"), &cities);
  // The flag is true from the countries, so false here must have been written by this call.
  cities.As<ISubtypes>()->get_HasSubtype(&has);
  EXPECT_FALSE(has);
  // Without subtypes there is no default code to give, and the call fails instead of returning 0.
  EXPECT_EQ(E_FAIL, cities.As<ISubtypes>()->get_DefaultSubtypeCode(&code));
}

// Follows the stored relationship class from both of its ends, then checks how the workspace lists
// it.
TEST(Relationships, CountriesToTheCitiesInThem) {
  auto ws = OpenSample();
  auto countries = OpenCountries();
  ComPtr<IEnumRelationshipClass> classes;
  ASSERT_EQ(S_OK, countries.As<IObjectClass>()->get_RelationshipClasses(tabulon::kRelRoleOrigin, &classes));
  ComPtr<IRelationshipClass> rel, more;
  ASSERT_EQ(S_OK, classes->Next(&rel));
  // S_FALSE on the second call shows that the countries are the origin of exactly one relationship
  // class.
  EXPECT_EQ(S_FALSE, classes->Next(&more));
  EXPECT_EQ(L"countries", Text(&IRelationshipClass::get_OriginClassName, rel));
  EXPECT_EQ(L"cities", Text(&IRelationshipClass::get_DestinationClassName, rel));
  EXPECT_EQ(L"cities", Text(&IRelationshipClass::get_ForwardPathLabel, rel));
  EXPECT_EQ(L"countries", Text(&IRelationshipClass::get_BackwardPathLabel, rel));
  // The two pairs of keys meet in the relationship table: a country's fid is found in base_id and
  // a city's fid in related_id. For the country with fid 5, the rows with base_id 5 give its
  // cities in related_id.
  EXPECT_EQ(L"fid", Text(&IRelationshipClass::get_OriginPrimaryKey, rel));
  EXPECT_EQ(L"base_id", Text(&IRelationshipClass::get_OriginForeignKey, rel));
  EXPECT_EQ(L"fid", Text(&IRelationshipClass::get_DestinationPrimaryKey, rel));
  EXPECT_EQ(L"related_id", Text(&IRelationshipClass::get_DestinationForeignKey, rel));
  LONG cardinality = 0, type = 0;
  rel->get_Cardinality(&cardinality);
  EXPECT_EQ(tabulon::kRelCardinalityManyToMany, cardinality);
  VARIANT_BOOL flag = VARIANT_FALSE;
  rel->get_IsAttributed(&flag);
  EXPECT_TRUE(flag);
  rel->get_IsComposite(&flag);
  EXPECT_FALSE(flag);
  rel.As<IDataset>()->get_Type(&type);
  EXPECT_EQ(tabulon::kDatasetRelationshipClass, type);

  // Both ends open as classes of the workspace; the relationship table holds one row per
  // city inside a country.
  ComPtr<IObjectClass> destination;
  ASSERT_EQ(S_OK, rel->get_DestinationClass(&destination));
  BString name;
  destination.As<IDataset>()->get_Name(&name);
  EXPECT_EQ(L"cities", name.str());
  ComPtr<ITable> mapping;
  ASSERT_EQ(S_OK, rel->get_RelationshipTable(&mapping));
  LONGLONG rows = 0;
  mapping->RowCount(nullptr, &rows);
  // A lower bound is enough here; the exact number of cities inside a country is not fixed by the
  // test.
  EXPECT_GT(rows, 150);

  // Seen from the cities it is a destination; the countries are no destination.
  ComPtr<ITable> cities;
  ws->OpenTable(BString(L"cities"), &cities);
  // The enumerator is replaced, so the Next that follows starts at the first class of the cities.
  cities.As<IObjectClass>()->get_RelationshipClasses(tabulon::kRelRoleDestination, &classes);
  EXPECT_EQ(S_OK, classes->Next(&more));
  countries.As<IObjectClass>()->get_RelationshipClasses(tabulon::kRelRoleDestination, &classes);
  EXPECT_EQ(S_FALSE, classes->Next(&more));
  // A role has to be given; 0 is refused and does not stand for any role.
  EXPECT_EQ(E_INVALIDARG, countries.As<IObjectClass>()->get_RelationshipClasses(0, &classes));

  // The relationship table is listed as the relationship class, not as a table.
  auto tables = DatasetNames(ws, tabulon::kDatasetTable);
  // The attachment table of the countries is the one plain table left; the feature classes are not
  // listed under this type either.
  EXPECT_EQ((std::vector<std::wstring>{L"countries__ATTACH"}), tables);
  auto relationships = DatasetNames(ws, tabulon::kDatasetRelationshipClass);
  ASSERT_EQ(1u, relationships.size());
  rel.As<IDataset>()->get_Name(&name);
  EXPECT_EQ(name.str(), relationships[0]);
}

// This relationship class is made from two open tables and joins country names to the country
// field of the cities.
TEST(Relationships, InMemoryBetweenTwoTables) {
  auto countries = OpenCountries();
  ComPtr<ITable> cities;
  OpenSample()->OpenTable(BString(L"cities"), &cities);
  auto factory = Make<IMemoryRelationshipClassFactory>(tabulon::CLSID_MemoryRelationshipClassFactory);
  ASSERT_TRUE(factory);
  ComPtr<IUnknown> made;
  ASSERT_EQ(S_OK, factory->Open(BString(L"capitals"), countries, BString(L"name"), cities, BString(L"country"), BString(L"capital"),
                                BString(L"country"), tabulon::kRelCardinalityOneToMany, &made));
  auto rel = made.As<IRelationshipClass>();
  ASSERT_TRUE(rel);
  EXPECT_EQ(L"countries", Text(&IRelationshipClass::get_OriginClassName, rel));
  EXPECT_EQ(L"cities", Text(&IRelationshipClass::get_DestinationClassName, rel));
  EXPECT_EQ(L"capital", Text(&IRelationshipClass::get_ForwardPathLabel, rel));
  EXPECT_EQ(L"name", Text(&IRelationshipClass::get_OriginPrimaryKey, rel));
  EXPECT_EQ(L"country", Text(&IRelationshipClass::get_OriginForeignKey, rel));
  // One-to-many needs no table in between, so the origin's two keys describe the link and the
  // destination's keys stay empty.
  EXPECT_EQ(L"", Text(&IRelationshipClass::get_DestinationPrimaryKey, rel));
  ComPtr<IObjectClass> origin;
  rel->get_OriginClass(&origin);
  // The relationship class keeps the caller's table and does not open one of its own.
  EXPECT_EQ(countries.As<IUnknown>().get(), origin.As<IUnknown>().get());
  ComPtr<ITable> none;
  // Having no relationship table is a normal answer here, S_FALSE and not an error.
  EXPECT_EQ(S_FALSE, rel->get_RelationshipTable(&none));
  // The missing destination table is what is refused here. The call below has both tables, and its
  // cardinality of 7 is outside the known values.
  EXPECT_EQ(E_INVALIDARG, factory->Open(BString(L"x"), countries, BString(L"a"), nullptr, BString(L"b"), nullptr, nullptr, 2, &made));
  EXPECT_EQ(E_INVALIDARG, factory->Open(BString(L"x"), countries, BString(L"a"), cities, BString(L"b"), nullptr, nullptr, 7, &made));
}

// Joins the countries to a small table in memory and checks that the result still behaves like the
// countries: same ids, same shape type, same dataset type.
TEST(Relationships, JoinedTablesKeepTheSourceRowsAndIds) {
  // facts(iso_a3, value) in memory: France 1, Japan 2, and a code no country has.
  auto memory = Make<IWorkspaceFactory>(tabulon::CLSID_InMemoryWorkspaceFactory);
  BString path;
  memory->Create(nullptr, BString(L"join-test"), &path);
  ComPtr<IWorkspace> ws;
  memory->OpenFromFile(path, &ws);
  auto fields = Make<IFieldsEdit>(tabulon::CLSID_Fields);
  // Only text and value are declared; the rows below are then filled by field name, not by
  // position.
  for (auto [name, type] : {std::pair{L"iso_a3", tabulon::kFieldString}, {L"value", tabulon::kFieldInteger}}) {
    auto field = Make<IFieldEdit>(tabulon::CLSID_Field);
    field->put_Name(BString(name));
    field->put_Type(type);
    fields->AddField(field.As<IField>());
  }
  ComPtr<ITable> facts;
  ASSERT_EQ(S_OK, ws->CreateTable(BString(L"facts"), fields.As<IFields>(), &facts)) << LastError();
  for (auto [code, value] : {std::pair{L"FRA", 1L}, {L"JPN", 2L}, {L"XXX", 3L}}) {
    ComPtr<IRow> row;
    facts->CreateRow(&row);
    LONG iso = -1, v = -1;
    facts->FindField(BString(L"iso_a3"), &iso);
    facts->FindField(BString(L"value"), &v);
    row->put_Value(iso, Variant(code));
    row->put_Value(v, Variant(value));
    ASSERT_EQ(S_OK, row->Store());
  }
  auto countries = OpenCountries();
  ComPtr<IUnknown> rel;
  // The two tables are linked by iso_a3 on both sides, at most one fact per country.
  ASSERT_EQ(S_OK, Make<IMemoryRelationshipClassFactory>(tabulon::CLSID_MemoryRelationshipClassFactory)
                      ->Open(BString(L"facts"), countries, BString(L"iso_a3"), facts, BString(L"iso_a3"), nullptr, nullptr,
                             tabulon::kRelCardinalityOneToOne, &rel));
  auto joins = Make<IRelQueryTableFactory>(tabulon::CLSID_RelQueryTableFactory);
  ASSERT_TRUE(joins);
  // The inner join keeps France and Japan, 2 rows. The outer join keeps all 177 countries, with or
  // without a fact. The code XXX adds a row to neither, since rows come from the countries' side.
  for (bool outer : {false, true}) {
    ComPtr<ITable> joined;
    ASSERT_EQ(S_OK, joins->Open(rel, VARIANT_TRUE, nullptr, nullptr, BString(L"value"), VARIANT_FALSE, outer ? VARIANT_TRUE : VARIANT_FALSE,
                                &joined)) << LastError();
    LONGLONG rows = 0;
    joined->RowCount(nullptr, &rows);
    EXPECT_EQ(outer ? 177 : 2, rows);
    ComPtr<ITable> side;
    joined.As<IRelQueryTable>()->get_SourceTable(&side);
    EXPECT_EQ(countries.get(), side.get());
  }
  ComPtr<ITable> joined;
  ASSERT_EQ(S_OK, joins->Open(rel, VARIANT_TRUE, nullptr, nullptr, nullptr, VARIANT_FALSE, VARIANT_FALSE, &joined));
  auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
  // In the join the fields carry their table's name, and the clause may use both tables. Value > 1
  // leaves Japan and XXX, and XXX has no country, so one row remains.
  filter->put_WhereClause(BString(L"facts.value > 1 AND countries.fid > 0"));
  filter->put_SubFields(BString(L"countries.name,facts.value"));
  ComPtr<ICursor> cursor;
  ASSERT_EQ(S_OK, joined->Search(filter, VARIANT_FALSE, &cursor)) << LastError();
  ComPtr<IRow> row, none;
  ASSERT_EQ(S_OK, cursor->NextRow(&row));
  EXPECT_EQ(S_FALSE, cursor->NextRow(&none));
  LONG nameIndex = -1;
  // Asked of the cursor, not of the table, because the positions follow the fields the filter
  // selected.
  cursor->FindField(BString(L"countries.name"), &nameIndex);
  Variant name;
  row->get_Value(nameIndex, &name);
  EXPECT_EQ(L"Japan", name.ToString());
  LONGLONG oid = -1;
  row->get_OID(&oid);
  ComPtr<IRow> japan;
  ASSERT_EQ(S_OK, countries->GetRow(oid, &japan));  // the source's own object id
  LONG sourceName = -1;
  countries->FindField(BString(L"name"), &sourceName);
  Variant same;
  japan->get_Value(sourceName, &same);
  EXPECT_EQ(L"Japan", same.ToString());
  // Rows cannot be added through a join.
  EXPECT_EQ(E_FAIL, joined->CreateRow(&none));
  // A join of a feature class draws as one.
  LONG shapeType = 0;
  joined.As<IFeatureClass>()->get_ShapeType(&shapeType);
  EXPECT_EQ(formix::kGeometryPolygon, shapeType);
  BString shapeName;
  joined.As<IFeatureClass>()->get_ShapeFieldName(&shapeName);
  // The shape field is qualified by its table like the others.
  EXPECT_EQ(L"countries.geom", shapeName.str());
  LONG datasetType = 0;
  joined.As<IDataset>()->get_Type(&datasetType);
  EXPECT_EQ(tabulon::kDatasetFeatureClass, datasetType);
  // The first argument must be a relationship class; a table in its place is refused.
  EXPECT_EQ(E_INVALIDARG, joins->Open(countries, VARIANT_TRUE, nullptr, nullptr, nullptr, VARIANT_FALSE, VARIANT_FALSE, &joined));
}

TEST(Relationships, RoleCardinalityAndCatalogTexts) {
  // Each code is tried as a role and as a cardinality, since both sets share the same numbers.
  // Codes on either side of the range give empty text and not an error.
  struct Case {
    long code;
    const wchar_t* role;
    const wchar_t* cardinality;
  } cases[] = {{tabulon::kRelRoleAny, L"ovraRelRoleAny", L"ovraRelCardinalityOneToOne"},
               {tabulon::kRelRoleOrigin, L"ovraRelRoleOrigin", L"ovraRelCardinalityOneToMany"},
               {tabulon::kRelRoleDestination, L"ovraRelRoleDestination", L"ovraRelCardinalityManyToMany"},
               {0, L"", L""},
               {4, L"", L""}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.role, MapServiceHelpers::ConvertRelRoleToXMLString(c.code).str()) << c.code;
    EXPECT_EQ(c.cardinality, MapServiceHelpers::ConvertCardinalityToXMLString(c.code).str()) << c.code;
  }
  // Braces are added only where they are missing, so applying this twice does no harm, and empty
  // text stays empty instead of becoming a pair of braces.
  for (auto [in, out] : {std::pair{L"{AB-12}", L"{AB-12}"}, {L"AB-12", L"{AB-12}"}, {L"", L""}}) {
    EXPECT_EQ(out, GDBReplicationUtil::EnsureGuidBraces(in).str()) << in;
  }
}

// Reaches the attachments of the countries through the table itself and checks which of their
// properties are backed by a field.
TEST(Attachments, CountriesKeepNotesWithMappedFields) {
  auto countries = OpenCountries();
  auto attachments = countries.As<ITableAttachments>();
  ASSERT_TRUE(attachments);
  VARIANT_BOOL has = VARIANT_FALSE;
  attachments->get_HasAttachments(&has);
  EXPECT_TRUE(has);
  ComPtr<IAttachmentInfo> info;
  ASSERT_EQ(S_OK, attachments->get_AttachmentInfo(&info));
  auto mapping = info.As<IAttachmentFieldMapping>();
  ASSERT_TRUE(mapping);
  // A null field marks a property without a column in the attachment table. That holds for the
  // global id, which this table lacks, and for the unknown property 1; both give S_FALSE.
  struct Case {
    LONG property;
    const wchar_t* field;
  } cases[] = {{tabulon::kAttachmentId, L"ATTACHMENTID"}, {tabulon::kAttachmentGlobalId, nullptr},
               {tabulon::kAttachmentKeywords, L"KEYWORDS"}, {tabulon::kAttachmentName, L"ATT_NAME"},
               {tabulon::kAttachmentContentType, L"CONTENT_TYPE"}, {tabulon::kAttachmentSize, L"DATA_SIZE"},
               {tabulon::kAttachmentExifInfo, L"EXIFINFO"}, {1, nullptr}};
  for (const Case& c : cases) {
    ComPtr<IField> field;
    EXPECT_EQ(c.field ? S_OK : S_FALSE, mapping->get_Field(c.property, &field)) << c.property;
    BString name;
    if (field) field->get_Name(&name);
    EXPECT_EQ(c.field ? c.field : L"", name.str());
  }

  // Three notes, each with its parent's object id.
  ComPtr<ITable> table;
  info->get_AttachmentTable(&table);
  BString parent;
  // The name of the key is asked for and then looked up in the attachment table, which proves that
  // the column linking a note to its country exists.
  info->get_ParentKeyFieldName(&parent);
  auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
  filter->put_WhereClause(BString(L"CONTENT_TYPE = 'text/plain'"));
  LONGLONG count = 0;
  ASSERT_EQ(S_OK, table->RowCount(filter, &count)) << LastError();
  EXPECT_EQ(3, count);
  LONG parentIndex = -1;
  table->FindField(parent, &parentIndex);
  EXPECT_GE(parentIndex, 0);

  ComPtr<ITable> cities;
  OpenSample()->OpenTable(BString(L"cities"), &cities);
  // The flag is true from the countries, so false must come from this call. Asking for the
  // information all the same gives S_FALSE.
  cities.As<ITableAttachments>()->get_HasAttachments(&has);
  EXPECT_FALSE(has);
  EXPECT_EQ(S_FALSE, cities.As<ITableAttachments>()->get_AttachmentInfo(&info));
}

// Flattens each index into its name and a comma-separated list of its fields, so that both indexes
// can be compared in one step.
TEST(Indexes, AttributeIndexesListTheirFields) {
  auto countries = OpenCountries();
  ComPtr<IIndexes> indexes;
  ASSERT_EQ(S_OK, countries->get_Indexes(&indexes));
  LONG count = 0;
  indexes->get_IndexCount(&count);
  ASSERT_EQ(2, count);
  std::vector<std::pair<std::wstring, std::wstring>> seen;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IIndex> index;
    indexes->get_Index(i, &index);
    BString name;
    index->get_Name(&name);
    ComPtr<IFields> fields;
    index->get_Fields(&fields);
    LONG n = 0;
    fields->get_FieldCount(&n);
    std::wstring names;
    for (LONG k = 0; k < n; ++k) {
      ComPtr<IField> f;
      fields->get_Field(k, &f);
      BString fieldName;
      f->get_Name(&fieldName);
      // The comma goes in front of all names but the first, which gives "continent,name" for the
      // index of two fields. Their order matters in an index and is part of the comparison.
      names += (k ? L"," : L"") + fieldName.str();
    }
    // Both flags start with the opposite of what is expected, so a getter that writes nothing is
    // noticed.
    VARIANT_BOOL unique = VARIANT_TRUE, ascending = VARIANT_FALSE;
    index->get_IsUnique(&unique);
    index->get_IsAscending(&ascending);
    EXPECT_FALSE(unique);
    EXPECT_TRUE(ascending);
    seen.emplace_back(name.str(), names);
  }
  EXPECT_EQ((std::vector<std::pair<std::wstring, std::wstring>>{{L"idx_countries_iso_a3", L"iso_a3"},
                                                                 {L"idx_countries_continent_name", L"continent,name"}}),
            seen);
  LONG position = -1;
  // Index names are found without regard to case.
  indexes->FindIndex(BString(L"IDX_COUNTRIES_ISO_A3"), &position);
  EXPECT_EQ(0, position);
  ComPtr<IIndex> none;
  // Positions run from 0 to 1, so 2 is the first one out of range.
  EXPECT_EQ(E_INVALIDARG, indexes->get_Index(2, &none));

  ComPtr<ITable> cities;
  OpenSample()->OpenTable(BString(L"cities"), &cities);
  // A table without attribute indexes still gives a collection, with a count of zero.
  cities->get_Indexes(&indexes);
  indexes->get_IndexCount(&count);
  EXPECT_EQ(0, count);
}

}  // namespace
