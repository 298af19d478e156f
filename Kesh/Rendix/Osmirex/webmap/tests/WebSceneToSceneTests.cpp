// The web scene entry: viewing modes and spatial references, ground, transparencies, the reader's state
// on every return, and flags of scenes converted one after another.
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include <Krgapi/KRGColor.h>
#include <Mervel/CIMValues.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "TestSupport.h"
#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/WebSceneToScene.h"

namespace {

using webmaptest::Converter;
using webmaptest::ParseObject;

// What one conversion gives back. map and view are two interfaces of the same object, the
// document's first map definition, and both stay null when there is no document or no first
// definition, so tests check them before using them.
struct Scene {
  HRESULT hr = E_FAIL;
  ComPtr<ICIMMapDocument> document;
  ComPtr<IStringArray> paths;
  ComPtr<ICIMMapDefinition> map;
  ComPtr<ICIMMap> view;
};

// Parses the JSON, runs the conversion and then picks out map definition 0. The result code is
// kept apart from the pointers, so a test can look at a failed call's outputs too. Without a
// repository argument the conversion runs with a null one.
Scene Convert(Converter& converter, const std::wstring& json, ICIMRepository* repository = nullptr) {
  Scene scene;
  ComPtr<IJSONObject> object = ParseObject(json.c_str());
  // converter.converter is the interface being tested; converter-> in the tests below reaches the
  // flags, the reader and the layer map behind it.
  scene.hr = converter.converter->ConvertWebSceneToCIM(object.get(), repository, scene.document.GetAddressOf(),
                                                       scene.paths.GetAddressOf());
  if (!scene.document) return scene;
  ComPtr<IArrayOfCIMDefinition> maps;
  ComPtr<ICIMDefinition> first;
  scene.document->get_MapDefinitions(maps.GetAddressOf());
  // A null array or a failing item 0 leaves map and view null, which the tests' own assertions
  // then report.
  if (maps && SUCCEEDED(maps->get_Item(0, first.GetAddressOf()))) {
    scene.map = Kesh::As<ICIMMapDefinition>(first.get());
    scene.view = Kesh::As<ICIMMap>(first.get());
  }
  return scene;
}

// Needs a non-null map. The text is returned as a std::wstring, so it outlives the local BString.
std::wstring SpatialReferenceText(ICIMMapDefinition* map) {
  BString text;
  map->get_SpatialReference(text.Out());
  return text.str();
}

// members is the inside of a JSON object without its outer braces, which the test adds.
// viewingMode is the expected number, 2 for global and 1 for local, and wkid is a piece of text
// the resulting spatial reference must contain.
struct ModeCase {
  const wchar_t* members;
  LONG viewingMode;
  const wchar_t* wkid;
};

class SceneViewingMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SceneViewingMode, PicksTheSpatialReferenceByTheModeText) {
  const ModeCase& c = GetParam();
  Converter converter;
  Scene scene = Convert(converter, std::wstring(L"{") + c.members + L"}");
  ASSERT_EQ(scene.hr, S_OK);
  ASSERT_TRUE(scene.view);
  // Both start at 0, which no case expects, so a getter that wrote nothing would fail the
  // comparisons below.
  LONG mode = 0, type = 0;
  scene.view->get_ViewingMode(&mode);
  scene.map->get_MapType(&type);
  EXPECT_EQ(mode, c.viewingMode);
  EXPECT_EQ(type, 1);
  // This is a substring search, so a bare number may stand anywhere in the text, while the longer
  // fragments also pin which members follow one another. A mismatch prints the whole text.
  EXPECT_NE(SpatialReferenceText(scene.map.get()).find(c.wkid), std::wstring::npos)
      << ole::ToUtf8(SpatialReferenceText(scene.map.get()).c_str());
  // The flags are read after the conversion has returned, so they still describe the scene
  // converted last.
  EXPECT_EQ(converter->LocalSceneFlag(), c.viewingMode == 1);
  EXPECT_TRUE(converter->WebSceneFlag());
}

// Global with 3857 gives 4326, but global with 4490 keeps 4490. Without a mode the scene counts as
// global (2) and yet keeps its own 3857. Local keeps 3857 when it is given and gets 4326 when no
// reference is given. "GLOBAL" and "Local" show that the case of the mode text does not matter.
INSTANTIATE_TEST_SUITE_P(
    WebScene, SceneViewingMode,
    ::testing::Values(ModeCase{L"\"viewingMode\": \"global\", \"spatialReference\": {\"wkid\": 3857}", 2, L"4326"},
                      ModeCase{L"\"viewingMode\": \"GLOBAL\", \"spatialReference\": {\"wkid\": 4490}", 2, L"4490"},
                      // The named system's vertical coordinate system goes with the global default.
                      ModeCase{L"\"viewingMode\": \"global\", \"spatialReference\": {\"wkid\": 3857, \"vcsWkid\": 5703}", 2,
                               L"\"wkid\":4326,\"vcsWkid\":5703"},
                      ModeCase{L"\"spatialReference\": {\"wkid\": 3857, \"vcsWkid\": 5703}", 2, L"\"wkid\":3857,\"latestWkid\":3857,\"vcsWkid\":5703"},
                      ModeCase{L"\"spatialReference\": {\"wkid\": 3857}", 2, L"3857"},
                      ModeCase{L"\"viewingMode\": \"Local\"", 1, L"4326"},
                      ModeCase{L"\"viewingMode\": \"local\", \"spatialReference\": {\"wkid\": 3857}", 1, L"3857"}));

// ground is a whole JSON member, key included, so that the last case can put another member in its
// place and leave the ground out.
struct NavigationCase {
  const wchar_t* ground;
  VARIANT_BOOL underground;
};

class SceneNavigation : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(SceneNavigation, FollowsTheGroundsConstraint) {
  Converter converter;
  Scene scene = Convert(converter, std::wstring(L"{") + GetParam().ground + L"}");
  ASSERT_TRUE(scene.view);
  // Starts as VARIANT_TRUE, so the cases expecting VARIANT_FALSE pass only if the getter really
  // writes its result.
  VARIANT_BOOL underground = VARIANT_TRUE;
  ASSERT_EQ(scene.view->get_UndergroundNavigation(&underground), S_OK);
  EXPECT_EQ(underground, GetParam().underground);
}

// A missing ground and a ground without a constraint differ: {} under "ground" allows underground
// navigation, while a scene with just a baseMap does not. "None" allows it as well, and
// "stayAbove" forbids it.
INSTANTIATE_TEST_SUITE_P(
    WebScene, SceneNavigation,
    ::testing::Values(NavigationCase{L"\"ground\": {\"navigationConstraint\": {\"type\": \"stayAbove\"}}", VARIANT_FALSE},
                      NavigationCase{L"\"ground\": {\"navigationConstraint\": {\"type\": \"None\"}}", VARIANT_TRUE},
                      NavigationCase{L"\"ground\": {}", VARIANT_TRUE}, NavigationCase{L"\"baseMap\": {}", VARIANT_FALSE}));

// Transparencies outside 0..100 are clamped: their alpha stays a byte.
TEST(WebScene, AlphaOfTransparencyIsClamped) {
  // Alpha runs opposite to transparency: 0 percent is opaque, 255. Half of 255 is 127.5 and the
  // expected byte is 127, so the fraction is dropped. 300 gives the same alpha as 100, and -40 the
  // same as 0.
  EXPECT_EQ(ovra::AlphaOfTransparency(0), 255);
  EXPECT_EQ(ovra::AlphaOfTransparency(50), 127);
  EXPECT_EQ(ovra::AlphaOfTransparency(100), 0);
  EXPECT_EQ(ovra::AlphaOfTransparency(300), 0);
  EXPECT_EQ(ovra::AlphaOfTransparency(-40), 255);
}

// background is the JSON value placed under initialState.environment.background; the test wraps
// the three enclosing objects around it.
struct BackgroundCase {
  const wchar_t* background;
  int alpha;  // -1: no colour
};

class SceneBackground : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(SceneBackground, AppendsTheAlphaOfItsTransparency) {
  Converter converter;
  Scene scene = Convert(converter, std::wstring(L"{\"initialState\": {\"environment\": {\"background\": ") +
                                       GetParam().background + L"}}}");
  ASSERT_TRUE(scene.map);
  ComPtr<ICIMColor> color;
  scene.map->get_BackgroundColor(color.GetAddressOf());
  // A case without a colour ends here, because the colour reading below needs an object.
  if (GetParam().alpha < 0) {
    EXPECT_FALSE(color);
    return;
  }
  KRG::RGBA rgba{};
  ASSERT_TRUE(Kesh::ColorOf(color.get(), &rgba));
  // One step of tolerance allows for rounding on the way, as with 50 percent, which lies between
  // 127 and 128.
  EXPECT_NEAR(rgba.a, GetParam().alpha, 1);
  // The red channel shows that adding an alpha leaves the given colour components as they were.
  EXPECT_EQ(rgba.r, 10);
}

// The first five cases share one colour and differ in transparency: none given means opaque, 900
// ends at alpha 0 and -5 at 255. An empty array or a colour name gives no colour object at all,
// not a black one.
INSTANTIATE_TEST_SUITE_P(WebScene, SceneBackground,
                         ::testing::Values(BackgroundCase{L"{\"color\": [10, 20, 30], \"transparency\": 100}", 0},
                                           BackgroundCase{L"{\"color\": [10, 20, 30]}", 255},
                                           BackgroundCase{L"{\"color\": [10, 20, 30], \"transparency\": 50}", 127},
                                           BackgroundCase{L"{\"color\": [10, 20, 30], \"transparency\": 900}", 0},
                                           BackgroundCase{L"{\"color\": [10, 20, 30], \"transparency\": -5}", 255},
                                           BackgroundCase{L"{\"color\": []}", -1},
                                           BackgroundCase{L"{\"color\": \"red\"}", -1}));

// The ground's transparency, clamped, goes to every basemap layer.
TEST(WebScene, GroundTransparencyReachesBasemapLayers) {
  // 40 passes through unchanged and 150 becomes 100. The converter is created inside the loop, so
  // the layer found under "b" comes from this pass and not from the one before.
  for (auto [given, expected] : {std::pair{40, 40.0}, std::pair{150, 100.0}}) {
    Converter converter;
    Scene scene = Convert(
        converter, L"{\"ground\": {\"transparency\": " + std::to_wstring(given) +
                       L"}, \"baseMap\": {\"baseMapLayers\": [{\"id\": \"b\", \"layerType\": \"ZintarTiledMapServiceLayer\","
                       L" \"url\": \"https://tiles.example.test/server/rest/services/World/MapServer\"}]}}");
    ASSERT_TRUE(scene.document);
    // The key is the id member of the basemap layer in the JSON. The map is still filled after the
    // conversion returns, which is what lets the test reach the layer without walking the
    // document.
    auto found = converter->LayersByWebMapId().find(L"b");
    ASSERT_NE(found, converter->LayersByWebMapId().end());
    // -1 lies outside the range of transparencies, so a getter that wrote nothing would be
    // noticed.
    double transparency = -1;
    found->second->get_Transparency(&transparency);
    EXPECT_EQ(transparency, expected) << given;
  }
}

// The reader's base URI and repository are back after every return, the version failure included.
TEST(WebScene, ReaderStateIsRestoredOnEveryReturn) {
  Converter converter;
  ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
  // The settings carry a base URI different from the reader's own "before". If the conversion left
  // its working value behind, the comparison in the loop would show it.
  settings->SetProperty(BString(Kesh::WebMapConstants::c_baseUri), Variant(L"/srv/scenes/"));
  ASSERT_EQ(converter.converter->put_Settings(settings.get()), S_OK);
  converter->JSONReader().SetBaseUri(L"before");
  ComPtr<IProjectDocument> project = ovra::CreateProjectDocument();
  ComPtr<ICIMRepository> repository = Kesh::As<ICIMRepository>(project.get());
  ASSERT_TRUE(repository);
  // The refused version comes first and the good scene second on the same converter, so the
  // failing return and the successful one are both checked, with a real repository passed in each
  // time.
  for (const wchar_t* scene : {L"{\"version\": \"99.0\"}", L"{\"viewingMode\": \"local\"}"}) {
    Scene result = Convert(converter, scene, repository.get());
    EXPECT_EQ(converter->JSONReader().BaseUri(), L"before");
    EXPECT_EQ(converter->JSONReader().Repository(), nullptr);
  }
  // A refused version reports E_FAIL and leaves both outputs null, so a caller has nothing to
  // release or read after it.
  Scene failed = Convert(converter, L"{\"version\": \"99.0\"}");
  EXPECT_EQ(failed.hr, E_FAIL);
  EXPECT_FALSE(failed.document);
  EXPECT_FALSE(failed.paths);
}

// The scene and the two outputs are required, and a null for one of them gives E_POINTER. The
// repository is optional: an empty object with a null repository still converts with S_OK, and the
// paths stay null because there is nothing to list.
TEST(WebScene, NullArgumentsAndNoBinaryReferences) {
  Converter converter;
  ComPtr<ICIMMapDocument> document;
  ComPtr<IStringArray> paths;
  ComPtr<IJSONObject> scene = ParseObject(L"{}");
  EXPECT_EQ(converter.converter->ConvertWebSceneToCIM(nullptr, nullptr, document.GetAddressOf(), paths.GetAddressOf()),
            E_POINTER);
  EXPECT_EQ(converter.converter->ConvertWebSceneToCIM(scene.get(), nullptr, nullptr, paths.GetAddressOf()), E_POINTER);
  EXPECT_EQ(converter.converter->ConvertWebSceneToCIM(scene.get(), nullptr, document.GetAddressOf(), nullptr), E_POINTER);
  Scene empty = Convert(converter, L"{}");
  EXPECT_EQ(empty.hr, S_OK);
  EXPECT_FALSE(empty.paths);
}

// A binary reference the conversion made and a layer names goes into the caller's repository and into the
// paths; one no definition names stays with the document only.
TEST(WebScene, NamedBinaryReferencesMoveIntoTheRepository) {
  Converter converter;
  // The two references differ just in their URI; the layer's title below repeats the first one.
  // They are put among the pending definitions before the conversion, which must therefore keep
  // what it finds there.
  for (const wchar_t* uri : {L"CIMPATH=blobs/named.dat", L"CIMPATH=blobs/unnamed.dat"}) {
    auto reference = ovra::CreateAs<ICIMBinaryReference>(CLSID_CIMBinaryReference);
    ASSERT_TRUE(reference);
    reference->put_URI(uri);
    converter->PendingDefinitions()->Add(reference.get());
  }
  // Declared before the project so that it is destroyed after it: locals go in reverse order, and
  // the project and repository pointers are released before the folder is.
  ovra::test::TempDir folder;
  ComPtr<IProjectDocument> project;
  ASSERT_EQ(QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, project.OutVoid()), S_OK);
  ASSERT_EQ(project->New((folder.Path() / "scene.msd").wstring().c_str()), S_OK);
  ComPtr<ICIMRepository> repository = ComPtr<IProjectDocument>(project).As<ICIMRepository>();
  ASSERT_TRUE(repository);
  // The name stands in the title of a KML layer, so an ordinary text value is enough for a
  // reference to count as named.
  Scene scene = Convert(converter,
                        LR"({"operationalLayers":[{"layerType":"KML","url":"https://h.invalid/a.kml",
                             "title":"CIMPATH=blobs/named.dat"}]})",
                        repository.get());
  ASSERT_EQ(scene.hr, S_OK);
  ComPtr<ICIMBinaryReference> held;
  EXPECT_EQ(repository->GetBinaryReference(L"CIMPATH=blobs/named.dat", held.GetAddressOf()), S_OK);
  EXPECT_TRUE(held);
  // Cleared so that the lookup of the unnamed reference cannot be answered by the pointer left
  // from the named one.
  held = nullptr;
  // A failing lookup and a successful one that returns null both count as absent.
  EXPECT_FALSE(SUCCEEDED(repository->GetBinaryReference(L"CIMPATH=blobs/unnamed.dat", held.GetAddressOf())) && held);
  ASSERT_TRUE(scene.paths);
  std::vector<std::wstring> listed;
  LONG count = 0;
  scene.paths->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    BString path;
    scene.paths->get_Element(i, path.Out());
    listed.push_back(path.str());
  }
  // Looks for the named path among the listed ones without fixing its position or the length of
  // the list.
  EXPECT_NE(std::find(listed.begin(), listed.end(), L"CIMPATH=blobs/named.dat"), listed.end());
}

// Each scene reads its own viewing mode: the lighting of a local scene after a global one, and back.
TEST(WebScene, LocalAfterGlobalAndBackReadTheirOwnFlags) {
  // One converter serves the three scenes on purpose: the third pass, global again, fails if the
  // local flag of the second is still set.
  Converter converter;
  const wchar_t* lit = L"\"initialState\": {\"environment\": {\"lighting\": {\"directShadowsEnabled\": true}}}";
  for (bool local : {false, true, false}) {
    Scene scene = Convert(converter, std::wstring(L"{\"viewingMode\": \"") + (local ? L"local" : L"global") + L"\", " +
                                         lit + L"}");
    ASSERT_TRUE(scene.view);
    ComPtr<ICIMIllumination> illumination;
    ASSERT_EQ(scene.view->get_Illumination(illumination.GetAddressOf()), S_OK);
    LONG source = -1;
    illumination->get_IlluminationSource(&source);
    // With the same lighting member in the JSON, a local scene gets source 2 and a global one 0,
    // so the value depends on the flag read from this scene's own mode.
    EXPECT_EQ(source, local ? 2 : 0);
    EXPECT_EQ(converter->LocalSceneFlag(), local);
  }
}

// A scene without lighting still gets an illumination, and its time object an empty current extent.
TEST(WebScene, DefaultIlluminationAndSceneTime) {
  Converter converter;
  Scene scene = Convert(converter, L"{\"viewingMode\": \"local\", \"widgets\": {\"timeSlider\": {\"properties\": {}}}}");
  ASSERT_TRUE(scene.view);
  ComPtr<ICIMIllumination> illumination;
  EXPECT_EQ(scene.view->get_Illumination(illumination.GetAddressOf()), S_OK);
  ComPtr<ICIMMapTimeProperties> time;
  ComPtr<ICIMTimeValue> current;
  ASSERT_EQ(scene.view->get_MapTime(time.GetAddressOf()), S_OK);
  EXPECT_EQ(time->get_CurrentTimeExtent(current.GetAddressOf()), S_OK);
  EXPECT_TRUE(Kesh::As<ICIMTimeExtent>(current.get()));
  ComPtr<ICIMSliderSettings> slider;
  // The time slider's empty properties are enough for a time object but not for slider settings,
  // which the getter reports as S_FALSE.
  EXPECT_EQ(scene.view->get_TimeSliderSettings(slider.GetAddressOf()), S_FALSE);
}

TEST(WebScene, CopyOfTheDocumentComparesEqual) {
  Converter converter;
  // Ground, camera and clipping are filled in so that cloning and comparing have nested objects to
  // go through, not just an empty document.
  Scene scene = Convert(converter, L"{\"viewingMode\": \"global\", \"ground\": {\"layers\": [], \"surfaceColor\": [1, 2, 3]},"
                                   L" \"initialState\": {\"viewpoint\": {\"camera\": {\"position\": {\"x\": 1, \"y\": 2, \"z\": 3},"
                                   L" \"heading\": 270, \"tilt\": 60}}}, \"clippingArea\": {\"clip\": true}}");
  ASSERT_TRUE(scene.document);
  ComPtr<IClone> clone = Kesh::As<IClone>(scene.document.get()), copy;
  ASSERT_TRUE(clone);
  ASSERT_EQ(clone->Clone(copy.GetAddressOf()), S_OK);
  VARIANT_BOOL equal = VARIANT_FALSE;
  EXPECT_EQ(clone->IsEqual(copy.get(), &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);
  ComPtr<ICIMCamera> camera;
  ASSERT_EQ(scene.view->get_Camera(camera.GetAddressOf()), S_OK);
  double heading = 0;
  camera->get_Heading(&heading);
  // The heading is not stored as given: 270 in the web scene is read back as 90 from the camera.
  EXPECT_EQ(heading, 90.0);
}

}  // namespace

namespace {

// Bad members convert without a crash, leave what they would set unset and keep the reader's state.
TEST(WebScene, BadMembersAreSkipped) {
  // The texts are well-formed JSON, so what is wrong lies in types and shapes: words for numbers,
  // arrays for objects, a ten-number colour, list items that are not objects. The camera check
  // after the loop picks its scene by index 3, so the order of the entries matters.
  const wchar_t* scenes[] = {
      L"{\"ground\": {\"surfaceColor\": [\"red\", \"green\", \"blue\"], \"layers\": {}}}",
      L"{\"ground\": {\"surfaceColor\": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], \"transparency\": \"half\"}}",
      L"{\"ground\": [], \"baseMap\": {\"elevationLayers\": [7, {\"path\": \"file:../../etc/x.tpk\"},"
      L" {\"url\": \"http://unlisted.example.test/ImageServer\"}]}}",
      L"{\"initialState\": {\"viewpoint\": {\"camera\": {\"position\": {\"x\": \"1\", \"y\": 2, \"z\": 3}}},"
      L" \"environment\": {\"background\": {\"color\": [1, 2, 3], \"transparency\": 1e300}}}}",
      L"{\"presentation\": {\"slides\": [1, \"two\", {\"thumbnail\": {\"url\": \"data:image/png;base64,???\"}}]}}",
      L"{\"clippingArea\": {\"clip\": \"yes\", \"geometry\": {\"xmin\": \"a\"}}, \"mapFloorInfo\": {\"siteLayer\": {\"layerId\": 5}},"
      L" \"widgets\": {\"floorFilter\": {\"enabled\": \"true\"}}, \"operationalLayers\": [3, [], {}], \"tables\": {}}",
  };
  // Shared by the scenes, so state left behind by one bad scene would meet the next.
  Converter converter;
  for (const wchar_t* json : scenes) {
    Scene scene = Convert(converter, json);
    EXPECT_EQ(scene.hr, S_OK) << ole::ToUtf8(json);
    ASSERT_TRUE(scene.view) << ole::ToUtf8(json);
    EXPECT_EQ(converter->JSONReader().Repository(), nullptr);
  }
  // In this scene the camera's x is the text "1". It is not turned into a number, and the camera
  // stays unset (S_FALSE) instead of getting a partly filled position.
  Scene scene = Convert(converter, scenes[3]);
  ComPtr<ICIMCamera> camera;
  EXPECT_EQ(scene.view->get_Camera(camera.GetAddressOf()), S_FALSE);
}

}  // namespace
