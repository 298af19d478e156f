/*
 * Checks how range infos of layers and maps and the clipping area of a scene are read from web map
 * JSON into CIM objects. Layer ranges are read first and land on a layer's table or list; the
 * map's range info then matches its active range name against them to choose the layer behind the
 * range slider. The clipping tests read an envelope for local and global scenes and compare the
 * stored geometry's bounds. Throughout, S_FALSE from a getter means that the property is unset,
 * which the tests tell apart from S_OK.
 */
#include <optional>

#include <gtest/gtest.h>

#include "SceneViewTestSupport.h"
#include "webmap/RangeInfosAndClipping.h"

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using namespace webmaptest;

// A missing end is nullopt and not a number, so the defaulted comparison also fails when only one
// side has that end.
struct Bounds {
  std::optional<double> min, max;
  bool operator==(const Bounds&) const = default;
};

// A null range gives nullopt, which differs from a range with neither end set. The getters are
// compared with S_OK because S_FALSE is a success code too; testing with SUCCEEDED would take a
// stale value for an unset end.
std::optional<Bounds> BoundsOf(ICIMValueRange* range) {
  if (!range) return std::nullopt;
  Bounds bounds;
  double value = 0;
  if (range->get_Min(&value) == S_OK) bounds.min = value;
  if (range->get_Max(&value) == S_OK) bounds.max = value;
  return bounds;
}

// Two numbers are min and max; a single one is both (left open by the format, a value range in
// practice); no element gives no range.
TEST(RangeExtent, Bounds) {
  // In the last row the text "a" leaves the minimum unset, but the range is still created and the
  // 3 stays the maximum.
  struct Case {
    const wchar_t* json;
    std::optional<Bounds> bounds;
  } cases[] = {
      {L"[0,2]", Bounds{0.0, 2.0}},
      {L"[5]", Bounds{5.0, 5.0}},
      {L"[]", std::nullopt},
      {L"[\"a\",3]", Bounds{std::nullopt, 3.0}},
  };
  // The parsed array is a temporary that lives until the end of the whole statement, so it
  // outlasts the read.
  for (const Case& c : cases)
    EXPECT_EQ(BoundsOf(ovra::ReadRangeExtent(JSONArr(ParseArray(c.json).get())).get()), c.bounds)
        << ole::ToUtf8(c.json);
}

// The table is attached here because a feature layer's ranges are stored on it; without one they
// are dropped, as the bare layer in the test below shows.
ComPtr<ICIMLayerDefinition> FeatureLayer(const wchar_t* uri) {
  auto layer = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  layer->put_URI(uri);
  Kesh::As<ICIMFeatureLayerDefinition>(layer.get())->putref_FeatureTable(ovra::CreateCIMFeatureTable().get());
  return layer;
}

// Null covers three cases: the layer is no feature layer, it has no table, or the table has no
// ranges.
ComPtr<IArrayOfCIMLayerRange> TableRanges(ICIMLayerDefinition* layer) {
  ComPtr<ICIMDisplayTableDefinition> table;
  ComPtr<IArrayOfCIMLayerRange> ranges;
  if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(layer)) feature->get_FeatureTable(table.GetAddressOf());
  if (table) table->get_LayerRanges(ranges.GetAddressOf());
  return ranges;
}

ComPtr<ICIMLayerRange> RangeAt(IArrayOfCIMLayerRange* ranges, LONG index) {
  ComPtr<ICIMLayerRange> range;
  if (ranges) ranges->get_Item(index, range.GetAddressOf());
  return range;
}

// The text passed in must be a complete JSON array. It is wrapped in a layerDefinition because the
// reader takes the layer's JSON as a whole.
void ReadInfos(Converter& converter, ICIMLayerDefinition* layer, const wchar_t* rangeInfos) {
  auto json = ParseObject((std::wstring(LR"({"layerDefinition":{"rangeInfos":)") + rangeInfos + L"}}").c_str());
  ovra::ReadLayerRangeInfos(*converter.object, JSONObj(json.get()), layer);
}

// A feature layer's range goes to its feature table with both extents and an empty alias expression;
// further infos are appended; a tiled service layer and a feature layer without table keep none.
TEST(LayerRangeInfos, OnTheFeatureTable) {
  Converter converter;
  auto layer = FeatureLayer(L"CIMPATH=layer/a.json");
  ReadInfos(converter, layer.get(),
            LR"([{"name":"floors","field":"floor","currentRangeExtent":[0,2],"fullRangeExtent":[0,10]}])");
  // The 7 is no object and is skipped, so this second read adds one range and the count becomes 2.
  ReadInfos(converter, layer.get(), LR"([{"isExclusion":true}, 7])");
  ComPtr<IArrayOfCIMLayerRange> ranges = TableRanges(layer.get());
  ASSERT_TRUE(ranges);
  LONG count = 0;
  ranges->get_Count(&count);
  ASSERT_EQ(count, 2);
  auto first = RangeAt(ranges.get(), 0);
  BString name, field, expression;
  first->get_Name(name.Out());
  first->get_FieldName(field.Out());
  EXPECT_EQ(name.str(), L"floors");
  EXPECT_EQ(field.str(), L"floor");
  ComPtr<ICIMValueRange> current, full;
  first->get_CurrentRange(current.GetAddressOf());
  first->get_FullRange(full.GetAddressOf());
  EXPECT_EQ(BoundsOf(current.get()), (Bounds{0.0, 2.0}));
  EXPECT_EQ(BoundsOf(full.get()), (Bounds{0.0, 10.0}));
  ComPtr<ICIMExpressionInfo> alias;
  // The expression object exists although the JSON has no alias; only its text is empty.
  ASSERT_EQ(first->get_AliasExpression(alias.GetAddressOf()), S_OK);
  alias->get_Expression(expression.Out());
  EXPECT_TRUE(expression.IsEmpty());
  VARIANT_BOOL exclusion = VARIANT_FALSE;
  // A flag that the JSON leaves out stays unset instead of being stored as false.
  EXPECT_EQ(first->get_IsExclusion(&exclusion), S_FALSE);
  EXPECT_EQ(RangeAt(ranges.get(), 1)->get_IsExclusion(&exclusion), S_OK);
  EXPECT_EQ(exclusion, VARIANT_TRUE);

  auto tiled = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMTiledServiceLayer);
  ReadInfos(converter, tiled.get(), LR"([{"name":"floors"}])");
  ComPtr<IArrayOfCIMLayerRange> none;
  EXPECT_EQ(tiled->get_LayerRanges(none.GetAddressOf()), S_FALSE);
  auto bare = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  ReadInfos(converter, bare.get(), LR"([{"name":"floors"}])");
  EXPECT_FALSE(TableRanges(bare.get()));
}

// An image service layer keeps its ranges on its attribute table; without one, only in a list it
// already has.
TEST(LayerRangeInfos, ImageServiceLayers) {
  Converter converter;
  auto withTable = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMImageServiceLayer);
  auto table = ovra::CreateCIMFeatureTable();
  Kesh::As<ICIMImageServiceLayerDefinition>(withTable.get())->putref_AttributeTable(table.get());
  ReadInfos(converter, withTable.get(), LR"([{"name":"depth"}])");
  ComPtr<IArrayOfCIMLayerRange> ranges;
  // The ranges are read from the table created above, so the reader has to fill the attached table
  // and not put another in its place.
  ASSERT_EQ(table->get_LayerRanges(ranges.GetAddressOf()), S_OK);
  LONG count = 0;
  ranges->get_Count(&count);
  EXPECT_EQ(count, 1);

  auto bare = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMImageServiceLayer);
  ReadInfos(converter, bare.get(), LR"([{"name":"depth"}])");
  // Releases the table's list, so that the next check starts from an empty pointer.
  ranges = nullptr;
  EXPECT_EQ(bare->get_LayerRanges(ranges.GetAddressOf()), S_FALSE);
  // An empty list is enough for the ranges to be stored on the layer itself.
  bare->putref_LayerRanges(ovra::CreateAs<IArrayOfCIMLayerRange>(CLSID_ArrayOfCIMLayerRange).get());
  ReadInfos(converter, bare.get(), LR"([{"name":"depth"},{"name":"time"}])");
  ASSERT_EQ(bare->get_LayerRanges(ranges.GetAddressOf()), S_OK);
  ranges->get_Count(&count);
  // Two and not three: the "depth" of the earlier read, made before the layer had a list, was not
  // kept.
  EXPECT_EQ(count, 2);
}

// Sets up a map with three feature layers whose ranges share one name in different case. The same
// layer objects are in the definitions array and in the vector, so what a read changes through the
// array is visible through the vector.
struct MapRangeFixture {
  MapRangeFixture() {
    map = NewCurrentMap(converter);
    definitions = ovra::CreateCIMDefinitionArray();
    const wchar_t* uris[] = {L"CIMPATH=layer/a.json", L"CIMPATH=layer/b.json", L"CIMPATH=layer/c.json"};
    for (const wchar_t* uri : uris) {
      layers.push_back(FeatureLayer(uri));
      definitions->Add(layers.back().As<ICIMDefinition>().get());
    }
    // a: the range without alias; b: with alias, name in other case; c: with alias too.
    ReadInfos(converter, layers[0].get(), LR"([{"name":"Floors"}])");
    ReadInfos(converter, layers[1].get(), LR"([{"name":"FLOORS","aliasExpression":"$feature.f"}])");
    ReadInfos(converter, layers[2].get(), LR"([{"name":"floors","aliasExpression":"$feature.g"}])");
    // The order of the URIs in the map's layer list matters, since the slider goes to the first
    // layer that qualifies.
    SAFEARRAY* list = Kesh::NewTextsArray({uris[0], uris[1], uris[2]});
    MapView(map.get())->put_Layers(list);
    // The array passed to put_Layers still belongs to the caller and is freed here.
    SafeArrayDestroy(list);
  }
  void Read(const wchar_t* info) {
    ovra::ReadMapRangeInfo(*converter.object, JSONObj(ParseObject(info).get()), MapView(map.get()).get(),
                           definitions.get());
  }
  // Empty when no active range name was set on the layer's table.
  BString ActiveName(size_t index) {
    ComPtr<ICIMDisplayTableDefinition> table;
    Kesh::As<ICIMFeatureLayerDefinition>(layers[index].get())->get_FeatureTable(table.GetAddressOf());
    BString name;
    table->get_ActiveRangeName(name.Out());
    return name;
  }
  Converter converter;
  ComPtr<ICIMMapDefinition> map;
  ComPtr<IArrayOfCIMDefinition> definitions;
  std::vector<ComPtr<ICIMLayerDefinition>> layers;
};

// Every layer gets the active range name; the first whose matching range (any case) has an alias
// expression drives the slider.
TEST(MapRangeInfo, ActiveRangeAndSlider) {
  MapRangeFixture fixture;
  fixture.Read(LR"({"activeRangeName":"floors","fullRangeExtent":[0,10],"currentRangeExtent":[3]})");
  // Layers without an alias get the name as well, and it is the map's spelling "floors" that is
  // stored, not the "FLOORS" of layer b.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(fixture.ActiveName(i).str(), L"floors");
  ComPtr<ICIMSliderSettings> slider;
  ASSERT_EQ(MapView(fixture.map.get())->get_RangeSliderSettings(slider.GetAddressOf()), S_OK);
  BString uri;
  slider->get_LayerURI(uri.Out());
  // Layer a matches but has no alias expression, so it is passed over. Layer c would qualify too
  // but comes after b.
  EXPECT_EQ(uri.str(), L"CIMPATH=layer/b.json");
  ComPtr<ICIMValueRange> full, current;
  slider->get_FullRange(full.GetAddressOf());
  slider->get_CurrentRange(current.GetAddressOf());
  EXPECT_EQ(BoundsOf(full.get()), (Bounds{0.0, 10.0}));
  EXPECT_EQ(BoundsOf(current.get()), (Bounds{3.0, 3.0}));
}

// Extents alone are not enough: without the name neither the layers nor the slider settings are
// touched.
TEST(MapRangeInfo, WithoutActiveRangeNameNothingChanges) {
  MapRangeFixture fixture;
  fixture.Read(LR"({"fullRangeExtent":[0,10]})");
  EXPECT_TRUE(fixture.ActiveName(0).IsEmpty());
  ComPtr<ICIMSliderSettings> slider;
  EXPECT_EQ(MapView(fixture.map.get())->get_RangeSliderSettings(slider.GetAddressOf()), S_FALSE);
}

// The geometry is stored as text and has to go through the converter's geometry reader before its
// envelope can be asked for. An unset geometry gives an empty vector, so callers check the size
// before they index it.
std::vector<double> ClippingBounds(ICIMMapDefinition* map, IJSONConverterGeometry* geometries) {
  BString text;
  if (MapView(map)->get_ClippingGeometry(text.Out()) != S_OK) return {};
  ComPtr<IGeometry> polygon;
  EXPECT_EQ(geometries->ReadGeometryText(text.get(), polygon.GetAddressOf()), S_OK);
  ComPtr<IEnvelope> envelope;
  polygon->get_Envelope(envelope.GetAddressOf());
  double xmin, ymin, xmax, ymax;
  envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
  return {xmin, ymin, xmax, ymax};
}

// A local scene clips as read; a global one in the default global spatial reference; "clip" is the
// switch; a clipping area without geometry sets only the switch.
TEST(ClippingArea, LocalAndGlobalScenes) {
  // In Web Mercator 1113194.9 m east and 1118889.97 m north are 10 degrees of longitude and
  // latitude. The same envelope thus stays in metres for a local scene and reads as 10, 10 for a
  // global one.
  const wchar_t* scene =
      LR"({"clippingArea":{"clip":true,"geometry":{"xmin":0,"ymin":0,"xmax":1113194.9079327357,"ymax":1118889.9748579594,
          "spatialReference":{"wkid":3857}}}})";
  for (bool local : {true, false}) {
    Converter converter;
    // Both flags must be set before the read, because they decide which spatial reference the
    // geometry is stored in.
    converter->WebSceneFlag() = true;
    converter->LocalSceneFlag() = local;
    auto map = NewCurrentMap(converter);
    ovra::ReadClippingArea(*converter.object, JSONObj(ParseObject(scene).get()), map.get());
    VARIANT_BOOL clip = VARIANT_FALSE;
    MapView(map.get())->get_Clip(&clip);
    EXPECT_EQ(clip, VARIANT_TRUE);
    const std::vector<double> bounds = ClippingBounds(map.get(), converter->GeometryConverter());
    ASSERT_EQ(bounds.size(), 4u);
    EXPECT_NEAR(bounds[2], local ? 1113194.9079 : 10.0, 1e-3) << local;
    EXPECT_NEAR(bounds[3], local ? 1118889.9749 : 10.0, 1e-4) << local;
  }
  // The geometry here is a text and not an object, so it counts as absent.
  Converter converter;
  auto map = NewCurrentMap(converter);
  ovra::ReadClippingArea(*converter.object, JSONObj(ParseObject(LR"({"clippingArea":{"clip":false,"geometry":"x"}})").get()),
                         map.get());
  // Starts as true, the opposite of the expected value, so that a getter that writes nothing would
  // be noticed.
  VARIANT_BOOL clip = VARIANT_TRUE;
  MapView(map.get())->get_Clip(&clip);
  EXPECT_EQ(clip, VARIANT_FALSE);
  BString text;
  EXPECT_EQ(MapView(map.get())->get_ClippingGeometry(text.Out()), S_FALSE);
}

}  // namespace
