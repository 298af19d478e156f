#include "webmap/OperationalLayerWriter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/RESTConnectionURL.h>
#include <Mervel/RendixTimeHelpers.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/WMTSLayerInfo.h>
#include <Mervel/WebMapConstants.h>
#include <Modelra/TimeUnits.h>
#include <Qzbase/TimeDuration.h>
#include <Osmirex/WebMapResolverInterfaces.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "webmap/ExportJSONMembers.h"
#include "webmap/BuildingSceneLayerWriter.h"
#include "webmap/VoxelLayerWriter.h"
#include "webmap/CatalogLayerWriter.h"
#include "webmap/ConverterCurrentMap.h"
#include "webmap/FeatureLayerDefinitionWriter.h"
#include "webmap/FloorInfoWriter.h"
#include "webmap/GroupAndTableWriters.h"
#include "webmap/ImageServiceLayerWriter.h"
#include "webmap/JSONLayerHelper.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/LayerTypeClassification.h"
#include "webmap/MapNotesWriter.h"
#include "webmap/MapServiceSublayerWriter.h"
#include "webmap/MobileDataPath.h"
#include "webmap/MobileFileURL.h"
#include "webmap/OGCLayerWriter.h"
#include "webmap/SharedLayerExport.h"
#include "webmap/VectorFieldRendererWriter.h"
#include "webmap/WebMapLayerRules.h"

namespace ovra {

using Kesh::JSONWrapper::JSONObj;

namespace {

// CIM blending mode names and their codes; the code picks the "blendMode" text.
struct BlendCode {
  const wchar_t* cim;
  LONG code;
};
constexpr BlendCode kBlendCodes[] = {
    {L"None", 0},        {L"Alpha", 1},      {L"Screen", 2},      {L"Multiply", 3},    {L"Plus", 4},
    {L"Color", 5},       {L"ColorBurn", 6},  {L"ColorDodge", 7},  {L"Darken", 8},      {L"Difference", 9},
    {L"Exclusion", 10},  {L"HardLight", 11}, {L"Hue", 12},        {L"Lighten", 13},    {L"Luminosity", 14},
    {L"Normal", 15},     {L"Overlay", 16},   {L"Saturation", 17}, {L"SoftLight", 18},
};

LONG BlendingModeCode(const BString& name) {
  for (const BlendCode& entry : kBlendCodes)
    if (name == entry.cim) return entry.code;
  return 1;
}

// Code 2 (screen) is written as "saturation", the same text as code 17.
const wchar_t* BlendModeText(LONG code) {
  switch (code) {
    case 2: return L"saturation";
    case 3: return L"multiply";
    case 4: return L"plus";
    case 5: return L"color";
    case 6: return L"color-burn";
    case 7: return L"color-dodge";
    case 8: return L"darken";
    case 9: return L"difference";
    case 10: return L"exclusion";
    case 11: return L"hard-light";
    case 12: return L"hue";
    case 13: return L"lighten";
    case 14: return L"luminosity";
    case 16: return L"overlay";
    case 17: return L"saturation";
    case 18: return L"soft-light";
    default: return L"normal";
  }
}

void AddText(JSONObj& json, const wchar_t* key, const BString& text) {
  if (json.Get()) json.Get()->AddString(BString(key), text.get());
}

void AddBool(JSONObj& json, const wchar_t* key, VARIANT_BOOL value) {
  if (json.Get()) json.Get()->AddBoolean(BString(key), value ? VARIANT_TRUE : VARIANT_FALSE);
}

std::wstring TrimTrailingQuestionMarks(std::wstring url) {
  while (!url.empty() && url.back() == L'?') url.pop_back();
  return url;
}

std::wstring RewriteTemplateURL(std::wstring url) {
  const std::pair<const wchar_t*, const wchar_t*> placeholders[] = {
      {L"{z}", L"{level}"}, {L"{x}", L"{col}"}, {L"{y}", L"{row}"}};
  for (const auto& [from, to] : placeholders) {
    const size_t at = url.find(from);
    if (at != std::wstring::npos) url.replace(at, 3, to);
  }
  return url;
}

// A property set of name and value texts in turn; null without texts.
ComPtr<IPropertySet> PairsToPropertySet(SAFEARRAY* texts) {
  if (!texts) return nullptr;
  const std::vector<std::wstring> values = Kesh::TextsOf(texts);
  if (values.size() < 2) return nullptr;
  auto set = CreateAs<IPropertySet>(CLSID_PropertySet);
  if (!set) return nullptr;
  for (size_t i = 0; i + 1 < values.size(); i += 2)
    if (!values[i].empty()) set->SetProperty(BString(values[i]), Variant(values[i + 1].c_str()));
  return set;
}

// The tile URL template the live layer's service description gives; empty without one.
BString LiveWMTSTemplate(IUnknown* mapResolver, ICIMLayerDefinition* layer) {
  ComPtr<IWebMapResolver> resolver = Kesh::As<IWebMapResolver>(mapResolver);
  ComPtr<IUnknown> live, info;
  ComPtr<IWMTSLayer> wmtsLayer;
  ComPtr<IWMTSServiceLayerInfo> layerInfo;
  BString url;
  if (!resolver || resolver->ResolveDefinition(layer, live.GetAddressOf()) != S_OK || !live ||
      FAILED(live->QueryInterface(IID_IWMTSLayer, wmtsLayer.OutVoid())) || !wmtsLayer ||
      wmtsLayer->get_ServiceLayerInfo(info.GetAddressOf()) != S_OK || !info ||
      FAILED(info->QueryInterface(IID_IWMTSServiceLayerInfo, layerInfo.OutVoid())) || !layerInfo ||
      FAILED(layerInfo->get_TileURLTemplate(url.Out())))
    return BString();
  return url;
}

// The connection's template URL, else the one the live layer's service gives.
void WriteWMTSInformation(ICIMDataConnection* connection, ICIMLayerDefinition* layer, IUnknown* mapResolver,
                          JSONObj& json) {
  auto wmts = Kesh::As<ICIMWMTSServiceConnection>(connection);
  if (!wmts) return;
  BString identifier, matrixSet, templateURL;
  wmts->get_LayerName(identifier.Out());
  wmts->get_TileMatrixSet(matrixSet.Out());
  const std::wstring url = TrimTrailingQuestionMarks(GetDataConnectionURL(connection).str());
  ComPtr<IJSONObject> created;
  if (!json.Get() || FAILED(json.Get()->CreateMemberObject(BString(L"wmtsInfo"), created.GetAddressOf())) || !created)
    return;
  JSONObj info(created.get());
  AddText(info, L"layerIdentifier", identifier);
  AddText(info, L"tileMatrixSet", matrixSet);
  AddText(info, L"url", BString(url));

  SAFEARRAY* texts = nullptr;
  if (auto custom = Kesh::As<ICIMCustomParameters>(connection); custom && custom->get_CustomParameters(&texts) == S_OK)
    if (ComPtr<IPropertySet> set = PairsToPropertySet(texts))
      WritePropertySetMembers(set.get(), GetOrCreateChild(info, L"customParameters"));
  texts = nullptr;
  if (wmts->get_CustomLayerParameters(&texts) == S_OK)
    if (ComPtr<IPropertySet> set = PairsToPropertySet(texts))
      WritePropertySetMembers(set.get(), GetOrCreateChild(info, L"customLayerParameters"));

  wmts->get_URLTemplate(templateURL.Out());
  if (templateURL.IsEmpty()) templateURL = LiveWMTSTemplate(mapResolver, layer);
  if (!templateURL.IsEmpty()) AddText(json, L"templateUrl", templateURL);
}

// "url", else "path" for local data; false when the empty URL is refused.
bool WriteURLOrPath(JSONWebConverter& converter, ICIMLayerDefinition* layer, const BString& url,
                    ICIMDataConnection* connection, JSONObj& json, bool customParameters) {
  // Validation for the SDK refuses a service URL of another scheme as well as local data.
  if (!IsAcceptedLayerURL(converter, url.c_str())) return false;
  if (!url.IsEmpty()) {
    AddText(json, WebMapConstants::c_url, url);
    if (customParameters) WriteCustomParameters(connection, json);
    return true;
  }
  const BString path = BString(BuildMobileDataPath(layer, MobileRelativePathOption(converter)));
  if (!path.IsEmpty())
    AddText(json, L"path", path);
  else
    ReportNoDataLocation(converter, layer);
  return true;
}

// A scene layer with a modification layer hands its URI and JSON to the resolver provider's modification
// resource: the modifications of an integrated mesh, the polygon filter of other scene layers.
void WriteSceneLayerResource(JSONWebConverter& converter, ICIMLayerDefinition* layer, bool integratedMesh,
                             const JSONObj& json) {
  auto scene = Kesh::As<ICIMIndexedSceneLayerDefinition>(layer);
  BString modificationLayer;
  if (!scene || scene->get_ModificationLayerURI(modificationLayer.Out()) != S_OK || modificationLayer.IsEmpty())
    return;
  ComPtr<IWebResourceWrapper> provider = converter.ResolverProvider();
  ComPtr<IWebSceneLayerModificationResource> resource;
  if (!provider || FAILED(provider->get_ModificationResource(resource.GetAddressOf())) || !resource) return;
  BString uri;
  layer->get_URI(uri.Out());
  resource->Write(uri.get(), json.Get(), integratedMesh ? VARIANT_TRUE : VARIANT_FALSE);
}

// The per-kind keys; false when the layer is skipped.
// The point-cloud renderer of the layer in its web form, as "drawingInfo"."renderer" of the layer definition:
// what the import reads back into the layer. Nothing for a layer without a renderer the serializer writes.
void ConvertCIMToWebPCL(JSONWebConverter& converter, ICIMLayerDefinition* layer, const JSONObj& json) {
  ComPtr<ICIMPointCloudLayerDefinition> pointCloud = Kesh::As<ICIMPointCloudLayerDefinition>(layer);
  ComPtr<ICIMPointCloudRenderer> renderer;
  ComPtr<IJSONObject> written;
  if (!pointCloud || pointCloud->get_Renderer(renderer.GetAddressOf()) != S_OK || !renderer ||
      FAILED(converter.ConvertPointCloudRendererToJSON(renderer.get(), written.GetAddressOf())) || !written ||
      JSONObj(written.get()).GetMemberCount() == 0)
    return;
  JSONObj drawingInfo = GetOrCreateChild(GetOrCreateChild(json, WebMapConstants::c_layerDefinition), L"drawingInfo");
  if (!drawingInfo) return;
  drawingInfo.RemoveProperty(L"renderer");
  drawingInfo.Get()->AddObject(BString(L"renderer"), written.get());
}

bool WriteKindKeys(JSONWebConverter& converter, ICIMLayerDefinition* layer, IUnknown* mapResolver, WebLayerKind kind,
                   const BString& layerType, JSONObj& json) {
  ComPtr<ICIMDataConnection> connection = GetLayerDataConnection(layer);
  const BString url = GetDataConnectionURL(connection.get());
  switch (kind) {
    case WebLayerKind::Unrecognized:
    case WebLayerKind::GeoRSS:
    case WebLayerKind::CSV:
    case WebLayerKind::RasterData:
      return false;
    case WebLayerKind::WebTiled:
      AddText(json, L"type", layerType);
      if (url.IsEmpty() || !IsAcceptedLayerURL(converter, url.c_str())) return false;
      AddText(json, L"templateUrl", BString(RewriteTemplateURL(url.str())));
      return true;
    case WebLayerKind::KML: {
      const BString text = GetConnectionURIText(connection.get());
      AddText(json, WebMapConstants::c_url, text);
      if (!IsAcceptedLayerURL(converter, text.c_str())) return false;
      AddText(json, L"type", layerType);
      return true;
    }
    case WebLayerKind::WMS: {
      AddText(json, L"type", layerType);
      const BString trimmed(TrimTrailingQuestionMarks(url.str()));
      if (!IsAcceptedLayerURL(converter, trimmed.c_str())) return false;
      AddText(json, L"mapUrl", trimmed);
      AddText(json, WebMapConstants::c_url, trimmed);
      return true;
    }
    case WebLayerKind::WMTS:
      AddText(json, L"type", layerType);
      AddText(json, WebMapConstants::c_layerType, layerType);
      if (!IsAcceptedLayerURL(converter, url.c_str())) return false;
      WriteWMTSInformation(connection.get(), layer, mapResolver, json);
      return true;
    case WebLayerKind::WFS:
    case WebLayerKind::Feature:
    case WebLayerKind::Annotation:
    case WebLayerKind::Dimension:
      return WriteURLOrPath(converter, layer, url, connection.get(), json, true);
    case WebLayerKind::BingMapsAerial:
    case WebLayerKind::BingMapsRoad:
    case WebLayerKind::BingMapsHybrid:
    case WebLayerKind::OpenStreetMap:
      AddText(json, L"type", layerType);
      return true;
    case WebLayerKind::MapNotes:
      // Map notes carry a feature collection, which the feature collection writers make.
      AddText(json, L"featureCollectionType", BString(L"notes"));
      json.AddProperty(L"featureCollection", WriteMapNotesFeatureCollection(converter, layer, mapResolver));
      return true;
    case WebLayerKind::MapService:
    case WebLayerKind::TiledMapService:
    case WebLayerKind::ImageService:
    case WebLayerKind::TiledImageService:
    case WebLayerKind::ImageServiceVector:
    case WebLayerKind::Stream: {
      // An image service is written by its REST address ("/rest/" before "/services/").
      BString written = url;
      if (Kesh::As<ICIMImageServiceLayerDefinition>(layer))
        if (const std::wstring rest = Kesh::SuggestRESTConnectionURL(url.str()); !rest.empty())
          written = BString(rest.c_str());
      if (!IsAcceptedLayerURL(converter, written.c_str())) return false;
      AddText(json, WebMapConstants::c_url, written);
      WriteCustomParameters(connection.get(), json);
      return true;
    }
    case WebLayerKind::SceneService:
    case WebLayerKind::IntegratedMesh: {
      const BString text = GetConnectionURIText(connection.get());
      if (!IsAcceptedLayerURL(converter, text.c_str())) return false;
      AddText(json, WebMapConstants::c_url, text);
      WriteCustomParameters(connection.get(), json);
      WriteSceneLayerResource(converter, layer, kind == WebLayerKind::IntegratedMesh, json);
      return true;
    }
    case WebLayerKind::BuildingScene:
    case WebLayerKind::Voxel: {
      const BString text = GetConnectionURIText(connection.get());
      if (!IsAcceptedLayerURL(converter, text.c_str())) return false;
      AddText(json, WebMapConstants::c_url, text);
      return true;
    }
    case WebLayerKind::VectorTile: {
      if (!converter.WebSceneFlag()) AddText(json, L"type", layerType);
      if (!connection) return true;
      const BString text = GetConnectionURIText(connection.get());
      if (!IsAcceptedLayerURL(converter, text.c_str())) return false;
      AddText(json, L"styleUrl", text);
      WriteCustomParameters(connection.get(), json);
      return true;
    }
    case WebLayerKind::PointCloud: {
      VARIANT_BOOL popups = VARIANT_FALSE;
      layer->get_ShowPopups(&popups);
      AddBool(json, WebMapConstants::c_disablePopup, popups == VARIANT_TRUE ? VARIANT_FALSE : VARIANT_TRUE);
      const BString text = GetConnectionURIText(connection.get());
      if (!IsAcceptedLayerURL(converter, text.c_str())) return false;
      AddText(json, WebMapConstants::c_url, text);
      ConvertCIMToWebPCL(converter, layer, json);
      return true;
    }
    case WebLayerKind::Group:
      WriteGroupLayerJSON(converter, layer, mapResolver, json);
      return true;
    case WebLayerKind::SubtypeGroup:
      if (!IsAcceptedLayerURL(converter, url.c_str())) return false;
      if (!url.IsEmpty()) {
        AddText(json, WebMapConstants::c_url, url);
      } else {
        const BString path = BString(BuildMobileDataPath(layer, MobileRelativePathOption(converter)));
        if (!path.IsEmpty())
          AddText(json, L"path", path);
        else
          ReportNoDataLocation(converter, layer);
      }
      WriteSubtypeGroupLayer(converter, layer, mapResolver, json);
      return true;
    case WebLayerKind::Catalog:
      if (!url.IsEmpty()) AddText(json, WebMapConstants::c_url, url);
      WriteCatalogLayer(converter, Kesh::As<ICIMCatalogLayerDefinition>(layer).get(), mapResolver, json);
      return true;
    case WebLayerKind::OGCFeature:
    case WebLayerKind::TiledElevationService:
    case WebLayerKind::RasterDataElevation:
    case WebLayerKind::UtilityNetwork:
      return IsAcceptedLayerURL(converter, url.c_str());
  }
  return false;
}

// A layer helper holding the converter's option set; null when it cannot be made.
ComPtr<IJSONLayerHelper> LayerHelper(JSONWebConverter& converter) {
  ComPtr<IJSONLayerHelper> helper = CreateJSONLayerHelper();
  if (helper && converter.Settings()) helper->put_Options(converter.Settings());
  return helper;
}

bool WritesBlendMode(JSONWebConverter& converter, ICIMLayerDefinition* layer) {
  if (!converter.WebSceneFlag()) return true;
  return Kesh::As<ICIMWebTiledLayer>(layer) || Kesh::As<ICIMVectorTileLayer>(layer) ||
         (Kesh::As<ICIMGroupLayerDefinition>(layer) && !IsSubtypeGroupLayer(layer));
}

}  // namespace

bool WriteLayerJSON(JSONWebConverter& converter, ICIMLayerDefinition* layer, IUnknown* mapResolver, JSONObj json) {
  if (!layer || !json.Get()) return false;
  converter.CurrentMapResolver() = ComPtr<IUnknown>(mapResolver);

  BString itemId, id, uri, name;
  layer->get_SourceItemID(itemId.Out());
  AddText(json, WebMapConstants::c_itemId, itemId);

  layer->get_WebMapLayerID(id.Out());
  if (id.IsEmpty()) Kesh::RepositoryUtil::CreateGUIDString(id.Out(), true);
  AddText(json, WebMapConstants::c_id, id);
  layer->get_URI(uri.Out());
  converter.WebMapIdsByLayerURI()[uri.str()] = id.str();

  layer->get_Name(name.Out());
  AddText(json, WebMapConstants::c_title, name);
  VARIANT_BOOL visible = VARIANT_TRUE;
  layer->get_Visibility(&visible);
  AddBool(json, L"visibility", visible);

  if (WritesBlendMode(converter, layer)) {
    BString blending;
    layer->get_BlendingMode(blending.Out());
    AddText(json, L"blendMode", BString(BlendModeText(BlendingModeCode(blending))));
  }

  double rate = 0.0, minutes = 0.0;
  LONG unit = ovraTimeUnitsUnknown;
  layer->get_RefreshRate(&rate);
  layer->get_RefreshRateUnit(&unit);
  if (std::isfinite(rate) && rate > 0.0 && RefreshIntervalMinutes(rate, unit, minutes))
    json.Get()->AddDoubleWithPrecision(BString(WebMapConstants::c_refreshInterval), minutes, -1);

  if (!Kesh::As<ICIMPointCloudLayerDefinition>(layer)) {
    double transparency = 0.0;
    layer->get_Transparency(&transparency);
    // Transparency is a percentage; anything else is held to its range so that the opacity stays a number.
    if (!std::isfinite(transparency)) transparency = 0.0;
    transparency = std::clamp(transparency, 0.0, 100.0);
    json.Get()->AddDoubleWithPrecision(BString(L"opacity"), 1.0 - transparency / 100.0,
                                       WebMapConstants::c_defaultPrecision);
  }

  if (IsMode2FeatureServiceLayerPath(converter, uri.c_str())) json.Get()->AddLong(BString(L"mode"), 2);

  const WebLayerKind kind = ClassifyLayer(layer, converter.GetDocumentDefinitions().get());
  const BString layerType = LayerKindToLayerType(kind);

  ComPtr<IJSONLayerHelper> helper = LayerHelper(converter);
  if (helper) {
    const bool inside = kind == WebLayerKind::CSV || kind == WebLayerKind::Feature ||
                        kind == WebLayerKind::SceneService || kind == WebLayerKind::ImageService ||
                        kind == WebLayerKind::ImageServiceVector || kind == WebLayerKind::Stream;
    helper->WriteScaleRange(layer, converter.WebSceneFlag() ? VARIANT_TRUE : VARIANT_FALSE,
                            inside ? VARIANT_TRUE : VARIANT_FALSE, json.Get());
  }

  if (!WriteKindKeys(converter, layer, mapResolver, kind, layerType, json)) return false;
  AddText(json, WebMapConstants::c_layerType, layerType);

  ComPtr<ICIMLayerTemplate> layerTemplate;
  BString templateId;
  if (layer->get_LayerTemplate(layerTemplate.GetAddressOf()) == S_OK && layerTemplate &&
      SUCCEEDED(layerTemplate->get_LayerTemplateId(templateId.Out())) && !templateId.IsEmpty()) {
    JSONObj reference = GetOrCreateChild(json, L"layerTemplate");
    AddText(reference, L"layerTemplateId", templateId);
  }

  if (auto mapService = Kesh::As<ICIMMapServiceLayerDefinition>(layer))
    WriteServiceSublayers(converter, mapService.get(), json, !itemId.IsEmpty());
  if (!Kesh::As<ICIMImageServiceLayerDefinition>(layer)) {
    if (kind == WebLayerKind::WMS) WriteWMSLayerInfo(Kesh::As<ICIMServiceLayerDefinition>(layer).get(), json);
    if (kind == WebLayerKind::WFS) WriteWFSLayerInfo(Kesh::As<ICIMFeatureLayerDefinition>(layer).get(), json);
    if (kind == WebLayerKind::OGCFeature)
      WriteOGCFeatureLayerInfo(Kesh::As<ICIMFeatureLayerDefinition>(layer).get(), json);
    WriteLayerKindDefinition(converter, layer, kind, mapResolver, json);
    if (IsBuildingSceneLayer(layer)) WriteBuildingSceneLayer(converter, layer, mapResolver, json);
    if (auto voxel = Kesh::As<ICIMVoxelLayerDefinition>(layer))
      WriteVoxelLayerDefinition(converter, voxel.get(), mapResolver, json);
  } else if (auto image = Kesh::As<ICIMImageServiceLayerDefinition>(layer)) {
    if (kind == WebLayerKind::ImageServiceVector) WriteVectorFieldRenderer(converter, image.get(), json);
    else WriteImageServiceLayer(converter, image.get(), json);
  }

  // The point cloud's elevation.
  if (kind == WebLayerKind::PointCloud && helper) {
    ComPtr<ICIMMap> map = CurrentMap(converter);
    JSONObj child = GetOrCreateChild(json, WebMapConstants::c_layerDefinition);
    helper->WriteElevationInfo(layer, map.get(), converter.Settings(), child.Get());
  }

  JSONObj definition = GetOrCreateChild(json, WebMapConstants::c_layerDefinition);
  WriteLayerRangeInfos(layer, definition);
  WriteLayerFloorInfo(converter, layer, mapResolver, definition);
  if (IsEmptyJSONObject(definition)) json.RemoveProperty(WebMapConstants::c_layerDefinition);

  if (!converter.WebSceneFlag() && helper) helper->WriteCharts(layer, json.Get());
  return true;
}

bool RefreshIntervalMinutes(double interval, LONG unit, double& minutes) {
  ComPtr<ITimeDuration> duration = CreateAs<ITimeDuration>(CLSID_TimeDurationObject);
  LONGLONG microseconds = 0;
  if (!duration || FAILED(Kesh::RendixTimeHelpers::AddTimeDuration(duration.get(), interval, unit)) ||
      FAILED(duration->get_Microseconds(&microseconds)))
    return false;
  minutes = static_cast<double>(microseconds) / (60.0 * 1e6);
  return std::isfinite(minutes);
}

void WriteCustomParameters(IUnknown* holder, JSONObj json) {
  auto custom = Kesh::As<ICIMCustomParameters>(holder);
  SAFEARRAY* texts = nullptr;
  if (!custom || !json.Get() || custom->get_CustomParameters(&texts) != S_OK || !texts) return;
  const std::vector<std::wstring> values = Kesh::TextsOf(texts);
  if (values.size() < 2) return;
  JSONObj parameters = GetOrCreateChild(json, WebMapConstants::c_customParameters);
  for (size_t i = 0; i + 1 < values.size(); i += 2)
    if (!values[i].empty()) AddText(parameters, values[i].c_str(), BString(values[i + 1]));
}

void WritePropertySetMembers(IPropertySet* properties, JSONObj target) {
  if (!properties || !target.Get()) return;
  Variant names, values;
  if (FAILED(properties->GetAllProperties(&names, &values)) || names.vt != (VT_ARRAY | VT_VARIANT) ||
      values.vt != (VT_ARRAY | VT_VARIANT))
    return;
  LONG lower = 0, upper = -1, valueLower = 0, valueUpper = -1;
  SafeArrayGetLBound(names.parray, 1, &lower);
  SafeArrayGetUBound(names.parray, 1, &upper);
  SafeArrayGetLBound(values.parray, 1, &valueLower);
  SafeArrayGetUBound(values.parray, 1, &valueUpper);
  if (upper - lower != valueUpper - valueLower) return;
  for (LONG i = 0; i <= upper - lower; ++i) {
    Variant name, value;
    LONG nameIndex = lower + i, valueIndex = valueLower + i;
    if (FAILED(SafeArrayGetElement(names.parray, &nameIndex, &name)) ||
        FAILED(SafeArrayGetElement(values.parray, &valueIndex, &value)) || name.vt != VT_BSTR || !name.bstrVal)
      continue;
    target.Get()->AddVariant(name.bstrVal, value);
  }
}

}  // namespace ovra
