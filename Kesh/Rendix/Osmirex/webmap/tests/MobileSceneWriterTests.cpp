// Slot 32: the mobile scene document, its ground layers, initial view, slides, viewing mode and authoring texts,
// and its "item".
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/SideBySide.h>

#include "SceneExportTestSupport.h"
#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/MobileMapWriter.h"
#include "webmap/MobileSceneWriter.h"

namespace {

using webmaptest::MemberNames;

namespace WebMapConstants = Kesh::WebMapConstants;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using webmaptest::Converter;

// An elevation source on a local raster, named `name`.
ComPtr<ICIMLayerDefinition> ElevationSource(const wchar_t* name) {
  // The data connection is set through the elevation source interface, then the same object is
  // queried for the layer definition interface to set name, URI and visibility.
  auto source = ovra::CreateAs<ICIMElevationSourceLayerDefinition>(CLSID_CIMElevationSourceLayer);
  ComPtr<ICIMDataConnection> connection = ovra::CreateCIMDataConnection();
  connection->put_WorkspaceConnectionString(L"DATABASE=/data/ground");
  // The name also forms the dataset and the URI: "A" gives A.tif and CIMPATH=ground/A.json.
  // Sources in one scene therefore need different names to have different URIs.
  connection->put_Dataset((std::wstring(name) + L".tif").c_str());
  source->putref_DataConnection(connection.get());
  ComPtr<ICIMLayerDefinition> layer = Kesh::As<ICIMLayerDefinition>(source.get());
  layer->put_Name(name);
  layer->put_URI((std::wstring(L"CIMPATH=ground/") + name + L".json").c_str());
  layer->put_Visibility(VARIANT_TRUE);
  return layer;
}

// Holds the map beside its document so that a test can still change the map after the document is
// built, as the slide test does with its bookmarks.
struct SceneFixture {
  ComPtr<ICIMMapDefinition> map;
  ComPtr<ICIMMapDocument> document;
};

// A scene "Zintar Valley" in 3857 with the viewing mode and the elevation sources given.
SceneFixture Scene(LONG viewingMode, const std::vector<const wchar_t*>& sources = {},
                   const wchar_t* extent = nullptr) {
  SceneFixture fixture;
  fixture.map = sceneexporttest::NewMap(L"{\"wkid\":3857}");
  fixture.map->put_Name(L"Zintar Valley");
  // The extent is JSON text. When it is null no default extent is set, which the initial state
  // test relies on.
  if (extent) fixture.map->put_DefaultExtent(extent);
  ComPtr<ICIMMap> view = sceneexporttest::ViewOf(fixture.map.get());
  view->put_ViewingMode(viewingMode);
  view->put_MapType(1);
  std::vector<ComPtr<ICIMLayerDefinition>> layers;
  for (const wchar_t* name : sources) layers.push_back(ElevationSource(name));
  fixture.document = sceneexporttest::NewDocument(fixture.map.get(), layers);
  return fixture;
}

// The caller supplies the converter so that it can inspect the converter's state after the export.
JSONObj Export(Converter& converter, ICIMMapDocument* document) {
  ComPtr<IJSONObject> result;
  EXPECT_EQ(converter.converter->ConvertCIMSceneToMobileScene(document, nullptr, nullptr, result.GetAddressOf()),
            S_OK);
  return JSONObj(result.get());
}

// Titles keep the order of the written array, so comparing them checks the order of the ground
// layers too.
std::vector<std::wstring> GroundTitles(const JSONObj& scene) {
  std::vector<std::wstring> titles;
  scene.GetChild(L"ground").GetArray(L"layers").ForEachObject(
      [&](const JSONObj& layer) { titles.push_back(layer.GetString(L"title").str()); });
  return titles;
}

TEST(MobileSceneWriter, NullArgumentsAreRefused) {
  Converter converter;
  ComPtr<IJSONObject> result;
  EXPECT_EQ(converter.converter->ConvertCIMSceneToMobileScene(nullptr, nullptr, nullptr, result.GetAddressOf()),
            E_POINTER);
  // The temporary fixture lives until the end of the full expression, so the raw document pointer
  // stays valid throughout the call.
  EXPECT_EQ(converter.converter->ConvertCIMSceneToMobileScene(Scene(1).document.get(), nullptr, nullptr, nullptr),
            E_POINTER);
}

TEST(MobileSceneWriter, DocumentHoldsSceneAndItem) {
  Converter converter;
  const SceneFixture fixture = Scene(1, {L"A", L"B", L"C"});
  const JSONObj document = Export(converter, fixture.document.get());
  EXPECT_EQ(MemberNames(document), (std::vector<std::wstring>{L"scene", L"item"}));
  const JSONObj scene = document.GetChild(L"scene");
  // Guards the front() call on the next line against an empty scene.
  ASSERT_GT(scene.GetMemberCount(), 0);
  EXPECT_EQ(MemberNames(scene).front(), L"version");
  EXPECT_EQ(scene.GetString(L"version").str(), WebMapConstants::c_supportedMobileSceneVersion);
  EXPECT_EQ(scene.GetString(L"authoringApp").str(), L"Zintar Orrin");
  // Ground layers are written in reverse of the document's order: sources A, B, C come out as C,
  // B, A.
  EXPECT_EQ(GroundTitles(scene), (std::vector<std::wstring>{L"C", L"B", L"A"}));
  // The ground object has "layers" as its single member.
  EXPECT_EQ(scene.GetChild(L"ground").GetMemberCount(), 1);

  const JSONObj item = document.GetChild(L"item");
  EXPECT_EQ(item.GetString(L"type").str(), L"Mobile Scene");
  EXPECT_EQ(item.GetString(L"title").str(), L"Zintar Valley");

  // The converter stays in the mobile scene state; the document is let go.
  EXPECT_TRUE(converter->WebSceneFlag());
  EXPECT_TRUE(converter->LocalSceneFlag());
  EXPECT_EQ(converter->JSONWriter().outputMode, 3);
  EXPECT_FALSE(converter->CurrentMapDocument());
}

TEST(MobileSceneWriter, GroundIsWrittenWithoutElevationSources) {
  Converter converter;
  const JSONObj scene = Export(converter, Scene(2).document.get()).GetChild(L"scene");
  const JSONArr layers = scene.GetChild(L"ground").GetArray(L"layers");
  // Asserting the array before its count tells an empty array, which is wanted, from one that was
  // not written at all.
  ASSERT_TRUE(layers);
  EXPECT_EQ(layers.GetCount(), 0);
}

TEST(MobileSceneWriter, ViewingModeOneIsLocal) {
  struct Case {
    LONG mode;
    const wchar_t* viewingMode;
  };
  // Mode 0 takes the same path as 2: anything here other than 1 comes out as global.
  for (const Case& c : {Case{1, L"local"}, Case{2, L"global"}, Case{0, L"global"}}) {
    SCOPED_TRACE(c.mode);
    // Each case gets a new converter because the flags stay set after an export, and a local scene
    // could otherwise affect the next case.
    Converter converter;
    const JSONObj scene = Export(converter, Scene(c.mode).document.get()).GetChild(L"scene");
    EXPECT_EQ(scene.GetString(WebMapConstants::c_viewingMode).str(), c.viewingMode);
    EXPECT_EQ(converter->LocalSceneFlag(), c.mode == 1);
  }
}

TEST(MobileSceneWriter, CameraReplacesTheMobileMapInitialState) {
  // The middle of this extent is x = (0 + 1000) / 2 = 500, the camera position expected below.
  const wchar_t* extent = L"{\"xmin\":0,\"ymin\":0,\"xmax\":1000,\"ymax\":400,\"spatialReference\":{\"wkid\":3857}}";
  {
    SCOPED_TRACE("default extent: a camera above its middle, and the environment");
    Converter converter;
    const JSONObj state = Export(converter, Scene(1, {}, extent).document.get())
                              .GetChild(L"scene")
                              .GetChild(WebMapConstants::c_initialState);
    const JSONObj camera = state.GetChild(WebMapConstants::c_viewpoint).GetChild(WebMapConstants::c_camera);
    ASSERT_TRUE(camera) << state.ToJSONString().ToUtf8();
    // A missing x falls back to 0, which is far enough from 500 to fail.
    EXPECT_NEAR(camera.GetChild(WebMapConstants::c_cameraPosition).GetDouble(L"x").value_or(0), 500.0, 1e-6);
    EXPECT_EQ(camera.GetDouble(L"tilt"), 0.0);
    EXPECT_EQ(MemberNames(state).front(), WebMapConstants::c_viewpoint);
  }
  {
    SCOPED_TRACE("neither camera nor extent: the mobile map writer's state, no environment");
    Converter converter;
    const SceneFixture fixture = Scene(1);
    const JSONObj scene = Export(converter, fixture.document.get()).GetChild(L"scene");

    // The expected state comes from running the map writer itself on the same document. It uses a
    // converter of its own, because the first one is left in the mobile scene state, and sets the
    // web scene flag by hand as the scene export does.
    Converter mapConverter;
    mapConverter->WebSceneFlag() = true;
    JSONObj expected(ovra::CreateJSONObject().get());
    ovra::WriteMobileMapDocument(*mapConverter.object, fixture.document.get(), nullptr, expected, nullptr);
    // The two states are compared as JSON text, so the order of their keys has to agree as well.
    EXPECT_EQ(scene.GetChild(WebMapConstants::c_initialState).ToJSONString().str(),
              expected.GetChild(WebMapConstants::c_initialState).ToJSONString().str());
    EXPECT_FALSE(scene.GetChild(WebMapConstants::c_initialState).GetChild(WebMapConstants::c_environment));
  }
}

TEST(MobileSceneWriter, PresentationOnlyWithSlides) {
  Converter converter;
  SceneFixture fixture = Scene(1);
  // The export without bookmarks runs first, as the baseline. The same document is exported again
  // once a bookmark has been added.
  EXPECT_FALSE(Export(converter, fixture.document.get()).GetChild(L"scene").GetChild(L"presentation"));

  auto bookmark = ovra::CreateAs<ICIMBookmark>(CLSID_CIMBookmark);
  bookmark->put_Name(L"Pass");
  bookmark->putref_Camera(sceneexporttest::NewCamera(10, 20, 500, 30, -45).get());
  auto bookmarks = ovra::CreateAs<IArrayOfCIMBookmark>(CLSID_ArrayOfCIMBookmark);
  bookmarks->Add(bookmark.get());
  // The bookmarks are put on the map that the document already refers to, so the document does not
  // have to be rebuilt.
  sceneexporttest::ViewOf(fixture.map.get())->putref_Bookmarks(bookmarks.get());
  const JSONArr slides =
      Export(converter, fixture.document.get()).GetChild(L"scene").GetChild(L"presentation").GetArray(L"slides");
  ASSERT_EQ(slides.GetCount(), 1);
  EXPECT_EQ(slides.GetObj(0).GetChild(L"title").GetString(L"text").str(), L"Pass");
}

TEST(MobileSceneWriter, AuthoringAppVersionIsTheBuild) {
  int major = 0, build = 0;
  float minor = 0;
  ASSERT_EQ(OVRASxS::GetCurrentBuildInformation(&major, &minor, &build), S_OK);
  char expected[64];
  std::snprintf(expected, sizeof expected, "%d.%.1f.%d", major, static_cast<double>(minor), build);
  Converter converter;
  const std::string version =
      Export(converter, Scene(1).document.get()).GetChild(L"scene").GetString(L"authoringAppVersion").ToUtf8();
  EXPECT_EQ(version, expected);
  // Checks the four-part shape independently of the build numbers, with exactly one digit in the
  // third part.
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d\.\d+)"))) << version;
}

}  // namespace
