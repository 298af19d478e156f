/*
 * Feeds hand-built layer JSON to the vector field reader and checks what arrives on the CIM
 * renderer. Most tests go through one fixture, which wraps the JSON under test in a complete
 * layer, runs the reader on a fresh image service layer and hands back the renderer it finds
 * there. The remaining tests call two helpers of the reader directly: the base symbol size and the
 * speed unit names. Expected values separate three outcomes: a code that was read, a default, and
 * a property left unset.
 */
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ImageServiceTestSupport.h"
#include "webmap/VectorFieldRendererReader.h"

namespace {

using webmaptest::Converter;
using webmaptest::LayerJSON;
using webmaptest::TextOf;
using webmaptest::ValueOf;

// A point symbol with no symbol layers, which is enough to convert. The test of symbols and class
// breaks splices it in both as the renderer's own symbol and as that of a break.
constexpr const char* kSymbol = R"({"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol","symbolLayers":[]}})";

// Layer JSON with `layerKeys` and a renderer of `rendererKeys` in its drawing info.
std::wstring VectorLayer(const std::string& layerKeys, const std::string& rendererKeys) {
  // Both arguments are raw JSON members without a leading comma; an empty string adds nothing. The
  // four closing braces end the renderer, the drawing info, the layer definition and the layer.
  std::string json = R"({"layerType": "ZintarImageServiceVectorLayer")";
  if (!layerKeys.empty()) json += ", " + layerKeys;
  json += R"(, "layerDefinition": {"drawingInfo": {"renderer": {"type": "vectorField")";
  if (!rendererKeys.empty()) json += ", " + rendererKeys;
  json += "}}}}";
  return ole::FromUtf8(json);
}

struct VectorField : ::testing::Test {
  // Makes a new image layer on each call, so no case sees values an earlier one set. The result is
  // null when the layer ends up with no renderer or one of another kind, so callers assert it
  // before use.
  ComPtr<ICIMVectorFieldRenderer> Read(const std::wstring& json) {
    image = webmaptest::NewImageServiceLayer();
    LayerJSON layer(json.c_str());
    ovra::ReadVectorFieldRenderer(*converter.object, layer.json, image.get());
    ComPtr<ICIMRenderer> renderer;
    image->get_Renderer(&renderer);
    return Kesh::As<ICIMVectorFieldRenderer>(renderer.get());
  }
  Converter converter;
  ComPtr<ICIMImageServiceLayerDefinition> image;
};

using LongGetter = HRESULT (ICIMVectorFieldRenderer::*)(LONG*);

// Names match in any case: "pIXELS" gives 100. Unknown names differ by property: style "barbs"
// falls back to 1, the same as no style at all, while an unknown tile unit, rotation type, flow or
// input unit leaves the property unset. An absent input unit gives 0. Bands need two ids: [0] sets
// neither, [2, 3] sets magnitude 2 and direction 3.
TEST_F(VectorField, IntegerCodesOfLayerAndRendererKeys) {
  struct Case {
    std::string layerKeys, rendererKeys;
    LongGetter get;
    std::optional<LONG> expected;  // nothing: left unset
  } cases[] = {
      {R"("bandIds": [0])", "", &ICIMVectorFieldRenderer::get_MagnitudeBand, std::nullopt},
      {R"("bandIds": [0])", "", &ICIMVectorFieldRenderer::get_DirectionBand, std::nullopt},
      {R"("bandIds": [2, 3])", "", &ICIMVectorFieldRenderer::get_MagnitudeBand, 2},
      {R"("bandIds": [2, 3])", "", &ICIMVectorFieldRenderer::get_DirectionBand, 3},
      {R"("symbolTileSizeUnits": "pIXELS")", "", &ICIMVectorFieldRenderer::get_SymbolTileSizeUnit, 100},
      {R"("symbolTileSizeUnits": "NauticalMiles")", "", &ICIMVectorFieldRenderer::get_SymbolTileSizeUnit, 3},
      {R"("symbolTileSizeUnits": "Furlongs")", "", &ICIMVectorFieldRenderer::get_SymbolTileSizeUnit, std::nullopt},
      {R"("interpolation": "rsp_bilinearinterpolation")", "", &ICIMVectorFieldRenderer::get_ResamplingType, 1},
      {"", "", &ICIMVectorFieldRenderer::get_Style, 1},
      {"", R"("style": "CLASSIFIED_ARROW")", &ICIMVectorFieldRenderer::get_Style, 9},
      {"", R"("style": "beaufort_m")", &ICIMVectorFieldRenderer::get_Style, 4},
      {"", R"("style": "barbs")", &ICIMVectorFieldRenderer::get_Style, 1},
      {"", R"("rotationType": "Arithmetic")", &ICIMVectorFieldRenderer::get_RotationType, 1},
      {"", R"("rotationType": "compass")", &ICIMVectorFieldRenderer::get_RotationType, std::nullopt},
      {"", R"("flowRepresentation": "flow_to")", &ICIMVectorFieldRenderer::get_FlowRepresentation, 1},
      {"", R"("flowRepresentation": "upwind")", &ICIMVectorFieldRenderer::get_FlowRepresentation, std::nullopt},
      {"", R"("inputUnit": 3)", &ICIMVectorFieldRenderer::get_InputUnit, 3},
      {"", R"("inputUnit": "OVRAKNOTS")", &ICIMVectorFieldRenderer::get_InputUnit, 3},
      {"", R"("inputUnit": "furlongsPerFortnight")", &ICIMVectorFieldRenderer::get_InputUnit, std::nullopt},
      {"", "", &ICIMVectorFieldRenderer::get_InputUnit, 0},
      {"", R"("outputUnit": "ovraMilesPerHour")", &ICIMVectorFieldRenderer::get_OutputUnit, 5},
  };
  for (const Case& c : cases) {
    auto renderer = Read(VectorLayer(c.layerKeys, c.rendererKeys));
    ASSERT_TRUE(renderer);
    EXPECT_EQ(ValueOf<LONG>(renderer.get(), c.get), c.expected) << c.layerKeys << " " << c.rendererKeys;
  }
}

TEST_F(VectorField, SymbolSizesArePercentOfTheBaseSize) {
  // Sizes are written as percent of base size 50, the value used when none is set: minSize 25
  // gives 25 / 50 * 100 = 50, and maxSize 75 gives 150. The null minDataValue is passed over until
  // the last entry supplies 0.5. The empty object and the string "x" are skipped without ending
  // the walk, and the last entry counts although it has no "type".
  auto renderer = Read(VectorLayer(R"("symbolTileSize": 40)",
                                   R"("visualVariables": [{"type": "sizeInfo", "minSize": 25, "maxSize": 100,
                                      "minDataValue": null, "maxDataValue": 30}, {}, "x",
                                      {"maxSize": 75, "minDataValue": 0.5}])"));
  ASSERT_TRUE(renderer);
  EXPECT_EQ(ValueOf<double>(renderer.get(), &ICIMVectorFieldRenderer::get_SymbolTileSize), 40.0);
  EXPECT_EQ(ValueOf<double>(renderer.get(), &ICIMVectorFieldRenderer::get_MinimumSymbolSize), 50.0);
  // A later visual variable overrides what an earlier one set.
  EXPECT_EQ(ValueOf<double>(renderer.get(), &ICIMVectorFieldRenderer::get_MaximumSymbolSize), 150.0);
  EXPECT_EQ(ValueOf<double>(renderer.get(), &ICIMVectorFieldRenderer::get_MinimumDataValue), 0.5);
  EXPECT_EQ(ValueOf<double>(renderer.get(), &ICIMVectorFieldRenderer::get_MaximumDataValue), 30.0);
}

TEST(VectorFieldBase, ABaseSizeOfZeroOrBelowKeepsFifty) {
  struct Case {
    std::optional<double> base;
    double expected;
  } cases[] = {{std::nullopt, 50}, {25, 25}, {0, 50}, {-4, 50}, {std::nan(""), 50}, {INFINITY, 50}};
  for (const Case& c : cases) {
    auto renderer = ovra::CreateAs<ICIMVectorFieldRenderer>(CLSID_CIMVectorFieldRenderer);
    ASSERT_TRUE(renderer);
    // The case without a base leaves the new renderer as created, so it covers the untouched
    // property; zero, negative, NaN and infinite bases must give the same 50.
    if (c.base) renderer->put_BaseSize(*c.base);
    EXPECT_EQ(ovra::VectorFieldBaseSize(renderer.get()), c.expected);
  }
  EXPECT_EQ(ovra::VectorFieldBaseSize(nullptr), 50.0);
}

TEST_F(VectorField, SymbolUVFlagAndClassBreaks) {
  // Of the three breaks just the first has a symbol that converts: the second names an unknown
  // type and the third has no symbol at all.
  auto renderer = Read(VectorLayer("", std::string(R"("isUVComponents": true, "symbol": )") + kSymbol +
                                           R"(, "classBreakInfos": [{"classMaxValue": 5, "label": "calm", "description": "d",
                                              "symbol": )" + kSymbol + R"(}, {"classMaxValue": 9, "symbol": {"type": "bogus"}},
                                              {"classMaxValue": 12}])"));
  ASSERT_TRUE(renderer);
  ComPtr<ICIMSymbolReference> symbol;
  EXPECT_EQ(renderer->get_Symbol(&symbol), S_OK);
  EXPECT_TRUE(symbol);
  EXPECT_EQ(ValueOf<VARIANT_BOOL>(renderer.get(), &ICIMVectorFieldRenderer::get_IsUVComponents), VARIANT_TRUE);
  ComPtr<IArrayOfCIMVectorFieldClassBreak> breaks;
  ASSERT_EQ(renderer->get_ClassBreaks(&breaks), S_OK);
  LONG count = 0;
  breaks->get_Count(&count);
  ASSERT_EQ(count, 1);  // the breaks whose symbols do not convert are dropped
  ComPtr<ICIMVectorFieldClassBreak> first;
  breaks->get_Item(0, &first);
  EXPECT_EQ(ValueOf<double>(first.get(), &ICIMVectorFieldClassBreak::get_UpperBound), 5.0);
  EXPECT_EQ(TextOf(first.get(), &ICIMVectorFieldClassBreak::get_Label), "calm");
  EXPECT_EQ(TextOf(first.get(), &ICIMVectorFieldClassBreak::get_Description), "d");
}

TEST_F(VectorField, ClassBreaksOnlyWithTheArray) {
  // A missing array and an empty one must stay distinguishable: the first leaves the property
  // unset, read as S_FALSE, and the second sets an array with no items.
  auto without = Read(VectorLayer("", ""));
  ComPtr<IArrayOfCIMVectorFieldClassBreak> breaks;
  EXPECT_EQ(without->get_ClassBreaks(&breaks), S_FALSE);
  EXPECT_EQ(ValueOf<VARIANT_BOOL>(without.get(), &ICIMVectorFieldRenderer::get_IsUVComponents), VARIANT_FALSE);

  auto empty = Read(VectorLayer("", R"("classBreakInfos": [])"));
  ASSERT_EQ(empty->get_ClassBreaks(&breaks), S_OK);
  // Starts at -1 so that a count that was never filled in cannot pass for zero.
  LONG count = -1;
  breaks->get_Count(&count);
  EXPECT_EQ(count, 0);
}

TEST_F(VectorField, WithoutRendererJSONTheLayerKeepsItsRenderer) {
  image = webmaptest::NewImageServiceLayer();
  auto kept = ovra::CreateAs<ICIMRenderer>(CLSID_CIMSimpleRenderer);
  ASSERT_TRUE(kept);
  image->putref_Renderer(kept.get());
  // Three ways of having no usable renderer: no layer definition, an empty renderer object, and a
  // string in place of the object. The pointer comparison below proves that the very same renderer
  // stays in place, even when other vector field keys are present.
  for (const wchar_t* json : {LR"({"bandIds": [1, 2], "symbolTileSize": 30, "interpolation": "RSP_Majority"})",
                              LR"({"bandIds": [1, 2], "layerDefinition": {"drawingInfo": {"renderer": {}}}})",
                              LR"({"layerDefinition": {"drawingInfo": {"renderer": "vectorField"}}})"}) {
    LayerJSON layer(json);
    ovra::ReadVectorFieldRenderer(*converter.object, layer.json, image.get());
    ComPtr<ICIMRenderer> renderer;
    image->get_Renderer(&renderer);
    EXPECT_EQ(renderer.get(), kept.get()) << ole::ToUtf8(json);
  }
}

TEST(SpeedUnits, NamesWithoutRegardToCase) {
  // An empty or null name is code 0, while an unknown one is -1, so a caller can tell "no unit"
  // from "not a unit".
  struct Case {
    const wchar_t* name;
    LONG code;
  } cases[] = {{L"", 0},          {nullptr, 0},          {L"OVRAMETERSPERSECOND", 1}, {L"ovraKilometersPerHour", 2},
               {L"ovraknots", 3}, {L"ovraFeetPerSecond", 4}, {L"ovraMilesPerHour", 5},    {L"knots", -1}};
  for (const Case& c : cases) EXPECT_EQ(ovra::SpeedUnitFromName(c.name), c.code);
}

}  // namespace
