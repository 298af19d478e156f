/*
 * Fills a CIM map from the widgets JSON. ReadWidgets takes the three widgets in turn: a time
 * slider goes through ReadTimeSlider into a fresh map time object, which is attached together with
 * its slider settings after both are filled; a range slider changes the map's own settings in
 * place; a floor filter is read whatever the two flags say. JSON doubles pass through Finite
 * first, so a NaN or infinite number counts as missing. JavaScript times are turned into OLE dates
 * before they are stored.
 */
#include "webmap/WidgetsAndTime.h"

#include <cmath>
#include <optional>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/RendixTimeHelpers.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/TimeConversion.h>
#include <Qzbase/TimeObjects.h>

#include "frame/TypedCreators.h"
#include "webmap/FloorAwareMaps.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Stop kinds of the slider settings.
constexpr LONG kStopsByInterval = 0;
constexpr LONG kStopsByCount = 1;
// Wins over the other two kinds: ReadTimeSlider sets it last, after it has chosen between interval
// and count.
constexpr LONG kExplicitStops = 2;

// Lets callers treat a missing and a non-finite number alike, with one presence test or one
// value_or default.
std::optional<double> Finite(std::optional<double> value) {
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

// A CIM time instant at the OLE date of a JavaScript time; null for a time the CIM cannot hold.
ComPtr<ICIMTimeInstant> TimeOf(double jsTime) {
  const double date = ConvertFromJStime(jsTime);
  if (!std::isfinite(date)) return nullptr;
  ComPtr<ICIMTimeInstant> time = CreateAs<ICIMTimeInstant>(CLSID_CIMTimeInstant);
  if (!time || FAILED(time->put_Time(date))) return nullptr;
  return time;
}

ComPtr<ICIMTimeExtent> NewTimeExtent() { return CreateAs<ICIMTimeExtent>(CLSID_CIMTimeExtent); }

// Copies the OLE dates into a zero-based array of doubles and hands it to the map time. The order
// of the list is kept; nothing is sorted or merged.
void SetStops(ICIMMapTimeProperties* mapTime, const std::vector<double>& dates) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(dates.size()));
  if (!array) return;
  double* data = nullptr;
  if (SUCCEEDED(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)))) {
    for (size_t i = 0; i < dates.size(); ++i) data[i] = dates[i];
    // The access lock has to go before the array is destroyed, since SafeArrayDestroy refuses a
    // locked array.
    SafeArrayUnaccessData(array);
    mapTime->put_Stops(array);
  }
  // Reached also when the access failed, so the array is freed on both paths.
  SafeArrayDestroy(array);
}

// The interaction mode is the gate: without it the map's range slider settings stay as they are,
// even when stops are given.
void ReadRangeSlider(const JSONObj& rangeSlider, ICIMMap* map) {
  const BString mode = rangeSlider.GetString(L"interactionMode");
  if (mode.IsEmpty()) return;
  ComPtr<ICIMSliderSettings> settings;
  // Existing settings are reused, so members not set below keep their values. New ones are
  // attached before they are filled, and a map that refuses them ends the read.
  if (map->get_RangeSliderSettings(settings.GetAddressOf()) != S_OK || !settings) {
    settings = CreateAs<ICIMSliderSettings>(CLSID_CIMSliderSettings);
    if (!settings || FAILED(map->putref_RangeSliderSettings(settings.get()))) return;
  }
  // The viewer's mode names are compared as written.
  settings->put_PickerInteraction(mode == L"picker" ? VARIANT_TRUE : VARIANT_FALSE);
  // A positive count wins over the interval. A count of 5 is stored as 5.0 with the kind "by
  // count"; a count of 0 with a stopInterval of 2.5 gives the interval 2.5, and with no interval
  // at all 1.0.
  const std::optional<LONG> stops = rangeSlider.GetLong(L"numberOfStops");
  if (stops && *stops > 0) {
    settings->put_NumberOfStops(static_cast<double>(*stops));
    settings->put_StopKind(kStopsByCount);
  } else {
    settings->put_StopInterval(Finite(rangeSlider.GetDouble(L"stopInterval")).value_or(1.0));
    settings->put_StopKind(kStopsByInterval);
  }
}

}  // namespace

// Gives null when any object or the zone cannot be had; ReadTimeSlider then goes on and sets no
// time reference.
ComPtr<ICIMTimeReference> CreateUTCTimeReference() {
  ComPtr<ICIMTimeReference> reference = CreateAs<ICIMTimeReference>(CLSID_CIMTimeReference);
  ComPtr<ITimeZoneFactory> zones = CreateTimeZoneInfo();
  if (!reference || !zones) return nullptr;
  ComPtr<ITimeZoneInfo> zone;
  BString id;
  if (FAILED(zones->GetTimeZone(BString(L"UTC"), zone.GetAddressOf())) || !zone || FAILED(zone->get_ID(id.Out())))
    return nullptr;
  reference->put_TimeZone(id.c_str());
  reference->put_RespectsDaylightSaving(VARIANT_FALSE);
  reference->put_RespectsDynamicAdjustmentRules(VARIANT_FALSE);
  return reference;
}

ComPtr<ICIMSliderSettings> ReadTimeSlider(JSONWebConverter& /*converter*/, const JSONObj& timeSlider,
                                          ICIMMapTimeProperties* mapTime) {
  // Leaves before anything is written, so a null result here means an untouched map time.
  if (timeSlider.IsEmpty() || !mapTime) return nullptr;
  ComPtr<ICIMSliderSettings> settings = CreateAs<ICIMSliderSettings>(CLSID_CIMSliderSettings);
  ComPtr<ICIMTimeExtent> fullExtent = NewTimeExtent();
  ComPtr<ICIMTimeExtent> currentExtent = NewTimeExtent();
  if (!settings || !fullExtent || !currentExtent) return nullptr;

  // Without properties the settings go back as created, and both extents are still attached below,
  // with no times in them.
  const JSONObj properties = timeSlider.GetChild(WebMapConstants::c_properties);
  if (!properties.IsEmpty()) {
    double interval = 0.0;
    BString units;
    const JSONObj stopInterval = properties.GetChild(WebMapConstants::c_timeStopInterval);
    if (!stopInterval.IsEmpty()) {
      interval = Finite(stopInterval.GetDouble(WebMapConstants::c_interval)).value_or(0.0);
      units = stopInterval.GetString(WebMapConstants::c_units);
    }
    // A positive interval comes first, then a positive number of stops, then an interval of 1.0.
    // With interval 0 and 10 stops the kind is "by count" and the interval written further down
    // stays 0.
    LONG stopKind = kStopsByInterval;
    const std::optional<double> numberOfStops = Finite(properties.GetDouble(WebMapConstants::c_numberOfStops));
    if (interval > 0.0) {
      settings->put_IntervalAlignment(0);
    } else if (numberOfStops && *numberOfStops > 0.0) {
      stopKind = kStopsByCount;
      settings->put_NumberOfStops(*numberOfStops);
    } else {
      interval = 1.0;
      settings->put_IntervalAlignment(0);
    }

    // A non-empty list of stops overrides the kind chosen above, even if no entry yields a date.
    // For [0, "x", 86400000] two dates one day apart are stored.
    const JSONArr stops = properties.GetArray(WebMapConstants::c_stops);
    if (stops.GetCount() > 0) {
      std::vector<double> dates;
      for (LONG i = 0, n = stops.GetCount(); i < n; ++i) {
        const std::optional<double> jsTime = Finite(stops.GetDouble(i));
        if (!jsTime) continue;  // texts and other kinds are left out
        const double date = ConvertFromJStime(*jsTime);
        if (std::isfinite(date)) dates.push_back(date);
      }
      SetStops(mapTime, dates);
      stopKind = kExplicitStops;
      settings->put_StopsText(L"");
    }
    settings->put_StopKind(stopKind);

    ComPtr<ICIMTimeReference> utc = CreateUTCTimeReference();
    if (utc) mapTime->putref_TimeReference(utc.get());

    const std::optional<double> start = Finite(properties.GetDouble(WebMapConstants::c_startTime));
    const std::optional<double> end = Finite(properties.GetDouble(WebMapConstants::c_endTime));
    // The full extent needs both ends; with one of them missing it stays without times.
    if (start && end) {
      ComPtr<ICIMTimeInstant> startTime = TimeOf(*start), endTime = TimeOf(*end);
      fullExtent->putref_StartTime(startTime.get());
      fullExtent->putref_EndTime(endTime.get());
      if (utc) fullExtent->putref_TimeReference(utc.get());
    }

    const JSONArr current = properties.GetArray(WebMapConstants::c_currentTimeExtent);
    const LONG n = current.GetCount();
    if (n > 0) {
      // One thumb with two values means that the second value alone counts: [t0, t1] with a
      // thumbCount of 1 gives no start and the end t1. A single value t0 serves as both start and
      // end, whatever the thumb count.
      const std::optional<LONG> thumbCount = properties.GetLong(WebMapConstants::c_thumbCount);
      const bool startEmpty = n >= 2 && thumbCount && *thumbCount <= 1;
      ComPtr<ICIMTimeInstant> startTime, endTime;
      if (!startEmpty)
        if (std::optional<double> value = Finite(current.GetDouble(0))) startTime = TimeOf(*value);
      if (n >= 2) {
        if (std::optional<double> value = Finite(current.GetDouble(1))) endTime = TimeOf(*value);
      } else if (std::optional<double> value = Finite(current.GetDouble(0))) {
        endTime = TimeOf(*value);
      }
      // Either time may still be null here, which leaves that end of the extent unset.
      currentExtent->putref_StartTime(startTime.get());
      currentExtent->putref_EndTime(endTime.get());
      if (utc) currentExtent->putref_TimeReference(utc.get());
    }

    const ovraTimeUnits timeUnits = Kesh::RendixTimeHelpers::ConvertXMLStringToTimeUnits(units.c_str());
    // Whole seconds of the rate in milliseconds, truncated toward zero.
    if (std::optional<double> rate = Finite(properties.GetDouble(WebMapConstants::c_thumbMovingRate)))
      if (std::fabs(*rate) < 9.0e15) settings->put_ThumbRate(std::trunc(std::trunc(*rate) / 1000.0));
    // Interval and units go to the slider settings and to the map time alike; change both pairs
    // together.
    settings->put_StopInterval(interval);
    settings->put_TimeUnits(timeUnits);
    mapTime->put_StopInterval(interval);
    mapTime->put_StopIntervalUnits(timeUnits);
  }
  mapTime->putref_FullTimeExtent(fullExtent.get());
  mapTime->putref_CurrentTimeExtent(Kesh::As<ICIMTimeValue>(currentExtent.get()).get());
  return settings;
}

void ReadWidgets(JSONWebConverter& converter, const JSONObj& widgets, ICIMMapDefinition* map, bool readTimeSlider,
                 bool readRangeSlider) {
  if (!map) return;
  // A definition that is no ICIMMap skips both sliders but still gets its floor filter.
  ComPtr<ICIMMap> mapView = Kesh::As<ICIMMap>(map);
  if (readTimeSlider && mapView) {
    const JSONObj timeSlider = widgets.GetChild(WebMapConstants::c_timeSlider);
    if (!timeSlider.IsEmpty()) {
      ComPtr<ICIMMapTimeProperties> mapTime = CreateAs<ICIMMapTimeProperties>(CLSID_CIMMapTimeProperties);
      // Null settings drop the new map time too, so the map keeps the time properties it had. A
      // failed creation of the map time also ends here, through the null check in ReadTimeSlider.
      if (ComPtr<ICIMSliderSettings> settings = ReadTimeSlider(converter, timeSlider, mapTime.get())) {
        mapView->putref_TimeSliderSettings(settings.get());
        mapView->putref_MapTime(mapTime.get());
      }
    }
  }
  if (readRangeSlider && mapView) {
    const JSONObj rangeSlider = widgets.GetChild(WebMapConstants::c_rangeSlider);
    if (!rangeSlider.IsEmpty()) ReadRangeSlider(rangeSlider, mapView.get());
  }
  const JSONObj floorFilter = widgets.GetChild(WebMapConstants::c_floorFilter);
  if (!floorFilter.IsEmpty()) {
    ComPtr<ICIMFloorFilter> filter = ReadFloorFilterWidget(floorFilter);
    ComPtr<ICIMFloorAwareMapProperties> properties = GetOrCreateFloorAwareProperties(map);
    if (filter && properties) properties->putref_FloorFilter(filter.get());
  }
}

}  // namespace ovra
