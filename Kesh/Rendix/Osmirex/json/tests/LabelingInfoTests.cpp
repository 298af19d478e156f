// labelingInfo of the sample layers under both label engines, label classes, cluster
// reduction and the layer's drawing information.
#include <fstream>
#include <iterator>

#include "JSONWriterTestSupport.h"
#include <TestSupport.h>
#include "SampleMapFixture.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "service/ServiceInstance.h"

#include <Qzbase/IClone.h>
#include <Plandra/JSONSerializerCarto.h>
#include <Servimo/DynamicMapService.h>

#include "drawing/RendererConversion.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::ToText;

// Line ends at the end of the file are cut off, so a golden file may close with a newline although
// the serialized text has none. A file that cannot be opened raises no error here: it reads as an
// empty string and shows up as an empty expected text in the comparison.
std::string Golden(const char* name) {
  std::ifstream in(ovra::test::SourceDir() / "Kesh/Rendix/Osmirex/json/tests/golden" / name);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Null-tolerant step into a nested object, so lookups can be chained on the result of an earlier
// one. The found flag is not handed on; callers test the returned pointer.
ComPtr<IJSONObject> Member(IJSONObject* object, const wchar_t* name) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetChild(BString(name), &child, &found);
  return child;
}

ComPtr<IJSONArray> ArrayMember(IJSONObject* object, const wchar_t* name) {
  ComPtr<IJSONArray> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetArray(BString(name), &child, &found);
  return child;
}

// Two ways lead to the serializer here: Document writes a whole layer of the sample map, while
// other tests call the labeling or cluster method directly on definitions parsed from JSON text.
// Tests that alter a definition obtained through DefinitionOf work on the sample layer's own
// object, which Document then reads, so they set the changed property back at their end.
class LabelingInfoTest : public SampleMapFixture {
 protected:
  IMELayer* LayerNamed(const wchar_t* name) {
    // Layers are found by name, not by a fixed id. Ids 0 to 9 are probed; an id without a layer,
    // or one whose definition or name cannot be read, is passed over. A sample layer with an id of
    // 10 or more would not be found.
    for (long id = 0; id < 10; ++id) {
      IMELayer* layer = instance_->engine->Layer(id);
      ComPtr<ICIMLayerDefinition> definition;
      BString text;
      if (layer && SUCCEEDED(layer->get_LayerDefinition(&definition)) && definition &&
          SUCCEEDED(definition->get_Name(text.Out())) && text == name)
        return layer;
    }
    // ADD_FAILURE marks the test as failed but does not end it, so the null returned below travels
    // on into the caller.
    ADD_FAILURE() << "no layer " << ole::ToUtf8(name);
    return nullptr;
  }
  // The result is null when the layer is null or its definition does not offer the feature layer
  // interface, so a group layer cannot slip through as a labeled one.
  ComPtr<ICIMFeatureLayerDefinition> DefinitionOf(IMELayer* layer) {
    ComPtr<ICIMLayerDefinition> definition;
    if (layer) layer->get_LayerDefinition(&definition);
    return definition.As<ICIMFeatureLayerDefinition>();
  }
  ComPtr<IJSONObject> Document(IMELayer* layer, JSONSerializerRendix::LayerOptions options = {}) {
    ComPtr<IJSONObject> out = CreateJSONObject();
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The object is returned even after a failed call, so the caller can still
    // print what was written.
    EXPECT_EQ(S_OK, serializer_.QueryJSONLayer(instance_, nullptr, layer, nullptr, nullptr, L"", nullptr, out, options));
    return out;
  }
  JSONSerializerRendix serializer_;
};

TEST_F(LabelingInfoTest, SampleLayersUnderTheCorvaneEngine) {
  for (const auto& [layer, golden] : {std::pair{L"Cities", "cities-labelingInfo-corvane.json"},
                                      std::pair{L"Countries", "countries-labelingInfo-corvane.json"}}) {
    ComPtr<IJSONObject> document = Document(LayerNamed(layer));
    ComPtr<IJSONObject> drawingInfo = Member(document, L"drawingInfo");
    // Stops here with the whole document in the message; without drawingInfo the comparison below
    // would only report a missing array.
    ASSERT_TRUE(drawingInfo) << ToText(document);
    EXPECT_EQ(Golden(golden), ToText(ArrayMember(drawingInfo, L"labelingInfo"))) << golden;
  }
}

TEST_F(LabelingInfoTest, SampleLayersUnderTheStandardEngine) {
  // The engine is chosen by the type of generalPlacementProperties in the map definition. The
  // sample map is left alone: a minimal map naming the standard engine is passed beside the sample
  // layers' own definitions, which is why this test calls QueryJSONLabelingInfo directly and not
  // Document.
  ComPtr<ICIMMapDefinition> map = FromJSON<ICIMMapDefinition>(
      R"({"type":"CIMMap","name":"m","generalPlacementProperties":{"type":"CIMStandardGeneralPlacementProperties"}})");
  ASSERT_TRUE(map);
  for (const auto& [name, type, golden] : {std::tuple{L"Cities", 1, "cities-labelingInfo-standard.json"},
                                           std::tuple{L"Countries", 4, "countries-labelingInfo-standard.json"}}) {
    ComPtr<IJSONArray> labels = CreateJSONArray();
    EXPECT_EQ(S_OK, serializer_.QueryJSONLabelingInfo(map, DefinitionOf(LayerNamed(name)), type, false, true, false,
                                                      labels));
    EXPECT_EQ(Golden(golden), ToText(labels)) << golden;
  }
  // The standard engine needs a geometry it knows.
  ComPtr<IJSONArray> labels = CreateJSONArray();
  // Same layer and map as in the first case above, with only the geometry type changed from 1 to
  // 5. The array must still read "[]" afterwards, so the refusal may not leave a half-written
  // element behind.
  EXPECT_EQ(E_UNEXPECTED, serializer_.QueryJSONLabelingInfo(map, DefinitionOf(LayerNamed(L"Cities")), 5, false, true,
                                                            false, labels));
  EXPECT_EQ("[]", ToText(labels));
}

// A layer definition holding the given label classes (JSON array text).
ComPtr<ICIMFeatureLayerDefinition> Labeled(const std::string& classes) {
  // The text is pasted in as it stands, so the caller supplies the square brackets and the commas
  // between classes, as in "[" + Class(...) + "]".
  return FromJSON<ICIMFeatureLayerDefinition>(R"({"type":"CIMFeatureLayer","name":"l","labelVisibility":true,"labelClasses":)" +
                                              classes + "}");
}

// The expression goes into the JSON text unescaped. A quote inside it must therefore arrive
// already escaped: the C++ literal "\\\"[NAME]\\\"" puts \"[NAME]\" into the JSON, which parses to
// the field name in brackets with quotes around it.
std::string Class(const std::string& name, int engine, const std::string& expression) {
  return R"({"type":"CIMLabelClass","name":")" + name + R"(","visibility":true,"expressionEngine":)" +
         std::to_string(engine) + R"(,"expression":")" + expression +
         R"(","corvaneLabelPlacementProperties":{"type":"CIMCorvaneLabelPlacementProperties","featureType":2}})";
}

TEST_F(LabelingInfoTest, ExpressionsRewrittenOnACopyOnly) {
  ComPtr<ICIMMapDefinition> map =
      FromJSON<ICIMMapDefinition>(R"({"type":"CIMMap","name":"m","labelExpressionConversion":1,
        "generalPlacementProperties":{"type":"CIMCorvaneGeneralPlacementProperties"}})");
  struct Case { const char* expression; const char* member; };
  // A lone bracketed field, with or without blanks around it, becomes $feature.NAME under
  // labelExpressionInfo. Two fields joined by & are no single field, so the text stays in the
  // older labelExpression form with & turned into CONCAT. A null member marks text that must not
  // be rewritten: doubled brackets, a missing closing bracket, and a field inside quotes.
  const Case cases[] = {{"[NAME]", R"("labelExpressionInfo":{"expression":"$feature.NAME"})"},
                        {"  [NAME] ", R"("labelExpressionInfo":{"expression":"$feature.NAME"})"},
                        {"[NAME] & [NAME]", R"("labelExpression":"[NAME] CONCAT [NAME]")"},
                        {"[[NAME]]", nullptr},
                        {"[NAME", nullptr},
                        {"\\\"[NAME]\\\"", nullptr}};
  for (const Case& c : cases) {
    ComPtr<ICIMFeatureLayerDefinition> layer = Labeled("[" + Class("a", 0, c.expression) + "]");
    ComPtr<IArrayOfCIMLabelClass> classes;
    layer.As<ICIMGeoFeatureLayerDefinition>()->get_LabelClasses(&classes);
    ComPtr<ICIMLabelClass> own;
    // This is the class object held by the layer definition itself, not a copy made for the test,
    // so a rewrite done in place by the serializer would be visible through it.
    classes->get_Item(0, &own);
    ComPtr<IClone> before;
    // The snapshot has to be taken before the serializer runs; comparing two pointers to the same
    // object afterwards would prove nothing.
    own.As<IClone>()->Clone(&before);
    // A new array for each case, so that an element written for an earlier expression cannot
    // satisfy the search for this one.
    ComPtr<IJSONArray> labels = CreateJSONArray();
    const HRESULT hr = serializer_.QueryJSONLabelingInfo(map, layer, 4, false, true, false, labels);
    if (c.member) {
      EXPECT_EQ(S_OK, hr) << c.expression;
      EXPECT_NE(std::string::npos, ToText(labels).find(c.member)) << c.expression << " " << ToText(labels);
    } else {
      // Not one bracketed field: no rewrite, and the converter refuses the text.
      EXPECT_EQ(std::string::npos, ToText(labels).find("labelExpressionInfo")) << c.expression;
    }
    // Starts as false, so an IsEqual call that fails without writing its result also fails the
    // test. Serializing is a read: if it changed the definition, a later document of the same map
    // would start from the rewritten expression.
    VARIANT_BOOL equal = VARIANT_FALSE;
    own.As<IClone>()->IsEqual(before, &equal);
    EXPECT_TRUE(equal) << "the map's own class changed for " << c.expression;
  }
}

TEST_F(LabelingInfoTest, AClassThatCannotBePublishedLeavesNoElement) {
  ComPtr<IJSONArray> labels = CreateJSONArray();
  // Classes are written in order and the first failure ends the loop. "first" is complete and
  // stays in the array, "second" fails on its function call, and "third" is never reached although
  // its expression equals that of "first". That gives a count of 1 together with E_FAIL, so a
  // caller that gets an error may still hold some elements.
  ComPtr<ICIMFeatureLayerDefinition> layer =
      Labeled("[" + Class("first", 3, "$feature.NAME") + "," + Class("second", 0, "FindLabel([NAME])") + "," +
              Class("third", 3, "$feature.NAME") + "]");
  EXPECT_EQ(E_FAIL, serializer_.QueryJSONLabelingInfo(nullptr, layer, 4, false, true, false, labels));
  LONG count = 0;
  labels->GetCount(&count);
  EXPECT_EQ(1, count) << ToText(labels);
  EXPECT_NE(std::string::npos, ToText(labels).find(R"("name":"first")"));
  EXPECT_EQ(std::string::npos, ToText(labels).find(R"("name":"second")"));
  // A script the converters refuse fails the same way.
  labels = CreateJSONArray();
  EXPECT_EQ(E_FAIL, serializer_.QueryJSONLabelingInfo(nullptr, Labeled("[" + Class("x", 0, "UCase([NAME])") + "]"), 4,
                                                      false, true, false, labels));
  EXPECT_EQ("[]", ToText(labels));
}

TEST_F(LabelingInfoTest, LabelsSwitchedOffGiveNullInTheDocument) {
  IMELayer* cities = LayerNamed(L"Cities");
  ComPtr<ICIMGeoFeatureLayerDefinition> definition = DefinitionOf(cities).As<ICIMGeoFeatureLayerDefinition>();
  // The switch has to be thrown before Document runs, since the document is built from the
  // definition as it stands at that moment.
  definition->put_LabelVisibility(VARIANT_FALSE);
  ComPtr<IJSONObject> drawingInfo = Member(Document(cities), L"drawingInfo");
  ASSERT_TRUE(drawingInfo);
  VARIANT_BOOL isNull = VARIANT_FALSE;
  // The member is expected as an explicit JSON null, not as an empty array.
  drawingInfo->IsNull(BString(L"labelingInfo"), &isNull);
  EXPECT_TRUE(isNull) << ToText(drawingInfo);
  definition->put_LabelVisibility(VARIANT_TRUE);
}

// The reduction argument is raw member text placed between clusterRadius and labelsVisibility. It
// has to end with its own comma, as in "clusterMaxScale":1000, while the empty default leaves the
// JSON valid.
std::string ClusterLayer(const std::string& expression, const std::string& reduction = "") {
  return R"({"type":"CIMFeatureLayer","name":"c","featureReduction":{"type":"CIMClusterFeatureReduction","enabled":true,
    "clusterRadius":7.5,)" + reduction + R"("labelsVisibility":true,
    "renderer":{"type":"CIMSimpleRenderer","visualVariables":[{"type":"CIMSizeVisualVariable","minSize":8,"maxSize":40}]},
    "labelClasses":[{"type":"CIMLabelClass","visibility":true,"expressionEngine":3,"expression":")" + expression +
         R"(","corvaneLabelPlacementProperties":{"type":"CIMCorvaneLabelPlacementProperties","featureType":0}}]}})";
}

TEST_F(LabelingInfoTest, ClusterLabelsCountThePoints) {
  ComPtr<ICIMGeoFeatureLayerDefinition> layer = FromJSON<ICIMGeoFeatureLayerDefinition>(ClusterLayer("$feature.POINT_COUNT"));
  ASSERT_TRUE(layer);
  ComPtr<ICIMFeatureReduction> reduction;
  layer->get_FeatureReduction(&reduction);
  ComPtr<IClone> before;
  reduction.As<IClone>()->Clone(&before);
  // Left empty on purpose: unlike the layer and labeling calls, which fill an object given to
  // them, this one creates the object and hands it back through out.
  ComPtr<IJSONObject> out;
  serializer_.QueryJSONClusterReduction(layer, false, out);
  ASSERT_TRUE(out);
  // How the input turns into this text: clusterRadius 7.5 is doubled to 15.0, the size variable's
  // 8 and 40 become clusterMinSize and clusterMaxSize, and POINT_COUNT is renamed to
  // cluster_count. No clusterMaxScale was given, so visibilityInfo carries 500000.0. The
  // comparison is on the full string, so member order and number format count too.
  EXPECT_EQ(
      R"({"type":"cluster","clusterRadius":15.0,"clusterMinSize":8.0,"clusterMaxSize":40.0,"showLabels":true,"drawingInfo":{"labelingInfo":[{"labelExpressionInfo":{"expression":"$feature.cluster_count"},"labelPlacement":"ovraServerPointLabelPlacementAboveRight","deconflictionStrategy":"static","stackLabel":false,"removeDuplicates":"none","useCodedValues":false,"maxScale":0.0,"minScale":0.0,"priority":0,"symbol":{}}]},"visibilityInfo":{"type":"scale","maxScale":500000.0}})",
      ToText(out));
  // The renaming of POINT_COUNT must happen on a copy, as with the label classes above; the
  // reduction still belongs to the layer.
  VARIANT_BOOL equal = VARIANT_FALSE;
  reduction.As<IClone>()->IsEqual(before, &equal);
  EXPECT_TRUE(equal);

  // Several fields: no labels; another field: unchanged.
  layer = FromJSON<ICIMGeoFeatureLayerDefinition>(ClusterLayer("$feature.A + $feature.B", R"("clusterMaxScale":1000,)"));
  // out still holds the object of the previous call, so each further call also checks that the old
  // result is replaced.
  serializer_.QueryJSONClusterReduction(layer, false, out);
  ASSERT_TRUE(out);
  // showLabels is left out altogether, not written as false, even though labelsVisibility is true
  // in the input.
  EXPECT_EQ(std::string::npos, ToText(out).find("showLabels"));
  EXPECT_NE(std::string::npos, ToText(out).find(R"("maxScale":1000.0)"));
  layer = FromJSON<ICIMGeoFeatureLayerDefinition>(ClusterLayer("$feature.NAME"));
  serializer_.QueryJSONClusterReduction(layer, false, out);
  EXPECT_NE(std::string::npos, ToText(out).find(R"("expression":"$feature.NAME")"));
  // Disabled: no object.
  layer = FromJSON<ICIMGeoFeatureLayerDefinition>(
      R"({"type":"CIMFeatureLayer","featureReduction":{"type":"CIMClusterFeatureReduction","enabled":false}})");
  serializer_.QueryJSONClusterReduction(layer, false, out);
  // out was filled by the call before, so a null here shows that a disabled reduction clears it
  // and does not merely leave it untouched.
  EXPECT_FALSE(out);
}

TEST_F(LabelingInfoTest, AdvancedLayerDefinitionWritesOneFeatureReduction) {
  IMELayer* cities = LayerNamed(L"Cities");
  ComPtr<ICIMGeoFeatureLayerDefinition> definition = DefinitionOf(cities).As<ICIMGeoFeatureLayerDefinition>();
  ComPtr<ICIMGeoFeatureLayerDefinition> source = FromJSON<ICIMGeoFeatureLayerDefinition>(ClusterLayer("$feature.NAME"));
  ComPtr<ICIMFeatureReduction> reduction;
  source->get_FeatureReduction(&reduction);
  // The reduction is borrowed from a parsed layer and attached to the sample layer, so that
  // Document meets it on the ordinary path.
  definition->putref_FeatureReduction(reduction);
  JSONSerializerRendix::LayerOptions options;
  ComPtr<IJSONObject> plain = Document(cities, options);
  EXPECT_NE(std::string::npos, ToText(plain).find(R"("featureReduction":{"type":"cluster")"));
  // The same layer is written again with only this option changed: the reduction now appears in
  // its CIM form in place of the "cluster" form.
  options.returnAdvancedLayerDefinition = 1;
  const std::string text = ToText(Document(cities, options));
  EXPECT_NE(std::string::npos, text.find(R"("featureReduction":{"type":"CIMClusterFeatureReduction")")) << text;
  // The first and the last occurrence are at the same position, so the member exists once. The
  // check above has already shown that it is present; without it, two failed searches would
  // compare equal as well.
  EXPECT_EQ(text.find("\"featureReduction\""), text.rfind("\"featureReduction\""));
  EXPECT_NE(std::string::npos, text.find(R"("renderer":{"type":"CIM)"));
  definition->putref_FeatureReduction(nullptr);
}

TEST_F(LabelingInfoTest, DefaultRendererIsTheRandomSimpleRenderer) {
  ComPtr<IFeatureRenderer> random;
  ASSERT_EQ(S_OK, CreateRandomSymbolRenderer(LayerNamed(L"Cities"), &random));
  ComPtr<IJSONObject> json = CreateJSONObject();
  plandra::JSONSerializerCarto carto;
  // S_OK also shows that the random renderer really is a simple renderer, because a null pointer
  // is answered with E_POINTER, as the last check demonstrates.
  EXPECT_EQ(S_OK, carto.QueryJSONSimpleRendererJO(random.As<ISimpleRenderer>(), json));
  // Position 0 means the text begins this way. Only the beginning is compared, since the rest of
  // the symbol is not fixed.
  EXPECT_EQ(0u, ToText(json).find(R"({"type":"simple","symbol":{"type":"ovraSMS")")) << ToText(json);
  EXPECT_EQ(E_POINTER, carto.QueryJSONSimpleRendererJO(nullptr, json));
}

}  // namespace
}  // namespace ovra
