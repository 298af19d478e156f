// Layer templates: the sample Example.json with its defaults, given parameter values, placeholder
// replacement, the file lookup confined to the templates folder, and templates that do not instantiate.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/IClone.h>
#include <Qzbase/Variant.h>

#include "LayerPropertiesTestSupport.h"
#include "webmap/LayerTemplates.h"

namespace {

using namespace webmaptest;

// A failed creation is recorded as a test failure and gives null, so callers go on with an empty
// pointer. The id goes onto the template exactly as given, which lets the tests below hand over
// empty ids and ids with path parts.
ComPtr<ICIMLayerTemplate> NewTemplate(const wchar_t* id) {
  auto layerTemplate = ovra::CreateAs<ICIMLayerTemplate>(CLSID_CIMLayerTemplate);
  EXPECT_TRUE(layerTemplate);
  if (layerTemplate) layerTemplate->put_LayerTemplateId(id);
  return layerTemplate;
}

// The folder is asked from the library on each call, so a file written by a test lands where the
// converter looks for it.
std::filesystem::path TemplateFolder() { return std::filesystem::path(ovra::LayerTemplateFolder()); }

void WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  // Binary mode keeps line ends as given. The stream is a temporary, closed at the end of this
  // statement, so the text is written out before the converter opens the file.
  std::ofstream(file, std::ios::binary) << text;
}

// A file of the templates folder for the length of a test.
struct TemplateFile {
  // The id becomes the file name, so "tmpl-array" is written as tmpl-array.json. A file of the
  // same name would be overwritten here and deleted by the destructor, so an id must not be that
  // of a template kept in the folder, such as "Example".
  TemplateFile(const std::string& id, const std::string& text) : path(TemplateFolder() / (id + ".json")) {
    WriteFile(path, text);
  }
  // Runs on an early return from a failed ASSERT as well, so no test file stays behind for later
  // tests to find.
  ~TemplateFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
};

// Only a simple renderer gives a symbol; a renderer of another kind leaves the result null. A test
// that checks the result for null therefore checks the kind of renderer too.
ComPtr<ICIMSymbolReference> RendererSymbol(ICIMLayerDefinition* layer) {
  ComPtr<ICIMRenderer> renderer;
  auto geoFeature = Kesh::As<ICIMGeoFeatureLayerDefinition>(layer);
  if (geoFeature) geoFeature->get_Renderer(&renderer);
  ComPtr<ICIMSymbolReference> symbol;
  if (auto simple = Kesh::As<ICIMSimpleRenderer>(renderer.get())) simple->get_Symbol(&symbol);
  return symbol;
}

// Compares contents through IClone, not addresses. An object without IClone, a call that returns
// anything but S_OK, and a false out value all count as unequal, so a comparison that could not be
// made never passes as a match.
bool Equal(IUnknown* a, IUnknown* b) {
  auto first = Kesh::As<IClone>(a);
  auto second = Kesh::As<IClone>(b);
  VARIANT_BOOL equal = VARIANT_FALSE;
  return first && second && first->IsEqual(second.get(), &equal) == S_OK && equal != VARIANT_FALSE;
}

// The symbol the sample's "fillSymbol" default reads to on its own.
ComPtr<ICIMSymbolReference> ExampleDefaultSymbol(Converter& converter) {
  std::ifstream in(TemplateFolder() / "Example.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto file = ParseObject(String::FromUtf8(text).c_str());
  Kesh::JSONWrapper::JSONObj json(file.get());
  // The dotted path walks down the nested objects of the sample. As the expected symbol is read
  // from the same file the converter uses, editing the sample's default symbol does not break the
  // tests that compare with it.
  auto defaultJSON = json.GetNestedChild(L"layerTemplateInfo.parameters.fillSymbol.default");
  ComPtr<ICIMSymbolReference> symbol;
  EXPECT_EQ(converter->JSONReader().CreateCIMSymbolReference(defaultJSON.Get(), symbol.GetAddressOf()), S_OK);
  return symbol;
}

// No parameter values are set on the template here, so the symbol on the layer can only come from
// the sample's own default.
TEST(LayerTemplates, ExampleGivesTheSymbolOfItsDefault) {
  Converter converter;
  auto layerTemplate = NewTemplate(L"Example");
  auto layer = NewFeatureLayer();
  ASSERT_EQ(converter.converter->ConvertLayerTemplateToCIM(layerTemplate.get(), layer.get()), S_OK);

  auto symbol = RendererSymbol(layer.get());
  ASSERT_TRUE(symbol);
  auto expected = ExampleDefaultSymbol(converter);
  ASSERT_TRUE(expected);
  EXPECT_TRUE(Equal(symbol.get(), expected.get()));
  BString name;
  layer->get_Name(name.Out());
  // Unlike the symbol, the name and the transparency below are literals. They have to be changed
  // together with Example.json.
  EXPECT_EQ(name.str(), L"Example areas");
  double transparency = 0;
  layer->get_Transparency(&transparency);
  EXPECT_DOUBLE_EQ(transparency, 25.0);

  // The template goes onto the layer without its parameter values.
  ComPtr<ICIMLayerTemplate> attached;
  ASSERT_EQ(layer->get_LayerTemplate(&attached), S_OK);
  // The pointers are the same: the layer holds the caller's template itself, not a copy. That the
  // values are gone is therefore visible to the caller too, who has to keep them before the
  // conversion if they are needed afterwards.
  EXPECT_EQ(attached.get(), layerTemplate.get());
  EXPECT_FALSE(ovra::GetLayerTemplateParameterValues(attached.get()));
}

// Only "layerTitle" gets a value, while "fillSymbol" has none. Defaults are thus filled in
// parameter by parameter: a set that holds some values does not switch off the defaults of the
// others.
TEST(LayerTemplates, AGivenValueKeepsItsDefaultUnused) {
  Converter converter;
  auto layerTemplate = NewTemplate(L"Example");
  auto values = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
  Variant title;
  title.vt = VT_BSTR;
  // A variant's BSTR has to come from the COM string allocator, because clearing the variant frees
  // it with SysFreeString; a pointer to the literal would break there.
  title.bstrVal = SysAllocString(L"Given title");
  values->SetProperty(BString(L"layerTitle"), title);
  ASSERT_EQ(ovra::SetLayerTemplateParameterValues(layerTemplate.get(), values.get()), S_OK);
  auto layer = NewFeatureLayer();
  ASSERT_EQ(converter.converter->ConvertLayerTemplateToCIM(layerTemplate.get(), layer.get()), S_OK);
  BString name;
  layer->get_Name(name.Out());
  EXPECT_EQ(name.str(), L"Given title");
  EXPECT_TRUE(RendererSymbol(layer.get()));  // the other parameter took its default
}

// A placeholder is a string value equal to the parameter name with case ignored: "Fill", "FILL"
// and "fill" all match, one level deeper each time. Keys are not touched, and "other" stays
// because it is a different text.
TEST(LayerTemplates, PlaceholdersInNestedObjectsNotInArrays) {
  auto json = ParseObject(LR"({"a":"Fill","b":{"c":"FILL","d":{"e":"fill"}},"f":["fill"],"g":"other"})");
  // A number takes the place of a string, so the output must read "a":7 without quotes. This shows
  // that the value keeps its type and is not pasted in as text.
  Variant value(LONG(7));
  ASSERT_EQ(ovra::ReplaceTemplatePlaceholders(json.get(), L"fill", value), S_OK);
  BString text;
  json->ToJSONString(text.Out());
  const std::wstring out = text.str();
  EXPECT_NE(out.find(L"\"a\":7"), std::wstring::npos) << text.ToUtf8();
  EXPECT_NE(out.find(L"\"c\":7"), std::wstring::npos) << text.ToUtf8();
  EXPECT_NE(out.find(L"\"e\":7"), std::wstring::npos) << text.ToUtf8();
  // The array keeps its string although it equals the name, so a template cannot place a parameter
  // as a direct element of an array.
  EXPECT_NE(out.find(L"[\"fill\"]"), std::wstring::npos) << text.ToUtf8();
  EXPECT_NE(out.find(L"\"g\":\"other\""), std::wstring::npos) << text.ToUtf8();
  EXPECT_EQ(ovra::ReplaceTemplatePlaceholders(nullptr, L"fill", value), E_FAIL);
}

// Dots, dashes and underscores are fine inside a name, as in "a-b_c.d", but "." and ".." alone are
// refused because they name folders. Either slash, a colon, a space, a percent sign, a letter
// outside ASCII and the empty id are refused too.
TEST(LayerTemplates, TemplateIdsArePlainFileNames) {
  struct Case {
    const wchar_t* id;
    bool plain;
  } cases[] = {
      {L"Example", true},       {L"a-b_c.d", true},     {L"v2.1", true},         {L".", false},
      {L"..", false},           {L"../canary", false},  {L"..\\canary", false},  {L"/etc/passwd", false},
      {L"sub/Example", false},  {L"C:Example", false},  {L"a b", false},         {L"", false},
      {L"caf\u00e9", false},    {L"a%2Fb", false},
  };
  // The id is turned to UTF-8 for the message, since a narrow stream would print a wide pointer as
  // an address.
  for (const auto& c : cases) EXPECT_EQ(ovra::IsPlainLayerTemplateId(c.id), c.plain) << ole::ToUtf8(c.id);
  // Ids longer than any old path limit are still plain names.
  EXPECT_TRUE(ovra::IsPlainLayerTemplateId(std::wstring(300, L'x')));
}

// A valid template beside the folder, and one in a folder of its own: hostile ids reach neither.
TEST(LayerTemplates, HostileIdsLeaveACanaryOutsideUnread) {
  // The content is a template that converts, so the refusals below come from the id alone. The end
  // of the test proves this by converting the same text from inside the folder.
  const std::string valid = R"({"layerTemplateInfo":{},"layer":{"title":"canary read"}})";
  // For a path that ends in a separator the first parent_path() only drops the separator and the
  // second one steps out: "/d/T/" gives "/d/T" and then "/d".
  const std::filesystem::path outside = TemplateFolder().parent_path().parent_path() / "canary.json";
  WriteFile(outside, valid);
  Converter converter;
  // Four ways out of a folder: a parent step, the same with a backslash, a parent step through the
  // folder's own name, and an absolute path. The last matters because joining an absolute path
  // with std::filesystem's / discards the folder in front of it.
  const std::wstring ids[] = {L"../canary", L"..\\canary", L"../LayerTemplates/../canary",
                               (outside.parent_path() / "canary").wstring()};
  for (const std::wstring& id : ids) {
    auto layerTemplate = NewTemplate(id.c_str());
    auto layer = NewFeatureLayer();
    // A marker name: had the canary been applied, the layer would be called "canary read" instead.
    layer->put_Name(L"untouched");
    EXPECT_EQ(converter.converter->ConvertLayerTemplateToCIM(layerTemplate.get(), layer.get()), E_FAIL)
        << ole::ToUtf8(id.c_str());
    BString name;
    layer->get_Name(name.Out());
    EXPECT_EQ(name.str(), L"untouched");
    // Asks the file reader directly as well, so the refusal is shown to lie in the lookup and not
    // merely in a later step of the conversion.
    EXPECT_FALSE(ovra::ReadLayerTemplateFile(layerTemplate.get()));
  }
  // The loop uses EXPECT checks only, so a failure there still reaches this line. An ASSERT in the
  // loop would return first and leave the canary on disk.
  std::filesystem::remove(outside);
  // The same content inside the folder does convert.
  TemplateFile inside("canary-inside", valid);
  auto layerTemplate = NewTemplate(L"canary-inside");
  auto layer = NewFeatureLayer();
  EXPECT_EQ(converter.converter->ConvertLayerTemplateToCIM(layerTemplate.get(), layer.get()), S_OK);
}

TEST(LayerTemplates, TemplatesThatDoNotInstantiateLeaveTheLayerUntouched) {
  // The text is well formed: 5000 objects inside one another with 1 at the centre and as many
  // closing braces. Inside the case's outer object that makes 5001 levels. Only the depth sets it
  // apart from a usable template, and it has to end in E_FAIL, not in an exhausted stack.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "{\"a\":";
  deep += "1";
  for (int i = 0; i < 5000; ++i) deep += "}";
  struct Case {
    const char* id;
    std::string text;  // empty: no file
  } cases[] = {
      {"tmpl-missing", ""},
      {"tmpl-not-json", "this is not JSON"},
      {"tmpl-array", "[1,2]"},
      {"tmpl-deep", "{\"layerTemplateInfo\":{},\"layer\":" + deep + "}"},
      {"tmpl-no-layer", R"({"layerTemplateInfo":{"parameters":{}}})"},
      {"tmpl-no-info", R"({"layer":{"title":"x"}})"},
      {"tmpl-layer-not-object", R"({"layerTemplateInfo":{},"layer":"x"})"},
  };
  Converter converter;
  for (const auto& c : cases) {
    // Made anew in each round and null for the case without a file. It is destroyed at the end of
    // the round, so a case never sees the file of the one before.
    std::unique_ptr<TemplateFile> file;
    if (!c.text.empty()) file = std::make_unique<TemplateFile>(c.id, c.text);
    auto layerTemplate = NewTemplate(String::FromUtf8(c.id).c_str());
    auto layer = NewFeatureLayer();
    layer->put_Name(L"untouched");
    EXPECT_EQ(converter.converter->ConvertLayerTemplateToCIM(layerTemplate.get(), layer.get()), E_FAIL) << c.id;
    BString name;
    layer->get_Name(name.Out());
    EXPECT_EQ(name.str(), L"untouched") << c.id;
    ComPtr<ICIMLayerTemplate> attached;
    // A failed conversion also must not attach the template. On a layer without one the getter
    // returns something other than S_OK.
    EXPECT_NE(layer->get_LayerTemplate(&attached), S_OK) << c.id;
  }
  auto layer = NewFeatureLayer();
  // A missing template or layer is an argument error, while a template whose id is empty is a
  // failed lookup. Callers can tell the two apart by the code.
  EXPECT_EQ(converter.converter->ConvertLayerTemplateToCIM(nullptr, layer.get()), E_INVALIDARG);
  EXPECT_EQ(converter.converter->ConvertLayerTemplateToCIM(NewTemplate(L"Example").get(), nullptr), E_INVALIDARG);
  EXPECT_EQ(converter.converter->ConvertLayerTemplateToCIM(NewTemplate(L"").get(), layer.get()), E_FAIL);
}

// Parameters that are not objects stop the defaults, yet the template is filled with what it has; an
// object default of no allowed kind stays JSON; a symbol that does not read is no value.
TEST(LayerTemplates, ParameterDefaults) {
  Converter converter;
  // The order matters: "first" is stored, "second" is the number 5 and ends the walk, and "third"
  // is not reached although it has a valid default.
  auto info = ParseObject(LR"({"parameters":{"first":{"default":"one"},"second":5,"third":{"default":"three"}}})");
  auto values = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
  EXPECT_EQ(ovra::ApplyTemplateParameterDefaults(*converter.object, info.get(), values.get()), E_FAIL);
  LONG count = 0;
  values->get_Count(&count);
  // One entry is left, that of "first". What was stored before the stop is not taken back, so a
  // failure code does not mean an empty set.
  EXPECT_EQ(count, 1);

  // "name" has to stand before "bad", or its default would not be stored before the walk stops.
  // The title "NAME" is then replaced through the match that ignores case, and the conversion
  // still returns S_OK.
  TemplateFile file("tmpl-params", R"({"layerTemplateInfo":{"parameters":{"name":{"default":"Filled"},"bad":7}},
    "layer":{"title":"NAME"}})");
  auto layer = NewFeatureLayer();
  ASSERT_EQ(converter.converter->ConvertLayerTemplateToCIM(NewTemplate(L"tmpl-params").get(), layer.get()), S_OK);
  BString name;
  layer->get_Name(name.Out());
  EXPECT_EQ(name.str(), L"Filled");

  Variant objectValue;
  objectValue.vt = VT_UNKNOWN;
  // Detach hands the reference over to the variant without releasing it, so the variant is now the
  // owner.
  objectValue.punkVal = ParseObject(LR"({"size":3})").Detach();
  // The object has no "type", so the one allowed kind does not take it. The call fails and leaves
  // the variant as it was, which is why the next call can use the same value again.
  EXPECT_EQ(ovra::CreateCIMTemplateParameterValue(*converter.object, ParseArray(LR"(["colorInfo"])").get(),
                                                  objectValue), E_FAIL);
  EXPECT_TRUE(Kesh::As<IJSONObject>(objectValue.punkVal));
  EXPECT_TRUE(FAILED(ovra::CreateCIMTemplateParameterValue(*converter.object, ParseArray(LR"(["Symbol"])").get(),
                                                             objectValue)));
  EXPECT_TRUE(Kesh::As<IJSONObject>(objectValue.punkVal));
  Variant plain(LONG(3));
  // A value that is not an object needs no conversion, so it succeeds even without a list of
  // allowed kinds.
  EXPECT_EQ(ovra::CreateCIMTemplateParameterValue(*converter.object, nullptr, plain), S_OK);
}

// Values of the "colorInfo" and "sizeInfo" kinds become CIM colour and size visual variables; the walk
// passes over kinds a value is not of, and stops at one that fails.
TEST(LayerTemplates, ColorAndSizeInfoParameterValues) {
  Converter converter;
  // Assigning an empty variant first lets go of the former object. Writing the new pointer
  // straight over punkVal would lose that reference.
  auto convert = [&](const wchar_t* allowed, const wchar_t* json, Variant& value) {
    value = Variant();
    value.vt = VT_UNKNOWN;
    value.punkVal = ParseObject(json).Detach();
    return ovra::CreateCIMTemplateParameterValue(*converter.object, ParseArray(allowed).get(), value);
  };
  Variant value;
  ASSERT_EQ(convert(LR"(["colorInfo"])",
                    LR"({"type":"colorInfo","field":"pop_est","normalizationField":"area",
                        "stops":[{"value":0,"color":[255,255,255,255]},{"value":10,"color":[255,0,0,255]},
                                 {"value":40,"color":[0,0,0,255]}]})",
                    value),
            S_OK);
  auto color = Kesh::As<ICIMColorVisualVariable>(value.punkVal);
  ASSERT_TRUE(color);
  BString field, normalization;
  double minimum = -1, maximum = -1;
  color->get_Field(field.Out());
  color->get_NormalizationField(normalization.Out());
  color->get_MinValue(&minimum);
  color->get_MaxValue(&maximum);
  EXPECT_EQ(field.str(), L"pop_est");
  EXPECT_EQ(normalization.str(), L"area");
  // The range is taken from the first and the last stop, here 0 and 40.
  EXPECT_DOUBLE_EQ(minimum, 0.0);
  EXPECT_DOUBLE_EQ(maximum, 40.0);
  ComPtr<ICIMColorRamp> ramp;
  ASSERT_EQ(color->get_ColorRamp(&ramp), S_OK);
  auto multipart = Kesh::As<ICIMMultipartColorRamp>(ramp.get());
  ASSERT_TRUE(multipart) << "three stops make two parts";
  SAFEARRAY* raw = nullptr;
  multipart->get_Weights(&raw);
  const auto weights = Kesh::DoublesOf(raw);
  ASSERT_EQ(weights.size(), 2u);
  // The weights are each part's share of the range: from 0 to 10 is 10/40 = 0.25, and from 10 to
  // 40 is 30/40 = 0.75.
  EXPECT_DOUBLE_EQ(weights[0], 0.25);
  EXPECT_DOUBLE_EQ(weights[1], 0.75);

  // Two colours without stops need a single part, so the ramp is a linear one and not a multipart
  // one. The range comes from the data values, the colours have no fourth component, and the
  // expression stands in for a field.
  ASSERT_EQ(convert(LR"(["colorInfo"])",
                    LR"({"type":"colorInfo","valueExpression":"$feature.a","colors":[[0,0,0],[9,9,9]],
                        "minDataValue":1,"maxDataValue":2})",
                    value),
            S_OK);
  color = Kesh::As<ICIMColorVisualVariable>(value.punkVal);
  ASSERT_TRUE(color);
  ASSERT_EQ(color->get_ColorRamp(&ramp), S_OK);
  EXPECT_TRUE(Kesh::As<ICIMLinearContinuousColorRamp>(ramp.get()));
  ComPtr<ICIMExpressionInfo> expression;
  ASSERT_EQ(color->get_ValueExpressionInfo(&expression), S_OK);

  // A size value given where a colour comes first: the colour reader passes it on.
  ASSERT_EQ(convert(LR"(["colorInfo","sizeInfo"])",
                    LR"({"type":"sizeInfo","field":"pop_est","stops":[{"value":1,"size":4},{"value":100,"size":24}],
                        "valueUnit":"meters"})",
                    value),
            S_OK);
  auto size = Kesh::As<ICIMSizeVisualVariable>(value.punkVal);
  ASSERT_TRUE(size);
  size->get_StopSizes(&raw);
  // The sizes keep the order of the stops.
  EXPECT_EQ(Kesh::DoublesOf(raw), (std::vector<double>{4, 24}));
  LONG unit = 0;
  size->get_ValueUnit(&unit);
  // The text "meters" is stored as the number 9. Starting from 0 makes a getter that writes
  // nothing fail this check.
  EXPECT_EQ(unit, 9);
  // The other form of a size value: without stops, its limits are given directly.
  ASSERT_EQ(convert(LR"(["sizeInfo"])",
                    LR"({"type":"sizeInfo","field":"f","minSize":2,"maxSize":20,"minDataValue":0,"maxDataValue":50})",
                    value),
            S_OK);
  size = Kesh::As<ICIMSizeVisualVariable>(value.punkVal);
  ASSERT_TRUE(size);
  double maxSize = 0;
  size->get_MaxSize(&maxSize);
  EXPECT_DOUBLE_EQ(maxSize, 20.0);

  // Values that do not read end the walk with the reader's failure and stay the JSON they were.
  std::wstring many = L"{\"type\":\"colorInfo\",\"stops\":[";
  // Builds 300 stops with a comma before each but the first. The values rise from 0 to 299 and
  // each colour is well formed, so what is refused is the number of stops.
  for (int i = 0; i < 300; ++i) many += std::wstring(i ? L"," : L"") + L"{\"value\":" + std::to_wstring(i) + L",\"color\":[1,2,3]}";
  many += L"]}";
  // Each case names a kind that is allowed, so its reader takes the value and then fails on the
  // content: a text for a number, stops that fall from 5 to 1, too many colour components or
  // stops, no colours at all, a nested size, a negative size.
  struct Bad {
    const wchar_t* allowed;
    std::wstring json;
  } bad[] = {
      {LR"(["colorInfo"])", LR"({"type":"colorInfo","stops":[{"value":0,"color":["red"]}]})"},
      {LR"(["colorInfo"])", LR"({"type":"colorInfo","stops":[{"value":"0","color":[1,2,3]}]})"},
      {LR"(["colorInfo"])", LR"({"type":"colorInfo","stops":[{"value":5,"color":[1,2,3]},{"value":1,"color":[1,2,3]}]})"},
      {LR"(["colorInfo"])", LR"({"type":"colorInfo","stops":[{"value":0,"color":[1,2,3,4,5,6,7,8,9,10]}]})"},
      {LR"(["colorInfo"])", LR"({"type":"colorInfo"})"},
      {LR"(["colorInfo"])", many},
      {LR"(["sizeInfo"])", LR"({"type":"sizeInfo","minSize":{"type":"sizeInfo"},"maxSize":3,"minDataValue":0,"maxDataValue":1})"},
      {LR"(["sizeInfo"])", LR"({"type":"sizeInfo","stops":[{"value":1,"size":-4}]})"},
  };
  for (const Bad& b : bad) {
    // E_INVALIDARG is the reader's own failure, as against the E_FAIL below for a value that no
    // allowed kind takes.
    EXPECT_EQ(convert(b.allowed, b.json.c_str(), value), E_INVALIDARG) << ole::ToUtf8(b.json.c_str());
    EXPECT_TRUE(Kesh::As<IJSONObject>(value.punkVal));
  }
  // A value of neither kind converts to nothing.
  EXPECT_EQ(convert(LR"(["colorInfo","sizeInfo"])", LR"({"type":"rotationInfo"})", value), E_FAIL);
}

// The parameter values are stored with the template object: they survive its CIM JSON (a saved
// document), CIM object values included; none stored gives none.
TEST(LayerTemplates, ParameterValuesAreSavedWithTheTemplate) {
  Converter converter;
  auto layerTemplate = NewTemplate(L"Example");
  EXPECT_FALSE(ovra::GetLayerTemplateParameterValues(layerTemplate.get()));
  auto values = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
  values->SetProperty(BString(L"layerTitle"), Variant(L"Saved title"));
  values->SetProperty(BString(L"count"), Variant(LONG(3)));
  auto symbol = ExampleDefaultSymbol(converter);
  ASSERT_TRUE(symbol);
  Variant symbolValue;
  symbolValue.vt = VT_UNKNOWN;
  // As gives a second reference and Detach hands that one to the variant, so "symbol" keeps its
  // own and can still be compared at the end.
  symbolValue.punkVal = symbol.As<IUnknown>().Detach();
  values->SetProperty(BString(L"fillSymbol"), symbolValue);
  ASSERT_EQ(ovra::SetLayerTemplateParameterValues(layerTemplate.get(), values.get()), S_OK);

  ComPtr<ICIMSerializer> serializer = ovra::CreateCIMSerializer();
  BString text;
  ComPtr<IUnknown> reopened;
  ASSERT_EQ(serializer->ToJSON(layerTemplate.get(), text.Out()), S_OK);
  ASSERT_EQ(serializer->FromJSON(text.c_str(), reopened.GetAddressOf()), S_OK);
  EXPECT_TRUE(Equal(layerTemplate.get(), reopened.get()));
  auto read = ovra::GetLayerTemplateParameterValues(reopened.get());
  ASSERT_TRUE(read);
  Variant title, count, fill;
  read->GetProperty(BString(L"layerTitle"), &title);
  read->GetProperty(BString(L"count"), &count);
  read->GetProperty(BString(L"fillSymbol"), &fill);
  ASSERT_EQ(title.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(title.bstrVal), L"Saved title");
  Variant number;
  // The number may come back from JSON as another numeric variant type, so it is converted to
  // VT_I4 before the comparison and its type is not checked.
  ASSERT_EQ(VariantChangeType(&number, &count, 0, VT_I4), S_OK);
  EXPECT_EQ(number.lVal, 3);
  ASSERT_EQ(fill.vt, VT_UNKNOWN);
  EXPECT_TRUE(Equal(fill.punkVal, symbol.get()));

  // The reopened template instantiates with its saved title.
  auto layer = NewFeatureLayer();
  ASSERT_EQ(converter.converter->ConvertLayerTemplateToCIM(Kesh::As<ICIMLayerTemplate>(reopened.get()).get(), layer.get()),
            S_OK);
  BString name;
  layer->get_Name(name.Out());
  EXPECT_EQ(name.str(), L"Saved title");
  // The conversion took the values off the reopened template as well, just as with a template made
  // in memory.
  EXPECT_FALSE(ovra::GetLayerTemplateParameterValues(reopened.get()));

  // Stored text that no longer reads gives no values rather than wrong ones.
  layerTemplate->put_ParameterValues(L"[{\"name\":\"a\",\"cimValue\":{\"type\":\"NoSuchCIMType\"}},{\"value\":1},7]");
  read = ovra::GetLayerTemplateParameterValues(layerTemplate.get());
  ASSERT_TRUE(read);
  LONG entries = -1;
  read->get_Count(&entries);
  // None of the three entries is usable: one has an unknown type, one has no name and one is a
  // bare number. Each is skipped and the set still comes back, empty. The count starts at -1 so
  // that a getter that writes nothing is not taken for zero.
  EXPECT_EQ(entries, 0);
  // Text that is not JSON is refused by the template, or reads to no values.
  const HRESULT put = layerTemplate->put_ParameterValues(L"not JSON");
  EXPECT_TRUE(FAILED(put) || !ovra::GetLayerTemplateParameterValues(layerTemplate.get()));
}

// Export's direction: the parameter values read back out of a layer JSON made from the template.
TEST(LayerTemplates, ResolveParametersFromALayer) {
  Converter converter;
  // The template marks the places and the layer JSON holds the values at the same paths: "title"
  // leads to "Areas", and the path down to "symbol" leads to the CIM symbol object. "FILLSYMBOL"
  // matches the name "fillSymbol" with case ignored.
  auto templateJSON = ParseObject(LR"({"title":"layerTitle","layerDefinition":{"drawingInfo":{"renderer":{"symbol":"FILLSYMBOL"}}}})");
  auto layerJSON = ParseObject(
      LR"({"title":"Areas","layerDefinition":{"drawingInfo":{"renderer":{"symbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMPolygonSymbol","symbolLayers":[]}}}}}})");
  auto values = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
  auto allowed = ParseArray(LR"(["symbol"])");
  EXPECT_EQ(ovra::ResolveTemplateParameters(*converter.object, templateJSON.get(), layerJSON.get(), allowed.get(),
                                            L"fillSymbol", values.get()), S_OK);
  // Without a list of allowed kinds the found text is stored as it is; with "symbol" allowed, the
  // JSON object above becomes a CIM object.
  EXPECT_EQ(ovra::ResolveTemplateParameters(*converter.object, templateJSON.get(), layerJSON.get(), nullptr,
                                            L"layerTitle", values.get()), S_OK);
  Variant symbol, title;
  values->GetProperty(BString(L"fillSymbol"), &symbol);
  values->GetProperty(BString(L"layerTitle"), &title);
  EXPECT_TRUE(symbol.vt == VT_UNKNOWN && Kesh::As<ICIMSymbolReference>(symbol.punkVal));
  ASSERT_EQ(title.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(title.bstrVal), L"Areas");
  EXPECT_EQ(ovra::ResolveTemplateParameters(*converter.object, nullptr, layerJSON.get(), nullptr, L"x", values.get()),
            E_FAIL);
}

TEST(LayerTemplates, TemplateValuesAsJSON) {
  auto symbol = ovra::CreateAs<ICIMSymbolReference>(CLSID_CIMSymbolReference);
  Variant value;
  value.vt = VT_UNKNOWN;
  value.punkVal = symbol.As<IUnknown>().Detach();
  // The variant is changed in place: the CIM object it held is replaced by its JSON.
  EXPECT_EQ(ovra::ConvertTemplateValueToJSON(value), S_OK);
  auto json = Kesh::As<IJSONObject>(value.punkVal);
  ASSERT_TRUE(json);
  BString type;
  VARIANT_BOOL found = VARIANT_FALSE;
  json->GetString(BString(L"type"), type.Out(), &found);
  EXPECT_EQ(type.str(), L"CIMSymbolReference");

  Variant plain(LONG(4));
  EXPECT_EQ(ovra::ConvertTemplateValueToJSON(plain), S_OK);
  EXPECT_EQ(plain.vt, VT_I4);
  Variant other;
  other.vt = VT_UNKNOWN;
  other.punkVal = ovra::CreateAs<IPropertySet>(CLSID_PropertySet).As<IUnknown>().Detach();
  EXPECT_EQ(ovra::ConvertTemplateValueToJSON(other), S_OK);
  EXPECT_EQ(other.vt, VT_UNKNOWN);
  // An object that cannot be written as JSON, here a property set, becomes a null pointer while
  // the call still returns S_OK. Callers have to look at the pointer and not only at the result.
  EXPECT_EQ(other.punkVal, nullptr);
}

}  // namespace
