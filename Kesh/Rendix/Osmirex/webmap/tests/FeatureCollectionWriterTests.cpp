// The feature collection layer definition (slot 36) and the feature layer definition of the export,
// over layers the import made from feature collection JSON.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/LayerUtil.h>
#include <Qzbase/Variant.h>
#include <TestSupport.h>

#include "ResolverProviderTestSupport.h"
#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/FeatureCollectionImport.h"
#include "webmap/FeatureCollectionWriter.h"
#include "webmap/FeatureLayerDefinitionWriter.h"
#include "webmap/OperationalLayerWriter.h"

namespace {

using namespace webmaptest;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// JSON text is built as narrow UTF-8 here while ParseObject takes wide text, so each document
// passes through this on its way to the parser.
std::wstring W(const std::string& text) { return ole::FromUtf8(text); }

// One upper-case and one lower-case attribute name besides the object id, which lets a test name
// both in the other case and see under which spelling they are written.
constexpr const char* kPointFields =
    R"([{"name":"OBJECTID","type":"ovraFieldTypeOID"},{"name":"kind","type":"ovraFieldTypeInteger"},
        {"name":"TITLE","type":"ovraFieldTypeString","length":40}])";

// Point i lies at (i, 2i) with OBJECTID i and kind i % 3, so three points get the kinds 1, 2 and
// 0. The map notes test derives its extent and next object id from this: seven points reach x 7
// and y 14, and the ids end at 7. A count of zero gives an empty text, which still makes a valid
// empty features array.
std::string Points(int count) {
  std::string features;
  for (int i = 1; i <= count; ++i)
    features += (i > 1 ? "," : "") + std::string(R"({"geometry":{"x":)") + std::to_string(i) + R"(,"y":)" +
                std::to_string(i * 2) + R"(},"attributes":{"OBJECTID":)" + std::to_string(i) + R"(,"kind":)" +
                std::to_string(i % 3) + "}}";
  return features;
}

// The renderer is pasted in as raw JSON, so it has to be one complete object. The first "}}"
// closes drawingInfo and layerDefinition, which makes featureSet a sibling of layerDefinition, the
// shape the import expects of an inner layer.
std::string PointLayerJSON(const std::string& renderer, int count) {
  return R"({"layerDefinition":{"name":"Sites","geometryType":"ovraGeometryPoint","fields":)" + std::string(kPointFields) +
         R"(,"drawingInfo":{"renderer":)" + renderer +
         R"(}},"featureSet":{"geometryType":"ovraGeometryPoint","spatialReference":{"wkid":4326},"features":[)" +
         Points(count) + "]}}";
}

constexpr const char* kSimple =
    R"({"type":"simple","symbol":{"type":"ovraSMS","style":"ovraSMSCircle","size":8,"color":[10,20,30,255]}})";
// Only the value 1 has an entry although the points also carry other kinds. A test that finds more
// types than this therefore knows they came from the templates and not from the renderer's value
// list.
constexpr const char* kUniqueOnKind =
    R"({"type":"uniqueValue","field1":"kind","uniqueValueInfos":[{"value":1,"label":"one","symbol":
        {"type":"ovraSMS","style":"ovraSMSCircle","size":8,"color":[10,20,30,255]}}]})";

// Null defaults leave DefaultValues unset, which is a different case from the empty object "{}".
// The description is derived from the name, so "T" gives "T feature", and that text is what the
// drawing tool test looks for.
ComPtr<ICIMEditingTemplate> Template(const wchar_t* name, const wchar_t* defaults, const wchar_t* tool = L"") {
  auto made = ovra::CreateAs<ICIMEditingTemplate>(CLSID_CIMRowTemplate);
  EXPECT_TRUE(made);
  made->put_Name(name);
  made->put_Description((std::wstring(name) + L" feature").c_str());
  if (defaults) made->put_DefaultValues(defaults);
  made->put_DefaultToolGUID(tool);
  return made;
}

// A test imports JSON into a CIM layer, changes that layer through its table or templates, then
// writes it back and inspects the JSON. GoogleTest makes a new fixture for each test, so converter
// settings and held objects do not carry over from one test to the next.
class FeatureCollectionWriter : public ::testing::Test {
 protected:
  // The CIM layer the import makes of one inner feature collection layer, and its feature class.
  ComPtr<ICIMLayerDefinition> Import(const std::string& text) {
    // The parsed object goes into held_ before it is wrapped, because the wrapper is built from a
    // raw pointer and the reference has to last as long as the test may use it.
    held_.push_back(ParseObject(W(text).c_str()));
    auto document = ovra::ImportFeatureCollectionLayer(*converter_.object, JSONObj(held_.back().get()));
    EXPECT_TRUE(document);
    if (!document) return nullptr;
    SAFEARRAY* raw = nullptr;
    document->get_Layers(&raw);
    const auto uris = Kesh::TextsOf(raw);
    ComPtr<IArrayOfCIMDefinition> definitions;
    document->get_LayerDefinitions(&definitions);
    // The layer is looked up by the first URI of the document, as the input describes a single
    // layer. An empty URI list gives null instead of indexing into nothing, and the tests stop on
    // a null result with ASSERT_TRUE.
    auto layer = uris.empty() ? nullptr : Kesh::LayerUtil::FindLayerDefinition(uris[0].c_str(), definitions.get());
    EXPECT_TRUE(Kesh::As<ICIMFeatureLayerDefinition>(layer.get()));
    return layer;
  }
  // Tests set properties on the returned table and then expect the writer to see them through the
  // layer, so this has to hand out the layer's own table object. A layer that is no feature layer
  // gives null.
  static ComPtr<ICIMDisplayTableDefinition> TableOf(ICIMLayerDefinition* layer) {
    ComPtr<ICIMDisplayTableDefinition> table;
    if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(layer)) feature->get_FeatureTable(&table);
    return table;
  }
  // Opens the layer's rows by way of its table's data connection. A missing table or connection
  // gives null without a failure, while a connection that does not open is recorded as one.
  static ComPtr<ITable> DataOf(ICIMLayerDefinition* layer) {
    ComPtr<ICIMDataConnection> connection;
    if (auto table = TableOf(layer)) table->get_DataConnection(&connection);
    ComPtr<ITable> data;
    if (connection) {
      EXPECT_EQ(Kesh::GetTableFromDataConnection(connection.get(), &data), S_OK);
    }
    return data;
  }
  // Goes through the converter's COM interface, as a client would. The table is passed separately
  // from the layer because a null table is a case of its own, in which less of the schema is
  // written.
  JSONObj Slot36(ICIMLayerDefinition* layer, ITable* table) {
    ComPtr<IJSONObject> json;
    EXPECT_EQ(converter_.converter->ConvertCIMLayerToFeatureCollection(layer, &json, table, nullptr), S_OK);
    EXPECT_TRUE(json);
    // The local pointer releases its reference on return, so held_ takes another one for the
    // JSONObj handed to the test.
    held_.push_back(json);
    return JSONObj(json.get());
  }
  // Calls the writer function directly and lets it fill an empty object, unlike Slot36, which
  // receives a finished object from the converter. Here the definition sits under
  // "layerDefinition", with keys such as showLabels beside it.
  JSONObj FeatureLayerJSON(ICIMLayerDefinition* layer, ITable* table = nullptr) {
    held_.push_back(ovra::CreateJSONObject());
    JSONObj json(held_.back().get());
    // The interface pointer from As is a temporary that lives until the end of this full
    // expression, so the raw pointer taken from it stays valid for the whole call.
    ovra::WriteFeatureLayerDefinition(*converter_.object, Kesh::As<ICIMGeoFeatureLayerDefinition>(layer).get(), table,
                                      nullptr, json);
    return json;
  }
  // Replaces the whole template list of the layer. The function returns void because ASSERT_TRUE
  // needs that, and a failed assert leaves this helper but not the calling test.
  static void SetTemplates(ICIMLayerDefinition* layer, const std::vector<ComPtr<ICIMEditingTemplate>>& templates) {
    auto list = ovra::CreateAs<IArrayOfCIMEditingTemplate>(CLSID_ArrayOfCIMEditingTemplate);
    ASSERT_TRUE(list);
    for (const auto& t : templates) list->Add(t.get());
    Kesh::As<ICIMFeatureLayerDefinition>(layer)->putref_FeatureTemplates(list.get());
  }
  // Collects one text member of each object in array order, so comparing two such lists checks the
  // number and the order of the items as well as their texts.
  static std::vector<std::wstring> Names(const JSONArr& array, const wchar_t* key) {
    std::vector<std::wstring> names;
    array.ForEachObject([&](const JSONObj& item) { names.push_back(item.GetString(key).str()); });
    return names;
  }

  Converter converter_;
  // Keeps a reference to each JSON object the helpers parse or create until the fixture is
  // destroyed, since the JSONObj wrappers in the tests are built from raw pointers.
  std::vector<ComPtr<IJSONObject>> held_;
};

// Import -> slot 36: the schema and drawing come back as the web map gave them.
TEST_F(FeatureCollectionWriter, SampleLayerRoundTripsThroughSlot36) {
  const std::string sample = ovra::test::ReadText(ovra::test::SamplesDir() / "webmaps" / "featurecollections.json");
  auto webMap = ParseObject(W(sample).c_str());
  ASSERT_TRUE(webMap);
  // The sample nests its layers twice: the first operational layer holds a feature collection, and
  // the first layer inside that is the object with layerDefinition and featureSet that the import
  // takes.
  const JSONObj input = JSONObj(webMap.get()).GetArray(L"operationalLayers").GetObj(0).GetNestedArray(
      L"featureCollection.layers").GetObj(0);
  ASSERT_TRUE(input);
  auto layer = Import(ole::ToUtf8(input.ToJSONString().c_str()));
  ASSERT_TRUE(layer);
  auto data = DataOf(layer.get());
  ASSERT_TRUE(data);
  const JSONObj written = Slot36(layer.get(), data.get());
  const JSONObj definition = input.GetChild(L"layerDefinition");

  EXPECT_EQ(written.GetString(L"type").str(), L"Feature Layer");
  EXPECT_FALSE(written.GetString(L"name").IsEmpty());
  EXPECT_EQ(written.GetString(L"geometryType").str(), definition.GetString(L"geometryType").str());
  EXPECT_EQ(written.GetString(L"objectIdField").str(), L"OBJECTID");
  // Names and types are compared as two ordered lists, so a field that is dropped, added or moved
  // fails here even when the others are right.
  EXPECT_EQ(Names(written.GetArray(L"fields"), L"name"), Names(definition.GetArray(L"fields"), L"name"));
  EXPECT_EQ(Names(written.GetArray(L"fields"), L"type"), Names(definition.GetArray(L"fields"), L"type"));
  EXPECT_EQ(written.GetNestedString(L"drawingInfo.renderer.type").str(), L"uniqueValue");
  EXPECT_EQ(written.GetNestedString(L"drawingInfo.renderer.field1").str(), L"continent");
  EXPECT_EQ(written.GetNestedArray(L"drawingInfo.renderer.uniqueValueInfos").GetCount(),
            definition.GetNestedArray(L"drawingInfo.renderer.uniqueValueInfos").GetCount());

  // The written fields read back by the import's reader.
  auto again = Import(R"({"layerDefinition":)" + ole::ToUtf8(written.ToJSONString().c_str()) + R"(,"featureSet":)" +
                      ole::ToUtf8(input.GetChild(L"featureSet").ToJSONString().c_str()) + "}");
  ASSERT_TRUE(again);
  EXPECT_EQ(Names(Slot36(again.get(), DataOf(again.get()).get()).GetArray(L"fields"), L"name"),
            Names(definition.GetArray(L"fields"), L"name"));
}

// The local layer helper holds the resolver provider's symbol resolver for the call and lets it go after;
// a null or failed answer gives it none, and an auxiliary object of another kind is never asked.
TEST_F(FeatureCollectionWriter, SymbolResolverComesFromTheResolverProvider) {
  auto layer = Import(PointLayerJSON(kSimple, 2));
  ASSERT_TRUE(layer);
  // The output without an auxiliary object is the baseline. Neither the provider's answer nor a
  // foreign auxiliary object may change the JSON, so each later result is compared with this text.
  const std::wstring alone = Slot36(layer.get(), nullptr).ToJSONString().str();
  using Answer = FakeResolverProvider::Answer;
  const struct Case {
    const char* name;
    Answer answer;
    bool held;
  } cases[] = {{"resolver", Answer::Object, true}, {"null", Answer::Null, false}, {"failure", Answer::Failure, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new provider for each case starts its own counters, so the single style request expected
    // below belongs to this conversion alone.
    auto provider = NewDouble<FakeResolverProvider>();
    provider->answer = c.answer;
    ASSERT_EQ(converter_.converter->put_AuxiliaryObject(provider.get()), S_OK);
    // The count is taken after the provider is set and before the conversion, so a difference
    // afterwards can only come from the conversion.
    const ULONG refs = provider->symbolResolver->refs;
    EXPECT_EQ(Slot36(layer.get(), nullptr).ToJSONString().str(), alone);
    EXPECT_EQ(provider->styleRequests, 1);
    // An equal reference count alone would also fit a resolver that was never touched. The AddRef
    // counter shows that it was held during the call, and the next check but one line down that it
    // was released again.
    EXPECT_EQ(provider->symbolResolver->addRefs > 0, c.held);
    EXPECT_EQ(provider->symbolResolver->refs, refs);
    EXPECT_EQ(provider->modificationRequests + provider->voxelRequests, 0);
  }
  // A plain JSON object stands for an auxiliary object that is no resolver provider. The
  // conversion has to ignore it and also leave it in place, as the read-back below checks.
  ComPtr<IJSONObject> other = ParseObject(L"{}");
  ASSERT_EQ(converter_.converter->put_AuxiliaryObject(other.get()), S_OK);
  EXPECT_EQ(Slot36(layer.get(), nullptr).ToJSONString().str(), alone);
  ComPtr<IUnknown> kept;
  ASSERT_EQ(converter_.converter->get_AuxiliaryObject(kept.GetAddressOf()), S_OK);
  EXPECT_EQ(kept.get(), static_cast<IUnknown*>(other.get()));
}

// With a null table the geometry type and object id field still come out, while name, type and the
// field list do not. The drawing does not depend on the table.
TEST_F(FeatureCollectionWriter, WithoutTableOnlyGeometryTypeAndObjectIdOfTheSchema) {
  auto layer = Import(PointLayerJSON(kSimple, 2));
  ASSERT_TRUE(layer);
  const JSONObj written = Slot36(layer.get(), nullptr);
  EXPECT_EQ(written.GetString(L"geometryType").str(), L"ovraGeometryPoint");
  EXPECT_EQ(written.GetString(L"objectIdField").str(), L"OBJECTID");
  // VT_EMPTY means the key is absent from the written object, which is stricter than finding an
  // empty text or an empty array.
  for (const wchar_t* key : {L"name", L"type", L"fields"}) EXPECT_FALSE(written.GetValue(key).vt != VT_EMPTY) << ole::ToUtf8(key);
  EXPECT_EQ(written.GetNestedString(L"drawingInfo.renderer.type").str(), L"simple");
}

// The renderer, the template and the table would otherwise be enough for a full schema with types.
// Their absence here is therefore due to the subtype flag, and the template moves to the top-level
// "templates" array.
TEST_F(FeatureCollectionWriter, SingleSubtypeLayerKeepsDrawingAndTemplatesOnly) {
  auto layer = Import(PointLayerJSON(kUniqueOnKind, 2));
  ASSERT_TRUE(layer);
  TableOf(layer.get())->put_UseSubtypeValue(VARIANT_TRUE);
  SetTemplates(layer.get(), {Template(L"A", LR"({"kind":1})")});
  const JSONObj written = Slot36(layer.get(), DataOf(layer.get()).get());
  for (const wchar_t* key : {L"name", L"type", L"geometryType", L"objectIdField", L"fields", L"types"})
    EXPECT_EQ(written.GetValue(key).vt, VT_EMPTY) << ole::ToUtf8(key);
  EXPECT_TRUE(written.GetChild(L"drawingInfo"));
  EXPECT_EQ(written.GetArray(L"templates").GetCount(), 1);
}

TEST_F(FeatureCollectionWriter, UniqueValueRendererGivesTypesByTheTypeField) {
  auto layer = Import(PointLayerJSON(kUniqueOnKind, 3));
  ASSERT_TRUE(layer);
  // Defaults naming the field in another case are written under the field's own name.
  SetTemplates(layer.get(), {Template(L"One", LR"({"KIND":1,"title":"a"})"), Template(L"Two", LR"({"kind":2})"),
                             Template(L"Three", LR"({"kind":3})"), Template(L"None", nullptr)});
  const JSONObj written = Slot36(layer.get(), nullptr);
  const JSONArr types = written.GetArray(L"types");
  // One type for each of the four templates, though the renderer lists a single value. The
  // templates are then found inside the types, so the top-level array is missing.
  ASSERT_EQ(types.GetCount(), 4);
  EXPECT_EQ(written.GetString(L"typeIdField").str(), L"kind");
  EXPECT_EQ(written.GetValue(L"templates").vt, VT_EMPTY);
  for (LONG i = 0; i < 3; ++i) {
    const JSONObj type = types.GetObj(i);
    // The id is the template's default for the type field: index 0 gives 1, index 1 gives 2 and
    // index 2 gives 3. The fallback of -1 makes a missing id fail.
    EXPECT_EQ(type.GetLong(L"id").value_or(-1), i + 1);
    // "domains" has to be present and empty, so both conditions are tested; a missing key would
    // not do.
    EXPECT_TRUE(type.GetChild(L"domains") && type.GetChild(L"domains").IsEmpty());
    EXPECT_EQ(type.GetArray(L"templates").GetCount(), 1);
  }
  EXPECT_EQ(types.GetObj(0).GetString(L"name").str(), L"One");
  const JSONObj attributes = types.GetObj(0).GetArray(L"templates").GetObj(0).GetNestedChild(L"prototype.attributes");
  EXPECT_EQ(attributes.GetLong(L"kind").value_or(-1), 1);
  EXPECT_EQ(attributes.GetString(L"TITLE").str(), L"a");
  // Defaults without the type field give a null id; no defaults an empty attribute object.
  ComPtr<IJSONObject> last = types.GetObj(3).Get();
  ovraJSONType idType{};
  // Asking for the member type shows that the key exists and holds a JSON null, which reading it
  // as a number with a fallback would not tell apart from a missing key.
  ASSERT_EQ(last->GetMemberType(BString(L"id"), &idType), S_OK);
  EXPECT_EQ(idType, ovraJSONNull);
  EXPECT_TRUE(types.GetObj(3).GetArray(L"templates").GetObj(0).GetNestedChild(L"prototype.attributes").IsEmpty());
}

// The ids come in lower, upper and mixed case, with and without braces, and all four have to be
// recognised. An empty id and a text that is no GUID both give an empty tool, not an error.
TEST_F(FeatureCollectionWriter, DrawingToolsByIdInAnyCase) {
  const struct {
    const wchar_t* id;
    const wchar_t* tool;
  } cases[] = {
      {L"2a8b3331-5238-4025-972e-452a69535b06", L"ovraFeatureEditToolPoint"},
      {L"{AF2DBF8F-280E-44DB-8860-E399D0B30CF1}", L"ovraFeatureEditToolLine"},
      {L"0A7C16B9-1CFD-467f-8ECE-6BA376192431", L"ovraFeatureEditToolFreehand"},
      {L"09C6F589-A3CE-48AB-81BC-46965C58F264", L"ovraFeatureEditToolCircle"},
      {L"", L""},
      {L"not-a-guid", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.id));
    // The empty object as defaults keeps attributes out of this test, so the result depends on the
    // tool id and the description.
    const JSONObj written = ovra::WriteFeatureTemplate(Template(L"T", L"{}", c.id).get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(written.GetString(L"drawingTool").str(), c.tool);
    EXPECT_EQ(written.GetString(L"description").str(), L"T feature");
  }
}

TEST_F(FeatureCollectionWriter, WebSceneWritesNoSchemaKeysOrTemplates) {
  auto layer = Import(PointLayerJSON(kSimple, 2));
  ASSERT_TRUE(layer);
  // With a template set, the missing "templates" and "types" below show the effect of the web
  // scene flag and not merely a layer that has none.
  SetTemplates(layer.get(), {Template(L"A", LR"({"kind":1})")});
  // The flag is part of the converter's state, so it is raised for this one call and lowered again
  // before the checks. The same layer without it writes geometryType and objectIdField even with a
  // null table.
  converter_->WebSceneFlag() = true;
  const JSONObj written = Slot36(layer.get(), nullptr);
  converter_->WebSceneFlag() = false;
  for (const wchar_t* key : {L"geometryType", L"objectIdField", L"templates", L"types"})
    EXPECT_EQ(written.GetValue(key).vt, VT_EMPTY) << ole::ToUtf8(key);
  EXPECT_TRUE(written.GetChild(L"drawingInfo"));
}

TEST_F(FeatureCollectionWriter, Slot36Arguments) {
  ComPtr<IJSONObject> json;
  // A missing output pointer is an error, while a missing layer is not: the next call succeeds and
  // returns an empty object.
  EXPECT_EQ(converter_.converter->ConvertCIMLayerToFeatureCollection(nullptr, nullptr, nullptr, nullptr), E_POINTER);
  ASSERT_EQ(converter_.converter->ConvertCIMLayerToFeatureCollection(nullptr, &json, nullptr, nullptr), S_OK);
  ASSERT_TRUE(json);
  EXPECT_TRUE(JSONObj(json.get()).IsEmpty());
  // An object that cannot be made is a failure, never an empty success.
  ComPtr<IJSONObject> none;
  // The last argument is the function that creates the result object, and one that returns null
  // plays the part of a failed allocation. The output pointer has to stay null along with the
  // error code.
  EXPECT_EQ(ovra::ConvertLayerToFeatureCollection(*converter_.object, nullptr, &none, nullptr, nullptr,
                                                  [] { return ComPtr<IJSONObject>(); }),
            E_OUTOFMEMORY);
  EXPECT_FALSE(none);
}

// WriteFeatureLayerDefinition: subtype overrides, expression, label and legend flags, and the keys only
// map notes carry.
TEST_F(FeatureCollectionWriter, SubtypeCodeAndFieldOverrides) {
  const struct {
    LONG code;
    bool written;
  } cases[] = {{3, true}, {-1, false}};
  // The subtype flag is on in both cases and only the code differs: 3 is written as subtypeCode,
  // while -1 leaves the key out. The field overrides are the same either way.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto layer = Import(PointLayerJSON(kSimple, 2));
    ASSERT_TRUE(layer);
    auto table = TableOf(layer.get());
    table->put_UseSubtypeValue(VARIANT_TRUE);
    table->put_SubtypeValue(c.code);
    auto descriptions = ovra::CreateAs<IArrayOfCIMFieldDescription>(CLSID_ArrayOfCIMFieldDescription);
    ASSERT_TRUE(descriptions);
    // OBJECTID is hidden and has to drop out of the overrides, while kind and TITLE stay in this
    // order. They differ in readOnly, so both values of "editable" are covered.
    const struct {
      const wchar_t* name;
      VARIANT_BOOL visible, readOnly;
    } fields[] = {{L"OBJECTID", VARIANT_FALSE, VARIANT_TRUE}, {L"kind", VARIANT_TRUE, VARIANT_TRUE},
                  {L"TITLE", VARIANT_TRUE, VARIANT_FALSE}};
    for (const auto& f : fields) {
      auto description = ovra::CreateAs<ICIMFieldDescription>(CLSID_CIMFieldDescription);
      ASSERT_TRUE(description);
      description->put_FieldName(f.name);
      description->put_Alias((std::wstring(f.name) + L" alias").c_str());
      description->put_Visible(f.visible);
      description->put_ReadOnly(f.readOnly);
      descriptions->Add(description.get());
    }
    table->putref_FieldDescriptions(descriptions.get());
    const LONG count = 3;
    const JSONObj json = FeatureLayerJSON(layer.get());
    EXPECT_EQ(json.GetLong(L"subtypeCode").has_value(), c.written);
    if (c.written) {
      EXPECT_EQ(*json.GetLong(L"subtypeCode"), 3);
    }
    const JSONArr overrides = json.GetNestedArray(L"layerDefinition.fieldOverrides");
    // Three descriptions less the hidden one leave two overrides, and index 0 is then kind, not
    // OBJECTID.
    ASSERT_EQ(overrides.GetCount(), count - 1);
    EXPECT_EQ(overrides.GetObj(0).GetString(L"name").str(), L"kind");
    EXPECT_EQ(overrides.GetObj(0).GetString(L"alias").str(), L"kind alias");
    // "editable" is the inverse of ReadOnly. The fallback is the opposite of the expected value in
    // both checks, so a key that was not written fails instead of passing by default.
    EXPECT_EQ(overrides.GetObj(0).GetBool(L"editable").value_or(VARIANT_TRUE), VARIANT_FALSE);
    EXPECT_EQ(overrides.GetObj(1).GetBool(L"editable").value_or(VARIANT_FALSE), VARIANT_TRUE);
  }
}

TEST_F(FeatureCollectionWriter, FeatureLayerFlagsAndExpression) {
  // The last two columns say whether the key is present, not what it holds: a flag that is
  // switched off leaves its key out instead of writing false.
  const struct {
    VARIANT_BOOL labels, legend;
    bool showLabels, showLegend;
  } cases[] = {{VARIANT_TRUE, VARIANT_TRUE, true, true}, {VARIANT_FALSE, VARIANT_TRUE, false, true},
               {VARIANT_FALSE, VARIANT_FALSE, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.labels);
    SCOPED_TRACE(c.legend);
    auto layer = Import(PointLayerJSON(kSimple, 2));
    ASSERT_TRUE(layer);
    Kesh::As<ICIMGeoFeatureLayerDefinition>(layer.get())->put_LabelVisibility(c.labels);
    layer->put_ShowLegends(c.legend);
    TableOf(layer.get())->put_DefinitionExpression(L"kind = 1");
    const JSONObj json = FeatureLayerJSON(layer.get());
    EXPECT_EQ(json.GetBool(L"showLabels").has_value(), c.showLabels);
    EXPECT_EQ(json.GetBool(L"showLegend").has_value(), c.showLegend);
    EXPECT_EQ(json.GetNestedString(L"layerDefinition.definitionExpression").str(), L"kind = 1");
    EXPECT_EQ(json.GetNestedString(L"layerDefinition.geometryType").str(), L"ovraGeometryPoint");
    // Only map notes carry capabilities; a layer without ranges writes none.
    EXPECT_EQ(json.GetChild(L"layerDefinition").GetValue(L"capabilities").vt, VT_EMPTY);
    EXPECT_EQ(json.GetChild(L"layerDefinition").GetValue(L"rangeInfos").vt, VT_EMPTY);
    // The subtype flag was not set on this table, so no subtype code may appear.
    EXPECT_EQ(json.GetValue(L"subtypeCode").vt, VT_EMPTY);
  }
}

TEST_F(FeatureCollectionWriter, MapNotesCarryFeaturesExtentAndNextObjectId) {
  const struct {
    int features;
    bool extent;
    LONG next;
  } cases[] = {{7, true, 8}, {1, true, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.features);
    auto layer = Import(PointLayerJSON(kSimple, c.features));
    ASSERT_TRUE(layer);
    // This layer type selects the map notes form of the output. It is set after the import, since
    // the imported JSON says nothing about notes, and the rows are passed as a table because the
    // features are written along with the definition.
    layer->put_MapLayerType(3);
    auto data = DataOf(layer.get());
    const JSONObj json = FeatureLayerJSON(layer.get(), data.get());
    const JSONObj definition = json.GetChild(L"layerDefinition");
    EXPECT_EQ(definition.GetString(L"capabilities").str(), L"Create,Delete,Query,Update");
    EXPECT_EQ(definition.GetString(L"visibilityField").str(), L"VISIBLE");
    EXPECT_EQ(definition.GetString(L"type").str(), L"Feature Layer");
    EXPECT_EQ(static_cast<bool>(definition.GetChild(L"extent")), c.extent);
    // The object ids run from 1 to the number of points, so the next one is that number plus one:
    // 8 after seven points, 2 after one.
    EXPECT_EQ(json.GetLong(L"nextObjectId").value_or(-1), c.next);
    EXPECT_EQ(json.GetNestedArray(L"featureSet.features").GetCount(), c.features);
    // The last point is the farthest on both axes, so seven points give xmax 7 and ymax 14. A
    // single point still has an extent, with its maximum at (1, 2).
    EXPECT_DOUBLE_EQ(definition.GetChild(L"extent").GetDouble(L"xmax").value_or(0), c.features);
    EXPECT_DOUBLE_EQ(definition.GetChild(L"extent").GetDouble(L"ymax").value_or(0), 2.0 * c.features);
  }
}

// ",Editing" follows the editing flag of the notes' feature table; an unset flag is no editing.
TEST_F(FeatureCollectionWriter, MapNotesCapabilitiesFollowTheEditingFlag) {
  const struct {
    std::optional<VARIANT_BOOL> editable;
    const wchar_t* capabilities;
  } cases[] = {{std::nullopt, L"Create,Delete,Query,Update"},
               {VARIANT_FALSE, L"Create,Delete,Query,Update"},
               {VARIANT_TRUE, L"Create,Delete,Query,Update,Editing"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.capabilities));
    auto layer = Import(PointLayerJSON(kSimple, 1));
    ASSERT_TRUE(layer);
    layer->put_MapLayerType(3);
    // In the first case the property is not touched at all, which keeps an unset flag apart from
    // one explicitly set to false. Both have to give the capabilities without editing.
    if (c.editable) TableOf(layer.get())->put_Editable(*c.editable);
    auto data = DataOf(layer.get());
    const JSONObj json = FeatureLayerJSON(layer.get(), data.get());
    EXPECT_EQ(json.GetNestedString(L"layerDefinition.capabilities").str(), c.capabilities);
  }
}

// Scene layers: the expression and the excluded ids as 64-bit integers in their order; texts that are no
// id are passed over.
TEST_F(FeatureCollectionWriter, IndexedSceneLayerExpressionAndExcludedIds) {
  auto scene = ovra::CreateAs<ICIMIndexedSceneLayerDefinition>(CLSID_CIMSceneServiceLayer);
  ASSERT_TRUE(scene);
  scene->put_DefinitionExpression(L"height > 10");
  Kesh::As<ICIMLayerDefinition>(scene.get())->put_ShowPopups(VARIANT_FALSE);
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so an id that passed through
  // floating point would come out as 9007199254740992. The twenty-digit text exceeds the signed
  // 64-bit range and is skipped like "x" and the empty text, and the 7 after it shows that the
  // list is read to its end.
  SAFEARRAY* ids = Kesh::NewTextsArray({L"5", L"9007199254740993", L"x", L"", L"99999999999999999999", L"7"});
  ASSERT_TRUE(ids);
  scene->put_ExcludedObjectIDs(ids);
  // The test owns this array and destroys it here, before the writer reads the ids from the
  // definition.
  SafeArrayDestroy(ids);
  held_.push_back(ovra::CreateJSONObject());
  JSONObj json(held_.back().get());
  ovra::WriteIndexedSceneLayerDefinition(*converter_.object, scene.get(), nullptr, json);
  const JSONObj definition = json.GetChild(L"layerDefinition");
  EXPECT_EQ(definition.GetString(L"definitionExpression").str(), L"height > 10");
  std::vector<LONGLONG> written;
  // The ids are read back as 64-bit integers too, as the large one would not survive a 32-bit or
  // floating-point read.
  definition.GetArray(L"exclusionSet").ForEachInt64([&](LONGLONG id) { written.push_back(id); });
  EXPECT_EQ(written, (std::vector<LONGLONG>{5, 9007199254740993LL, 7}));
  // Popups switched off reach the web layer as "disablePopup".
  EXPECT_EQ(json.GetBool(L"disablePopup").value_or(VARIANT_FALSE), VARIANT_TRUE);

  // Without ids the array is not written.
  auto plain = ovra::CreateAs<ICIMIndexedSceneLayerDefinition>(CLSID_CIMSceneServiceLayer);
  held_.push_back(ovra::CreateJSONObject());
  JSONObj other(held_.back().get());
  ovra::WriteIndexedSceneLayerDefinition(*converter_.object, plain.get(), nullptr, other);
  EXPECT_EQ(other.GetChild(L"layerDefinition").GetValue(L"exclusionSet").vt, VT_EMPTY);
}

// The operational layer writer sends feature layers here: the imported layer written as a web layer.
TEST_F(FeatureCollectionWriter, OperationalLayerWriterReachesTheFeatureLayerDefinition) {
  auto layer = Import(PointLayerJSON(kUniqueOnKind, 2));
  ASSERT_TRUE(layer);
  TableOf(layer.get())->put_DefinitionExpression(L"kind > 0");
  held_.push_back(ovra::CreateJSONObject());
  JSONObj json(held_.back().get());
  // The general entry point gets the plain layer definition and has to pick the feature layer
  // writer by itself. The drawing then appears under "layerDefinition", not at the top level as in
  // the slot 36 output.
  ovra::WriteLayerJSON(*converter_.object, layer.get(), nullptr, json);
  EXPECT_EQ(json.GetNestedString(L"layerDefinition.drawingInfo.renderer.field1").str(), L"kind");
  EXPECT_EQ(json.GetNestedString(L"layerDefinition.definitionExpression").str(), L"kind > 0");
  EXPECT_EQ(json.GetNestedString(L"layerDefinition.geometryType").str(), L"ovraGeometryPoint");
}

}  // namespace
