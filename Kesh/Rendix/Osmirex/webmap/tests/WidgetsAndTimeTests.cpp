// The time slider, range slider and floor filter widgets on both roads.
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Qzbase/TimeConversion.h>

#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/WidgetsAndTime.h"

namespace {

using Kesh::JSONWrapper::JSONObj;
using webmaptest::Converter;
using webmaptest::ParseObject;

// The members are initialised in the order they are declared, so map exists before view is queried
// from it. Swapping the two fields would query a pointer that is not yet set.
struct MapUnderTest {
  MapUnderTest() : map(ovra::CreateCIMMapDefinition()), view(Kesh::As<ICIMMap>(map.get())) {}
  ComPtr<ICIMMapDefinition> map;
  ComPtr<ICIMMap> view;
};

// The result code is dropped on purpose of the checks: a map without settings gives a null
// pointer, which callers test with ASSERT_TRUE or EXPECT_FALSE.
ComPtr<ICIMSliderSettings> TimeSliderOf(ICIMMap* map) {
  ComPtr<ICIMSliderSettings> settings;
  map->get_TimeSliderSettings(settings.GetAddressOf());
  return settings;
}

ComPtr<ICIMMapTimeProperties> MapTimeOf(ICIMMap* map) {
  ComPtr<ICIMMapTimeProperties> time;
  map->get_MapTime(time.GetAddressOf());
  return time;
}

// The OLE date of an extent end; nullopt when unset.
std::optional<double> DateOf(ICIMTimeExtent* extent, bool start) {
  ComPtr<ICIMTimeInstant> instant;
  // The comparison is with S_OK and not SUCCEEDED, so a getter answering S_FALSE counts as unset
  // too. A null extent ends the condition before any call is made on it.
  if (!extent || (start ? extent->get_StartTime(instant.GetAddressOf()) : extent->get_EndTime(instant.GetAddressOf())) !=
                     S_OK ||
      !instant)
    return std::nullopt;
  double date = 0;
  if (instant->get_Time(&date) != S_OK) return std::nullopt;
  return date;
}

// One row of input and expected results. The properties text is spliced into the widget JSON as it
// stands, so it must be a complete JSON object.
struct StopCase {
  const wchar_t* properties;
  // In the cases below, 0 goes with an interval, 1 with a number of stops and 2 with explicit
  // stops.
  LONG kind;
  double interval;
  double numberOfStops;  // NaN: not set
  LONG units;
  LONG stopCount;  // explicit stops kept, -1: none set
};

class TimeSliderStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(TimeSliderStops, ChooseTheStopKindByIntervalCountOrExplicitStops) {
  const StopCase& c = GetParam();
  Converter converter;
  MapUnderTest map;
  // For the third case this gives {"timeSlider": {"properties": {"thumbCount": 2}}}.
  const std::wstring widgets = std::wstring(L"{\"timeSlider\": {\"properties\": ") + c.properties + L"}}";
  ovra::ReadWidgets(*converter.object, JSONObj(ParseObject(widgets.c_str()).get()), map.map.get(), true, true);
  ComPtr<ICIMSliderSettings> settings = TimeSliderOf(map.view.get());
  ComPtr<ICIMMapTimeProperties> time = MapTimeOf(map.view.get());
  ASSERT_TRUE(settings && time);
  // The start values lie outside the expected ones, so a getter that writes nothing fails the
  // kind, units and interval checks. The stop count starts as NaN because NaN is what an unset
  // count must read as.
  LONG kind = -1, units = -1;
  double interval = -1, stops = std::nan("");
  settings->get_StopKind(&kind);
  settings->get_StopInterval(&interval);
  settings->get_TimeUnits(&units);
  settings->get_NumberOfStops(&stops);
  EXPECT_EQ(kind, c.kind);
  EXPECT_EQ(interval, c.interval);
  EXPECT_EQ(units, c.units);
  // NaN is unequal even to itself, so EXPECT_EQ could not confirm an unset count.
  if (std::isnan(c.numberOfStops))
    EXPECT_TRUE(std::isnan(stops));
  else
    EXPECT_EQ(stops, c.numberOfStops);
  SAFEARRAY* array = nullptr;
  const HRESULT hr = time->get_Stops(&array);
  // A negative count stands for no explicit stops, which the getter must report as S_FALSE rather
  // than as an empty array.
  if (c.stopCount < 0) {
    EXPECT_EQ(hr, S_FALSE);
  } else {
    // ASSERT leaves the test on failure, so the array is not dereferenced below unless the getter
    // succeeded.
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(static_cast<LONG>(array->rgsabound[0].cElements), c.stopCount);
  }
  // The array handed out belongs to the caller and has to be destroyed here.
  if (array) SafeArrayDestroy(array);
  // The interval is kept in two places, the slider settings and the map time, and both must agree.
  double mapInterval = -1;
  time->get_StopInterval(&mapInterval);
  EXPECT_EQ(mapInterval, c.interval);
}

// An interval beats a count: the first case has both and expects kind 0 with the count unset. A
// count alone gives kind 1 and interval 0, and neither gives kind 0 with interval 1. With explicit
// stops, three of the four entries remain because "soon" is text, while the count 4 is still
// stored. An interval given as text falls back to 1 with units 0.
INSTANTIATE_TEST_SUITE_P(
    Widgets, TimeSliderStops,
    ::testing::Values(
        StopCase{L"{\"timeStopInterval\": {\"interval\": 2, \"units\": \"ovraTimeUnitsDays\"}, \"numberOfStops\": 10}",
                 0, 2.0, std::nan(""), 5, -1},
        StopCase{L"{\"numberOfStops\": 10}", 1, 0.0, 10.0, 0, -1},
        StopCase{L"{\"thumbCount\": 2}", 0, 1.0, std::nan(""), 0, -1},
        // Explicit stops win; texts among them are left out.
        StopCase{L"{\"numberOfStops\": 4, \"stops\": [0, 86400000, \"soon\", 172800000]}", 2, 0.0, 4.0, 0, 3},
        StopCase{L"{\"timeStopInterval\": {\"interval\": \"two\", \"units\": 5}}", 0, 1.0, std::nan(""), 0, -1}));

// The single date is 86400000 ms, one day after the epoch, and must appear as both ends of the
// current extent. The full extent comes from startTime and endTime instead.
TEST(TimeSlider, CurrentExtentOfOneDateStartsAndEndsThere) {
  Converter converter;
  MapUnderTest map;
  ovra::ReadWidgets(*converter.object,
                    JSONObj(ParseObject(L"{\"timeSlider\": {\"properties\": {\"currentTimeExtent\": [86400000],"
                                        L" \"startTime\": 0, \"endTime\": 172800000, \"thumbMovingRate\": 2500}}}")
                                .get()),
                    map.map.get(), true, false);
  ComPtr<ICIMMapTimeProperties> time = MapTimeOf(map.view.get());
  ASSERT_TRUE(time);
  ComPtr<ICIMTimeValue> currentValue;
  ComPtr<ICIMTimeExtent> full;
  time->get_CurrentTimeExtent(currentValue.GetAddressOf());
  // The getter hands out a general time value, so the extent interface has to be queried before
  // its ends can be read.
  ComPtr<ICIMTimeExtent> current = Kesh::As<ICIMTimeExtent>(currentValue.get());
  time->get_FullTimeExtent(full.GetAddressOf());
  EXPECT_EQ(DateOf(current.get(), true), ConvertFromJStime(86400000));
  EXPECT_EQ(DateOf(current.get(), false), ConvertFromJStime(86400000));
  EXPECT_EQ(DateOf(full.get(), true), ConvertFromJStime(0));
  EXPECT_EQ(DateOf(full.get(), false), ConvertFromJStime(172800000));
  ComPtr<ICIMTimeReference> utc;
  ASSERT_EQ(full->get_TimeReference(utc.GetAddressOf()), S_OK);
  BString zone;
  utc->get_TimeZone(zone.Out());
  EXPECT_EQ(zone.str(), L"UTC");
  double rate = 0;
  TimeSliderOf(map.view.get())->get_ThumbRate(&rate);
  // The rate of 2500 is expected as 2.0, not 2.5: the fraction is not kept.
  EXPECT_EQ(rate, 2.0);
}

TEST(TimeSlider, TwoDatesWithOneThumbSetOnlyTheEnd) {
  Converter converter;
  MapUnderTest map;
  ovra::ReadWidgets(*converter.object,
                    JSONObj(ParseObject(L"{\"timeSlider\": {\"properties\": {\"currentTimeExtent\": [0, 86400000],"
                                        L" \"thumbCount\": 1}}}")
                                .get()),
                    map.map.get(), true, false);
  ComPtr<ICIMTimeValue> currentValue;
  MapTimeOf(map.view.get())->get_CurrentTimeExtent(currentValue.GetAddressOf());
  ComPtr<ICIMTimeExtent> current = Kesh::As<ICIMTimeExtent>(currentValue.get());
  // This tests whether the optional holds a date, not whether the date is zero. The first date, 0,
  // must be left out entirely when there is one thumb.
  EXPECT_FALSE(DateOf(current.get(), true));
  EXPECT_EQ(DateOf(current.get(), false), ConvertFromJStime(86400000));
}

// When made is false the test ends before the other fields are compared, so their values in such
// rows do not matter.
struct RangeCase {
  const wchar_t* slider;
  bool made;
  VARIANT_BOOL picker;
  LONG kind;
  double value;  // stop interval (kind 0) or number of stops (kind 1)
};

class RangeSlider : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeSlider, ReadsItsModeAndStops) {
  const RangeCase& c = GetParam();
  Converter converter;
  MapUnderTest map;
  const std::wstring widgets = std::wstring(L"{\"range\": ") + c.slider + L"}";
  ovra::ReadWidgets(*converter.object, JSONObj(ParseObject(widgets.c_str()).get()), map.map.get(), true, true);
  ComPtr<ICIMSliderSettings> settings;
  map.view->get_RangeSliderSettings(settings.GetAddressOf());
  ASSERT_EQ(static_cast<bool>(settings), c.made);
  if (!settings) return;
  // Starting from VARIANT_TRUE makes the rows that expect VARIANT_FALSE fail if the getter writes
  // nothing.
  VARIANT_BOOL picker = VARIANT_TRUE;
  LONG kind = -1;
  double value = 0;
  settings->get_PickerInteraction(&picker);
  settings->get_StopKind(&kind);
  if (c.kind == 1)
    settings->get_NumberOfStops(&value);
  else
    settings->get_StopInterval(&value);
  EXPECT_EQ(picker, c.picker);
  EXPECT_EQ(kind, c.kind);
  EXPECT_EQ(value, c.value);
}

// The mode is matched by case: "Picker" still makes settings, but without picker interaction and
// with the default interval 1. A negative interval such as -3 is kept as given. Without a text
// interactionMode no settings are made, even when a number of stops is present.
INSTANTIATE_TEST_SUITE_P(
    Widgets, RangeSlider,
    ::testing::Values(RangeCase{L"{\"interactionMode\": \"picker\", \"numberOfStops\": 4}", true, VARIANT_TRUE, 1, 4.0},
                      RangeCase{L"{\"interactionMode\": \"Picker\"}", true, VARIANT_FALSE, 0, 1.0},
                      RangeCase{L"{\"interactionMode\": \"slider\", \"stopInterval\": -3}", true, VARIANT_FALSE, 0, -3.0},
                      RangeCase{L"{\"numberOfStops\": 4}", false, VARIANT_FALSE, 0, 0.0},
                      RangeCase{L"{\"interactionMode\": 7}", false, VARIANT_FALSE, 0, 0.0}));

// All three widgets are present in the JSON, so the missing time slider and range settings can
// only come from the false passed as the fourth argument.
TEST(Widgets, SceneRoadReadsOnlyTheFloorFilter) {
  Converter converter;
  MapUnderTest map;
  ovra::ReadWidgets(*converter.object,
                    JSONObj(ParseObject(L"{\"timeSlider\": {\"properties\": {\"numberOfStops\": 3}},"
                                        L" \"range\": {\"interactionMode\": \"picker\"},"
                                        L" \"floorFilter\": {\"enabled\": true, \"site\": \"S1\"}}")
                                .get()),
                    map.map.get(), false, false);
  ComPtr<ICIMSliderSettings> range;
  map.view->get_RangeSliderSettings(range.GetAddressOf());
  EXPECT_FALSE(TimeSliderOf(map.view.get()));
  EXPECT_FALSE(MapTimeOf(map.view.get()));
  EXPECT_FALSE(range);
  ComPtr<ICIMFloorAwareMapProperties> floors;
  ComPtr<ICIMFloorFilter> filter;
  // Both steps assert, since each pointer is used by the next call.
  ASSERT_EQ(map.view->get_FloorAwareMapProperties(floors.GetAddressOf()), S_OK);
  ASSERT_EQ(floors->get_FloorFilter(filter.GetAddressOf()), S_OK);
  BString site;
  filter->get_Site(site.Out());
  EXPECT_EQ(site.str(), L"S1");
}

// An array, a text and a number stand where objects are expected. The fourth argument is true, so
// the road does not explain the missing settings; the wrong JSON kinds do.
TEST(Widgets, WidgetsOfOtherKindsAreIgnored) {
  Converter converter;
  MapUnderTest map;
  ovra::ReadWidgets(*converter.object,
                    JSONObj(ParseObject(L"{\"timeSlider\": [1, 2], \"range\": \"picker\", \"floorFilter\": 3}").get()),
                    map.map.get(), true, true);
  ComPtr<ICIMSliderSettings> range;
  ComPtr<ICIMFloorAwareMapProperties> floors;
  map.view->get_RangeSliderSettings(range.GetAddressOf());
  map.view->get_FloorAwareMapProperties(floors.GetAddressOf());
  EXPECT_FALSE(TimeSliderOf(map.view.get()));
  EXPECT_FALSE(range);
  EXPECT_FALSE(floors);
}

}  // namespace
