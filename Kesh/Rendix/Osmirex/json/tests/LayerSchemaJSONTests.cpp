// The data schema writers of layer and table documents over the sample countries table:
// field order and visibility, indexes, subtypes, attachment properties, relationships,
// order-by and display field members.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <Qzbase/Variant.h>
#include <Servimo/TableDataSource.h>

#include "JSONWriterTestSupport.h"
#include "SampleMapFixture.h"
#include "json/JSONSerializerRendix.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::StrictJSON;
using json_test::ToText;

// The names (or another text member) of the objects of an array, joined by ",".
std::string Members(IJSONArray* array, const wchar_t* member = L"name") {
  // An entry without the member still takes its place as an empty text, so a missing name shows as
  // two commas in a row. A null array gives "", the same as an empty one.
  std::string joined;
  LONG count = 0;
  if (array) array->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> entry;
    VARIANT_BOOL found = VARIANT_FALSE;
    BString text;
    if (SUCCEEDED(array->GetObject(i, entry.GetAddressOf(), &found)) && entry)
      entry->GetString(BString(member), text.Out(), &found);
    joined += (i ? "," : "") + ole::ToUtf8(text.c_str());
  }
  return joined;
}

class LayerSchemaJSONTest : public SampleMapFixture {
 protected:
  // A feature table definition with the given field descriptions (JSON array text) over
  // the sample countries table.
  ComPtr<ICIMDisplayTableDefinition> Definition(const std::string& descriptions) {
    // The display field is fixed to "name", and the data comes from the attached source, not from
    // a connection in the JSON. The descriptions must be a complete array, "[]" when there are
    // none.
    ComPtr<ICIMDisplayTableDefinition> definition = FromJSON<ICIMDisplayTableDefinition>(
        R"({"type":"CIMFeatureTable","displayField":"name","fieldDescriptions":)" + descriptions + "}");
    EXPECT_TRUE(definition);
    // The check above does not end the function, so a definition that failed to load must not
    // reach the attach call.
    if (definition) {
      EXPECT_EQ(S_OK, servimo::AttachTableDataSource(definition, Countries()));
    }
    return definition;
  }
  // Id 2 is the map's standalone table over the countries data; the countries layer with id 1
  // reads the same dataset.
  ITable* Countries() const { return instance_->engine->Table(2); }

  // The name and alias are put into the JSON without escaping, so they may hold no quotes,
  // backslashes or control characters. The alias test below sets its text through the object's
  // methods for that reason.
  static std::string Described(const char* field, const char* alias, bool visible = true) {
    return std::string(R"({"type":"CIMFieldDescription","fieldName":")") + field + R"(","alias":")" + alias +
           R"(","visible":)" + (visible ? "true" : "false") + "}";
  }
};

// The descriptions are joined into one array in the given order, and the expected names are
// compared in order too, so a row fixes both the selection and the sequence of fields.
struct FieldCase {
  const char* label;
  std::vector<std::string> descriptions;
  const char* names;
  const char* indexes;  // "-" for none written
};

TEST_F(LayerSchemaJSONTest, FieldsFollowTheDescriptionsAndTheirVisibility) {
  // An index is written only while all its fields are visible. Hiding iso_a3 removes its own index
  // and leaves the one over continent and name; hiding continent as well removes that one too,
  // although name is still visible. The object id is the exception to hiding and stays. A
  // description matches its field without regard to letter case, but the entry then carries the
  // spelling of the description, as in NAME.
  const FieldCase cases[] = {
      {"no descriptions", {}, "fid,pop_est,continent,name,iso_a3,gdp_md_est,size_class,geom",
       "idx_countries_iso_a3,idx_countries_continent_name"},
      {"described first, the rest in table order", {Described("name", "N"), Described("iso_a3", "I")},
       "name,iso_a3,fid,pop_est,continent,gdp_md_est,size_class,geom",
       "idx_countries_iso_a3,idx_countries_continent_name"},
      {"an absent field is ignored", {Described("nothing", "X"), Described("name", "N")},
       "name,fid,pop_est,continent,iso_a3,gdp_md_est,size_class,geom",
       "idx_countries_iso_a3,idx_countries_continent_name"},
      {"a field described twice is written once", {Described("name", "N"), Described("name", "M")},
       "name,fid,pop_est,continent,iso_a3,gdp_md_est,size_class,geom",
       "idx_countries_iso_a3,idx_countries_continent_name"},
      {"another letter case names the entry", {Described("NAME", "N")},
       "NAME,fid,pop_est,continent,iso_a3,gdp_md_est,size_class,geom",
       "idx_countries_iso_a3,idx_countries_continent_name"},
      {"a hidden object id stays", {Described("fid", "Id", false)},
       "fid,pop_est,continent,name,iso_a3,gdp_md_est,size_class,geom",
       "idx_countries_iso_a3,idx_countries_continent_name"},
      {"a hidden field and its index go", {Described("iso_a3", "I", false)},
       "fid,pop_est,continent,name,gdp_md_est,size_class,geom", "idx_countries_continent_name"},
      {"no index without its fields", {Described("iso_a3", "I", false), Described("continent", "C", false)},
       "fid,pop_est,name,gdp_md_est,size_class,geom", "-"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string descriptions = "[";
    for (size_t i = 0; i < c.descriptions.size(); ++i) descriptions += (i ? "," : "") + c.descriptions[i];
    ComPtr<ICIMDisplayTableDefinition> definition = Definition(descriptions + "]");
    ComPtr<IJSONArray> fields = CreateJSONArray(), indexes = CreateJSONArray();
    ComPtr<IJSONObject> geometry = CreateJSONObject();
    bool hasIndexes = false;
    // The geometry field is asked for as GEOM although the table calls it geom, so the name has to
    // be matched without regard to case. The field is written to the separate geometry object
    // under the table's spelling and still stays in the field list.
    ASSERT_EQ(S_OK, JSONSerializerRendix::QueryJSONFields(instance_, definition, fields, indexes, &hasIndexes, false,
                                                          false, L"GEOM", geometry));
    EXPECT_EQ(c.names, Members(fields));
    // The conversion to std::string makes this a comparison of text; two plain character pointers
    // would be compared by address.
    EXPECT_EQ(std::string(c.indexes) != "-", hasIndexes);
    if (hasIndexes) {
      EXPECT_EQ(c.indexes, Members(indexes));
    }
    EXPECT_EQ(R"({"name":"geom","type":"ovraFieldTypeGeometry","alias":"geom"})", ToText(geometry));
  }
}

TEST_F(LayerSchemaJSONTest, TextInAliasesStaysValidJSON) {
  // Holds what a JSON writer has to escape: a quote, a backslash, control characters with and
  // without a short escape, and a character beyond U+FFFF, which takes two units where wchar_t has
  // 16 bits.
  const std::wstring alias = L"Q\"uote\\ \x01\x1f\t\n and \U0001F30D";
  ComPtr<ICIMDisplayTableDefinition> definition = Definition("[]");
  // The definition starts with an empty list, and the description is added to the list it hands
  // out. The test relies on that list being the definition's own, and on the added description
  // being the first field written.
  ComPtr<IArrayOfCIMFieldDescription> list;
  ASSERT_EQ(S_OK, definition->get_FieldDescriptions(list.GetAddressOf()));
  ComPtr<ICIMFieldDescription> description = CreateAs<ICIMFieldDescription>(CLSID_CIMFieldDescription);
  description->put_FieldName(L"name");
  description->put_Alias(alias.c_str());
  description->put_Visible(VARIANT_TRUE);
  list->Add(description);
  ComPtr<IJSONArray> fields = CreateJSONArray(), indexes = CreateJSONArray();
  bool hasIndexes = false;
  // An empty geometry name with no geometry object is a valid call, for callers that do not need
  // that part.
  ASSERT_EQ(S_OK, JSONSerializerRendix::QueryJSONFields(instance_, definition, fields, indexes, &hasIndexes, false,
                                                        true, L"", nullptr));
  const std::string text = ToText(fields);
  ASSERT_TRUE(StrictJSON(text));
  rapidjson::Document document;
  document.Parse(text.c_str());
  ASSERT_TRUE(document.IsArray() && document[0].IsObject());
  // Comparing after a parse checks the round trip and leaves the writer free in how it escapes a
  // character.
  EXPECT_EQ(ole::ToUtf8(alias), document[0]["alias"].GetString());
}

TEST_F(LayerSchemaJSONTest, SubtypesNeedTheirFieldPublished) {
  // Runs the same definition with the subtype field visible and hidden, so the result can differ
  // only through the field's visibility.
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden);
    ComPtr<ICIMDisplayTableDefinition> definition = Definition("[" + Described("size_class", "Size", !hidden) + "]");
    ComPtr<IJSONArray> types = CreateJSONArray(), subtypes = CreateJSONArray();
    BString field;
    LONG code = -7;
    // std::addressof takes the real address of the text whatever operator& means for its class. A
    // hidden subtype field gives S_FALSE, a success code, so a caller testing only for failure
    // goes on with empty arrays.
    const HRESULT hr = JSONSerializerRendix::QueryJSONTypesAndSubtypes(instance_->engine.get(), definition, std::addressof(field),
                                                                       true, types, subtypes, &code, L"geom", L"", L"");
    EXPECT_EQ(hidden ? S_FALSE : S_OK, hr);
    EXPECT_EQ(L"size_class", field.str());
    // The field name and the default code are delivered even when the subtypes are held back. The
    // start value -7 shows that the 1 was really written by the call.
    EXPECT_EQ(1, code);
    EXPECT_EQ(hidden ? "" : "Small,Medium,Large", Members(subtypes));
    if (hidden) continue;
    const std::string text = ToText(types);
    EXPECT_TRUE(StrictJSON(text));
    // The type with id 1 has a domain of its own for pop_est and takes the one for continent from
    // the field, which is written as "inherited" and not repeated.
    EXPECT_NE(std::string::npos, text.find(R"("domains":{"pop_est":{"name":"SmallPopulation"},"continent":{"type":"inherited"}},"id":1)"))
        << text;
    // "geom" is excluded and the object id never has a default value.
    const std::string values = ToText(subtypes);
    // The quotes belong to the searched text, so only a complete name can match and not a part of
    // a longer one.
    EXPECT_EQ(std::string::npos, values.find("\"geom\"")) << values;
    EXPECT_EQ(std::string::npos, values.find("\"fid\"")) << values;
    EXPECT_NE(std::string::npos, values.find(R"("continent":"Asia")")) << values;
  }
}

TEST_F(LayerSchemaJSONTest, AttachmentPropertiesFollowTheExifSetting) {
  ComPtr<IMETableDataSource> source;
  // The properties are read through a data source made directly over the table; no layer or table
  // definition takes part.
  ASSERT_EQ(S_OK, servimo::CreateTableDataSource(Countries(), source.GetAddressOf()));
  for (bool exif : {false, true}) {
    SCOPED_TRACE(exif);
    ComPtr<IJSONArray> properties, fields;
    ASSERT_EQ(S_OK, JSONSerializerRendix::QueryJSONAttachmentProperties(source, exif, properties.GetAddressOf(),
                                                                       fields.GetAddressOf()));
    // The list of properties is the same for both settings. What changes is the isEnabled flag of
    // exifInfo, so clients can see that the property exists but is turned off.
    EXPECT_EQ("id,globalid,keywords,name,contentType,size,exifInfo", Members(properties));
    EXPECT_EQ("ATTACHMENTID,GLOBALID,KEYWORDS,ATT_NAME,CONTENT_TYPE,DATA_SIZE,EXIFINFO",
              Members(properties, L"fieldName"));
    // The field list holds just the enabled properties: GLOBALID is disabled in both rounds and
    // never appears, and EXIFINFO appears only when the setting is on.
    EXPECT_EQ(exif ? "ATTACHMENTID,KEYWORDS,ATT_NAME,CONTENT_TYPE,DATA_SIZE,EXIFINFO"
                   : "ATTACHMENTID,KEYWORDS,ATT_NAME,CONTENT_TYPE,DATA_SIZE",
              Members(fields));
    const std::string text = ToText(properties);
    EXPECT_NE(std::string::npos, text.find(exif ? R"("fieldName":"EXIFINFO","isEnabled":true)"
                                                : R"("fieldName":"EXIFINFO","isEnabled":false)"));
    EXPECT_NE(std::string::npos, text.find(R"("fieldName":"GLOBALID","isEnabled":false)"));
  }
  ComPtr<IMETableDataSource> empty;
  // A data source can be made over no table at all, so the failure comes from the query itself.
  // The output stays null then and must not be used.
  ASSERT_EQ(S_OK, servimo::CreateTableDataSource(nullptr, empty.GetAddressOf()));
  ComPtr<IJSONArray> properties, fields;
  EXPECT_EQ(E_FAIL, JSONSerializerRendix::QueryJSONAttachmentProperties(empty, false, properties.GetAddressOf(),
                                                                        fields.GetAddressOf()));
  EXPECT_FALSE(properties);
}

TEST_F(LayerSchemaJSONTest, ARelationshipListedInBothRolesIsWrittenInEachPass) {
  ComPtr<IObjectClass> countries = ComPtr<ITable>(Countries()).As<IObjectClass>();
  ASSERT_TRUE(countries);
  ComPtr<IEnumRelationshipClass> classes;
  ASSERT_EQ(S_OK, countries->get_RelationshipClasses(2, classes.GetAddressOf()));
  ComPtr<IRelationshipClass> relationship;
  ASSERT_EQ(S_OK, classes->Next(relationship.GetAddressOf()));
  // The same relationship is written twice into fresh arrays and must give one full entry each
  // time, with the id starting at 0 again. Nothing remembered from the first pass may suppress it
  // in the second.
  for (int pass = 0; pass < 2; ++pass) {
    ComPtr<IJSONArray> entries = CreateJSONArray();
    EXPECT_TRUE(JSONSerializerRendix::QueryJSONRelationshipClass(instance_->engine.get(), 2, relationship, entries,
                                                                 false));
    LONG count = -1;
    entries->GetCount(&count);
    EXPECT_EQ(1, count);
    {
      const std::string text = ToText(entries);
      // The comparison ends after 165 characters, right behind the opening brace of the catalog
      // identifier, whose value is not fixed by the test. A change to the expected text has to
      // change this length with it.
      EXPECT_EQ(R"([{"id":0,"name":"cities","relatedTableId":0,"role":"ovraRelRoleOrigin","keyField":"fid",)"
                R"("cardinality":"ovraRelCardinalityManyToMany","composite":false,"catalogID":"{)",
                text.substr(0, 165));
    }
  }
}

// Relates on the sample map (without its group): cities to countries by name, countries to
// its attachment table (a standalone table of the map, id 3).
void AddRelates(ICIMRepository* repository, ICIMMapDefinition* map) {
  // Replaces the relates of one layer's feature table with a list holding a single relate. If a
  // lookup or the JSON fails, nothing is set and no error is raised here; it shows later as a
  // missing entry in the relationships.
  auto relate = [&](const wchar_t* layer, const std::string& json) {
    ComPtr<ICIMDefinition> definition;
    ComPtr<ICIMDisplayTableDefinition> table;
    repository->GetDefinition(layer, &definition);
    if (auto feature = ComPtr<ICIMDefinition>(definition).As<ICIMFeatureLayerDefinition>()) feature->get_FeatureTable(&table);
    ComPtr<IArrayOfCIMRelateInfo> relates = CreateAs<IArrayOfCIMRelateInfo>(CLSID_ArrayOfCIMRelateInfo);
    ComPtr<ICIMRelateInfo> info = FromJSON<ICIMRelateInfo>(json);
    if (table && relates && info && SUCCEEDED(relates->Add(info))) table->putref_Relates(relates);
  };
  // The text stops behind "dataset": on purpose. Each use adds the dataset name and the closing
  // braces, one for the connection and one for the object around it.
  const std::string connection =
      R"("dataConnection":{"type":"CIMStandardDataConnection","workspaceFactory":4,)"
      R"("workspaceConnectionString":"DATABASE=naturalearth.gpkg","datasetType":1,"dataset":)";
  // The relate is stored on the cities side only. Its two labels name it by direction: seen from
  // cities it is "Country of the city", and seen from countries it is "Cities".
  relate(L"CIMPATH=map/cities.json",
         R"({"type":"CIMRelateInfo","name":"near","forwardPathLabel":"Country of the city","backwardPathLabel":"Cities",)"
         R"("cardinality":2,"originKeyName":"name","destinationKeyName":"name",)" + connection + R"("countries"}})");
  relate(L"CIMPATH=map/countries.json",
         R"({"type":"CIMRelateInfo","name":"files","forwardPathLabel":"Files","originKeyName":"fid",)"
         R"("destinationKeyName":"REL_OBJECTID",)" + connection + R"("countries__ATTACH"}})");
  ComPtr<ICIMStandaloneTableDefinition> attachments = FromJSON<ICIMStandaloneTableDefinition>(
      R"({"type":"CIMStandaloneTable","name":"Files",)" + connection + R"("countries__ATTACH"}})");
  ComPtr<ICIMDefinition> stored;
  // A fatal assertion leaves this function only, not the test that caused the call.
  ASSERT_TRUE(attachments);
  ASSERT_EQ(S_OK, repository->AddDefinition(L"CIMPATH=map/files.json", attachments.As<ICIMDefinition>(), &stored));
  // The list replaces the map's tables, so the existing table has to be named again and come
  // first: it keeps id 2, and the added one gets 3. The array still belongs to this function after
  // the call and is destroyed here.
  SAFEARRAY* tables = TextArray({L"CIMPATH=map/country_facts.json", L"CIMPATH=map/files.json"});
  map->put_StandaloneTables(tables);
  SafeArrayDestroy(tables);
}

// "relationships" of a layer: the geodatabase's classes (with their catalog identifier),
// then the relates the map keeps, in either role; a class to the attachment table is left out.
TEST_F(LayerSchemaJSONTest, RelatesOfTheMapFollowTheGeodatabasesClasses) {
  // The fixture's engine is replaced by one opened with the relates added. In this map cities is
  // layer 0, countries is layer 1, and the tables follow with 2 and 3.
  instance_->engine = OpenEngine(false, nullptr, AddRelates);
  ASSERT_TRUE(instance_->engine);
  // Finds the data source behind a layer the way the relationship writer expects it, through the
  // layer's feature table. A layer that is missing or has no feature table leaves the source null.
  auto relationships = [&](long id) {
    ComPtr<IUnknown> source;
    if (IMELayer* layer = instance_->engine->Layer(id)) {
      ComPtr<ICIMLayerDefinition> definition;
      ComPtr<ICIMDisplayTableDefinition> table;
      layer->get_LayerDefinition(&definition);
      if (auto feature = definition.As<ICIMFeatureLayerDefinition>()) feature->get_FeatureTable(&table);
      if (table) table->QueryInterface(IID_IMETableDataSource, source.OutVoid());
    }
    ComPtr<IJSONArray> out = CreateJSONArray();
    JSONSerializerRendix::QueryJSONRelationships(instance_, id, source, out);
    return ToText(out);
  };
  // The catalog identifier is the same however often the class is read.
  const std::string cities = relationships(0);
  // Catalog identifiers are meant to be compared between documents, so a second read must not
  // produce a new one.
  EXPECT_EQ(cities, relationships(0));
  rapidjson::Document parsed;
  parsed.Parse(cities.c_str());
  // The size is checked before the first entry is read, because indexing past the end of a
  // rapidjson array is an assertion failure.
  ASSERT_TRUE(parsed.IsArray() && parsed.Size() == 3) << cities;
  const std::string catalog = parsed[0]["catalogID"].GetString();
  // A GUID in braces: 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(38u, catalog.size());
  EXPECT_EQ('{', catalog.front());
  // The countries layer (1) and the table "Country facts" (2) read the same dataset.
  const std::string geodatabase = R"("cardinality":"ovraRelCardinalityManyToMany","composite":false,"catalogID":")" + catalog + R"("})";
  // One geodatabase class gives two entries because two members of the map, 1 and 2, read the
  // countries dataset. The relate comes after them as id 2, with the label of the forward path as
  // its name and no catalog identifier.
  EXPECT_EQ(R"([{"id":0,"name":"countries","relatedTableId":1,"role":"ovraRelRoleDestination","keyField":"fid",)" + geodatabase +
                R"(,{"id":1,"name":"countries","relatedTableId":2,"role":"ovraRelRoleDestination","keyField":"fid",)" + geodatabase +
                R"(,{"id":2,"name":"Country of the city","relatedTableId":1,"role":"ovraRelRoleOrigin","keyField":"name",)"
                R"("cardinality":"ovraRelCardinalityOneToMany","composite":false}])",
            cities);
  // From the other side the relate keeps id 2 although it is only the second entry, so an id means
  // the same relationship in both documents. The role is turned round and the label of the
  // backward path is used. The relate to the attachment table gives no entry here.
  EXPECT_EQ(R"([{"id":0,"name":"cities","relatedTableId":0,"role":"ovraRelRoleOrigin","keyField":"fid",)" + geodatabase +
                R"(,{"id":2,"name":"Cities","relatedTableId":0,"role":"ovraRelRoleDestination","keyField":"name",)"
                R"("cardinality":"ovraRelCardinalityOneToMany","composite":false}])",
            relationships(1));
}

TEST_F(LayerSchemaJSONTest, OrderByDisplayFieldAndCimVersion) {
  ComPtr<ICIMFeatureLayerDefinition> layer = FromJSON<ICIMFeatureLayerDefinition>(
      R"({"type":"CIMFeatureLayer","orderBy":[{"type":"CIMOrderByInfo","field":"A","ascendingOrder":true},)"
      R"({"type":"CIMOrderByInfo","field":""},{"type":"CIMOrderByInfo","field":"B","ascendingOrder":false}]})");
  ComPtr<IJSONObject> out = CreateJSONObject();
  JSONSerializerRendix::QueryJSONOrderByFields(layer, out);
  // The entry with an empty field name is dropped, the others keep their order, and the flag
  // becomes "asc" or "desc".
  EXPECT_EQ(R"({"orderBy":[{"field":"A","order":"asc"},{"field":"B","order":"desc"}]})", ToText(out));

  ComPtr<ICIMDisplayTableDefinition> described = FromJSON<ICIMDisplayTableDefinition>(
      R"({"type":"CIMFeatureTable","displayField":"C","displayExpressionInfo":)"
      R"({"type":"CIMExpressionInfo","title":"T","expression":"$feature.name"}})");
  ComPtr<IJSONObject> display = CreateJSONObject();
  JSONSerializerRendix::QueryJSONDisplayField(described, Countries(), display);
  // An expression does not replace the stored display field; both are written.
  EXPECT_EQ(R"({"displayFieldExpressionInfo":{"expression":"$feature.name","title":"T"},"displayField":"C"})",
            ToText(display));
  ComPtr<IJSONObject> fallback = CreateJSONObject();
  JSONSerializerRendix::QueryJSONDisplayField(FromJSON<ICIMDisplayTableDefinition>(
                                                  R"({"type":"CIMFeatureTable","displayExpressionInfo":)"
                                                  R"({"type":"CIMExpressionInfo","title":"T","expression":""}})"),
                                              Countries(), fallback);
  // An empty expression counts as none, even with a title. With no display field stored either,
  // the table's default one, name, is used.
  EXPECT_EQ(R"({"displayField":"name"})", ToText(fallback));
  // Of two fields used in an expression the later one is expected: NAME after iso_a3 in the first
  // row, iso_a3 after continent in the second. The field is written in the table's spelling, so
  // NAME gives name. Names inside quoted text, such as pop_est in the second row, do not count,
  // and neither do names the table does not have.
  struct ExpressionCase {
    const wchar_t* expression;
    const char* field;
  } expressions[] = {
      {L"$feature.iso_a3 + ' ' + $feature[\"NAME\"]", "name"},
      {L"[continent] & \" pop_est \" & [iso_a3]", "iso_a3"},
      {L"Upper(gdp_md_est) + $feature.nothing", "gdp_md_est"},
      {L"'no fields here: iso_a3'", "name"},  // nothing used: the default display field
  };
  for (const ExpressionCase& e : expressions) {
    SCOPED_TRACE(ole::ToUtf8(e.expression));
    ComPtr<ICIMExpressionInfo> info = CreateAs<ICIMExpressionInfo>(CLSID_CIMExpressionInfo);
    // The table gets an expression but no display field, so the field in the result can only come
    // from the expression or from the table's default.
    ComPtr<ICIMDisplayTableDefinition> table = CreateAs<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
    ASSERT_TRUE(info && table);
    info->put_Expression(e.expression);
    table->putref_DisplayExpressionInfo(info);
    ComPtr<IJSONObject> parsed = CreateJSONObject();
    JSONSerializerRendix::QueryJSONDisplayField(table, Countries(), parsed);
    const std::string text = ToText(parsed);
    EXPECT_TRUE(StrictJSON(text));
    // Only this member is searched for, so a row does not have to repeat the expression in its
    // escaped form.
    EXPECT_NE(std::string::npos, text.find(std::string(R"("displayField":")") + e.field + "\"")) << text;
  }

  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> version = CreateJSONObject();
  // The old value makes the two outcomes visible: without options the member stays as it is, and
  // with a target version it is replaced and not added a second time.
  version->AddString(BString(L"cimVersion"), BString(L"old"));
  EXPECT_EQ(S_OK, serializer.QueryJSONCimVersion(version));
  EXPECT_EQ(R"({"cimVersion":"old"})", ToText(version));
  ComPtr<IPropertySet> options = CreateAsPropertySet(CLSID_PropertySet);
  Variant target;
  target.vt = VT_BSTR;
  // A VT_BSTR value must be a real BSTR with its length stored in front, so a plain wide literal
  // cannot be assigned here.
  target.bstrVal = SysAllocString(L"3.4.0");
  options->SetProperty(BString(L"TARGETCIMVERSION"), target);
  serializer.SetOptions(options);
  EXPECT_EQ(S_OK, serializer.QueryJSONCimVersion(version));
  EXPECT_EQ(R"({"cimVersion":"3.4.0"})", ToText(version));
  EXPECT_EQ(E_POINTER, serializer.QueryJSONCimVersion(nullptr));
}

}  // namespace
}  // namespace ovra
