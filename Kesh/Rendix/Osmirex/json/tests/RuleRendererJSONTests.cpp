// Rule renderers as "uniqueValue" on the rule-id field, over the sample's rule class
// "CityRules" (rules 1 Capital, 2 Port, 10 Market town on the cities' fid).
#include <gtest/gtest.h>

#include <string>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "CIMTestObjects.h"
#include "FakeEngineLayer.h"
#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

// Makes a layer over the "cities" class whose definition is parsed from JSON. The renderer text is
// pasted in unchanged as a member value, so it must be one complete JSON object.
ComPtr<IMELayer> CitiesLayer(IWorkspace* workspace, const std::string& renderer) {
  ComPtr<IFeatureClass> cities;
  EXPECT_EQ(S_OK, workspace->OpenFeatureClass(BString(L"cities"), &cities));
  auto* layer = new drawing_test::FakeEngineLayer(cities);
  layer->definition_ = cim_test::Parse<ICIMLayerDefinition>(R"({"type":"CIMFeatureLayer","name":"Cities","renderer":)" +
                                                            renderer + "}");
  // The smart pointer takes its own reference, so the one from new is given up on the next line
  // and the returned pointer alone keeps the layer alive. The definition has to be set before
  // this, through the concrete type.
  ComPtr<IMELayer> result(layer);
  layer->Release();
  return result;
}

// Writes with the CIM flag false, so symbols come out in their plain form. If the workspace is
// missing, *hr keeps the caller's value; callers start it at E_UNEXPECTED so that this cannot look
// like a result of the serializer. EXPECT is used with a separate return because ASSERT macros
// only work in functions returning void.
std::string Write(const std::string& renderer, HRESULT* hr) {
  ComPtr<IWorkspace> workspace = drawing_test::SampleWorkspace();
  EXPECT_TRUE(workspace);
  if (!workspace) return {};
  ComPtr<IMELayer> layer = CitiesLayer(workspace.get(), renderer);
  ComPtr<IJSONObject> out = CreateJSONObject();
  JSONSerializerRendix serializer;
  ServerLogger logger(L"RuleRendererJSONTests");
  *hr = serializer.QueryJSONRuleRenderer(1, &logger, layer.get(), out.get(), false);
  return json_test::ToText(out.get());
}

// One entry per rule in rule order; the default symbol only when invalid rules are drawn.
TEST(RuleRendererJSON, SampleRuleClassAsUniqueValues) {
  for (bool drawInvalid : {true, false}) {
    // The class name is given in lower case although the sample's class is "CityRules", so the
    // lookup has to ignore case. The literal leaves the object open; either branch below closes
    // it.
    std::string renderer = R"({"type":"CIMRuleRenderer","ruleClassName":"cityrules")";
    renderer += drawInvalid ? R"(,"drawInvalidRules":true,"invalidRuleColor":{"type":"CIMRGBColor","values":[200,0,0,100]}})"
                            : "}";
    HRESULT hr = E_UNEXPECTED;
    const std::string text = Write(renderer, &hr);
    ASSERT_EQ(S_OK, hr);
    // The ASSERTs come before the member reads because rapidjson's operator[] and GetString
    // require the member to exist and to have the right type.
    rapidjson::Document doc;
    ASSERT_FALSE(doc.Parse(text.c_str()).HasParseError()) << text;
    ASSERT_TRUE(doc.IsObject() && doc.HasMember("type") && doc.HasMember("field1")) << text;
    EXPECT_STREQ("uniqueValue", doc["type"].GetString());
    EXPECT_STREQ("fid", doc["field1"].GetString());
    EXPECT_STREQ(", ", doc["fieldDelimiter"].GetString());
    EXPECT_EQ(drawInvalid, doc.HasMember("defaultSymbol"));
    if (drawInvalid) {
      EXPECT_NE(std::string::npos, text.find(R"("defaultLabel":"Invalid Rule")")) << text;
      EXPECT_NE(std::string::npos, text.find(R"("defaultSymbol":{"type":"ovraSMS",)")) << text;

    } else {
      EXPECT_FALSE(doc.HasMember("defaultLabel"));
    }
    ASSERT_TRUE(doc.HasMember("uniqueValueInfos") && doc["uniqueValueInfos"].IsArray()) << text;
    const auto& infos = doc["uniqueValueInfos"];
    ASSERT_EQ(3u, infos.Size()) << text;
    // Values are strings even though rule ids are numbers, and they follow the numeric order of
    // the rules: sorting them as text would put "10" before "2".
    const char* values[] = {"1", "2", "10"};
    const char* labels[] = {"Capital", "Port", "Market town"};
    for (rapidjson::SizeType i = 0; i < 3; ++i) {
      EXPECT_STREQ(values[i], infos[i]["value"].GetString());
      EXPECT_STREQ(labels[i], infos[i]["label"].GetString());
      EXPECT_TRUE(infos[i]["symbol"].IsObject() && infos[i]["symbol"].HasMember("type")) << text;
    }
    // Keys in writing order.
    EXPECT_EQ(0u, text.find(R"({"type":"uniqueValue","field1":"fid","fieldDelimiter":", ",)")) << text;
  }
}

// Embedded CIM symbols carry the invalid-rule colour and each rule's stored symbol.
TEST(RuleRendererJSON, EmbeddedSymbols) {
  ComPtr<IWorkspace> workspace = drawing_test::SampleWorkspace();
  ASSERT_TRUE(workspace);
  ComPtr<IMELayer> layer = CitiesLayer(workspace.get(), R"({"type":"CIMRuleRenderer","ruleClassName":"CityRules",
      "drawInvalidRules":true,"invalidRuleColor":{"type":"CIMRGBColor","values":[200,0,0,100]}})");
  ComPtr<IJSONObject> out = CreateJSONObject();
  JSONSerializerRendix serializer;
  // Calls the serializer directly because Write passes false for the last argument; true asks for
  // embedded CIM symbols. A null logger is accepted here.
  ASSERT_EQ(S_OK, serializer.QueryJSONRuleRenderer(1, nullptr, layer.get(), out.get(), true));
  rapidjson::Document doc;
  const std::string text = json_test::ToText(out.get());
  ASSERT_FALSE(doc.Parse(text.c_str()).HasParseError()) << text;
  ASSERT_TRUE(doc.HasMember("defaultSymbol") && doc.HasMember("uniqueValueInfos")) << text;
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // Only the default symbol is turned back into text, so a matching colour in a rule's symbol
  // cannot satisfy the check. rapidjson keeps integers and doubles apart, so finding 200.0 also
  // shows that the serializer wrote the colour with decimals, though the input had 200.
  doc["defaultSymbol"].Accept(writer);
  EXPECT_NE(std::string::npos, std::string(buffer.GetString()).find("[200.0,0.0,0.0,100.0]")) << text;
  ASSERT_EQ(3u, doc["uniqueValueInfos"].Size());
  for (const auto& info : doc["uniqueValueInfos"].GetArray())
    EXPECT_STREQ("CIMSymbolReference", info["symbol"]["type"].GetString()) << text;
}

// Layers without a rule renderer or with an unknown rule class: S_FALSE, nothing written.
TEST(RuleRendererJSON, OtherLayersWriteNothing) {
  // Three ways to have nothing to write: another renderer type, a class name that matches nothing,
  // and a rule renderer with no class name.
  const char* renderers[] = {
      R"({"type":"CIMSimpleRenderer"})",
      R"({"type":"CIMRuleRenderer","ruleClassName":"NoSuchRules"})",
      R"({"type":"CIMRuleRenderer"})",
  };
  for (const char* renderer : renderers) {
    HRESULT hr = E_UNEXPECTED;
    // Write has to run before hr is checked, as it is what fills hr.
    EXPECT_EQ("{}", Write(renderer, &hr)) << renderer;
    EXPECT_EQ(S_FALSE, hr) << renderer;
  }
  JSONSerializerRendix serializer;
  // A null output is refused with E_POINTER even when the layer is null too, whereas a null layer
  // with a valid output only gives S_FALSE.
  EXPECT_EQ(E_POINTER, serializer.QueryJSONRuleRenderer(1, nullptr, nullptr, nullptr, false));
  ComPtr<IJSONObject> out = CreateJSONObject();
  EXPECT_EQ(S_FALSE, serializer.QueryJSONRuleRenderer(1, nullptr, nullptr, out.get(), false));
}

}  // namespace
}  // namespace ovra
