// The layers resource over the sample map regrouped (0 cities, 1 "Boundaries" holding 2
// countries, 3 "Country facts"): its options in the normal and the dynamic mode, the
// request's own layers, the aggregate answer and the documents for in-process callers.
#include <algorithm>
#include <string>
#include <vector>

#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>
#include <rapidjson/document.h>

#include <Qzbase/GdalDrivers.h>
#include <Rendix/MapServiceHelpers.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Serialises a JSON result held as a bare IUnknown: it asks for the object interface first and for
// the array interface only if that fails, because the plain answers here are objects and the
// aggregate ones arrays.
std::string TextOf(IUnknown* value) {
  BString text;
  if (ComPtr<IJSONObject> object = ComPtr<IUnknown>(value).As<IJSONObject>()) object->ToJSONString(text.Out());
  else if (ComPtr<IJSONArray> array = ComPtr<IUnknown>(value).As<IJSONArray>()) array->ToJSONString(text.Out());
  // A value that offers neither interface leaves the text null, and the caller gets an empty
  // string, so a later fragment check fails instead of reading a null pointer.
  return text.c_str() ? text.ToUtf8() : std::string();
}

// A literal substring match on serialised JSON, so fragments must follow the writer's compact form
// exactly: the member order as written and no space after colons or commas.
bool Has(const std::string& text, const std::string& fragment) { return text.find(fragment) != std::string::npos; }

class LayersResourceTest : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    // Switched on for each test derived from this fixture. Fixtures that later replace only the
    // engine keep this setting, since it lives on the instance.
    instance_->EnableDynamicLayers = true;
  }
  RESTAnswer Layers(const wchar_t* input, IJSONObject* properties = nullptr, const wchar_t* format = L"json") {
    return Dispatch(service_, L"Map,Query,Data", L"layers", L"", input, format, properties);
  }
  // Runs the request in JSON and returns the document as text. It uses EXPECT because gtest's
  // ASSERT macros need a void function; after a failure the caller still gets a string, empty if
  // the response holds no object.
  std::string LayersText(const wchar_t* input, IJSONObject* properties = nullptr) {
    RESTAnswer answer = Layers(input, properties);
    EXPECT_EQ(S_OK, answer.hr) << ole::ToUtf8(input);
    return answer.response.vt == VT_UNKNOWN ? TextOf(answer.response.punkVal) : std::string();
  }
};

// A bare member without its outer braces, so that tests can put it after other options or wrap it
// alone in L"{" and L"}". It publishes map layer 2 under the request's id 7, and that 7 is what
// answers must show.
constexpr const wchar_t* kDynamicCountries = L"\"dynamicLayers\": [{\"id\": 7, \"source\": {\"mapLayerId\": 2}}]";

// Each option is tried with and without dynamic layers. The encodings appear only in the dynamic
// mode, the domain types only in the normal one, and the advanced symbols in both. The last case
// asks for nothing, which shows that the symbol reference comes from its option and not from the
// map.
TEST_F(LayersResourceTest, EachOptionReachesTheWriterOnlyInItsMode) {
  struct Case {
    const char* label;
    std::wstring input;
    const wchar_t* properties;
    const char* fragment;
    // Whether the fragment must be present. False is checked as strictly as true:
    // returnDomainNames given as the number 1 must leave "types" out, since only a JSON true
    // counts.
    bool expected;
  } cases[] = {
      {"pbf encodings, normal", L"{\"returnPbfFeatureEncodings\": true}", L"", "supportedPbfFeatureEncodings", false},
      {"pbf encodings, dynamic", L"{\"returnPbfFeatureEncodings\": true, " + std::wstring(kDynamicCountries) + L"}",
       L"", "supportedPbfFeatureEncodings", true},
      {"domain names, normal", L"{\"returnDomainNames\": true}", L"", "\"types\":[]", true},
      {"domain names, dynamic", L"{\"returnDomainNames\": true, " + std::wstring(kDynamicCountries) + L"}", L"",
       "\"types\":[]", false},
      {"domain names not exactly true", L"{\"returnDomainNames\": 1}", L"", "\"types\":[]", false},
      {"advanced symbols, normal", L"{\"returnAdvancedSymbols\": true}", L"", "\"CIMSymbolReference\"", true},
      {"advanced symbols, dynamic", L"{\"returnAdvancedSymbols\": true, " + std::wstring(kDynamicCountries) + L"}",
       L"", "\"CIMSymbolReference\"", true},
      {"no options", L"{}", L"", "\"CIMSymbolReference\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ComPtr<IJSONObject> properties = JsonOf(c.properties);
    EXPECT_EQ(c.expected, Has(LayersText(c.input.c_str(), properties), c.fragment));
  }
}

// Two definitions go in: map layer 0 with id 9 and its own drawing info, and map layer 2 without
// an id. The answer must pair 9 with Cities and -1 with Countries.
TEST_F(LayersResourceTest, DynamicLayersAnswerWithTheRequestsIdsAndDrawing) {
  const std::string text = LayersText(
      L"{\"dynamicLayers\": ["
      L"{\"id\": 9, \"source\": {\"mapLayerId\": 0}, \"drawingInfo\": {\"renderer\": {\"type\": \"simple\", "
      L"\"symbol\": {\"type\": \"ovraSMS\", \"style\": \"ovraSMSCircle\", \"color\": [1, 2, 3, 255], \"size\": 4}}, "
      L"\"marker\": 1}},"
      L"{\"source\": {\"mapLayerId\": 2}}]}");
  ComPtr<IJSONObject> answer = JsonOf(ole::FromUtf8(text).c_str());
  ComPtr<IJSONArray> layers;
  VARIANT_BOOL found = VARIANT_FALSE;
  // ASSERT rather than EXPECT, because the array is dereferenced right after this and would be
  // null if the member were missing.
  ASSERT_EQ(S_OK, answer->GetArray(BString(L"layers"), &layers, &found));
  LONG count = 0;
  layers->GetCount(&count);
  ASSERT_EQ(2, count) << text;
  // In the order of their engine ids, each with the request's id (-1 without one).
  std::vector<std::pair<LONG, std::wstring>> seen;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> layer;
    layers->GetObject(i, &layer, &found);
    LONG id = 0;
    BString name;
    layer->GetLong(BString(L"id"), &id, &found);
    layer->GetString(BString(L"name"), name.Out(), &found);
    seen.emplace_back(id, name.str());
  }
  // The extra parentheses keep the preprocessor from splitting the template arguments and the
  // braced list at their commas.
  EXPECT_EQ((std::vector<std::pair<LONG, std::wstring>>{{9, L"Cities"}, {-1, L"Countries"}}), seen);
  // The request's drawing info is answered as it came, its own members included.
  EXPECT_TRUE(Has(text, R"("drawingInfo":{"renderer":{"type":"simple","symbol":{"type":"ovraSMS")")) << text;
  // The closing brace in the fragment pins "marker" as the last member of the drawing info, so a
  // member next to "renderer" survives in its place.
  EXPECT_TRUE(Has(text, R"("marker":1})")) << text;
  // Only what the request names is listed: the map's own table 3 doesn't appear in a dynamic
  // answer.
  EXPECT_TRUE(Has(text, R"("tables":[])")) << text;
}

TEST_F(LayersResourceTest, AggregateAnswerNamesEachDocumentByItsId) {
  ComPtr<IJSONObject> properties = JsonOf(L"{\"Aggregate\": true}");
  const std::string text = LayersText(L"", properties);
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  // The aggregate form is an array of groups, with layers 0, 1 and 2 under "layers" and the table
  // 3 under "tables".
  ASSERT_EQ(0u, text.rfind(R"([{"name":"layers","resources":[{"name":"0","contents":{)", 0)) << text.substr(0, 200);
  for (const char* fragment : {R"({"name":"1","contents":{)", R"({"name":"2","contents":{)",
                            R"({"name":"tables","resources":[{"name":"3","contents":{)"})
    EXPECT_TRUE(Has(text, fragment)) << fragment;
  // false, or absent, gives the plain document.
  ComPtr<IJSONObject> plain = JsonOf(L"{\"Aggregate\": false}");
  EXPECT_EQ(0u, LayersText(L"", plain).rfind(R"({"layers":[{)", 0));
}

// Metering is observed through the operation name left on the service. It becomes "layers" even
// when the format is refused, so the name is set whether or not the request succeeds; only
// disableMetering given as true leaves the earlier name alone.
TEST_F(LayersResourceTest, RefusalsAndMetering) {
  struct Case {
    const wchar_t* format;
    const wchar_t* properties;
    HRESULT hr;
    const char* metering;
  } cases[] = {
      {L"kmz", L"{\"disableMetering\": true}", E_INVALIDARG, "before"},
      {L"kmz", L"", E_INVALIDARG, "layers"},
      {L"AMF", L"", E_INVALIDARG, "layers"},
      {L"json", L"{\"disableMetering\": true}", S_OK, "before"},
      {L"json", L"{\"disableMetering\": false}", S_OK, "layers"},
      {L"json", L"{}", S_OK, "layers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.format) + " " + ole::ToUtf8(c.properties));
    // The service is shared by all the cases, so the marker is put back each time; otherwise a
    // "layers" left by one case would hide a missing update in the next.
    service_->MeteringOperationName = BString(L"before");
    ComPtr<IJSONObject> properties = JsonOf(c.properties);
    RESTAnswer answer = Layers(L"", properties, c.format);
    EXPECT_EQ(c.hr, answer.hr);
    EXPECT_EQ(c.metering, service_->MeteringOperationName.ToUtf8());
  }
  // A definition the builder refuses is its 400; the engine keeps its own layers.
  RESTAnswer refused = Layers(L"{\"dynamicLayers\": [{\"id\": 3, \"source\": {\"mapLayerId\": 99}}]}");
  EXPECT_EQ(400, refused.ErrorCode());
  EXPECT_EQ(L"Invalid mapLayer with mapLayerId: 99.", refused.ErrorMessage());
  // Three layers (0, 1 and 2) plus one table (3) make four: the refused definition has neither
  // added to the engine nor removed anything from it.
  EXPECT_EQ(4u, instance_->engine->LayerIds().size() + instance_->engine->TableIds().size());
}

// A service whose engine serves `document` (a map document of the samples), after
// `change` edits its definitions.
class DocumentEngineTest : public LayersResourceTest {
 protected:
  // Builds an engine from the first map item of the document and puts it in place of the fixture's
  // own. The edits must come before CreateMEMap so that the map is built from the changed
  // definitions. A failed ASSERT in here returns from Open only, not from the calling test.
  void Open(const char* document, void (*change)(ICIMRepository*)) {
    document_ = CreateProjectDocument();
    ASSERT_TRUE(document_ && SUCCEEDED(document_->Open(SamplePath(document).c_str(), 0)));
    ComPtr<ICIMRepository> repository = document_.As<ICIMRepository>();
    ComPtr<IEnumCIMItems> items;
    document_->GetItems(ovraProjectItemMap, &items);
    ComPtr<IUnknown> item;
    items->Next(&item);
    if (change) change(repository);
    ComPtr<IMEMap> map;
    ASSERT_EQ(S_OK, CreateMEMap(item.As<ICIMMapDefinition>(), repository, &map));
    instance_->engine = std::make_shared<DynamicMapService>(map, ConfigurationParameters{}, repository, false);
  }
  // Held as a member so that the document stays open for the whole test while the engine works on
  // its repository.
  ComPtr<IProjectDocument> document_;
};

// The sample map with the countries layer's dataset gone: the engine keeps the layer,
// whose document cannot be finished without its data.
class BrokenLayerTest : public DocumentEngineTest {
 protected:
  void SetUp() override {
    DocumentEngineTest::SetUp();
    // The lambda captures nothing, which lets it convert to the plain function pointer that Open
    // takes. Its ASSERTs leave only the lambda, and Open then goes on to build the map.
    Open("countries.msd", [](ICIMRepository* repository) {
      ComPtr<ICIMDefinition> countries;
      ComPtr<ICIMDisplayTableDefinition> table;
      ComPtr<ICIMDataConnection> connection;
      ASSERT_EQ(S_OK, repository->GetDefinition(L"CIMPATH=map/countries.json", &countries));
      ASSERT_EQ(S_OK, countries.As<ICIMFeatureLayerDefinition>()->get_FeatureTable(&table));
      ASSERT_EQ(S_OK, table->get_DataConnection(&connection));
      connection->put_Dataset(L"no_such_dataset");
    });
  }
};

// This document is used without the regrouping, so Countries is map layer 1 here and not 2. The
// request as a whole still succeeds, as LayersText expects S_OK; only the failing layer is
// missing.
TEST_F(BrokenLayerTest, ALayerWhoseDocumentFailsIsLeftOutInBothModes) {
  // Shows that the engine does hold the layer, so its absence below comes from the failed document
  // and not from a map that never loaded it.
  ASSERT_TRUE(instance_->engine->Layer(1));
  const std::string normal = LayersText(L"");
  EXPECT_TRUE(Has(normal, R"("name":"Cities")")) << normal.substr(0, 200);
  EXPECT_FALSE(Has(normal, R"("name":"Countries")"));
  // Its dynamic stand-in fails the same way: no part of its document is listed.
  const std::string dynamic =
      LayersText(L"{\"dynamicLayers\": [{\"id\": 5, \"source\": {\"mapLayerId\": 1}}, "
                 L"{\"id\": 6, \"source\": {\"mapLayerId\": 0}}]}");
  EXPECT_FALSE(Has(dynamic, R"("id":5)")) << dynamic.substr(0, 300);
  EXPECT_FALSE(Has(dynamic, R"("name":"Countries")"));
  // The failing layer is requested first on purpose. The array must open directly with the
  // surviving document, with no stray comma or half-written object before it.
  EXPECT_EQ(0u, dynamic.rfind(R"({"layers":[{"currentVersion")", 0)) << dynamic.substr(0, 300);
  EXPECT_TRUE(Has(dynamic, R"("id":6)"));
}

// The 3D object layer's asset tables are listed only when the request properties name
// the expose flag (whatever its value), and only in the normal mode.
using Objects3DTest = DocumentEngineTest;

// In the normal mode the key's presence decides, so a value of false lists the tables just as true
// does. With dynamic layers the name is expected with and without the flag, because the request
// picks its own sources there.
TEST_F(Objects3DTest, TheExposeFlagListsAssetTablesInTheNormalModeOnly) {
  Open("objects3d.msd", nullptr);
  const std::wstring dynamicTables =
      L"{\"dynamicLayers\": [{\"id\": 1, \"source\": {\"mapLayerId\": 1}}, "
      L"{\"id\": 2, \"source\": {\"mapLayerId\": 2}}]}";
  struct Case {
    const char* label;
    const wchar_t* input;
    const wchar_t* properties;
    bool listed;
  } cases[] = {
      {"no flag", L"", L"{}", false},
      {"flag true", L"", L"{\"Expose3DObjectLayers\": true}", true},
      {"flag present as false", L"", L"{\"Expose3DObjectLayers\": false}", true},
      {"flag in the dynamic mode", dynamicTables.c_str(), L"{\"Expose3DObjectLayers\": true}", true},
      {"no flag in the dynamic mode", dynamicTables.c_str(), L"{}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ComPtr<IJSONObject> properties = JsonOf(c.properties);
    const std::string text = LayersText(c.input, properties);
    EXPECT_EQ(c.listed, Has(text, R"("name":"Building assets")")) << text.substr(0, 200);
  }
}

// Names match without regard to case ("Layers", "layers", "LAYERS"), and an empty name selects the
// root. An unknown one such as "legend" is no error: the call returns S_OK and leaves the result
// empty.
TEST_F(LayersResourceTest, InProcessCallersGetTheRootAndLayersDocuments) {
  struct Case {
    const wchar_t* name;
    const char* start;  // empty: the result stays empty
    const char* fragment;
  } cases[] = {
      {L"Layers", R"({"layers":[{)", R"("capabilities":"map, query, data")"},
      {L"layers", R"({"layers":[{)", R"("tables":[{)"},
      {L"", "{", R"("capabilities":"")"},
      {L"legend", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.name));
    // A fresh Variant for each case starts as VT_EMPTY, so nothing from the previous document can
    // be mistaken for this one's result.
    Variant result;
    EXPECT_EQ(S_OK, service_->GetRESTResourceJSON(BString(c.name), &result));
    if (!*c.start) {
      EXPECT_EQ(VT_EMPTY, result.vt);
      continue;
    }
    // Must stop the test on failure: punkVal is a union member and is meaningful only when the
    // type is VT_UNKNOWN.
    ASSERT_EQ(VT_UNKNOWN, result.vt);
    const std::string text = TextOf(result.punkVal);
    EXPECT_EQ(0u, text.rfind(c.start, 0)) << text.substr(0, 120);
    EXPECT_TRUE(Has(text, c.fragment)) << c.fragment;
  }
  EXPECT_EQ(E_POINTER, service_->GetRESTResourceJSON(BString(L"layers"), nullptr));
  EXPECT_EQ(E_POINTER, service_->GetRESTResourceJSONEx(BString(L"layers"), nullptr, nullptr, nullptr));

  // The extended form passes the caller's input and request properties on.
  const std::wstring dynamicInput = L"{" + std::wstring(kDynamicCountries) + L"}";
  ComPtr<IJSONObject> input = JsonOf(dynamicInput.c_str());
  ComPtr<IJSONObject> aggregate = JsonOf(L"{\"Aggregate\": true}");
  Variant dynamic, whole, plain;
  ASSERT_EQ(S_OK, service_->GetRESTResourceJSONEx(BString(L"LAYERS"), input, aggregate, &dynamic));
  // One prefix proves both arguments arrived: the array form comes from the aggregate property,
  // and the name "7" from the dynamic layer in the input.
  EXPECT_EQ(0u, TextOf(dynamic.punkVal).rfind(R"([{"name":"layers","resources":[{"name":"7","contents":{)", 0))
      << TextOf(dynamic.punkVal).substr(0, 120);
  ASSERT_EQ(S_OK, service_->GetRESTResourceJSONEx(BString(L"layers"), nullptr, nullptr, &plain));
  EXPECT_EQ(0u, TextOf(plain.punkVal).rfind(R"({"layers":[{)", 0));
  ASSERT_EQ(S_OK, service_->GetRESTResourceJSONEx(BString(L""), nullptr, nullptr, &whole));
  EXPECT_TRUE(Has(TextOf(whole.punkVal), R"("capabilities":"")"));

  // Without a map engine the root has nothing to describe.
  instance_->engine = nullptr;
  Variant none;
  EXPECT_EQ(E_FAIL, service_->GetRESTResourceJSON(BString(L""), &none));
  EXPECT_EQ(E_INVALIDARG, service_->GetRESTResourceJSON(BString(L"layers"), &none));
}

// The field names of a GeoPackage table, read with OGR.
std::vector<std::string> OgrFieldNames(const char* table) {
  QzRegisterGdalDrivers();
  std::vector<std::string> names;
  GDALDatasetH ds = GDALOpenEx((test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                               nullptr, nullptr, nullptr);
  if (!ds) return names;
  if (OGRLayerH layer = GDALDatasetGetLayerByName(ds, table)) {
    // OGR reports the feature id column apart from the attribute fields, so it is added by hand to
    // match the service's list, which includes it.
    names.push_back(OGR_L_GetFIDColumn(layer));
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i)
      names.push_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i)));
  }
  // The layer, its definition and the name pointers belong to the dataset. The names are already
  // copied into strings by now, so closing it doesn't affect the result.
  GDALClose(ds);
  return names;
}

// The same documents as text: the layers and tables of the map with the fields of their
// data, the root, and the caller's parameters and request properties passed on.
TEST_F(LayersResourceTest, InProcessCallersGetTheDocumentsAsText) {
  BString text;
  ASSERT_EQ(S_OK, service_->GetServiceLayersJSON(L"layers", text.Out()));
  ASSERT_TRUE(text.c_str());
  rapidjson::Document doc;
  doc.Parse(text.ToUtf8().c_str());
  // IsObject comes first because rapidjson's member lookup is valid only on an object, and a
  // failed parse leaves a null value.
  ASSERT_TRUE(doc.IsObject() && doc["layers"].IsArray() && doc["tables"].IsArray()) << text.ToUtf8().substr(0, 200);
  std::vector<std::pair<int, std::string>> layers, tables;
  for (const auto& layer : doc["layers"].GetArray()) layers.emplace_back(layer["id"].GetInt(), layer["name"].GetString());
  for (const auto& table : doc["tables"].GetArray()) tables.emplace_back(table["id"].GetInt(), table["name"].GetString());
  EXPECT_EQ((std::vector<std::pair<int, std::string>>{{0, "Cities"}, {1, "Boundaries"}, {2, "Countries"}}), layers);
  EXPECT_EQ((std::vector<std::pair<int, std::string>>{{3, "Country facts"}}), tables);
  std::vector<std::string> fields;
  // Index 2 is a position in the array, not an id; the list checked above puts Countries there.
  for (const auto& field : doc["layers"][2]["fields"].GetArray()) fields.push_back(field["name"].GetString());
  std::vector<std::string> expected = OgrFieldNames("countries");
  ASSERT_FALSE(expected.empty());
  // The geometry column is listed beside the attributes, the described fields first.
  std::erase(fields, "geom");
  std::sort(fields.begin(), fields.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, fields);

  BString root;
  ASSERT_EQ(S_OK, service_->GetServiceLayersJSON(L"", root.Out()));
  rapidjson::Document rootDoc;
  rootDoc.Parse(root.ToUtf8().c_str());
  ASSERT_TRUE(rootDoc.IsObject());
  EXPECT_STREQ("World", rootDoc["mapName"].GetString());
  EXPECT_STREQ("", rootDoc["capabilities"].GetString());

  // Starts with text so that the null afterwards proves the call cleared the output for an unknown
  // name, rather than merely leaving it alone.
  BString none(L"untouched");
  EXPECT_EQ(S_OK, service_->GetServiceLayersJSON(L"legend", none.Out()));
  EXPECT_EQ(nullptr, none.get());
  EXPECT_EQ(E_POINTER, service_->GetServiceLayersJSON(L"layers", nullptr));
  EXPECT_EQ(E_POINTER, service_->GetServiceLayersJSONWithOptions(L"layers", nullptr, nullptr, nullptr));

  // Dynamic layers in the parameters, the aggregate form in the request properties.
  const std::wstring dynamicInput = L"{" + std::wstring(kDynamicCountries) + L"}";
  ComPtr<IJSONObject> input = JsonOf(dynamicInput.c_str());
  ComPtr<IJSONObject> aggregate = JsonOf(L"{\"Aggregate\": true}");
  BString dynamic;
  ASSERT_EQ(S_OK, service_->GetServiceLayersJSONWithOptions(L"Layers", input, aggregate, dynamic.Out()));
  EXPECT_EQ(0u, dynamic.ToUtf8().rfind(R"([{"name":"layers","resources":[{"name":"7","contents":{)", 0))
      << dynamic.ToUtf8().substr(0, 120);
  BString plain;
  ASSERT_EQ(S_OK, service_->GetServiceLayersJSONWithOptions(L"layers", nullptr, nullptr, plain.Out()));
  // Null input and properties must give exactly the same text as the short form did at the start
  // of the test.
  EXPECT_EQ(text.ToUtf8(), plain.ToUtf8());
  BString refused(L"untouched");
  // A colour object is a valid COM object but not JSON input, and it is refused with E_INVALIDARG
  // instead of being ignored as a null input is.
  EXPECT_EQ(E_INVALIDARG, service_->GetServiceLayersJSONWithOptions(L"layers", CreateColor(), nullptr, refused.Out()));
}

}  // namespace
}  // namespace ovra
