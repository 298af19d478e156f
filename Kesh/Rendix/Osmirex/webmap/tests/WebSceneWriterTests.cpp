// Slot 14: the scene options, the initial camera, the elevation layers under "baseMap" and the round trip of
// the sample web scenes (import, export, import again).
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Mervel/ServiceConnections.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/Variant.h>
#include <TestSupport.h>

#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/SceneElevationLayerWriter.h"
#include "webmap/WebSceneWriter.h"

namespace {

using Kesh::JSONWrapper::JSONObj;
using webmaptest::Converter;
using webmaptest::ParseObject;

// Gives null when there is no document, no map array or no first item, so callers can assert on
// the result. Anything but S_OK from get_MapDefinitions counts as no map, S_FALSE included.
ComPtr<ICIMMapDefinition> FirstMap(ICIMMapDocument* document) {
  ComPtr<IArrayOfCIMDefinition> maps;
  ComPtr<ICIMDefinition> first;
  if (!document || document->get_MapDefinitions(maps.GetAddressOf()) != S_OK || !maps ||
      FAILED(maps->get_Item(0, first.GetAddressOf())))
    return nullptr;
  return Kesh::As<ICIMMapDefinition>(first.get());
}

// A scene document of one map: its spatial reference, viewing mode and, when given, default extent.
ComPtr<ICIMMapDocument> SceneDocument(const wchar_t* spatialReference, LONG viewingMode, const wchar_t* extent) {
  ComPtr<ICIMMapDocument> document;
  EXPECT_EQ(ovra::CreateCIMMapDocument(document), S_OK);
  ComPtr<ICIMMapDefinition> map = ovra::CreateCIMMapDefinition();
  map->put_SpatialReference(spatialReference);
  // A null extent leaves the default extent unset. Tests use this to get a scene without any
  // source for a camera.
  if (extent) map->put_DefaultExtent(extent);
  Kesh::As<ICIMMap>(map.get())->put_ViewingMode(viewingMode);
  ComPtr<IArrayOfCIMDefinition> maps = ovra::CreateCIMDefinitionArray();
  maps->Add(Kesh::As<ICIMDefinition>(map.get()).get());
  document->putref_MapDefinitions(maps.get());
  // The layer list is present but empty, so whatever appears in the exported scene comes from the
  // map or the options and not from a layer.
  document->putref_LayerDefinitions(ovra::CreateCIMDefinitionArray().get());
  return document;
}

// The EXPECT does not stop the test: after a failed conversion the caller gets a JSONObj around a
// null pointer. Tests that read further into the scene therefore assert on it, or on the child
// they need, first.
JSONObj Export(Converter& converter, ICIMMapDocument* document) {
  ComPtr<IJSONObject> scene;
  EXPECT_EQ(converter.converter->ConvertCIMSceneToWebScene(document, nullptr, scene.GetAddressOf()), S_OK);
  return JSONObj(scene.get());
}

// The caller keeps the very property set that the converter was given. Tests set options on it
// after put_Settings and read results from it after the export, so both directions depend on the
// converter working on this object and not on a copy.
ComPtr<IPropertySet> Settings(Converter& converter) {
  ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
  EXPECT_EQ(converter.converter->put_Settings(settings.get()), S_OK);
  return settings;
}

// Takes the raw VARIANT_BOOL instead of a bool, so that a test can pass 1, which is neither
// VARIANT_TRUE (-1) nor VARIANT_FALSE (0).
Variant Bool(VARIANT_BOOL value) {
  Variant v;
  v.vt = VT_BOOL;
  v.boolVal = value;
  return v;
}

Variant Long(LONG value) {
  Variant v;
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// Each call leaves out one required pointer: first the document, then the place for the result.
// The second call has a valid document, so its E_POINTER can only stem from the missing output.
TEST(WebSceneWriter, NullArgumentsAreRefused) {
  Converter converter;
  ComPtr<IJSONObject> scene;
  EXPECT_EQ(converter.converter->ConvertCIMSceneToWebScene(nullptr, nullptr, scene.GetAddressOf()), E_POINTER);
  EXPECT_EQ(converter.converter->ConvertCIMSceneToWebScene(SceneDocument(L"{\"wkid\":3857}", 2, nullptr).get(),
                                                           nullptr, nullptr),
            E_POINTER);
}

// The map's own reference is 32633 in each case, so the expected wkid shows which rule won. A
// local scene keeps 32633, and a global one moves to 3857 unless an option says otherwise: the
// WGS84 option gives 4326, the CGCS2000 option leaves 32633 in place.
TEST(WebSceneWriter, SceneOptionsDecideViewingModeAndSpatialReference) {
  struct Case {
    const char* name;
    LONG mapViewingMode;
    const wchar_t* option;
    Variant value;
    const wchar_t* viewingMode;
    LONG wkid;
  };
  // An option counts only with the right variant type and value. Long(0) would mean local if it
  // were read as a boolean, yet the map's mode 2 stays in force and the scene is global. Likewise
  // 1 is not VARIANT_TRUE, so the WGS84 option stays off and the result is 3857.
  const Case cases[] = {
      {"map local", 1, nullptr, Variant(), L"local", 32633},
      {"map global", 2, nullptr, Variant(), L"global", 3857},
      {"bool false is local", 2, L"3DViewingMode_GlobalScene", Bool(VARIANT_FALSE), L"local", 32633},
      {"bool true is global", 1, L"3DViewingMode_GlobalScene", Bool(VARIANT_TRUE), L"global", 3857},
      {"I4 is ignored", 2, L"3DViewingMode_GlobalScene", Long(0), L"global", 3857},
      {"WGS84 true", 2, L"GlobalSceneDefaultWGS84", Bool(VARIANT_TRUE), L"global", 4326},
      {"WGS84 of value 1 stays off", 2, L"GlobalSceneDefaultWGS84", Bool(1), L"global", 3857},
      {"CGCS2000 keeps the map's", 2, L"GlobalSceneDefaultCGCS2000", Bool(VARIANT_TRUE), L"global", 32633},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Converter converter;
    ComPtr<IPropertySet> settings = Settings(converter);
    if (c.option) settings->SetProperty(BString(c.option), c.value);
    const JSONObj scene = Export(converter, SceneDocument(L"{\"wkid\":32633}", c.mapViewingMode, nullptr).get());
    EXPECT_EQ(scene.GetString(L"viewingMode").str(), c.viewingMode);
    // A missing wkid reads as 0, which no case expects, so absence fails like a wrong value.
    EXPECT_EQ(scene.GetNestedLong(L"spatialReference.wkid").value_or(0), c.wkid);
    // Without a layer written no id map goes back to the caller.
    Variant ids;
    EXPECT_NE(settings->GetProperty(BString(L"cimLayerToWebmapIDMap"), &ids), S_OK);
  }
}

// The heading turns the other way round in the web scene: 30 becomes 330 and -30 becomes 30, while
// 0 comes out as 360 and not as 0. The tilt is the pitch plus 90, so looking straight down (-90)
// gives 0, -45 gives 45 and a level view (0) gives 90.
TEST(WebSceneWriter, CameraConversionMapsHeadingAndPitch) {
  Converter converter;
  ComPtr<ISpatialReference> mercator;
  // This has to be an assertion: with a null reference the refusals at the end of the test would
  // pass for the wrong reason.
  ASSERT_EQ(converter->GeometryConverter()->ReadSpatialReferenceText(BString(L"{\"wkid\":3857}"),
                                                                      mercator.GetAddressOf()),
            S_OK);
  struct Case {
    double heading, pitch, webHeading, tilt;
  };
  for (const Case& c : {Case{0, -90, 360, 0}, Case{30, -45, 330, 45}, Case{-30, 0, 30, 90}}) {
    const JSONObj camera = ovra::ConvertSceneCamera(*converter.object, 10, 20, 30, c.heading, c.pitch,
                                                    mercator.get(), mercator.get());
    ASSERT_TRUE(camera);
    // The fallback of -1 lies outside the expected values. With 0 as the fallback, a missing tilt
    // would pass in the first case.
    EXPECT_DOUBLE_EQ(camera.GetDouble(L"heading").value_or(-1), c.webHeading);
    EXPECT_DOUBLE_EQ(camera.GetDouble(L"tilt").value_or(-1), c.tilt);
    EXPECT_DOUBLE_EQ(camera.GetChild(L"position").GetDouble(L"z").value_or(-1), 30);
    EXPECT_EQ(camera.GetNestedLong(L"position.spatialReference.wkid").value_or(0), 3857);
  }
  // A null first reference, or a coordinate that is NaN or infinite, gives an empty object instead
  // of a camera with unusable numbers. The heading and pitch are valid here, so they cannot be the
  // cause.
  EXPECT_FALSE(ovra::ConvertSceneCamera(*converter.object, 1, 2, 3, 0, 0, nullptr, mercator.get()));
  EXPECT_FALSE(ovra::ConvertSceneCamera(*converter.object, NAN, 2, 3, 0, 0, mercator.get(), mercator.get()));
  EXPECT_FALSE(ovra::ConvertSceneCamera(*converter.object, 1, 2, INFINITY, 0, 0, mercator.get(), mercator.get()));
}

// The camera stands over the middle of the extent, at x = (500000 + 501000) / 2 = 500500 and y =
// (0 + 400) / 2 = 200. Its height is tan(27.5°) times half the width: 0.52057 * 500 = 260.28.
TEST(WebSceneWriter, DefaultExtentGivesACameraLookingDown) {
  Converter converter;
  const JSONObj scene = Export(
      converter, SceneDocument(L"{\"wkid\":32633}", 1,
                               L"{\"xmin\":500000,\"ymin\":0,\"xmax\":501000,\"ymax\":400,"
                               L"\"spatialReference\":{\"wkid\":32633}}")
                     .get());
  const JSONObj camera = scene.GetNestedChild(L"initialState.viewpoint.camera");
  ASSERT_TRUE(camera) << scene.ToJSONString().ToUtf8();
  EXPECT_NEAR(camera.GetNestedChild(L"position").GetDouble(L"z").value_or(0), 260.28, 0.005);
  EXPECT_DOUBLE_EQ(camera.GetNestedChild(L"position").GetDouble(L"x").value_or(0), 500500);
  EXPECT_DOUBLE_EQ(camera.GetNestedChild(L"position").GetDouble(L"y").value_or(0), 200);
  // The heading is 0 here, whereas ConvertSceneCamera turns a heading of 0 into 360.
  EXPECT_DOUBLE_EQ(camera.GetDouble(L"heading").value_or(-1), 0);
  EXPECT_DOUBLE_EQ(camera.GetDouble(L"tilt").value_or(-1), 0);
}

// A geographic default extent is measured in metres along its middle parallel: the whole world is the
// equator's length, ten degrees at 60 degrees north the parallel's arc there (WGS 84 radii).
TEST(WebSceneWriter, GeographicDefaultExtentIsMeasuredInMeters) {
  // The square of the first eccentricity follows from the flattening, e2 = f * (2 - f), about
  // 0.00669.
  const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
  const double phi = 60.0 * M_PI / 180.0;
  // The radius of the parallel is the radius of curvature in the prime vertical times cos(phi),
  // about 3197 km at 60 degrees. Ten degrees of it are about 558 km.
  const double parallel60 = a * std::cos(phi) / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
  struct Case {
    const char* name;
    const wchar_t* extent;
    double width;  // metres
    double x, y;
  } cases[] = {
      {"the world", L"{\"xmin\":-180,\"ymin\":-90,\"xmax\":180,\"ymax\":90,\"spatialReference\":{\"wkid\":4326}}",
       2 * M_PI * a, 0, 0},
      {"ten degrees at 60 north",
       L"{\"xmin\":10,\"ymin\":55,\"xmax\":20,\"ymax\":65,\"spatialReference\":{\"wkid\":4326}}",
       10 * M_PI / 180 * parallel60, 15, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Converter converter;
    const JSONObj scene = Export(converter, SceneDocument(L"{\"wkid\":4326}", 1, c.extent).get());
    const JSONObj camera = scene.GetNestedChild(L"initialState.viewpoint.camera");
    ASSERT_TRUE(camera) << scene.ToJSONString().ToUtf8();
    const JSONObj position = camera.GetNestedChild(L"position");
    // Only the width counts. At 60 degrees north the extent is about 558 km wide but some 1100 km
    // from south to north, and the height is still taken from the width: 0.52057 * 279 km, about
    // 145 km. The position itself stays in degrees.
    EXPECT_NEAR(position.GetDouble(L"z").value_or(0), std::tan(27.5 * M_PI / 180) * c.width / 2, 1.0);
    // The world extent has its centre at 0, 0, so a fallback of 0 would hide a missing coordinate.
    // NAN fails every EXPECT_NEAR.
    EXPECT_NEAR(position.GetDouble(L"x").value_or(NAN), c.x, 1e-9);
    EXPECT_NEAR(position.GetDouble(L"y").value_or(NAN), c.y, 1e-9);
  }
}

TEST(WebSceneWriter, NoCameraNoExtentNoInitialStateAndEmptyElevationLayers) {
  Converter converter;
  const ComPtr<ICIMMapDocument> document = SceneDocument(L"{\"wkid\":3857}", 2, nullptr);
  // The illumination gives the map a scene setting of its own, which shows that such a setting
  // alone does not bring "initialState" into being.
  ComPtr<ICIMIllumination> lighting = ovra::CreateAs<ICIMIllumination>(CLSID_CIMIllumination);
  lighting->put_ShowStars(VARIANT_TRUE);
  Kesh::As<ICIMMap>(FirstMap(document.get()).get())->putref_Illumination(lighting.get());
  const JSONObj scene = Export(converter, document.get());
  EXPECT_FALSE(scene.GetChild(L"initialState")) << scene.ToJSONString().ToUtf8();
  EXPECT_EQ(scene.GetNestedChild(L"baseMap").GetArray(L"elevationLayers").GetCount(), 0);
  // The count of 0 above does not show that the array exists. This check tells an empty
  // "elevationLayers" from a missing one.
  EXPECT_TRUE(scene.GetNestedChild(L"baseMap").GetArray(L"elevationLayers"));
  // The scene flags stay until the next web map export, which clears them.
  EXPECT_TRUE(converter->WebSceneFlag());
  ComPtr<IJSONObject> map;
  // Only the effect on the converter's flag matters here, so neither the result code nor the map
  // is looked at.
  converter.converter->ConvertCIMMapToWebMap(document.get(), nullptr, map.GetAddressOf());
  EXPECT_FALSE(converter->WebSceneFlag());
}

// A document without map definitions is not an error: the export succeeds, falls back to "global"
// and leaves out the parts that would need a map.
TEST(WebSceneWriter, DocumentWithoutMapIsAGlobalSceneWithoutCamera) {
  Converter converter;
  ComPtr<ICIMMapDocument> document;
  ASSERT_EQ(ovra::CreateCIMMapDocument(document), S_OK);
  const JSONObj scene = Export(converter, document.get());
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene.GetString(L"viewingMode").str(), L"global");
  EXPECT_FALSE(scene.GetChild(L"initialState"));
  EXPECT_FALSE(scene.GetChild(L"clippingArea"));
  // After the export the converter holds no current map document.
  EXPECT_FALSE(converter->CurrentMapDocument());
}

TEST(WebSceneWriter, SharedSceneLayersAndFieldMapsComeFromTheOptions) {
  Converter converter;
  ComPtr<IPropertySet> settings = Settings(converter);
  // A leftover entry is planted so that the comparison below fails if the export appends to the
  // list instead of replacing it.
  converter->SharedSceneLayers().push_back(L"stale");
  ComPtr<IStringArray> paths = ovra::CreateAs<IStringArray>(CLSID_StringArray);
  ASSERT_TRUE(paths);
  // The paths are deliberately not in alphabetical order: the list must come back in the order of
  // the option, b before a.
  paths->Add(BString(L"CIMPATH=b.json"));
  paths->Add(BString(L"CIMPATH=a.json"));
  Variant value;
  value.vt = VT_UNKNOWN;
  value.punkVal = paths.get();
  // Writing punkVal directly takes no reference, so the variant is given one of its own beside the
  // one that paths holds. The field maps below need the same.
  paths->AddRef();
  settings->SetProperty(BString(L"WebSceneSharedSceneLayers"), value);
  // Field maps without "uri" or "fieldMap" are skipped; earlier ones are dropped.
  converter->LayerFieldMaps()[L"old"] = JSONObj();
  ComPtr<IJSONArray> maps = webmaptest::ParseArray(
      LR"([{"uri": "CIMPATH=a.json", "fieldMap": {"pop": "POP"}}, {"uri": "CIMPATH=b.json"}, {"fieldMap": {}}])");
  Variant fieldMaps;
  fieldMaps.vt = VT_UNKNOWN;
  fieldMaps.punkVal = maps.get();
  maps->AddRef();
  settings->SetProperty(BString(L"WebMapLayerFieldMaps"), fieldMaps);
  // The scene itself is dropped. The export is run because it reads both options into the
  // converter's lists, which are checked afterwards.
  Export(converter, SceneDocument(L"{\"wkid\":3857}", 2, nullptr).get());
  EXPECT_EQ(converter->SharedSceneLayers(), (std::vector<std::wstring>{L"CIMPATH=b.json", L"CIMPATH=a.json"}));
  // Of the three entries only the first has both members: the second lacks "fieldMap" and the
  // third "uri". The planted "old" entry must be gone too, which leaves one.
  ASSERT_EQ(converter->LayerFieldMaps().size(), 1u);
  EXPECT_EQ(converter->LayerFieldMaps().begin()->first, L"CIMPATH=a.json");
}

// Elevation source URLs and visibility of the document, in document order.
std::vector<std::wstring> ElevationSources(ICIMMapDocument* document) {
  std::vector<std::wstring> sources;
  for (const auto& definition : ovra::GetElevationDefinitions(document)) {
    auto source = Kesh::As<ICIMElevationSourceLayerDefinition>(definition.get());
    // Definitions that are not elevation sources are left out, so the size of the result counts
    // sources only.
    if (!source) continue;
    ComPtr<ICIMDataConnection> connection;
    source->get_DataConnection(connection.GetAddressOf());
    BString url;
    if (auto service = Kesh::As<ICIMQVSServiceConnection>(connection.get())) service->get_URL(url.Out());
    VARIANT_BOOL visible = VARIANT_TRUE;
    Kesh::As<ICIMLayerDefinition>(definition.get())->get_Visibility(&visible);
    sources.push_back(url.str() + (visible ? L" visible" : L" hidden"));
  }
  return sources;
}

// Uses a converter and a project of its own, so nothing passes from one import to the next but the
// JSON text. The folder belongs to the caller and must differ between imports, since the project
// is always named scene.msd.
ComPtr<ICIMMapDocument> Import(const std::wstring& json, ovra::test::TempDir& folder) {
  Converter converter;
  ComPtr<IProjectDocument> project = ovra::CreateProjectDocument();
  EXPECT_EQ(project->New((folder.Path() / "scene.msd").wstring().c_str()), S_OK);
  ComPtr<ICIMMapDocument> document;
  ComPtr<IStringArray> paths;
  EXPECT_EQ(converter.converter->ConvertWebSceneToCIM(ParseObject(json.c_str()).get(),
                                                      Kesh::As<ICIMRepository>(project.get()).get(),
                                                      document.GetAddressOf(), paths.GetAddressOf()),
            S_OK);
  return document;
}

// Compares the two imported documents rather than the JSON texts, so the export may write a scene
// differently as long as it reads back the same. The samples have no ground layers, so two are put
// in: one visible, one hidden.
TEST(WebSceneWriter, SampleScenesSurviveTheRoundTrip) {
  const std::string ground =
      R"("layers": [{"id": "a", "url": "https://h/server/rest/services/Terrain/ImageServer", "visibility": true,)"
      R"( "layerType": "ZintarTiledElevationServiceLayer"}, {"id": "b", "visibility": false,)"
      R"( "url": "https://h/server/rest/services/Hills/ImageServer", "layerType": "ZintarTiledElevationServiceLayer"}])";
  for (const char* name : {"global-scene", "local-scene"}) {
    SCOPED_TRACE(name);
    std::string text = ovra::test::ReadText(ovra::test::SamplesDir() / "webscenes" / (std::string(name) + ".json"));
    const size_t layers = text.find("\"layers\": []");
    // Without this check a sample in another layout would make replace throw out_of_range, as npos
    // lies past the end of the text.
    ASSERT_NE(layers, std::string::npos);
    // 12 is the length of the searched text "layers": [] with its quotes and its blank. The
    // replacement brings its own "layers" name.
    text.replace(layers, 12, ground);
    ovra::test::TempDir firstFolder, secondFolder;
    const ComPtr<ICIMMapDocument> first = Import(ole::FromUtf8(text), firstFolder);
    ASSERT_TRUE(first);

    // The exporter is not the converter that imported the scene, so the export can draw only on
    // the document.
    Converter exporter;
    ComPtr<IPropertySet> settings = Settings(exporter);
    const JSONObj scene = Export(exporter, first.get());
    ASSERT_TRUE(scene);
    // Written layers go back to the caller as "uri|id" pairs.
    Variant ids;
    ASSERT_EQ(settings->GetProperty(BString(L"cimLayerToWebmapIDMap"), &ids), S_OK);
    ASSERT_EQ(ids.vt, VT_BSTR);
    EXPECT_NE(std::wstring(ids.bstrVal).find(L'|'), std::wstring::npos);
    const std::wstring written = scene.ToJSONString().str();
    // Elevation layers keep the web order under "baseMap", with the ids of their document positions.
    const auto elevation = scene.GetNestedChild(L"baseMap").GetArray(L"elevationLayers");
    ASSERT_EQ(elevation.GetCount(), 2) << ole::ToUtf8(written);
    EXPECT_EQ(elevation.GetObj(0).GetString(L"url").str(), L"https://h/server/rest/services/Terrain/ImageServer");
    EXPECT_EQ(elevation.GetObj(1).GetString(L"url").str(), L"https://h/server/rest/services/Hills/ImageServer");
    EXPECT_EQ(scene.GetString(L"viewingMode").str(), std::string(name) == "local-scene" ? L"local" : L"global");

    const ComPtr<ICIMMapDocument> second = Import(written, secondFolder);
    ASSERT_TRUE(second);
    const ComPtr<ICIMMapDefinition> a = FirstMap(first.get()), b = FirstMap(second.get());
    ASSERT_TRUE(a && b);
    LONG modeA = 0, modeB = 0;
    Kesh::As<ICIMMap>(a.get())->get_ViewingMode(&modeA);
    Kesh::As<ICIMMap>(b.get())->get_ViewingMode(&modeB);
    EXPECT_EQ(modeA, modeB);
    BString referenceA, referenceB;
    a->get_SpatialReference(referenceA.Out());
    b->get_SpatialReference(referenceB.Out());
    EXPECT_EQ(referenceA.str(), referenceB.str());
    EXPECT_EQ(ElevationSources(first.get()), ElevationSources(second.get()));
    // Two empty lists would be equal as well. The count makes sure that both sources were really
    // carried over.
    EXPECT_EQ(ElevationSources(first.get()).size(), 2u);

    ComPtr<ICIMCamera> cameraA, cameraB;
    Kesh::As<ICIMMap>(a.get())->get_Camera(cameraA.GetAddressOf());
    Kesh::As<ICIMMap>(b.get())->get_Camera(cameraB.GetAddressOf());
    ASSERT_TRUE(cameraA && cameraB);
    using Getter = HRESULT (ICIMCamera::*)(double*);
    // Runs the same comparison over five getters through member pointers. The tolerance leaves
    // room for rounding, as position and angles are converted on the way out and back.
    for (Getter get : {&ICIMCamera::get_X, &ICIMCamera::get_Y, &ICIMCamera::get_Z, &ICIMCamera::get_Heading,
                       &ICIMCamera::get_Tilt}) {
      double va = 0, vb = 0;
      (cameraA.get()->*get)(&va);
      (cameraB.get()->*get)(&vb);
      EXPECT_NEAR(va, vb, 1e-6);
    }
  }
}

}  // namespace
