/*
 * Builds the {"scene", "item"} JSON by letting the mobile map writer fill the scene object and
 * then adding or replacing what only scenes have. The entry point sets the converter's document,
 * scene flag and output mode, which the shared writers read, and drops the document again at the
 * end. The spatial reference returned by the map writer is passed on to the camera, slides and
 * clipping area, so the map writer has to run first. The elevation layers come next, because they
 * also yield the layer ids the slides need.
 */
#include "webmap/MobileSceneWriter.h"

#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"
#include "webmap/ExportJSONMembers.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/MapDocumentDefinitions.h"
#include "webmap/MobileItemDescription.h"
#include "webmap/MobileMapWriter.h"
#include "webmap/SceneElevationLayerWriter.h"
#include "webmap/SceneEnvironmentWriter.h"
#include "webmap/SlidesWriter.h"
#include "webmap/WebMapDocumentWriter.h"
#include "webmap/WebSceneWriter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// What the serializer writes for: 0 web maps, 1 web scenes, 2 mobile maps, 3 mobile scenes.
constexpr int kMobileSceneOutput = 3;

// "ground" holds only the elevation layers, topmost first.
void WriteMobileGround(const JSONObj& scene, const std::vector<JSONObj>& elevationLayers) {
  const JSONArr layers = CreateChildArray(GetOrCreateChild(scene, L"ground"), L"layers");
  if (!layers) return;
  // Walked backwards: elevation layers collected as A, B, C are written as C, B, A.
  for (auto layer = elevationLayers.rbegin(); layer != elevationLayers.rend(); ++layer)
    layers.Get()->AddObject(layer->Get());
}

// The scene's own initial view replaces the mobile map writer's when there is a camera.
void WriteMobileInitialState(JSONWebConverter& converter, JSONObj scene, ICIMMapDefinition* map, ICIMMap* view,
                             ISpatialReference* target) {
  // Without a camera the function leaves at once, and the "initialState" already written by the
  // mobile map writer stays as it is.
  const JSONObj camera = WriteInitialSceneCamera(converter, map, target);
  if (!camera) return;
  JSONObj initialState(CreateJSONObject().get());
  JSONObj viewpoint = GetOrCreateChild(initialState, WebMapConstants::c_viewpoint);
  // The new state reaches the scene only further down, so a camera that cannot be attached also
  // leaves the earlier one untouched.
  if (!viewpoint || !viewpoint.AddProperty(WebMapConstants::c_camera, camera)) return;
  const JSONObj environment = WriteSceneEnvironment(converter, view, true);
  if (!environment.IsEmpty()) initialState.AddProperty(WebMapConstants::c_environment, environment);
  scene.AddProperty(WebMapConstants::c_initialState, initialState);
}

void WriteMobilePresentation(JSONWebConverter& converter, const JSONObj& scene, ICIMMapDocument* document,
                             ICIMMapDefinition* map, ISpatialReference* target, IUnknown* mapResolver,
                             const std::vector<std::wstring>& slideLayerIds) {
  ComPtr<IArrayOfCIMDefinition> definitions;
  // Slides are still written without layer definitions; the slide writer then receives null for
  // them.
  if (document->get_LayerDefinitions(definitions.GetAddressOf()) != S_OK) definitions = nullptr;
  // The base map is read back from the scene JSON, so the mobile map writer must have filled it
  // before this call.
  const JSONArr slides = WriteSlides(converter, map, target, mapResolver, definitions.get(),
                                     scene.GetChild(L"baseMap"), slideLayerIds);
  // "presentation" is created only here, so a scene without slides has no empty member.
  if (slides && slides.GetCount() > 0) GetOrCreateChild(scene, L"presentation").AddProperty(L"slides", slides);
}

void WriteAuthoringAppVersion(JSONObj scene) {
  const std::wstring version = AuthoringAppVersion();
  if (!version.empty()) scene.AddProperty(L"authoringAppVersion", version.c_str());
}

}  // namespace

HRESULT ConvertCIMSceneToMobileSceneImpl(JSONWebConverter& converter, ICIMMapDocument* document,
                                         IUnknown* mapResolver, IJSONObject** mobileScene) {
  if (!document || !mobileScene) return E_POINTER;
  *mobileScene = nullptr;
  if (converter.CurrentMapDocument().get() != document) converter.CurrentMapDocument() = document;
  // Set before anything is written: the mobile map writer reads it to take the spatial reference
  // from base map data and to leave out bookmarks and the background.
  converter.WebSceneFlag() = true;
  converter.JSONWriter().outputMode = kMobileSceneOutput;
  const JSONObj result = WriteMobileSceneDocument(converter, document, mapResolver);
  // Done before the result is checked, so the converter does not keep the document after a
  // failure.
  converter.CurrentMapDocument() = nullptr;
  if (!result) return E_OUTOFMEMORY;
  return result.Get()->QueryInterface(IID_IJSONObject, reinterpret_cast<void**>(mobileScene));
}

// Expects the converter to be set up already, as ConvertCIMSceneToMobileSceneImpl does. A null
// document gives an empty result object, not a null one.
JSONObj WriteMobileSceneDocument(JSONWebConverter& converter, ICIMMapDocument* document, IUnknown* mapResolver) {
  JSONObj result(CreateJSONObject().get());
  if (!result || !document) return result;
  JSONObj scene = GetOrCreateChild(result, L"scene");
  if (!scene) return result;
  scene.AddProperty(L"version", WebMapConstants::c_supportedMobileSceneVersion);

  const ComPtr<ICIMMapDefinition> map = FirstMapDefinition(document);
  const ComPtr<ICIMMap> view = map ? Kesh::As<ICIMMap>(map.get()) : nullptr;
  LONG viewingMode = 0;
  // Set ahead of the other writers and read again for "viewingMode" below. Only a viewing mode of
  // 1 makes the scene local; a missing map or a failed read makes it global.
  converter.LocalSceneFlag() = view && SUCCEEDED(view->get_ViewingMode(&viewingMode)) && viewingMode == 1;

  ComPtr<ISpatialReference> target;
  // `target` stays null when the document has no map or no reference could be found, and is passed
  // on like that.
  WriteMobileMapDocument(converter, document, mapResolver, scene, target.GetAddressOf());

  std::vector<JSONObj> elevationLayers;
  std::vector<std::wstring> slideLayerIds;
  WriteElevationLayers(converter, document, false, elevationLayers, slideLayerIds, true, false);
  WriteMobileGround(scene, elevationLayers);

  // Has to follow WriteMobileMapDocument, which writes an "initialState" of its own; in the
  // opposite order that call would work on the scene's camera state.
  WriteMobileInitialState(converter, scene, map.get(), view.get(), target.get());
  WriteMobilePresentation(converter, scene, document, map.get(), target.get(), mapResolver, slideLayerIds);
  scene.AddProperty(L"authoringApp", L"Zintar Orrin");
  scene.AddProperty(WebMapConstants::c_viewingMode, converter.LocalSceneFlag() ? L"local" : L"global");
  WriteClippingArea(converter, map.get(), scene, target.get());
  WriteAuthoringAppVersion(scene);

  WriteMobileItemDescription(converter, document, GetOrCreateChild(result, L"item"), false);
  return result;
}

}  // namespace ovra
