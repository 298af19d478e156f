// The sample document's renderers and label classes written into layer JSON by the layer
// document's drawing writer, read back by the web map import's feature layer reader, and
// compared with the originals through IClone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/IClone.h>
#include <Servimo/MEMap.h>

#include "SampleMapTestSupport.h"
#include "LayerPropertiesTestSupport.h"
#include "TestSupport.h"
#include "json/JSONSerializerRendix.h"
#include "webmap/FeatureLayerProperties.h"

namespace {

using namespace webmaptest;

std::string JsonOf(IUnknown* object) {
  ComPtr<ICIMObject> cim = ComPtr<IUnknown>(object).As<ICIMObject>();
  BString text;
  if (!cim || cim->ToJSON(text.Out()) != S_OK) return "<none>";
  return text.ToUtf8();
}

// Chosen by the static type of the argument: a JSON object is printed directly instead of being
// asked for ICIMObject.
std::string JsonOf(IJSONObject* object) {
  BString text;
  if (!object || object->ToJSONString(text.Out()) != S_OK) return "<none>";
  return text.ToUtf8();
}

// Asks the original whether it equals the object read back; `written` serves only the messages. A
// failed ASSERT here leaves just this helper, so the calling test goes on with its next
// comparison.
void ExpectEqual(IUnknown* original, IUnknown* read, const std::string& written) {
  ComPtr<IClone> a = ComPtr<IUnknown>(original).As<IClone>(), b = ComPtr<IUnknown>(read).As<IClone>();
  ASSERT_TRUE(a && b) << written;
  // Starts as false so that the check below passes only if IsEqual itself sets the result to true.
  VARIANT_BOOL equal = VARIANT_FALSE;
  ASSERT_EQ(a->IsEqual(b.get(), &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE) << "written: " << written << "\noriginal: " << JsonOf(original)
                                 << "\nread:     " << JsonOf(read);
}

class SampleRoundTrip : public ::testing::Test {
 protected:
  // Runs before each test, so every test opens the sample anew. If the map is missing, the fatal
  // failure keeps the test body from running.
  void SetUp() override {
    map_ = webmaptest::OpenFirstMap(ovra::test::SamplesDir() / "countries.msd", document_, mapDefinition_);
    ASSERT_TRUE(map_);
  }

  // Layer `i` of `layers`, its definition, that definition as a feature layer's and the layer's geometry type.
  static void FeatureLayerAt(IMELayerContainer* layers, LONG i, ComPtr<IMELayer>& layer,
                             ComPtr<ICIMLayerDefinition>& definition, ComPtr<ICIMGeoFeatureLayerDefinition>& original,
                             LONG& geometryType) {
    // Results go out through references because the ASSERT macros need a void function. They
    // return from this helper only, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(layers->get_Layer(i, &layer), S_OK);
    ASSERT_EQ(layer->get_LayerDefinition(&definition), S_OK);
    original = definition.As<ICIMGeoFeatureLayerDefinition>();
    ASSERT_TRUE(original);
    layer->get_GeometryType(&geometryType);
  }

  // Members are destroyed in reverse order, so the fixture drops its map first, then the
  // definition, and its document last.
  ComPtr<IProjectDocument> document_;
  ComPtr<ICIMMapDefinition> mapDefinition_;
  ComPtr<IMEMap> map_;
};

// Reads `layerDefinition` as the layer definition of a web feature layer into a new layer.
ComPtr<ICIMGeoFeatureLayerDefinition> ReadBack(IJSONObject* layerDefinition) {
  // The writer produces just the inner layer definition, while the reader takes a whole web layer,
  // so the wrapper around it is built here.
  ComPtr<IJSONObject> web = ovra::CreateJSONObject();
  EXPECT_EQ(web->AddString(BString(L"layerType"), BString(L"ZintarFeatureLayer")), S_OK);
  EXPECT_EQ(web->AddBoolean(BString(L"showLabels"), VARIANT_TRUE), S_OK);
  EXPECT_EQ(web->AddObject(BString(L"layerDefinition"), layerDefinition), S_OK);
  Converter converter;
  // Starting from a new layer means that the renderer and label classes compared later can come
  // from the JSON only, not from the original definition.
  ComPtr<ICIMGeoFeatureLayerDefinition> read = NewFeatureLayer().As<ICIMGeoFeatureLayerDefinition>();
  ovra::ReadGeoFeatureLayerProperties(*converter.object, Kesh::JSONWrapper::JSONObj(web.get(), nullptr), read.get());
  return read;
}

// Returns one entry per label class in class order, null where no symbol could be had, so that
// equal indexes in two lists mean the same class. A missing layer or class array gives an empty
// list.
std::vector<ComPtr<ICIMSymbolReference>> TextSymbolsOf(ICIMGeoFeatureLayerDefinition* layer) {
  std::vector<ComPtr<ICIMSymbolReference>> symbols;
  ComPtr<IArrayOfCIMLabelClass> classes;
  LONG count = 0;
  if (!layer || layer->get_LabelClasses(&classes) != S_OK || !classes || FAILED(classes->get_Count(&count)))
    return symbols;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMLabelClass> labelClass;
    ComPtr<ICIMSymbolReference> symbol;
    if (SUCCEEDED(classes->get_Item(i, &labelClass)) && labelClass) labelClass->get_TextSymbol(&symbol);
    // Pushed even when null: skipping it would shift the later entries against the other list.
    symbols.push_back(symbol);
  }
  return symbols;
}

// The form the layer resource writes for `returnAdvancedLayerDefinition`: the renderer and
// the label classes in their CIM form, which carries everything the document holds.
TEST_F(SampleRoundTrip, AdvancedLayerDefinitionsReadBackEqual) {
  ComPtr<IMELayerContainer> layers = map_.As<IMELayerContainer>();
  ASSERT_TRUE(layers);
  LONG count = 0;
  ASSERT_EQ(layers->get_LayerCount(&count), S_OK);
  // Pins the sample's content. With no layers the loop would check nothing and the test would
  // still pass.
  ASSERT_EQ(count, 2);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMELayer> layer;
    ComPtr<ICIMLayerDefinition> definition;
    ComPtr<ICIMGeoFeatureLayerDefinition> original;
    LONG geometryType = 0;
    ASSERT_NO_FATAL_FAILURE(FeatureLayerAt(layers.get(), i, layer, definition, original, geometryType));
    BString name;
    definition->get_Name(name.Out());
    SCOPED_TRACE(name.ToUtf8());

    ComPtr<IJSONObject> layerDefinition = ovra::CreateJSONObject();
    ovra::JSONSerializerRendix writer;
    ovra::JSONSerializerRendix::LayerOptions options;
    // Selects the CIM form for the renderer and the label classes together; the next test sets the
    // option for symbols alone.
    options.returnAdvancedLayerDefinition = 1;
    writer.WriteLayerDrawingInfo(layer.get(), original.get(), mapDefinition_.get(), geometryType, 0.0,
                                 nullptr, options, layerDefinition.get());
    const std::string written = JsonOf(layerDefinition.get());
    // Proves the form before anything is read back, so that a pass really covers the CIM road. The
    // search text ends in "CIM" and so accepts whichever CIM renderer the layer has, but it relies
    // on "type" being the first member and on JSON without spaces.
    ASSERT_NE(written.find("\"renderer\":{\"type\":\"CIM"), std::string::npos) << written;
    // Looks at the first label class only; the comparison of the arrays below covers the rest.
    ASSERT_NE(written.find("\"labelingInfo\":[{\"type\":\"CIMLabelClass\""), std::string::npos) << written;

    ComPtr<ICIMGeoFeatureLayerDefinition> read = ReadBack(layerDefinition.get());
    ComPtr<ICIMRenderer> originalRenderer, readRenderer;
    original->get_Renderer(&originalRenderer);
    read->get_Renderer(&readRenderer);
    ExpectEqual(originalRenderer.get(), readRenderer.get(), written);

    ComPtr<IArrayOfCIMLabelClass> originalClasses, readClasses;
    original->get_LabelClasses(&originalClasses);
    read->get_LabelClasses(&readClasses);
    // Compares the two arrays as single objects, not class by class, so the placement members
    // count here as well.
    ExpectEqual(originalClasses.get(), readClasses.get(), written);
  }
}

// The web forms of label classes, with web text symbols or embedded CIM ones: the placement
// members take the web form's vocabulary, the text symbols come back equal.
TEST_F(SampleRoundTrip, WebLabelClassesKeepTheirTextSymbols) {
  ComPtr<IMELayerContainer> layers = map_.As<IMELayerContainer>();
  ASSERT_TRUE(layers);
  LONG count = 0;
  ASSERT_EQ(layers->get_LayerCount(&count), S_OK);
  // Each layer is written twice, first with web text symbols and then with embedded CIM ones. Both
  // passes must give back the same originals.
  for (const bool cimSymbols : {false, true}) {
    for (LONG i = 0; i < count; ++i) {
      SCOPED_TRACE(std::to_string(i) + (cimSymbols ? " with CIM symbols" : " with web symbols"));
      ComPtr<IMELayer> layer;
      ComPtr<ICIMLayerDefinition> definition;
      ComPtr<ICIMGeoFeatureLayerDefinition> original;
      LONG geometryType = 0;
      ASSERT_NO_FATAL_FAILURE(FeatureLayerAt(layers.get(), i, layer, definition, original, geometryType));
      ComPtr<IJSONObject> layerDefinition = ovra::CreateJSONObject();
      ovra::JSONSerializerRendix writer;
      ovra::JSONSerializerRendix::LayerOptions options;
      options.returnAdvancedSymbols = cimSymbols ? 1 : 0;
      writer.WriteLayerDrawingInfo(layer.get(), original.get(), mapDefinition_.get(), geometryType, 0.0,
                                   nullptr, options, layerDefinition.get());
      const std::string written = JsonOf(layerDefinition.get());
      // Makes sure that the option took effect. Without this check both passes could write the
      // same form and one road would go untested.
      ASSERT_NE(written.find(cimSymbols ? "\"symbol\":{\"type\":\"CIMSymbolReference\"" : "\"type\":\"ovraTS\""),
                std::string::npos)
          << written;

      const auto expected = TextSymbolsOf(original.get());
      // The layer from ReadBack is a temporary that ends with this statement. The list holds its
      // own references, so the symbols outlive it.
      const auto read = TextSymbolsOf(ReadBack(layerDefinition.get()).get());
      // Must come before the loop, which uses one index for both lists.
      ASSERT_EQ(read.size(), expected.size()) << written;
      // Two empty lists would have equal sizes and leave the loop with nothing to compare.
      ASSERT_FALSE(read.empty());
      // Only the text symbols are compared, since the whole classes may differ in their placement
      // members.
      for (size_t k = 0; k < read.size(); ++k) ExpectEqual(expected[k].get(), read[k].get(), written);
    }
  }
}

}  // namespace
