// The scene environment (lighting date, UTC offset, shadows, stars, background), the ground and the
// clipping area written from small CIM maps.
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <ogr_api.h>

#include <Mervel/WebMapConstants.h>

#include "SceneExportTestSupport.h"
#include "WebMapTestSupport.h"
#include "webmap/SceneEnvironmentWriter.h"

namespace {

namespace WebMapConstants = Kesh::WebMapConstants;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using namespace sceneexporttest;
using webmaptest::Converter;

// 1 July 2019, 12:00 UTC.
constexpr double kJuly2019 = 1561982400000.0;
// Milliseconds, the unit of the dates in the JSON, so the cases can state their shifts in minutes.
constexpr double kMinute = 60000.0;

// One row of input and expected output. A null type or zone leaves that property unset on the
// light, which is not the same as setting it to 0 or to an empty text.
struct LightingCase {
  const char* name;
  std::optional<LONG> type;
  bool withTime;
  const wchar_t* zone;
  double cameraLongitude;
  std::optional<double> datetime;  // expected; nullopt: no key
  std::optional<double> offset;    // expected; nullopt: no key
};

class SceneLighting : public ::testing::TestWithParam<LightingCase> {};

// Builds a map with one light and one camera, writes its environment and compares date and offset.
// The camera matters because its longitude supplies the offset when no usable zone is named, at
// four minutes per degree.
TEST_P(SceneLighting, WritesDateOffsetAndShadows) {
  const LightingCase& c = GetParam();
  Converter converter;
  ComPtr<ICIMMapDefinition> map = NewMap();
  ComPtr<ICIMIllumination> lighting = ovra::CreateAs<ICIMIllumination>(CLSID_CIMIllumination);
  // Skipped for the case without a type, since even a 0 would select a kind of light.
  if (c.type) lighting->put_IlluminationSource(*c.type);
  lighting->put_DirectShadows(VARIANT_TRUE);
  // The time instant has no zone of its own here; the zone under test is put on the light further
  // down.
  if (c.withTime) {
    ComPtr<ICIMTimeInstant> time = ovra::CreateAs<ICIMTimeInstant>(CLSID_CIMTimeInstant);
    time->put_Time(OleDate(kJuly2019));
    lighting->putref_Time(time.get());
  }
  if (c.zone) lighting->put_TimeZone(c.zone);
  ViewOf(map.get())->putref_Illumination(lighting.get());
  ViewOf(map.get())->putref_Camera(NewCamera(c.cameraLongitude, 10, 1000, 0, -90).get());

  // The last argument asks for the lighting alone, without the other members of a full
  // environment. The checks at the end rely on it.
  const JSONObj environment = ovra::WriteSceneEnvironment(*converter.object, ViewOf(map.get()).get(), false);
  const JSONObj json = environment.GetChild(WebMapConstants::c_lighting);
  ASSERT_TRUE(json) << environment.ToJSONString().ToUtf8();
  EXPECT_EQ(json.GetBool(WebMapConstants::c_directShadows), VARIANT_TRUE);
  const std::optional<double> datetime = json.GetDouble(WebMapConstants::c_datetime);
  const std::optional<double> offset = json.GetDouble(WebMapConstants::c_displayUTCOffset);
  // Presence is compared first and with an assertion, so the optionals are dereferenced only when
  // both hold a value.
  ASSERT_EQ(datetime.has_value(), c.datetime.has_value()) << json.ToJSONString().ToUtf8();
  if (c.datetime) {
    // One millisecond of slack, because the date has passed through an OLE date, a floating-point
    // count of days.
    EXPECT_NEAR(*datetime, *c.datetime, 1.0);
  }
  ASSERT_EQ(offset.has_value(), c.offset.has_value()) << json.ToJSONString().ToUtf8();
  if (c.offset) {
    EXPECT_DOUBLE_EQ(*offset, *c.offset);
  }
  // Slides carry the lighting only.
  EXPECT_FALSE(environment.GetBool(L"starsEnabled"));
  EXPECT_FALSE(environment.GetBool(L"atmosphereEnabled"));
  EXPECT_TRUE(environment.GetChild(L"background").IsEmpty());
}

// The rows are filled by position: name, type, whether a time is set, zone, camera longitude,
// expected date, expected offset. The lambda makes the name part of the test's name, so names must
// be unique and hold no spaces or punctuation. In the rows with a usable zone the longitude of 100
// would give 400 minutes, which shows that the zone takes precedence.
INSTANTIATE_TEST_SUITE_P(
    Types, SceneLighting,
    ::testing::Values(
        // 15.5 degrees east: 62 minutes, written as 1.0; the date goes back by 62 minutes.
        LightingCase{"OwnTimeEast", 1, true, nullptr, 15.5, kJuly2019 - 62 * kMinute, 1.0},
        // 7.5 degrees west: -30 minutes, -0.5; the date goes forward by 30 minutes.
        LightingCase{"OwnTimeWest", 1, true, nullptr, -7.5, kJuly2019 + 30 * kMinute, -0.5},
        // On the date line: 12 hours.
        LightingCase{"OwnTimeDateLine", 1, true, nullptr, 180.0, kJuly2019 - 720 * kMinute, 12.0},
        // A named zone: the time is local there, turned to universal time with the zone's offset.
        LightingCase{"OwnTimeZone", 1, true, L"Europe/Berlin", 100.0, kJuly2019 - 120 * kMinute, 2.0},
        LightingCase{"OwnTimeUTC", 1, true, L"UTC", 100.0, kJuly2019, 0.0},
        // A zone name no zone answers falls back to the longitude.
        LightingCase{"UnknownZone", 1, true, L"Nowhere/Atlantis", -7.5, kJuly2019 + 30 * kMinute, -0.5},
        LightingCase{"OwnTypeWithoutTime", 1, false, nullptr, 15.5, ovra::kDefaultSceneLightingEpochMs,
                     std::nullopt},
        LightingCase{"SunByPosition", 0, true, nullptr, 15.5, std::nullopt, std::nullopt},
        LightingCase{"Fixed", 2, true, nullptr, 15.5, std::nullopt, std::nullopt},
        LightingCase{"UnknownType", 5, true, nullptr, 15.5, ovra::kDefaultSceneLightingEpochMs, std::nullopt},
        // Unset counts as the map's time; this map has none.
        LightingCase{"UnsetWithoutMapTime", std::nullopt, true, nullptr, 15.5, ovra::kDefaultSceneLightingEpochMs,
                     std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Kind 3 takes its date from the map's time settings and not from the light. The start time gives
// the date, and the zone of the time reference gives the offset; with UTC the date stays as it is
// and the offset is 0.
TEST(SceneEnvironment, MapTimeGivesTheDateOfTheTimeSettings) {
  Converter converter;
  ComPtr<ICIMMapDefinition> map = NewMap();
  ComPtr<ICIMIllumination> lighting = ovra::CreateAs<ICIMIllumination>(CLSID_CIMIllumination);
  lighting->put_IlluminationSource(3);
  ViewOf(map.get())->putref_Illumination(lighting.get());
  ComPtr<ICIMTimeSettings> settings = ovra::CreateAs<ICIMTimeSettings>(CLSID_CIMTimeSettings);
  ComPtr<ICIMTimeExtent> value = ovra::CreateAs<ICIMTimeExtent>(CLSID_CIMTimeExtent);
  ComPtr<ICIMTimeInstant> start = ovra::CreateAs<ICIMTimeInstant>(CLSID_CIMTimeInstant);
  ComPtr<ICIMTimeReference> reference = ovra::CreateAs<ICIMTimeReference>(CLSID_CIMTimeReference);
  start->put_Time(OleDate(kJuly2019));
  reference->put_TimeZone(L"UTC");
  // Start time and time reference both hang on the extent, which in turn is the value of the
  // settings. The writer needs this whole chain to find a date.
  value->putref_StartTime(start.get());
  value->putref_TimeReference(reference.get());
  settings->putref_TimeValue(value.get());
  map->putref_TimeSettings(settings.get());

  const JSONObj json =
      ovra::WriteSceneEnvironment(*converter.object, ViewOf(map.get()).get(), false).GetChild(WebMapConstants::c_lighting);
  EXPECT_NEAR(json.GetDouble(WebMapConstants::c_datetime).value_or(0), kJuly2019, 1.0);
  EXPECT_EQ(json.GetDouble(WebMapConstants::c_displayUTCOffset), 0.0);
  // The light's shadows were never set, yet the key is written, as false.
  EXPECT_EQ(json.GetBool(WebMapConstants::c_directShadows), VARIANT_FALSE);
}

TEST(SceneEnvironment, FullEnvironmentHasStarsAtmosphereAndBackground) {
  Converter converter;
  ComPtr<ICIMMapDefinition> map = NewMap();
  ComPtr<ICIMIllumination> lighting = ovra::CreateAs<ICIMIllumination>(CLSID_CIMIllumination);
  // Kind 0 writes no date, so the lighting object is expected here even though it has neither date
  // nor offset.
  lighting->put_IlluminationSource(0);
  lighting->put_ShowStars(VARIANT_TRUE);
  ViewOf(map.get())->putref_Illumination(lighting.get());
  map->putref_BackgroundColor(NewColor(10, 20, 40, 128).get());

  const JSONObj environment = ovra::WriteSceneEnvironment(*converter.object, ViewOf(map.get()).get(), true);
  EXPECT_EQ(environment.GetBool(L"starsEnabled"), VARIANT_TRUE);
  EXPECT_EQ(environment.GetBool(L"atmosphereEnabled"), VARIANT_TRUE);
  const JSONObj background = environment.GetChild(L"background");
  EXPECT_EQ(background.GetString(L"type").str(), L"color");
  // The colour array has three numbers only. The alpha of 128 goes into a transparency in percent:
  // (255 - 128) / 255 is 49.8, written as 49.
  EXPECT_EQ(background.GetArray(L"color").GetCount(), 3);
  EXPECT_EQ(background.GetLong(L"transparency"), 49);
  // Position 1 is right behind the opening brace, so lighting must be the first member of the
  // environment.
  EXPECT_EQ(environment.ToJSONString().ToUtf8().find("\"lighting\""), 1u);
}

// Null input gives a null object, while a map without a light gives a real object with no members.
// The background colour is set here to show that it is not written without a light, even when the
// full environment is asked for.
TEST(SceneEnvironment, NullMapAndMapWithoutLighting) {
  Converter converter;
  EXPECT_FALSE(ovra::WriteSceneEnvironment(*converter.object, nullptr, true));
  ComPtr<ICIMMapDefinition> map = NewMap();
  map->putref_BackgroundColor(NewColor(10, 20, 40, 255).get());
  const JSONObj environment = ovra::WriteSceneEnvironment(*converter.object, ViewOf(map.get()).get(), true);
  ASSERT_TRUE(environment);
  EXPECT_EQ(environment.GetMemberCount(), 0);
}

TEST(SceneColor, AlphaBecomesTransparency) {
  Converter converter;
  // Alpha runs from 0 to 255 and transparency from 0 to 100 the other way round. Fractions are cut
  // and not rounded, so 128 gives 49. For 204 the expected figure is 19, so a calculation that
  // arrives at an even 20 fails here.
  for (const auto& [alpha, transparency] : {std::pair{255, 0}, {0, 100}, {128, 49}, {204, 19}}) {
    JSONArr rgb;
    LONG percent = -1;
    ASSERT_TRUE(ovra::ConvertSceneColor(*converter.object, NewColor(1, 2, 3, alpha).get(), &rgb, &percent));
    EXPECT_EQ(percent, transparency) << alpha;
    EXPECT_EQ(rgb.GetCount(), 3);
  }
  // A null colour is refused with false, and the two output pointers may then be null as well.
  EXPECT_FALSE(ovra::ConvertSceneColor(*converter.object, nullptr, nullptr, nullptr));
}

JSONObj NewScene() { return JSONObj(ovra::CreateJSONObject().get()); }

// The URI is set so that the surface can be told from other definitions of the document. Without a
// colour the base colour stays unset.
ComPtr<ICIMLayerDefinition> NewSurface(ICIMColor* color) {
  ComPtr<ICIMLayerDefinition> surface = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMElevationSurfaceLayer);
  surface->put_URI(L"CIMPATH=surface.json");
  if (color) Kesh::As<ICIMElevationSurfaceLayerDefinition>(surface.get())->putref_BaseColor(color);
  return surface;
}

// The objects hold nothing but an id, which is enough to follow their order: a, b, c go in and c,
// b, a must come out. The document has no surface, so neither a colour nor a transparency may
// appear.
TEST(SceneGround, LayersLastToFirstAndNavigation) {
  Converter converter;
  ComPtr<ICIMMapDefinition> map = NewMap();
  ComPtr<ICIMMapDocument> document = NewDocument(map.get(), {});
  std::vector<JSONObj> layers;
  for (const wchar_t* id : {L"a", L"b", L"c"}) {
    layers.emplace_back(ovra::CreateJSONObject().get());
    layers.back().AddProperty(L"id", id);
  }
  JSONObj scene = NewScene();
  ovra::WriteSceneGround(*converter.object, document.get(), scene, layers);
  const JSONObj ground = scene.GetChild(L"ground");
  const JSONArr written = ground.GetArray(L"layers");
  ASSERT_EQ(written.GetCount(), 3);
  EXPECT_EQ(written.GetObj(0).GetString(L"id").str(), L"c");
  EXPECT_EQ(written.GetObj(2).GetString(L"id").str(), L"a");
  // Unset counts as allowed underground: no constraint.
  EXPECT_EQ(ground.GetChild(L"navigationConstraint").GetString(L"type").str(), L"none");
  EXPECT_FALSE(ground.GetLong(L"transparency"));
  EXPECT_FALSE(ground.GetArray(L"surfaceColor"));

  // Only an explicit false forbids going underground and writes stayAbove. An empty list of layers
  // still gives a layers array, with no elements.
  ViewOf(map.get())->put_UndergroundNavigation(VARIANT_FALSE);
  JSONObj again = NewScene();
  ovra::WriteSceneGround(*converter.object, document.get(), again, {});
  EXPECT_EQ(again.GetChild(L"ground").GetChild(L"navigationConstraint").GetString(L"type").str(), L"stayAbove");
  EXPECT_EQ(again.GetChild(L"ground").GetArray(L"layers").GetCount(), 0);
}

// The layer that differs between the passes sits inside a group, and the map lists only the group.
// The writer therefore has to look into groups to notice it.
TEST(SceneGround, TransparencyOnlyWithoutBasemapLayers) {
  Converter converter;
  for (const bool withBasemap : {false, true}) {
    SCOPED_TRACE(withBasemap);
    ComPtr<ICIMMapDefinition> map = NewMap();
    ComPtr<ICIMLayerDefinition> group = NewGroup(L"CIMPATH=group.json", {L"CIMPATH=inner.json"});
    ComPtr<ICIMLayerDefinition> inner = NewLayer(L"CIMPATH=inner.json", true, withBasemap ? 1 : 0);
    PutMapLayers(map.get(), {L"CIMPATH=group.json"});
    ComPtr<ICIMMapDocument> document =
        NewDocument(map.get(), {group, inner, NewSurface(NewColor(180, 170, 150, 128).get())});
    JSONObj scene = NewScene();
    ovra::WriteSceneGround(*converter.object, document.get(), scene, {});
    const JSONObj ground = scene.GetChild(L"ground");
    // The transparency is left out when a basemap layer is found. The surface colour is written in
    // both passes, so only the one key depends on the basemap.
    EXPECT_EQ(ground.GetLong(L"transparency").has_value(), !withBasemap);
    if (!withBasemap) {
      EXPECT_EQ(ground.GetLong(L"transparency"), 49);
    }
    ASSERT_EQ(ground.GetArray(L"surfaceColor").GetCount(), 3);
    EXPECT_EQ(ground.GetArray(L"surfaceColor").GetLong(0), 180);
  }
}

// Whether the geometry JSON, read by OGR, covers the same area as the WKT.
bool SameShape(const JSONObj& geometry, const char* wkt) {
  // Gives null for JSON that OGR cannot read, and the comparison then counts as a mismatch instead
  // of failing on a null handle.
  OGRGeometryH written = OGR_G_CreateGeometryFromEsriJson(geometry.ToJSONString().ToUtf8().c_str());
  OGRGeometryH expected = nullptr;
  // OGR moves the pointer it is given past the text it has read, so it gets the address of a local
  // pointer. No spatial reference is passed: coordinates are compared, not their systems.
  char* text = const_cast<char*>(wkt);
  OGR_G_CreateFromWkt(&text, nullptr, &expected);
  // Topologically equal (GEOS): each within the other, whatever the ring's start and direction.
  const bool same = written && expected && OGR_G_Within(written, expected) && OGR_G_Within(expected, written);
  // The handles belong to the caller and have to be destroyed here, after the comparison is done.
  // Either may be null when its input could not be read.
  if (written) OGR_G_DestroyGeometry(written);
  if (expected) OGR_G_DestroyGeometry(expected);
  return same;
}

// One map is changed step by step and written to a new scene each time, so the order of the steps
// matters: first clipping off, then on, then other shapes and another target reference.
TEST(SceneClipping, WrittenOnlyWhenClippingIsOn) {
  Converter converter;
  ComPtr<ISpatialReference> wgs84;
  converter->GeometryConverter()->ReadSpatialReferenceText(BString(L"{\"wkid\":4326}"), wgs84.GetAddressOf());
  ComPtr<ISpatialReference> mercator;
  converter->GeometryConverter()->ReadSpatialReferenceText(BString(L"{\"wkid\":3857}"), mercator.GetAddressOf());
  ComPtr<ICIMMapDefinition> map = NewMap();
  ViewOf(map.get())->put_ClippingGeometry(
      L"{\"rings\":[[[-12,34],[-12,62],[30,62],[30,34],[-12,34]]],\"spatialReference\":{\"wkid\":4326}}");

  // The geometry is already in place while clipping is off, so its presence alone must not produce
  // a clippingArea.
  JSONObj off = NewScene();
  ovra::WriteClippingArea(*converter.object, map.get(), off, wgs84.get());
  EXPECT_TRUE(off.GetChild(L"clippingArea").IsEmpty());

  ViewOf(map.get())->put_Clip(VARIANT_TRUE);
  JSONObj same = NewScene();
  // The target reference is that of the geometry, so the coordinates must come back unchanged.
  // They are compared as a shape, which leaves the writer free to start the ring at another
  // corner.
  ovra::WriteClippingArea(*converter.object, map.get(), same, wgs84.get());
  const JSONObj area = same.GetChild(L"clippingArea");
  EXPECT_EQ(area.GetBool(L"clip"), VARIANT_TRUE);
  EXPECT_TRUE(SameShape(area.GetChild(L"geometry"), "POLYGON ((-12 34,-12 62,30 62,30 34,-12 34))"));

  // A triangle stays a triangle, not its extent.
  ViewOf(map.get())->put_ClippingGeometry(
      L"{\"rings\":[[[0,0],[0,10],[10,0],[0,0]]],\"spatialReference\":{\"wkid\":4326}}");
  JSONObj triangle = NewScene();
  ovra::WriteClippingArea(*converter.object, map.get(), triangle, wgs84.get());
  EXPECT_TRUE(SameShape(triangle.GetChild(L"clippingArea").GetChild(L"geometry"), "POLYGON ((0 0,0 10,10 0,0 0))"))
      << triangle.ToJSONString().ToUtf8();
  // Puts the rectangle back, since the projection below expects its western edge at 12 degrees
  // west.
  ViewOf(map.get())->put_ClippingGeometry(
      L"{\"rings\":[[[-12,34],[-12,62],[30,62],[30,34],[-12,34]]],\"spatialReference\":{\"wkid\":4326}}");

  JSONObj projected = NewScene();
  ovra::WriteClippingArea(*converter.object, map.get(), projected, mercator.get());
  const JSONObj geometry = projected.GetChild(L"clippingArea").GetChild(L"geometry");
  EXPECT_EQ(geometry.GetChild(L"spatialReference").GetLong(L"wkid"), 3857);
  // Twelve degrees west is -12 * 111319.49 = -1335833.9 metres in 3857. Only the whole part is
  // searched for, so the number of decimals written does not matter.
  EXPECT_TRUE(geometry.ToJSONString().ToUtf8().find("-1335833") != std::string::npos) << geometry.ToJSONString().ToUtf8();

  // A geometry that cannot be projected leaves "clip" alone.
  ViewOf(map.get())->put_ClippingGeometry(
      L"{\"rings\":[[[-12,34],[-12,95],[30,95],[30,34],[-12,34]]],\"spatialReference\":{\"wkid\":4326}}");
  // Latitude 95 lies beyond the pole and has no place in 3857. Only the clip flag is checked for
  // this scene, which must still say that clipping is on.
  JSONObj failed = NewScene();
  ovra::WriteClippingArea(*converter.object, map.get(), failed, mercator.get());
  EXPECT_EQ(failed.GetChild(L"clippingArea").GetBool(L"clip"), VARIANT_TRUE);
}

}  // namespace
