/*
 * Turns one web scene JSON object into a new CIM map document with a single scene map.
 * ConvertWebSceneToCIMImpl sets up the state shared through the converter (scene flags, current
 * document, layers by id), creates the document, and then lets the helpers and the shared readers
 * fill it. The order matters: the ground yields the transparency for the basemap layers, and the
 * spatial reference is settled before the slides and the camera that use it. Binary references are
 * handled last, when the document is filled, and their paths go back to the caller beside it.
 */
#include "webmap/WebSceneToScene.h"

#include <Formix/SpatialReferenceVertical.h>
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <Formix/SpatialReference.h>
#include <Formix/SpatialReferenceVertical.h>
#include <Mervel/CIMValues.h>
#include <Mervel/JSONWrapper.h>
#include <Mervel/MapAndSceneUtil.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "webmap/BookmarksAndSlides.h"
#include "webmap/FloorAwareMaps.h"
#include "webmap/ExpressionPaths.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/RangeInfosAndClipping.h"
#include "webmap/SceneCameraGroundLighting.h"
#include "webmap/SceneBinaryReferences.h"
#include "webmap/StringArrayTexts.h"
#include "webmap/WebMapToMap.h"
#include "webmap/WidgetsAndTime.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

constexpr LONG kSceneMapType = 1;
// The web scene writer tests for the same number: a map with viewing mode 1 is written as a local
// scene.
constexpr LONG kLocalViewingMode = 1;
constexpr LONG kGlobalViewingMode = 2;
constexpr LONG kCGCS2000FactoryCode = 4490;

// Puts the deserializer's base URI and repository back whatever the result.
class ReaderStateScope {
 public:
  // Saves the reader's base URI before replacing it. An empty base URI leaves the reader's own in
  // place, whereas the repository is set even when it is null.
  ReaderStateScope(Kesh::JSONDeserializerRendix& reader, const String& baseUri, ICIMRepository* repository)
      : reader_(reader), savedBaseUri_(reader.BaseUri()) {
    if (!baseUri.IsEmpty()) reader_.SetBaseUri(baseUri.str());
    reader_.SetRepository(repository);
  }
  // The base URI goes back to the saved text; the repository is set to null, so the reader holds
  // none once the scene is converted.
  ~ReaderStateScope() {
    reader_.SetBaseUri(savedBaseUri_);
    reader_.SetRepository(nullptr);
  }
  // Not copyable, since the destructor of a copy would reset the reader while the conversion is
  // still running.
  ReaderStateScope(const ReaderStateScope&) = delete;
  ReaderStateScope& operator=(const ReaderStateScope&) = delete;

 private:
  Kesh::JSONDeserializerRendix& reader_;
  std::wstring savedBaseUri_;
};

// The two lists are independent: when no array can be made for one, that property is left alone
// and the other is still set. Both arrays are destroyed here after use.
void PutLayerLists(ICIMMap* map, IStringArray* layers, IStringArray* tables) {
  if (SAFEARRAY* array = Kesh::NewTextsArray(TextsOfStringArray(layers))) {
    map->put_Layers(array);
    SafeArrayDestroy(array);
  }
  if (SAFEARRAY* array = Kesh::NewTextsArray(TextsOfStringArray(tables))) {
    map->put_StandaloneTables(array);
    SafeArrayDestroy(array);
  }
}

// A copy of a colour array with the alpha appended; empty for no or an empty array.
JSONArr WithAlpha(const JSONArr& color, LONG alpha) {
  if (color.GetCount() < 1) return JSONArr();
  // The colour is copied through its JSON text, so that the alpha isn't appended to the web
  // scene's own array. For example, [255, 0, 0] with alpha 127 gives [255, 0, 0, 127] and the
  // source keeps three numbers. If a step fails, the result is an empty array, not a colour
  // without alpha.
  ComPtr<IJSONArray> copy = CreateJSONArray();
  BString text;
  if (!copy || FAILED(color.Get()->ToJSONString(text.Out())) || FAILED(copy->FromJSONString(text)) ||
      FAILED(copy->AddLong(alpha)))
    return JSONArr();
  return JSONArr(copy.get());
}

// Null when the factory or the system can't be created; the callers below have to cope with that.
ComPtr<ISpatialReference> DefaultGlobalSpatialReference() {
  ComPtr<ISpatialReference> global;
  if (ComPtr<ISpatialReferenceFactory2> factory = CreateSpatialReferenceFactory())
    if (FAILED(factory->CreateSpatialReference(Kesh::MapAndSceneUtil::c_defaultSpatialRefFactoryCode_3DGlobal,
                                               global.GetAddressOf())))
      global = nullptr;
  return global;
}

// The scene's spatial reference by its viewing mode text: a global scene takes the default global one
// unless it names 4490; any other scene its own, else the default global one.
ComPtr<ISpatialReference> SceneSpatialReference(JSONWebConverter& converter, const JSONObj& webScene,
                                                const BString& viewingMode) {
  ComPtr<ISpatialReference> named;
  const JSONObj json = webScene.GetChild(WebMapConstants::c_spatialReference);
  if (!json.IsEmpty() && converter.GeometryConverter() &&
      FAILED(converter.GeometryConverter()->ToSpatialReference(json.Get(), named.GetAddressOf())))
    named = nullptr;
  ComPtr<ISpatialReference> global = DefaultGlobalSpatialReference();
  if (QzCompareNoCase(viewingMode.c_str(), L"global") == 0) {
    LONG code = 0;
    // Kept just as the scene names it, including a vertical system it may carry.
    if (named && SUCCEEDED(named->get_FactoryCode(&code)) && code == kCGCS2000FactoryCode) return named;
    // The named system's vertical coordinate system goes with the default global one.
    ComPtr<ISpatialReferenceVertical> source, target;
    ComPtr<ISpatialReference> vertical;
    // Each test relies on the one before it. The comparison with S_OK also rules out S_FALSE, so a
    // named system that reports no vertical one leaves the global default unchanged. The target is
    // another interface of the same global object, so the vertical system is part of what is
    // returned.
    if (named && global && SUCCEEDED(named->QueryInterface(IID_ISpatialReferenceVertical, source.OutVoid())) &&
        source->get_VerticalCoordinateSystem(vertical.GetAddressOf()) == S_OK &&
        SUCCEEDED(global->QueryInterface(IID_ISpatialReferenceVertical, target.OutVoid())))
      target->put_VerticalCoordinateSystem(vertical.get());
    return global;
  }
  return named ? named : global;
}

// Null is stored when there is no reference, no geometry converter or no text; a failed write is
// cleared first so that nothing half-written is kept.
void PutSpatialReference(JSONWebConverter& converter, ICIMMapDefinition* map, ISpatialReference* spatialReference) {
  BString text;
  if (spatialReference && converter.GeometryConverter() &&
      FAILED(converter.GeometryConverter()->WriteSpatialReferenceText(spatialReference, text.Out())))
    text.Clear();
  map->put_SpatialReference(text.IsEmpty() ? nullptr : text.c_str());
}

// The ground: surface colour with alpha, elevation layers, underground navigation; the transparency
// the basemap layers take (none without a ground).
std::optional<LONG> ReadGround(JSONWebConverter& converter, const JSONObj& webScene, ICIMRepository* repository,
                               ICIMMapDefinition* map, ICIMMap* mapView) {
  const JSONObj baseMap = webScene.GetChild(L"baseMap");
  const JSONObj ground = webScene.GetChild(L"ground");
  bool underground = false;
  std::optional<LONG> basemapTransparency;
  if (ground) {
    // Kept optional because absence means two things here: for the surface colour it counts as 0,
    // hence alpha 255, while for the basemap it means that no transparency is passed on at all.
    const std::optional<LONG> transparency = ground.GetLong(L"transparency");
    const LONG alpha = AlphaOfTransparency(transparency.value_or(0));
    const JSONArr color = WithAlpha(ground.GetArray(L"surfaceColor"), alpha);
    ReadSceneGround(converter, ground.GetArray(L"layers"), color, repository, map);
    const JSONObj constraint = ground.GetChild(L"navigationConstraint");
    // With a ground, underground navigation is allowed when there is no constraint or its type is
    // "none", in whatever case; another type forbids it. Without a ground it stays off.
    underground = constraint.IsEmpty() || QzCompareNoCase(constraint.GetString(L"type").c_str(), L"none") == 0;
    // Limited to percent, so 130 is passed on as 100. Unlike the alpha, this value stays a
    // transparency: 100 means invisible.
    if (transparency) basemapTransparency = std::clamp<LONG>(*transparency, 0, 100);
  } else {
    // Without a ground the elevation layers come from the base map, and an empty colour array
    // stands for no surface colour.
    ReadSceneGround(converter, baseMap.GetArray(L"elevationLayers"), JSONArr(), repository, map);
  }
  mapView->put_UndergroundNavigation(underground ? VARIANT_TRUE : VARIANT_FALSE);
  return basemapTransparency;
}

// The map's colour is touched only when a colour was really converted. ApplyBackgroundColor for
// web maps differs here: it stores null for a background whose colour can't be read.
void ReadBackground(JSONWebConverter& converter, const JSONObj& environment, ICIMMapDefinition* map) {
  const JSONObj background = environment.GetChild(L"background");
  if (background.IsEmpty()) return;
  const JSONArr color =
      WithAlpha(background.GetArray(L"color"), AlphaOfTransparency(background.GetLong(L"transparency").value_or(0)));
  if (!color) return;
  ComPtr<IJSONWebConverter> self;
  ComPtr<ICIMColor> cimColor;
  converter.QueryInterface(IID_IJSONWebConverter, self.OutVoid());
  if (self && SUCCEEDED(self->ConvertColorJSONToCIM(color.Get(), cimColor.GetAddressOf())) && cimColor)
    map->putref_BackgroundColor(cimColor.get());
}

// Gives the map time properties whose current extent is a newly created one. Nothing from the web
// scene goes into it; when either object can't be created, the map gets no time properties.
void ReadSceneTime(ICIMMap* mapView) {
  ComPtr<ICIMMapTimeProperties> mapTime = CreateAs<ICIMMapTimeProperties>(CLSID_CIMMapTimeProperties);
  ComPtr<ICIMTimeExtent> current = CreateAs<ICIMTimeExtent>(CLSID_CIMTimeExtent);
  if (!mapTime || !current) return;
  mapTime->putref_CurrentTimeExtent(Kesh::As<ICIMTimeValue>(current.get()).get());
  mapView->putref_MapTime(mapTime.get());
}

}  // namespace

// The clamp keeps the result within 0 to 255: 130 counts as 100 and gives 0, and -5 counts as 0
// and gives 255. The cast drops the fraction, so 50 gives 127.5 and then 127.
LONG AlphaOfTransparency(LONG transparency) {
  const double t = std::clamp<LONG>(transparency, 0, 100);
  return static_cast<LONG>((1.0 - t / 100.0) * 255.0);
}

// Both outputs are set to null first. The paths stay null when the scene has no binary references,
// so a null array beside a success code is a normal result.
HRESULT ConvertWebSceneToCIMImpl(JSONWebConverter& converter, IJSONObject* webScene, ICIMRepository* repository,
                                 ICIMMapDocument** document, IStringArray** binaryReferencePaths) {
  if (!webScene || !document || !binaryReferencePaths) return E_POINTER;
  *document = nullptr;
  *binaryReferencePaths = nullptr;
  webScene->SetCaseSensitive(VARIANT_FALSE);

  // Declared ahead of the version check, so that each later return, early or not, runs its
  // destructor.
  ReaderStateScope readerState(converter.JSONReader(), converter.BaseUri(), repository);
  converter.Repository() = repository ? Kesh::As<ICIMRepository>(repository) : nullptr;
  converter.TolvexPaths().Reset();
  converter.WebSceneFlag() = true;

  HRESULT hr = converter.CheckWebMapVersion(webScene, WebMapConstants::c_supportedWebSceneVersion);
  if (FAILED(hr)) return hr;

  ComPtr<ICIMMapDocument> mapDocument;
  hr = CreateCIMMapDocument(mapDocument);
  if (FAILED(hr) || !mapDocument) return FAILED(hr) ? hr : E_FAIL;
  ComPtr<IArrayOfCIMDefinition> layerDefinitions = DocumentArray(
      mapDocument.get(), &ICIMMapDocument::get_LayerDefinitions, &ICIMMapDocument::putref_LayerDefinitions);
  ComPtr<IArrayOfCIMDefinition> tableDefinitions = DocumentArray(
      mapDocument.get(), &ICIMMapDocument::get_TableDefinitions, &ICIMMapDocument::putref_TableDefinitions);
  ComPtr<IArrayOfCIMDefinition> mapDefinitions =
      DocumentArray(mapDocument.get(), &ICIMMapDocument::get_MapDefinitions, &ICIMMapDocument::putref_MapDefinitions);
  ComPtr<ICIMMapDefinition> map = CreateCIMMapDefinition();
  ComPtr<ICIMMap> mapView = map ? Kesh::As<ICIMMap>(map.get()) : nullptr;
  if (!map || !mapView || !layerDefinitions || !tableDefinitions || !mapDefinitions) return E_FAIL;
  // Set only once the document, its arrays and the map exist, so a failed setup doesn't replace
  // the current document. Clearing the ids keeps layers of an earlier conversion from being found
  // for this scene.
  converter.CurrentMapDocument() = mapDocument;
  converter.CurrentLayoutDocument() = nullptr;
  converter.LayersByWebMapId().clear();

  map->put_URI(Kesh::RepositoryUtil::CreateGUIDRepositoryPath(nullptr).c_str());
  map->put_MapType(kSceneMapType);
  const JSONObj json(webScene);
  const BString viewingMode = json.GetString(WebMapConstants::c_viewingMode);
  // Only the text "local", in whatever case, makes a local scene; a missing or unknown mode is
  // stored as global.
  const bool local = QzCompareNoCase(viewingMode.c_str(), L"local") == 0;
  converter.LocalSceneFlag() = local;
  mapView->put_ViewingMode(local ? kLocalViewingMode : kGlobalViewingMode);
  hr = mapDefinitions->Add(Kesh::As<ICIMDefinition>(map.get()).get());
  if (FAILED(hr)) return hr;

  ComPtr<IStringArray> layerList = CreateStringArray();
  ComPtr<IStringArray> tableList = CreateStringArray();
  if (!layerList || !tableList) return E_FAIL;

  // Read before the layers because its result goes to the basemap layers below. Operational layers
  // don't get it.
  const std::optional<LONG> basemapTransparency = ReadGround(converter, json, repository, map.get(), mapView.get());
  ConvertLayerArray(converter, json.GetArray(L"operationalLayers"), layerDefinitions.get(), layerList.get());
  ConvertLayerArray(converter, json.GetChild(L"baseMap").GetArray(L"baseMapLayers"), layerDefinitions.get(),
                    layerList.get(), basemapTransparency);
  ConvertTableArray(converter, json.GetArray(L"tables"), tableDefinitions.get(), tableList.get());
  PutLayerLists(mapView.get(), layerList.get(), tableList.get());
  // Runs over whole arrays, so it has to wait until the layers and tables have been converted.
  ConvertDefinitionsPopupExpressions(converter, layerDefinitions.get());
  ConvertDefinitionsPopupExpressions(converter, tableDefinitions.get());

  // The map gets this as text, while the object itself is still needed for the slides and the
  // camera.
  ComPtr<ISpatialReference> spatialReference = SceneSpatialReference(converter, json, viewingMode);
  PutSpatialReference(converter, map.get(), spatialReference.get());

  const JSONObj presentation = json.GetChild(L"presentation");
  const JSONArr slides = presentation.GetArray(L"slides");
  if (!presentation.IsEmpty() && slides.GetCount() > 0)
    ReadSlides(converter, slides, repository, map.get(), spatialReference.get());

  // The path runs through the initial state and its viewpoint. When no camera can be read from it,
  // the map's camera isn't set.
  const JSONObj camera = json.GetNestedChild(
      WebMapConstants::MakeJSONPath({WebMapConstants::c_initialState, WebMapConstants::c_viewpoint,
                                     WebMapConstants::c_camera})
          .c_str());
  if (ComPtr<ICIMCamera> cimCamera = ReadSceneCamera(converter, camera, spatialReference.get()))
    mapView->putref_Camera(cimCamera.get());

  const JSONObj environment = json.GetChild(WebMapConstants::c_initialState).GetChild(WebMapConstants::c_environment);
  // A scene without readable lighting gets the default illumination instead of none.
  if (ComPtr<ICIMIllumination> illumination = ReadSceneLighting(converter, environment))
    mapView->putref_Illumination(illumination.get());
  else
    Kesh::MapAndSceneUtil::AddDefaultIllumination(map.get(), kGlobalViewingMode);
  ReadBackground(converter, environment, map.get());

  ReadClippingArea(converter, json, map.get());
  ReadSceneTime(mapView.get());
  ReadMapFloorInfo(converter, json.GetChild(L"mapFloorInfo"), map.get());
  ReadWidgets(converter, json.GetChild(WebMapConstants::c_widgets), map.get(), false, false);
  // Done before the binary references are handled, so that whatever it adds to the document is
  // there when they are gathered.
  FlushPendingDefinitions(converter);

  TransferSceneBinaryReferences(mapDocument.get(), repository);
  std::vector<std::wstring> paths = CollectSceneBinaryReferencePaths(mapDocument.get(), repository);
  if (!paths.empty()) {
    ComPtr<IStringArray> array = CreateStringArray();
    if (!array) return E_OUTOFMEMORY;
    // The array goes to the caller by Detach, so releasing it is up to the caller.
    for (const std::wstring& path : paths) array->Add(BString(path));
    *binaryReferencePaths = array.Detach();
  }
  return mapDocument->QueryInterface(IID_ICIMMapDocument, reinterpret_cast<void**>(document));
}

}  // namespace ovra
