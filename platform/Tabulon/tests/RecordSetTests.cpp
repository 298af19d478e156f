// Record sets, their JSON, row count estimates and the geometry writer.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/XMLTypes.h>
#include <Qzbase/Variant.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/JSONConverterGdb.h"
#include "Tabulon/JSONSerializerGdbImpl.h"
#include "Tabulon/QueryFilter.h"
#include "Tabulon/RecordSet.h"
#include "Tabulon/TableChangeValue.h"
#include "TestData.h"
#include <Qzbase/GdalDrivers.h>

namespace {

// Copies the writer's output out of the byte SAFEARRAY that GetBytes puts in the variant. The
// upper bound is inclusive, so an array with bound 10 holds 11 bytes.
std::string Written(IJSONWriter* writer) {
  Variant bytes;
  writer->GetBytes(&bytes);
  void* data = nullptr;
  // The pointer is valid only while the array is locked, so the text is copied before
  // SafeArrayUnaccessData.
  SafeArrayAccessData(bytes.parray, &data);
  // Starting at -1 makes the length zero when no bound can be read.
  LONG upper = -1;
  SafeArrayGetUBound(bytes.parray, 1, &upper);
  std::string text(static_cast<const char*>(data), static_cast<size_t>(upper + 1));
  SafeArrayUnaccessData(bytes.parray);
  return text;
}

// Collects the options in a property set and binds the converter to the writer through Init; an
// empty list leaves the converter with its defaults. EXPECT is used because gtest's ASSERT macros
// return void and do not compile in a function that returns a value.
ComPtr<IJSONConverterGdb> Converter(IJSONWriter* writer, std::initializer_list<std::pair<const wchar_t*, Variant>> options) {
  auto set = Make<IPropertySet>(CLSID_PropertySet);
  for (const auto& [name, value] : options) set->SetProperty(BString(name), value);
  auto converter = Make<IJSONConverterGdb>(tabulon::CLSID_JSONConverterGdb);
  EXPECT_EQ(S_OK, converter->Init(writer, set));
  return converter;
}

// Builds a table from a single integer field, stores one row in it and compares the whole JSON
// text, so the order of the members is checked as well as their values.
TEST(RecordSet, OneRowOfOneFieldAsJSON) {
  auto field = Make<IFieldEdit>(tabulon::CLSID_Field);
  field->put_Name(BString(L"exceedslimit"));
  field->put_AliasName(BString(L"exceedslimit"));
  field->put_Type(tabulon::kFieldInteger);
  auto fields = Make<IFieldsEdit>(tabulon::CLSID_Fields);
  fields->AddField(field.As<IField>());
  auto records = Make<IRecordSetInit>(tabulon::CLSID_RecordSet);
  ComPtr<ITable> table;
  ASSERT_EQ(S_OK, records->CreateTable(fields.As<IFields>(), &table)) << LastError();
  ComPtr<IRow> row;
  table->CreateRow(&row);
  // The position is looked up by name because the table has more fields than the caller gave it.
  LONG index = -1;
  table->FindField(BString(L"exceedslimit"), &index);
  ASSERT_EQ(S_OK, row->put_Value(index, Variant(1L)));
  ASSERT_EQ(S_OK, row->Store()) << LastError();

  auto writer = Make<IJSONWriter>(CLSID_JSONWriter);
  // With a null output the text stays with the writer, where Written fetches it through GetBytes.
  writer->SetOutput(nullptr);
  ASSERT_EQ(S_OK, Converter(writer, {})->WriteRecordSet(records.As<IRecordSet>())) << LastError();
  // The object id field that the table added to the caller's one field is not written.
  EXPECT_EQ("{\"displayFieldName\":\"\",\"fieldAliases\":{\"exceedslimit\":\"exceedslimit\"},"
            "\"fields\":[{\"name\":\"exceedslimit\",\"type\":\"ovraFieldTypeInteger\",\"alias\":\"exceedslimit\"}],"
            "\"features\":[{\"attributes\":{\"exceedslimit\":1}}]}",
            Written(writer));
}

// Fills a record set from a filtered table and writes it twice through the same writer, first with
// shapes and a limit, then without either.
TEST(RecordSet, RowsOfAQueryWithShapesAndALimit) {
  auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
  // Three names against a limit of two: the limit has to cut a row, or the checks on the row count
  // and on the flag below would prove nothing.
  filter->put_WhereClause(BString(L"name IN ('Paris', 'Tokyo', 'Lima')"));
  // The object id is not asked for here, yet the field list below starts with fid.
  filter->put_SubFields(BString(L"name,geom"));
  ComPtr<ITable> cities;
  OpenSample()->OpenTable(BString(L"cities"), &cities);
  auto records = Make<IRecordSetInit>(tabulon::CLSID_RecordSet);
  ASSERT_EQ(S_OK, records->SetSourceTable(cities, filter)) << LastError();

  auto writer = Make<IJSONWriter>(CLSID_JSONWriter);
  writer->SetOutput(nullptr);
  auto converter = Converter(writer, {{L"GeometryPrecision", Variant(1L)}, {L"FeatureLimit", Variant(2L)}});
  ASSERT_EQ(S_OK, converter->WriteRecordSet(records.As<IRecordSet>())) << LastError();
  std::string text = Written(writer);
  // The searched text stops right after 4326, so further members may follow the wkid inside the
  // spatial reference.
  EXPECT_NE(std::string::npos, text.find("\"geometryType\":\"ovraGeometryPoint\",\"spatialReference\":{\"wkid\":4326"));
  // The match ends before the length's value, which is left open.
  EXPECT_NE(std::string::npos, text.find("\"fields\":[{\"name\":\"fid\",\"type\":\"ovraFieldTypeOID\",\"alias\":\"fid\"},"
                                         "{\"name\":\"name\",\"type\":\"ovraFieldTypeString\",\"alias\":\"name\",\"length\":")) << text;
  EXPECT_NE(std::string::npos, text.find("\"geometry\":{\"x\":"));
  // One "attributes" key is written for each feature, so counting the keys counts the rows.
  // Searching on from at + 1 steps past the match just found.
  size_t rows = 0;
  for (size_t at = text.find("\"attributes\""); at != std::string::npos; at = text.find("\"attributes\"", at + 1)) ++rows;
  EXPECT_EQ(2u, rows);  // of three
  // The leading bracket closes the features array, so this also checks that the flag is the last
  // member of the object.
  EXPECT_NE(std::string::npos, text.find("],\"exceededTransferLimit\":true}"));

  // Without shapes and without spatial references.
  writer->SetOutput(nullptr);
  // The options come from a new property set, so the precision and the limit of the first run no
  // longer apply. The earlier text held "geometry" members; finding none now also shows that
  // SetOutput began an empty output.
  converter = Converter(writer, {{L"WriteGeometry", Variant(false)}});
  converter->WriteRecordSet(records.As<IRecordSet>());
  text = Written(writer);
  // The lower-case search covers both the geometryType member and the geometry of the rows.
  EXPECT_EQ(std::string::npos, text.find("geometry"));
  EXPECT_EQ(std::string::npos, text.find("exceededTransferLimit"));
}

// A record set keeps the layer's object ids in the query's order: against OGR's SQL on the
// GeoPackage, with and without an order-by clause.
TEST(RecordSet, KeepsTheObjectIdsInTheQueryOrder) {
  // Pairs the clause given to the query filter with the ordering used in OGR's SQL. The second
  // case adds fid on the OGR side only: countries with equal pop_est are then expected in
  // ascending id order, which makes the wanted list unambiguous. A null orderBy selects the path
  // without SQL.
  struct Case {
    const wchar_t* postfix;
    const char* orderBy;
  } cases[] = {{L"ORDER BY name DESC", "name DESC"}, {L"ORDER BY pop_est", "pop_est, fid"}, {L"", nullptr}};
  QzRegisterGdalDrivers();
  GDALDatasetUniquePtr ogr(GDALDataset::Open(SamplePath().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(ogr);
  for (const Case& c : cases) {
    // Without an order, the data source's own order.
    const std::string sql = std::string("SELECT fid, name FROM countries WHERE continent = 'Europe'") +
                            (c.orderBy ? std::string(" ORDER BY ") + c.orderBy : "");
    // The two sources differ in ownership: a layer from ExecuteSQL has to be handed back with
    // ReleaseResultSet, while one from GetLayerByName belongs to the dataset and must not be
    // released.
    OGRLayer* expected = c.orderBy ? ogr->ExecuteSQL(sql.c_str(), nullptr, nullptr) : ogr->GetLayerByName("countries");
    ASSERT_TRUE(expected) << sql;
    // The layer is read without SQL here, so the attribute filter takes the place of the WHERE
    // clause.
    if (!c.orderBy) expected->SetAttributeFilter("continent = 'Europe'");
    std::vector<std::pair<LONGLONG, std::string>> want;
    for (auto& f : *expected) want.emplace_back(f->GetFID(), f->GetFieldAsString("name"));
    // The rows are already copied into want; the result layer must not be used after this call.
    if (c.orderBy) ogr->ReleaseResultSet(expected);
    // Two empty lists would compare equal, so a query that finds too little has to stop the test
    // here.
    ASSERT_GT(want.size(), 10u);

    auto filter = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
    filter->put_WhereClause(BString(L"continent = 'Europe'"));
    // Only the name is requested, but the lambda below expects a fid field too: the record set
    // adds the object id by itself.
    filter->put_SubFields(BString(L"name"));
    filter.As<IQueryFilterDefinition>()->put_PostfixClause(BString(c.postfix));
    auto records = Make<IRecordSetInit>(tabulon::CLSID_RecordSet);
    ASSERT_EQ(S_OK, records->SetSourceTable(OpenCountries(), filter)) << LastError();
    ComPtr<ITable> table;
    ASSERT_EQ(S_OK, records.As<IRecordSet>()->get_Table(&table));
    // Reads all rows in cursor order as pairs of id and name, and checks on the way that get_OID
    // agrees with the value in the fid column. It serves both the original table and the copy read
    // from XML.
    auto rowsOf = [](ITable* rows) {
      LONG name = -1, oidField = -1;
      rows->FindField(BString(L"name"), &name);
      rows->FindField(BString(L"fid"), &oidField);
      EXPECT_GE(name, 0);
      EXPECT_GE(oidField, 0);
      ComPtr<ICursor> cursor;
      EXPECT_EQ(S_OK, rows->Search(nullptr, VARIANT_FALSE, &cursor)) << LastError();
      std::vector<std::pair<LONGLONG, std::string>> got;
      ComPtr<IRow> row;
      // If Search fails the cursor stays null and an empty list is returned, so the comparison
      // fails instead of the test crashing.
      while (cursor && cursor->NextRow(&row) == S_OK) {
        LONGLONG oid = -1;
        row->get_OID(&oid);
        Variant value, id;
        row->get_Value(name, &value);
        row->get_Value(oidField, &id);
        // The id may arrive as a 64-bit or as a 32-bit integer, and the union member that is read
        // has to match vt.
        EXPECT_EQ(oid, id.vt == VT_I8 ? id.llVal : id.lVal);
        got.emplace_back(oid, ole::ToUtf8(value.ToString()));
      }
      return got;
    };
    // Vector equality compares position by position, so a right set of rows in the wrong order
    // fails as well.
    EXPECT_EQ(want, rowsOf(table)) << sql;
    // Its XML reads back into the same ids in the same order.
    QzXmlNode element = QzXmlMakeNode(L"Result");
    // The round trip goes through the generic object functions, which hand back an IUnknown; the
    // record set interface is then queried from it.
    ASSERT_EQ(S_OK, QzXmlWriteObject(records.get(), L"RecordSet", &element));
    ComPtr<IUnknown> back;
    ASSERT_EQ(S_OK, QzXmlReadObject(element, L"RecordSet", &back)) << LastError();
    ComPtr<ITable> backTable;
    ASSERT_EQ(S_OK, back.As<IRecordSet>()->get_Table(&backTable));
    EXPECT_EQ(want, rowsOf(backTable)) << sql;

    // Ordered again by id, the copy gives the ids in OGR's id order.
    auto byId = Make<IQueryFilter>(tabulon::CLSID_QueryFilter);
    // No where clause is set: the search reorders the rows already in the record set.
    byId.As<IQueryFilterDefinition>()->put_PostfixClause(BString(L"ORDER BY fid DESC"));
    ComPtr<ICursor> cursor;
    ASSERT_EQ(S_OK, table->Search(byId, VARIANT_FALSE, &cursor)) << LastError();
    // The loop below appends a zero for each row and lets get_OID overwrite it in place.
    std::vector<LONGLONG> ids;
    ComPtr<IRow> row;
    while (cursor->NextRow(&row) == S_OK) ids.push_back(0), row->get_OID(&ids.back());
    std::vector<LONGLONG> wantIds;
    for (const auto& w : want) wantIds.push_back(w.first);
    // Sorting through reverse iterators gives descending order: 3, 9, 5 becomes 9, 5, 3.
    std::sort(wantIds.rbegin(), wantIds.rend());
    EXPECT_EQ(wantIds, ids);
  }
}

// Covers geometry as a named member with and without its spatial reference, the failure of a
// converter that was never given a writer, and the number of decimals derived from an offset.
TEST(GeometryWriter, NamedMembersWithOrWithoutSpatialReference) {
  auto geometryConverter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  ComPtr<IGeometry> point;
  geometryConverter->ReadGeometryText(BString(L"{\"x\":1.234,\"y\":5.678,\"spatialReference\":{\"wkid\":4326}}"), &point);
  for (bool skip : {false, true}) {
    auto writer = Make<IJSONWriter>(CLSID_JSONWriter);
    writer->SetOutput(nullptr);
    auto converter = Converter(writer, {{L"SkipSpatialRef", Variant(skip)}, {L"GeometryPrecision", Variant(2L)}});
    // WriteGeometry writes a name and a value, which is valid JSON only inside an open object.
    writer->StartObject(nullptr);
    ASSERT_EQ(S_OK, converter->WriteGeometry(BString(L"geometry"), point));
    writer->EndObject();
    // A precision of 2 rounds rather than cuts: 5.678 becomes 5.68 and 1.234 becomes 1.23.
    EXPECT_EQ(skip ? "{\"geometry\":{\"x\":1.23,\"y\":5.68}}" : "{\"geometry\":{\"x\":1.23,\"y\":5.68,\"spatialReference\":{\"wkid\":4326}}}",
              Written(writer));
  }
  // Init was not called on this one, so it has no writer and reports E_FAIL.
  auto unbound = Make<IJSONConverterGdb>(tabulon::CLSID_JSONConverterGdb);
  EXPECT_EQ(E_FAIL, unbound->WriteGeometry(BString(L"g"), point));

  // The digits are the fewest decimals whose step is no larger than the offset. For 0.0025 a step
  // of 0.01 is too coarse and 0.001 fits, which gives 3; for 10 whole units are fine already,
  // which gives 0. Zero and negative offsets give -1 instead of a number of decimals.
  struct Case {
    double offset;
    LONG digits;
  } cases[] = {{0, -1}, {-5, -1}, {10, 0}, {1, 0}, {0.5, 1}, {0.1, 1}, {0.001, 3}, {0.0025, 3}};
  for (const Case& c : cases) EXPECT_EQ(c.digits, JSONSerializerGdbImpl::GetPrecisionFromMaxAllowableOffset(c.offset)) << c.offset;
}

TEST(RowCountEstimate, FromTheDataSource) {
  auto countries = OpenCountries();
  // As gives null when the table lacks the interface, hence the check before use.
  auto estimate = countries.As<IRowCountEstimate>();
  ASSERT_TRUE(estimate);
  LONGLONG count = 0;
  ASSERT_EQ(S_OK, estimate->get_RowCountEstimate(&count));
  EXPECT_EQ(177, count);
}

}  // namespace

namespace {

// The change value of a GeoPackage table: stable while nothing changes, different after an
// edit, E_INVALIDARG for other kinds.
TEST(TableChangeValue, ChangesWithEveryEdit) {
  // The test edits its data, so it works on a copy and leaves the sample as the other tests expect
  // it. The process id in the name keeps test processes that run at the same time apart.
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() / ("tabulon_change_" + std::to_string(getpid()) + ".gpkg");
  std::filesystem::copy_file(SamplePath(), copy, std::filesystem::copy_options::overwrite_existing);
  // Opens the workspace and the table afresh on each call and lets go of them on return, so
  // successive values do not come from one table object held open. Any step that fails leaves the
  // result at 0.
  auto valueOf = [&] {
    auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
    ComPtr<IWorkspace> ws;
    ComPtr<ITable> table;
    LONG value = 0;
    if (SUCCEEDED(factory->OpenFromFile(BString(copy.wstring()), &ws)) &&
        SUCCEEDED(ws->OpenTable(BString(L"countries"), &table)))
      if (auto changes = table.As<ITableChangeValue>()) changes->GetChangeValue(2, &value);
    return value;
  };
  const LONG before = valueOf();
  // Zero is what a failed read returns. Without this check two failures would pass as a stable
  // value.
  EXPECT_NE(0, before);
  EXPECT_EQ(before, valueOf());
  {
    // The dataset is closed at the end of this block, which finishes the write before the value is
    // read again.
    GDALDatasetUniquePtr ds(GDALDataset::Open(copy.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE));
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->GetLayerByName("countries");
    ASSERT_TRUE(layer);
    std::unique_ptr<OGRFeature> feature(layer->GetNextFeature());
    ASSERT_TRUE(feature);
    // SetField changes just the feature in memory; SetFeature writes it to the table.
    feature->SetField("name", "Renamed");
    ASSERT_EQ(OGRERR_NONE, layer->SetFeature(feature.get()));
  }
  EXPECT_NE(before, valueOf());
  LONG value = 0;
  // The kind is the first argument: 2 was accepted above, 1 is refused even though the table
  // supports the interface.
  EXPECT_EQ(E_INVALIDARG, OpenCountries().As<ITableChangeValue>()->GetChangeValue(1, &value));
  std::filesystem::remove(copy);
}

}  // namespace
