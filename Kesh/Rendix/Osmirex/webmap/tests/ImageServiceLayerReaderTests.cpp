/*
 * Tests how the web map JSON of an image service layer ends up in its CIM definition. The tests on
 * the shared fixture run the property reader on a bare layer and then look at its colorizer,
 * mosaic rule and attribute table. The name lookups, the no data packing and the rendering rule
 * reader are called directly. Where a key must have no effect, the tests compare the layer's JSON
 * from before and after, or expect an unset value. The last two tests take longer paths: one makes
 * the layer from its url and sends it through CIM JSON, the other starts at the converter's own
 * entry point.
 */
#include <string>

#include <gtest/gtest.h>

#include "ImageServiceTestSupport.h"
#include "webmap/ImageServiceLayerReader.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/ServiceLayerByURL.h"

namespace {

using webmaptest::ColorValues;
using webmaptest::Converter;
using webmaptest::LayerJSON;
using webmaptest::TextOf;
using webmaptest::ValueOf;

// Each test works on one layer. A second Read in the same test goes onto the layer the first one
// left, so what the first set is still there unless it is replaced.
struct ImageLayer : ::testing::Test {
  // Returns the fixture's own layer, not a copy, so tests may ignore the result and use `image`.
  ComPtr<ICIMImageServiceLayerDefinition> Read(const wchar_t* json) {
    LayerJSON layer(json);
    ovra::ReadImageServiceLayerProperties(*converter.object, layer.json, image.get());
    return image;
  }
  // Asks the layer anew on each call, because a later Read may have put another colorizer in place
  // of the one fetched before.
  ComPtr<ICIMRasterColorizer> Colorizer() {
    ComPtr<ICIMRasterColorizer> colorizer;
    image->get_Colorizer(&colorizer);
    return colorizer;
  }
  // Null when the layer has no mosaic rule, which the vector layer test relies on.
  ComPtr<ICIMMosaicRule> Mosaic() {
    ComPtr<ICIMMosaicRule> rule;
    image->get_MosaicRule(&rule);
    return rule;
  }
  ComPtr<ICIMDisplayTableDefinition> Table() {
    ComPtr<ICIMDisplayTableDefinition> table;
    image->get_AttributeTable(&table);
    return table;
  }
  Converter converter;
  ComPtr<ICIMImageServiceLayerDefinition> image = webmaptest::NewImageServiceLayer();
};

TEST(ImageServiceNames, ResamplingMosaicMethodAndOperationTables) {
  struct Case {
    // The three lookups share one signature, so one loop can run all the tables.
    LONG (*lookup)(const wchar_t*);
    const wchar_t* name;
    // Names match whatever their case: "rsp_cubicconvolution" gives 2 and "OVRAMOSAICNADIR" gives
    // 2. An unknown name such as "Lanczos" gives 0, the same code as RSP_NearestNeighbor, so the
    // result does not tell the two apart. The operation lookup also takes null and gives 0.
    LONG code;
  } cases[] = {
      {ovra::ResamplingTypeFromName, L"rsp_cubicconvolution", 2},
      {ovra::ResamplingTypeFromName, L"RSP_BilinearInterpolation", 1},
      {ovra::ResamplingTypeFromName, L"RSP_Majority", 3},
      {ovra::ResamplingTypeFromName, L"RSP_Minimum", 8},
      {ovra::ResamplingTypeFromName, L"RSP_Maximum", 9},
      {ovra::ResamplingTypeFromName, L"RSP_VectorAverage", 10},
      {ovra::ResamplingTypeFromName, L"RSP_NearestNeighbor", 0},
      {ovra::ResamplingTypeFromName, L"Lanczos", 0},
      {ovra::MosaicMethodFromName, L"OVRAMOSAICNADIR", 2},
      {ovra::MosaicMethodFromName, L"ovraMosaicSeamline", 7},
      {ovra::MosaicMethodFromName, L"ovraMosaicNone", 0},
      {ovra::MosaicOperationFromName, L"MT_SUM", 6},
      {ovra::MosaicOperationFromName, L"mt_blend", 5},
      {ovra::MosaicOperationFromName, L"MT_FIRST", 0},
      {ovra::MosaicOperationFromName, nullptr, 0},
  };
  // The null row needs a text of its own in the failure message, as there is no name to convert.
  for (const Case& c : cases) EXPECT_EQ(c.lookup(c.name), c.code) << (c.name ? ole::ToUtf8(c.name) : "null");
}

// The first number becomes the highest byte: 10, 20, 30 are 0x0A, 0x14, 0x1E and pack to 0x0A141E.
// With fewer than three numbers the first fills all three bytes, so "7,8" gives 0x070707 and the 8
// is dropped. A fourth number is dropped as well, and fractions are cut off, 12.7 to 12.
// "300,-5,abc" is held to 255, 0 and 0.
TEST(ImageServiceNames, NoDataPacksThreeBoundedBytes) {
  struct Case {
    const wchar_t* text;
    // Empty means that the text held no value at all. That differs from "0", which packs to a real
    // 0, so callers must test for a value and not for zero.
    std::optional<ULONG> packed;
  } cases[] = {
      {L"0", 0x000000},
      {L"10,20,30", 0x0A141E},
      {L"7,8", 0x070707},
      {L"12.7", 0x0C0C0C},
      {L"1,2,3,4", 0x010203},
      // Past a byte, past 32 bits, negative or not a number: held to 0..255, no overflow.
      {L"300,-5,abc", 0xFF0000},
      {L"99999999999999999999", 0xFFFFFF},
      {L" , ", std::nullopt},
      {L"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ovra::NoDataPackedValue(c.text), c.packed) << ole::ToUtf8(c.text);
}

TEST_F(ImageLayer, DisplayKeysReachTheColorizer) {
  Read(LR"({"interpolation": "rsp_cubicconvolution", "noData": "10,20,30", "compressionQuality": 75})");
  EXPECT_EQ(ValueOf<LONG>(Colorizer().get(), &ICIMRasterColorizer::get_ResamplingType), 2);
  ComPtr<ICIMColor> noData;
  Colorizer()->get_NoDataColor(&noData);
  // The three numbers of the key arrive as separate colour values, followed by a fourth that is
  // always 100 in these tests.
  EXPECT_EQ(ColorValues(noData.get()), (std::vector<double>{10, 20, 30, 100}));
  EXPECT_EQ(ValueOf<LONG>(image.get(), &ICIMImageServiceLayerDefinition::get_CompressionQuality), 75);
}

TEST_F(ImageLayer, KeysOfTheWrongKindChangeNothing) {
  // Taken before Read, as the reader changes this same layer. Comparing the whole JSON also
  // catches side effects, such as an empty mosaic rule or a colorizer made for a key whose value
  // is then refused.
  const std::string before = webmaptest::StableJSON(image.get());
  Read(LR"({"interpolation": 2, "noData": [1, 2, 3], "compressionQuality": "high", "renderingRule": [],
            "mosaicRule": "center", "bandIds": {}, "layerDefinition": {"definitionExpression": 5}})");
  EXPECT_EQ(webmaptest::StableJSON(image.get()), before);
}

TEST_F(ImageLayer, TiledLayersKeepTheirDefaults) {
  // The keys below are well formed and take effect on a plain image service layer, so the layer
  // type alone keeps them out. Its odd capitals show that the type is compared without regard to
  // case.
  const std::string before = webmaptest::StableJSON(image.get());
  Read(LR"({"layerType": "zintarTILEDImageServiceLayer", "compressionQuality": 10, "interpolation": "RSP_Majority",
            "noData": "1", "mosaicRule": {"mosaicMethod": "ovraMosaicNadir"},
            "layerDefinition": {"definitionExpression": "A = 1"}})");
  EXPECT_EQ(webmaptest::StableJSON(image.get()), before);
}

TEST_F(ImageLayer, RenderingRuleGoesThroughTheLayerFactory) {
  Read(LR"({"renderingRule": {"rasterFunction": "Hillshade", "rasterFunctionArguments": {"ZFactor": 2}},
            "bandIds": [2, 1, 0]})");
  ComPtr<ICIMRenderingRule> rule;
  ASSERT_EQ(image->get_RenderingRule(&rule), S_OK);
  EXPECT_EQ(TextOf(rule.get(), &ICIMRenderingRule::get_Name), "Hillshade");
  // The colorizer is the temporary layer's: the bands of the layer's "bandIds".
  auto rgb = Kesh::As<ICIMRasterRGBColorizer>(Colorizer().get());
  // Three band ids give an RGB colorizer, filled in the order of the array: [2, 1, 0] puts band 2
  // in red and band 0 in blue.
  ASSERT_TRUE(rgb);
  EXPECT_EQ(ValueOf<LONG>(rgb.get(), &ICIMRasterRGBColorizer::get_RedBandIndex), 2);
  EXPECT_EQ(ValueOf<LONG>(rgb.get(), &ICIMRasterRGBColorizer::get_BlueBandIndex), 0);

  // Band ids that are no integers of 0 to 65535 are not handed on.
  Read(LR"({"renderingRule": {"rasterFunction": "Slope"}, "bandIds": [-1, 70000, "2", 1.5, 4]})");
  // Of the five ids, -1 and 70000 are out of range, "2" is text and 1.5 is no integer. Only 4 is
  // left, and a single band gives a stretch colorizer, which replaces the RGB one of the first
  // Read.
  auto stretch = Kesh::As<ICIMRasterStretchColorizer>(Colorizer().get());
  ASSERT_TRUE(stretch);
  EXPECT_EQ(ValueOf<LONG>(stretch.get(), &ICIMRasterStretchColorizer::get_BandIndex), 4);
}

TEST_F(ImageLayer, MosaicRuleKeys) {
  Read(LR"({"mosaicRule": {"mosaicMethod": "OVRAMOSAICATTRIBUTE", "sortField": "AcquiredOn", "sortValue": 2020,
            "ascending": false, "lockRasterIds": [3, 5, 9], "fids": [4, 5000000000, "x", 7],
            "viewPoint": {"x": 1.5, "y": 2}, "mosaicOperation": "MT_SUM", "where": "Year > 2000"}})");
  auto rule = Mosaic();
  ASSERT_TRUE(rule);
  EXPECT_EQ(ValueOf<LONG>(rule.get(), &ICIMMosaicRule::get_MosaicMethod), 4);
  EXPECT_EQ(TextOf(rule.get(), &ICIMMosaicRule::get_SortField), "AcquiredOn");
  // The sort value is stored as text, so the number 2020 comes back as "2020".
  EXPECT_EQ(TextOf(rule.get(), &ICIMMosaicRule::get_SortValue), "2020");
  EXPECT_EQ(ValueOf<VARIANT_BOOL>(rule.get(), &ICIMMosaicRule::get_Ascending), VARIANT_FALSE);
  // The raster ids are joined into one text with commas, unlike "fids", which become an array.
  EXPECT_EQ(TextOf(rule.get(), &ICIMMosaicRule::get_LockRasterIDs), "3,5,9");
  SAFEARRAY* ids = nullptr;
  ASSERT_EQ(rule->get_ObjectIDs(&ids), S_OK);
  // Numbers past 32 bits are kept whole, as 5000000000 shows, and the text "x" is dropped without
  // losing the 7 after it.
  EXPECT_EQ(Kesh::TextsOf(ids), (std::vector<std::wstring>{L"4", L"5000000000", L"7"}));
  const std::optional<std::string> viewpoint = TextOf(rule.get(), &ICIMMosaicRule::get_Viewpoint);
  ASSERT_TRUE(viewpoint);
  // Only looks for the x value, so the exact form of the stored viewpoint is left open.
  EXPECT_NE(viewpoint->find("1.5"), std::string::npos) << *viewpoint;
  EXPECT_EQ(ValueOf<LONG>(rule.get(), &ICIMMosaicRule::get_MosaicOperation), 6);
  // The rule's "where" does not stay on the mosaic rule; it becomes the definition expression of
  // the layer's attribute table.
  EXPECT_EQ(TextOf(Table().get(), &ICIMDisplayTableDefinition::get_DefinitionExpression), "Year > 2000");
}

TEST_F(ImageLayer, MosaicRuleEdgeCases) {
  // Every key here is unknown, empty or incomplete. The mosaic rule is still made, with 0 for the
  // method and the operation, and the other properties stay unset instead of becoming empty texts.
  Read(LR"({"mosaicRule": {"mosaicMethod": "ovraMosaicSpiral", "mosaicOperation": "MT_FIRST", "sortValue": "x",
            "lockRasterIds": [], "viewPoint": {"q": 1}}})");
  auto rule = Mosaic();
  ASSERT_TRUE(rule);
  EXPECT_EQ(ValueOf<LONG>(rule.get(), &ICIMMosaicRule::get_MosaicMethod), 0);
  EXPECT_EQ(ValueOf<LONG>(rule.get(), &ICIMMosaicRule::get_MosaicOperation), 0);
  // A sort value without a sort field is not kept.
  EXPECT_EQ(TextOf(rule.get(), &ICIMMosaicRule::get_SortField), std::nullopt);
  EXPECT_EQ(TextOf(rule.get(), &ICIMMosaicRule::get_SortValue), std::nullopt);
  EXPECT_EQ(TextOf(rule.get(), &ICIMMosaicRule::get_LockRasterIDs), std::nullopt);
  EXPECT_EQ(TextOf(rule.get(), &ICIMMosaicRule::get_Viewpoint), std::nullopt);
}

TEST_F(ImageLayer, LayerDefinitionWinsOverTheMosaicWhere) {
  // Both keys aim at the same definition expression. If the mosaic rule were applied last, "A = 1"
  // would replace the layer's own filter.
  Read(LR"({"mosaicRule": {"where": "A = 1"},
            "layerDefinition": {"definitionExpression": "B = 2", "displayField": "Name"}})");
  EXPECT_EQ(TextOf(Table().get(), &ICIMDisplayTableDefinition::get_DefinitionExpression), "B = 2");
  EXPECT_EQ(TextOf(Table().get(), &ICIMDisplayTableDefinition::get_DisplayField), "Name");
}

TEST_F(ImageLayer, VectorLayersTakeOnlyTheirRenderer) {
  // The quality and the mosaic rule are valid for a plain image service layer, but a vector layer
  // has to pass them over and take just the renderer.
  Read(LR"({"layerType": "ZintarImageServiceVectorLayer", "compressionQuality": 10, "mosaicRule": {"where": "A"},
            "layerDefinition": {"drawingInfo": {"renderer": {"type": "vectorField", "style": "wind_speed"}}}})");
  ComPtr<ICIMRenderer> renderer;
  ASSERT_EQ(image->get_Renderer(&renderer), S_OK);
  // The pointer from Kesh::As is a temporary that lives until the end of the full expression, so
  // its raw pointer is still good inside ValueOf.
  EXPECT_EQ(ValueOf<LONG>(Kesh::As<ICIMVectorFieldRenderer>(renderer.get()).get(), &ICIMVectorFieldRenderer::get_Style), 2);
  EXPECT_EQ(ValueOf<LONG>(image.get(), &ICIMImageServiceLayerDefinition::get_CompressionQuality), std::nullopt);
  EXPECT_FALSE(Mosaic());
}

TEST_F(ImageLayer, NullLayerOrEmptyWrapperDoNothing) {
  LayerJSON layer(LR"({"compressionQuality": 3})");
  // This call only has to return without touching anything. The check at the end is about the
  // second call, the one that gets a real layer.
  ovra::ReadImageServiceLayerProperties(*converter.object, layer.json, nullptr);
  ovra::ReadImageServiceLayerProperties(*converter.object, Kesh::JSONWrapper::JSONObj(), image.get());
  EXPECT_EQ(ValueOf<LONG>(image.get(), &ICIMImageServiceLayerDefinition::get_CompressionQuality), std::nullopt);
}

// Keeps the parsed JSON as a member, so it outlives Read and a test can use it again afterwards.
struct RuleRead {
  ComPtr<ICIMRenderingRule> Read(const wchar_t* text) {
    json = LayerJSON(text);
    ComPtr<ICIMRenderingRule> rule;
    // Expects S_OK even where no rule comes out: JSON without a rule is no error, and callers have
    // to test the pointer.
    EXPECT_EQ(ovra::ReadRenderingRule(json.json, &rule), S_OK);
    return rule;
  }
  LayerJSON json{L"{}"};
};

TEST(RenderingRule, FunctionNameArgumentsAndVariable) {
  RuleRead read;
  auto rule = read.Read(LR"({"rasterFunction": "NONE", "variableName": "Raster",
      "rasterFunctionArguments": {"type": "StretchFunctionArguments", "StretchType": 5, "Gamma": [1, 1],
      "UseGamma": true, "Min": null, "Label": "dem", "Inner": {"rasterFunction": "Slope"}, "Scale": 0.5}})");
  ASSERT_TRUE(rule);
  // "NONE" is stored as "None", so this name does not keep the spelling of the JSON.
  EXPECT_EQ(TextOf(rule.get(), &ICIMRenderingRule::get_Name), "None");
  EXPECT_EQ(TextOf(rule.get(), &ICIMRenderingRule::get_VariableName), "Raster");
  // Plain values only, in order; the arguments' "type", nulls, arrays and nested objects stay out.
  EXPECT_EQ(TextOf(rule.get(), &ICIMRenderingRule::get_Arguments), R"({"StretchType":5,"UseGamma":true,"Label":"dem","Scale":0.5})");
  // A rule that names its function leaves the definition unset; only a template, as in the next
  // test, stores one.
  EXPECT_EQ(TextOf(rule.get(), &ICIMRenderingRule::get_Definition), std::nullopt);
}

TEST(RenderingRule, TemplatesAndNothing) {
  RuleRead read;
  // A template is known by its "function" object. The name then comes from "name" and not from
  // "rasterFunction", and the whole JSON is kept as the definition.
  auto templ = read.Read(LR"({"function": {"type": "FunctionRasterFunction"}, "name": "Tinted", "description": "D"})");
  ASSERT_TRUE(templ);
  EXPECT_EQ(TextOf(templ.get(), &ICIMRenderingRule::get_Name), "Tinted");
  EXPECT_EQ(TextOf(templ.get(), &ICIMRenderingRule::get_Description), "D");
  // The variable name is set but empty here, which is not the same as the unset values expected
  // elsewhere.
  EXPECT_EQ(TextOf(templ.get(), &ICIMRenderingRule::get_VariableName), "");
  EXPECT_EQ(TextOf(templ.get(), &ICIMRenderingRule::get_Definition),
            R"({"function":{"type":"FunctionRasterFunction"},"name":"Tinted","description":"D"})");

  // A name alone does not make a template, and neither does an empty "function" object in the next
  // line.
  EXPECT_FALSE(read.Read(LR"({"name": "Tinted"})"));
  EXPECT_FALSE(read.Read(LR"({"function": {}, "name": "Tinted"})"));
  EXPECT_FALSE(read.Read(L"{}"));
  // Uses the "{}" left by the last Read. The missing out pointer is an error even when there is no
  // rule to hand back.
  EXPECT_EQ(ovra::ReadRenderingRule(read.json.json, nullptr), E_POINTER);
}

// A layer made from its "url" takes its keys, and its CIM JSON reads back equal.
TEST(ImageServiceByURL, KeysReachTheLayerAndSurviveItsJSON) {
  Converter converter;
  LayerJSON layer(LR"({"layerType": "ZintarImageServiceLayer",
      "url": "https://maps.example.test/server/rest/services/Elevation/ImageServer",
      "interpolation": "RSP_Maximum", "noData": "1,2,3", "compressionQuality": 60,
      "renderingRule": {"rasterFunction": "Stretch", "rasterFunctionArguments": {"StretchType": 3}},
      "mosaicRule": {"mosaicMethod": "ovraMosaicLockRaster", "lockRasterIds": [8], "fids": [1, 2]},
      "layerDefinition": {"definitionExpression": "Cloud < 10"}})");
  ovra::ServiceURLLayerFlags flags;
  // Making the layer and giving it its keys are two steps. This test runs both itself, in that
  // order, since the reader needs a layer to write to.
  ComPtr<ICIMLayerDefinition> made = ovra::CreateLayerFromServiceURL(*converter.object, layer.json, flags);
  auto image = Kesh::As<ICIMImageServiceLayerDefinition>(made.get());
  ASSERT_TRUE(image);
  ovra::ReadImageServiceLayerProperties(*converter.object, layer.json, image.get());

  ComPtr<ICIMRasterColorizer> colorizer;
  ASSERT_EQ(image->get_Colorizer(&colorizer), S_OK);
  EXPECT_EQ(ValueOf<LONG>(colorizer.get(), &ICIMRasterColorizer::get_ResamplingType), 9);
  const std::string json = webmaptest::StableJSON(image.get());
  // These parts are checked before the round trip, because a layer that had taken none of its keys
  // would also read back equal.
  for (const char* part : {R"("compressionQuality":60)", R"("name":"Stretch")", R"("lockRasterIDs":"8")",
                           R"("definitionExpression":"Cloud < 10")"})
    EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;

  auto copy = ovra::CreateAs<ICIMObject>(CLSID_CIMImageServiceLayer);
  ASSERT_TRUE(copy);
  // StableJSON gives UTF-8 while FromJSON takes wide text, hence the conversion.
  ASSERT_EQ(copy->FromJSON(ole::FromUtf8(json).c_str()), S_OK);
  EXPECT_EQ(webmaptest::StableJSON(copy.get()), json);
}

// Through the converter object: one layer JSON of each image service kind to its layer document.
TEST(ImageServiceConverter, LayerJSONOfEachKind) {
  Converter converter;
  // Calls the converter's public method instead of the reader functions. A failed conversion gives
  // null, which the Kesh::As cast passes on to the ASSERT_TRUE after each call.
  auto convert = [&](const wchar_t* json) -> ComPtr<ICIMLayerDefinition> {
    ComPtr<IJSONObject> object = webmaptest::ParseObject(json);
    ComPtr<ICIMLayerDocument> document;
    if (converter.converter->ConvertLayerJSONToCIM(object.get(), &document) != S_OK) return nullptr;
    return ovra::GetFirstLayerDefinition(document.get());
  };
  auto image = Kesh::As<ICIMImageServiceLayerDefinition>(convert(LR"({"id": "dem", "title": "Elevation",
      "layerType": "ZintarImageServiceLayer", "url": "https://maps.example.test/server/rest/services/Elevation/ImageServer",
      "bandIds": [0], "interpolation": "RSP_BilinearInterpolation", "noData": "255",
      "mosaicRule": {"mosaicMethod": "ovraMosaicNorthwest", "where": "Year = 2024"}})").get());
  ASSERT_TRUE(image);
  ComPtr<ICIMRasterColorizer> colorizer;
  ASSERT_EQ(image->get_Colorizer(&colorizer), S_OK);
  EXPECT_TRUE(Kesh::As<ICIMRasterStretchColorizer>(colorizer.get()));  // the layer's one band
  EXPECT_EQ(ValueOf<LONG>(colorizer.get(), &ICIMRasterColorizer::get_ResamplingType), 1);
  ComPtr<ICIMColor> noData;
  colorizer->get_NoDataColor(&noData);
  // The single "255" fills all three colour values, the same rule as in the packing test.
  EXPECT_EQ(ColorValues(noData.get()), (std::vector<double>{255, 255, 255, 100}));
  ComPtr<ICIMMosaicRule> mosaic;
  ASSERT_EQ(image->get_MosaicRule(&mosaic), S_OK);
  EXPECT_EQ(ValueOf<LONG>(mosaic.get(), &ICIMMosaicRule::get_MosaicMethod), 6);

  auto vector = Kesh::As<ICIMImageServiceLayerDefinition>(convert(LR"({"id": "wind",
      "layerType": "ZintarImageServiceVectorLayer", "url": "https://maps.example.test/server/rest/services/Wind/ImageServer",
      "bandIds": [0, 1], "layerDefinition": {"drawingInfo": {"renderer": {"type": "vectorField",
      "style": "beaufort_kn", "flowRepresentation": "flow_from", "inputUnit": "ovraKnots"}}}})").get());
  ASSERT_TRUE(vector);
  ComPtr<ICIMRenderer> renderer;
  ASSERT_EQ(vector->get_Renderer(&renderer), S_OK);
  auto field = Kesh::As<ICIMVectorFieldRenderer>(renderer.get());
  EXPECT_EQ(ValueOf<LONG>(field.get(), &ICIMVectorFieldRenderer::get_Style), 3);
  // ValueOf gives no value for an unset property, so the 0 here shows that "flow_from" was really
  // written.
  EXPECT_EQ(ValueOf<LONG>(field.get(), &ICIMVectorFieldRenderer::get_FlowRepresentation), 0);
  EXPECT_EQ(ValueOf<LONG>(field.get(), &ICIMVectorFieldRenderer::get_DirectionBand), 1);
  EXPECT_EQ(ValueOf<LONG>(field.get(), &ICIMVectorFieldRenderer::get_InputUnit), 3);

  // A tiled image service layer is no image service layer of its own and gets no colorizer.
  ComPtr<ICIMLayerDefinition> tiled = convert(LR"({"layerType": "ZintarTiledImageServiceLayer",
      "url": "https://maps.example.test/server/rest/services/Elevation/ImageServer", "interpolation": "RSP_Majority"})");
  // The conversion itself still succeeds; only the kind of layer differs.
  ASSERT_TRUE(tiled);
  EXPECT_FALSE(Kesh::As<ICIMImageServiceLayerDefinition>(tiled.get()));
}

}  // namespace
