// The drawing information of the sample map's cities layer: its symbol-layer drawing with the
// advanced symbols, and the default renderer of a layer drawn with the tree styles.
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "JSONWriterTestSupport.h"
#include "LayerDocumentTestSupport.h"
#include "SampleMapFixture.h"
#include "json/JSONSerializerRendix.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using json_test::FromJSON;

// Both tests change the definition of the cities layer in place and then write the layer document
// again, so each `DrawingInfo` call shows the state at that moment.
class DrawingInfoJSONTest : public SampleMapFixture {
 protected:
  // Gives null when the definition of layer 0 is not of the geo feature kind, which is why the
  // tests assert on it first. Changes made through the returned pointer reach the served layer, as
  // the later documents show.
  ComPtr<ICIMGeoFeatureLayerDefinition> Cities() {
    ComPtr<ICIMLayerDefinition> definition;
    instance_->engine->Layer(0)->get_LayerDefinition(&definition);
    return definition.As<ICIMGeoFeatureLayerDefinition>();
  }
  // The members of the cities document's "drawingInfo" in order, and the text of one of them.
  std::string DrawingInfo(bool advancedSymbols, std::string* names, const char* member) {
    // Writes the whole layer document and parses it back, rather than calling a drawing info
    // writer directly. The angle-bracket results cannot be mistaken for JSON, so a missing member
    // differs from an empty one. When there is no "drawingInfo", `names` keeps its earlier
    // content.
    JSONSerializerRendix::LayerOptions options{};
    options.returnAdvancedSymbols = advancedSymbols ? 1 : 0;
    const std::string text = json_test::LayerDocumentText(instance_, 0, L"Map,Query", nullptr, options);
    rapidjson::Document document;
    document.Parse(text.c_str());
    if (!document.IsObject() || !document.HasMember("drawingInfo")) return "<no drawingInfo>";
    const rapidjson::Value& info = document["drawingInfo"];
    names->clear();
    // RapidJSON keeps members in the order of the text, so the joined names can be used to check
    // the order of writing.
    for (auto it = info.MemberBegin(); it != info.MemberEnd(); ++it) *names += std::string(names->empty() ? "" : ",") + it->name.GetString();
    if (!info.HasMember(member)) return "<missing>";
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // Writing the value out again gives compact text, which can be compared directly with a
    // literal that has no spaces.
    info[member].Accept(writer);
    return buffer.GetString();
  }
};

TEST_F(DrawingInfoJSONTest, SymbolLayerDrawingComesFirstWithTheAdvancedSymbols) {
  const std::string drawing =
      R"({"type":"CIMSymbolLayerDrawing","useSymbolLayerDrawing":true,"symbolLayers":[{"type":"CIMSymbolLayerIdentifier",)"
      R"("symbolReferenceName":"symbol","symbolLayerName":"outline"}]})";
  ComPtr<ICIMSymbolLayerDrawing> cim = FromJSON<ICIMSymbolLayerDrawing>(drawing);
  ASSERT_TRUE(cim && Cities());
  std::string names;
  // Checked before the drawing is set, to show that the sample layer has none and that the later
  // result comes from the call below.
  EXPECT_EQ("<missing>", DrawingInfo(true, &names, "symbolLayerDrawing"));
  ASSERT_EQ(S_OK, Cities()->putref_SymbolLayerDrawing(cim));
  EXPECT_EQ(drawing, DrawingInfo(true, &names, "symbolLayerDrawing"));
  EXPECT_EQ("symbolLayerDrawing,renderer,scaleSymbols,transparency,labelingInfo", names);
  // The drawing is still set on the layer. Without the advanced symbols it is left out, and the
  // other members keep their order.
  EXPECT_EQ("<missing>", DrawingInfo(false, &names, "symbolLayerDrawing"));
  EXPECT_EQ("renderer,scaleSymbols,transparency,labelingInfo", names);
}

// A layer whose symbols come from a tree style is given the default random-symbol renderer
// in place of its own.
TEST_F(DrawingInfoJSONTest, TreeLayersGetTheDefaultRenderer) {
  ComPtr<ICIMRenderer> renderer;
  ASSERT_TRUE(Cities());
  ASSERT_EQ(S_OK, Cities()->get_Renderer(&renderer));
  ComPtr<ICIMSimpleRenderer> simple = renderer.As<ICIMSimpleRenderer>();
  ComPtr<ICIMSymbolReference> symbol;
  // This is the symbol inside the layer's own renderer, not a copy: setting its style path below
  // changes what the next document contains.
  ASSERT_TRUE(simple && simple->get_Symbol(&symbol) == S_OK && symbol);
  std::string names;
  // Taken before the style path is touched, as the reference for the last comparison. The label
  // "City" marks the layer's own renderer and must vanish under a tree style.
  const std::string own = DrawingInfo(false, &names, "renderer");
  EXPECT_NE(std::string::npos, own.find(R"("label":"City")")) << own;
  // The second name is entirely in lower case, so the style names have to be matched without
  // regard to case.
  for (const wchar_t* style : {L"OvraRealisticTreesStyle", L"ovrathematictreesstyle"}) {
    ASSERT_EQ(S_OK, symbol->put_StylePath(style));
    const std::string tree = DrawingInfo(false, &names, "renderer");
    EXPECT_NE(std::string::npos, tree.find(R"({"type":"simple","symbol":{"type":"ovraSMS")")) << tree;
    EXPECT_EQ(std::string::npos, tree.find(R"("label":"City")")) << tree;
  }
  // A style that is not one of the tree styles brings back exactly the first text, which shows
  // that the replacement affects the output and leaves the stored renderer alone.
  ASSERT_EQ(S_OK, symbol->put_StylePath(L"OvraIconsStyle"));
  EXPECT_EQ(own, DrawingInfo(false, &names, "renderer"));
}

}  // namespace
}  // namespace ovra
