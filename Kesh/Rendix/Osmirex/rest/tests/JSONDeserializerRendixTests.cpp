// Renderer JSON read back into CIM: what the module's writer writes of the sample's
// renderers reads back into renderers it writes the same way.
#include <gtest/gtest.h>

#include <Mervel/JSONDeserializerRendix.h>
#include <Qzbase/BString.h>

#include "json/JSONSerializerRendix.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

// Renderers travel in a circle here: Write turns a CIM renderer into JSON text, Json parses such
// text, and RoundTrip has the deserializer build a renderer from it and writes that one again.
// Equality is judged on whole texts, so member order and number format count as well. Sample
// renderers must come back exactly as first written, while JSON written by hand need only become
// stable after its first pass. Texts that must be refused go to the deserializer directly, without
// the writer.
constexpr long kCities = 0, kCountries = 2, kFacts = 3;

// `data`: what the class breaks writer reads its field from.
std::string Write(IUnknown* renderer, LONG geometryType, IUnknown* data) {
  JSONSerializerRendix serializer;
  ComPtr<IJSONObject> out = CreateJSONObject();
  unsigned char unsupported = 0;
  // A failure becomes an empty string. Callers have to rule that out before they compare two
  // results, since two failures would be equal.
  if (FAILED(serializer.QueryJSONRenderer(geometryType, data, nullptr, renderer, out, &unsupported, false, false,
                                          false, L"", 4)))
    return {};
  BString text;
  out->ToJSONString(text.Out());
  // A null text is turned into an empty string here, so ToUtf8 is not called with a null pointer.
  return text.c_str() ? ole::ToUtf8(text.c_str()) : std::string();
}

// A text that does not parse is recorded as a failure, yet the object is returned and the test
// goes on. For the refused texts this check carries weight: it shows that they are well-formed
// JSON, so the refusal that follows is about their content.
ComPtr<IJSONObject> Json(const std::string& text) {
  ComPtr<IJSONObject> object = CreateJSONObject();
  EXPECT_EQ(S_OK, object->FromJSONString(BString(ole::FromUtf8(text)))) << text;
  return object;
}

// Writes `json`'s renderer read back; empty when it is refused.
std::string RoundTrip(const std::string& json, LONG geometryType, IUnknown* data) {
  ComPtr<ICIMRenderer> read;
  // Reading and writing both report failure as an empty string, so the result tells that one of
  // them failed but not which.
  if (FAILED(Kesh::JSONDeserializerRendix().CreateCIMRendererEx(Json(json), geometryType, read.GetAddressOf())))
    return {};
  return Write(read, geometryType, data);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class RendererReading : public SampleMapFixture {};

TEST_F(RendererReading, TheSampleRenderersReadBackAsWritten) {
  struct Case {
    long layer;
    LONG geometryType;
  };
  // Geometry type 1 goes with the marker symbols of the cities and 4 with the fills of the
  // countries. The facts table has no renderer and is left out.
  for (const Case c : {Case{kCities, 1}, Case{kCountries, 4}}) {
    ComPtr<ICIMLayerDefinition> definition;
    instance_->engine->Layer(c.layer)->get_LayerDefinition(&definition);
    ComPtr<ICIMRenderer> renderer;
    definition.As<ICIMGeoFeatureLayerDefinition>()->get_Renderer(&renderer);
    ITable* data = instance_->engine->Table(c.layer);
    const std::string written = Write(renderer, c.geometryType, data);
    // Otherwise a renderer that can be neither written nor read would pass the comparison below as
    // "" against "".
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written, RoundTrip(written, c.geometryType, data)) << written;
  }
}

// The first half sends accepted JSON round twice and looks for parts that might get lost; the
// second half checks that each refused text gives the same error code and no renderer.
TEST_F(RendererReading, EachKindReadsBackAndBadJSONIsRefused) {
  // line and fill are building blocks: fill takes line as its outline, and both are spliced into
  // the larger texts below.
  const char* line = R"({"type":"ovraSLS","style":"ovraSLSDash","color":[10,20,30,255],"width":2})";
  const std::string fill =
      std::string(R"({"type":"ovraSFS","style":"ovraSFSSolid","color":[200,100,50,128],"outline":)") + line + "}";
  // The kinds are simple, class breaks, dot density and pie chart, then a simple renderer again
  // with four visual variables. The class limits rise from minValue 0 over 1000000 to 2e9, the
  // last in exponent form so that this notation is read too.
  const std::string readable[] = {
      R"({"type":"simple","symbol":{"type":"ovraSMS","style":"ovraSMSSquare","color":[1,2,3,255],"size":9,"angle":0,)"
      R"("xoffset":0,"yoffset":0,"outline":{"color":[0,0,0,255],"width":1}},"label":"All"})",
      R"({"type":"classBreaks","field":"pop_est","minValue":0,"classBreakInfos":[{"symbol":)" + fill +
          R"(,"label":"small","classMaxValue":1000000},{"symbol":)" + fill + R"(,"label":"large","classMaxValue":2e9}]})",
      R"({"type":"dotDensity","attributes":[{"field":"pop_est","label":"People","color":[255,0,0,255]},)"
      R"({"field":"gdp_md_est","label":"Wealth","color":[0,0,255,255]}],"backgroundColor":[200,200,200,255],)"
      R"("outline":)" + std::string(line) + R"(,"dotValue":1000000,"dotSize":2})",
      R"({"type":"pieChart","attributes":[{"field":"pop_est","label":"People","color":[255,0,0,255]},)"
      R"({"field":"gdp_md_est","label":"Wealth","color":[0,0,255,255]}],"backgroundFillSymbol":)" + fill +
          R"(,"defaultColor":[9,9,9,255],"defaultLabel":"None","othersCategory":{"color":[0,255,0,255],)"
          R"("label":"Rest","threshold":0.05},"outline":)" + line + R"(,"size":30,"visualVariables":[{"type":"sizeInfo",)"
          R"("minSize":5,"maxSize":40,"minDataValue":0,"maxDataValue":1000000000,)"
          R"("valueExpression":"$feature[\"pop_est\"] + $feature[\"gdp_md_est\"]"}]})",
      // Visual variables of each kind a classic renderer takes.
      R"({"type":"simple","symbol":)" + fill + R"(,"visualVariables":[{"type":"colorInfo","field":"pop_est",)"
      R"("stops":[{"value":0,"color":[0,0,255,255]},{"value":100,"color":[255,0,0,255]}]},)"
      R"({"type":"transparencyInfo","field":"pop_est","stops":[{"value":0,"transparency":0},{"value":9,"transparency":80}]},)"
      R"({"type":"rotationInfo","field":"pop_est","rotationType":"arithmetic"},)"
      R"({"type":"sizeInfo","field":"pop_est","minSize":2,"maxSize":9,"minDataValue":0,"maxDataValue":100}]})",
  };
  // The writer reads a class breaks field from a standalone table of the map.
  IUnknown* countries = instance_->engine->StandaloneTable(kFacts);
  for (const std::string& json : readable) {
    // The symbol named in the text decides the geometry type. Only the first entry contains
    // ovraSMS and gets 1; the others use fills or lines and get 4.
    const LONG geometryType = json.find("ovraSMS") != std::string::npos ? 1 : 4;
    const std::string once = RoundTrip(json, geometryType, countries);
    // More than two characters excludes the empty string of a failure and also a bare {}, which
    // says nothing about the renderer.
    ASSERT_GT(once.size(), 2u) << json;
    // What the writer makes of it reads back unchanged.
    EXPECT_EQ(once, RoundTrip(once, geometryType, countries)) << json;
    // A stable text does not prove that nothing was lost: a variable dropped in the first reading
    // would be missing from both texts, and they would still be equal. The first output is
    // therefore searched for each of the four types.
    if (json.find("rotationInfo") != std::string::npos) {
      for (const char* kind : {"colorInfo", "transparencyInfo", "rotationInfo", "sizeInfo"})
        EXPECT_NE(std::string::npos, once.find(kind)) << kind << "\n" << once;
    }
    if (json.find("pieChart") == std::string::npos) continue;
    // The optional parts of a pie chart could vanish in the same way. They are looked up as exact
    // text, so the order of members inside othersCategory and the escaped quotes of the expression
    // are checked as well.
    for (const char* part : {R"("othersCategory":{"color":[0,255,0,255],"label":"Rest","threshold":0.05})",
                             R"("defaultColor":[9,9,9,255],"defaultLabel":"None")", R"("size":30)",
                             R"("valueExpression":"$feature[\"pop_est\"] + $feature[\"gdp_md_est\"]")"})
      EXPECT_NE(std::string::npos, once.find(part)) << part << "\n" << once;
  }

  // Grouped by renderer kind. Some texts lack a required member, others hold a value out of range
  // or order: ratios falling from 0.5 to 0.2, a colour channel of 300, a minimum of 5 above a
  // maximum of 2, a class limit of 5 below a minValue of 10. Others combine what excludes each
  // other, such as a field together with a valueExpression, or give a heatmap visual variables,
  // even as an empty list.
  const std::string refused[] = {
      R"({"type":"heatmap"})",
      R"({"type":"heatmap","colorStops":[{"ratio":0.5,"color":[1,2,3,255]},{"ratio":0.2,"color":[1,2,3,255]}]})",
      R"({"type":"heatmap","colorStops":[{"ratio":2,"color":[1,2,3,255]}]})",
      R"({"type":"heatmap","colorStops":[{"color":[1,2,3,255]}]})",
      R"({"type":"heatmap","colorStops":[{"ratio":0,"color":"red"}]})",
      R"({"type":"heatmap","blurRadius":0,"colorStops":[{"ratio":0,"color":[1,2,3,255]}]})",
      R"({"type":"heatmap","minPixelIntensity":5,"maxPixelIntensity":2,"colorStops":[{"ratio":0,"color":[1,2,3,255]}]})",
      R"({"type":"dotDensity","attributes":[{"field":"pop_est","color":[255,0,0,255]}]})",
      R"({"type":"dotDensity","dotValue":0,"attributes":[{"field":"pop_est","color":[255,0,0,255]}]})",
      R"({"type":"dotDensity","dotValue":10,"attributes":[]})",
      R"({"type":"dotDensity","dotValue":10,"attributes":[{"color":[255,0,0,255]}]})",
      R"({"type":"dotDensity","dotValue":10,"attributes":[{"field":"pop_est"}]})",
      R"({"type":"dotDensity","dotValue":10,"attributes":[{"field":"pop_est","valueExpression":"$feature.x",)"
      R"("color":[255,0,0,255]}]})",
      R"({"type":"dotDensity","dotValue":10,"outline":{"type":"ovraSFS"},"attributes":[{"field":"pop_est",)"
      R"("color":[255,0,0,255]}]})",
      R"({"type":"pieChart","attributes":[{"field":"pop_est","color":[255,0,0,255]}],"size":0})",
      R"({"type":"pieChart","attributes":[{"field":"pop_est"}]})",
      R"({"type":"pieChart","attributes":[{"field":"pop_est","color":[255,0,0,255]}],"othersCategory":{"threshold":2}})",
      R"({"type":"pieChart","attributes":[{"field":"pop_est","color":[255,0,0,255]}],"outline":{"type":"ovraSFS"}})",
      R"({"type":"dictionary","dictionaryName":"mil2525d"})",
      R"({"type":"dictionary","url":"https://host/items/no-portal-here/data"})",
      R"({"type":"simple"})",
      R"({"type":"simple","symbol":{"type":"ovraPMS","url":"http://example.invalid/a.png"}})",
      R"({"type":"simple","symbol":{"type":"ovraPFS","url":"file:///etc/passwd"}})",
      R"({"type":"simple","symbol":{"type":"CIMSymbolReference"}})",
      R"({"type":"simple","symbol":{"type":"ovraSMS","style":"ovraSMSStar"}})",
      R"({"type":"simple","symbol":{"type":"ovraSMS","color":[1,2,300,255]}})",
      R"({"type":"simple","symbol":{"type":"ovraSMS","color":"red"}})",
      R"({"type":"simple","symbol":{"type":"ovraSMS","size":"big"}})",
      R"({"type":"simple","symbol":{"type":"ovraSFS","outline":{"type":"ovraSMS"}}})",
      R"({"type":"simple","symbol":)" + fill + R"(,"visualVariables":[{"type":"sizeInfo"}]})",
      R"({"type":"simple","symbol":)" + fill + R"(,"visualVariables":[{"type":"opacityInfo","field":"pop_est"}]})",
      R"({"type":"simple","symbol":)" + fill + R"(,"visualVariables":[{"type":"rotationInfo","field":"x","axis":"tilt"}]})",
      R"({"type":"simple","symbol":)" + fill + R"(,"visualVariables":[{"type":"rotationInfo"}]})",
      R"({"type":"simple","symbol":)" + fill + R"(,"visualVariables":[{"type":"transparencyInfo","field":"x",)"
      R"("stops":[{"value":1,"transparency":150}]}]})",
      R"({"type":"simple","symbol":)" + fill + R"(,"visualVariables":{"type":"colorInfo"}})",
      R"({"type":"heatmap","colorStops":[{"ratio":0,"color":[1,2,3,255]}],"visualVariables":[]})",
      R"({"type":"uniqueValue","uniqueValueInfos":[]})",
      R"({"type":"uniqueValue","field1":"continent","uniqueValueInfos":[{"value":"Asia"}]})",
      R"({"type":"uniqueValue","field1":"continent","valueExpression":"$feature.x","uniqueValueInfos":[]})",
      R"({"type":"classBreaks","field":"pop_est","minValue":0,"classBreakInfos":[]})",
      R"({"type":"classBreaks","field":"pop_est","minValue":10,"classBreakInfos":[{"symbol":)" + fill +
          R"(,"classMaxValue":5}]})",
      R"({"type":"classBreaks","field":"pop_est","minValue":0,"normalizationType":"ovraNormalizeByLog",)"
      R"("classBreakInfos":[{"symbol":)" + fill + R"(,"classMaxValue":5}]})",
  };
  for (const std::string& json : refused) {
    ComPtr<ICIMRenderer> read;
    // The code must be exactly E_INVALIDARG; a failure of some other kind does not count as a
    // refusal.
    EXPECT_EQ(E_INVALIDARG, Kesh::JSONDeserializerRendix().CreateCIMRendererEx(Json(json), 4, read.GetAddressOf()))
        << json;
    // read is new and null for each text and must stay null, so no partly built renderer is handed
    // out along with the error.
    EXPECT_FALSE(read) << json;
  }
}

}  // namespace
}  // namespace ovra
