/*
 * Copies the members that web map layers of every kind share from the layer JSON onto a CIM layer
 * definition: name, visibility, transparency, source item, scale range, popups, charts, ranges and
 * refresh rate. ReadCommonLayerProperties runs these steps in a fixed order and ends with
 * ReadKindProperties, which picks the reader for the layer's own kind. A key that is missing
 * mostly leaves the definition as it was created. Two helpers for other readers follow: one makes
 * sure a layer has 3D properties, the other finds a definition by its URI.
 */
#include "webmap/CommonLayerProperties.h"

#include <algorithm>
#include <cmath>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/PclConverter.h>
#include <Mervel/PortalWebRequest.h>
#include <Mervel/VoxelWebSceneReader.h>
#include <Mervel/WebMapConstants.h>
#include <Modelra/BarrierWeight.h>

#include "frame/TypedCreators.h"
#include "webmap/ChartReader.h"
#include "webmap/CatalogLayerReader.h"
#include "webmap/DisplayFiltersAndScales.h"
#include "webmap/ExpressionPaths.h"
#include "webmap/FeatureLayerProperties.h"
#include "webmap/ImageServiceLayerReader.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/RangeInfosAndClipping.h"
#include "webmap/WebMapLayerRules.h"

namespace ovra {
namespace {

void ReadLayerTemplate(const JSONObj& layer, ICIMLayerDefinition* cimLayer) {
  const BString id = layer.GetChild(L"layerTemplate").GetString(L"layerTemplateId");
  if (id.IsEmpty()) return;
  ComPtr<ICIMLayerTemplate> layerTemplate;
  // An existing template is reused so that its other members survive; a new one is made only when
  // the layer has none.
  if (cimLayer->get_LayerTemplate(&layerTemplate) != S_OK || !layerTemplate)
    layerTemplate = CreateAs<ICIMLayerTemplate>(CLSID_CIMLayerTemplate);
  if (!layerTemplate || FAILED(layerTemplate->put_LayerTemplateId(id.c_str()))) return;
  cimLayer->putref_LayerTemplate(layerTemplate.get());
}

void ReadPopups(JSONWebConverter& converter, const JSONObj& layer, ICIMLayerDefinition* cimLayer) {
  auto feature = Kesh::As<ICIMFeatureLayerDefinition>(cimLayer);
  // Popups are switched on two interfaces: each layer has the flag, and feature layers carry one
  // of their own. Setting both keeps them equal.
  auto setShow = [&](VARIANT_BOOL show) {
    cimLayer->put_ShowPopups(show);
    if (feature) feature->put_ShowPopups(show);
  };
  const JSONObj popup = layer.GetChild(L"popupInfo");
  if (popup && !popup.IsEmpty()) {
    setShow(VARIANT_TRUE);
    // A popup that does not read leaves the layer's popup info as it was.
    converter.JSONReader().ReadPopupInfo(popup.Get(), cimLayer);
    ComPtr<ICIMPopupInfo> popupInfo;
    // Runs after ReadPopupInfo because it works on the popup info that call has put on the layer.
    if (cimLayer->get_PopupInfo(&popupInfo) == S_OK) ConvertLayerPopupExpressions(converter, popupInfo.get(), cimLayer);
  }
  // Comes last so that it wins over the popup itself: a layer with "popupInfo" and a true disable
  // flag ends with popups off. A false flag turns them on even without "popupInfo", and with
  // neither key nothing changes.
  if (auto disable = layer.GetBool(WebMapConstants::c_disablePopup))
    setShow(*disable != VARIANT_FALSE ? VARIANT_FALSE : VARIANT_TRUE);
}

// The layer definition's "barrierWeight" name; an empty or unknown name leaves the weight as created.
template <class Layer>
void ReadBarrierWeight(const JSONObj& layer, Layer* cimLayer) {
  if (layer.IsEmpty()) return;
  const BString name = layer.GetChild(WebMapConstants::c_layerDefinition).GetString(L"barrierWeight");
  // The initial value only fills the variable; it reaches the layer only if the name was
  // recognised.
  ovraCIMBarrierWeight weight = ovraCIMBarrierWeightHigh;
  if (!name.IsEmpty() && StringTo_BarrierWeight(name.c_str(), &weight)) cimLayer->put_BarrierWeight(weight);
}

// The reader of the layer's own kind, by the first interface it answers. Annotation and image service
// layers also answer the service layer view, so they are asked for first.
void ReadKindProperties(JSONWebConverter& converter, const JSONObj& layer, ICIMLayerDefinition* cimLayer) {
  if (auto annotation = Kesh::As<ICIMAnnotationLayerDefinition>(cimLayer)) {
    ReadBarrierWeight(layer, annotation.get());
  } else if (auto dimension = Kesh::As<ICIMDimensionLayerDefinition>(cimLayer)) {
    ReadBarrierWeight(layer, dimension.get());
  } else if (auto image = Kesh::As<ICIMImageServiceLayerDefinition>(cimLayer)) {
    ReadImageServiceLayerProperties(converter, layer, image.get());
  } else if (auto service = Kesh::As<ICIMServiceLayerDefinition>(cimLayer)) {
    ReadServiceLayerProperties(converter, layer, service.get());
  } else if (auto geoFeature = Kesh::As<ICIMGeoFeatureLayerDefinition>(cimLayer)) {
    ReadGeoFeatureLayerProperties(converter, layer, geoFeature.get());
  } else if (auto scene = Kesh::As<ICIMIndexedSceneLayerDefinition>(cimLayer)) {
    ReadSceneLayerProperties(converter, layer, scene.get());
  } else if (auto pointCloud = Kesh::As<ICIMPointCloudLayerDefinition>(cimLayer)) {
    const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
    if (!layer.IsEmpty() && definition && !definition.IsEmpty())
      PclConverter::ConvertWebPCLToCIM(definition.Get(), pointCloud.get());
  } else if (auto voxel = Kesh::As<ICIMVoxelLayerDefinition>(cimLayer)) {
    // Sections whose files are refused or missing are left out; the rest of the layer stands.
    const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
    if (definition && !definition.IsEmpty())
      Lumisk::vxl::from_i3s::populate_cim_layer_def_from_web_scene(converter.Repository().get(), voxel.get(), definition.Get(),
                                                                   converter.BaseUri().str());
  } else if (auto kml = Kesh::As<ICIMKMLLayer>(cimLayer)) {
    // Labels are shown only for an explicit true. The property is written in either case, so a
    // missing key turns them off.
    const auto showLabels = layer.GetBool(L"showLabels");
    kml->put_LabelVisibility(showLabels.value_or(VARIANT_FALSE) != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);
  } else if (auto catalog = Kesh::As<ICIMCatalogLayerDefinition>(cimLayer)) {
    ReadCatalogLayerProperties(converter, layer, catalog.get());
  }
  // Voxel layers take their own members with a later reader.
}

}  // namespace

// Gives no value for NaN or infinity, so the caller leaves the transparency alone. Out-of-range
// input is clamped: 1.5 gives 0 and -1 gives 100. A fraction is cut off, so 0.755 gives 24.5 and
// then 24.
std::optional<double> OpacityToTransparency(double opacity) {
  if (!std::isfinite(opacity)) return std::nullopt;
  // Truncated toward zero, but past the binary error of the product: 0.8 gives 20, not 19.
  const double transparency = (1.0 - std::clamp(opacity, 0.0, 1.0)) * 100.0;
  return std::trunc(transparency + 1e-9);
}

// Does nothing without a definition or a layer object. The steps do not stop each other: a value
// that is missing or does not read is skipped and the next step runs.
void ReadCommonLayerProperties(JSONWebConverter& converter, const JSONObj& layer, ICIMLayerDefinition* cimLayer) {
  if (!cimLayer || !layer) return;

  const BString title = GetLayerTitle(layer, false);
  // An empty title leaves the name the definition already has.
  if (!title.IsEmpty()) cimLayer->put_Name(title.c_str());

  // An explicit value comes first. Without one a server host makes the layer visible, while
  // elsewhere the definition keeps its own visibility.
  if (auto visibility = layer.GetBool(L"visibility"))
    cimLayer->put_Visibility(*visibility != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);
  else if (converter.InServerEnvironment())
    cimLayer->put_Visibility(VARIANT_TRUE);

  if (auto opacity = layer.GetDouble(L"opacity"))
    if (auto transparency = OpacityToTransparency(*opacity)) cimLayer->put_Transparency(*transparency);

  const BString itemId = layer.GetString(WebMapConstants::c_itemId);
  if (!itemId.IsEmpty()) {
    cimLayer->put_SourceItemID(itemId.c_str());
    // The item lives in the host's portal; a host without one names none.
    const std::wstring portal = PortalHelper::GetActivePortalURL();
    if (!portal.empty()) cimLayer->put_SourcePortalUrl(portal.c_str());
  }

  ReadLayerScaleRange(converter, layer, cimLayer);

  // Only feature layers have a drawing order. The list sits inside the layer definition object,
  // hence the dotted path, and it replaces the present order only if the reader returns S_OK and
  // an array.
  if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(cimLayer)) {
    const std::wstring path = std::wstring(WebMapConstants::c_layerDefinition) + L"." + WebMapConstants::c_orderBy;
    if (JSONArr orderBy = layer.GetNestedArray(path.c_str())) {
      ComPtr<IArrayOfCIMOrderByInfo> order;
      if (converter.JSONReader().CreateFeatureDrawingOrderArray(orderBy.Get(), order.GetAddressOf()) == S_OK && order)
        feature->putref_OrderBy(order.get());
    }
  }

  ReadPopups(converter, layer, cimLayer);
  converter.JSONReader().ReadBlendingMode(layer.Get(), cimLayer);
  ReadLayerTemplate(layer, cimLayer);
  if (!layer.GetArray(L"charts").IsEmpty()) {
    // The present collection is passed in and may be replaced or created by ReadChartList, which
    // takes it by reference. A failed read starts from null, and the null check afterwards keeps
    // the layer's charts when no collection came back.
    ComPtr<IArrayOfCIMChart> charts;
    if (cimLayer->get_Charts(charts.GetAddressOf()) != S_OK) charts = nullptr;
    ReadChartList(converter, Kesh::As<ICIMDefinition>(cimLayer).get(), layer.GetArray(L"charts"), charts);
    if (charts) cimLayer->putref_Charts(charts.get());
  }
  ReadLayerRangeInfos(converter, layer, cimLayer);
  ReadLayerFloorField(layer, cimLayer);
  ApplyBaseMapRole(layer, cimLayer);

  if (auto refresh = layer.GetDouble(WebMapConstants::c_refreshInterval); refresh && std::isfinite(*refresh)) {
    // A rate of 0 is stored as -1; other finite rates are stored unchanged, so 5 stays 5. The unit
    // is written only together with a rate, and a missing or non-finite one leaves both alone.
    cimLayer->put_RefreshRate(*refresh == 0.0 ? -1.0 : *refresh);
    cimLayer->put_RefreshRateUnit(3);
  }

  // Kept last so that the reader of the layer's kind finds the common members in place and what it
  // writes stands.
  ReadKindProperties(converter, layer, cimLayer);
}

// Can be called repeatedly: properties that already exist are kept, and a null layer is accepted.
// If the new properties cannot be created the layer stays without them.
void EnsureLayer3DProperties(ICIMLayerDefinition* layer) {
  ComPtr<ICIM3DLayerProperties> existing;
  if (!layer || (layer->get_Layer3DProperties(&existing) == S_OK && existing)) return;
  if (auto properties = Kesh::LayerUtil::Create3DLayerProperties()) layer->putref_Layer3DProperties(properties.get());
}

// A null or empty URI gives null at once. The definitions of the document being converted are
// searched before the repository, so they win when both hold the same URI.
ComPtr<ICIMDefinition> FindDocumentLayerDefinition(JSONWebConverter& converter, const wchar_t* uri) {
  if (!uri || !*uri) return nullptr;
  if (ComPtr<IArrayOfCIMDefinition> definitions = converter.GetDocumentDefinitions())
    if (auto layer = Kesh::LayerUtil::FindLayerDefinition(uri, definitions.get()))
      return Kesh::As<ICIMDefinition>(layer.get());
  // Reached when the document has no such layer. The repository may itself be missing, so it is
  // tested before it is asked.
  ComPtr<ICIMDefinition> definition;
  if (converter.Repository() && SUCCEEDED(converter.Repository()->GetDefinition(uri, &definition))) return definition;
  return nullptr;
}

}  // namespace ovra
