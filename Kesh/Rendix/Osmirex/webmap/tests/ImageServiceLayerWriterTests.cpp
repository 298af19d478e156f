// Image service layers and vector field renderers to web JSON: name tables, edge cases, and
// layers imported, exported and imported again.
#include <string>

#include <gtest/gtest.h>

#include "ImageServiceTestSupport.h"
#include "webmap/ImageServiceLayerReader.h"
#include "webmap/ImageServiceLayerWriter.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/OperationalLayerWriter.h"
#include "webmap/VectorFieldRendererReader.h"
#include "webmap/VectorFieldRendererWriter.h"

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using webmaptest::Converter;
using webmaptest::ValueOf;

// Checks that image service layers, their rendering and mosaic rules, and vector field renderers
// are written to web JSON with the expected keys and values. The round-trip tests parse a JSON
// literal, import it through the converter, export the layer and import that export again; the two
// layers are then compared member by member through IClone. The other tests set up CIM objects by
// hand and call a single writer, which lets them use out-of-range codes and broken text.
// Comparisons and failure messages go through the Text overloads, which give null a printable
// form.
std::string Text(const wchar_t* text) { return text ? ole::ToUtf8(text) : std::string("(none)"); }
// An empty wrapper prints as "(none)" and an object without members as "{}", so a failure message
// shows whether the JSON was missing or just had nothing in it.
std::string Text(const JSONObj& json) { return json ? json.ToJSONString().ToUtf8() : std::string("(none)"); }

// Two nulls count as equal and one null as unequal. A comparison of members that both layers lack
// therefore passes, so a test that needs the member to exist has to check that separately.
bool Equal(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  auto clone = Kesh::As<IClone>(a);
  VARIANT_BOOL equal = VARIANT_FALSE;
  // The temporary made for b lives until the end of the full expression, so its pointer stays
  // valid during IsEqual. The flag is tested besides the HRESULT because the call can succeed and
  // still report a difference.
  return clone && SUCCEEDED(clone->IsEqual(Kesh::As<IClone>(b).get(), &equal)) && equal == VARIANT_TRUE;
}

// The pointer that ParseObject returns is released at the end of this statement, so the code
// relies on the wrapper holding its own reference. The default argument gives an object without
// members, not the empty wrapper that JSONObj() gives.
JSONObj NewJSON(const wchar_t* text = L"{}") { return JSONObj(webmaptest::ParseObject(text).get()); }

// The codes at and just past the ends of the tables matter most here. An unknown mosaic method,
// operation or resampling type falls back to a default name (method 8 and -1 give ovraMosaicNone),
// while an unknown unit or style gives null, which the writers turn into a missing key.
TEST(ImageServiceNames, EachTableAndItsFallback) {
  struct Case {
    // The tables share one signature, code in and name or null out, so a single loop can run them
    // all.
    const wchar_t* (*table)(LONG);
    LONG code;
    const wchar_t* expected;
  } cases[] = {
      {ovra::MosaicMethodName, 0, L"ovraMosaicNone"},          {ovra::MosaicMethodName, 3, L"ovraMosaicViewpoint"},
      {ovra::MosaicMethodName, 7, L"ovraMosaicSeamline"},      {ovra::MosaicMethodName, 8, L"ovraMosaicNone"},
      {ovra::MosaicMethodName, -1, L"ovraMosaicNone"},         {ovra::MosaicOperationName, 0, L"MT_FIRST"},
      {ovra::MosaicOperationName, 5, L"MT_BLEND"},             {ovra::MosaicOperationName, 6, L"MT_SUM"},
      {ovra::MosaicOperationName, 7, L"MT_FIRST"},             {ovra::ResamplingName, 0, L"RSP_NearestNeighbor"},
      {ovra::ResamplingName, 3, L"RSP_Majority"},              {ovra::ResamplingName, 5, L"RSP_NearestNeighbor"},
      {ovra::ResamplingName, 8, L"RSP_Minimum"},               {ovra::ResamplingName, 10, L"RSP_VectorAverage"},
      {ovra::ResamplingName, 11, L"RSP_NearestNeighbor"},      {ovra::SymbolTileSizeUnitName, 100, L"Pixels"},
      {ovra::SymbolTileSizeUnitName, 4, L"Meters"},            {ovra::SymbolTileSizeUnitName, 7, nullptr},
      {ovra::VectorFieldStyleName, 0, L"simple_scalar"},       {ovra::VectorFieldStyleName, 6, L"ocean_current_m"},
      {ovra::VectorFieldStyleName, 9, L"classified_arrow"},    {ovra::VectorFieldStyleName, 100, L"single_arrow"},
      {ovra::VectorFieldStyleName, 7, nullptr},                {ovra::SpeedUnitName, 0, L""},
      {ovra::SpeedUnitName, 5, L"ovraMilesPerHour"},           {ovra::SpeedUnitName, 7, nullptr},
  };
  // The names are compared as text because EXPECT_EQ on two wide pointers would compare addresses.
  for (const Case& c : cases) EXPECT_EQ(Text(c.table(c.code)), Text(c.expected)) << c.code;
  // Every name the writer gives reads back as its code.
  for (LONG code : {0, 1, 2, 3, 8, 9, 10}) EXPECT_EQ(ovra::ResamplingTypeFromName(ovra::ResamplingName(code)), code);
  // The loop stops at 7 because 8 is written as ovraMosaicNone, the name of code 0, and so could
  // not read back as 8.
  for (LONG code = 0; code <= 7; ++code) EXPECT_EQ(ovra::MosaicMethodFromName(ovra::MosaicMethodName(code)), code);
  // Code 7 is left out for the same reason: it is written as MT_FIRST, which belongs to code 0.
  for (LONG code = 0; code <= 6; ++code) EXPECT_EQ(ovra::MosaicOperationFromName(ovra::MosaicOperationName(code)), code);
  for (LONG code = 0; code <= 5; ++code) EXPECT_EQ(ovra::SpeedUnitFromName(ovra::SpeedUnitName(code)), code);
}

// A layer JSON imported through the converter, written by the layer writer, and imported again.
struct ImageRoundTrip : ::testing::Test {
  // Gives null when the JSON is missing, when the conversion answers anything but S_OK, or when
  // the document's first layer is not an image service layer. Later layers of the document are not
  // looked at.
  ComPtr<ICIMImageServiceLayerDefinition> Import(const JSONObj& json) {
    ComPtr<ICIMLayerDocument> document;
    // The wrapper is tested first because a failed Export gives an empty one, and the tests pass
    // exports straight back in here.
    if (!json || converter.converter->ConvertLayerJSONToCIM(json.Get(), &document) != S_OK) return nullptr;
    return Kesh::As<ICIMImageServiceLayerDefinition>(ovra::GetFirstLayerDefinition(document.get()).get());
  }
  // An empty wrapper, not "{}", reports that the writer returned false or that the layer
  // definition interface is missing, so callers can assert on the result before reading keys.
  JSONObj Export(ICIMImageServiceLayerDefinition* image) {
    auto layer = Kesh::As<ICIMLayerDefinition>(image);
    JSONObj json = NewJSON();
    if (!layer || !ovra::WriteLayerJSON(*converter.object, layer.get(), nullptr, json)) return JSONObj();
    return json;
  }
  // The interface type is deduced from the getter, so a call names only the layer and the
  // property. The getter's HRESULT is dropped: a failed call and an unset property both come back
  // as null, and Equal takes two such nulls as equal.
  template <class I>
  static ComPtr<I> Member(ICIMImageServiceLayerDefinition* image, HRESULT (ICIMImageServiceLayerDefinition::*get)(I**)) {
    ComPtr<I> value;
    if (image) (image->*get)(&value);
    return value;
  }
  // GoogleTest builds a new fixture for each test, so the imports and exports of one test share a
  // converter but nothing carries over to the next test.
  Converter converter;
};

// The values are picked so that a loss shows. The band ids run backwards, one feature id does not
// fit in 32 bits, and the "None" rendering rule is there because band ids are written only beside
// a rule that names no raster function.
constexpr const wchar_t* kImageLayer = LR"({"id": "dem", "title": "Elevation", "layerType": "ZintarImageServiceLayer",
    "url": "https://maps.example.test/server/rest/services/Elevation/ImageServer", "compressionQuality": 60,
    "renderingRule": {"rasterFunction": "None"}, "bandIds": [2, 1, 0],
    "interpolation": "RSP_CubicConvolution", "noData": "10, 20, 30",
    "mosaicRule": {"mosaicMethod": "ovraMosaicLockRaster", "sortField": "Year", "sortValue": "2020",
                   "ascending": true, "lockRasterIds": [3, 5, 9], "fids": [4, 5000000000],
                   "mosaicOperation": "MT_MAX"},
    "layerDefinition": {"definitionExpression": "Year > 2000", "displayField": "Name"}})";

// The keys are checked one by one before the two imports are compared, because a member that got
// lost on the first import would be missing from both layers and they would still be equal.
TEST_F(ImageRoundTrip, RulesBandsResamplingAndNoDataComeBack) {
  auto first = Import(NewJSON(kImageLayer));
  ASSERT_TRUE(first);
  const JSONObj web = Export(first.get());
  ASSERT_TRUE(web);
  // Strict parse of the written text.
  ComPtr<IJSONObject> strict = ovra::CreateJSONObject();
  ASSERT_EQ(strict->FromJSONString(web.ToJSONString().get()), S_OK);

  EXPECT_EQ(web.GetLong(L"compressionQuality"), 60);
  EXPECT_EQ(web.GetArray(L"bandIds").GetCount(), 3);
  // The first and last ids are checked, not just the count, since a sorted list 0, 1, 2 would have
  // the same count.
  EXPECT_EQ(web.GetArray(L"bandIds").GetLong(0), 2);
  EXPECT_EQ(web.GetArray(L"bandIds").GetLong(2), 0);
  EXPECT_EQ(web.GetString(L"interpolation").str(), L"RSP_CubicConvolution");
  EXPECT_EQ(web.GetString(L"noData").str(), L"10, 20, 30");
  const JSONObj mosaic = web.GetChild(L"mosaicRule");
  EXPECT_EQ(mosaic.GetString(L"mosaicMethod").str(), L"ovraMosaicLockRaster");
  EXPECT_EQ(mosaic.GetString(L"mosaicOperation").str(), L"MT_MAX");
  EXPECT_EQ(mosaic.GetArray(L"lockRasterIds").GetString(1).str(), L"5");
  // 5000000000 is above 2147483647, the largest 32-bit signed value, so the id has to survive as a
  // 64-bit integer and is read from llVal.
  EXPECT_EQ(mosaic.GetArray(L"fids").GetValue(1).llVal, 5000000000LL);
  EXPECT_EQ(web.GetNestedString(L"layerDefinition.definitionExpression").str(), L"Year > 2000");
  EXPECT_EQ(web.GetNestedString(L"layerDefinition.displayField").str(), L"Name");
  // The input has no "drawingInfo", so this renderer is not copied from it but comes about on the
  // way through import and export.
  EXPECT_EQ(web.GetNestedString(L"layerDefinition.drawingInfo.renderer.type").str(), L"rasterStretch");

  auto second = Import(web);
  ASSERT_TRUE(second);
  using L = ICIMImageServiceLayerDefinition;
  EXPECT_TRUE(Equal(Member(first.get(), &L::get_MosaicRule).get(), Member(second.get(), &L::get_MosaicRule).get()))
      << Text(mosaic);
  // The "None" rule writes an empty "renderingRule": the second layer has no raster function either.
  EXPECT_EQ(Text(web.GetChild(L"renderingRule")), "{}");
  // Absence is tested directly here, as Equal on two missing rules would say nothing about what
  // the second import did with the empty object.
  EXPECT_FALSE(Member(second.get(), &L::get_RenderingRule));
  EXPECT_TRUE(Equal(Member(first.get(), &L::get_Colorizer).get(), Member(second.get(), &L::get_Colorizer).get()));
  EXPECT_TRUE(Equal(Member(first.get(), &L::get_AttributeTable).get(), Member(second.get(), &L::get_AttributeTable).get()));
  // ValueOf gives an empty optional for a property that was never set, which does not compare
  // equal to 60.
  EXPECT_EQ(ValueOf<LONG>(second.get(), &L::get_CompressionQuality), 60);
}

// The ranges of the rasters' table go into the layer definition's "rangeInfos", in list order.
TEST_F(ImageRoundTrip, AttributeTableRangesAreWrittenAsRangeInfos) {
  auto layer = Import(NewJSON(kImageLayer));
  ASSERT_TRUE(layer);
  // The ranges are put on this table and it is never set back on the layer, so the test depends on
  // the getter handing out the layer's own table and not a copy.
  ComPtr<ICIMDisplayTableDefinition> table = Member(layer.get(), &ICIMImageServiceLayerDefinition::get_AttributeTable);
  ASSERT_TRUE(table);
  auto ranges = ovra::CreateAs<IArrayOfCIMLayerRange>(CLSID_ArrayOfCIMLayerRange);
  for (const wchar_t* name : {L"Depth", L"Year"}) {
    auto range = ovra::CreateAs<ICIMLayerRange>(CLSID_CIMLayerRange);
    ASSERT_TRUE(range && ranges);
    range->put_Name(name);
    range->put_FieldName(name);
    range->put_Minimum(1);
    range->put_Maximum(9);
    ranges->Add(range.get());
  }
  ASSERT_EQ(table->putref_LayerRanges(ranges.get()), S_OK);
  const JSONObj web = Export(layer.get());
  const JSONArr infos = web.GetChild(L"layerDefinition").GetArray(L"rangeInfos");
  ASSERT_EQ(infos.GetCount(), 2) << web.ToJSONString().ToUtf8();
  EXPECT_EQ(infos.GetObj(0).GetString(L"name").str(), L"Depth");
  EXPECT_EQ(infos.GetObj(1).GetString(L"field").str(), L"Year");
  // The extent is a pair of minimum and maximum, so index 1 holds the 9 put above. A missing
  // number becomes 0 and fails the comparison.
  EXPECT_EQ(infos.GetObj(1).GetArray(L"fullRangeExtent").GetDouble(1).value_or(0), 9.0);
}

// The exact text matters: 2 must not turn into 2.0, 315.5 keeps its fraction, and the arguments
// stay in the order they were read.
TEST_F(ImageRoundTrip, RasterFunctionWithArgumentsComesBack) {
  auto first = Import(NewJSON(LR"({"id": "h", "layerType": "ZintarImageServiceLayer",
      "url": "https://maps.example.test/server/rest/services/Elevation/ImageServer",
      "renderingRule": {"rasterFunction": "Hillshade", "rasterFunctionArguments": {"ZFactor": 2, "Azimuth": 315.5},
                        "variableName": "DEM"}})"));
  ASSERT_TRUE(first);
  const JSONObj web = Export(first.get());
  EXPECT_EQ(Text(web.GetChild(L"renderingRule")),
            R"({"rasterFunction":"Hillshade","rasterFunctionArguments":{"ZFactor":2,"Azimuth":315.5},"variableName":"DEM"})");
  auto second = Import(web);
  using L = ICIMImageServiceLayerDefinition;
  EXPECT_TRUE(Equal(Member(first.get(), &L::get_RenderingRule).get(), Member(second.get(), &L::get_RenderingRule).get()))
      << webmaptest::StableJSON(Member(second.get(), &L::get_RenderingRule).get());
}

// A rule that names no function and a missing rule are different cases. With "none" the three ids
// are written; with Hillshade, or without any rule, the key is left out.
TEST_F(ImageRoundTrip, BandIdsOnlyWithoutARasterFunction) {
  struct Case {
    const wchar_t* rule;  // the "renderingRule" member, or null for none
    LONG bandIds;         // -1: no "bandIds"
  } cases[] = {{LR"({"rasterFunction": "none"})", 3}, {LR"({"rasterFunction": "Hillshade"})", -1}, {nullptr, -1}};
  for (const Case& c : cases) {
    // The object is parsed again for each case because adding the rule changes it.
    JSONObj json = NewJSON(LR"({"id": "b", "layerType": "ZintarImageServiceLayer", "bandIds": [0, 1, 2],
        "url": "https://maps.example.test/server/rest/services/Elevation/ImageServer"})");
    if (c.rule) json.AddProperty(L"renderingRule", NewJSON(c.rule));
    const JSONObj web = Export(Import(json).get());
    ASSERT_TRUE(web) << Text(c.rule);
    const auto bands = web.GetArray(L"bandIds");
    // A missing array is mapped to -1 so that it cannot be mistaken for an empty one, whose count
    // would be 0.
    EXPECT_EQ(bands ? bands.GetCount() : -1, c.bandIds) << Text(c.rule) << " " << Text(web);
  }
}

// One rule object serves all cases. Each case sets all four properties, so nothing is left over
// from the case before.
TEST_F(ImageRoundTrip, RenderingRuleForms) {
  auto rule = ovra::CreateAs<ICIMRenderingRule>(CLSID_CIMRenderingRule);
  ASSERT_TRUE(rule);
  struct Case {
    const wchar_t* name;
    const wchar_t* arguments;
    const wchar_t* variable;
    // The template as JSON text. When there is one, it decides the function and the rule's own
    // name is not written: "Chain" never shows up in the results. A template that does not parse,
    // lacks "rasterFunction" or has arguments that are not an object gives "{}"; the writer does
    // not fall back to the name.
    const wchar_t* definition;
    const char* expected;
  } cases[] = {
      {L"Hillshade", LR"({"ZFactor": 2, "Azimuth": 315.5})", L"Raster", L"",
       R"({"rasterFunction":"Hillshade","rasterFunctionArguments":{"ZFactor":2,"Azimuth":315.5},"variableName":"Raster"})"},
      {L"Slope", L"{}", L"", L"", R"({"rasterFunction":"Slope"})"},
      {L"None", LR"({"A": 1})", L"Raster", L"", "{}"},
      {L"", L"{}", L"", L"", "{}"},
      // A template writes its function and arguments, never the variable name.
      {L"Chain", L"{}", L"Raster", LR"({"rasterFunction": "Stretch", "rasterFunctionArguments": {"Gamma": 1}})",
       R"({"rasterFunction":"Stretch","rasterFunctionArguments":{"Gamma":1}})"},
      {L"Chain", L"{}", L"Raster", L"{not json", "{}"},
      // The rule's arguments replace the template's of the same name; new names follow.
      {L"Chain", LR"({"Gamma": 2.5, "Bands": "3"})", L"Raster",
       LR"({"rasterFunction": "Stretch", "rasterFunctionArguments": {"Gamma": 1, "Min": 0}})",
       R"({"rasterFunction":"Stretch","rasterFunctionArguments":{"Gamma":2.5,"Min":0,"Bands":"3"}})"},
      {L"Chain", LR"({"A": 1})", L"Raster", LR"({"rasterFunctionArguments": {"A": 1}})", "{}"},
      {L"Chain", LR"({"A": 1})", L"", LR"({"rasterFunction": "Clip", "rasterFunctionArguments": "A"})", "{}"},
  };
  for (const Case& c : cases) {
    rule->put_Name(c.name);
    rule->put_Arguments(c.arguments);
    rule->put_VariableName(c.variable);
    rule->put_Definition(c.definition);
    JSONObj target = NewJSON();
    ovra::WriteRenderingRule(rule.get(), target);
    EXPECT_EQ(target.ToJSONString().ToUtf8(), c.expected) << Text(c.name);
  }
  // There is no result to look at in these two calls. They pass by returning, which shows that a
  // missing rule and an empty target wrapper are accepted.
  ovra::WriteRenderingRule(nullptr, NewJSON());
  ovra::WriteRenderingRule(rule.get(), JSONObj());
}

TEST_F(ImageRoundTrip, MosaicAndLayerEdgeCases) {
  auto image = webmaptest::NewImageServiceLayer();
  ASSERT_TRUE(image);
  auto mosaic = ovra::CreateAs<ICIMMosaicRule>(CLSID_CIMMosaicRule);
  ASSERT_TRUE(mosaic);
  // Empty parts are dropped and blanks trimmed, so this text gives the three ids 3, 5 and 9 and
  // not five entries.
  mosaic->put_LockRasterIDs(L"3,,5, 9,");
  // Both coordinates have exact binary forms, so they can be compared with EXPECT_EQ further down.
  mosaic->put_Viewpoint(LR"({"x": 1.5, "y": 2.25, "spatialReference": {"wkid": 4326}})");
  image->putref_MosaicRule(mosaic.get());
  ComPtr<ICIMRasterColorizer> colorizer;
  image->get_Colorizer(&colorizer);
  ASSERT_TRUE(colorizer);
  // The resampling table has no name for code 5, so the "interpolation" checked below is the
  // fallback RSP_NearestNeighbor.
  colorizer->put_ResamplingType(5);

  JSONObj web = NewJSON();
  ovra::WriteImageServiceLayer(*converter.object, image.get(), web);
  const JSONObj rule = web.GetChild(L"mosaicRule");
  EXPECT_EQ(rule.GetString(L"mosaicMethod").str(), L"ovraMosaicNone");
  EXPECT_TRUE(rule.GetValue(L"sortField").vt == VT_BSTR) << Text(rule);  // written also when empty
  EXPECT_EQ(rule.GetString(L"sortField").str(), L"");
  // An absent key reads as VT_EMPTY. The sort field is written in any case, but the sort value and
  // the feature ids are left out when they were not set.
  EXPECT_EQ(rule.GetValue(L"sortValue").vt, VT_EMPTY);
  EXPECT_EQ(rule.GetValue(L"fids").vt, VT_EMPTY);
  // The viewpoint keeps its full precision.
  EXPECT_EQ(rule.GetNestedChild(L"viewpoint").GetDouble(L"x"), 1.5) << Text(rule);
  EXPECT_EQ(rule.GetNestedChild(L"viewpoint").GetDouble(L"y"), 2.25);
  const auto locked = rule.GetArray(L"lockRasterIds");
  ASSERT_EQ(locked.GetCount(), 3) << Text(rule);
  EXPECT_EQ(locked.GetString(2).str(), L"9");
  EXPECT_EQ(web.GetString(L"interpolation").str(), L"RSP_NearestNeighbor");
  EXPECT_EQ(web.GetValue(L"bandIds").vt, VT_EMPTY);  // no rendering rule, no band ids

  // Popups: the layer's own or a default one while popups are shown; no disable flag either way.
  auto layer = Kesh::As<ICIMLayerDefinition>(image.get());
  for (VARIANT_BOOL show : {VARIANT_TRUE, VARIANT_FALSE}) {
    layer->put_ShowPopups(show);
    JSONObj popup = NewJSON();
    ovra::WriteImageServiceLayer(*converter.object, image.get(), popup);
    EXPECT_EQ(bool(popup.GetChild(L"popupInfo")), show == VARIANT_TRUE) << Text(popup);
    EXPECT_EQ(popup.GetValue(L"disablePopup").vt, VT_EMPTY);
  }

  // A tiled image service layer takes none of these keys.
  JSONObj tiled = NewJSON(LR"({"layerType": "zintartiledimageservicelayer"})");
  // The image is the one that wrote all the keys above, so only the "layerType" already in the
  // target makes the difference. A caller therefore has to write the layer type before calling
  // this writer.
  ovra::WriteImageServiceLayer(*converter.object, image.get(), tiled);
  EXPECT_EQ(Text(tiled), R"({"layerType":"zintartiledimageservicelayer"})");
  ovra::WriteImageServiceLayer(*converter.object, nullptr, NewJSON());
  ovra::WriteImageServiceLayer(*converter.object, image.get(), JSONObj());
}

// Vector field layers: the renderer's keys, and the renderer read back equal to the first import.
constexpr const wchar_t* kVectorLayer = LR"({"id": "wind", "layerType": "ZintarImageServiceVectorLayer",
    "url": "https://maps.example.test/server/rest/services/Wind/ImageServer",
    "bandIds": [0, 1], "symbolTileSize": 50, "symbolTileSizeUnits": "Pixels", "interpolation": "RSP_Majority",
    "layerDefinition": {"drawingInfo": {"renderer": {"type": "vectorField", "style": "STYLE",
      "rotationType": "arithmetic", "flowRepresentation": "flow_to", "isUVComponents": true,
      "inputUnit": "ovraKnots", "outputUnit": "ovraMetersPerSecond",
      "classBreakInfos": [],
      "visualVariables": [{"type": "sizeInfo", "minSize": 5, "maxSize": 50, "minDataValue": 0.5,
                           "maxDataValue": 30, "field": "Magnitude"}]}}}})";

// Swaps the placeholder in a copy of the literal. The search is case-sensitive, so it skips the
// "style" key and finds the value. Were the placeholder missing, find would give npos and replace
// would throw.
std::wstring WithStyle(const wchar_t* style) {
  std::wstring text = kVectorLayer;
  text.replace(text.find(L"STYLE"), 5, style);
  return text;
}

TEST_F(ImageRoundTrip, VectorFieldRendererComesBack) {
  for (const wchar_t* style : {L"beaufort_kn", L"classified_arrow", L"simple_scalar"}) {
    auto first = Import(NewJSON(WithStyle(style).c_str()));
    ASSERT_TRUE(first);
    const JSONObj web = Export(first.get());
    ASSERT_TRUE(web);
    const JSONObj renderer = web.GetNestedChild(L"layerDefinition.drawingInfo.renderer");
    EXPECT_EQ(renderer.GetString(L"style").str(), style) << Text(web);
    EXPECT_EQ(renderer.GetString(L"type").str(), L"vectorField");
    EXPECT_EQ(renderer.GetArray(L"classBreakInfos").GetCount(), 0);
    // The array must be present although it is empty; the count of 0 above does not show that by
    // itself.
    EXPECT_TRUE(renderer.GetArray(L"classBreakInfos"));
    const JSONObj size = renderer.GetArray(L"visualVariables").GetObj(0);
    EXPECT_EQ(size.GetDouble(L"minSize"), 5.0) << Text(size);
    EXPECT_EQ(size.GetDouble(L"maxSize"), 50.0);
    EXPECT_EQ(web.GetString(L"symbolTileSizeUnits").str(), L"Pixels");
    EXPECT_EQ(web.GetString(L"interpolation").str(), L"RSP_Majority");
    EXPECT_EQ(web.GetValue(L"compressionQuality").vt, VT_EMPTY);  // not the image service writer's keys

    auto second = Import(web);
    ASSERT_TRUE(second);
    using L = ICIMImageServiceLayerDefinition;
    EXPECT_TRUE(Equal(Member(first.get(), &L::get_Renderer).get(), Member(second.get(), &L::get_Renderer).get()))
        << webmaptest::StableJSON(Member(first.get(), &L::get_Renderer).get()) << " "
        << webmaptest::StableJSON(Member(second.get(), &L::get_Renderer).get());
  }
}

// A code without a name must leave its key out and must not write a wrong or null value, while the
// rest of the renderer is still written.
TEST(VectorFieldWriter, UnknownCodesLeaveKeysOut) {
  Converter converter;
  auto image = webmaptest::NewImageServiceLayer();
  auto renderer = ovra::CreateAs<ICIMVectorFieldRenderer>(CLSID_CIMVectorFieldRenderer);
  ASSERT_TRUE(image && renderer);
  renderer->put_SymbolTileSizeUnit(7);
  renderer->put_Style(8);
  renderer->put_RotationType(2);
  renderer->put_FlowRepresentation(-1);
  // Code 0 is a known unit code, so "inputUnit" is written. Code 7, set for the output unit on the
  // next line, has no name and its key stays away.
  renderer->put_InputUnit(0);
  renderer->put_OutputUnit(7);
  image->putref_Renderer(Kesh::As<ICIMRenderer>(renderer.get()).get());
  JSONObj web = NewJSON();
  ovra::WriteVectorFieldRenderer(*converter.object, image.get(), web);
  const JSONObj json = web.GetNestedChild(L"layerDefinition.drawingInfo.renderer");
  ASSERT_TRUE(json) << Text(web);
  for (const wchar_t* key : {L"style", L"rotationType", L"flowRepresentation", L"outputUnit"})
    EXPECT_EQ(json.GetValue(key).vt, VT_EMPTY) << Text(key);
  // The tile size unit is looked up on the layer's JSON itself, since it is a key of the layer and
  // not of the renderer.
  EXPECT_EQ(web.GetValue(L"symbolTileSizeUnits").vt, VT_EMPTY);
  EXPECT_EQ(json.GetString(L"inputUnit").str(), L"");
  EXPECT_TRUE(json.GetValue(L"inputUnit").vt == VT_BSTR);
  // No sizes were set on the renderer, yet the size variable is still written.
  EXPECT_EQ(json.GetArray(L"visualVariables").GetObj(0).GetString(L"type").str(), L"sizeInfo");

  // A layer whose renderer is of another kind gets nothing.
  image->putref_Renderer(nullptr);
  JSONObj untouched = NewJSON();
  ovra::WriteVectorFieldRenderer(*converter.object, image.get(), untouched);
  EXPECT_EQ(Text(untouched), "{}");
}

}  // namespace
