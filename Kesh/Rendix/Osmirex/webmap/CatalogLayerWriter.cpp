/*
 * Folds the two companion layers of a catalog layer into that layer's own JSON. WriteCatalogLayer
 * reads the companions' URIs and the sublayer limit, and each companion is then looked up in the
 * current document. The footprint is written as a full layer entry and trimmed afterwards, with
 * some of its definition moved up to the catalog layer, while the dynamic group layer is written
 * member by member. Both are also registered with the converter as written.
 */
#include "webmap/CatalogLayerWriter.h"

#include <algorithm>
#include <cmath>

#include <Mervel/CIMValues.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/WebMapConstants.h>

#include "webmap/CommonLayerProperties.h"
#include "webmap/ExportJSONMembers.h"
#include "webmap/JSONLayerHelper.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/LayerEntryWriter.h"
#include "webmap/LayerTypeClassification.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// The same value that the catalog reader assumes for a missing "maximumVisibleSublayers"; the two
// constants have to change together.
constexpr LONG kDefaultMaximumVisibleSublayers = 10;

// Keys of the footprint's layer definition that the catalog layer carries for it.
constexpr const wchar_t* kDroppedDefinitionKeys[] = {
    L"templates", WebMapConstants::c_definitionExpression, L"types", L"typeIdField", L"objectIdField",
    L"geometryType"};

// The member pointer chooses which of the two URIs is read. A failed read is not reported and
// shows as an empty text.
BString URIText(HRESULT (ICIMCatalogLayerDefinition::*read)(BSTR*), ICIMCatalogLayerDefinition* catalog) {
  BString text;
  (catalog->*read)(text.Out());
  return text;
}

// Keys in the list are dropped, while order, display filters and floor info move to the catalog's
// "layerDefinition". A footprint with "orderBy" and floor info thus ends up with neither, and the
// catalog layer has both.
void MoveFootprintDefinitionKeys(JSONObj& footprintDefinition, JSONObj& catalogJSON) {
  for (const wchar_t* key : kDroppedDefinitionKeys) footprintDefinition.RemoveProperty(key);

  // Fetched before the removal, after which the key could no longer be found.
  const JSONArr order = footprintDefinition.GetArray(WebMapConstants::c_orderBy);
  footprintDefinition.RemoveProperty(WebMapConstants::c_orderBy);
  // An empty order is removed but not moved, so no "layerDefinition" is created on the catalog
  // layer just to hold it.
  if (order && order.GetCount() > 0) {
    JSONObj target = GetOrCreateChild(catalogJSON, WebMapConstants::c_layerDefinition);
    target.AddProperty(WebMapConstants::c_orderBy, order);
  }
  for (const wchar_t* key : {WebMapConstants::c_displayFilterInfo, WebMapConstants::c_floorInfo}) {
    const JSONObj moved = footprintDefinition.GetChild(key);
    footprintDefinition.RemoveProperty(key);
    // The target is fetched only when there is something to move, for the same reason as with the
    // order.
    if (moved) {
      JSONObj target = GetOrCreateChild(catalogJSON, WebMapConstants::c_layerDefinition);
      target.AddProperty(key, moved);
    }
  }
}

void WriteFootprintLayer(JSONWebConverter& converter, const BString& uri, IUnknown* mapResolver, JSONObj& catalogJSON) {
  ComPtr<ICIMDefinition> found = FindDocumentLayerDefinition(converter, uri.c_str());
  auto feature = Kesh::As<ICIMFeatureLayerDefinition>(found.get());
  auto layer = Kesh::As<ICIMLayerDefinition>(found.get());
  if (!feature || !layer) return;
  JSONObj footprint = WriteLayerEntry(converter, layer.get(), mapResolver);
  if (!footprint) return;
  converter.RememberWrittenJSON(found.get(), footprint);
  // The entry sits inside the catalog layer's JSON, so it does not carry a service URL and layer
  // type of its own.
  footprint.RemoveProperty(WebMapConstants::c_url);
  footprint.RemoveProperty(WebMapConstants::c_layerType);
  JSONObj definition = footprint.GetChild(WebMapConstants::c_layerDefinition);
  // A footprint entry without a layer definition is left out of the catalog JSON altogether.
  if (!definition) return;
  MoveFootprintDefinitionKeys(definition, catalogJSON);
  catalogJSON.AddProperty(L"footprintLayer", footprint);
}

void WriteDynamicGroupLayer(JSONWebConverter& converter, const BString& uri, LONG maximumVisible,
                            JSONObj& catalogJSON) {
  ComPtr<ICIMDefinition> found = FindDocumentLayerDefinition(converter, uri.c_str());
  // Only the catalog's own dynamic group layer shows its items; another layer at that URI is not one.
  auto group = IsCatalogDynamicGroupLayer(found.get()) ? Kesh::As<ICIMLayerDefinition>(found.get()) : nullptr;
  if (!group) return;
  JSONObj json = GetOrCreateChild(catalogJSON, L"dynamicGroupLayer");
  if (!json) return;
  converter.RememberWrittenJSON(found.get(), json);

  BString id, groupURI, name;
  group->get_WebMapLayerID(id.Out());
  // An id the group already has is kept, so references to it stay valid; a new one is made only
  // when there is none.
  if (id.IsEmpty()) Kesh::RepositoryUtil::CreateGUIDString(id.Out(), true);
  json.AddProperty(WebMapConstants::c_id, id.c_str());
  group->get_URI(groupURI.Out());
  // Recorded under the layer's URI so that the id, new or old, can be found again from the layer.
  converter.WebMapIdsByLayerURI()[groupURI.str()] = id.str();

  group->get_Name(name.Out());
  json.AddProperty(WebMapConstants::c_title, name.c_str());
  // Starts as visible, which is what is written if the getter fails without setting it.
  VARIANT_BOOL visible = VARIANT_TRUE;
  group->get_Visibility(&visible);
  json.Get()->AddBoolean(BString(L"visibility"), visible ? VARIANT_TRUE : VARIANT_FALSE);
  double transparency = 0.0;
  group->get_Transparency(&transparency);
  // Must come before the clamp, since std::clamp lets NaN through. A transparency that is not
  // finite is written as fully opaque.
  if (!std::isfinite(transparency)) transparency = 0.0;
  transparency = std::clamp(transparency, 0.0, 100.0);
  // Transparency is a percentage and opacity a fraction: 25 gives 0.75, and 150 is first held to
  // 100 and gives 0.
  json.Get()->AddDoubleWithPrecision(BString(L"opacity"), 1.0 - transparency / 100.0,
                                     WebMapConstants::c_defaultPrecision);

  // The helper's scale range holds out-of-range scales to 32 bits rather than wrapping them.
  if (ComPtr<IJSONLayerHelper> helper = CreateJSONLayerHelper()) {
    if (converter.Settings()) helper->put_Options(converter.Settings());
    helper->WriteScaleRange(group.get(), converter.WebSceneFlag() ? VARIANT_TRUE : VARIANT_FALSE, VARIANT_FALSE,
                            json.Get());
  }
  json.Get()->AddLong(BString(L"maximumVisibleSublayers"), maximumVisible);
}

}  // namespace

// The JSON object is passed by value but acts as a handle, so what is added here reaches the
// caller's layer.
void WriteCatalogLayer(JSONWebConverter& converter, ICIMCatalogLayerDefinition* catalog, IUnknown* mapResolver,
                       JSONObj layerJSON) {
  if (!catalog || !layerJSON) return;
  const BString footprintURI = URIText(&ICIMCatalogLayerDefinition::get_FootprintLayerURI, catalog);
  const BString groupURI = URIText(&ICIMCatalogLayerDefinition::get_DynamicGroupLayerURI, catalog);
  LONG maximumVisible = kDefaultMaximumVisibleSublayers;
  // Set again on failure because the getter may have changed the variable before it failed.
  if (FAILED(catalog->get_MaximumVisibleSublayers(&maximumVisible))) maximumVisible = kDefaultMaximumVisibleSublayers;

  WriteFootprintLayer(converter, footprintURI, mapResolver, layerJSON);
  WriteDynamicGroupLayer(converter, groupURI, maximumVisible, layerJSON);
}

}  // namespace ovra
