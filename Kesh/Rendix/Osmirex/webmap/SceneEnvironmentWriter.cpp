/*
 * Writes the scene-only parts of a web scene from CIM objects: environment, ground and clipping
 * area. For lighting, a time is found first as an OLE date with a zone name. It is then turned to
 * universal time by that zone or else by the camera's longitude, and written as epoch milliseconds
 * with a display offset. The background and the ground surface share ConvertSceneColor, which
 * splits a colour into its components and a transparency. The writers return no error code: a
 * value that cannot be read gives a default or a left-out member.
 */
#include "webmap/SceneEnvironmentWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include <Formix/Geometry.h>
#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/TimeConversion.h>
#include <Qzbase/TimeObjects.h>
#include <Tabulon/JSONGeodatabaseNames.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/MapDocumentDefinitions.h"
#include "webmap/MapSpatialReference.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Lighting types: 0 sun by position, 1 at its own date and time, 2 fixed, 3 at the map's current time.
constexpr LONG kLightingOwnTime = 1;
// Also the type assumed when the illumination does not tell its source.
constexpr LONG kLightingMapTime = 3;

// The object is created inside the parent, so members added to the result belong to the parent's
// JSON. A null parent or a failed creation gives a null object, which callers must test before
// adding to it.
JSONObj MemberObject(const JSONObj& parent, const wchar_t* name) {
  ComPtr<IJSONObject> created;
  if (!parent || FAILED(parent.Get()->CreateMemberObject(BString(name), created.GetAddressOf())) || !created)
    return {};
  return JSONObj(created.get());
}

JSONArr MemberArray(const JSONObj& parent, const wchar_t* name) {
  ComPtr<IJSONArray> created;
  if (!parent || FAILED(parent.Get()->CreateMemberArray(BString(name), created.GetAddressOf())) || !created)
    return {};
  return JSONArr(created.get());
}

// A date-time: an OLE date and the name of the zone it is given in (empty: none).
struct ZonedTime {
  // NAN stands for "no date"; the isfinite tests further on rely on it.
  double date = NAN;
  std::wstring zone;
};

// An instant counts only with a finite date. A missing reference or zone is no failure: the zone
// stays empty and the longitude rule applies later.
std::optional<ZonedTime> TimeOfInstant(ICIMTimeInstant* instant, ICIMTimeReference* reference) {
  double date = NAN;
  if (!instant || instant->get_Time(&date) != S_OK || !std::isfinite(date)) return std::nullopt;
  ZonedTime time;
  time.date = date;
  BString zone;
  if (reference && reference->get_TimeZone(zone.Out()) == S_OK) time.zone = zone.str();
  return time;
}

std::optional<ZonedTime> TimeOfExtent(ICIMTimeExtent* extent, ICIMTimeReference* fallbackReference) {
  if (!extent) return std::nullopt;
  ComPtr<ICIMTimeReference> reference;
  // The extent's own time reference wins over the one passed in.
  if (extent->get_TimeReference(reference.GetAddressOf()) != S_OK || !reference) reference = fallbackReference;
  ComPtr<ICIMTimeInstant> start, end;
  // The end is used only when the start gives no usable time, so an extent from day 1 to day 5
  // stands for day 1.
  if (extent->get_StartTime(start.GetAddressOf()) == S_OK && start)
    if (auto time = TimeOfInstant(start.get(), reference.get())) return time;
  if (extent->get_EndTime(end.GetAddressOf()) == S_OK && end) return TimeOfInstant(end.get(), reference.get());
  return std::nullopt;
}

// The map's current time: the time value of its time settings, else the current extent of its map time.
std::optional<ZonedTime> MapCurrentTime(ICIMMap* map) {
  ComPtr<ICIMMapDefinition> definition = Kesh::As<ICIMMapDefinition>(map);
  ComPtr<ICIMTimeSettings> settings;
  ComPtr<ICIMTimeExtent> value;
  // No fallback reference is passed for this value, so its zone can come only from the extent
  // itself.
  if (definition && definition->get_TimeSettings(settings.GetAddressOf()) == S_OK && settings &&
      settings->get_TimeValue(value.GetAddressOf()) == S_OK && value)
    if (auto time = TimeOfExtent(value.get(), nullptr)) return time;
  ComPtr<ICIMMapTimeProperties> mapTime;
  ComPtr<ICIMTimeValue> current;
  ComPtr<ICIMTimeReference> reference;
  if (map->get_MapTime(mapTime.GetAddressOf()) != S_OK || !mapTime ||
      mapTime->get_CurrentTimeExtent(current.GetAddressOf()) != S_OK || !current)
    return std::nullopt;
  if (mapTime->get_TimeReference(reference.GetAddressOf()) != S_OK) reference = nullptr;
  // The current value may be a single instant or an extent. Any other kind becomes a null extent,
  // for which TimeOfExtent returns nothing.
  if (auto instant = Kesh::As<ICIMTimeInstant>(current.get())) return TimeOfInstant(instant.get(), reference.get());
  return TimeOfExtent(Kesh::As<ICIMTimeExtent>(current.get()).get(), reference.get());
}

// The sign is kept apart because whole hours cannot carry it: minus 30 minutes has 0 hours. The
// defaults mean no offset, and with `positive` false they give -0.0, which WriteLighting turns
// into 0.
struct UTCOffset {
  LONG hours = 0;
  LONG minutes = 0;
  bool positive = false;
};

// The zone's offset at the date, with the date turned to universal time; false for a zone that names none.
bool ZoneOffset(ZonedTime& time, UTCOffset& offset) {
  if (time.zone.empty()) return false;
  ComPtr<ITimeZoneFactory> zones = CreateTimeZoneInfo();
  ComPtr<ITimeZoneInfo> zone;
  if (!zones || FAILED(zones->GetTimeZone(BString(time.zone), zone.GetAddressOf())) || !zone) return false;
  double utc = NAN;
  LONG minutes = 0;
  if (FAILED(zone->LocalToUTC(time.date, VARIANT_TRUE, &utc)) || !std::isfinite(utc) ||
      FAILED(zone->GetUTCOffset(utc, VARIANT_TRUE, &minutes)))
    return false;
  // The date changes only after both conversions have succeeded. On false it is still local time,
  // so LongitudeOffset can shift it without shifting twice.
  time.date = utc;
  // Minus 210 minutes gives `positive` false, 3 hours and 30 minutes, and is later written as
  // -3.5.
  offset.positive = minutes >= 0;
  offset.hours = std::abs(minutes) / 60;
  offset.minutes = std::abs(minutes) % 60;
  return true;
}

// Without a zone the offset follows the camera's longitude, 4 minutes a degree, and the date is shifted
// back by it; zero and unshifted without a camera or when its position cannot be made geographic.
void LongitudeOffset(JSONWebConverter& converter, ICIMMap* map, ZonedTime& time, UTCOffset& offset) {
  ComPtr<ICIMCamera> camera;
  double x = NAN, y = NAN;
  // The early returns leave both `time` and `offset` untouched, so the date is then written as if
  // it were universal time.
  if (map->get_Camera(camera.GetAddressOf()) != S_OK || !camera || camera->get_X(&x) != S_OK ||
      camera->get_Y(&y) != S_OK || !std::isfinite(x) || !std::isfinite(y))
    return;
  ComPtr<ISpatialReference> source = ReadMapSpatialReference(converter, Kesh::As<ICIMMapDefinition>(map).get());
  ComPtr<ISpatialReferenceFactory2> factory = CreateSpatialReferenceFactory();
  ComPtr<ISpatialReference> wgs84;
  ComPtr<IPoint> point = CreatePoint();
  // The point must have its coordinates and the map's spatial reference before it can be
  // projected; 4326 is WGS 84, whose X is the longitude in degrees.
  if (!source || !factory || !point || FAILED(factory->CreateSpatialReference(4326, wgs84.GetAddressOf())) ||
      !wgs84 || FAILED(point->PutCoords(x, y)) || FAILED(point->putref_SpatialReference(source.get())) ||
      FAILED(point->Project(wgs84.get())))
    return;
  double longitude = NAN, latitude = NAN;
  if (FAILED(point->QueryCoords(&longitude, &latitude)) || !std::isfinite(longitude)) return;
  // Minutes from the prime meridian: longitude -22.5 gives -90, so 1 hour 30 minutes with
  // `positive` false.
  const double m = longitude / 180.0 * 720.0;
  const LONG a = static_cast<LONG>(std::fabs(m));
  offset.hours = a / 60;
  offset.minutes = a % 60;
  offset.positive = m >= 0;
  // West is negative, so the date moves forward: -90 minutes adds 0.0625 days. The shift uses the
  // unrounded minutes, while the offset holds whole ones.
  time.date -= m / (24.0 * 60.0);
}

// Halves round away from zero. An offset of 5 hours 45 minutes with one decimal goes from 5.75 to
// 57.5, then 58, and comes out as 5.8.
double RoundTo(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  // Beyond 2^52 a double has no fraction left to round.
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 4503599627370496.0) return value;
  return std::round(scaled) / scale;
}

void WriteLighting(JSONWebConverter& converter, ICIMMap* map, ICIMIllumination* lighting, const JSONObj& environment) {
  LONG type = kLightingMapTime;
  if (lighting->get_IlluminationSource(&type) != S_OK) type = kLightingMapTime;

  JSONObj lightingJSON;
  // Types 0 and 2 carry no date, so only the shadow flag is written for them. An unknown type
  // enters the block, finds no time and gets the default date.
  if (type != 0 && type != 2) {
    std::optional<ZonedTime> time;
    if (type == kLightingOwnTime) {
      ComPtr<ICIMTimeInstant> instant;
      double date = NAN;
      if (lighting->get_Time(instant.GetAddressOf()) == S_OK && instant && instant->get_Time(&date) == S_OK &&
          std::isfinite(date)) {
        BString zone;
        time = ZonedTime{date, lighting->get_TimeZone(zone.Out()) == S_OK ? zone.str() : std::wstring()};
      }
    } else if (type == kLightingMapTime) {
      time = MapCurrentTime(map);
    }
    lightingJSON = MemberObject(environment, WebMapConstants::c_lighting);
    if (!lightingJSON) return;
    // The default date is written without a display offset, because no zone or camera was
    // consulted for it.
    if (!time) {
      lightingJSON.Get()->AddDouble(BString(WebMapConstants::c_datetime), kDefaultSceneLightingEpochMs);
    } else {
      UTCOffset offset;
      // A zone the time library does not know falls back to the longitude rule.
      if (!ZoneOffset(*time, offset)) LongitudeOffset(converter, map, *time, offset);
      // Hours and minutes are magnitudes, so they are added first and the sign is applied to the
      // sum; the other way round, -3 hours 30 minutes would become -2.5.
      double hours = offset.hours;
      if (offset.minutes != 0) hours += offset.minutes / 60.0;
      if (!offset.positive) hours = -hours;
      const double epoch = std::isfinite(time->date) ? ConvertToJStime(time->date) : NAN;
      lightingJSON.Get()->AddDouble(BString(WebMapConstants::c_datetime),
                                    std::isfinite(epoch) ? RoundTo(epoch, 0) : kDefaultSceneLightingEpochMs);
      // "-0.0" is written as 0.
      lightingJSON.Get()->AddDouble(BString(WebMapConstants::c_displayUTCOffset), RoundTo(hours, 1) + 0.0);
    }
  }
  // Types 0 and 2 have no lighting object yet. For the others it exists and must not be created a
  // second time.
  if (!lightingJSON) lightingJSON = MemberObject(environment, WebMapConstants::c_lighting);
  if (!lightingJSON) return;
  VARIANT_BOOL shadows = VARIANT_FALSE;
  if (lighting->get_DirectShadows(&shadows) != S_OK) shadows = VARIANT_FALSE;
  lightingJSON.Get()->AddBoolean(BString(WebMapConstants::c_directShadows), shadows ? VARIANT_TRUE : VARIANT_FALSE);
}

// The first elevation surface decides. If it has no colour the result is null, and later surfaces
// are not asked.
ComPtr<ICIMColor> ElevationSurfaceColor(ICIMMapDocument* document) {
  ComPtr<IArrayOfCIMDefinition> definitions;
  LONG count = 0;
  if (!document || document->get_LayerDefinitions(definitions.GetAddressOf()) != S_OK || !definitions ||
      FAILED(definitions->get_Count(&count)))
    return nullptr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> item;
    if (FAILED(definitions->get_Item(i, item.GetAddressOf())) || !item) continue;
    ComPtr<ICIMElevationSurfaceLayerDefinition> surface = Kesh::As<ICIMElevationSurfaceLayerDefinition>(item.get());
    if (!surface) continue;
    ComPtr<ICIMColor> color;
    if (surface->get_BaseColor(color.GetAddressOf()) != S_OK) color = nullptr;
    return color;
  }
  return nullptr;
}

// `document` is not tested here. WriteSceneGround calls this only after ElevationSurfaceColor has
// returned a colour, which needs a document.
bool HasBasemapLayer(ICIMMapDocument* document, ICIMMapDefinition* map) {
  ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(map);
  ComPtr<IArrayOfCIMDefinition> definitions;
  SAFEARRAY* list = nullptr;
  if (!view || document->get_LayerDefinitions(definitions.GetAddressOf()) != S_OK || !definitions ||
      view->get_Layers(&list) != S_OK || !list)
    return false;
  const std::vector<std::wstring> uris = Kesh::TextsOf(list);
  bool found = false;
  Kesh::LayerUtil::ForEachLayer(uris, definitions.get(), true, [&](ICIMLayerDefinition* layer) {
    const LONG type = Kesh::LayerUtil::GetMapLayerType(layer);
    // `found` is set anew for each layer visited, so the callback asks to stop at the first match;
    // a later layer would otherwise overwrite it.
    found = type == 1 || type == 2;
    return !found;
  });
  return found;
}

}  // namespace

// Both outputs are optional and are written only when the result is true, so callers set their own
// defaults first.
bool ConvertSceneColor(JSONWebConverter& converter, ICIMColor* color, JSONArr* rgb, LONG* transparency) {
  ComPtr<IJSONArray> json;
  if (!color || FAILED(converter.ConvertCIMColorToJSON(color, json.GetAddressOf())) || !json) return false;
  JSONArr array(json.get());
  LONG alpha = 255;
  if (array.GetCount() > 3) {
    // Alpha is read before it is removed, because web colours here carry it apart as a
    // transparency percentage.
    alpha = array.GetLong(3).value_or(255);
    json->Remove(3);
  }
  // Keeps the percentage between 0 and 100: an alpha of 300 counts as 255 and gives 0.
  alpha = std::clamp<LONG>(alpha, 0, 255);
  if (rgb) *rgb = array;
  // Truncated as computed: alpha 204 gives 19.
  if (transparency) *transparency = static_cast<LONG>((1.0 - alpha / 255.0) * 100.0);
  return true;
}

JSONObj WriteSceneEnvironment(JSONWebConverter& converter, ICIMMap* map, bool full) {
  if (!map) return {};
  JSONObj environment(CreateJSONObject().get());
  ComPtr<ICIMIllumination> lighting;
  if (!environment || map->get_Illumination(lighting.GetAddressOf()) != S_OK || !lighting) return environment;
  WriteLighting(converter, map, lighting.get(), environment);
  // Slides end here, with at most the lighting member.
  if (!full) return environment;

  VARIANT_BOOL stars = VARIANT_FALSE;
  if (lighting->get_ShowStars(&stars) != S_OK) stars = VARIANT_FALSE;
  environment.Get()->AddBoolean(BString(L"starsEnabled"), stars ? VARIANT_TRUE : VARIANT_FALSE);
  // Stars and atmosphere are both written from the one ShowStars flag, so they cannot differ in
  // the output.
  environment.Get()->AddBoolean(BString(L"atmosphereEnabled"), stars ? VARIANT_TRUE : VARIANT_FALSE);

  ComPtr<ICIMMapDefinition> definition = Kesh::As<ICIMMapDefinition>(map);
  ComPtr<ICIMColor> background;
  JSONArr color;
  LONG transparency = 0;
  // The background is written only when the colour converts, so a failed conversion leaves no
  // half-filled member behind.
  if (definition && definition->get_BackgroundColor(background.GetAddressOf()) == S_OK && background &&
      ConvertSceneColor(converter, background.get(), &color, &transparency)) {
    if (JSONObj json = MemberObject(environment, L"background")) {
      json.AddProperty(L"type", L"color");
      json.AddProperty(L"color", color);
      json.Get()->AddLong(BString(L"transparency"), transparency);
    }
  }
  return environment;
}

void WriteSceneGround(JSONWebConverter& converter, ICIMMapDocument* document, const JSONObj& webScene,
                      std::vector<JSONObj> elevationLayers) {
  JSONObj ground = MemberObject(webScene, L"ground");
  if (!ground) return;
  // The web order is the reverse of the document order: sources A, B, C are written as C, B, A.
  // Null entries are skipped.
  if (const JSONArr layers = MemberArray(ground, L"layers"))
    for (auto it = elevationLayers.rbegin(); it != elevationLayers.rend(); ++it)
      if (*it) layers.Get()->AddObject(it->Get());

  ComPtr<ICIMMapDefinition> map = FirstMapDefinition(document);
  ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(map.get());
  // Navigation below the ground counts as allowed unless the map says otherwise, which gives
  // "none" instead of "stayAbove".
  VARIANT_BOOL underground = VARIANT_TRUE;
  if (!view || view->get_UndergroundNavigation(&underground) != S_OK) underground = VARIANT_TRUE;
  if (JSONObj constraint = MemberObject(ground, L"navigationConstraint"))
    constraint.AddProperty(L"type", underground ? L"none" : L"stayAbove");

  ComPtr<ICIMColor> color = ElevationSurfaceColor(document);
  JSONArr rgb;
  LONG transparency = 0;
  // Layers and the constraint are already in place here, so a missing or unconvertible colour
  // costs only the two members below.
  if (!color || !ConvertSceneColor(converter, color.get(), &rgb, &transparency)) return;
  // With a basemap layer in the map the transparency is left out, but the surface colour is still
  // written.
  if (!HasBasemapLayer(document, map.get())) ground.Get()->AddLong(BString(L"transparency"), transparency);
  ground.AddProperty(L"surfaceColor", rgb);
}

void WriteClippingArea(JSONWebConverter& converter, ICIMMapDefinition* map, const JSONObj& scene,
                       ISpatialReference* targetSpatialReference) {
  ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(map);
  VARIANT_BOOL clip = VARIANT_FALSE;
  BString text;
  if (!view || !scene || view->get_Clip(&clip) != S_OK || !clip || view->get_ClippingGeometry(text.Out()) != S_OK ||
      text.IsEmpty())
    return;
  const JSONObj area = MemberObject(scene, L"clippingArea");
  if (!area) return;
  // Written before the geometry is read, so each return below leaves an area with "clip" alone.
  area.Get()->AddBoolean(BString(L"clip"), VARIANT_TRUE);

  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  ComPtr<IGeometry> geometry;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (!geometries || FAILED(geometries->ReadGeometryText(text, geometry.GetAddressOf())) || !geometry) return;
  // Without a target the geometry is written in the spatial reference it came with.
  if (targetSpatialReference) {
    ComPtr<ISpatialReference> own;
    if (geometry->get_SpatialReference(own.GetAddressOf()) != S_OK || !own) {
      // A geometry without a spatial reference is taken to be in the scene's.
      if (FAILED(geometry->putref_SpatialReference(targetSpatialReference))) return;
    } else if (FAILED(geometry->Project(targetSpatialReference))) {
      return;
    }
  }
  // Tested after the projection, so a geometry that the projection leaves empty is also not
  // written.
  if (FAILED(geometry->get_IsEmpty(&empty)) || empty) return;
  // Full precision: the area bounds what the viewer draws.
  ComPtr<IJSONObject> json;
  if (SUCCEEDED(geometries->QueryJSONGeometry(geometry.get(), -1, json.GetAddressOf())) && json)
    area.Get()->AddObject(BString(JSONGeodatabaseNames::gGeometryName), json.get());
}

}  // namespace ovra
