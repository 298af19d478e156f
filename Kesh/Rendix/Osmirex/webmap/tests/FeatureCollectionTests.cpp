// Feature collection layers: schema and feature classes, features and symbol overrides, the
// import into memory and into a "GDBPath" GeoPackage.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gdal.h>
#include <ogr_api.h>

#include <Formix/GeometryTypes.h>

#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/LayerUtil.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>
#include <Tabulon/AnnotationClass.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/FileGeodatabaseFactory.h>
#include <Tabulon/Workspace.h>

#include "TestSupport.h"
#include "WebMapTestSupport.h"
#include "webmap/FeatureCollectionFeatures.h"
#include "webmap/FeatureCollectionImport.h"
#include "webmap/FeatureCollectionSchema.h"

namespace {

using namespace webmaptest;
using Kesh::JSONWrapper::JSONObj;
namespace WebMapConstants = Kesh::WebMapConstants;

// The JSON of these tests is put together as UTF-8 text, while the parser and the interfaces under
// test take wide strings, so the text is converted here on its way in.
std::wstring W(const std::string& text) { return ole::FromUtf8(text); }

// Symbols of the tests: squares of one colour each.
std::string Marker(int r, int g, int b, int size = 10) {
  // Equal arguments give identical JSON. The tests rely on that to say "the same symbol": two
  // features given Marker(200, 0, 0) share one override, and Marker(20, 20, 20) is the symbol
  // UniqueValues gives its second value.
  return R"({"type":"ovraSMS","style":"ovraSMSSquare","size":)" + std::to_string(size) + R"(,"color":[)" + std::to_string(r) +
         "," + std::to_string(g) + "," + std::to_string(b) + R"(,255]})";
}
// Both optional parts are pasted in as raw JSON and must bring their own leading comma.
// `attributes` lands inside the attributes object, after OBJECTID; `extra` lands after that object
// is closed, as a member of the feature itself, which is where a "symbol" belongs. Swapping them
// still gives valid JSON, but the symbol would then be read as an attribute.
std::string Point(int oid, double x, double y, const std::string& extra = "", const std::string& attributes = "") {
  return R"({"geometry":{"x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) + R"(},"attributes":{"OBJECTID":)" +
         std::to_string(oid) + attributes + "}" + extra + "}";
}

// An inner layer of points with the renderer JSON and the features.
std::string PointLayer(const std::string& renderer, const std::vector<std::string>& features,
                       const std::string& fields = R"([{"name":"OBJECTID","type":"ovraFieldTypeOID"},
                         {"name":"kind","type":"ovraFieldTypeInteger"},{"name":"TITLE","type":"ovraFieldTypeString"}])",
                       const std::string& extraDefinition = "") {
  // The features keep the order of the vector. Tests that compare stored rows or name a feature by
  // its position depend on this.
  std::string list;
  for (const auto& f : features) list += (list.empty() ? "" : ",") + f;
  // An empty renderer leaves "drawingInfo" out altogether rather than writing an empty one.
  // `extraDefinition` goes into the layer definition, not beside it, and needs its own leading
  // comma, as in `,"name":"Cities"`.
  return R"({"layerDefinition":{"geometryType":"ovraGeometryPoint","fields":)" + fields +
         (renderer.empty() ? "" : R"(,"drawingInfo":{"renderer":)" + renderer + "}") + extraDefinition +
         R"(},"featureSet":{"geometryType":"ovraGeometryPoint","spatialReference":{"wkid":4326},"features":[)" + list + "]}}";
}

// `strings` decides whether the class values are written as JSON strings or as bare numbers, so it
// has to agree with the type of the field the renderer names. The label is a string either way.
std::string UniqueValues(const std::string& field, const std::vector<std::string>& values, bool strings) {
  std::string infos;
  // The grey level tells the classes apart: the values "0", "1", "2" get shades 10, 20 and 30.
  // SymbolOfARendererClassTakesItsValue counts on value 1 having shade 20, so a change to the
  // start or the step must be carried over there.
  int shade = 10;
  for (const auto& v : values) {
    infos += (infos.empty() ? "" : ",") + std::string(R"({"value":)") + (strings ? "\"" + v + "\"" : v) + R"(,"label":")" + v +
             R"(","symbol":)" + Marker(shade, shade, shade) + "}";
    shade += 10;
  }
  return R"({"type":"uniqueValue","field1":")" + field + R"(","uniqueValueInfos":[)" + infos + "]}";
}

// Fixture with a converter and the helpers that read an imported document back. Each test gets a
// fresh converter, so its message list, settings and layer registry start anew; inside a test that
// loops over cases they pile up, unless the loop makes a Converter of its own.
class FeatureCollection : public ::testing::Test {
 protected:
  // The wrapper is built from a raw pointer, so the parsed object is kept in `held_` until the
  // fixture goes. A caller can therefore hold the returned JSONObj for the whole test, whatever
  // else is parsed in between.
  JSONObj Json(const std::string& text) {
    held_.push_back(ParseObject(W(text).c_str()));
    return JSONObj(held_.back().get());
  }
  // To be called before the workspace is opened or a layer is imported, as the path decides where
  // the classes go. The assertions leave this helper and not the calling test, which runs on with
  // the failure recorded.
  void SetGdbPath(const std::filesystem::path& path) {
    ComPtr<IPropertySet> settings = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
    ASSERT_TRUE(settings);
    settings->SetProperty(BString(L"gdbPath"), Variant(path.wstring().c_str()));
    ASSERT_EQ(converter_.converter->put_Settings(settings.get()), S_OK);
  }
  // The first layer of a document, and the layer definitions it holds.
  static ComPtr<ICIMLayerDefinition> Main(ICIMLayerDocument* document) {
    // A document names its layers by URI and keeps the definitions in a separate array, so the
    // first URI is looked up there. A document without layers gives null.
    SAFEARRAY* raw = nullptr;
    document->get_Layers(&raw);
    const auto uris = Kesh::TextsOf(raw);
    ComPtr<IArrayOfCIMDefinition> definitions;
    document->get_LayerDefinitions(&definitions);
    return uris.empty() ? nullptr : Kesh::LayerUtil::FindLayerDefinition(uris[0].c_str(), definitions.get());
  }
  // `index` counts in the group's own URI order, which for a collection of several inner layers is
  // the reverse of the JSON order. An index past the end gives null, so callers can assert on the
  // result.
  static ComPtr<ICIMLayerDefinition> Member(ICIMLayerDocument* document, size_t index) {
    auto uris = Kesh::LayerUtil::GetGroupLayerURIs(Main(document).get());
    ComPtr<IArrayOfCIMDefinition> definitions;
    document->get_LayerDefinitions(&definitions);
    return index < uris.size() ? Kesh::LayerUtil::FindLayerDefinition(uris[index].c_str(), definitions.get()) : nullptr;
  }
  // Gives null for a layer that is no feature layer. Annotation layers are among those; their data
  // are reached through AnnotationData instead.
  static ComPtr<ICIMDisplayTableDefinition> TableOf(ICIMLayerDefinition* layer) {
    ComPtr<ICIMDisplayTableDefinition> table;
    if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(layer)) feature->get_FeatureTable(&table);
    return table;
  }
  // A missing connection is recorded as a failure and null is returned, because a fatal assertion
  // cannot be used in a function that returns a value. Values and FieldNames accept the null and
  // return empty lists, so the test goes on to a failed comparison instead of a crash.
  static ComPtr<ITable> DataOf(ICIMLayerDefinition* layer) {
    ComPtr<ICIMDataConnection> connection;
    if (auto table = TableOf(layer)) table->get_DataConnection(&connection);
    ComPtr<ITable> data;
    EXPECT_TRUE(connection);
    if (connection) {
      EXPECT_EQ(Kesh::GetTableFromDataConnection(connection.get(), &data), S_OK);
    }
    return data;
  }
  // Empty text is the answer both for a layer without a definition expression and for one without
  // a feature table.
  static std::wstring Expression(ICIMLayerDefinition* layer) {
    BString text;
    if (auto table = TableOf(layer)) table->get_DefinitionExpression(text.Out());
    return text.str();
  }
  // A null table, or one whose fields cannot be read, leaves the count at 0 and gives an empty
  // list.
  static std::vector<std::wstring> FieldNames(ITable* table) {
    std::vector<std::wstring> names;
    ComPtr<IFields> fields;
    LONG count = 0;
    if (table && SUCCEEDED(table->get_Fields(&fields))) fields->get_FieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IField> field;
      BString name;
      fields->get_Field(i, &field);
      field->get_Name(name.Out());
      names.push_back(name.str());
    }
    return names;
  }
  // The values of `field` in object id order.
  static std::vector<std::wstring> Values(ITable* table, const wchar_t* field) {
    // The search has no filter, so the list holds one entry for each row of the class, including
    // rows that a layer's definition expression would hide. An unknown field also gives an empty
    // list, which looks the same as a class without rows.
    std::vector<std::wstring> values;
    ComPtr<ICursor> cursor;
    LONG index = -1;
    if (!table || FAILED(table->FindField(BString(field), &index)) || FAILED(table->Search(nullptr, VARIANT_FALSE, &cursor)))
      return values;
    ComPtr<IRow> row;
    while (cursor->NextRow(&row) == S_OK && row) {
      Variant value;
      row->get_Value(index, &value);
      Variant text;
      // Values of all types are compared as text: an integer 3 becomes "3". A null or empty value
      // becomes "<null>", which keeps it apart from an empty string, and a value that does not
      // convert becomes "?".
      values.push_back(value.vt == VT_NULL || value.vt == VT_EMPTY ? L"<null>"
                       : SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR)) ? std::wstring(text.bstrVal)
                                                                                : L"?");
      // Lets go of the row before the cursor writes the next one into the same pointer.
      row = nullptr;
    }
    return values;
  }
  // Reads the first group, and of each class its label and the first field value of its first
  // value. That is enough for renderers on a single field. A renderer of another kind gives an
  // empty list.
  static std::vector<std::pair<std::wstring, std::wstring>> ClassValuesAndLabels(ICIMLayerDefinition* layer) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    ComPtr<ICIMRenderer> renderer;
    Kesh::As<ICIMGeoFeatureLayerDefinition>(layer)->get_Renderer(&renderer);
    auto uv = Kesh::As<ICIMUniqueValueRenderer>(renderer.get());
    if (!uv) return out;
    ComPtr<IArrayOfCIMUniqueValueGroup> groups;
    uv->get_Groups(&groups);
    ComPtr<ICIMUniqueValueGroup> group;
    groups->get_Item(0, &group);
    ComPtr<IArrayOfCIMUniqueValueClass> classes;
    group->get_Classes(&classes);
    LONG count = 0;
    classes->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMUniqueValueClass> c;
      classes->get_Item(i, &c);
      BString label;
      c->get_Label(label.Out());
      ComPtr<IArrayOfCIMUniqueValue> values;
      c->get_Values(&values);
      ComPtr<ICIMUniqueValue> value;
      values->get_Item(0, &value);
      SAFEARRAY* raw = nullptr;
      value->get_FieldValues(&raw);
      // at(0) throws when a class value holds no field values, so the test fails there instead of
      // reading past the end.
      out.emplace_back(Kesh::TextsOf(raw).at(0), label.str());
    }
    return out;
  }
  // Matches any part of a message's text, so a test can look for the stable piece and leave out
  // the detail that follows it.
  bool HasMessage(const std::wstring& part) const {
    for (const auto& m : converter_->Messages())
      if (m.text.str().find(part) != std::wstring::npos) return true;
    return false;
  }

  Converter converter_;
  // The JSON objects handed out by Json, alive as long as the fixture.
  std::vector<ComPtr<IJSONObject>> held_;
};

// --- schema ---------------------------------------------------------------------------------

TEST_F(FeatureCollection, SchemaFilterKeepsEditableJSONFieldsAndRendererFields) {
  // The literal needs the J delimiter because the field name "_Area(SHAPE)" contains a closing
  // parenthesis followed by a quote, which would end a plain raw string. Of the two fields marked
  // not editable, "locked" is dropped while "kept" stays, since the renderer names it as field2.
  // The second object id field "fid2" and the two fields derived from the shape are dropped as
  // well.
  const std::string fields = R"J([{"name":"OBJECTID","type":"ovraFieldTypeInteger"},{"name":"fid2","type":"ovraFieldTypeOID"},
    {"name":"objectid_x","type":"ovraFieldTypeString","length":50},{"name":"locked","type":"ovraFieldTypeString","editable":false},
    {"name":"kept","type":"ovraFieldTypeInteger","editable":false},{"name":"SHAPE_Length","type":"ovraFieldTypeDouble"},
    {"name":"_Area(SHAPE)","type":"ovraFieldTypeDouble"},{"name":"select","type":"ovraFieldTypeString"}])J";
  const std::string renderer = R"({"type":"uniqueValue","field1":"objectid_x","field2":"kept","uniqueValueInfos":[]})";
  // Filled while the feature class is made: which field carries the symbol, whether symbol ids are
  // numbers, and which fields got another name. The assertions at the end of the test read it
  // back.
  ovra::FeatureCollectionImportContext context;
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(ovra::OpenFeatureCollectionWorkspace(*converter_.object, std::addressof(workspace)), S_OK);
  auto featureClass = ovra::CreateFeatureCollectionFeatureClass(*converter_.object,
                                                                Json(PointLayer(renderer, {Point(1, 0, 0)}, fields)), context,
                                                                workspace.get());
  ASSERT_TRUE(featureClass);
  auto table = Kesh::As<ITable>(featureClass.get());
  // The data source keeps the shape last.
  const std::vector<std::wstring> expected = {L"OBJECTID", L"objectid_x", L"kept", L"select_", L"SHAPE"};
  EXPECT_EQ(FieldNames(table.get()), expected);
  // A string field takes the minimum length, whatever the JSON says.
  ComPtr<IFields> schema;
  table->get_Fields(&schema);
  ComPtr<IField> text;
  // Index 1 is "objectid_x" in the order checked above. Its declared length of 50 lies below the
  // minimum and is raised; a declared length above the minimum is kept, as
  // StringFieldsFitTheirLongestValue shows.
  schema->get_Field(1, &text);
  LONG length = 0;
  text->get_Length(&length);
  EXPECT_EQ(length, WebMapConstants::c_minimumStringFieldLength);
  // The context records field1 alone, although field2 also had a say in which fields were kept.
  EXPECT_EQ(context.rendererField, L"objectid_x");
  // True although "objectid_x" is a string field, so the flag does not follow from the field's
  // type alone. The renderer here has an empty list of values.
  EXPECT_TRUE(context.numericSymbolIds);
  // "select", an SQL keyword, is stored as "select_". The pair keeps the JSON name beside the
  // stored one, so that an attribute can still be matched to its column; fields that keep their
  // name are not listed.
  ASSERT_EQ(context.fieldRenames.size(), 1u);
  EXPECT_EQ(context.fieldRenames[0], std::make_pair(std::wstring(L"select"), std::wstring(L"select_")));
}

// A simple renderer has no field1 to hold a symbol's value, so a string field of length 20 is
// added behind the JSON's own fields. The class stores it under the name the checker made valid,
// with "F" in front, while the context keeps the name as it was before the check.
TEST_F(FeatureCollection, RendererWithoutField1AddsTheSymbolIdField) {
  ovra::FeatureCollectionImportContext context;
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(ovra::OpenFeatureCollectionWorkspace(*converter_.object, std::addressof(workspace)), S_OK);
  auto featureClass = ovra::CreateFeatureCollectionFeatureClass(
      *converter_.object, Json(PointLayer(R"({"type":"simple","symbol":)" + Marker(1, 2, 3) + "}", {Point(1, 0, 0)})), context,
      workspace.get());
  ASSERT_TRUE(featureClass);
  // The field checker gives names that start with a letter.
  auto names = FieldNames(Kesh::As<ITable>(featureClass.get()).get());
  const std::vector<std::wstring> expected = {L"OBJECTID", L"kind", L"TITLE",
                                              std::wstring(L"F") + WebMapConstants::c_symbolIDFieldName, L"SHAPE"};
  EXPECT_EQ(names, expected);
  ComPtr<IField> symbolId;
  LONG length = 0;
  ComPtr<IFields> fields;
  Kesh::As<ITable>(featureClass.get())->get_Fields(&fields);
  // Index 3 is the added field: OBJECTID, kind and TITLE come before it and SHAPE after it.
  fields->get_Field(3, &symbolId);
  symbolId->get_Length(&length);
  EXPECT_EQ(length, 20);
  EXPECT_EQ(context.rendererField, WebMapConstants::c_symbolIDFieldName);
  EXPECT_FALSE(context.numericSymbolIds);
}

TEST_F(FeatureCollection, FieldsThatDoNotConvertMakeNoFeatureClassAndAnError) {
  ovra::FeatureCollectionImportContext context;
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(ovra::OpenFeatureCollectionWorkspace(*converter_.object, std::addressof(workspace)), S_OK);
  // Three ways for the fields to fail: a type that does not exist, the same name twice, and an
  // entry that is a number instead of an object.
  for (const char* fields : {R"([{"name":"a","type":"ovraFieldTypeNothing"}])", R"([{"name":"a","type":"ovraFieldTypeInteger"},
                             {"name":"a","type":"ovraFieldTypeInteger"}])", R"([7])"}) {
    SCOPED_TRACE(fields);
    // The cases share one converter, so the messages are counted from here. Each failure must add
    // exactly one, and it must be an error.
    const size_t before = converter_->Messages().size();
    EXPECT_FALSE(ovra::CreateFeatureCollectionFeatureClass(*converter_.object, Json(PointLayer("", {Point(1, 0, 0)}, fields)),
                                                           context, workspace.get()));
    ASSERT_EQ(converter_->Messages().size(), before + 1);
    EXPECT_EQ(converter_->Messages().back().type, ovra::kConverterError);
  }
}

// The layer is called "Cities", yet in memory that name is not used. The in-memory workspace is
// shared between converters, so two imports of the same layer must not end up with the same table
// name; asking twice for one layer shows that they do not.
TEST_F(FeatureCollection, InMemoryNamesAreFreshGuids) {
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(ovra::OpenFeatureCollectionWorkspace(*converter_.object, std::addressof(workspace)), S_OK);
  auto checker = ovra::CreateFieldChecker();
  const JSONObj layer = Json(PointLayer("", {Point(1, 0, 0)}, "[]", R"(,"name":"Cities")"));
  const std::wstring a = ovra::MakeFeatureCollectionTableName(layer, checker.get(), workspace.get());
  const std::wstring b = ovra::MakeFeatureCollectionTableName(layer, checker.get(), workspace.get());
  // 32 hex digits, prefixed with a letter when they begin with a digit.
  EXPECT_TRUE(a.size() == 32u || (a.size() == 33u && a[0] == L'T')) << ole::ToUtf8(a);
  EXPECT_NE(a, b);
}

TEST_F(FeatureCollection, GeodatabaseNamesCountOnPastTakenOnes) {
  ovra::test::TempDir dir;
  SetGdbPath(dir.Path() / "local.gpkg");
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(ovra::OpenFeatureCollectionWorkspace(*converter_.object, std::addressof(workspace)), S_OK);
  auto checker = ovra::CreateFieldChecker();
  // The checker is tied to the GeoPackage workspace, so that names are validated against the place
  // where the classes will be stored.
  checker->putref_ValidateWorkspace(workspace.get());
  const JSONObj unnamed = Json(PointLayer("", {Point(1, 0, 0)}, "[]"));
  std::vector<std::wstring> names;
  // Each name is taken by making its class before the next one is asked for, which is what moves
  // the count on. Ten rounds reach a suffix of two digits: Points, Points_2, Points_3 and so on to
  // Points_10. There is no Points_1.
  for (int i = 0; i < 10; ++i) {
    names.push_back(ovra::MakeFeatureCollectionTableName(unnamed, checker.get(), workspace.get()));
    ComPtr<IFeatureClass> made;
    ASSERT_EQ(workspace->CreateFeatureClass(BString(names.back().c_str()), nullptr, 1, nullptr, &made), S_OK);
  }
  EXPECT_EQ(names[0], L"Points");
  EXPECT_EQ(names[1], L"Points_2");
  EXPECT_EQ(names[2], L"Points_3");
  EXPECT_EQ(names[9], L"Points_10");
  // The count belongs to the base name: with ten "Points" classes in the workspace the first line
  // layer is still plain "Lines".
  const JSONObj line = Json(R"({"layerDefinition":{"geometryType":"ovraGeometryPolyline"}})");
  EXPECT_EQ(ovra::MakeFeatureCollectionTableName(line, checker.get(), workspace.get()), L"Lines");
  // A multipoint layer without a name has no default to fall back on, and the result is empty. A
  // caller must be ready for that.
  const JSONObj multipoint = Json(R"({"layerDefinition":{"geometryType":"ovraGeometryMultipoint"}})");
  EXPECT_EQ(ovra::MakeFeatureCollectionTableName(multipoint, checker.get(), workspace.get()), L"");
}

// One flag in the layer definition is enough to keep the geometry out of it. With "hasZ" true
// there and "hasM" true on the geometry, the result is heights without measures; even "hasM" false
// in the definition hides the geometry's "hasZ". The geometry counts when the definition has
// neither flag. The members "x0" and "x1" are fillers that keep the assembled JSON valid.
TEST_F(FeatureCollection, HeightsAndMeasuresComeFromTheDefinitionFirst) {
  struct Case {
    const char* definition;
    const char* geometry;
    bool z, m;
  } cases[] = {
      {R"("hasZ":true)", R"("hasM":true)", true, false},
      {R"("hasM":false)", R"("hasZ":true)", false, false},
      {R"("x0":1)", R"("hasZ":true,"hasM":true)", true, true},
      {R"("x0":1)", R"("x1":1)", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.definition);
    const std::string json = std::string(R"({"layerDefinition":{)") + c.definition +
                             R"(},"featureSet":{"features":[{"geometry":{"x":1,"y":2,)" + c.geometry + "}}]}}";
    // Both start as true so that a result of false has to be written by the call and cannot be
    // left over.
    bool z = true, m = true;
    ovra::ReadFeatureCollectionZM(Json(json), &z, &m);
    EXPECT_EQ(z, c.z);
    EXPECT_EQ(m, c.m);
  }
}

// --- features and symbol overrides ------------------------------------------------------------

struct OverrideCase {
  const char* name;
  // Whether the "kind" field, its attribute values and the renderer's class values are all strings
  // or all integers.
  bool strings;
  // What the "kind" column holds after the import, one entry for each of the four features in
  // object id order.
  std::vector<std::wstring> expectedValues;
  // Value and label of the classes expected behind the renderer's own three.
  std::vector<std::pair<std::wstring, std::wstring>> appended;
};

TEST_F(FeatureCollection, OwnSymbolsABAOnIntegerAndStringFields) {
  // Features 1 and 3 share symbol A, feature 2 has B and feature 4 has none. On an integer field
  // the symbols take the next free numbers after 0, 1 and 2: A becomes 3, B becomes 4, feature 3
  // reuses 3, and feature 4 keeps its own 1. The label is the TITLE of the first feature with that
  // symbol, hence "first A" and not "second A". On a string field the values are made-up names,
  // and the label repeats the value.
  const OverrideCase cases[] = {
      {"integer", false, {L"3", L"4", L"3", L"1"}, {{L"3", L"first A"}, {L"4", L"the B"}}},
      {"string", true,
       {L"symbolOverride1", L"symbolOverride2", L"symbolOverride1", L"1"},
       {{L"symbolOverride1", L"symbolOverride1"}, {L"symbolOverride2", L"symbolOverride2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The attribute is quoted for the string case so that it has the same type as the field and
    // the renderer's values.
    const std::string kind = c.strings ? R"("kind":"1")" : R"("kind":1)";
    const std::string fields = std::string(R"([{"name":"OBJECTID","type":"ovraFieldTypeOID"},{"name":"kind","type":")") +
                               (c.strings ? "ovraFieldTypeString" : "ovraFieldTypeInteger") +
                               R"("},{"name":"TITLE","type":"ovraFieldTypeString"}])";
    const std::string a = R"(,"symbol":)" + Marker(200, 0, 0), b = R"(,"symbol":)" + Marker(0, 200, 0);
    const JSONObj layer = Json(PointLayer(UniqueValues("kind", {"0", "1", "2"}, c.strings),
                                          {Point(1, 0, 0, a, "," + kind + R"(,"TITLE":"first A")"),
                                           Point(2, 1, 1, b, "," + kind + R"(,"TITLE":"the B")"),
                                           Point(3, 2, 2, a, "," + kind + R"(,"TITLE":"second A")"),
                                           Point(4, 3, 3, "", "," + kind)},
                                          fields));
    auto document = ovra::ImportFeatureCollectionLayer(*converter_.object, layer);
    ASSERT_TRUE(document);
    auto main = Main(document.get());
    ASSERT_TRUE(Kesh::As<ICIMFeatureLayerDefinition>(main.get())) << "a unique value renderer gives one layer";
    EXPECT_EQ(Values(DataOf(main.get()).get(), L"kind"), c.expectedValues);
    auto classes = ClassValuesAndLabels(main.get());
    // Three classes of the renderer and two added ones. It has to be a fatal assertion, since the
    // next line steps three entries into the list.
    ASSERT_EQ(classes.size(), 5u);
    EXPECT_EQ(std::vector(classes.begin() + 3, classes.end()), c.appended);
  }
}

TEST_F(FeatureCollection, SymbolOfARendererClassTakesItsValue) {
  const std::string same = R"(,"symbol":)" + Marker(20, 20, 20);  // the class of value 1
  // The stored 7 matches no class and gives way to 1, the value of the class that already draws
  // this symbol. No class is added, so the renderer keeps its three.
  const JSONObj layer = Json(PointLayer(UniqueValues("kind", {"0", "1", "2"}, false),
                                        {Point(1, 0, 0, same, R"(,"kind":7)")}));
  auto document = ovra::ImportFeatureCollectionLayer(*converter_.object, layer);
  ASSERT_TRUE(document);
  auto main = Main(document.get());
  EXPECT_EQ(Values(DataOf(main.get()).get(), L"kind"), std::vector<std::wstring>{L"1"});
  EXPECT_EQ(ClassValuesAndLabels(main.get()).size(), 3u);
}

TEST_F(FeatureCollection, OwnSymbolsUnderASimpleRendererMakeAGroupOfTwo) {
  // A simple renderer has no classes to extend, so the layer is split in two: one draws the
  // features with symbols of their own, the other draws the rest and excludes those by object id.
  // The exclusion lists the ids in ascending order. An expression the layer already has is put in
  // parentheses before the exclusion is joined to it, so that an OR inside it could not let the
  // excluded features back in.
  struct Case {
    const char* name;
    std::vector<int> own;
    std::string definitionExpression;
    std::wstring expected;
  } cases[] = {
      {"one", {2}, "", L"\"OBJECTID\" <> 2"},
      {"two in id order", {5, 2}, "", L"\"OBJECTID\" <> 2 AND \"OBJECTID\" <> 5"},
      {"wrapped", {2}, R"(,"definitionExpression":"kind > 0")", L"(kind > 0) AND (\"OBJECTID\" <> 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> features;
    // The features go in with ids 1 to 5 whatever the order in `own`, which serves as a list to
    // look ids up in.
    for (int oid = 1; oid <= 5; ++oid) {
      const bool own = std::find(c.own.begin(), c.own.end(), oid) != c.own.end();
      features.push_back(Point(oid, oid, oid, own ? R"(,"symbol":)" + Marker(0, 0, 200) : "", R"(,"kind":1)"));
    }
    const JSONObj layer = Json(PointLayer(R"({"type":"simple","symbol":)" + Marker(1, 2, 3) + "}", features,
                                          R"([{"name":"OBJECTID","type":"ovraFieldTypeOID"},{"name":"kind","type":"ovraFieldTypeInteger"}])",
                                          c.definitionExpression));
    auto document = ovra::ImportFeatureCollectionLayer(*converter_.object, layer);
    ASSERT_TRUE(document);
    ASSERT_TRUE(Kesh::As<ICIMGroupLayerDefinition>(Main(document.get()).get()));
    // The group's first member draws the features' own symbols, the second draws the remaining
    // features with the layer's renderer.
    auto own = Member(document.get(), 0), rest = Member(document.get(), 1);
    ASSERT_TRUE(own && rest);
    // Without this clause the features with symbols of their own would be drawn a second time,
    // with the simple symbol.
    EXPECT_EQ(Expression(rest.get()), c.expected);
    // The class behind the own-symbol layer holds all five features, not just those with a symbol
    // of their own. What that layer draws is decided by its renderer's classes.
    EXPECT_EQ(Values(DataOf(own.get()).get(), WebMapConstants::c_symbolIDFieldName).size(), 5u);
    // The own-symbol layer draws the overrides through a unique value renderer on the symbol id field.
    ComPtr<ICIMRenderer> renderer;
    Kesh::As<ICIMGeoFeatureLayerDefinition>(own.get())->get_Renderer(&renderer);
    EXPECT_TRUE(Kesh::As<ICIMUniqueValueRenderer>(renderer.get()));
    // One class even when two features have symbols of their own, because both carry the same
    // Marker(0, 0, 200).
    EXPECT_EQ(ClassValuesAndLabels(own.get()).size(), 1u);
    // The layer JSON keeps its renderer.
    EXPECT_FALSE(layer.GetNestedChild(L"layerDefinition.drawingInfo.renderer").IsEmpty());
  }
}

TEST_F(FeatureCollection, HiddenFeaturesGiveTheVisibilityClause) {
  // The clause appears when the layer has the "__imageLinkURL" field and at least one feature has
  // "__visible" 0. The last case hides a feature but lacks the link field, so no clause is made.
  // The clause uses "F__visible", the name the field has in the class, because it is evaluated
  // against the stored data and not against the JSON.
  struct Case {
    const char* name;
    int visible;
    bool withLink;
    std::wstring expected;
  } cases[] = {
      {"hidden feature", 0, true, L"\"F__visible\" = 1"},
      {"all visible", 1, true, L""},
      {"no image link field", 0, false, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fields = std::string(R"([{"name":"__visible","type":"ovraFieldTypeInteger"})") +
                               (c.withLink ? R"(,{"name":"__imageLinkURL","type":"ovraFieldTypeString"}])" : "]");
    // The first feature is always visible, so in the hidden case a single 0 among the values is
    // enough to bring the clause.
    const JSONObj layer = Json(PointLayer("", {Point(1, 0, 0, "", R"(,"__visible":1)"),
                                               Point(2, 1, 1, "", R"(,"__visible":)" + std::to_string(c.visible))},
                                          fields));
    auto document = ovra::ImportFeatureCollectionLayer(*converter_.object, layer);
    ASSERT_TRUE(document);
    EXPECT_EQ(Expression(Main(document.get()).get()), c.expected);
  }
}

TEST_F(FeatureCollection, AttributeValuesAreWrittenCutOrNull) {
  const std::string fields = R"([{"name":"name","type":"ovraFieldTypeString"},{"name":"n","type":"ovraFieldTypeInteger"}])";
  const std::string longText(300, 'x');
  // The first feature has an explicit null for "n" and the second leaves it out; both are stored
  // as null. "unknown" has no field in the schema and is passed over without a message, unlike in
  // a text layer, where such an attribute is reported.
  const JSONObj layer =
      Json(PointLayer("", {Point(1, 0, 0, "", R"(,"name":")" + longText + R"(","n":null,"unknown":5)"),
                           Point(2, 1, 1, "", R"(,"name":"\u00e9t\u00e9")")},
                      fields));
  auto document = ovra::ImportFeatureCollectionLayer(*converter_.object, layer);
  ASSERT_TRUE(document);
  auto data = DataOf(Main(document.get()).get());
  auto names = Values(data.get(), L"name");
  ASSERT_EQ(names.size(), 2u);
  // The field is as wide as its longest value, so nothing is cut.
  EXPECT_EQ(names[0], std::wstring(longText.begin(), longText.end()));
  EXPECT_EQ(names[1], L"\u00e9t\u00e9");
  EXPECT_EQ(Values(data.get(), L"n"), (std::vector<std::wstring>{L"<null>", L"<null>"}));
  EXPECT_TRUE(converter_->Messages().empty()) << "an attribute without a field is ignored silently";
}

// String fields are at least the minimum wide, wider when the JSON's "length" or a value needs it.
TEST_F(FeatureCollection, StringFieldsFitTheirLongestValue) {
  // The expected width is the largest of three numbers: the minimum, the declared length and the
  // longest value. A declared 1000 with a value of 10 characters gives 1000; a declared 400 with a
  // value of 700 gives 700. The values therefore have to be looked at before the class is made.
  struct Case {
    const char* name;
    std::string length;  // the field's "length" member, or empty
    size_t longest;      // the longest value's length
    LONG expected;
  } cases[] = {
      {"short values", "", 10, WebMapConstants::c_minimumStringFieldLength},
      {"a declared length below the minimum", R"(,"length":50)", 10, WebMapConstants::c_minimumStringFieldLength},
      {"a declared length above it", R"(,"length":1000)", 10, 1000},
      {"a value longer than the minimum", "", 700, 700},
      {"a value longer than the declared length", R"(,"length":400)", 700, 700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fields = R"([{"name":"note","type":"ovraFieldTypeString")" + c.length + "}]";
    // The long value sits in the second feature, so the width cannot be taken from the first one
    // alone.
    const std::string value(c.longest, 'y');
    const JSONObj layer = Json(PointLayer("", {Point(1, 0, 0, "", R"(,"note":"short")"),
                                               Point(2, 1, 1, "", R"(,"note":")" + value + "\"")},
                                          fields));
    auto document = ovra::ImportFeatureCollectionLayer(*converter_.object, layer);
    ASSERT_TRUE(document);
    auto data = DataOf(Main(document.get()).get());
    ASSERT_TRUE(data);
    ComPtr<IFields> tableFields;
    LONG index = -1;
    ASSERT_EQ(data->get_Fields(&tableFields), S_OK);
    // The position is looked up by name, since the class has fields the JSON does not list, such
    // as the shape.
    ASSERT_EQ(data->FindField(BString(L"note"), &index), S_OK);
    ComPtr<IField> field;
    ASSERT_EQ(tableFields->get_Field(index, &field), S_OK);
    LONG length = 0;
    field->get_Length(&length);
    EXPECT_EQ(length, c.expected);
    // The width alone does not prove that the value was stored whole, so it is read back and
    // compared too.
    EXPECT_EQ(Values(data.get(), L"note").at(1), std::wstring(value.begin(), value.end()));
  }
}

// Override classes go to a unique value renderer that has no group yet, instead of being dropped.
TEST_F(FeatureCollection, OverrideClassesGoToARendererWithoutGroups) {
  auto symbol = ovra::CreateAs<ICIMSymbolReference>(CLSID_CIMSymbolReference);
  const std::vector<ovra::SymbolOverride> overrides{{symbol, L"own"}};
  // A renderer straight from its class has no group array at all, which is the state this test
  // needs.
  auto renderer = ovra::CreateAs<ICIMUniqueValueRenderer>(CLSID_CIMUniqueValueRenderer);
  ASSERT_TRUE(renderer && symbol);
  auto cim = Kesh::As<ICIMRenderer>(renderer.get());
  // With no overrides the call succeeds and leaves the renderer untouched: the check that follows
  // finds no groups, not even an empty array.
  EXPECT_EQ(ovra::AddSymbolOverrideClasses(cim.get(), {}, true), S_OK);
  ComPtr<IArrayOfCIMUniqueValueGroup> groups;
  EXPECT_NE(renderer->get_Groups(&groups), S_OK) << "no overrides add nothing";
  // Now the group is missing but there is a class to add, so the call has to make the group array
  // and a first group before it can add the class.
  ASSERT_EQ(ovra::AddSymbolOverrideClasses(cim.get(), overrides, false), S_OK);
  ASSERT_EQ(renderer->get_Groups(&groups), S_OK);
  ComPtr<ICIMUniqueValueGroup> group;
  ASSERT_EQ(groups->get_Item(0, &group), S_OK);
  ComPtr<IArrayOfCIMUniqueValueClass> classes;
  ASSERT_EQ(group->get_Classes(&classes), S_OK);
  LONG count = 0;
  classes->get_Count(&count);
  EXPECT_EQ(count, 1);
  // A renderer of another kind takes no classes, which is no failure.
  auto simple = ovra::CreateAs<ICIMRenderer>(CLSID_CIMSimpleRenderer);
  EXPECT_EQ(ovra::AddSymbolOverrideClasses(simple.get(), overrides, false), S_OK);
}

TEST_F(FeatureCollection, MissingRendererFieldGives7109) {
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(ovra::OpenFeatureCollectionWorkspace(*converter_.object, std::addressof(workspace)), S_OK);
  ovra::FeatureCollectionImportContext context;
  auto featureClass = ovra::CreateFeatureCollectionFeatureClass(*converter_.object, Json(PointLayer("", {Point(1, 0, 0)})),
                                                                context, workspace.get());
  ASSERT_TRUE(featureClass);
  ComPtr<IFeature> feature;
  ASSERT_EQ(featureClass->CreateFeature(&feature), S_OK);
  // The value itself is an ordinary integer, so the call can fail on nothing but the unknown field
  // name. It reports the failure twice, through the return code and as a message that names the
  // field.
  Variant value(LONG(1));
  EXPECT_EQ(ovra::SetFeatureFieldValue(*converter_.object, featureClass.get(), feature.get(), L"nothere", value), E_INVALIDARG);
  EXPECT_TRUE(HasMessage(L"Field 'nothere' not part of schema for this feature collection."));
}

// A feature that fails ends the insertion: the earlier ones stay stored, editing ends, and the
// error names the layer and the feature.
TEST_F(FeatureCollection, FailedFeatureKeepsWhatWasStoredAndSaysWhich) {
  // Each bad entry fails at a different stage: reading the coordinates, matching the geometry to a
  // point class, converting an attribute, reading the feature as an object, and reading the object
  // id. 4294967296 is 2 to the power 32, which would turn into 0 if it were simply cut to 32 bits.
  struct Case {
    const char* name;
    std::string bad;
  } cases[] = {
      {"malformed geometry", R"({"geometry":{"x":"east"},"attributes":{"kind":2}})"},
      {"other geometry type", R"({"geometry":{"paths":[[[0,0],[1,1]]]},"attributes":{"kind":2}})"},
      {"wrong attribute type", R"({"geometry":{"x":1,"y":1},"attributes":{"kind":"many"}})"},
      {"not an object", R"(17)"},
      {"object id past 32 bits", R"({"geometry":{"x":1,"y":1},"attributes":{"OBJECTID":4294967296},"symbol":)" + Marker(1, 1, 1) + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bad feature stands between two good ones. Positions count from 0, so it is "Feature 1"
    // in the message, although the good feature before it has object id 1 as well.
    const JSONObj layer = Json(PointLayer("", {Point(1, 0, 0, "", R"(,"kind":1)"), c.bad, Point(3, 2, 2, "", R"(,"kind":3)")},
                                          R"([{"name":"kind","type":"ovraFieldTypeInteger"}])", R"(,"name":"Stations")"));
    auto document = ovra::ImportFeatureCollectionLayer(*converter_.object, layer);
    // The import still returns a document: a failed feature ends the filling of the class, not the
    // making of the layer.
    ASSERT_TRUE(document);
    auto data = DataOf(Main(document.get()).get());
    // The third feature is good but comes after the failure, so its 3 must not show up.
    EXPECT_EQ(Values(data.get(), L"kind"), std::vector<std::wstring>{L"1"});
    EXPECT_TRUE(HasMessage(L"Feature 1 of the feature collection layer 'Stations'"));
    ComPtr<IWorkspace> workspace;
    Kesh::As<IDataset>(data.get())->get_Workspace(&workspace);
    // Starts as true so that the call has to clear it. An edit session left open would stay on the
    // workspace, which outlives this import.
    VARIANT_BOOL editing = VARIANT_TRUE;
    Kesh::As<IWorkspaceEdit>(workspace.get())->get_IsBeingEdited(&editing);
    EXPECT_EQ(editing, VARIANT_FALSE);
  }
}

TEST_F(FeatureCollection, ExtentAndHighestObjectId) {
  const JSONObj layer = Json(PointLayer("", {Point(1, 2, 3), Point(2, -1, 7), Point(3, 4, 0), Point(4, 0, 0), Point(5, 1, 1)}));
  auto document = ovra::ImportFeatureCollectionLayer(*converter_.object, layer);
  ASSERT_TRUE(document);
  auto featureClass = Kesh::As<IFeatureClass>(DataOf(Main(document.get()).get()).get());
  ComPtr<IEnvelope> extent;
  // Starts at a value no class would give, so that a result which was never written is noticed.
  LONG highest = -7;
  ovra::QueryFeatureClassExtentAndMaxOID(featureClass.get(), std::addressof(extent), &highest);
  EXPECT_EQ(highest, 5);
  ASSERT_TRUE(extent);
  double xmin = 0, ymax = 0;
  extent->get_XMin(&xmin);
  extent->get_YMax(&ymax);
  // Both checked corners come from the second point, (-1, 7), so an extent taken from the first or
  // last feature alone would fail.
  EXPECT_DOUBLE_EQ(xmin, -1);
  EXPECT_DOUBLE_EQ(ymax, 7);
}

TEST_F(FeatureCollection, ObjectIdArraysBecomeBinaryReferences) {
  auto document = ovra::ImportFeatureCollectionLayer(*converter_.object, Json(PointLayer("", {Point(1, 0, 0)})));
  ASSERT_TRUE(document);
  auto layer = Kesh::As<ICIMFeatureLayerDefinition>(Main(document.get()).get());
  ASSERT_TRUE(layer);
  BSTR uri = nullptr;
  // The ids are given out of order on purpose, to show that they are sorted before they are
  // written.
  ASSERT_EQ(ovra::CreateObjectIdSetReference(*converter_.object, Kesh::JSONWrapper::JSONArr(ParseArray(L"[7, 3]").get()),
                                             layer.get(), &uri),
            S_OK);
  const std::wstring text = Kesh::TextOf(uri);
  EXPECT_EQ(text.rfind(L"CIMPATH=selection/", 0), 0u) << ole::ToUtf8(text);
  // The call returns just a URI; the binary reference it points to waits in the converter's
  // pending definitions. Both have to reach the document for the URI to lead anywhere.
  ComPtr<IArrayOfCIMBinaryReference>& pending = converter_->PendingDefinitions();
  ASSERT_TRUE(pending);
  LONG count = 0;
  pending->get_Count(&count);
  ASSERT_EQ(count, 1);
  ComPtr<ICIMBinaryReference> reference;
  pending->get_Item(0, &reference);
  SAFEARRAY* data = nullptr;
  reference->get_Data(&data);
  ASSERT_TRUE(data);
  // Two ids of 8 bytes each. The smaller one comes first and the low byte leads, so byte 0 is 3
  // and byte 8 is 7.
  EXPECT_EQ(data->rgsabound[0].cElements, 16u);
  const auto* bytes = static_cast<const unsigned char*>(data->pvData);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(bytes[8], 7);
  // The array read from the reference belongs to the caller and has to be freed here.
  SafeArrayDestroy(data);
  BSTR none = nullptr;
  // An empty id list is a plain failure, while a missing layer, in the check after it, is an
  // invalid argument.
  EXPECT_EQ(ovra::CreateObjectIdSetReference(*converter_.object, Kesh::JSONWrapper::JSONArr(ParseArray(L"[]").get()),
                                             layer.get(), &none),
            E_FAIL);
  EXPECT_EQ(ovra::CreateObjectIdSetReference(*converter_.object, Kesh::JSONWrapper::JSONArr(ParseArray(L"[1]").get()),
                                             nullptr, &none),
            E_INVALIDARG);
}

// --- the import -----------------------------------------------------------------------------

TEST_F(FeatureCollection, InnerLayersBecomeOneLayerOrAGroupInReverseOrder) {
  auto inner = [](const char* name) {
    return PointLayer("", {Point(1, 0, 0)}, "[]", std::string(R"(,"name":")") + name + "\"");
  };
  // An inner layer with a geometry type but no features. The import skips such layers, and a
  // collection made of nothing else gives no document.
  const std::string empty = R"({"layerDefinition":{"geometryType":"ovraGeometryPoint"},"featureSet":{"features":[]}})";
  struct Case {
    const char* name;
    std::vector<std::string> layers;
    std::vector<std::wstring> expected;  // member names; one entry: the single layer
  } cases[] = {
      {"none with features", {empty, empty}, {}},
      {"one with features", {empty, inner("A")}, {L"A"}},
      {"three", {inner("A"), inner("B"), inner("C")}, {L"C", L"B", L"A"}},
  };
  for (const auto& c : cases) {
    // The cases share `converter_`, so the one without features has to stay first: it expects no
    // entry for "fc1", and the later cases make one.
    SCOPED_TRACE(c.name);
    std::string list;
    for (const auto& l : c.layers) list += (list.empty() ? "" : ",") + l;
    const JSONObj layer = Json(R"({"id":"fc1","title":"Collected","featureCollection":{"layers":[)" + list + "]}}");
    auto document = ovra::ImportFeatureCollection(*converter_.object, layer);
    if (c.expected.empty()) {
      EXPECT_FALSE(document);
      EXPECT_FALSE(converter_->LayersByWebMapId().count(L"fc1"));
      continue;
    }
    ASSERT_TRUE(document);
    auto main = Main(document.get());
    BString id;
    main->get_WebMapLayerID(id.Out());
    // The web map's id goes to the outermost layer, be it the group or the single layer that takes
    // its place.
    EXPECT_EQ(id.str(), L"fc1");
    // The entry by web id is the layer the document holds, never a dropped group.
    ASSERT_TRUE(converter_->LayersByWebMapId().count(L"fc1"));
    // Compares the pointers, not the contents: a change made later through the registry must reach
    // the layer inside the document. From the third case on it also shows that a new import
    // replaces the entry of the one before.
    EXPECT_EQ(converter_->LayersByWebMapId().at(L"fc1").get(), main.get());
    if (c.expected.size() == 1) {
      ASSERT_TRUE(Kesh::As<ICIMFeatureLayerDefinition>(main.get()));
      continue;
    }
    std::vector<std::wstring> names;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      // A missing member leaves the name empty, so the comparison below fails and shows the whole
      // list instead of stopping at the first gap.
      BString name;
      if (auto member = Member(document.get(), i)) member->get_Name(name.Out());
      names.push_back(name.str());
    }
    EXPECT_EQ(names, c.expected);
  }
}

// The inner entries of a collection of several layers are read as layers: the entry's own "minScale"
// holds over its layer definition's, as on every other layer.
TEST_F(FeatureCollection, InnerEntriesAreReadAsLayers) {
  auto inner = [](const char* name, const char* entryKeys) {
    std::string layer = PointLayer("", {Point(1, 0, 0)}, "[]", std::string(R"(,"name":")") + name + R"(","minScale":25000)");
    // PointLayer returns a finished object, so its last brace is cut off, the extra keys are added
    // beside "layerDefinition", and the brace is put back.
    return layer.substr(0, layer.size() - 1) + entryKeys + "}";
  };
  // Both definitions say 25000. Entry A also says 10000 for itself, which wins; entry B says
  // nothing and falls back to its definition.
  const JSONObj layer = Json(std::string(R"({"id":"fc2","featureCollection":{"layers":[)") +
                             inner("A", R"(,"minScale":10000)") + "," + inner("B", "") + "]}}");
  auto document = ovra::ImportFeatureCollection(*converter_.object, layer);
  ASSERT_TRUE(document);
  // The group lists the inner layers in reverse, so the first member is B.
  auto b = Member(document.get(), 0), a = Member(document.get(), 1);
  ASSERT_TRUE(a && b);
  double scaleA = 0, scaleB = 0;
  a->get_MinScale(&scaleA);
  b->get_MinScale(&scaleB);
  EXPECT_DOUBLE_EQ(scaleA, 10000.0);
  EXPECT_DOUBLE_EQ(scaleB, 25000.0);
}

TEST_F(FeatureCollection, TextLayersMakeNoFeatureClass) {
  // A text layer now makes an annotation class and layer rather than nothing.
  const JSONObj layer = Json(PointLayer("", {Point(1, 0, 0, R"(,"symbol":{"type":"ovraTS","text":"Lagos"})")}));
  // The features' own symbols are enough to make this a text layer; there is no renderer here. An
  // empty object, checked at the end, does not count as one.
  EXPECT_TRUE(ovra::IsTextSymbolFeatureCollection(layer));
  auto document = ovra::ImportFeatureCollectionLayer(*converter_.object, layer);
  ASSERT_TRUE(document);
  EXPECT_TRUE(Kesh::As<ICIMAnnotationLayerDefinition>(Main(document.get()).get()));
  EXPECT_FALSE(Kesh::As<ICIMFeatureLayerDefinition>(Main(document.get()).get()));
  EXPECT_FALSE(ovra::IsTextSymbolFeatureCollection(Json("{}")));
}

// Both kinds of layer a feature collection makes carry the fixed setting 3 in the written document.
TEST_F(FeatureCollection, WrittenLayersCarryTheFeatureCollectionSetting) {
  const std::string layers[] = {PointLayer("", {Point(1, 0, 0)}),
                                PointLayer("", {Point(1, 0, 0, R"(,"symbol":{"type":"ovraTS","text":"Lagos"})")})};
  for (const std::string& layer : layers) {
    // A converter for each kind of layer, so that neither document can pick up anything from the
    // other's import.
    Converter converter;
    auto document = ovra::ImportFeatureCollectionLayer(*converter.object, Json(layer));
    ASSERT_TRUE(document);
    const JSONObj written = Json(StableJSON(document.get()));
    const Kesh::JSONWrapper::JSONArr definitions = written.GetArray(L"layerDefinitions");
    ASSERT_TRUE(definitions && definitions.GetCount() == 1) << StableJSON(document.get());
    EXPECT_EQ(definitions.GetObj(0).GetLong(L"featureCollectionSetting"), std::optional<LONG>(3)) << StableJSON(document.get());
  }
}

// The annotation class behind an annotation layer.
ComPtr<ITable> AnnotationData(ICIMLayerDefinition* layer) {
  // Annotation layers hold their data connection as service layers and have no feature table. Any
  // other layer gives null here, and unlike DataOf this records no failure, so the caller has to
  // check the result.
  ComPtr<ICIMDataConnection> connection;
  if (auto service = Kesh::As<ICIMServiceLayerDefinition>(layer)) service->get_DataConnection(&connection);
  ComPtr<ITable> data;
  if (connection) Kesh::GetTableFromDataConnection(connection.get(), &data);
  return data;
}

// `more` takes members without a leading comma. An empty `text` leaves the "text" member out, so
// the symbol has no text of its own and the feature's "TEXT" attribute can supply it. The default
// colour [200,10,20,255] is read back as #C80A14FF: 200 is C8, 10 is 0A, 20 is 14 and 255 is FF.
std::string TextSymbol(const std::string& text, const std::string& more = R"("color":[200,10,20,255],"font":{"family":"DejaVu Sans","size":14})") {
  return R"({"type":"ovraTS")" + (more.empty() ? "" : "," + more) + (text.empty() ? "" : R"(,"text":")" + text + "\"") + "}";
}

// Text layers: the text, its symbol and point stored in an annotation class, the symbol by
// TYPEID from the renderer, "TEXT" and "TYPEID" of other kinds, malformed symbols.
TEST_F(FeatureCollection, TextFeaturesBecomeAnnotation) {
  // The class of value 0 names no font family, which makes it recognisable by the fallback "Sans".
  // The two also differ in size and colour, so a test can tell which one was used.
  const std::string twoSymbols = R"({"type":"uniqueValue","field1":"TYPEID","uniqueValueInfos":[
    {"value":"0","symbol":)" + TextSymbol("", R"("color":[0,0,255,255],"font":{"size":8})") + R"(},
    {"value":"1","symbol":)" + TextSymbol("", R"("color":[0,128,0,255],"font":{"family":"DejaVu Serif","size":20})") + "}]}";
  // The columns give what the annotation class should hold. An integer TYPEID of 1 finds the
  // second symbol, but the string "1" matches nothing and gets the symbol of value 0. A number as
  // TEXT is not turned into text, so nothing is stored. An attribute outside the schema brings a
  // message, yet the text is still stored; "TEXT" and "TYPEID" need no entry in the JSON's fields.
  struct Case {
    const char* name;
    std::string renderer;
    std::string feature;
    std::vector<std::wstring> text, font, size, color;  // empty: no feature stored
    bool messageExpected;
  } cases[] = {
      {"own symbol", "", Point(1, 3, 4, ",\"symbol\":" + TextSymbol("Lagos")), {L"Lagos"}, {L"DejaVu Sans"}, {L"14"}, {L"#C80A14FF"}, false},
      {"TEXT when the symbol has none", "", Point(1, 3, 4, ",\"symbol\":" + TextSymbol(""), R"(,"TEXT":"Abuja")"),
       {L"Abuja"}, {L"DejaVu Sans"}, {L"14"}, {L"#C80A14FF"}, false},
      {"symbol by TYPEID", twoSymbols, Point(1, 3, 4, "", R"(,"TYPEID":1,"TEXT":"Accra")"), {L"Accra"}, {L"DejaVu Serif"},
       {L"20"}, {L"#008000FF"}, false},
      {"TYPEID of another kind takes the default", twoSymbols, Point(1, 3, 4, "", R"(,"TYPEID":"1","TEXT":"Accra")"),
       {L"Accra"}, {L"Sans"}, {L"8"}, {L"#0000FFFF"}, false},
      {"TEXT of another kind gives no text", "", Point(1, 3, 4, ",\"symbol\":" + TextSymbol(""), R"(,"TEXT":12)"), {}, {}, {}, {}, true},
      {"attribute not in the schema", "", Point(1, 3, 4, ",\"symbol\":" + TextSymbol("Dakar"), R"(,"elsewhere":1)"),
       {L"Dakar"}, {L"DejaVu Sans"}, {L"14"}, {L"#C80A14FF"}, true},
      {"colour out of range", "", Point(1, 3, 4, ",\"symbol\":" + TextSymbol("Dakar", R"("color":[300,0,0,255])")), {}, {}, {}, {}, true},
      {"font size not a number", "", Point(1, 3, 4, ",\"symbol\":" + TextSymbol("Dakar", R"("font":{"size":"big"})")), {}, {}, {}, {}, true},
      {"no point", "", R"({"geometry":{"x":"a"},"symbol":)" + TextSymbol("Dakar") + "}", {}, {}, {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A converter for each case, so that the message check at the end sees the messages of that
    // case alone.
    Converter converter;
    std::string layerText = PointLayer(c.renderer, {c.feature});
    if (c.renderer.empty()) layerText = PointLayer("", {c.feature});
    const JSONObj layer = Json(layerText);
    ASSERT_TRUE(ovra::IsTextSymbolFeatureCollection(layer) || !c.renderer.empty());
    auto document = ovra::ImportFeatureCollectionLayer(*converter.object, layer);
    // Holds for the failing cases too: a feature that cannot be read leaves an empty annotation
    // class, not a missing layer.
    ASSERT_TRUE(document);
    ComPtr<ICIMLayerDefinition> main = Main(document.get());
    ComPtr<ITable> data = AnnotationData(main.get());
    ASSERT_TRUE(data);
    LONG featureType = 0;
    ASSERT_EQ(data.As<IFeatureClass>()->get_FeatureType(&featureType), S_OK);
    EXPECT_EQ(featureType, tabulon::kFeatureTypeAnnotation);
    EXPECT_EQ(Values(data.get(), L"TextString"), c.text);
    EXPECT_EQ(Values(data.get(), L"FontName"), c.font);
    EXPECT_EQ(Values(data.get(), L"FontSize"), c.size);
    EXPECT_EQ(Values(data.get(), L"TextColor"), c.color);
    EXPECT_EQ(!converter->Messages().empty(), c.messageExpected);
    // Neither -1 is an expected result, so both values have to come from the class. A reference
    // scale of 0 means none is set, and the units follow the layer's spatial reference, here in
    // degrees.
    double referenceScale = -1;
    LONG units = -1;
    EXPECT_EQ(tabulon::GetAnnotationReferenceScale(data.As<IFeatureClass>().get(), &referenceScale, &units), S_OK);
    EXPECT_EQ(referenceScale, 0.0);
    EXPECT_EQ(units, formix::kUnitDecimalDegrees);
  }
}

// A renderer text symbol that does not read makes no layer and leaves no class behind.
TEST_F(FeatureCollection, MalformedRendererTextSymbolLeavesNoClass) {
  ovra::test::TempDir dir;
  // A GeoPackage is used because a class there has a name that can be looked up. In memory the
  // name would be a fresh GUID, and nothing could be searched for.
  SetGdbPath(dir.Path() / "texts.gpkg");
  const std::string renderer = R"({"type":"uniqueValue","field1":"TYPEID","uniqueValueInfos":[{"value":"0","symbol":)" +
                               TextSymbol("", R"("color":"red")") + "}]}";
  // "red" is not an array of numbers, so the renderer's symbol fails. In
  // TextFeaturesBecomeAnnotation a bad symbol on a feature costs that feature; a bad one in the
  // renderer costs the whole layer.
  EXPECT_FALSE(ovra::ImportFeatureCollectionLayer(*converter_.object, Json(PointLayer(renderer, {Point(1, 0, 0, "", R"(,"TEXT":"x")")}))));
  ASSERT_FALSE(converter_->Messages().empty());
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(ovra::OpenFeatureCollectionWorkspace(*converter_.object, std::addressof(workspace)), S_OK);
  // Starts as true so that the lookup has to prove the class absent. "Text" is the name an unnamed
  // text layer would have been given.
  VARIANT_BOOL exists = VARIANT_TRUE;
  ASSERT_EQ(workspace->get_NameExists(tabulon::kDatasetAny, BString(L"Text"), &exists), S_OK);
  EXPECT_EQ(exists, VARIANT_FALSE);
}

// In a GeoPackage the unnamed text layer is "Text", and the class reads back as annotation.
TEST_F(FeatureCollection, TextLayerInGeoPackageKeepsItsAnnotation) {
  ovra::test::TempDir dir;
  SetGdbPath(dir.Path() / "texts.gpkg");
  auto document = ovra::ImportFeatureCollectionLayer(
      *converter_.object, Json(PointLayer("", {Point(1, 3, 4, ",\"symbol\":" + TextSymbol("Lagos")), Point(2, 5, 6, ",\"symbol\":" + TextSymbol("Lima"))})));
  ASSERT_TRUE(document);
  // The file is opened through the workspace factory and not through the converter, so the
  // annotation type has to come from what the GeoPackage stores.
  ComPtr<IWorkspaceFactory> factory;
  ASSERT_EQ(QzCreateInstance(tabulon::CLSID_FileGDBWorkspaceFactory, nullptr, CLSCTX_ALL, IID_IWorkspaceFactory, factory.OutVoid()), S_OK);
  ComPtr<IWorkspace> reopened;
  ASSERT_EQ(factory->OpenFromFile(BString((dir.Path() / "texts.gpkg").wstring().c_str()), &reopened), S_OK);
  ComPtr<IFeatureClass> texts;
  ASSERT_EQ(reopened->OpenFeatureClass(BString(L"Text"), &texts), S_OK);
  LONG featureType = 0;
  texts->get_FeatureType(&featureType);
  EXPECT_EQ(featureType, tabulon::kFeatureTypeAnnotation);
  EXPECT_EQ(Values(texts.As<ITable>().get(), L"TextString"), (std::vector<std::wstring>{L"Lagos", L"Lima"}));
}

// The class keeps its reference scale (none) and the units of its spatial reference in the GeoPackage.
TEST_F(FeatureCollection, TextClassKeepsItsReferenceScale) {
  const struct {
    const char* wkid;
    LONG units;
  } cases[] = {{"4326", formix::kUnitDecimalDegrees}, {"3857", formix::kUnitMeters}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wkid);
    // A directory for each case, so that the second class is again called "Text" and does not have
    // to count on past the first.
    ovra::test::TempDir dir;
    const std::filesystem::path path = dir.Path() / "texts.gpkg";
    std::string layer = PointLayer("", {Point(1, 3, 4, ",\"symbol\":" + TextSymbol("Lagos"))});
    const std::string wgs84 = R"("wkid":4326)";
    // Swaps the spatial reference in the finished JSON. PointLayer writes the wkid once, in the
    // feature set, so the first match is the right one.
    layer.replace(layer.find(wgs84), wgs84.size(), std::string(R"("wkid":)") + c.wkid);
    Converter converter;
    // The settings are written out here because SetGdbPath works on the fixture's converter, and
    // this case has its own.
    ComPtr<IPropertySet> settings = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
    ASSERT_TRUE(settings);
    settings->SetProperty(BString(L"gdbPath"), Variant(path.wstring().c_str()));
    ASSERT_EQ(converter.converter->put_Settings(settings.get()), S_OK);
    ASSERT_TRUE(ovra::ImportFeatureCollectionLayer(*converter.object, Json(layer)));

    ComPtr<IWorkspaceFactory> factory;
    ASSERT_EQ(QzCreateInstance(tabulon::CLSID_FileGDBWorkspaceFactory, nullptr, CLSCTX_ALL, IID_IWorkspaceFactory, factory.OutVoid()), S_OK);
    ComPtr<IWorkspace> reopened;
    ASSERT_EQ(factory->OpenFromFile(BString(path.wstring().c_str()), &reopened), S_OK);
    ComPtr<IFeatureClass> texts;
    ASSERT_EQ(reopened->OpenFeatureClass(BString(L"Text"), &texts), S_OK);
    double referenceScale = -1;
    LONG units = -1;
    ASSERT_EQ(tabulon::GetAnnotationReferenceScale(texts.get(), &referenceScale, &units), S_OK);
    EXPECT_EQ(referenceScale, 0.0);
    EXPECT_EQ(units, c.units);

    // What the file holds, read without the workspace.
    GDALDatasetH ds = GDALOpenEx(path.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ds);
    OGRLayerH text = GDALDatasetGetLayerByName(ds, "Text");
    ASSERT_TRUE(text);
    // Both strings belong to the open dataset and must be compared before it is closed.
    const char* scale = GDALGetMetadataItem(text, "ReferenceScale", nullptr);
    const char* unitText = GDALGetMetadataItem(text, "ReferenceScaleUnits", nullptr);
    EXPECT_STREQ(scale, "0");
    // A missing item comes back as null, from which no std::string may be built, so it is turned
    // into empty text and the comparison fails in an orderly way.
    EXPECT_EQ(unitText ? std::string(unitText) : std::string(), std::to_string(c.units));
    GDALClose(ds);
  }
}

// The converter's in-memory feature classes go with it; the shared workspace stays.
TEST_F(FeatureCollection, InMemoryClassesAreDroppedWithTheConverter) {
  // Declared outside the block because it is needed after the converter inside has gone.
  std::wstring name;
  {
    // Declared first in the block and so destroyed last: the document and the connection have let
    // go of the feature class by the time the converter drops it.
    Converter own;
    auto document = ovra::ImportFeatureCollectionLayer(*own.object, Json(PointLayer("", {Point(1, 0, 0)})));
    ASSERT_TRUE(document);
    ComPtr<ICIMDataConnection> connection;
    TableOf(Main(document.get()).get())->get_DataConnection(&connection);
    BSTR raw = nullptr;
    connection->get_Dataset(&raw);
    name = Kesh::TextOf(raw);
    // The converter keeps a record of the classes it made in memory, and that record is what it
    // clears up by.
    EXPECT_EQ(own->FeatureCollections().Count(), 1u);
  }
  ComPtr<IWorkspace> workspace;
  // A second converter opens the workspace. As the in-memory workspace is shared, a class left
  // over from the first one would be found here.
  ASSERT_EQ(ovra::OpenFeatureCollectionWorkspace(*converter_.object, std::addressof(workspace)), S_OK);
  VARIANT_BOOL exists = VARIANT_TRUE;
  ASSERT_EQ(workspace->get_NameExists(tabulon::kDatasetAny, BString(name.c_str()), &exists), S_OK);
  EXPECT_EQ(exists, VARIANT_FALSE);
}

// A schema the data source refuses half way leaves no feature class behind.
TEST_F(FeatureCollection, RefusedSchemaLeavesNoFeatureClass) {
  ovra::test::TempDir dir;
  SetGdbPath(dir.Path() / "wide.gpkg");
  // A domain without a name cannot be stored with its field.
  const std::string fields = R"([{"name":"kind","type":"ovraFieldTypeInteger"},{"name":"grade","type":"ovraFieldTypeInteger",
    "domain":{"type":"codedValue","name":"","codedValues":[{"name":"high","code":1}]}}])";
  // "kind" can be stored and "grade" cannot, so the refusal comes when the making of the class is
  // already under way and there is something to take back.
  const JSONObj layer = Json(PointLayer("", {Point(1, 0, 0)}, fields, R"(,"name":"Wide")"));
  // No message is expected, in contrast to fields that fail to convert, which add an error. The
  // caller learns of this refusal from the missing document.
  EXPECT_FALSE(ovra::ImportFeatureCollectionLayer(*converter_.object, layer));
  EXPECT_TRUE(converter_->Messages().empty()) << "the fields converted; the data source refused them";
  ComPtr<IWorkspace> workspace;
  // Opens the same GeoPackage again through the unchanged setting, so the lookup sees what the
  // refused class left behind.
  ASSERT_EQ(ovra::OpenFeatureCollectionWorkspace(*converter_.object, std::addressof(workspace)), S_OK);
  VARIANT_BOOL exists = VARIANT_TRUE;
  ASSERT_EQ(workspace->get_NameExists(tabulon::kDatasetAny, BString(L"Wide"), &exists), S_OK);
  EXPECT_EQ(exists, VARIANT_FALSE);
}

TEST_F(FeatureCollection, GdbPathKeepsTheFeaturesInAGeoPackage) {
  ovra::test::TempDir dir;
  const auto path = dir.Path() / "collected.gpkg";
  SetGdbPath(path);
  const JSONObj layer = Json(PointLayer("", {Point(1, 0, 0, "", R"(,"kind":4)"), Point(2, 5, 5, "", R"(,"kind":9)")}, 
                                        R"([{"name":"kind","type":"ovraFieldTypeInteger"}])", R"(,"name":"Cities")"));
  auto document = ovra::ImportFeatureCollectionLayer(*converter_.object, layer);
  ASSERT_TRUE(document);
  EXPECT_TRUE(std::filesystem::exists(path));
  // The count is 1 for a class made in memory. Classes in the GeoPackage are not recorded, so they
  // outlive the converter.
  EXPECT_EQ(converter_->FeatureCollections().Count(), 0u) << "files beside gdbPath stay";
  ComPtr<ICIMDataConnection> connection;
  TableOf(Main(document.get()).get())->get_DataConnection(&connection);
  BSTR raw = nullptr;
  connection->get_Dataset(&raw);
  // With a path set, the layer's own name becomes the table name, where an in-memory class would
  // have a GUID.
  EXPECT_EQ(Kesh::TextOf(raw), L"Cities");
  EXPECT_EQ(Values(DataOf(Main(document.get()).get()).get(), L"kind"), (std::vector<std::wstring>{L"4", L"9"}));
}

}  // namespace
