/*
 * Checks how web map layer JSON ends up in CIM layer properties: scale limits, view distances in a
 * scene, the floor filter field and the display filters. The tests parse a JSON text into a
 * LayerJSON, run one reader from ovra on it together with a CIM layer, then read that layer's
 * properties back. S_FALSE from a getter stands for a property that is unset, so result codes are
 * compared as well as values. The scale reader also takes a converter, whose WebSceneFlag switches
 * it from 2D scales to 3D distances.
 */
#include <string>

#include <gtest/gtest.h>

#include <Mervel/LayerUtil.h>

#include "LayerPropertiesTestSupport.h"
#include "webmap/DisplayFiltersAndScales.h"

namespace {

using webmaptest::Converter;
using webmaptest::LayerJSON;
using webmaptest::NewFeatureLayer;

// The two limits are looked up independently, top level first and then layerDefinition. In the
// third row maxScale 20 beats the nested 500, while minScale is found only in the nested object,
// so the result is 9 and 20.
TEST(LayerScaleRange, TwoDimensionalScales) {
  struct Case {
    const wchar_t* json;
    // The expected getter results. Where one is S_FALSE, the number in the same row is only a
    // filler and is not compared.
    HRESULT minFound, maxFound;
    double minimum, maximum;
  } cases[] = {
      {L"{\"minScale\":0,\"maxScale\":1000}", S_OK, S_OK, 0, 1000},
      {L"{\"layerDefinition\":{\"maxScale\":500}}", S_FALSE, S_OK, 0, 500},
      {L"{\"maxScale\":20,\"layerDefinition\":{\"maxScale\":500,\"minScale\":9}}", S_OK, S_OK, 9, 20},
      // The nested value is read as an integer only; a top-level text counts as absent.
      {L"{\"minScale\":\"9\",\"layerDefinition\":{\"minScale\":2.5}}", S_FALSE, S_FALSE, 0, 0},
      {L"{}", S_FALSE, S_FALSE, 0, 0},
  };
  Converter converter;
  for (const Case& c : cases) {
    LayerJSON layer(c.json);
    auto cim = NewFeatureLayer();
    ovra::ReadLayerScaleRange(*converter.object, layer.json, cim.get());
    // -7 appears in no row, so a getter that answers S_OK without writing its value fails the
    // comparison.
    double minimum = -7, maximum = -7;
    EXPECT_EQ(cim->get_MinScale(&minimum), c.minFound) << ole::ToUtf8(c.json);
    EXPECT_EQ(cim->get_MaxScale(&maximum), c.maxFound) << ole::ToUtf8(c.json);
    if (c.minFound == S_OK) {
      EXPECT_EQ(minimum, c.minimum) << ole::ToUtf8(c.json);
    }
    if (c.maxFound == S_OK) {
      EXPECT_EQ(maximum, c.maximum) << ole::ToUtf8(c.json);
    }
  }
}

// A missing scale gives -1 but an explicit 0 stays 0, so {"minScale":0} yields a far limit of 0
// and a near limit of -1. Other scales are divided by the factor: 35000 and 3500 give a far limit
// ten times the near one.
TEST(LayerScaleRange, WebSceneDistances) {
  Converter converter;
  // Has to be set before the reader runs; with the flag at its default the same call fills the 2D
  // scales, as the test above shows.
  converter->WebSceneFlag() = true;
  struct Case {
    const wchar_t* json;
    double minimum, maximum;
  } cases[] = {
      {L"{}", -1, -1},
      {L"{\"minScale\":0}", -1, 0},
      // The near limit comes from the maximum scale, the far limit from the minimum scale.
      {L"{\"minScale\":35000,\"maxScale\":3500}", 3500 / Kesh::LayerUtil::c_magicDistanceToScaleFactor,
       35000 / Kesh::LayerUtil::c_magicDistanceToScaleFactor},
  };
  for (const Case& c : cases) {
    LayerJSON layer(c.json);
    auto cim = NewFeatureLayer();
    ovra::ReadLayerScaleRange(*converter.object, layer.json, cim.get());
    ComPtr<ICIM3DLayerProperties> properties;
    // The 3D properties must be there even for the empty object, and the test stops here otherwise
    // because the pointer is used right below.
    ASSERT_EQ(cim->get_Layer3DProperties(&properties), S_OK) << ole::ToUtf8(c.json);
    double minimum = 0, maximum = 0, scale = 0;
    properties->get_MinDistance(&minimum);
    properties->get_MaxDistance(&maximum);
    EXPECT_EQ(minimum, c.minimum) << ole::ToUtf8(c.json);
    EXPECT_EQ(maximum, c.maximum) << ole::ToUtf8(c.json);
    // The 2D scales are not touched in a scene.
    EXPECT_EQ(cim->get_MinScale(&scale), S_FALSE);
  }
}

TEST(LayerFloorField, NeedsAFloorField) {
  auto floorFieldOf = [](const wchar_t* json) -> std::string {
    LayerJSON layer(json);
    auto cim = NewFeatureLayer();
    ovra::ReadLayerFloorField(layer.json, cim.get());
    ComPtr<ICIMLayerFloorFilterSettings> settings;
    // The floor settings sit on the layer's table, not on the layer itself.
    if (webmaptest::TableOf(cim.get())->get_LayerFloorFilterSettings(&settings) != S_OK || !settings) return "<none>";
    BString field;
    LONG type = 0;
    settings->get_FloorField(field.Out());
    settings->get_FilterType(&type);
    return field.ToUtf8() + "/" + std::to_string(type);
  };
  EXPECT_EQ(floorFieldOf(L"{\"layerDefinition\":{\"floorInfo\":{\"floorField\":\"LEVEL_ID\"}}}"), "LEVEL_ID/3");
  EXPECT_EQ(floorFieldOf(L"{\"layerDefinition\":{\"floorInfo\":{}}}"), "<none>");
  // A number is not accepted as a field name, and in the next check a floorInfo outside
  // layerDefinition is ignored.
  EXPECT_EQ(floorFieldOf(L"{\"layerDefinition\":{\"floorInfo\":{\"floorField\":7}}}"), "<none>");
  EXPECT_EQ(floorFieldOf(L"{\"floorInfo\":{\"floorField\":\"L\"}}"), "<none>");
}

// The mode is matched without regard to case. Unknown text, a number and a missing mode share type
// 0 with manual, so only the enabled flag tells them apart from a real manual mode.
TEST(DisplayFilters, ModeListAndDefaults) {
  struct Case {
    const wchar_t* mode;
    LONG type;
    VARIANT_BOOL enabled;
  } cases[] = {{L"\"scale\"", 1, VARIANT_TRUE},   {L"\"SCALE\"", 1, VARIANT_TRUE}, {L"\"Manual\"", 0, VARIANT_TRUE},
               {L"\"by scale\"", 0, VARIANT_FALSE}, {L"3", 0, VARIANT_FALSE},       {nullptr, 0, VARIANT_FALSE}};
  for (const Case& c : cases) {
    std::wstring json = L"{\"layerDefinition\":{\"displayFilterInfo\":{\"activeFilterId\":\"b\",";
    // The table's modes carry their own JSON quotes, which lets the 3 go in as a number; a null
    // mode leaves the key out altogether.
    if (c.mode) json += L"\"filterMode\":" + std::wstring(c.mode) + L",";
    json += L"\"filters\":[{\"id\":\"a\",\"minScale\":100000,\"maxScale\":0,\"where\":\"POP > 10\"},{\"id\":\"b\"},{},"
            L"\"x\"]}}}";
    LayerJSON layer(json.c_str());
    auto cim = NewFeatureLayer();
    ovra::ReadDisplayFilters(layer.json, cim.get());
    auto feature = Kesh::As<ICIMFeatureLayerDefinition>(cim.get());
    LONG type = -1;
    // Starts as true so that the disabled rows pass only when false is really written.
    VARIANT_BOOL enabled = VARIANT_TRUE;
    BString active;
    feature->get_DisplayFiltersType(&type);
    feature->get_EnableDisplayFilters(&enabled);
    feature->get_ActiveDisplayFilterName(active.Out());
    EXPECT_EQ(type, c.type) << ole::ToUtf8(json);
    EXPECT_EQ(enabled, c.enabled) << ole::ToUtf8(json);
    EXPECT_EQ(active.str(), L"b");

    // The scale list, or the manual list of a manual (or unknown) mode; the other stays unset.
    ComPtr<IArrayOfCIMDisplayFilter> filters, other;
    LONG count = 0;
    if (c.type == 1) {
      ASSERT_EQ(feature->get_DisplayFilters(&filters), S_OK);
      EXPECT_EQ(feature->get_ManualDisplayFilters(&other), S_FALSE);
    } else {
      ASSERT_EQ(feature->get_ManualDisplayFilters(&filters), S_OK);
      EXPECT_EQ(feature->get_DisplayFilters(&other), S_FALSE);
    }
    filters->get_Count(&count);
    ASSERT_EQ(count, 2);  // empty objects and non-objects are skipped
    ComPtr<ICIMDisplayFilter> second;
    filters->get_Item(1, &second);
    // Filter "b" has no scales, so both must read as 0 and must not pick up the 100000 of filter
    // "a".
    double minimum = -1, maximum = -1;
    BString name;
    second->get_Name(name.Out());
    second->get_MinScale(&minimum);
    second->get_MaxScale(&maximum);
    EXPECT_EQ(name.str(), L"b");
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 0);
  }
}

// The filters a layer held before are gone from both lists, whichever list the JSON's filters go to.
TEST(DisplayFilters, EarlierFiltersOfBothListsAreCleared) {
  for (const wchar_t* mode : {L"manual", L"scale"}) {
    auto cim = NewFeatureLayer();
    auto feature = Kesh::As<ICIMFeatureLayerDefinition>(cim.get());
    // Puts one filter named "old" into both lists, so that clearing can be seen in the list the
    // JSON does not fill as well.
    for (bool scaleList : {true, false}) {
      auto earlier = ovra::CreateAs<IArrayOfCIMDisplayFilter>(CLSID_ArrayOfCIMDisplayFilter);
      auto filter = ovra::CreateAs<ICIMDisplayFilter>(CLSID_CIMDisplayFilter);
      filter->put_Name(L"old");
      earlier->Add(filter.get());
      if (scaleList) feature->putref_DisplayFilters(earlier.get());
      else feature->putref_ManualDisplayFilters(earlier.get());
    }
    const std::wstring json = L"{\"layerDefinition\":{\"displayFilterInfo\":{\"filterMode\":\"" + std::wstring(mode) +
                              L"\",\"filters\":[{\"id\":\"new\"}]}}}";
    LayerJSON layer(json.c_str());
    ovra::ReadDisplayFilters(layer.json, cim.get());
    ComPtr<IArrayOfCIMDisplayFilter> byScale, manual;
    // Both getters must answer S_OK: a list that was there before is left as an empty array,
    // whereas on a fresh layer the unused list reads as S_FALSE.
    ASSERT_EQ(feature->get_DisplayFilters(&byScale), S_OK);
    ASSERT_EQ(feature->get_ManualDisplayFilters(&manual), S_OK);
    const bool scale = std::wstring(mode) == L"scale";
    LONG scaleCount = -1, manualCount = -1;
    byScale->get_Count(&scaleCount);
    manual->get_Count(&manualCount);
    EXPECT_EQ(scaleCount, scale ? 1 : 0) << ole::ToUtf8(mode);
    EXPECT_EQ(manualCount, scale ? 0 : 1) << ole::ToUtf8(mode);
    ComPtr<ICIMDisplayFilter> kept;
    (scale ? byScale : manual)->get_Item(0, &kept);
    BString name;
    // With an empty list the name stays empty and the check below fails instead of a null pointer
    // being used.
    if (kept) kept->get_Name(name.Out());
    EXPECT_EQ(name.str(), L"new");
  }
}

TEST(DisplayFilters, OnlyFeatureLayersWithFilterInfo) {
  LayerJSON layer(L"{\"layerDefinition\":{\"displayFilterInfo\":{\"filterMode\":\"scale\",\"filters\":[{\"id\":\"a\"}]}}}");
  auto group = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMGroupLayer);
  ovra::ReadDisplayFilters(layer.json, group.get());  // no feature layer: nothing to do, no crash

  LayerJSON empty(L"{\"layerDefinition\":{\"displayFilterInfo\":{}}}");
  auto cim = NewFeatureLayer();
  ovra::ReadDisplayFilters(empty.json, cim.get());
  ComPtr<IArrayOfCIMDisplayFilter> filters;
  // A displayFilterInfo without content counts as absent, so no empty list is created.
  EXPECT_EQ(Kesh::As<ICIMFeatureLayerDefinition>(cim.get())->get_DisplayFilters(&filters), S_FALSE);
}

}  // namespace
