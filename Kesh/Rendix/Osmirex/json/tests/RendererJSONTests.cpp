// The renderer dispatch: the sample document's renderers against their golden texts,
// and the order and conditions of the visual-variable pass.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include <Qzbase/IClone.h>
#include <Qzbase/JSONParse.h>
#include <Qzbase/ServerLogger.h>

#include "JSONWriterTestSupport.h"
#include "RendererTestTables.h"
#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::StrictJSON;
using json_test::ToText;

// A complete symbol reference: one polygon symbol with one enabled solid fill, its colour opaque
// because the fourth value is 100. Simple() and the proportional test paste it right after
// "symbol":, so it has to stay a single JSON object without a trailing comma.
const char kFill[] = R"({"type":"CIMSymbolReference","symbol":{"type":"CIMPolygonSymbol","symbolLayers":[
    {"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[10,20,30,100]}}]}})";

// The extra text goes straight behind the symbol object, so it must bring its own leading comma:
// ,"label":"All" gives {"type":"CIMSimpleRenderer","symbol":{...},"label":"All"}. Left empty, the
// result is the smallest renderer that still has a symbol.
std::string Simple(const std::string& extra = "") {
  return std::string(R"({"type":"CIMSimpleRenderer","symbol":)") + kFill + extra + "}";
}

// Binary mode keeps the bytes as stored. Line breaks at the end are cut so that an editor's final
// newline does not count as a difference. A file that cannot be opened gives an empty string,
// which then shows up as a mismatch with the written JSON.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Null when the layer is not a feature layer or has no renderer, so callers assert the result
// before using it.
ComPtr<ICIMRenderer> RendererOf(ICIMMapDocument* document, const wchar_t* layer) {
  auto feature = json_test::SampleLayer(document, layer).As<ICIMGeoFeatureLayerDefinition>();
  ComPtr<ICIMRenderer> renderer;
  if (feature) feature->get_Renderer(renderer.GetAddressOf());
  return renderer;
}

// The "[r,g,b,255]" of every opaque RGB colour in the renderer's CIM JSON.
void CollectColors(const rapidjson::Value& value, std::vector<std::string>* colors) {
  // Arrays are searched item by item, because symbol layers and breaks keep their colours inside
  // nested arrays.
  if (value.IsArray()) {
    for (const auto& item : value.GetArray()) CollectColors(item, colors);
    return;
  }
  // Strings, numbers, booleans and null end the recursion here; FindMember below may only be
  // called on an object.
  if (!value.IsObject()) return;
  auto type = value.FindMember("type");
  auto values = value.FindMember("values");
  // Each iterator is compared with MemberEnd before it is read, and the size is checked before
  // index 3. Colours with an alpha other than 100 are passed over, since the text built below has
  // a fixed 255 as its last number.
  if (type != value.MemberEnd() && type->value.IsString() && std::string(type->value.GetString()) == "CIMRGBColor" &&
      values != value.MemberEnd() && values->value.IsArray() && values->value.Size() == 4 &&
      values->value[3].IsNumber() && values->value[3].GetDouble() == 100) {
    // Values [10,20,30,100] become "[10,20,30,255]", the form searched for in the web JSON.
    // Fractions are cut, so 10.7 counts as 10, and a value that is no number becomes -1, which
    // makes the later search fail instead of hiding the bad colour.
    std::string color = "[";
    for (int i = 0; i < 3; ++i)
      color += std::to_string(values->value[i].IsNumber() ? static_cast<int>(values->value[i].GetDouble()) : -1) + ",";
    colors->push_back(color + "255]");
  }
  // Runs for a matched colour too, which adds nothing more because its values are plain numbers.
  for (const auto& member : value.GetObject()) CollectColors(member.value, colors);
}

// Takes the colours from the renderer's own CIM JSON, not from the web writer under test. A
// missing serializer, a failed ToJSON or a parse error ends in an empty list, which the caller's
// minimum of two colours turns into a test failure.
std::vector<std::string> DocumentColors(IUnknown* renderer) {
  BString text;
  ComPtr<ICIMSerializer> serializer = CreateCIMSerializer();
  std::vector<std::string> colors;
  if (!serializer || FAILED(serializer->ToJSON(renderer, text.Out()))) return colors;
  rapidjson::Document document;
  if (!QzParseJSONDocument(ole::ToUtf8(text.c_str()), &document).Ok()) return colors;
  CollectColors(document, &colors);
  return colors;
}

// The result starts as E_UNEXPECTED, so a test that expects S_OK or S_FALSE cannot pass on the
// initial value; the flag starts at 0, so a 1 was set by the serializer.
struct Written {
  HRESULT hr = E_UNEXPECTED;
  unsigned char unsupported = 0;
  std::string text;
};

// Runs one call without layer data or logger into a fresh output object, so texts from several
// calls can be compared. The serializer comes by reference: an outputMode set by the test stays in
// force. The text is taken after failures as well, which lets tests check what a failed call left
// behind.
Written Write(JSONSerializerRendix& serializer, IUnknown* renderer, LONG geometry = 4, const wchar_t* extrusion = L"",
              LONG preset = 4, bool scene = false) {
  Written w;
  ComPtr<IJSONObject> out = CreateJSONObject();
  w.hr = serializer.QueryJSONRenderer(geometry, nullptr, nullptr, renderer, out, &w.unsupported, false, scene, false,
                                      extrusion, preset);
  w.text = ToText(out);
  return w;
}

// The parameter pairs a layer name of the sample document with the file name of its golden text.
class SampleRenderers : public ::testing::TestWithParam<std::pair<const wchar_t*, const char*>> {};

// The web JSON of the sample's renderers, member order included; the document is left
// as it was.
TEST_P(SampleRenderers, EqualGoldenText) {
  auto document = json_test::SampleDocument();
  ASSERT_TRUE(document);
  // A copy taken before writing; the comparison at the end shows whether the writer changed the
  // document it was given.
  ComPtr<IClone> before;
  ASSERT_EQ(S_OK, document.As<IClone>()->Clone(before.GetAddressOf()));
  auto renderer = RendererOf(document, GetParam().first);
  ASSERT_TRUE(renderer);
  JSONSerializerRendix serializer;
  // The parameter is a plain character pointer, so it is wrapped in a wstring to compare the text
  // and not the address. Cities is written with geometry 1, the other layer with 4.
  Written w = Write(serializer, renderer, std::wstring(GetParam().first) == L"Cities" ? 1 : 4);
  EXPECT_EQ(S_OK, w.hr);
  EXPECT_EQ(0, w.unsupported);
  EXPECT_TRUE(StrictJSON(w.text));
  EXPECT_EQ(ReadFile(test::SourceDir() / "Kesh/Rendix/Osmirex/json/tests/golden" / GetParam().second), w.text);
  // A check that does not lean on the golden file: even if that file were regenerated with a
  // colour lost, the colour would still be missed here. The minimum of two keeps the loop from
  // passing on an empty list.
  const std::vector<std::string> colors = DocumentColors(renderer);
  EXPECT_GE(colors.size(), 2u);
  for (const std::string& color : colors) EXPECT_NE(std::string::npos, w.text.find(color)) << color;
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(S_OK, document.As<IClone>()->IsEqual(before, &equal));
  EXPECT_EQ(VARIANT_TRUE, equal);
}

// Test names end in the position of the pair, /0 for Countries and /1 for Cities. A further layer
// needs its golden file in the golden folder and the right geometry value in the test body.
INSTANTIATE_TEST_SUITE_P(Sample, SampleRenderers,
                         ::testing::Values(std::make_pair(L"Countries", "countries-renderer.json"),
                                           std::make_pair(L"Cities", "cities-renderer.json")));

// The second call adds an extrusion expression and preset 2, so the null check is shown to come
// before the work those arguments would start.
TEST(RendererJSON, NullOutputIsRefusedFirst) {
  JSONSerializerRendix serializer;
  unsigned char unsupported = 0;
  auto renderer = FromJSON<ICIMRenderer>(Simple());
  EXPECT_EQ(E_POINTER, serializer.QueryJSONRenderer(4, nullptr, nullptr, renderer, nullptr, &unsupported, false, false,
                                                    false, L"", 4));
  EXPECT_EQ(E_POINTER, serializer.QueryJSONRenderer(4, nullptr, nullptr, renderer, nullptr, &unsupported, false, false,
                                                    false, L"sizeExpression", 2));
}

// A null renderer is reported, not treated as an error: S_FALSE, the flag set to 1 and an output
// object that stays empty.
TEST(RendererJSON, UnknownKindsAreUnsupported) {
  JSONSerializerRendix serializer;
  Written none = Write(serializer, nullptr);
  EXPECT_EQ(S_FALSE, none.hr);
  EXPECT_EQ(1, none.unsupported);
  EXPECT_EQ("{}", none.text);

  // A dictionary renderer in a web scene is of no kind the scene knows.
  auto dictionary = FromJSON<ICIMRenderer>(R"({"type":"CIMDictionaryRenderer","dictionaryName":"http://x/s.stylx"})");
  // The mode is a member of the serializer and holds for later calls, so the same renderer gives
  // S_FALSE here and S_OK once the mode is back at 0.
  serializer.outputMode = 1;
  Written scene = Write(serializer, dictionary);
  EXPECT_EQ(S_FALSE, scene.hr);
  EXPECT_EQ(1, scene.unsupported);
  serializer.outputMode = 0;
  Written map = Write(serializer, dictionary);
  EXPECT_EQ(S_OK, map.hr);
  EXPECT_EQ(R"({"type":"dictionary","url":"http://x/s.stylx"})", map.text);
}

// The label stands in for the members a renderer writes itself; the extrusion entry has to follow
// it. Without an expression no "visualVariables" member appears at all, not even an empty array.
TEST(RendererJSON, ExtrusionComesLast) {
  JSONSerializerRendix serializer;
  auto renderer = FromJSON<ICIMRenderer>(Simple(R"(,"label":"All")"));
  Written plain = Write(serializer, renderer);
  EXPECT_EQ(std::string::npos, plain.text.find("visualVariables"));
  Written extruded = Write(serializer, renderer, 4, L"$feature.height");
  EXPECT_EQ(S_OK, extruded.hr);
  const std::string tail = R"("label":"All","visualVariables":[{"type":"sizeInfo","valueExpression":"$feature.height"}]})";
  // Must be an ASSERT: with a shorter text the unsigned subtraction below would wrap round and
  // substr would throw.
  ASSERT_GE(extruded.text.size(), tail.size());
  // Comparing the end of the text, closing brace included, proves that nothing is written after
  // the extrusion entry.
  EXPECT_EQ(tail, extruded.text.substr(extruded.text.size() - tail.size()));
  EXPECT_EQ(0u, extruded.text.find(R"({"type":"simple","symbol":)"));
}

// The data range 10 to 40 turns into the slider limits 10.0 and 40.0, and the ascending flag into
// "ascendingValues".
TEST(RendererJSON, ProportionalWithoutSizeVariableWritesItsOwnEntry) {
  JSONSerializerRendix serializer;
  auto renderer = FromJSON<ICIMRenderer>(std::string(R"({"type":"CIMProportionalRenderer","field":"pop",
      "minDataValue":10,"maxDataValue":40,"showInAscendingOrder":true,"symbol":)") + kFill + "}");
  Written w = Write(serializer, renderer);
  // Without a layer table the class breaks writer has nothing to write; the entries stay.
  EXPECT_EQ(S_OK, w.hr);
  EXPECT_TRUE(StrictJSON(w.text));
  // Position 0 pins the order as well: "authoringInfo" opens the object and the renderer's
  // "legendOptions" follows it. The size entry's own "legendOptions" is looked for separately at
  // the end of the text.
  EXPECT_EQ(0u, w.text.find(R"({"authoringInfo":{"visualVariables":[{"type":"sizeInfo","minSliderValue":10.0,)"
                            R"("maxSliderValue":40.0}]},"legendOptions":{"order":"ascendingValues"},)"))
      << w.text;
  EXPECT_NE(std::string::npos, w.text.find(R"("legendOptions":{"title":"","showLegend":false}}])")) << w.text;
}

// Three identical size variables go in. Preset 2 lets one through while preset 4 writes all three,
// so the limit belongs to the preset and is no general removal of duplicates.
TEST(RendererJSON, PresetLayerTypeTwoKeepsOneSizeVariable) {
  const std::string size = R"({"type":"CIMSizeVisualVariable","field":"a","minSize":2,"maxSize":8,"minValue":0,"maxValue":9})";
  auto renderer = FromJSON<ICIMRenderer>(std::string(R"({"type":"CIMUniqueValueRenderer","fields":["f"],)"
                                                     R"("visualVariables":[)") + size + "," + size + "," + size + "]}");
  JSONSerializerRendix serializer;
  // The quotes are part of the search text, so only the whole word counts. Each search starts one
  // character behind the last hit, which keeps the loop moving.
  auto count = [](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("\"sizeInfo\""); at != std::string::npos; at = text.find("\"sizeInfo\"", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(1u, count(Write(serializer, renderer, 4, L"", 2).text));
  EXPECT_EQ(3u, count(Write(serializer, renderer, 4, L"", 4).text));
}

// A scene gets one entry per axis, with X as tilt, Y as roll and Z as heading; a map gets only Z
// and no "axis" member. The brackets of "[z]" are dropped, missing rotation types are written as
// arithmetic, and the second variable, whose Z info has no field, adds no entry in either form.
TEST(RendererJSON, RotationPerAxisInScenes) {
  auto renderer = FromJSON<ICIMRenderer>(Simple(R"(,"visualVariables":[{"type":"CIMRotationVisualVariable",
      "visualVariableInfoX":{"type":"CIMVisualVariableInfo","field":"x"},
      "visualVariableInfoY":{"type":"CIMVisualVariableInfo","field":"y"},
      "visualVariableInfoZ":{"type":"CIMVisualVariableInfo","field":"[z]"},"rotationTypeZ":1},
      {"type":"CIMRotationVisualVariable","visualVariableInfoZ":{"type":"CIMVisualVariableInfo"}}])"));
  JSONSerializerRendix serializer;
  Written scene = Write(serializer, renderer, 4, L"", 4, true);
  EXPECT_NE(std::string::npos,
            scene.text.find(R"("visualVariables":[{"type":"rotationInfo","field":"x","rotationType":"arithmetic","axis":"tilt"},)"
                            R"({"type":"rotationInfo","field":"y","rotationType":"arithmetic","axis":"roll"},)"
                            R"({"type":"rotationInfo","field":"z","rotationType":"arithmetic","axis":"heading"}]})"))
      << scene.text;
  Written map = Write(serializer, renderer);
  EXPECT_NE(std::string::npos,
            map.text.find(R"("visualVariables":[{"type":"rotationInfo","field":"z","rotationType":"arithmetic"}]})"))
      << map.text;
}

// One variable's authoring info is split over two places: the slider limits 1 and 5 go to
// "authoringInfo" at the front of the renderer, while the heading and the legend switch go to
// "legendOptions" inside the variable's own entry.
TEST(RendererJSON, VariableAuthoringInfoAndLegend) {
  auto renderer = FromJSON<ICIMRenderer>(Simple(R"(,"visualVariables":[{"type":"CIMTransparencyVisualVariable",
      "field":"t","authoringInfo":{"type":"CIMVisualVariableAuthoringInfo","minSliderValue":1,"maxSliderValue":5,
      "showLegend":true,"heading":"Clear"}}])"));
  JSONSerializerRendix serializer;
  Written w = Write(serializer, renderer);
  EXPECT_EQ(0u, w.text.find(R"({"authoringInfo":{"visualVariables":[{"type":"transparencyInfo","minSliderValue":1.0,)"
                            R"("maxSliderValue":5.0}]},"type":"simple",)"))
      << w.text;
  EXPECT_NE(std::string::npos, w.text.find(R"("visualVariables":[{"type":"transparencyInfo","field":"t",)"
                                           R"("legendOptions":{"title":"Clear","showLegend":true}}]})"))
      << w.text;
}

// Unclassed colour: one break, labels by the legend order; two breaks fail.
TEST(RendererJSON, UnclassedColorVariable) {
  // Only the breaks and the legend order vary. The colour variable uses the same field "v" as the
  // renderer and runs from black at 0 to white at 10, which gives the two stops checked below.
  auto make = [](const char* breaks, bool ascending) {
    return FromJSON<ICIMRenderer>(std::string(R"({"type":"CIMClassBreaksRenderer","field":"v","classBreakType":2,)"
                                              R"("minimumLabel":"low","showInAscendingOrder":)") +
                                  (ascending ? "true" : "false") + R"(,"breaks":)" + breaks + R"(,"visualVariables":[
        {"type":"CIMColorVisualVariable","field":"v","minValue":0,"maxValue":10,"colorRamp":{
        "type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[0,0,0,100]},
        "toColor":{"type":"CIMRGBColor","values":[255,255,255,100]}}}]})");
  };
  const char one[] = R"([{"type":"CIMClassBreak","upperBound":10,"label":"high"}])";
  const char two[] = R"([{"type":"CIMClassBreak","upperBound":5},{"type":"CIMClassBreak","upperBound":10}])";
  JSONSerializerRendix serializer;
  // After the failure neither the "classBreaks" type nor the visual variables may stand in the
  // output.
  Written failed = Write(serializer, make(two, false));
  EXPECT_EQ(E_FAIL, failed.hr);
  EXPECT_EQ(std::string::npos, failed.text.find("\"type\":\"classBreaks\""));
  EXPECT_EQ(std::string::npos, failed.text.find("visualVariables"));

  // In ascending order the labels trade places: the stop at 0 carries the break's label "high" and
  // the stop at 10 the minimum label "low". The descending case below puts "low" at 0 and "high"
  // at 10.
  Written ascending = Write(serializer, make(one, true));
  EXPECT_NE(std::string::npos, ascending.text.find(R"("stops":[{"value":0.0,"color":[0,0,0,255],"label":"high"},)"
                                                   R"({"value":10.0,"color":[255,255,255,255],"label":"low"}],)"
                                                   R"("legendOptions":{"title":"","showLegend":true,"order":"ascendingValues"})"))
      << ascending.text;
  Written descending = Write(serializer, make(one, false));
  EXPECT_NE(std::string::npos, descending.text.find(R"("label":"low"},{"value":10.0,"color":[255,255,255,255],"label":"high"})"))
      << descending.text;
}

// Every kind with its optional members missing writes its defaults; nothing is dereferenced
// that is not there, whatever the mode or the layer data.
TEST(RendererJSON, BareRenderersOfEveryKind) {
  const char* kinds[] = {"CIMSimpleRenderer",       "CIMUniqueValueRenderer", "CIMClassBreaksRenderer",
                         "CIMProportionalRenderer", "CIMHeatMapRenderer",     "CIMDotDensityRenderer",
                         "CIMChartRenderer",        "CIMDictionaryRenderer",  "CIMRuleRenderer"};
  // No layer at all, a layer over a table with the single field "f", and a layer whose table is
  // null. With three modes and the scene switch this makes 18 calls for each kind.
  ComPtr<IUnknown> layers[] = {nullptr, json_test::Layer(json_test::Table(L"t", {L"f"})), json_test::Layer(nullptr)};
  for (const char* kind : kinds) {
    auto renderer = FromJSON<ICIMRenderer>(std::string(R"({"type":")") + kind + "\"}");
    ASSERT_TRUE(renderer) << kind;
    for (LONG mode : {0, 1, 2}) {
      for (const auto& layer : layers) {
        for (bool scene : {false, true}) {
          // A new serializer for each combination, so nothing kept from an earlier call can hide a
          // failure in this one.
          JSONSerializerRendix serializer;
          serializer.outputMode = mode;
          ComPtr<IJSONObject> out = CreateJSONObject();
          unsigned char unsupported = 0;
          const HRESULT hr = serializer.QueryJSONRenderer(4, layer, nullptr, renderer, out, &unsupported, false, scene,
                                                          true, L"", 4);
          EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << kind << " " << hr;
          // Callers may test the return value or the flag, so the two have to agree in both
          // directions.
          EXPECT_EQ(hr == S_FALSE, unsupported == 1) << kind;
          EXPECT_TRUE(StrictJSON(ToText(out))) << kind;
        }
      }
    }
  }
  JSONSerializerRendix serializer;
  // A simple renderer without a symbol still writes the member, as an empty object.
  EXPECT_EQ(R"({"type":"simple","symbol":{}})", Write(serializer, FromJSON<ICIMRenderer>(R"({"type":"CIMSimpleRenderer"})")).text);
  EXPECT_EQ(S_FALSE, Write(serializer, FromJSON<ICIMRenderer>(R"({"type":"CIMRuleRenderer"})")).hr);
}

// Three fills force the symbol down to a simpler form, and the renderer call must report that
// through the logger it is given.
TEST(RendererJSON, DowngradedSymbolIsLogged) {
  ProcessAttach();  // the message texts
  auto sink = std::make_shared<QzCapturingLogSink>();
  QzSetLogSink(sink);
  QzSetLogLevel(100);
  // Three fills have no single simple fill form.
  const std::string fill = R"({"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[1,2,3,100]}})";
  auto renderer = FromJSON<ICIMRenderer>(R"({"type":"CIMSimpleRenderer","symbol":{"type":"CIMSymbolReference",
      "symbol":{"type":"CIMPolygonSymbol","symbolLayers":[)" + fill + "," + fill + "," + fill + "]}}}");
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> symbol = CreateJSONObject();
  ComPtr<ICIMSymbolReference> reference;
  renderer.As<ICIMSimpleRenderer>()->get_Symbol(reference.GetAddressOf());
  // Checks the premise first: S_FALSE shows that this symbol really is simplified. Without it, a
  // missing log record could not be told from a symbol that needed no downgrade.
  ASSERT_EQ(S_FALSE, serializer.QueryJSONSymbol(4, reference, symbol));
  ServerLogger logger(L"MapServer");
  ComPtr<IJSONObject> out = CreateJSONObject();
  unsigned char unsupported = 0;
  EXPECT_EQ(S_OK, serializer.QueryJSONRenderer(4, nullptr, &logger, renderer, out, &unsupported, false, false, false,
                                               L"", 4));
  // The sink is process-wide, so it is taken out before the checks and later tests do not write
  // into it. The local shared pointer keeps the records readable.
  QzSetLogSink(nullptr);
  // Exactly one record: the direct symbol call above had no logger, so the message comes from the
  // renderer call.
  EXPECT_EQ(1u, sink->Count(10843, L"Downgrading the symbols in FeatureLayerDrawingDescription to simple symbols"));
  auto records = sink->Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(5, records.back().level);
  EXPECT_EQ(L"MapServer.GetDefaultLayerDrawingDescriptions", records.back().method);
}

}  // namespace
}  // namespace ovra
