#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <memory>

#include <Modelra/TimeUnits.h>
#include <Qzbase/TimeConversion.h>

#include "ExportWritersTestSupport.h"
#include "webmap/WidgetWriter.h"

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using namespace webmaptest;

ComPtr<ICIMTimeInstant> Instant(double jsTime) {
  auto instant = ovra::CreateAs<ICIMTimeInstant>(CLSID_CIMTimeInstant);
  instant->put_Time(ConvertFromJStime(jsTime));
  return instant;
}

ComPtr<ICIMTimeExtent> Extent(std::optional<double> start, std::optional<double> end) {
  auto extent = ovra::CreateAs<ICIMTimeExtent>(CLSID_CIMTimeExtent);
  if (start) extent->putref_StartTime(Instant(*start).get());
  if (end) extent->putref_EndTime(Instant(*end).get());
  return extent;
}

// A map with a time slider of the stop kind, its time, a range slider and floor-aware settings, and one
// layer (time on, with a range) in the definitions.
struct WidgetMap {
  explicit WidgetMap(LONG stopKind) {
    map = ovra::CreateCIMMapDefinition();
    ComPtr<ICIMMap> view = MapView(map.get());
    time = ovra::CreateAs<ICIMSliderSettings>(CLSID_CIMSliderSettings);
    time->put_StopKind(stopKind);
    time->put_ThumbRate(1.5);
    time->put_NumberOfStops(7.8);
    time->put_StopInterval(100);
    time->put_TimeUnits(::ovraTimeUnitsYears);
    view->putref_TimeSliderSettings(time.get());
    mapTime = ovra::CreateAs<ICIMMapTimeProperties>(CLSID_CIMMapTimeProperties);
    mapTime->putref_FullTimeExtent(Extent(-1000, 5000).get());
    mapTime->putref_CurrentTimeExtent(Kesh::As<ICIMTimeValue>(Extent(0, 2000).get()).get());
    view->putref_MapTime(mapTime.get());
    range = ovra::CreateAs<ICIMSliderSettings>(CLSID_CIMSliderSettings);
    range->put_StopKind(1);
    range->put_NumberOfStops(4.9);
    range->put_PickerInteraction(VARIANT_TRUE);
    view->putref_RangeSliderSettings(range.get());
    auto floors = ovra::CreateAs<ICIMFloorAwareMapProperties>(CLSID_CIMFloorAwareMapProperties);
    floors->putref_FacilityLayerProperties(
        ovra::CreateAs<ICIMFacilityLayerProperties>(CLSID_CIMFacilityLayerProperties).get());
    floors->putref_LevelLayerProperties(ovra::CreateAs<ICIMLevelLayerProperties>(CLSID_CIMLevelLayerProperties).get());
    auto filter = ovra::CreateAs<ICIMFloorFilter>(CLSID_CIMFloorFilter);
    filter->put_Enabled(VARIANT_TRUE);
    filter->put_Site(L"1");
    floors->putref_FloorFilter(filter.get());
    view->putref_FloorAwareMapProperties(floors.get());

    definitions = ovra::CreateCIMDefinitionArray();
    layer = SampleFeatureLayer(L"cities", L"CIMPATH=cities.json");
    definitions->Add(layer.As<ICIMDefinition>().get());
    FakeLiveLayer& live = resolver->For(layer.get());
    live.timeEnabled = true;
    live.hasRange = true;
    live.identifier = L"CIMPATH=cities.json";
    initialState = JSONObj(ovra::CreateJSONObject().get());
  }

  JSONObj Write(Converter& converter, bool scene = false) {
    return ovra::WriteWidgets(*converter.object, map.get(), definitions.get(), resolver.get(), scene, initialState);
  }

  ComPtr<ICIMMapDefinition> map;
  ComPtr<ICIMSliderSettings> time, range;
  ComPtr<ICIMMapTimeProperties> mapTime;
  ComPtr<IArrayOfCIMDefinition> definitions;
  ComPtr<ICIMFeatureLayerDefinition> layer;
  ComPtr<FakeResolver> resolver = NewFakeResolver();
  JSONObj initialState;
};

// The three stop kinds of the time slider: the map's interval in its units' names, the map's number of
// stops, and the steps of the layer the slider names (its interval, or its stops without the NaN ones).
TEST(WidgetWriter, TimeSliderByStopKind) {
  Converter converter;
  struct Case {
    LONG kind;
    bool layerStops;
    const char* expected;
  } cases[] = {
      {0, false, "\"timeStopInterval\":{\"interval\":100,\"units\":\"ovraTimeUnitsYears\"}"},
      {1, false, "\"numberOfStops\":7.8"},
      {2, false, "\"timeStopInterval\":{\"interval\":2,\"units\":\"ovraTimeUnitsDays\"}"},
      {2, true, "\"stops\":[0,86400000]"},
  };
  for (const Case& c : cases) {
    WidgetMap fixture(c.kind);
    fixture.time->put_LayerURI(L"CIMPATH=cities.json");
    FakeLiveLayer& live = fixture.resolver->For(fixture.layer.get());
    live.hasSteps = true;
    live.interval = 2;
    live.units = ::ovraTimeUnitsDays;
    live.hasStops = c.layerStops;
    live.stops = {ConvertFromJStime(0), NAN, ConvertFromJStime(86400000)};
    const std::string text = JSONText(fixture.Write(converter).Get());
    EXPECT_NE(text.find(c.expected), std::string::npos) << c.kind << " " << text;
    EXPECT_NE(text.find("\"thumbMovingRate\":1500"), std::string::npos) << text;
    EXPECT_NE(text.find("\"startTime\":-1000,\"endTime\":5000"), std::string::npos) << text;
  }
}

// In stop kind 2 a time layer whose identifier is not the slider's layer is passed over for the one that is.
TEST(WidgetWriter, StepsFromTheNamedLayer) {
  Converter converter;
  WidgetMap fixture(2);
  fixture.time->put_LayerURI(L"CIMPATH=second.json");
  ComPtr<ICIMFeatureLayerDefinition> second = SampleFeatureLayer(L"countries", L"CIMPATH=second.json");
  fixture.definitions->Add(second.As<ICIMDefinition>().get());
  FakeLiveLayer& first = fixture.resolver->For(fixture.layer.get());
  first.hasSteps = true;
  first.interval = 9;
  first.units = ::ovraTimeUnitsHours;
  FakeLiveLayer& named = fixture.resolver->For(second.get());
  named.timeEnabled = true;
  named.identifier = L"CIMPATH=second.json";
  named.hasSteps = true;
  named.interval = 3;
  named.units = ::ovraTimeUnitsMonths;
  const std::string text = JSONText(fixture.Write(converter).Get());
  EXPECT_NE(text.find("\"timeStopInterval\":{\"interval\":3,\"units\":\"ovraTimeUnitsMonths\"}"), std::string::npos)
      << text;
}

// A current instant gives one thumb, an extent two (also one whose ends are equal); the same times go to
// the initial state, every millisecond kept.
TEST(WidgetWriter, CurrentTimeAndInitialState) {
  Converter converter;
  struct Case {
    bool instant;
    std::optional<double> start, end;
    const char* extent;
    LONG thumbs;
  } cases[] = {{true, 1000, std::nullopt, "[1000]", 1},
               {false, 1000, 1000, "[1000,1000]", 2},
               {false, 0, 1700000000123, "[0,1700000000123]", 2},
               {false, std::nullopt, 2000, "[null,2000]", 2}};
  for (const Case& c : cases) {
    WidgetMap fixture(0);
    const ComPtr<ICIMTimeValue> current = c.instant ? Kesh::As<ICIMTimeValue>(Instant(*c.start).get())
                                                    : Kesh::As<ICIMTimeValue>(Extent(c.start, c.end).get());
    fixture.mapTime->putref_CurrentTimeExtent(current.get());
    const JSONObj widgets = fixture.Write(converter);
    const JSONObj properties = widgets.GetNestedChild(L"timeSlider.properties");
    EXPECT_EQ(JSONText(properties.GetArray(L"currentTimeExtent").Get()), c.extent);
    EXPECT_EQ(properties.GetLong(L"thumbCount"), c.thumbs);
    EXPECT_EQ(JSONText(fixture.initialState.GetArray(L"timeExtent").Get()), c.extent);
  }
}

// Scenes get no time slider but the range slider and the floor filter; the range slider's stops are
// truncated, a count past 32 bits left out; without a map there is nothing, without a time layer no time slider.
TEST(WidgetWriter, ScenesRangeAndFloors) {
  Converter converter;
  WidgetMap fixture(0);
  const JSONObj scene = fixture.Write(converter, true);
  EXPECT_FALSE(scene.GetChild(L"timeSlider"));
  EXPECT_EQ(JSONText(scene.GetChild(L"range").Get()),
            "{\"activeRangeName\":\"\",\"interactionMode\":\"picker\",\"numberOfStops\":4}");
  EXPECT_EQ(JSONText(scene.GetChild(L"floorFilter").Get()),
            "{\"enabled\":true,\"longNames\":false,\"minimized\":false,\"pinnedLevels\":false,\"site\":\"1\","
            "\"facility\":\"\",\"level\":\"\"}");
  EXPECT_FALSE(fixture.initialState.GetArray(L"timeExtent"));

  fixture.resolver->For(fixture.layer.get()).timeEnabled = false;
  fixture.range->put_NumberOfStops(3e10);
  const JSONObj map = fixture.Write(converter);
  EXPECT_FALSE(map.GetChild(L"timeSlider"));
  EXPECT_EQ(JSONText(map.GetChild(L"range").Get()), "{\"activeRangeName\":\"\",\"interactionMode\":\"picker\"}");

  EXPECT_FALSE(ovra::WriteWidgets(*converter.object, nullptr, fixture.definitions.get(), fixture.resolver.get(), false,
                                  fixture.initialState));
  // Without definitions or resolver only the floor filter is written.
  const JSONObj alone = ovra::WriteWidgets(*converter.object, fixture.map.get(), nullptr, nullptr, false, {});
  EXPECT_EQ(alone.GetMemberCount(), 1);
  EXPECT_TRUE(alone.GetChild(L"floorFilter"));
}

// The first definition with a range name gives it: a feature layer by its table, a raster layer by its own;
// layers without a name are passed over.
TEST(WidgetWriter, ActiveRangeNameInDefinitionOrder) {
  ComPtr<IArrayOfCIMDefinition> definitions = ovra::CreateCIMDefinitionArray();
  ComPtr<ICIMFeatureLayerDefinition> unnamed = SampleFeatureLayer(L"cities", L"CIMPATH=a.json");
  ComPtr<ICIMFeatureLayerDefinition> named = SampleFeatureLayer(L"countries", L"CIMPATH=b.json");
  ComPtr<ICIMDisplayTableDefinition> table;
  named->get_FeatureTable(table.GetAddressOf());
  table->put_ActiveRangeName(L"Floors");
  auto standalone = ovra::CreateAs<ICIMDisplayTableDefinition>(CLSID_CIMStandaloneTable);
  standalone->put_ActiveRangeName(L"Depths");
  definitions->Add(unnamed.As<ICIMDefinition>().get());
  definitions->Add(named.As<ICIMDefinition>().get());
  definitions->Add(standalone.As<ICIMDefinition>().get());
  BString name;
  EXPECT_EQ(ovra::FindActiveRangeName(definitions.get(), std::addressof(name)), S_OK);
  EXPECT_EQ(name, L"Floors");
  definitions->Remove(1);
  EXPECT_EQ(ovra::FindActiveRangeName(definitions.get(), std::addressof(name)), S_OK);
  EXPECT_EQ(name, L"Depths");
  // A raster layer names its own.
  auto raster = ovra::CreateAs<ICIMRasterLayerDefinition>(CLSID_CIMRasterLayer);
  ASSERT_TRUE(raster);
  raster->put_ActiveRangeName(L"Heights");
  definitions->Insert(0, raster.As<ICIMDefinition>().get());
  EXPECT_EQ(ovra::FindActiveRangeName(definitions.get(), std::addressof(name)), S_OK);
  EXPECT_EQ(name, L"Heights");
  EXPECT_EQ(ovra::FindActiveRangeName(nullptr, std::addressof(name)), E_POINTER);
  EXPECT_EQ(ovra::FindActiveRangeName(definitions.get(), nullptr), E_POINTER);
}

}  // namespace
