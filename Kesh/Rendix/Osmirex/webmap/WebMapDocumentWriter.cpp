#include "webmap/WebMapDocumentWriter.h"

#include <cmath>
#include <memory>

#include <Formix/SpatialReferenceVertical.h>
#include <Mervel/AnalyzerHelper.h>
#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/MultidimensionalSource.h>
#include <Mervel/PublishingUtils.h>
#include <Qzbase/BString.h>
#include <Qzbase/SideBySide.h>
#include <Servimo/MEMap.h>
#include <Tabulon/JSONGeodatabaseNames.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "webmap/ApplicationPropertiesWriter.h"
#include "webmap/BookmarkWriter.h"
#include "webmap/ExpressionPaths.h"
#include "webmap/FloorInfoWriter.h"
#include "webmap/PopupExpressionExport.h"
#include "webmap/WidgetWriter.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/LayerEntryWriter.h"
#include "webmap/MapDocumentDefinitions.h"
#include "webmap/MapSpatialReference.h"
#include "webmap/MobileFileURL.h"
#include "webmap/WebMapLayerRules.h"
#include "webmap/WebMapResolver.h"
#include "webmap/SlidesWriter.h"
#include "webmap/UtilityNetworkWriter.h"

namespace ovra {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

namespace {

// Map layer types of the placement rules.
constexpr LONG kOperationalLayer = Kesh::LayerUtil::ovraCIMMapLayerTypeOperational;
constexpr LONG kBaseMapLayer = Kesh::LayerUtil::ovraCIMMapLayerTypeBasemap;
constexpr LONG kBaseMapReferenceLayer = Kesh::LayerUtil::ovraCIMMapLayerTypeBasemapReference;
constexpr LONG kAlwaysWholeGroupMembers = 3;

// The version the export assumes when the portal gives none.
constexpr double kDefaultPortalVersion = 3.8;

ComPtr<IArrayOfCIMDefinition> DocumentDefinitions(ICIMMapDocument* document, bool tables) {
  ComPtr<IArrayOfCIMDefinition> definitions;
  if (!document) return nullptr;
  const HRESULT hr = tables ? document->get_TableDefinitions(definitions.GetAddressOf())
                            : document->get_LayerDefinitions(definitions.GetAddressOf());
  return hr == S_OK ? definitions : nullptr;
}

std::vector<std::wstring> MapLayerURIs(ICIMMapDefinition* map) {
  ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(map);
  SAFEARRAY* list = nullptr;
  if (!view || view->get_Layers(&list) != S_OK) return {};
  return Kesh::TextsOf(list);
}

// Every definition of the array, in array order, as interface I.
template <class I, class Visit>
void ForEachDefinition(IArrayOfCIMDefinition* definitions, Visit visit) {
  LONG count = 0;
  if (!definitions || FAILED(definitions->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    if (FAILED(definitions->get_Item(i, definition.GetAddressOf())) || !definition) continue;
    if (ComPtr<I> typed = Kesh::As<I>(definition.get())) visit(typed.get());
  }
}

bool IsGroupLayer(ICIMLayerDefinition* layer) { return static_cast<bool>(Kesh::As<ICIMGroupLayerDefinition>(layer)); }

bool AddNumber(const JSONObj& object, const wchar_t* name, double value) {
  return object && SUCCEEDED(object.Get()->AddDoubleWithPrecision(BString(name), value, -1));
}

JSONObj CreateMemberObject(const JSONObj& parent, const wchar_t* name) {
  ComPtr<IJSONObject> child;
  if (!parent || FAILED(parent.Get()->CreateMemberObject(BString(name), child.GetAddressOf()))) return JSONObj();
  return JSONObj(child.get());
}

// The members of `source` copied into `target` (shared values, in order).
void CopyMembers(IJSONObject* source, const JSONObj& target) {
  LONG count = 0;
  if (!source || !target || FAILED(source->GetMemberCount(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    BString name;
    Variant value;
    if (SUCCEEDED(source->GetMemberAt(i, name.Out(), &value))) target.Get()->AddVariant(name, value);
  }
}

LONG FactoryCode(ISpatialReference* reference) {
  LONG code = 0;
  if (!reference || FAILED(reference->get_FactoryCode(&code))) return 0;
  return code;
}

ComPtr<ISpatialReference> SpatialReferenceOfCode(LONG code) {
  ComPtr<ISpatialReference> reference;
  ComPtr<ISpatialReferenceFactory2> factory = CreateSpatialReferenceFactory();
  if (!factory || FAILED(factory->CreateSpatialReference(code, reference.GetAddressOf()))) return nullptr;
  return reference;
}

void WriteSpatialReferenceInto(JSONWebConverter& converter, ISpatialReference* reference, const JSONObj& member) {
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  ComPtr<IJSONObject> json;
  if (!reference || !geometries || !member ||
      FAILED(geometries->QueryJSONSpatialReference(reference, json.GetAddressOf())))
    return;
  CopyMembers(json.get(), member);
}

// The spatial reference member of the document and the reference written into it (null when none).
ComPtr<ISpatialReference> WriteDocumentSpatialReference(JSONWebConverter& converter, ICIMMapDefinition* map,
                                                        bool scene, const JSONObj& result) {
  ComPtr<ISpatialReference> reference = ReadMapSpatialReference(converter, map);
  const JSONObj member = CreateMemberObject(result, JSONGeodatabaseNames::gSpatialRefName);
  if (scene && !converter.LocalSceneFlag() && !converter.GlobalSceneCGCS2000Flag()) {
    // Global scenes are shown in geographic or web mercator coordinates.
    if (converter.GlobalSceneWGS84Flag()) {
      if (FactoryCode(reference.get()) != 4326) reference = SpatialReferenceOfCode(4326);
    } else {
      ComPtr<ISpatialReference> mercator = SpatialReferenceOfCode(3857);
      // A geographic map hands its vertical coordinate system on.
      ComPtr<ISpatialReferenceVertical> source, target;
      ComPtr<ISpatialReference> vertical;
      if (mercator && FactoryCode(reference.get()) == 4326 &&
          SUCCEEDED(reference->QueryInterface(IID_ISpatialReferenceVertical, source.OutVoid())) && source &&
          source->get_VerticalCoordinateSystem(vertical.GetAddressOf()) == S_OK &&
          SUCCEEDED(mercator->QueryInterface(IID_ISpatialReferenceVertical, target.OutVoid())) && target)
        target->put_VerticalCoordinateSystem(vertical.get());
      reference = mercator;
    }
  }
  WriteSpatialReferenceInto(converter, reference.get(), member);
  std::wstring heightModel;
  if (scene && reference && SUCCEEDED(PublishingUtils::GetHeightModelInfo(reference.get(), &heightModel))) {
    const JSONObj info = CreateMemberObject(result, L"heightModelInfo");
    if (info) info.Get()->FromJSONString(BString(heightModel.c_str()));
  }
  return reference;
}

void WriteInitialViewpoint(JSONWebConverter& converter, ICIMMapDefinition* map, const JSONObj& initialState) {
  if (!map || !initialState) return;
  const JSONObj viewpoint(CreateJSONObject().get());
  if (!viewpoint) return;
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  BString extentText;
  ComPtr<IGeometry> extent;
  ComPtr<IJSONObject> extentJSON;
  if (geometries && map->get_DefaultExtent(extentText.Out()) == S_OK && !extentText.IsEmpty() &&
      SUCCEEDED(geometries->ReadGeometryText(extentText, extent.GetAddressOf())) && extent &&
      SUCCEEDED(geometries->QueryJSONGeometry(extent.get(), -1, extentJSON.GetAddressOf())) && extentJSON)
    CopyMembers(extentJSON.get(), CreateMemberObject(viewpoint, WebMapConstants::c_targetGeometry));
  double scale = 0, rotation = 0;
  if (SUCCEEDED(map->get_Scale(&scale)) && scale != 0 && std::isfinite(scale)) AddNumber(viewpoint, L"scale", scale);
  if (SUCCEEDED(map->get_Rotation(&rotation)) && rotation != 0 && std::isfinite(rotation))
    AddNumber(viewpoint, L"rotation", -rotation);
  // A map without a view leaves the initial state without a viewpoint.
  if (viewpoint.GetMemberCount() > 0) JSONObj(initialState).AddProperty(WebMapConstants::c_viewpoint, viewpoint);
}

// The objects kept in order, as the member array `name` of `parent` (created there when missing).
void FillArray(const JSONObj& parent, const wchar_t* name, const std::vector<JSONObj>& entries) {
  JSONArr array = parent.GetArray(name);
  if (!array) {
    ComPtr<IJSONArray> created;
    if (!parent || FAILED(parent.Get()->CreateMemberArray(BString(name), created.GetAddressOf()))) return;
    array = JSONArr(created.get());
  }
  for (const JSONObj& entry : entries)
    if (entry) array.Get()->AddObject(entry.Get());
}

}  // namespace

double EnsurePortalVersionNumber(JSONWebConverter& converter) {
  double& number = converter.PortalVersionNumber();
  if (number > 0) return number;
  number = kDefaultPortalVersion;
  std::wstring text;
  if (AnalyzerHelper::GetPortalVersion(L"", &text) && !text.empty())
    number = AnalyzerHelper::ParsePortalVersionNumber(text.c_str(), kDefaultPortalVersion);
  if (!(number > 0) || !std::isfinite(number)) number = kDefaultPortalVersion;
  return number;
}

std::wstring AuthoringAppVersion() {
  int major = 0, build = 0;
  float minor = 0;
  if (FAILED(OVRASxS::GetCurrentBuildInformation(&major, &minor, &build))) return std::wstring();
  const long tenths = std::lround(static_cast<double>(minor) * 10);
  const std::wstring sign = tenths < 0 ? L"-" : L"";
  return std::to_wstring(major) + L"." + sign + std::to_wstring(std::labs(tenths) / 10) + L"." +
         std::to_wstring(std::labs(tenths) % 10) + L"." + std::to_wstring(build);
}

bool IsPortalVersionAtLeast(double version, double wanted) {
  return std::lround(version * 1000) >= std::lround(wanted * 1000);
}

void LoadMapTolvexRelationshipInfo(JSONWebConverter& converter, ICIMMapDocument* document, IUnknown* mapResolver) {
  if (!document || !mapResolver) return;
  ComPtr<ICIMMapDefinition> map = FirstMapDefinition(document);
  ComPtr<IWebMapResolver> resolver = Kesh::As<IWebMapResolver>(mapResolver);
  ComPtr<IUnknown> live;
  if (!map || !resolver || FAILED(resolver->ResolveDefinition(map.get(), live.GetAddressOf())) || !live) return;
  LoadTolvexRelationshipInfo(converter, Kesh::As<IMEMap>(live.get()).get());
}

void AddLayerToDocument(LayerPlacement& placement, ICIMLayerDefinition* layer) {
  JSONObj json = WriteLayerEntry(placement.converter, layer, placement.mapResolver);
  if (!json || json.GetMemberCount() == 0) return;
  switch (Kesh::LayerUtil::GetMapLayerType(layer)) {
    case kBaseMapLayer: {
      BString name;
      layer->get_Name(name.Out());
      if (!name.IsEmpty()) {
        if (placement.baseMap) {
          placement.baseMap.RemoveProperty(L"title");
          placement.baseMap.AddProperty(L"title", name.c_str());
        }
      } else {
        ComPtr<ICIMDataConnection> connection;
        Kesh::GetDataConnectionFromDataElement(layer, connection.GetAddressOf());
        json.AddProperty(L"title", Kesh::GetReadableNameFromDataConnection(connection.get()).c_str());
      }
      placement.baseMapLayers.push_front(json);
      break;
    }
    case kBaseMapReferenceLayer:
      json.Get()->AddBoolean(BString(L"isReference"), VARIANT_TRUE);
      placement.referenceLayers.push_back(json);
      break;
    default:
      placement.operationalLayers.push_front(json);
      break;
  }
  if (placement.scene && IsGroupLayerJSON(json)) FlattenGroupLayers(json);
}

void WriteDocumentLayer(LayerPlacement& placement, ICIMLayerDefinition* layer) {
  ComPtr<ICIMGroupLayerDefinition> group = Kesh::As<ICIMGroupLayerDefinition>(layer);
  if (!group) {
    AddLayerToDocument(placement, layer);
    return;
  }
  const bool whole =
      ((placement.portalAtLeast83 || placement.scene) &&
       AreAllLayersOfMapLayerType(group.get(), placement.definitions, kOperationalLayer)) ||
      AreAllLayersOfMapLayerType(group.get(), placement.definitions, kAlwaysWholeGroupMembers);
  if (whole) {
    AddLayerToDocument(placement, layer);
    return;
  }
  // Dissolved: every leaf layer below the group, in walk order. The walk starts at the group itself, so a
  // group that lists itself (or an ancestor) is not entered again.
  BString uri;
  layer->get_URI(uri.Out());
  Kesh::LayerUtil::ForEachLayer({uri.str()}, placement.definitions, true,
                                [&](ICIMLayerDefinition* member) {
                                  if (!IsGroupLayer(member)) AddLayerToDocument(placement, member);
                                  return true;
                                });
}

void WriteSpatialReferenceMember(JSONWebConverter& converter, ISpatialReference* reference, const JSONObj& member) {
  WriteSpatialReferenceInto(converter, reference, member);
}

void WriteMapInitialViewpoint(JSONWebConverter& converter, ICIMMapDefinition* map, const JSONObj& initialState) {
  WriteInitialViewpoint(converter, map, initialState);
}

void WriteBackground(JSONWebConverter& converter, ICIMMapDefinition* map, const JSONObj& webMap) {
  ComPtr<ICIMColor> color;
  if (!map || !webMap || map->get_BackgroundColor(color.GetAddressOf()) != S_OK || !color) return;
  ComPtr<IJSONArray> colorJSON;
  if (FAILED(converter.ConvertCIMColorToJSON(color.get(), colorJSON.GetAddressOf())) || !colorJSON) return;
  const JSONObj background = CreateMemberObject(webMap, L"background");
  if (background) background.Get()->AddArray(BString(L"color"), colorJSON.get());
}

void ConvertDocumentPopupExpressions(JSONWebConverter& converter, ICIMMapDocument* document) {
  if (!document) return;
  auto convert = [&](ICIMDefinition* definition) {
    if (definition) ConvertDefinitionExpressionPaths(converter, definition);
  };
  ForEachDefinition<ICIMLayerDefinition>(DocumentDefinitions(document, false).get(),
                                         [&](ICIMLayerDefinition* layer) {
                                           convert(Kesh::As<ICIMDefinition>(layer).get());
                                         });
  ForEachDefinition<ICIMStandaloneTableDefinition>(DocumentDefinitions(document, true).get(),
                                                   [&](ICIMStandaloneTableDefinition* table) {
                                                     convert(Kesh::As<ICIMDefinition>(table).get());
                                                   });
}

JSONObj WriteWebMapDocument(JSONWebConverter& converter, ICIMMapDocument* document, IUnknown* mapResolver,
                            bool scene, std::vector<std::wstring> extraSlideLayerIds,
                            ISpatialReference** spatialReferenceOut) {
  if (spatialReferenceOut) *spatialReferenceOut = nullptr;
  LoadMapTolvexRelationshipInfo(converter, document, mapResolver);

  JSONObj result(CreateJSONObject().get());
  if (!result) return result;
  LayerPlacement placement(converter);
  placement.mapResolver = mapResolver;
  placement.scene = scene;
  placement.baseMap = JSONObj(CreateJSONObject().get());
  if (placement.baseMap) {
    placement.baseMap.AddProperty(L"title", String(7123, ResourceModule()).c_str());
    FillArray(placement.baseMap, L"baseMapLayers", {});
  }

  ComPtr<ICIMMapDefinition> map = FirstMapDefinition(document);
  ComPtr<IArrayOfCIMDefinition> definitions = DocumentDefinitions(document, false);
  ComPtr<IArrayOfCIMDefinition> tables = DocumentDefinitions(document, true);
  placement.definitions = definitions.get();
  placement.portalAtLeast83 = IsPortalVersionAtLeast(EnsurePortalVersionNumber(converter), 8.3);

  Kesh::LayerUtil::ForEachLayer(MapLayerURIs(map.get()), definitions.get(), false, [&](ICIMLayerDefinition* layer) {
    WriteDocumentLayer(placement, layer);
    return true;
  });

  double referenceScale = 0;
  if (map && SUCCEEDED(map->get_ReferenceScale(&referenceScale)) && referenceScale != 0 &&
      std::isfinite(referenceScale))
    AddNumber(result, L"referenceScale", referenceScale);
  FillArray(result, L"operationalLayers", {placement.operationalLayers.begin(), placement.operationalLayers.end()});
  std::vector<JSONObj> baseMapLayers(placement.baseMapLayers.begin(), placement.baseMapLayers.end());
  baseMapLayers.insert(baseMapLayers.end(), placement.referenceLayers.begin(), placement.referenceLayers.end());
  FillArray(placement.baseMap, L"baseMapLayers", baseMapLayers);
  if (placement.baseMap) result.AddProperty(L"baseMap", placement.baseMap);

  if (placement.portalAtLeast83) {
    UtilityNetworkWalk walk;
    walk.relativeTo = MobileRelativePathOption(converter);
    walk.entries = JSONArr(CreateJSONArray().get());
    Kesh::LayerUtil::ForEachLayer(MapLayerURIs(map.get()), definitions.get(), true, [&](ICIMLayerDefinition* layer) {
      WriteUtilityNetwork(walk, layer);
      return true;
    });
    if (walk.entries && walk.entries.GetCount() > 0 && walk.written)
      result.AddProperty(L"utilityNetworks", walk.entries);
  } else {
    // Portals before 8.3 read no "utilityNetworks": each network layer left out is named.
    Kesh::LayerUtil::ForEachLayer(MapLayerURIs(map.get()), definitions.get(), true, [&](ICIMLayerDefinition* layer) {
      BString name;
      if (Kesh::As<ICIMUtilityNetworkLayer>(layer) && SUCCEEDED(layer->get_Name(name.Out())))
        converter.AddConverterMessage((L"The layer " + name.str() +
                                       L" (CIMUtilityNetworkLayer) is left out: the portal version is before 8.3.")
                                          .c_str(),
                                      kConverterWarning);
      return true;
    });
  }

  ComPtr<ISpatialReference> reference = WriteDocumentSpatialReference(converter, map.get(), scene, result);

  if (!scene) {
    const JSONArr bookmarks = WriteBookmarks(converter, map.get(), mapResolver, reference.get());
    if (bookmarks && bookmarks.GetCount() > 0) result.AddProperty(L"bookmarks", bookmarks);
  }
  if (scene) {
    const JSONArr slides = WriteSlides(converter, map.get(), reference.get(), mapResolver, definitions.get(),
                                       placement.baseMap, std::move(extraSlideLayerIds));
    if (slides && slides.GetCount() > 0)
      if (JSONObj presentation = CreateMemberObject(result, L"presentation"))
        presentation.AddProperty(L"slides", slides);
  }

  const JSONObj initialState = scene ? JSONObj() : CreateMemberObject(result, WebMapConstants::c_initialState);
  const JSONObj widgets = WriteWidgets(converter, map.get(), definitions.get(), mapResolver, scene, initialState);
  if (widgets && widgets.GetMemberCount() > 0) result.AddProperty(WebMapConstants::c_widgets, widgets);

  JSONArr tableArray(CreateJSONArray().get());
  ForEachDefinition<ICIMStandaloneTableDefinition>(tables.get(), [&](ICIMStandaloneTableDefinition* table) {
    const JSONObj json = WriteTableEntry(converter, table);
    if (json && json.GetMemberCount() > 0 && tableArray) tableArray.Get()->AddObject(json.Get());
  });
  if (tableArray && tableArray.GetCount() > 0) result.AddProperty(L"tables", tableArray);

  BString searchWarnings;
  const JSONObj applicationProperties =
      WriteApplicationProperties(converter, map.get(), definitions.get(), tables.get(), std::addressof(searchWarnings));
  if (applicationProperties && !IsEmptyJSONObject(applicationProperties))
    result.AddProperty(L"applicationProperties", applicationProperties);

  if (ComPtr<IJSONObject> range = JSONSerializerRendix::QueryJSONMapRangeInfo(map.get(), definitions.get()))
    result.AddProperty(L"mapRangeInfo", JSONObj(range.get()));

  ComPtr<ICIMFloorAwareMapProperties> floors;
  if (ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(map.get());
      view && view->get_FloorAwareMapProperties(floors.GetAddressOf()) == S_OK && floors)
    WriteMapFloorInfo(floors, result.Get());

  if (!scene && initialState) {
    WriteInitialViewpoint(converter, map.get(), initialState);
    WriteBackground(converter, map.get(), result);
  }

  result.AddProperty(L"version",
                     scene ? WebMapConstants::c_supportedWebSceneVersion : WebMapConstants::c_supportedWebMapVersion);
  result.AddProperty(L"authoringApp", L"Zintar Orrin");
  result.AddProperty(L"authoringAppVersion", AuthoringAppVersion().c_str());

  ConvertDocumentPopupExpressions(converter, document);
  if (spatialReferenceOut && reference) *spatialReferenceOut = reference.Detach();
  return result;
}

}  // namespace ovra
