/*
 * Checks how the camera, ground and lighting of a web scene's JSON are read into CIM objects. The
 * camera and lighting tests parse a short JSON text, pass it to the reader and compare what the
 * returned object's getters give. The ground tests go through GroundFixture, which holds a
 * temporary folder, a converter and a map. Its Read leaves an elevation surface and its source
 * layers among the converter's document definitions, where the helpers find them again, the
 * surface first and the sources after it. One test fixture also runs a local web server, because
 * service sources are contacted while the ground is read.
 */
#include <cmath>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include <Mervel/MapAndSceneUtil.h>

#include "LocalSiteTest.h"
#include "SceneViewTestSupport.h"
#include "webmap/SceneCameraGroundLighting.h"

namespace {

namespace fs = std::filesystem;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using namespace webmaptest;

ComPtr<ISpatialReference> SpatialReference(LONG code) {
  ComPtr<ISpatialReference> sr;
  ovra::CreateSpatialReferenceFactory()->CreateSpatialReference(code, sr.GetAddressOf());
  return sr;
}

// Any result other than S_OK, S_FALSE included, becomes nullopt. The tests can so tell a property
// that was never set from one that was set to 0, which matters for heading, tilt and roll.
std::optional<double> Get(ICIMCamera* camera, HRESULT (ICIMCamera::*get)(double*)) {
  double value = 0;
  if ((camera->*get)(&value) != S_OK) return std::nullopt;
  return value;
}

// Heading h becomes 360 - h from 180 on and -h below; a camera without heading looks north (0, not
// the 1 of a -1 sentinel turned into a heading); tilt t becomes t - 90.
TEST(SceneCamera, HeadingTiltAndPosition) {
  Converter converter;
  struct Case {
    const wchar_t* extra;
    std::optional<double> heading, tilt;
  } cases[] = {
      {LR"(,"heading":270,"tilt":60)", 90.0, -30.0},
      {LR"(,"heading":90,"tilt":0)", -90.0, -90.0},
      {LR"(,"heading":180,"tilt":90)", 180.0, 0.0},
      {LR"(,"heading":0)", 0.0, std::nullopt},
      {LR"(,"heading":-1)", 1.0, std::nullopt},
      {L"", 0.0, std::nullopt},
  };
  // Each extra text starts with its own comma and goes between the position and the closing brace.
  // With the first case the reader gets {"position":{"x":1,"y":2,"z":3},"heading":270,"tilt":60},
  // and with the empty one only the position.
  for (const Case& c : cases) {
    auto json = ParseObject((std::wstring(LR"({"position":{"x":1,"y":2,"z":3})") + c.extra + L"}").c_str());
    // Neither the position nor the caller names a spatial reference here, so the coordinates have
    // to come through unchanged.
    ComPtr<ICIMCamera> camera = ovra::ReadSceneCamera(*converter.object, JSONObj(json.get()), nullptr);
    ASSERT_TRUE(camera) << ole::ToUtf8(c.extra);
    EXPECT_EQ(Get(camera.get(), &ICIMCamera::get_X), 1.0);
    EXPECT_EQ(Get(camera.get(), &ICIMCamera::get_Y), 2.0);
    EXPECT_EQ(Get(camera.get(), &ICIMCamera::get_Z), 3.0);
    EXPECT_EQ(Get(camera.get(), &ICIMCamera::get_Heading), c.heading) << ole::ToUtf8(c.extra);
    EXPECT_EQ(Get(camera.get(), &ICIMCamera::get_Tilt), c.tilt) << ole::ToUtf8(c.extra);
    // Roll is expected as a set 0 and scale as unset in every case, whether or not the JSON has a
    // heading or a tilt.
    EXPECT_EQ(Get(camera.get(), &ICIMCamera::get_Roll), 0.0);
    EXPECT_EQ(Get(camera.get(), &ICIMCamera::get_Scale), std::nullopt);
  }
}

// No camera without a whole, finite position; a position in another spatial reference is projected
// in X and Y only, and one that projects to no finite point gives no camera.
TEST(SceneCamera, MissingAndProjectedPositions) {
  Converter converter;
  ComPtr<ISpatialReference> mercator = SpatialReference(3857);
  // In turn: no position, an empty one, one without z, one whose x is a text and not a number, and
  // one with numbers in all three places that are far too large to be degrees and have no image in
  // 3857.
  const wchar_t* none[] = {
      L"{}",
      LR"({"position":{}})",
      LR"({"position":{"x":1,"y":2}})",
      LR"({"position":{"x":"1","y":2,"z":3}})",
      LR"({"position":{"x":1e308,"y":1e308,"z":3,"spatialReference":{"wkid":4326}}})",
  };
  for (const wchar_t* text : none)
    EXPECT_FALSE(ovra::ReadSceneCamera(*converter.object, JSONObj(ParseObject(text).get()), mercator.get()))
        << ole::ToUtf8(text);

  // Ten degrees east on the 3857 sphere is 6378137 * 10 * pi / 180 = 1113194.9079 metres, and the
  // equator stays at y = 0. The height of 500 is compared exactly, because it must not pass
  // through the projection.
  auto json = ParseObject(LR"({"position":{"x":10,"y":0,"z":500,"spatialReference":{"wkid":4326}},"heading":10})");
  ComPtr<ICIMCamera> camera = ovra::ReadSceneCamera(*converter.object, JSONObj(json.get()), mercator.get());
  ASSERT_TRUE(camera);
  EXPECT_NEAR(*Get(camera.get(), &ICIMCamera::get_X), 1113194.9079, 1e-3);
  EXPECT_NEAR(*Get(camera.get(), &ICIMCamera::get_Y), 0.0, 1e-6);
  EXPECT_EQ(Get(camera.get(), &ICIMCamera::get_Z), 500.0);

  // The same spatial reference: nothing is projected.
  camera = ovra::ReadSceneCamera(*converter.object, JSONObj(json.get()), SpatialReference(4326).get());
  ASSERT_TRUE(camera);
  EXPECT_EQ(Get(camera.get(), &ICIMCamera::get_X), 10.0);
}

// A base folder with data/terrain.tpk and a tile package beside it.
struct GroundFixture {
  // Writes files with dummy content, so the tests on tile packages depend on path, extension and
  // existence and not on a readable package. The file outside.tpk lies one level above the base
  // folder, which lets "file:../outside.tpk" name a file that does exist.
  GroundFixture() {
    fs::create_directories(root / "base/data");
    std::ofstream(root / "base/data/terrain.tpk") << "tpk";
    std::ofstream(root / "base/data/terrain.txt") << "txt";
    std::ofstream(root / "outside.tpk") << "tpk";
    // The base ends in a slash so that it names the folder itself. Relative paths such as
    // data/terrain.tpk then start inside base and not beside it.
    SetBaseUri(converter, ole::FromUtf8((root / "base").string() + "/"));
    map = NewCurrentMap(converter);
  }
  // Copies the converter's definitions in document order. The tests rely on that order: index 0 is
  // the surface and the source layers follow from index 1.
  std::vector<ComPtr<ICIMLayerDefinition>> DocumentLayers() {
    std::vector<ComPtr<ICIMLayerDefinition>> layers;
    ComPtr<IArrayOfCIMDefinition> definitions = converter->GetDocumentDefinitions();
    LONG count = 0;
    definitions->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMDefinition> definition;
      definitions->get_Item(i, definition.GetAddressOf());
      layers.push_back(definition.As<ICIMLayerDefinition>());
    }
    return layers;
  }
  // Passes the two arrays separately, as the reader takes them, together with the fixture's map.
  // The parsed text is kept in the json member and so stays alive after the call; a second Read on
  // the same fixture would replace it.
  HRESULT Read(const wchar_t* ground, ICIMRepository* repository) {
    json = ParseObject(ground);
    const JSONObj object(json.get());
    return ovra::ReadSceneGround(*converter.object, object.GetArray(L"layers"), object.GetArray(L"surfaceColor"),
                                 repository, map.get());
  }
  ovra::test::TempDir root;
  Converter converter;
  ComPtr<ICIMMapDefinition> map;
  ComPtr<IJSONObject> json;
};

// The link from the map to its ground is a URI on the map's view. An empty result means that no
// surface was attached.
BString GroundURI(ICIMMapDefinition* map) {
  BString uri;
  MapView(map)->get_GroundSurfaceURI(uri.Out());
  return uri;
}

// Takes the first definition for the surface and gives null when the document has none. It only
// works on a fixture whose document held nothing before Read.
ComPtr<ICIMElevationSurfaceLayerDefinition> Surface(GroundFixture& fixture) {
  auto layers = fixture.DocumentLayers();
  return layers.empty() ? nullptr : layers.front().As<ICIMElevationSurfaceLayerDefinition>();
}

// An empty vector stands for a failed getter, a missing colour or a colour without values. The
// test cases write an unset base colour as {} for that reason.
std::vector<double> BaseColor(ICIMElevationSurfaceLayerDefinition* surface) {
  ComPtr<ICIMColor> color;
  SAFEARRAY* values = nullptr;
  if (surface->get_BaseColor(color.GetAddressOf()) != S_OK || !color || color->get_Values(&values) != S_OK) return {};
  return Doubles(values);
}

// No layers key: no surface. An empty array still makes the surface, white with alpha 0 without a colour;
// a colour of texts or of too many elements leaves the base colour unset.
TEST(SceneGround, SurfaceAndBaseColour) {
  {
    // A surface colour alone is not enough: the call succeeds, yet it leaves neither a URI on the
    // map nor a definition in the document.
    GroundFixture fixture;
    EXPECT_EQ(fixture.Read(LR"({"surfaceColor":[1,2,3,255]})", nullptr), S_OK);
    EXPECT_TRUE(GroundURI(fixture.map.get()).IsEmpty());
    EXPECT_TRUE(fixture.DocumentLayers().empty());
  }
  // Alpha goes from the 0 to 255 range of the JSON to percent: 127.5 / 255 * 100 = 50. The other
  // three channels keep their values.
  struct Case {
    const wchar_t* ground;
    std::vector<double> color;
  } cases[] = {
      {LR"({"layers":[]})", {255, 255, 255, 0}},
      {LR"({"layers":[],"surfaceColor":[10,20,30,127.5]})", {10, 20, 30, 50}},
      {LR"({"layers":[],"surfaceColor":["a","b","c",255]})", {}},
      {LR"({"layers":[],"surfaceColor":[1,2,3,4,5,6,7,8,9,10,255]})", {}},
  };
  // Every case gets a fresh fixture, as Surface looks at the first definition and would find the
  // surface of an earlier case in a shared document.
  for (const Case& c : cases) {
    GroundFixture fixture;
    EXPECT_EQ(fixture.Read(c.ground, nullptr), S_OK);
    auto surface = Surface(fixture);
    ASSERT_TRUE(surface) << ole::ToUtf8(c.ground);
    BString uri;
    surface.As<ICIMLayerDefinition>()->get_URI(uri.Out());
    // The map's ground URI has to be the surface's own URI, since that is the only tie between the
    // two that is checked here.
    EXPECT_EQ(GroundURI(fixture.map.get()).str(), uri.str());
    EXPECT_EQ(BaseColor(surface.get()), c.color) << ole::ToUtf8(c.ground);
    SAFEARRAY* sources = nullptr;
    surface->get_ElevationSourceLayers(&sources);
    EXPECT_TRUE(Texts(sources).empty());
  }
}

// Layers [A, B] are added B first; a "file:" tile package below the base folder becomes a connection
// to its folder and file, paths that escape the base folder, other extensions, web schemes, missing files
// and unusable URLs are skipped.
TEST(SceneGround, ElevationSourcesLastToFirst) {
  GroundFixture fixture;
  TempRepository repository;
  // Three of the nine entries are usable: service A, data/terrain.tpk and service B. The package
  // counts only under "path"; the same text under "url" is skipped, and so is the empty object. A
  // skipped entry is no error, the result stays S_OK.
  EXPECT_EQ(fixture.Read(LR"({"layers":[
      {"url":"https://h.example/server/rest/services/A/ImageServer"},
      {"path":"file:data/terrain.tpk","visibility":false},
      {"path":"file:../outside.tpk"},
      {"path":"file:data/terrain.txt"},
      {"path":"https://h.example/terrain.tpk"},
      {"path":"file:data/missing.tpk"},
      {"url":"file:data/terrain.tpk"},
      {},
      {"url":"https://h.example/server/rest/services/B/ImageServer"}]})",
                         repository.repository.get()),
            S_OK);
  auto layers = fixture.DocumentLayers();
  // The surface and three sources. Read from the end of the array, the sources are B at index 1,
  // the tile package at 2 and A at 3.
  ASSERT_EQ(layers.size(), 4u);
  std::vector<std::wstring> uris;
  // Starts at 1 to pass over the surface. Each source must be stored in the repository under its
  // own URI, and the surface must list the same URIs in the same order as the document.
  for (size_t i = 1; i < layers.size(); ++i) {
    BString uri;
    layers[i]->get_URI(uri.Out());
    uris.push_back(uri.str());
    ComPtr<ICIMDefinition> stored;
    EXPECT_EQ(repository.repository->GetDefinition(uri.c_str(), stored.GetAddressOf()), S_OK);
  }
  SAFEARRAY* sources = nullptr;
  Surface(fixture)->get_ElevationSourceLayers(&sources);
  EXPECT_EQ(Texts(sources), uris);

  // Fetches a source layer's connection in its general form; the caller then asks for the service
  // interface or reads the workspace and dataset of a file.
  auto connectionOf = [](ICIMLayerDefinition* layer) {
    ComPtr<ICIMDataConnection> connection;
    Kesh::As<ICIMElevationSourceLayerDefinition>(layer)->get_DataConnection(connection.GetAddressOf());
    return connection;
  };
  BString url;
  Kesh::As<ICIMQVSServiceConnection>(connectionOf(layers[1].get()).get())->get_URL(url.Out());
  EXPECT_EQ(url.str(), L"https://h.example/server/rest/services/B/ImageServer");
  ComPtr<ICIMDataConnection> file = connectionOf(layers[2].get());
  // The package path is split in two: the folder, made absolute, goes into the connection string
  // after DATABASE=, and the file name alone becomes the dataset.
  BString text, dataset;
  file->get_WorkspaceConnectionString(text.Out());
  file->get_Dataset(dataset.Out());
  EXPECT_EQ(text.str(), L"DATABASE=" + ole::FromUtf8((fixture.root / "base/data").string()));
  EXPECT_EQ(dataset.str(), L"terrain.tpk");
  // Starts out as true, so the expected false can only have been written by the getter.
  VARIANT_BOOL visible = VARIANT_TRUE;
  layers[2]->get_Visibility(&visible);
  EXPECT_EQ(visible, VARIANT_FALSE);
  Kesh::As<ICIMQVSServiceConnection>(connectionOf(layers[3].get()).get())->get_URL(url.Out());
  EXPECT_EQ(url.str(), L"https://h.example/server/rest/services/A/ImageServer");
}

// Without a repository the source layers keep no URI.
TEST(SceneGround, NoRepositoryNoSourceURIs) {
  GroundFixture fixture;
  EXPECT_EQ(fixture.Read(LR"({"layers":[{"url":"https://h.example/server/rest/services/A/ImageServer"}]})", nullptr),
            S_OK);
  // The source still takes its place in the surface's list, as one empty text. The list is
  // therefore not empty, unlike that of a ground whose layers array is empty.
  SAFEARRAY* sources = nullptr;
  Surface(fixture)->get_ElevationSourceLayers(&sources);
  EXPECT_EQ(Texts(sources), std::vector<std::wstring>{L""});
}

// A service source is opened to see that it answers; one that answers and one that does not both keep
// their layers.
class SceneGroundServiceTest : public ovra::test::LocalSiteTest {
 protected:
  // The service is a plain file named ImageServer that holds the description as JSON, so only its
  // parent path is made as folders. The process id in the folder name keeps test processes running
  // at the same time apart. A port of 0 means that the server did not start, and the test stops
  // before it asks anything of it.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("scene-ground-service-" + std::to_string(getpid()));
    const fs::path service = root_ / "site" / "rest" / "services" / "Terrain" / "ImageServer";
    fs::create_directories(service.parent_path());
    std::ofstream(service) << R"({"name":"Terrain","bandCount":1,"extent":{"xmin":-10,"ymin":40,"xmax":5,"ymax":52,)"
                              R"("spatialReference":{"wkid":4326}}})";
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    ASSERT_NE(port_, 0);
    Allow(Site());
  }
};

TEST_F(SceneGroundServiceTest, ServiceSourcesAreOpenedAndKept) {
  // Both addresses are on this host. The second takes a free port, where no server of this test
  // listens, so opening it fails without leaving the machine.
  const std::wstring served = L"http://127.0.0.1:" + std::to_wstring(port_) + L"/rest/services/Terrain/ImageServer";
  const std::wstring unreachable =
      L"http://127.0.0.1:" + std::to_wstring(ovra::test::FreePort()) + L"/rest/services/Gone/ImageServer";
  GroundFixture fixture;
  TempRepository repository;
  // The unreachable service is listed first and the served one second. Sources are added last to
  // first, so the document holds the served one at index 1 and the unreachable one at index 2.
  EXPECT_EQ(fixture.Read((LR"({"layers":[{"url":")" + unreachable + LR"("},{"url":")" + served + LR"("}]})").c_str(),
                         repository.repository.get()),
            S_OK);
  auto layers = fixture.DocumentLayers();
  ASSERT_EQ(layers.size(), 3u);
  std::vector<std::wstring> urls;
  for (size_t i = 1; i < layers.size(); ++i) {
    ComPtr<ICIMDataConnection> connection;
    Kesh::As<ICIMElevationSourceLayerDefinition>(layers[i].get())->get_DataConnection(connection.GetAddressOf());
    BString url;
    Kesh::As<ICIMQVSServiceConnection>(connection.get())->get_URL(url.Out());
    urls.push_back(url.str());
  }
  EXPECT_EQ(urls, (std::vector<std::wstring>{served, unreachable}));
  // The layers alone would not show that the service was contacted, since an unreachable one is
  // kept as well. The server's request log shows that its description was asked for.
  EXPECT_NE(Requests().find("GET /rest/services/Terrain/ImageServer?f=json"), std::string::npos) << Requests();
}

// Starts with values that no test expects from a finished light: -1 for the two kinds and nullopt
// for the flags. What the reader leaves unset thus stays visible.
struct LightingResult {
  bool made = false;
  LONG source = -1, shading = -1;
  bool hasTime = false;
  std::optional<VARIANT_BOOL> shadows, stars;
};

// Sets the scene flags on the converter before reading, because the kind of light depends on them.
// When no light is made the result keeps its starting values, with made still false.
LightingResult Lighting(bool local, const wchar_t* environment) {
  Converter converter;
  converter->WebSceneFlag() = true;
  converter->LocalSceneFlag() = local;
  LightingResult result;
  auto illumination = ovra::ReadSceneLighting(*converter.object, JSONObj(ParseObject(environment).get()));
  if (!illumination) return result;
  result.made = true;
  illumination->get_IlluminationSource(&result.source);
  illumination->get_ShadingMode(&result.shading);
  ComPtr<ICIMTimeInstant> time;
  // Both the result code and the pointer are tested, as a getter may return S_OK with a null
  // object.
  result.hasTime = illumination->get_Time(time.GetAddressOf()) == S_OK && time;
  VARIANT_BOOL flag = VARIANT_FALSE;
  if (illumination->get_DirectShadows(&flag) == S_OK) result.shadows = flag;
  if (illumination->get_ShowStars(&flag) == S_OK) result.stars = flag;
  double altitude = 0;
  // This check runs inside the helper, so each light made through it must have the default sun
  // altitude, whatever its date or viewing mode.
  illumination->get_SunAltitude(&altitude);
  EXPECT_EQ(altitude, Kesh::MapAndSceneUtil::c_defaultSunAltitude3D);
  return result;
}

// The default lighting date changes nothing; any other date fixes the sun at that time (kind 1).
TEST(SceneLighting, SourceKindsByDateAndViewingMode) {
  // An empty environment gives no light in a global scene. A local scene gets one of kind 2 even
  // without a lighting object, as the next call shows.
  EXPECT_FALSE(Lighting(false, L"{}").made);
  LightingResult local = Lighting(true, LR"({"starsEnabled":false})");
  EXPECT_EQ(local.source, 2);
  EXPECT_EQ(local.shading, 0);
  EXPECT_EQ(local.stars, VARIANT_FALSE);
  // 1426420800000 is 15 March 2015, 12:00 UTC. With this date a global scene keeps kind 0 and a
  // local one kind 2, and no time is stored; the shadow flag beside it is still read.
  LightingResult byDefault = Lighting(false, LR"({"lighting":{"datetime":1426420800000,"directShadowsEnabled":true}})");
  EXPECT_EQ(byDefault.source, 0);
  EXPECT_FALSE(byDefault.hasTime);
  EXPECT_EQ(byDefault.shadows, VARIANT_TRUE);
  EXPECT_EQ(Lighting(true, LR"({"lighting":{"datetime":1426420800000}})").source, 2);
  LightingResult dated = Lighting(true, LR"({"lighting":{"datetime":1500000000000}})");
  EXPECT_EQ(dated.source, 1);
  EXPECT_TRUE(dated.hasTime);
  // Tests the optional and not the flag: without directShadowsEnabled in the JSON the shadows stay
  // unset.
  EXPECT_FALSE(dated.shadows);
}

}  // namespace

namespace {

// Gives "<unset>" for a null time or a failed getter, so an unset zone does not look like a zone
// with an empty name.
std::wstring Text(ICIMTimeInstant* time, HRESULT (ICIMTimeInstant::*get)(BSTR*)) {
  BString text;
  if (!time || (time->*get)(text.Out()) != S_OK) return L"<unset>";
  return text.str();
}

// A dated light keeps its date in universal time and the zone of the host that read it.
TEST(SceneLighting, DatedLightKeepsUniversalAndHostZones) {
  // Two zones with different offsets, so a date shifted by the host's zone would fail in at least
  // one of them. Only the local zone name may differ between the passes.
  for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
    // Must stand before the reader runs, which takes the host's zone at that moment.
    ScopedTimeZone tz(zone);
    Converter converter;
    converter->WebSceneFlag() = true;
    auto illumination = ovra::ReadSceneLighting(
        *converter.object, JSONObj(ParseObject(LR"({"lighting":{"datetime":1500000000000}})").get()));
    ASSERT_TRUE(illumination);
    ComPtr<ICIMTimeInstant> time;
    ASSERT_EQ(illumination->get_Time(time.GetAddressOf()), S_OK);
    // The time is a count of days from 30 December 1899. Day 42930 is 14 July 2017, and 02:40 adds
    // 160 / 1440 of a day.
    double date = 0;
    EXPECT_EQ(time->get_Time(&date), S_OK);
    // 2017-07-14 02:40:00 UTC.
    EXPECT_NEAR(date, 42930.0 + (2 * 60 + 40) / 1440.0, 1e-6);
    EXPECT_EQ(Text(time.get(), &ICIMTimeInstant::get_TimeZone), L"UTC") << zone;
    EXPECT_EQ(Text(time.get(), &ICIMTimeInstant::get_LocalTimeZone), ole::FromUtf8(zone)) << zone;

    // Both zones go with the document's CIM text and come back from it.
    BString json;
    ASSERT_EQ(illumination.As<ICIMObject>()->ToJSON(json.Out()), S_OK);
    auto copy = ovra::CreateAs<ICIMIllumination>(CLSID_CIMIllumination);
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy.As<ICIMObject>()->FromJSON(json.c_str()), S_OK) << json.ToUtf8();
    ComPtr<ICIMTimeInstant> read;
    ASSERT_EQ(copy->get_Time(read.GetAddressOf()), S_OK);
    EXPECT_EQ(Text(read.get(), &ICIMTimeInstant::get_TimeZone), L"UTC");
    EXPECT_EQ(Text(read.get(), &ICIMTimeInstant::get_LocalTimeZone), ole::FromUtf8(zone));
  }
  ScopedTimeZone tz("Europe/Berlin");
  Converter converter;
  // An empty lighting object still gives a light, but one without a time. The last check accepts a
  // failed getter as well as S_OK with a null pointer.
  auto undated = ovra::ReadSceneLighting(*converter.object, JSONObj(ParseObject(LR"({"lighting":{}})").get()));
  ComPtr<ICIMTimeInstant> none;
  ASSERT_TRUE(undated);
  EXPECT_FALSE(undated->get_Time(none.GetAddressOf()) == S_OK && none);
}

}  // namespace
