// Primitive overrides of symbols, the override keys of dictionaries, and symbol sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/DictionaryUtil.h>
#include <Mervel/PrimitiveOverrides.h>
#include <Mervel/SymbolReaders.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>

namespace {

// Null when the parsed object is not a symbol, which the tests assert before going on.
ComPtr<ICIMSymbol> Parse(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid()));
  ComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, serializer->FromJSON(ole::FromUtf8(json).c_str(), object.GetAddressOf())) << json;
  return object.As<ICIMSymbol>();
}

// A failure gives an empty string, in which no expected fragment is found, so the check in the
// test fails.
std::string JSONOf(IUnknown* object) {
  ComPtr<ICIMObject> cim = Kesh::As<ICIMObject>(object);
  BString json;
  if (!cim || FAILED(cim->ToJSON(json.Out()))) return "";
  return json.ToUtf8();
}

// Hex digits come in pairs, with an optional fourth pair for opacity; otherwise three or four
// numbers are separated by commas. Opacity is kept from 0 to 100: hex 80 is 128, and 128 / 255 *
// 100 is about 50.2. A comma is never a decimal sign, so "0,5,0,0" is four values. "1e400" is
// refused, being too large for a double.
TEST(ParseOverrideColor, FormsTable) {
  const struct {
    const wchar_t* text;
    std::vector<double> values;  // empty: refused
  } cases[] = {
      {L"#00ff00", {0, 255, 0, 100}},
      {L"#0000FF80", {0, 0, 255, 128 / 255.0 * 100}},
      {L"10,20,30", {10, 20, 30, 100}},
      {L"10, 20, 30, 50", {10, 20, 30, 50}},
      {L"0.5,0,0", {0.5, 0, 0, 100}},
      {L"", {}},
      {L"green", {}},
      {L"#00ff0", {}},
      {L"#gg0000", {}},
      {L"256,0,0", {}},
      {L"-1,0,0", {}},
      {L"1,2", {}},
      {L"1,2,3,101", {}},
      {L"1,2,3,4,5", {}},
      {L"1e400,0,0", {}},
      {L"0,5,0,0", {0, 5, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.text));
    ComPtr<ICIMColor> color = Kesh::ParseOverrideColor(c.text);
    if (c.values.empty()) {
      EXPECT_FALSE(color);
      continue;
    }
    ASSERT_TRUE(color);
    SAFEARRAY* raw = nullptr;
    ASSERT_EQ(color->get_Values(&raw), S_OK);
    const std::vector<double> values = Kesh::DoublesOf(raw);
    ASSERT_EQ(values.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(values[i], c.values[i], 1e-9);
  }
}

// A key reads po:primitive|property|value, with the prefix in either case. S_FALSE means it is no
// override key at all; S_OK also covers an override key that is incomplete or has no usable value,
// which records nothing. The value runs to the end of the key, so "a|b" keeps its bar. Names in
// brackets are replaced from the map and missing ones by nothing: "Exit [ref][missing]" gives
// "Exit 12".
TEST(CheckPrimitiveOverride, KeysTable) {
  const DictionaryUtil::ValueMap values = {{L"tint", L"#ff0000"}, {L"ref", L"12"}};
  const struct {
    const wchar_t* key;
    HRESULT hr;
    const char* recorded;  // the override's JSON fragment; null: nothing recorded
  } cases[] = {
      {L"Dot", S_FALSE, nullptr},
      {L"pol:Fill|Color|red", S_FALSE, nullptr},
      {L"po:Fill|Color|[tint]", S_OK, R"("primitiveName":"Fill","propertyName":"Color","expression":"#ff0000")"},
      {L"PO:Fill|Color|[missing]", S_OK, nullptr},
      {L"po:Label|TextString|Exit [ref][missing]", S_OK, R"("expression":"Exit 12")"},
      {L"po:Label|TextString|", S_OK, R"("expression":"")"},
      {L"po:Label|TextString|a|b", S_OK, R"("expression":"a|b")"},
      {L"po:Label", S_OK, nullptr},
      {L"po:|Color|#ff0000", S_OK, nullptr},
      {L"po:Fill||#ff0000", S_OK, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.key));
    ComPtr<IArrayOfCIMPrimitiveOverride> overrides;
    // Starts null, and the call makes the array only when it has an override to record.
    IArrayOfCIMPrimitiveOverride* array = nullptr;
    EXPECT_EQ(DictionaryUtil::CheckPrimitiveOverride(&array, values, c.key), c.hr);
    // Attach takes over the reference without adding one, so the array is released at the end of
    // each round.
    overrides.Attach(array);
    if (!c.recorded) {
      EXPECT_FALSE(overrides);
      continue;
    }
    ASSERT_TRUE(overrides);
    LONG count = 0;
    ASSERT_EQ(overrides->get_Count(&count), S_OK);
    ASSERT_EQ(count, 1);
    ComPtr<ICIMPrimitiveOverride> item;
    ASSERT_EQ(overrides->get_Item(0, item.GetAddressOf()), S_OK);
    EXPECT_NE(JSONOf(item).find(c.recorded), std::string::npos) << JSONOf(item);
  }
}

// The widest measured part gets the new size and the rest scale by the same factor: 10 to 30 is 3,
// so 5 becomes 15. For a line measured without markers only the stroke counts, and the marker
// stays at 4. With markers the 4 pt marker is widest: 8 / 4 = 2, so the stroke goes from 2 to 4. A
// symbol with nothing to measure gives S_FALSE.
TEST(ApplySymbolSize, ScalesWhatIsMeasured) {
  const std::string point = R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker","enable":true,"size":10},
    {"type":"CIMVectorMarker","enable":true,"size":5}]})";
  const std::string line = R"({"type":"CIMLineSymbol","symbolLayers":[{"type":"CIMSolidStroke","enable":true,"width":2},
    {"type":"CIMVectorMarker","enable":true,"size":4}]})";
  const struct {
    std::string symbol;
    bool withMarkers;
    double size;
    HRESULT hr;
    // Fragments the JSON must hold afterwards; for refused sizes they show the old value still in
    // place.
    std::vector<std::string> parts;
  } cases[] = {
      {point, false, 30, S_OK, {"\"size\":30.0", "\"size\":15.0"}},
      {line, false, 6, S_OK, {"\"width\":6.0", "\"size\":4.0"}},
      // Measured with the markers the marker is the widest and both scale.
      {line, true, 8, S_OK, {"\"width\":4.0", "\"size\":8.0"}},
      {point, false, -1, E_INVALIDARG, {"\"size\":10.0"}},
      {point, false, NAN, E_INVALIDARG, {"\"size\":10.0"}},
      {R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true}]})", false, 5, S_FALSE, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol + " " + std::to_string(c.size));
    ComPtr<ICIMSymbol> symbol = Parse(c.symbol);
    ASSERT_TRUE(symbol);
    EXPECT_EQ(Kesh::ApplySymbolSize(symbol, c.withMarkers, c.size), c.hr);
    const std::string json = JSONOf(symbol);
    for (const std::string& part : c.parts) EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
  }
}

// Overrides reach nested primitives; unknown names and properties change nothing.
TEST(ConvertPrimitiveOverrides, AppliesInOrder) {
  ComPtr<ICIMSymbol> symbol = Parse(R"({"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker","enable":true,
    "name":"Marker","size":10,"markerGraphics":[{"type":"CIMMarkerGraphic","primitiveName":"Label","textString":"a",
    "symbol":{"type":"CIMTextSymbol","height":8,"symbol":{"type":"CIMPolygonSymbol","symbolLayers":[
    {"type":"CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[1,2,3,100]}}]}}}]}]})");
  ASSERT_TRUE(symbol);
  ComPtr<ICIMSymbolReference> reference;
  ASSERT_EQ(QzCreateInstance(CLSID_CIMSymbolReference, nullptr, CLSCTX_ALL, ole::iid_of<ICIMSymbolReference>(),
                             reference.OutVoid()),
            S_OK);
  // The reference holds this same symbol object, so what the overrides change can be read back
  // from symbol below.
  ASSERT_EQ(reference->putref_Symbol(symbol), S_OK);
  EXPECT_EQ(Kesh::ConvertPrimitiveOverrides(reference), S_FALSE);  // no overrides
  const DictionaryUtil::ValueMap none;
  IArrayOfCIMPrimitiveOverride* array = nullptr;
  // All keys add to one array in this order. The two text keys differ in case but name the same
  // property, so the later one wins. Size on the label reaches the height of its text symbol.
  for (const wchar_t* key : {L"po:Label|TextString|first", L"po:Label|textstring|second", L"po:Label|Color|#0a0b0c",
                             L"po:Label|Size|20", L"po:Marker|Size|1000.5", L"po:Nobody|Size|3", L"po:Marker|Width|3"})
    ASSERT_EQ(DictionaryUtil::CheckPrimitiveOverride(&array, none, key), S_OK);
  ComPtr<IArrayOfCIMPrimitiveOverride> overrides;
  // Done once, after the loop, because the calls above need the raw pointer to extend the array.
  overrides.Attach(array);
  ASSERT_EQ(reference->putref_PrimitiveOverrides(overrides), S_OK);
  EXPECT_EQ(Kesh::ConvertPrimitiveOverrides(reference), S_OK);
  const std::string json = JSONOf(symbol);
  // #0a0b0c gives 10, 11, 12 at full opacity. The marker keeps size 10, so the override of 1000.5
  // was not applied.
  for (const char* part : {"\"textString\":\"second\"", "[10.0,11.0,12.0,100.0]", "\"height\":20.0", "\"size\":10.0"})
    EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
  // The reference keeps its overrides in its CIM JSON.
  EXPECT_NE(JSONOf(reference).find("\"primitiveOverrides\":[{"), std::string::npos) << JSONOf(reference);
}

}  // namespace
