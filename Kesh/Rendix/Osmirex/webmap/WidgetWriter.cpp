/*
 * Builds the widgets object of a web map or scene from a CIM map definition. WriteWidgets reads
 * the time slider settings, WalkLayers then gathers what the live layers offer in one pass, and
 * those facts decide whether the time and range sliders are written; the floor filter depends on
 * the map alone. Each writer creates its widget through MemberObject only once its source settings
 * are found. Times pass through ToUTC and are converted to JavaScript times before they are
 * written, and the time slider also puts the current extent into the caller's initial state.
 */
#include "webmap/WidgetWriter.h"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/RendixTimeHelpers.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/TimeConversion.h>
#include <Qzbase/TimeObjects.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/WebMapResolver.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONObj;

// Compared directly with the values get_StopKind delivers, so they must stay equal to those. The
// range slider has no branch for kStopsFromLayer and writes no stops for it.
constexpr LONG kStopsByInterval = 0;
constexpr LONG kStopsByCount = 1;
constexpr LONG kStopsFromLayer = 2;

// Returns the existing child object or creates it, so repeated calls with one name add to the same
// object. Null means that creation failed; `parent` itself must not be null.
ComPtr<IJSONObject> MemberObject(IJSONObject* parent, const wchar_t* name) {
  ComPtr<IJSONObject> child;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (SUCCEEDED(parent->GetChild(BString(name), child.GetAddressOf(), &found)) && found && child) return child;
  child = nullptr;
  if (FAILED(parent->CreateMemberObject(BString(name), child.GetAddressOf()))) return nullptr;
  return child;
}

// An OLE date of `reference`'s zone as UTC; the date itself without a zone or for UTC, NaN for a zone the
// platform does not know.
double ToUTC(double date, ICIMTimeReference* reference) {
  // NaN is the failure value here, so callers need to test only the final result.
  if (!std::isfinite(date)) return NAN;
  BString zone;
  if (!reference || FAILED(reference->get_TimeZone(zone.Out())) || zone.IsEmpty() || zone == L"UTC") return date;
  ComPtr<ITimeZoneFactory> zones = CreateTimeZoneInfo();
  ComPtr<ITimeZoneInfo> info;
  VARIANT_BOOL daylight = VARIANT_FALSE;
  // The result is not checked: if the getter fails without writing, the conversion runs with
  // daylight saving off.
  reference->get_RespectsDaylightSaving(&daylight);
  double utc = NAN;
  if (!zones || FAILED(zones->GetTimeZone(zone, info.GetAddressOf())) || !info ||
      FAILED(info->LocalToUTC(date, daylight, &utc)))
    return NAN;
  return utc;
}

// The JavaScript time of a CIM time instant in `reference`'s zone; none for a missing or unreadable time.
std::optional<double> JSTimeOf(ICIMTimeInstant* instant, ICIMTimeReference* reference) {
  double date = NAN;
  if (!instant || FAILED(instant->get_Time(&date))) return std::nullopt;
  // An OLE date of 25570.0 in UTC, 2 January 1970, gives 86400000. The finite test below also
  // covers a NaN from ToUTC, provided it stays non-finite through the conversion.
  const double js = ConvertToJStime(ToUTC(date, reference));
  if (!std::isfinite(js)) return std::nullopt;
  return js;
}

// Numbers keep 15 significant digits (the writer's precision counts digits, not decimals): millisecond times
// and intervals come out whole, without cut digits or a trailing ".0".
constexpr LONG kNumberDigits = 15;

// A missing time is written as an explicit null, so the key is present either way.
void AddTime(IJSONObject* target, const wchar_t* key, std::optional<double> time) {
  if (time)
    target->AddDoubleWithPrecision(BString(key), *time, kNumberDigits);
  else
    target->AddNull(BString(key));
}

// The null keeps the place of a missing time: in a two-thumb array the start stays first and the
// end second.
void AppendTime(IJSONArray* target, std::optional<double> time) {
  if (time)
    target->AddDoubleWithPrecision(*time, kNumberDigits);
  else
    target->AddNull();
}

// Both ends are read in the one zone that `reference` gives.
struct TimeEnds {
  ComPtr<ICIMTimeInstant> start, end;
  ComPtr<ICIMTimeReference> reference;
};

// False only for a null extent. An end that cannot be read stays null, which JSTimeOf later turns
// into no time.
bool ReadExtent(ICIMTimeExtent* extent, TimeEnds* ends) {
  if (!extent) return false;
  extent->get_StartTime(ends->start.GetAddressOf());
  extent->get_EndTime(ends->end.GetAddressOf());
  extent->get_TimeReference(ends->reference.GetAddressOf());
  return true;
}

// The zone an instant is given in, as a time reference; null without one.
ComPtr<ICIMTimeReference> InstantReference(ICIMTimeInstant* instant) {
  // The instant must not be null. Only the zone is set on the new reference; daylight saving keeps
  // the default of a newly created object.
  BString zone;
  if (instant->get_TimeZone(zone.Out()) != S_OK || zone.IsEmpty()) return nullptr;
  ComPtr<ICIMTimeReference> reference = CreateAs<ICIMTimeReference>(CLSID_CIMTimeReference);
  if (reference && FAILED(reference->put_TimeZone(zone.c_str()))) reference = nullptr;
  return reference;
}

// What the walk over the live layers found.
struct LayerFacts {
  // timeLayer and rangeLayer each need just one matching layer. interval, units, stops and
  // reference count only when stepsTaken is set, that is, when the named layer delivered its
  // steps.
  bool timeLayer = false;
  bool rangeLayer = false;
  bool stepsTaken = false;
  double interval = 0.0;
  LONG units = 0;
  std::vector<double> stops;
  // Kept apart from an empty `stops`: a layer that hands over an array, even one without elements,
  // is not treated as stepping by interval.
  bool hasStops = false;
  ComPtr<ICIMTimeReference> reference;
};

// A null and an empty BString count as the same, so a layer without an identifier matches settings
// without a layer URI.
bool SameLayerText(const BString& identifier, const BString& layerText) {
  if (identifier.IsEmpty() || layerText.IsEmpty()) return identifier.IsEmpty() && layerText.IsEmpty();
  return identifier == layerText.c_str();
}

// Takes over the SAFEARRAY from GetStepSettings and destroys it on every path, including the one
// where the call fails but still filled it. stepsTaken is set only on S_OK, so after a refusal the
// walk may still try a later layer.
void TakeSteps(IWebMapLiveLayer* live, LayerFacts* facts) {
  SAFEARRAY* stops = nullptr;
  if (live->GetStepSettings(&facts->interval, &facts->units, &stops) != S_OK) {
    if (stops) SafeArrayDestroy(stops);
    return;
  }
  facts->stepsTaken = true;
  if (stops) {
    facts->hasStops = true;
    double* data = nullptr;
    // The array is read as one dimension of doubles; its elements are copied before the data is
    // released and the array destroyed.
    const ULONG count = stops->rgsabound[0].cElements;
    if (SafeArrayAccessData(stops, reinterpret_cast<void**>(&data)) == S_OK) {
      facts->stops.assign(data, data + count);
      SafeArrayUnaccessData(stops);
    }
    SafeArrayDestroy(stops);
  }
  if (live->get_TimeReference(facts->reference.GetAddressOf()) != S_OK) facts->reference = nullptr;
}

// One pass over the definitions that asks each live layer only what is still open. Definitions
// without a live layer count for nothing.
LayerFacts WalkLayers(IArrayOfCIMDefinition* definitions, IUnknown* mapResolver, LONG mode, const BString& layerText) {
  LayerFacts facts;
  LONG count = 0;
  definitions->get_Count(&count);
  // With a layer URI the search goes on past the first time-enabled layer. If A and B are both
  // time-enabled and the URI names B, A sets timeLayer and B supplies the steps; with an empty URI
  // only A is compared.
  const bool wantsLayer = mode == kStopsFromLayer && !layerText.IsEmpty();
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    if (FAILED(definitions->get_Item(i, definition.GetAddressOf())) || !definition) continue;
    ComPtr<IWebMapLiveLayer> live = ResolveLiveLayer(mapResolver, definition.get());
    if (!live) continue;
    if (!facts.timeLayer || (wantsLayer && !facts.stepsTaken)) {
      VARIANT_BOOL enabled = VARIANT_FALSE;
      if (SUCCEEDED(live->get_TimeEnabled(&enabled)) && enabled) {
        facts.timeLayer = true;
        BString identifier;
        live->get_Identifier(identifier.Out());
        // Only a time-enabled layer can supply steps; a layer with the right URI but time switched
        // off is passed over.
        if (mode == kStopsFromLayer && !facts.stepsTaken && SameLayerText(identifier, layerText))
          TakeSteps(live.get(), &facts);
      }
    }
    if (!facts.rangeLayer) {
      VARIANT_BOOL hasRange = VARIANT_FALSE;
      if (SUCCEEDED(live->get_HasRange(&hasRange)) && hasRange) facts.rangeLayer = true;
    }
    // Ends the walk once nothing more can be learned. In layer mode without a match the list is
    // walked to its end.
    if (facts.timeLayer && facts.rangeLayer && (facts.stepsTaken || mode != kStopsFromLayer)) break;
  }
  return facts;
}

// Writes the full extent, the current thumbs and the stops, in that order, each only if its source
// exists. The display settings are needed for the thumb rate and the stops, but not for the two
// extents.
void WriteTimeSlider(IJSONObject* widgets, ICIMMap* map, const JSONObj& initialState, LONG mode,
                     ICIMSliderSettings* display, const LayerFacts& facts) {
  ComPtr<ICIMMapTimeProperties> time;
  if (map->get_MapTime(time.GetAddressOf()) != S_OK) time = nullptr;
  ComPtr<IJSONObject> properties;
  // Creates the timeSlider and its properties on first need and returns the same object
  // afterwards, so a map without time data or display settings gets no empty widget. It returns
  // null if creation fails, which is why its result is tested at each use.
  auto ensureProperties = [&]() -> IJSONObject* {
    if (!properties)
      if (ComPtr<IJSONObject> slider = MemberObject(widgets, WebMapConstants::c_timeSlider))
        properties = MemberObject(slider.get(), WebMapConstants::c_properties);
    return properties.get();
  };
  ComPtr<ICIMTimeExtent> full;
  TimeEnds ends;
  // ensureProperties stands last in the condition so that nothing is created when there is no full
  // extent.
  if (time && time->get_FullTimeExtent(full.GetAddressOf()) == S_OK && ReadExtent(full.get(), &ends) &&
      ensureProperties()) {
    AddTime(properties.get(), WebMapConstants::c_startTime, JSTimeOf(ends.start.get(), ends.reference.get()));
    AddTime(properties.get(), WebMapConstants::c_endTime, JSTimeOf(ends.end.get(), ends.reference.get()));
  }
  // The current time: an instant gives one thumb, an extent two.
  ComPtr<ICIMTimeValue> currentValue;
  // The outer optional says whether there is a current time at all; an inner empty one is a thumb
  // whose time could not be read and is written as null.
  std::optional<std::vector<std::optional<double>>> thumbs;
  if (time && time->get_CurrentTimeExtent(currentValue.GetAddressOf()) == S_OK && currentValue) {
    TimeEnds now;
    if (auto instant = Kesh::As<ICIMTimeInstant>(currentValue.get())) {
      thumbs = std::vector<std::optional<double>>{JSTimeOf(instant.get(), InstantReference(instant.get()).get())};
    } else if (ReadExtent(Kesh::As<ICIMTimeExtent>(currentValue.get()).get(), &now) && (now.start || now.end)) {
      // An extent with neither end is taken as no current time. With only a start the array is the
      // start and a null, and the thumb count is still 2.
      thumbs = std::vector<std::optional<double>>{JSTimeOf(now.start.get(), now.reference.get()),
                                                  JSTimeOf(now.end.get(), now.reference.get())};
    }
  }
  if (thumbs && ensureProperties()) {
    ComPtr<IJSONArray> extent = CreateJSONArray();
    if (extent) {
      for (const std::optional<double>& thumb : *thumbs) AppendTime(extent.get(), thumb);
      properties->AddArray(BString(WebMapConstants::c_currentTimeExtent), extent.get());
      properties->AddLong(BString(WebMapConstants::c_thumbCount), static_cast<LONG>(thumbs->size()));
      if (initialState) {
        // The old timeExtent is removed first so that the new one replaces it. This changes the
        // caller's initial state in place, giving it the same array as the slider.
        initialState.Get()->RemoveProperty(BString(WebMapConstants::c_timeExtent));
        initialState.Get()->AddArray(BString(WebMapConstants::c_timeExtent), extent.get());
      }
    }
  }
  // From here on the stop mode matters, and it comes from the display settings, so without them no
  // stops are written.
  if (!display || !ensureProperties()) return;
  double rate = 0.0;
  display->get_ThumbRate(&rate);
  // The rate is scaled by 1000, so 1.5 is written as 1500.
  if (std::isfinite(rate))
    properties->AddDoubleWithPrecision(BString(WebMapConstants::c_thumbMovingRate), rate * 1000.0, kNumberDigits);
  auto writeInterval = [&](double interval, const wchar_t* units) {
    ComPtr<IJSONObject> stopInterval = MemberObject(properties.get(), WebMapConstants::c_timeStopInterval);
    if (!stopInterval) return;
    stopInterval->AddDoubleWithPrecision(BString(WebMapConstants::c_interval), interval, kNumberDigits);
    stopInterval->AddString(BString(WebMapConstants::c_units), BString(units));
  };
  // In layer mode without steps taken, neither of the other branches matches and the slider goes
  // without stops.
  if (mode == kStopsFromLayer && facts.stepsTaken) {
    if (!facts.hasStops) {
      // A zero, negative or non-finite interval, or units of 0, leaves the stop interval out.
      if (facts.interval > 0.0 && std::isfinite(facts.interval) && facts.units != 0)
        writeInterval(facts.interval, Kesh::RendixTimeHelpers::ConvertTimeUnitsToXMLString(facts.units));
      return;
    }
    ComPtr<IJSONArray> stops = CreateJSONArray();
    LONG written = 0;
    // Unusable stops are dropped one by one, so of three stops with one NaN the other two are
    // written. If the array could not be created, `written` stays 0 and the null array is never
    // added.
    for (double stop : facts.stops) {
      if (std::isnan(stop)) continue;
      const double js = ConvertToJStime(ToUTC(stop, facts.reference.get()));
      if (!std::isfinite(js) || !stops) continue;
      stops->AddDoubleWithPrecision(js, kNumberDigits);
      ++written;
    }
    if (written > 0) properties->AddArray(BString(WebMapConstants::c_stops), stops.get());
  } else if (mode == kStopsByCount) {
    // Starts as NaN so that a getter that fails without writing a value leaves the count out.
    double stops = NAN;
    display->get_NumberOfStops(&stops);
    if (std::isfinite(stops))
      properties->AddDoubleWithPrecision(BString(WebMapConstants::c_numberOfStops), stops, kNumberDigits);
  } else if (mode == kStopsByInterval) {
    double interval = 0.0;
    LONG units = 0;
    display->get_StopInterval(&interval);
    display->get_TimeUnits(&units);
    // The text behind c_str() lives until this full expression ends, which covers the whole call
    // of writeInterval.
    if (std::isfinite(interval)) writeInterval(interval, JSONSerializerRendix::GetTimeUnitsName(units).c_str());
  }
}

// Needs the map's range slider settings as well as a layer with a range; without the settings no
// widget object is created.
void WriteRangeSlider(IJSONObject* widgets, ICIMMap* map, IArrayOfCIMDefinition* definitions) {
  ComPtr<ICIMSliderSettings> range;
  if (map->get_RangeSliderSettings(range.GetAddressOf()) != S_OK || !range) return;
  ComPtr<IJSONObject> slider = MemberObject(widgets, WebMapConstants::c_rangeSlider);
  if (!slider) return;
  BString activeRangeName;
  FindActiveRangeName(definitions, std::addressof(activeRangeName));
  // Written even when no layer names a range, then as an empty text and not as null.
  slider->AddString(BString(L"activeRangeName"), activeRangeName.IsEmpty() ? BString(L"") : activeRangeName);
  VARIANT_BOOL picker = VARIANT_FALSE;
  range->get_PickerInteraction(&picker);
  slider->AddString(BString(L"interactionMode"), BString(picker ? L"picker" : L"slider"));
  // Starting from the interval kind, a failed read of the kind leads to the interval branch.
  LONG kind = kStopsByInterval;
  range->get_StopKind(&kind);
  // A count of 4.9 is written as 4. The bound is tested before the cast because casting a double
  // that does not fit a LONG is undefined.
  if (kind == kStopsByCount) {
    double stops = NAN;
    range->get_NumberOfStops(&stops);
    // Truncated; a count that is no 32-bit number is left out.
    if (std::isfinite(stops) && std::fabs(stops) < 2147483648.0)
      slider->AddLong(BString(L"numberOfStops"), static_cast<LONG>(std::trunc(stops)));
  } else if (kind == kStopsByInterval) {
    double interval = NAN;
    range->get_StopInterval(&interval);
    if (std::isfinite(interval)) slider->AddDoubleWithPrecision(BString(L"stopInterval"), interval, kNumberDigits);
  }
}

// Written only when the map has facility properties, level properties and a floor filter. The
// first two are merely required to exist; the values all come from the filter.
void WriteFloorFilter(IJSONObject* widgets, ICIMMap* map) {
  ComPtr<ICIMFloorAwareMapProperties> settings;
  ComPtr<ICIMFacilityLayerProperties> facility;
  ComPtr<ICIMLevelLayerProperties> level;
  ComPtr<ICIMFloorFilter> filter;
  if (map->get_FloorAwareMapProperties(settings.GetAddressOf()) != S_OK || !settings ||
      settings->get_FacilityLayerProperties(facility.GetAddressOf()) != S_OK || !facility ||
      settings->get_LevelLayerProperties(level.GetAddressOf()) != S_OK || !level ||
      settings->get_FloorFilter(filter.GetAddressOf()) != S_OK || !filter)
    return;
  ComPtr<IJSONObject> target = MemberObject(widgets, WebMapConstants::c_floorFilter);
  if (!target) return;
  // Takes the getter as a member pointer so that each key stands beside its source. A getter that
  // fails without writing gives false.
  auto flag = [&](const wchar_t* key, HRESULT (ICIMFloorFilter::*get)(VARIANT_BOOL*)) {
    VARIANT_BOOL value = VARIANT_FALSE;
    (filter.get()->*get)(&value);
    target->AddBoolean(BString(key), value ? VARIANT_TRUE : VARIANT_FALSE);
  };
  // An empty value is written as an empty text, so once the target exists its set of keys does not
  // vary.
  auto text = [&](const wchar_t* key, HRESULT (ICIMFloorFilter::*get)(BSTR*)) {
    BString value;
    (filter.get()->*get)(value.Out());
    target->AddString(BString(key), value.IsEmpty() ? BString(L"") : value);
  };
  flag(L"enabled", &ICIMFloorFilter::get_Enabled);
  flag(L"longNames", &ICIMFloorFilter::get_LongNames);
  flag(L"minimized", &ICIMFloorFilter::get_Minimized);
  flag(L"pinnedLevels", &ICIMFloorFilter::get_PinnedLevels);
  text(L"site", &ICIMFloorFilter::get_Site);
  text(L"facility", &ICIMFloorFilter::get_Facility);
  text(L"level", &ICIMFloorFilter::get_Level);
}

// The range name a definition names: image service layers by their attribute table, else their own; feature
// layers by their feature table; tables and raster layers by their own.
BString RangeNameOf(ICIMDefinition* definition) {
  // The first interface that matches decides, since one object may support several. An image
  // service layer whose attribute table names no range yields an empty name; its own range name is
  // read only when there is no table.
  BString name;
  if (ComPtr<ICIMImageServiceLayerDefinition> image = Kesh::As<ICIMImageServiceLayerDefinition>(definition)) {
    ComPtr<ICIMDisplayTableDefinition> table;
    if (image->get_AttributeTable(table.GetAddressOf()) == S_OK && table)
      table->get_ActiveRangeName(name.Out());
    else
      image->get_ActiveRangeName(name.Out());
  } else if (ComPtr<ICIMFeatureLayerDefinition> feature = Kesh::As<ICIMFeatureLayerDefinition>(definition)) {
    ComPtr<ICIMDisplayTableDefinition> table;
    if (feature->get_FeatureTable(table.GetAddressOf()) == S_OK && table) table->get_ActiveRangeName(name.Out());
  } else if (ComPtr<ICIMDisplayTableDefinition> own = Kesh::As<ICIMDisplayTableDefinition>(definition)) {
    own->get_ActiveRangeName(name.Out());
  } else if (ComPtr<ICIMRasterLayerDefinition> raster = Kesh::As<ICIMRasterLayerDefinition>(definition)) {
    raster->get_ActiveRangeName(name.Out());
  }
  return name;
}

}  // namespace

// Finding no name is not an error: the result is then S_OK with an empty text. The first non-empty
// name in list order wins, so "", "Depth", "Height" gives "Depth".
HRESULT FindActiveRangeName(IArrayOfCIMDefinition* definitions, BString* activeRangeName) {
  if (!definitions || !activeRangeName) return E_POINTER;
  *activeRangeName = BString(L"");
  // Stays 0 if the count cannot be read, and the loop is then skipped.
  LONG count = 0;
  definitions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    if (FAILED(definitions->get_Item(i, definition.GetAddressOf())) || !definition) continue;
    BString name = RangeNameOf(definition.get());
    if (!name.IsEmpty()) {
      *activeRangeName = name;
      break;
    }
  }
  return S_OK;
}

// A null map gives an empty wrapper. Otherwise the widgets object comes back even when no widget
// was written, so a caller can receive an object without members.
JSONObj WriteWidgets(JSONWebConverter& /*converter*/, ICIMMapDefinition* map, IArrayOfCIMDefinition* definitions,
                     IUnknown* mapResolver, bool scene, const JSONObj& initialState) {
  if (!map) return {};
  ComPtr<IJSONObject> widgets = CreateJSONObject();
  ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(map);
  if (!widgets || !view) return JSONObj(widgets.get());
  // Both sliders depend on live layers, so they need the definitions and the resolver; the floor
  // filter below is written without them.
  if (definitions && mapResolver) {
    ComPtr<ICIMSliderSettings> display;
    if (view->get_TimeSliderSettings(display.GetAddressOf()) != S_OK) display = nullptr;
    // Without display settings this mode lets the walk stop as soon as a time layer and a range
    // layer are known, as no steps are wanted.
    LONG mode = kStopsByCount;
    BString layerText;
    if (display) {
      display->get_StopKind(&mode);
      if (mode == kStopsFromLayer) display->get_LayerURI(layerText.Out());
    }
    const LayerFacts facts = WalkLayers(definitions, mapResolver, mode, layerText);
    // A scene gets no time slider here, while the range slider and the floor filter are written
    // for maps and scenes alike.
    if (!scene && facts.timeLayer) WriteTimeSlider(widgets.get(), view.get(), initialState, mode, display.get(), facts);
    if (facts.rangeLayer) WriteRangeSlider(widgets.get(), view.get(), definitions);
  }
  WriteFloorFilter(widgets.get(), view.get());
  return JSONObj(widgets.get());
}

}  // namespace ovra
